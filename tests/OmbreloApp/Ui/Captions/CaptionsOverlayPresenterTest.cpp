/*
 * Turns hand-built overlay snapshots into views and checks what the captions window would show:
 * header, empty state, caption rows, loading card and suggestion card. A test sets only the fields
 * it is about and leaves the rest at their defaults, then passes the snapshot through one helper
 * that calls the presenter. Table-driven tests make a new snapshot for each row, so no row
 * inherits state from the one before. Captions and suggestions come from shared fixtures whose
 * defaults the tests override where it matters.
 */
#include "CaptionsFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;

namespace {

using Kind = CaptionTranslationView::Kind;
using Status = ConversationTranscriptTranslationStatus;

// The English helper hands each fixed text back unchanged and names languages by their English
// display name. Expected strings are thus the presenter's own texts, and no language manager is
// needed.
CaptionsOverlayView presented(const ConversationOverlaySnapshot& state) {
    return CaptionsOverlayPresenter::present(state, test::englishCaptionsLanguage());
}

} // namespace

// Pins down the defaults of the snapshot as much as the presenter: not running, no entries, docked
// right, automatic suggestions off. The other tests rely on these when they set only a few fields.
TEST(CaptionsOverlayPresenterTest, AFreshStateShowsTheWaitingEmptyStateDockedRightWithSuggestionsOnRequest) {
    const CaptionsOverlayView view = presented(ConversationOverlaySnapshot{});
    EXPECT_EQ(view.title, QStringLiteral("Floating captions"));
    EXPECT_EQ(view.statusText, QStringLiteral("Waiting for a conversation"));
    EXPECT_FALSE(view.isLive);
    EXPECT_TRUE(view.showsEmptyState);
    EXPECT_EQ(view.emptyTitle, QStringLiteral("Start a session to see live captions here."));
    EXPECT_EQ(view.emptyCaption, QStringLiteral("The most recent captions and suggested reply stay visible over your call."));
    EXPECT_EQ(view.selectedPosition, ConversationOverlayPosition::right);
    EXPECT_EQ(view.onRequestBadge, QStringLiteral("Suggestions on request"));
    EXPECT_EQ(view.dockLeft.accessibleName, QStringLiteral("Dock captions on the left"));
    EXPECT_EQ(view.dockRight.accessibleName, QStringLiteral("Dock captions on the right"));
    EXPECT_EQ(view.close.accessibleName, QStringLiteral("Hide floating captions"));
    EXPECT_EQ(view.close.toolTip, QStringLiteral("Hide floating captions"));
    EXPECT_TRUE(view.captions.empty());
    EXPECT_FALSE(view.loadingRouteLine);
    EXPECT_FALSE(view.suggestion);
}

