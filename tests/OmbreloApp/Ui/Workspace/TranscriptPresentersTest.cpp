/*
 * Checks the functions that turn transcript entries and reply suggestions into display data, and
 * the layout that turns a bubble's display data into rectangles. For a bubble, an entry, a set of
 * flags and a language manager go into the presenter; its view then goes into the layout together
 * with fonts and a row width. The suggestion and loading cards are checked at the presenter stage
 * alone. The tests share one English and one German manager built on the same small tables. Fonts
 * and their metrics require a running Qt GUI application object.
 */
#include "../../Localization/LocalizationFixture.h"
#include "TranscriptFixtures.h"

#include "OmbreloApp/Ui/Workspace/TranscriptBubbleLayout.h"
#include "OmbreloApp/Ui/Workspace/TranscriptPresenters.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include <QApplication>
#include <QFontMetrics>
#include <gtest/gtest.h>

namespace ombrelo {
namespace {

using test::transcriptEntry;

// None of the English texts expected below is in the English table, which holds a single unrelated
// line. The German table gives two texts that differ visibly from the English ones, so a test can
// tell which manager was used. Members are destroyed in reverse order, so the managers go before
// the tables they were made from.
struct TranscriptPresenterFixture : ::testing::Test {
    TranscriptPresenterFixture() {
        tables.writeTable(QStringLiteral("en"), "\"Cancel\" = \"Cancel\";\n");
        tables.writeTable(QStringLiteral("de"), "\"Partner\" = \"Partner*in\";\n\"Your reply\" = \"Ihre Antwort\";\n");
        english = tables.makeManager();
        english->select(InterfaceLanguage::english);
        german = tables.makeManager();
        german->select(InterfaceLanguage::german);
    }
    test::LocalizationFixture tables;
    std::unique_ptr<InterfaceLanguageManager> english;
    std::unique_ptr<InterfaceLanguageManager> german;
};

TEST_F(TranscriptPresenterFixture, BubbleShowsTheSideTheTextsAndTheTranslationState) {
    using Status = ConversationTranscriptTranslationStatus;
    const ConversationTranscriptEntry partner = transcriptEntry(QStringLiteral("Hello there"));
    // An empty input leaves every flag at its default, so this view shows what follows from the
    // entry alone.
    BubbleView view = presentBubble(partner, {}, *english);
    EXPECT_FALSE(view.isLocal);
    EXPECT_EQ(view.speakerName, QStringLiteral("Partner"));
    // The bubble shows when the phrase ended, two seconds after its start, not when it began.
    EXPECT_EQ(view.timeText, WorkspaceText::sentTime(partner.endedAt()));
    EXPECT_EQ(view.originalLanguageName, QStringLiteral("English (United States)"));
    EXPECT_EQ(view.translation, BubbleTranslationForm::completed);
    EXPECT_EQ(view.translationText, QStringLiteral("Übersetzt: Hello there"));
    EXPECT_FALSE(view.correctedBadge);
    EXPECT_EQ(presentBubble(partner, {}, *german).speakerName, QStringLiteral("Partner*in"));
    // The language's name itself follows the interface language: de-DE reads "Deutsch
    // (Deutschland)" here and "German (Germany)" in English.
    EXPECT_EQ(presentBubble(partner, {}, *german).translationLanguageName, QStringLiteral("Deutsch (Deutschland)"));

    // The label replaces the generic name and loses its outer spaces. An entry with a label also
    // offers the way back to the plain partner name; the view from above, without a label, does
    // not.
    const ConversationTranscriptEntry labelled = partner.labelingSpeaker(QStringLiteral("  Dana "));
    EXPECT_EQ(presentBubble(labelled, {}, *english).speakerName, QStringLiteral("Dana"));
    EXPECT_TRUE(presentBubble(labelled, {}, *english).showsUsePartner);
    EXPECT_FALSE(view.showsUsePartner);

    view = presentBubble(transcriptEntry(QStringLiteral("Hallo"), ConversationParticipant::local, Status::pending), {}, *english);
    EXPECT_TRUE(view.isLocal);
    EXPECT_EQ(view.speakerName, QStringLiteral("You"));
    EXPECT_EQ(view.translation, BubbleTranslationForm::pending);
    // The entry's translated text is empty while pending, so this line is a status message and not
    // a translation.
    EXPECT_EQ(view.translationText, QStringLiteral("Translating…"));
    EXPECT_EQ(view.translationSymbol, QStringLiteral("preferences-system-time"));
    EXPECT_EQ(view.translationAccessibleLabel, QStringLiteral("Translation pending"));

    view = presentBubble(transcriptEntry(QStringLiteral("x"), ConversationParticipant::partner, Status::failed), {}, *english);
    EXPECT_EQ(view.translationText, QStringLiteral("Translation unavailable"));
    // A failed translation still names the language it was meant for.
    EXPECT_EQ(view.translationLanguageName, QStringLiteral("German (Germany)"));

    // No translation asked for: the section is hidden even with a translated text.
    const ConversationTranscriptEntry untranslated(partner.id(), partner.speaker(), std::nullopt, partner.startedAt(), partner.endedAt(),
                                                   partner.originalLanguage(), partner.originalText(), std::nullopt, std::nullopt,
                                                   partner.translatedLanguage(), QStringLiteral("stale"), Status::completed, false);
    EXPECT_EQ(presentBubble(untranslated, {}, *english).translation, BubbleTranslationForm::hidden);

    // The badge is an optional text, absent for the untouched entry above and present once the
    // original text has been corrected.
    const ConversationTranscriptEntry corrected = partner.correctingOriginalText(QStringLiteral("Hello here"), QDateTime::currentDateTimeUtc());
    EXPECT_EQ(presentBubble(corrected, {}, *english).correctedBadge, QStringLiteral("Corrected transcript"));
}

TEST_F(TranscriptPresenterFixture, BubbleActionsFollowTheFlags) {
    const ConversationTranscriptEntry partner = transcriptEntry(QStringLiteral("Hello"));
    const ConversationTranscriptEntry local = transcriptEntry(QStringLiteral("Hallo"), ConversationParticipant::local);
    // The same input is reused and altered through the test, so each later view builds on the
    // flags set before it.
    BubbleInput input;
    BubbleView view = presentBubble(partner, input, *english);
    EXPECT_FALSE(view.showsMarkerMenu);
    EXPECT_FALSE(view.showsCorrectButton);
    EXPECT_FALSE(view.suggestionButton);

    input.canMark = true;
    input.canCorrect = true;
    input.markedKinds = markerKindBit(ConversationSessionMarkerKind::decision);
    input.showsSuggestionAction = true;
    view = presentBubble(partner, input, *english);
    EXPECT_EQ(view.markerSymbol, QStringLiteral("bookmark-filled"));
    // The menu lists all six kinds, whatever is marked; the mask just decides which of them are
    // checked. The mask holds the decision bit alone, so one item is checked and five are not.
    ASSERT_EQ(view.markerItems.size(), 6u);
    EXPECT_EQ(view.markerItems[2].title, QStringLiteral("Action item"));
    for (const auto& item : view.markerItems) EXPECT_EQ(item.isChecked, item.kind == ConversationSessionMarkerKind::decision);
    EXPECT_TRUE(view.showsLabelButton);
    EXPECT_TRUE(view.showsCorrectButton);
    // Stops the test if the button is absent, because the next line dereferences the optional.
    ASSERT_TRUE(view.suggestionButton);
    // Showing the button and enabling it are separate: the input asks for the button but leaves
    // the rest at its defaults, so it appears disabled.
    EXPECT_FALSE(view.suggestionButton->isEnabled);
    EXPECT_EQ(view.suggestionHint, QStringLiteral("Generate a suggested reply for this partner message."));

    view = presentBubble(local, input, *english);
    EXPECT_FALSE(view.showsLabelButton); // a local entry is never labelled
    EXPECT_TRUE(view.showsCorrectButton);
    input.markedKinds = 0;
    // With an empty mask the symbol falls back to the unfilled bookmark, though marking is still
    // allowed.
    EXPECT_EQ(presentBubble(local, input, *english).markerSymbol, QStringLiteral("user-bookmarks"));
}

TEST_F(TranscriptPresenterFixture, BubbleLayoutKeepsItsSideWidthAndRingSize) {
    // The fonts are built once and passed to each layout, so differences in the geometry come from
    // the view, the row width or the line count.
    const BubbleFonts fonts(QApplication::font());
    const ConversationTranscriptEntry partner = transcriptEntry(QStringLiteral("A short one"));
    const ConversationTranscriptEntry local = transcriptEntry(QStringLiteral("Eine kurze"), ConversationParticipant::local);
    const BubbleGeometry left = layoutBubble(presentBubble(partner, {}, *english), fonts, 900);
    const BubbleGeometry right = layoutBubble(presentBubble(local, {}, *english), fonts, 900);
    EXPECT_EQ(left.bubble.left(), BubbleGeometry::kRowInset);
    // QRect::right() is left plus width minus one, hence the extra 1: the last pixel of a
    // right-hand bubble lies just before the inset.
    EXPECT_EQ(right.bubble.right(), 900 - BubbleGeometry::kRowInset - 1);
    EXPECT_LE(left.bubble.width(), BubbleGeometry::kMaximumBubbleWidth);

    // A long text wraps inside the widest bubble and makes the row taller.
    const ConversationTranscriptEntry longer = transcriptEntry(QString(QStringLiteral("word ")).repeated(200));
    // A thousand characters cannot fit on one line of the widest bubble, so the width stops at its
    // maximum and the text grows downwards.
    const BubbleGeometry wrapped = layoutBubble(presentBubble(longer, {}, *english), fonts, 900);
    EXPECT_EQ(wrapped.bubble.width(), BubbleGeometry::kMaximumBubbleWidth);
    EXPECT_GT(wrapped.height, left.height * 2);
    // On a narrow row the other side keeps its space.
    const BubbleGeometry narrow = layoutBubble(presentBubble(longer, {}, *english), fonts, 400);
    EXPECT_LE(narrow.bubble.right(), 400 - BubbleGeometry::kRowInset - BubbleGeometry::kOtherSideSpace);

    // The ring around a search hit must not add height, or the rows below would jump whenever the
    // focus moves to another hit.
    BubbleInput ringed;
    ringed.isSearchFocused = true;
    EXPECT_EQ(layoutBubble(presentBubble(partner, ringed, *english), fonts, 900).height, left.height);

    BubbleInput editing;
    editing.editor = BubbleEditor::correcting;
    // The last argument is the number of lines in the editor field. The field grows with it up to
    // six: 9 lines give the same height as 6, while 2 lines give less.
    const BubbleGeometry two = layoutBubble(presentBubble(partner, editing, *english), fonts, 900, 2);
    const BubbleGeometry six = layoutBubble(presentBubble(partner, editing, *english), fonts, 900, 9);
    EXPECT_GT(six.editorField.height(), two.editorField.height());
    EXPECT_EQ(six.editorField.height(), layoutBubble(presentBubble(partner, editing, *english), fonts, 900, 6).editorField.height());
}

// A short message stays on one line and the speaker's name shows whole, at any font size and with
// every header button: the columns are never a rounding short of their text.
TEST_F(TranscriptPresenterFixture, ShortMessagesAndSpeakerNamesFitTheirBubble) {
    // Marking and correcting are both allowed, so their buttons compete with the speaker's name
    // for the width of the header.
    BubbleInput withButtons;
    withButtons.canMark = true;
    withButtons.canCorrect = true;
    // The sizes include 11.5 points, since fractional sizes are where rounded text widths most
    // easily come out too small.
    for (const double points : {9.0, 10.0, 11.5, 15.0}) {
        QFont base = QApplication::font();
        base.setPointSizeF(points);
        const BubbleFonts fonts(base);
        for (const QString& text : {QStringLiteral("Yes"), QStringLiteral("Okay"), QStringLiteral("Wonderful"), QStringLiteral("Mmm")}) {
            for (const ConversationParticipant speaker : {ConversationParticipant::partner, ConversationParticipant::local}) {
                // The German manager gives the partner the longer name "Partner*in", which is
                // harder to fit beside the buttons.
                const BubbleView view = presentBubble(transcriptEntry(text, speaker), withButtons, *german);
                const BubbleGeometry g = layoutBubble(view, fonts, 900);
                // Names the size, text and speaker in a failure message; without it, a failure in
                // these nested loops would not say which of the 32 bubbles broke.
                SCOPED_TRACE(testing::Message() << points << " pt, " << text.toStdString() << ", " << view.speakerName.toStdString());
                // A box 10000 pixels wide leaves these words no reason to wrap, so this is the
                // height of a single line. A column too narrow for its text would need a second
                // line and come out taller.
                const int oneLine = QFontMetrics(fonts.callout).boundingRect(QRect(0, 0, 10000, 1000), Qt::TextWordWrap, text).height();
                EXPECT_EQ(g.originalText.height(), oneLine);
                // elidedText returns the text unchanged only when it fits the given width, so
                // equality proves that the name is shown whole.
                EXPECT_EQ(QFontMetrics(fonts.captionSemibold).elidedText(view.speakerName, Qt::ElideRight, g.speaker.width()), view.speakerName);
            }
        }
    }
}

TEST_F(TranscriptPresenterFixture, LoadingCardExplainsTheRoute) {
    EXPECT_EQ(presentLoadingCard(ReplySuggestionRoute::expert, *english).routeLine,
              QStringLiteral("Preparing a more considered reply for this specialized question."));
    EXPECT_EQ(presentLoadingCard(ReplySuggestionRoute::research, *english).routeLine,
              QStringLiteral("Preparing a careful reply that identifies what should be verified."));
    // The standard route, no route and an absent value all share the neutral line. The optional
    // type is spelled out because the elements of a braced list in a range-based for must all have
    // the same type.
    for (const std::optional<ReplySuggestionRoute>& route :
         {std::optional<ReplySuggestionRoute>(ReplySuggestionRoute::standard), std::optional<ReplySuggestionRoute>(ReplySuggestionRoute::none),
          std::optional<ReplySuggestionRoute>()})
        EXPECT_EQ(presentLoadingCard(route, *english).routeLine, QStringLiteral("Preparing a suggested reply."));
    EXPECT_EQ(presentLoadingCard(std::nullopt, *english).title, QStringLiteral("Preparing suggested reply"));
}

TEST_F(TranscriptPresenterFixture, SuggestionCardShowsLanguagesSourcesAndActions) {
    // The two texts are for the local speaker and the partner, followed by their two languages.
    // The language tags differ in case alone, which must not count as two languages.
    ReplySuggestion suggestion{QStringLiteral("Sure, Friday works."), QStringLiteral("Gern, Freitag passt."), QStringLiteral("en-US"),
                               QStringLiteral("EN-us"), {}};
    SuggestionCardView view = presentSuggestionCard(suggestion, {}, *english);
    EXPECT_FALSE(view.partner); // equal apart from case
    EXPECT_EQ(view.local.language, QStringLiteral("en-US"));
    suggestion.partnerLanguage = QStringLiteral("de-DE");
    view = presentSuggestionCard(suggestion, {}, *german);
    // The partner's text appears once the languages really differ; the test stops here if it is
    // absent, because it is dereferenced next.
    ASSERT_TRUE(view.partner);
    EXPECT_EQ(view.partner->text, QStringLiteral("Gern, Freitag passt."));
    EXPECT_EQ(view.local.title, QStringLiteral("Ihre Antwort"));
    // With both languages cleared there is no difference between them either, so the card has just
    // the local text and an empty language.
    suggestion.localLanguage.clear();
    suggestion.partnerLanguage.clear();
    view = presentSuggestionCard(suggestion, {}, *english);
    EXPECT_FALSE(view.partner);
    EXPECT_TRUE(view.local.language.isEmpty());

    // One source of three survives: the first uses plain http, the second has no host after https,
    // and the third is a complete https address. Its query part must still be there in the tool
    // tip.
    suggestion.sources = {{QStringLiteral("Plain"), QStringLiteral("http://example.com/a")},
                          {QStringLiteral("Broken"), QStringLiteral("https://")},
                          {QStringLiteral("Good"), QStringLiteral("https://example.com/b?q=1")}};
    view = presentSuggestionCard(suggestion, {}, *english);
    ASSERT_EQ(view.sources.size(), 1u);
    EXPECT_EQ(view.sources[0].title, QStringLiteral("Good"));
    EXPECT_EQ(view.sources[0].toolTip, QStringLiteral("https://example.com/b?q=1"));
    // Taking away the one accepted source leaves the two rejected ones, so the card has an empty
    // source list.
    suggestion.sources.pop_back();
    EXPECT_TRUE(presentSuggestionCard(suggestion, {}, *english).sources.empty());

    // The expected values are kept apart for showing and enabling the speak button, since a button
    // can be visible yet disabled, as in "cannot speak".
    struct Case {
        const char* name;
        SuggestionCardInput input;
        bool speakShown;
        bool speakEnabled;
        bool dismissEnabled;
        QString header;
    };
    // Each case flips one flag of the offered card. The first marks the reply as used, which hides
    // the speak button and changes the header; the second, when off, hides the button as well; the
    // third, when off, merely disables it. The fourth is set while the reply is being spoken and
    // blocks dismissing, but leaves the speak button enabled.
    const std::vector<Case> cases{
        {"offered", {false, true, true, false}, true, true, true, QStringLiteral("Suggested reply")},
        {"cannot speak", {false, true, false, false}, true, false, true, QStringLiteral("Suggested reply")},
        {"speaking", {false, true, true, true}, true, true, false, QStringLiteral("Suggested reply")},
        {"used", {true, true, true, false}, false, false, true, QStringLiteral("Suggested reply used")},
        {"original audio", {false, false, true, false}, false, false, true, QStringLiteral("Suggested reply")},
    };
    for (const Case& c : cases) {
        const SuggestionCardView card = presentSuggestionCard(suggestion, c.input, *english);
        EXPECT_EQ(card.speakButton.has_value(), c.speakShown) << c.name;
        // The enabled state is compared just when the button exists; for the hidden cases the
        // expected false has nothing to be compared with.
        if (card.speakButton) {
            EXPECT_EQ(card.speakButton->isEnabled, c.speakEnabled) << c.name;
        }
        EXPECT_EQ(card.dismissButton.isEnabled, c.dismissEnabled) << c.name;
        EXPECT_EQ(card.header, c.header) << c.name;
        // The accessible name follows the header, so a screen reader also learns that a reply has
        // been used.
        EXPECT_EQ(card.accessibleName, c.header) << c.name;
    }
    // While the reply is being spoken the speak button stays in place and shows the progress in
    // its title.
    EXPECT_EQ(presentSuggestionCard(suggestion, {false, true, true, true}, *english).speakButton->title, QStringLiteral("Sending..."));
}

} // namespace
} // namespace ombrelo