TEST(CaptionsOverlayPresenterTest, TheHeaderAndTheEmptyStateFollowRunningCaptionsAndTheSuggestion) {
    // The first four fields go into the snapshot, the last three are expected in the view.
    struct Case {
        bool running;
        bool entries;
        bool loading;
        bool suggestion;
        const char* status;
        bool empty;
        const char* emptyTitle;
    };
    // The status reads live when running, else recent when there are entries, else waiting. The
    // empty state needs the absence of entries, loading and a suggestion: in the last row a
    // suggestion alone hides it although the status still says waiting. The empty title follows
    // running only, and is filled in even where the empty state is hidden.
    const Case cases[] = {
        {false, false, false, false, "Waiting for a conversation", true, "Start a session to see live captions here."},
        {true, false, false, false, "Live conversation", true, "Listening for speech\u2026"},
        {false, true, false, false, "Recent conversation", false, "Start a session to see live captions here."},
        {true, true, false, false, "Live conversation", false, "Listening for speech\u2026"},
        {true, false, true, false, "Live conversation", false, "Listening for speech\u2026"},
        {false, false, false, true, "Waiting for a conversation", false, "Start a session to see live captions here."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        ConversationOverlaySnapshot state;
        state.isRunning = c.running;
        if (c.entries) state.entries = {test::caption(ConversationParticipant::partner, QStringLiteral("Hi"))};
        state.isReplySuggestionLoading = c.loading;
        if (c.suggestion) state.replySuggestion = test::suggestion();
        const CaptionsOverlayView view = presented(state);
        EXPECT_EQ(view.statusText, QString::fromUtf8(c.status));
        EXPECT_EQ(view.isLive, c.running);
        EXPECT_EQ(view.showsEmptyState, c.empty);
        EXPECT_EQ(view.emptyTitle, QString::fromUtf8(c.emptyTitle));
    }
    // The badge says that suggestions come on request, so it has to go once they are automatic.
    ConversationOverlaySnapshot automatic;
    automatic.isAutomaticSuggestionsEnabled = true;
    EXPECT_FALSE(presented(automatic).onRequestBadge);
}

TEST(CaptionsOverlayPresenterTest, CaptionsNameTheirSideAndShowTheTranslationByItsStatus) {
    struct Case {
        ConversationParticipant speaker;
        Status status;
        bool requested;
        Kind kind;
        const char* label;
    };
    // The first three rows show one kind for each status. The last two were never requested, and
    // give none whether the status is completed or pending: the request flag is looked at before
    // the status. Only pending and failed carry a label.
    const Case cases[] = {
        {ConversationParticipant::local, Status::completed, true, Kind::completed, ""},
        {ConversationParticipant::partner, Status::pending, true, Kind::pending, "Translating\u2026"},
        {ConversationParticipant::partner, Status::failed, true, Kind::failed, "Translation unavailable"},
        {ConversationParticipant::partner, Status::completed, false, Kind::none, ""},
        {ConversationParticipant::local, Status::pending, false, Kind::none, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ConversationOverlaySnapshot state;
        // The fixture writes the translation as the text plus " (vi)", and only for a completed
        // status; otherwise it is empty.
        state.entries = {test::caption(c.speaker, QStringLiteral("Where is the contract?"), c.status, c.requested)};
        const CaptionsOverlayView view = presented(state);
        ASSERT_EQ(view.captions.size(), 1u);
        const CaptionRowView& row = view.captions.front();
        EXPECT_EQ(row.isLocal, c.speaker == ConversationParticipant::local);
        EXPECT_EQ(row.speakerTitle, c.speaker == ConversationParticipant::local ? QStringLiteral("You") : QStringLiteral("Partner"));
        EXPECT_EQ(row.languageName, QStringLiteral("English (United States)"));
        EXPECT_EQ(row.originalText, QStringLiteral("Where is the contract?"));
        EXPECT_EQ(row.translation.kind, c.kind);
        EXPECT_EQ(row.translation.label, QString::fromUtf8(c.label));
        // Text and language are checked for completed translations alone; for the other kinds the
        // label or its absence is the whole expectation.
        if (c.kind == Kind::completed) {
            EXPECT_EQ(row.translation.text, QStringLiteral("Where is the contract? (vi)"));
            EXPECT_EQ(row.translation.languageName, QStringLiteral("Vietnamese (Vietnam)"));
        }
        // No entry was listed for a manual suggestion, so the button must be absent even on
        // partner captions.
        EXPECT_FALSE(row.getSuggestion);
    }
}

// Two separate conditions: being listed by id decides whether a caption has the button, and the
// capability decides whether that button is enabled.
TEST(CaptionsOverlayPresenterTest, OnlyCaptionsOfferedForAManualSuggestionCarryGetSuggestionEnabledByTheCapability) {
    ConversationOverlaySnapshot state;
    // Kept in a variable because the fixture gives each caption a random id, and the list below
    // must name this very one. The other caption has the same speaker and status, so only its id
    // sets it apart.
    const ConversationTranscriptEntry offered = test::caption(ConversationParticipant::partner, QStringLiteral("Offered"));
    state.entries = {test::caption(ConversationParticipant::partner, QStringLiteral("Plain")), offered};
    state.manualReplySuggestionEntryIDs = {offered.id()};
    for (const bool can : {false, true}) {
        state.canRequestManualSuggestion = can;
        const CaptionsOverlayView view = presented(state);
        EXPECT_FALSE(view.captions[0].getSuggestion);
        ASSERT_TRUE(view.captions[1].getSuggestion);
        EXPECT_EQ(view.captions[1].getSuggestion->title, QStringLiteral("Get suggestion"));
        EXPECT_EQ(view.captions[1].getSuggestion->isEnabled, can);
        EXPECT_EQ(view.captions[1].getSuggestionHint, QStringLiteral("Generate a suggested reply for this partner message."));
    }
}

TEST(CaptionsOverlayPresenterTest, TheLoadingCardNamesTheRouteAndStandsBesideAShownSuggestion) {
    // Only expert and research have a line of their own. The standard route, the none route and a
    // route not yet known share the general one.
    const std::pair<std::optional<ReplySuggestionRoute>, const char*> cases[] = {
        {ReplySuggestionRoute::expert, "Preparing a more considered reply for this specialized question."},
        {ReplySuggestionRoute::research, "Preparing a careful reply that identifies what should be verified."},
        {ReplySuggestionRoute::standard, "Preparing a suggested reply."},
        {ReplySuggestionRoute::none, "Preparing a suggested reply."},
        {std::nullopt, "Preparing a suggested reply."},
    };
    for (const auto& [route, line] : cases) {
        ConversationOverlaySnapshot state;
        state.isReplySuggestionLoading = true;
        state.pendingReplySuggestionRoute = route;
        // A suggestion is already shown while the next one loads; the card must stay and not give
        // way to the loading card.
        state.replySuggestion = test::suggestion();
        const CaptionsOverlayView view = presented(state);
        EXPECT_EQ(view.loadingRouteLine, QString::fromUtf8(line));
        EXPECT_EQ(view.loadingTitle, QStringLiteral("Preparing suggested reply"));
        EXPECT_TRUE(view.suggestion);
    }
}

TEST(CaptionsOverlayPresenterTest, TheSuggestionCardFollowsUseModePlaybackAndCapability) {
    // The name is used only to say which row failed. From the header on, the fields are
    // expectations.
    struct Case {
        const char* name;
        ConversationSessionMode mode;
        bool used;
        bool pending;
        bool canSpeak;
        const char* header;
        bool speakRow;
        const char* speakTitle;
        bool speakEnabled;
        bool dismissEnabled;
    };
    const ConversationSessionMode voice = ConversationSessionMode::translatedVoice;
    const ConversationSessionMode original = ConversationSessionMode::originalAudioWithTranscript;
    // A suggestion being spoken shows "Sending..." and locks both buttons, so it cannot be
    // dismissed midway. A used one loses the speak button but can be dismissed. The last row can
    // speak, yet has no speak button because the mode keeps the original audio.
    const Case cases[] = {
        {"ready", voice, false, false, true, "Suggested reply", true, "Speak to partner", true, true},
        {"not speakable", voice, false, false, false, "Suggested reply", true, "Speak to partner", false, true},
        {"being spoken", voice, false, true, false, "Suggested reply", true, "Sending...", false, false},
        {"used", voice, true, false, false, "Suggested reply used", false, "", false, true},
        {"original audio", original, false, false, true, "Suggested reply", false, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConversationOverlaySnapshot state;
        state.replySuggestion = test::suggestion();
        state.conversationSessionMode = c.mode;
        state.isReplySuggestionUsed = c.used;
        state.isReplySuggestionPlaybackPending = c.pending;
        state.canSpeakSuggestion = c.canSpeak;
        // Copied out, because the view it belongs to is a temporary that ends with this statement.
        const SuggestionCardView card = *presented(state).suggestion;
        EXPECT_EQ(card.header, QString::fromUtf8(c.header));
        EXPECT_EQ(card.headerSymbol, c.used ? QStringLiteral("emblem-default") : QStringLiteral("sparkles"));
        EXPECT_EQ(card.dismissButton.isEnabled, c.dismissEnabled);
        EXPECT_EQ(card.dismissButton.accessibleName, QStringLiteral("Dismiss suggested reply"));
        // Asserts that the button is there exactly when expected, so rows without one skip the
        // block below, and their empty title and false flag are never read.
        ASSERT_EQ(card.speakButton.has_value(), c.speakRow);
        if (card.speakButton) {
            EXPECT_EQ(card.speakButton->title, QString::fromUtf8(c.speakTitle));
            EXPECT_EQ(card.speakButton->isEnabled, c.speakEnabled);
            EXPECT_EQ(card.speakButton->showsProgress, c.pending);
        }
    }
}

TEST(CaptionsOverlayPresenterTest, ThePartnerSectionAndTheWebSourcesShowOnlyWhatTheyShould) {
    ConversationOverlaySnapshot state;
    // "en-US" and "EN-us" differ only in case and count as the same language, so a partner section
    // would merely repeat the reply.
    state.replySuggestion = test::suggestion(QStringLiteral("Yes"), QStringLiteral("Yes"), QStringLiteral("en-US"), QStringLiteral("EN-us"));
    // Only a link with both the https scheme and a host is kept: the first fails on its scheme,
    // the second has an empty host, and the third is no web address. One of the four is left.
    state.replySuggestion->sources = {{QStringLiteral("Plain"), QStringLiteral("http://example.com/a")},
                                      {QStringLiteral("No host"), QStringLiteral("https:///path")},
                                      {QStringLiteral("Script"), QStringLiteral("javascript:alert(1)")},
                                      {QStringLiteral("Handbook"), QStringLiteral("https://example.com/handbook")}};
    SuggestionCardView card = *presented(state).suggestion;
    EXPECT_EQ(card.local.title, QStringLiteral("Your reply"));
    EXPECT_EQ(card.local.language, QStringLiteral("en-US"));
    EXPECT_FALSE(card.partner) << "languages differing only in case show one section";
    ASSERT_EQ(card.sources.size(), 1u);
    EXPECT_EQ(card.sources.front().title, QStringLiteral("Handbook"));
    EXPECT_EQ(card.sources.front().destination, QUrl(QStringLiteral("https://example.com/handbook")));

    // An empty partner language differs from "en", so the section is shown with an empty language
    // name rather than dropped. The fixture builds a new suggestion without sources, so none of
    // those above remain.
    state.replySuggestion = test::suggestion(QStringLiteral("Yes"), QStringLiteral("Vâng"), QStringLiteral("en"), QString());
    card = *presented(state).suggestion;
    ASSERT_TRUE(card.partner);
    EXPECT_EQ(card.partner->title, QStringLiteral("Partner language"));
    EXPECT_EQ(card.partner->language, QString());
    EXPECT_EQ(card.partner->text, QStringLiteral("Vâng"));
    EXPECT_TRUE(card.sources.empty());
}
