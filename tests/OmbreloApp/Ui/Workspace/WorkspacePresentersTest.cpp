/*
 * Checks the pure functions that turn workspace state into window texts, symbols and enabled
 * flags. A shared fixture supplies an English and a German language manager, a filled-in header
 * input and saved sessions with a fixed start. The tests copy such an input, change a few fields,
 * call a presenter and compare the returned view with literal strings. Most checks are
 * table-driven and stream the row's name or count, so a failure tells which row broke. Several
 * tests keep modifying one input, so the order of their statements is part of what they check.
 */
#include "../../Localization/LocalizationFixture.h"

#include "OmbreloApp/Ui/Workspace/WorkspacePresenters.h"
#include "OmbreloApp/Ui/Workspace/WorkspaceText.h"

#include <gtest/gtest.h>

namespace ombrelo {
namespace {

// GoogleTest builds a new instance for each test, so tables and language choices do not carry over
// from one test to the next.
struct WorkspacePresenterFixture : ::testing::Test {
    WorkspacePresenterFixture() {
        // The English table holds one entry that no test asks for, so the English texts expected
        // below cannot come from it.
        tables.writeTable(QStringLiteral("en"), "\"Cancel\" = \"Cancel\";\n");
        // Holds just a few keys. The number placeholder stays in the translated text and is filled
        // in later, which gives "1 in Warteschlange" in the status bar test.
        tables.writeTable(QStringLiteral("de"), "\"Prepare a session\" = \"Sitzung vorbereiten\";\n"
                                                "\"%lld queued\" = \"%lld in Warteschlange\";\n"
                                                "\"General\" = \"Allgemein\";\n");
        // Each language gets its own manager, so a test can compare both without switching a
        // selection back and forth.
        english = tables.makeManager();
        english->select(InterfaceLanguage::english);
        german = tables.makeManager();
        german->select(InterfaceLanguage::german);
    }

    // An idle session with two different languages, no saved session and no transcript count. The
    // profile is "Sales" while saved sessions carry "Support", so an expected text shows which of
    // the two the presenter took.
    static WorkspaceHeaderInput header() {
        WorkspaceHeaderInput input;
        input.sourceLanguage = AppLanguage(QStringLiteral("en-US"));
        input.targetLanguage = AppLanguage(QStringLiteral("de-DE"));
        input.activeProfileName = QStringLiteral("Sales");
        return input;
    }

    // The start is a fixed UTC time, so no result depends on when the test runs. The title is
    // taken by value and moved into the aggregate.
    static WorkspaceSavedSession saved(QString title, ConversationWorkSessionStatus status = ConversationWorkSessionStatus::completed) {
        return {std::move(title), QStringLiteral("Support"), QDateTime(QDate(2026, 3, 5), QTime(15, 41), Qt::UTC), status};
    }

    // Declared before the managers made from it, so it is destroyed after them. Keep this order.
    test::LocalizationFixture tables;
    std::unique_ptr<InterfaceLanguageManager> english;
    std::unique_ptr<InterfaceLanguageManager> german;
};

TEST_F(WorkspacePresenterFixture, TitleNamesTheRunningSessionTheSavedOneOrInvitesToPrepare) {
    struct Case {
        const char* name;
        bool running;
        QString typed;
        std::optional<WorkspaceSavedSession> session;
        QString expected;
    };
    // Surrounding spaces are trimmed, so "  Weekly sync " gives "Weekly sync". A running session
    // whose title is blank reads "Live session" even though a saved session "Old" is selected, and
    // a typed title is ignored when nothing runs.
    const std::vector<Case> cases{
        {"running with a title", true, QStringLiteral("  Weekly sync "), std::nullopt, QStringLiteral("Weekly sync")},
        {"running with spaces only", true, QStringLiteral("   "), saved(QStringLiteral("Old")), QStringLiteral("Live session")},
        {"nothing selected", false, QStringLiteral("typed"), std::nullopt, QStringLiteral("Prepare a session")},
        {"saved with a title", false, {}, saved(QStringLiteral(" Kickoff ")), QStringLiteral("Kickoff")},
    };
    for (const Case& c : cases) {
        WorkspaceHeaderInput input = header();
        input.isRunning = c.running;
        input.workSessionTitle = c.typed;
        input.selectedSession = c.session;
        EXPECT_EQ(conversationWorkspaceTitle(input, *english), c.expected) << c.name;
    }

    // Without a title: the profile snapshot, the separator and the start in the system's style.
    WorkspaceHeaderInput untitled = header();
    // A null title stands for a session that was saved without one.
    untitled.selectedSession = saved(QString());
    const QString title = conversationWorkspaceTitle(untitled, *english);
    EXPECT_TRUE(title.startsWith(QStringLiteral("Support · "))) << title.toStdString();
    // The expected date goes through the same formatter as the title, because its style follows
    // the system and a literal would fail under another locale.
    EXPECT_EQ(title, QStringLiteral("Support · ") + WorkspaceText::abbreviatedDateTime(untitled.selectedSession->startedAt));
    // With the snapshot empty, the separator stays at the front. The title does not borrow the
    // active profile "Sales" from the header.
    untitled.selectedSession->profileNameSnapshot.clear();
    EXPECT_TRUE(conversationWorkspaceTitle(untitled, *english).startsWith(QStringLiteral(" · ")));
    // The same default header in German shows that this text is looked up in the selected table.
    EXPECT_EQ(conversationWorkspaceTitle(header(), *german), QStringLiteral("Sitzung vorbereiten"));
}

TEST_F(WorkspacePresenterFixture, SubtitleFollowsThePhaseOfTheSession) {
    // The trailing underscore keeps this language apart from the fixture's manager of nearly the
    // same name. The lambdas below capture it by value.
    const AppLanguage english_ = AppLanguage(QStringLiteral("en-US"));
    struct Case {
        const char* name;
        // Changes a new header for its row, so a row lists just what differs from the idle default
        // and cannot affect the next one.
        std::function<void(WorkspaceHeaderInput&)> set;
        QString expected;
    };
    // The rows also fix the precedence: loading comes first, then a running session, then a saved
    // one, then the message count, and last the language pair.
    const std::vector<Case> cases{
        {"loading names the saved session's snapshot",
         [](WorkspaceHeaderInput& i) {
             // While loading, the message count and the session's status are left out of the line.
             i.isConversationTranscriptLoading = true;
             i.selectedSession = saved(QStringLiteral("x"));
         },
         QStringLiteral("Support · Loading saved session...")},
        {"loading without a saved session names the profile", [](WorkspaceHeaderInput& i) { i.isConversationTranscriptLoading = true; },
         QStringLiteral("Sales · Loading saved session...")},
        {"a saved session counts its messages and status",
         [](WorkspaceHeaderInput& i) {
             i.selectedSession = saved(QStringLiteral("x"), ConversationWorkSessionStatus::interrupted);
             // A saved session shows its count even at zero. Without a saved session, a zero count
             // gives way to the language line.
             i.transcriptCount = 0;
         },
         QStringLiteral("Support · 0 messages · Session ended unexpectedly")},
        {"a running session counts bilingual messages",
         [](WorkspaceHeaderInput& i) {
             // Running outranks the selected session, so the line starts with "Sales" and not with
             // the snapshot "Support".
             i.isRunning = true;
             i.selectedSession = saved(QStringLiteral("x"));
             i.transcriptCount = 3;
         },
         QStringLiteral("Sales · 3 bilingual messages")},
        {"equal languages without translation count transcript messages",
         [english_](WorkspaceHeaderInput& i) {
             // Source and target are now both en-US, so nothing is bilingual and the noun changes
             // to "transcript messages".
             i.targetLanguage = english_;
             i.transcriptCount = 2;
         },
         QStringLiteral("Sales · 2 transcript messages")},
        {"equal languages translated count bilingual messages",
         [english_](WorkspaceHeaderInput& i) {
             i.targetLanguage = english_;
             // Translation on the server makes the messages bilingual again, although the two
             // session languages are equal.
             i.requiresServerTranslation = true;
             i.transcriptCount = 2;
         },
         QStringLiteral("Sales · 2 bilingual messages")},
        {"no profile reads General", [](WorkspaceHeaderInput& i) { i.activeProfileName.reset(); },
         QStringLiteral("General · English (United States) to German (Germany)")},
        {"equal languages, transcription only", [english_](WorkspaceHeaderInput& i) { i.targetLanguage = english_; },
         QStringLiteral("Sales · English (United States) transcription only")},
        {"equal languages with a transcript language",
         [english_](WorkspaceHeaderInput& i) {
             // With equal languages, a separate transcript language replaces "transcription only"
             // by the language the transcript is translated to.
             i.targetLanguage = english_;
             i.transcriptTranslationLanguage = AppLanguage(QStringLiteral("fr-FR"));
         },
         QStringLiteral("Sales · English (United States) transcript to French (France)")},
    };
    for (const Case& c : cases) {
        WorkspaceHeaderInput input = header();
        c.set(input);
        EXPECT_EQ(conversationToolbarSubtitle(input, *english), c.expected) << c.name;
    }
}

TEST_F(WorkspacePresenterFixture, LanguageNamesFollowTheInterfaceLanguageAndFallBackToTheDisplayName) {
    // Both the language and the region are named in German, because the name follows the manager
    // passed in.
    EXPECT_EQ(WorkspaceText::languageName(AppLanguage(QStringLiteral("de-DE")), *german), QStringLiteral("Deutsch (Deutschland)"));
    // An identifier no locale can name keeps the language's own display name.
    const AppLanguage unknown(QStringLiteral("qqq"));
    // Comparing with the object's own display name avoids fixing what that name is for an unknown
    // code.
    EXPECT_EQ(WorkspaceText::languageName(unknown, *english), unknown.displayName());
}

TEST_F(WorkspacePresenterFixture, EmptyMessageAndPhaseBand) {
    // This input is changed step by step, and each expected message depends on all the changes
    // made before it.
    WorkspaceHeaderInput input = header();
    EXPECT_EQ(emptyConversationMessage(input, *english), QStringLiteral("Start voice translation to create a bilingual transcript."));
    input.mode = ConversationSessionMode::originalAudioWithTranscript;
    EXPECT_EQ(emptyConversationMessage(input, *english), QStringLiteral("Start a live transcript while original audio stays connected."));
    // Once the session runs, the message stops inviting the user to start and says what will
    // appear.
    input.isRunning = true;
    EXPECT_EQ(emptyConversationMessage(input, *english), QStringLiteral("Transcription will appear here as speech is recognized."));
    // Server translation extends the running message from transcription alone to transcription and
    // translation.
    input.requiresServerTranslation = true;
    EXPECT_EQ(emptyConversationMessage(input, *english),
              QStringLiteral("Transcription and translation will appear here as speech is processed."));

    // The text "goal" does not bring up the objective band while the first flag is false. With
    // both flags set and a text given, objective wins over review.
    EXPECT_EQ(workspacePhaseBand(false, false, QStringLiteral("goal")), WorkspacePhaseBand::preparation);
    EXPECT_EQ(workspacePhaseBand(false, true, QString()), WorkspacePhaseBand::review);
    EXPECT_EQ(workspacePhaseBand(true, true, QStringLiteral("goal")), WorkspacePhaseBand::objective);
    EXPECT_EQ(workspacePhaseBand(true, false, QString()), WorkspacePhaseBand::none);
}

TEST_F(WorkspacePresenterFixture, PreparationPanelSumsUpTheNextSession) {
    WorkspaceHeaderInput input = header();
    input.activeProfileName.reset();
    PreparationPanelView view = presentPreparationPanel(input, *english);
    // The separators are list entries of their own, at positions 1 and 3, so the three facts sit
    // at 0, 2 and 4.
    EXPECT_EQ(view.summary, (QStringList{QStringLiteral("Default profile"), QStringLiteral("·"),
                                         QStringLiteral("English (United States) → German (Germany)"), QStringLiteral("·"),
                                         QStringLiteral("Translated voice")}));
    EXPECT_EQ(view.settingsButton.symbol, QStringLiteral("sliders-square"));
    EXPECT_FALSE(view.calendarButton.toolTip.isEmpty());

    input.overriddenFieldCount = 1;
    input.mode = ConversationSessionMode::originalAudioWithTranscript;
    view = presentPreparationPanel(input, *english);
    // Skips the profile, the languages and their separators. Entry 4 is the mode, and the change
    // line adds a further separator and a seventh entry.
    EXPECT_EQ(view.summary.mid(4), (QStringList{QStringLiteral("Original audio"), QStringLiteral("·"), QStringLiteral("1 this-session change")}));
    EXPECT_EQ(view.settingsButton.symbol, QStringLiteral("sliders"));
}

TEST_F(WorkspacePresenterFixture, ReviewStripButtonAndCaptionFollowTheRecoveryState) {
    using D = OutcomeGenerationRecoveryDisposition;
    struct Case {
        const char* name;
        std::function<void(ReviewStripInput&)> set;
        bool enabled;
        bool opensConfirmation;
        bool reusesRequest;
    };
    // The three results vary independently. A blocked recovery disables the button but its caption
    // still speaks of the saved request, while a terminal one keeps the button enabled and sends
    // it through a confirmation.
    const std::vector<Case> cases{
        {"ready", [](ReviewStripInput&) {}, true, false, false},
        {"empty transcript", [](ReviewStripInput& i) { i.transcriptCount = 0; }, false, false, false},
        {"generating", [](ReviewStripInput& i) { i.isSummarizing = true; }, false, false, false},
        {"blocked", [](ReviewStripInput& i) { i.disposition = D::blockedNoRegenerate; }, false, false, true},
        {"maintenance", [](ReviewStripInput& i) { i.isServerUnderMaintenance = true; }, false, false, false},
        {"terminal", [](ReviewStripInput& i) { i.disposition = D::terminal; }, true, true, false},
        {"check again", [](ReviewStripInput& i) { i.disposition = D::checkAgain; }, true, false, true},
        {"same request", [](ReviewStripInput& i) { i.disposition = D::safeResubmitSameRequest; }, true, false, true},
        {"fresh", [](ReviewStripInput& i) { i.disposition = D::freshRequestAllowed; }, true, false, false},
    };
    for (const Case& c : cases) {
        // A new input for each row, with a transcript of 4 turns, so the first row is ready
        // without any change.
        ReviewStripInput input;
        input.status = ConversationWorkSessionStatus::completed;
        input.transcriptCount = 4;
        input.markerCount = 2;
        input.primaryActionTitle = QStringLiteral("Create output");
        c.set(input);
        const ReviewStripView view = presentReviewStrip(input, *english);
        EXPECT_EQ(view.primaryButton.isEnabled, c.enabled) << c.name;
        EXPECT_EQ(view.primaryOpensConfirmation, c.opensConfirmation) << c.name;
        // The recovery sentence comes last in the caption, so testing the ending is enough and the
        // counts before it need not be repeated here.
        EXPECT_EQ(view.caption.endsWith(QStringLiteral("Recovery reuses the saved request.")), c.reusesRequest) << c.name;
    }

    // A second input combines an interrupted session, saved outputs, a recovery message and a
    // running generation. Its counts are left at their defaults.
    ReviewStripInput input;
    input.status = ConversationWorkSessionStatus::interrupted;
    // The second output carries false, and that is what adds " · Earlier" to its title.
    input.savedOutputs = {{QStringLiteral("Summary"), true}, {QStringLiteral("Action items"), false}};
    input.recoveryMessage = QStringLiteral("The request could not be completed.");
    input.isSummarizing = true;
    const ReviewStripView view = presentReviewStrip(input, *english);
    EXPECT_EQ(view.title, QStringLiteral("Session ended unexpectedly"));
    EXPECT_EQ(view.symbol, QStringLiteral("emblem-important"));
    EXPECT_TRUE(view.isWarning);
    // Zero markers give an absent value rather than the text "0", so the view can leave the badge
    // out.
    EXPECT_FALSE(view.markerCount);
    EXPECT_EQ(view.outputCount, QStringLiteral("2"));
    EXPECT_EQ(view.savedOutputTitles, (QStringList{QStringLiteral("Summary"), QStringLiteral("Action items · Earlier")}));
    EXPECT_EQ(view.primaryButton.title, QStringLiteral("Creating result…"));
    EXPECT_TRUE(view.primaryButton.showsProgress);
    // The recovery message stays available as the tooltip even while the title reports progress.
    EXPECT_EQ(view.primaryButton.toolTip, QStringLiteral("The request could not be completed."));
    // The trailing space belongs to the expected text. It separates this part from the recovery
    // sentence that may follow.
    EXPECT_EQ(view.caption, QStringLiteral("Uses the saved transcript (0 turns); there are no saved moments; audio is never included. "));
}

// Wherever a count meets a noun, the noun takes the form of the count.
TEST_F(WorkspacePresenterFixture, CountsMeetTheirNounsInTheFormOfTheirNumber) {
    // Texts are plain UTF-8 literals, hence fromUtf8 below, since the separator is not ASCII. In
    // the row for 0 the two toolbar columns hold language lines, because an empty transcript has
    // no count to show.
    const struct {
        qint64 count;
        const char* saved;
        const char* bilingual;
        const char* transcript;
        const char* changes; // null: no line
        const char* caption;
    } cases[] = {
        {0, "Support · 0 messages · Completed", "Sales · English (United States) to German (Germany)",
         "Sales · English (United States) transcription only", nullptr,
         "Uses the saved transcript (0 turns); there are no saved moments; audio is never included. "},
        {1, "Support · 1 message · Completed", "Sales · 1 bilingual message", "Sales · 1 transcript message", "1 this-session change",
         "Uses the saved transcript (1 turn) and the 1 saved moment; audio is never included. "},
        {2, "Support · 2 messages · Completed", "Sales · 2 bilingual messages", "Sales · 2 transcript messages", "2 this-session changes",
         "Uses the saved transcript (2 turns) and all 2 saved moments; audio is never included. "},
    };
    for (const auto& c : cases) {
        WorkspaceHeaderInput input = header();
        input.transcriptCount = c.count;
        // One number drives every count in the row, so singular and plural are checked together in
        // all the places that inflect.
        input.overriddenFieldCount = static_cast<int>(c.count);
        EXPECT_EQ(conversationToolbarSubtitle(input, *english), QString::fromUtf8(c.bilingual)) << c.count;
        const QStringList summary = presentPreparationPanel(input, *english).summary;
        // For 0 there is no change line, and the last summary entry is then the mode, which must
        // not contain this wording.
        if (c.changes) EXPECT_EQ(summary.last(), QString::fromUtf8(c.changes)) << c.count;
        else EXPECT_FALSE(summary.last().contains(QStringLiteral("this-session"))) << c.count;
        // The input is narrowed in steps: first two languages, then equal ones, then a saved
        // session. The last outranks the languages, so it has to be set after the other two
        // checks.
        input.targetLanguage = input.sourceLanguage;
        EXPECT_EQ(conversationToolbarSubtitle(input, *english), QString::fromUtf8(c.transcript)) << c.count;
        input.selectedSession = saved(QStringLiteral("x"));
        EXPECT_EQ(conversationToolbarSubtitle(input, *english), QString::fromUtf8(c.saved)) << c.count;

        ReviewStripInput strip;
        strip.status = ConversationWorkSessionStatus::completed;
        strip.transcriptCount = c.count;
        // Turns and moments get the same count. The moments change their whole phrase: "there are
        // no saved moments", "the 1 saved moment", "all 2 saved moments".
        strip.markerCount = c.count;
        EXPECT_EQ(presentReviewStrip(strip, *english).caption, QString::fromUtf8(c.caption)) << c.count;
    }
}

TEST_F(WorkspacePresenterFixture, StatusBarPrefersTheBlockingMessageAndCountsQueuedPhrases) {
    // Without a blocking message the ordinary status shows through, and a queue of 0 gives no text
    // at all.
    StatusBarView view = presentStatusBar(std::nullopt, QStringLiteral("Ready"), 0, *english);
    EXPECT_EQ(view.message, QStringLiteral("Ready"));
    EXPECT_FALSE(view.queuedText);
    // The blocking message replaces "Ready" and is passed on unchanged, while the queue text is
    // translated.
    view = presentStatusBar(QStringLiteral("Languages are loading."), QStringLiteral("Ready"), 1, *german);
    EXPECT_EQ(view.message, QStringLiteral("Languages are loading."));
    EXPECT_EQ(view.queuedText, QStringLiteral("1 in Warteschlange"));
}

TEST_F(WorkspacePresenterFixture, ToolbarButtonsFollowTheSessionAndTheOptions) {
    // The default input stands for no session, hidden captions and an empty transcript.
    ToolbarInput input;
    ToolbarView view = presentToolbar(input, *english);
    EXPECT_FALSE(view.showsNoteButton);
    EXPECT_FALSE(view.showsCompactPair);
    EXPECT_EQ(view.captionsSymbol, QStringLiteral("media-view-subtitles"));
    EXPECT_EQ(view.captionsValue, QStringLiteral("Hidden"));
    EXPECT_FALSE(view.exportEnabled);
    EXPECT_FALSE(view.clearEnabled);

    // These flags are set together because each drives a different part of the toolbar, so their
    // effects can be told apart in one view.
    input.hasSelectedSession = true;
    input.isConversationOverlayEnabled = true;
    input.isTranscriptEmpty = false;
    input.usesCompactDesktopLayout = true;
    input.isCompactSidebarPresented = true;
    view = presentToolbar(input, *english);
    EXPECT_TRUE(view.showsNoteButton);
    EXPECT_EQ(view.captionsSymbol, QStringLiteral("captions-filled"));
    EXPECT_EQ(view.captionsValue, QStringLiteral("Shown"));
    // Export waits for a transcript that may change; clearing is left to the alert's own button.
    EXPECT_FALSE(view.exportEnabled);
    EXPECT_TRUE(view.clearEnabled);
    EXPECT_TRUE(view.showsCompactPair);
    EXPECT_EQ(view.sidebarToolTip, QStringLiteral("Hide session controls"));
    // Clearing was enabled just above with the same input, so loading alone turns it off.
    input.isConversationTranscriptLoading = true;
    EXPECT_FALSE(presentToolbar(input, *english).clearEnabled);
}

TEST_F(WorkspacePresenterFixture, ModePickerDisablesWhatTheLanguagesDoNotAllowAndExplains) {
    struct Case {
        const char* name;
        ModePickerInput input;
        bool enabled;
        bool translatedEnabled;
        QString hint;
    };
    ModePickerInput base;
    ModePickerInput same = base;
    // Equal languages and a mode switch are combined on purpose of the hint: the row expects the
    // language reason, which therefore outranks the switching one.
    same.languagesEqual = true;
    same.isModeSwitching = true;
    ModePickerInput switching = base;
    switching.isModeSwitching = true;
    switching.isBusy = true;
    ModePickerInput running = base;
    running.isRunning = true;
    ModePickerInput original = base;
    original.mode = ConversationSessionMode::originalAudioWithTranscript;
    // A profile switch disables the picker, but unlike a mode switch it leaves the hint describing
    // the current mode.
    original.isProfileSwitching = true;
    const std::vector<Case> cases{
        {"translated", base, true, true, QStringLiteral("Original audio is replaced by translated speech.")},
        {"same language", same, false, false, QStringLiteral("Original audio is required when both participants use the same language.")},
        {"switching", switching, false, true, QStringLiteral("The audio route is being changed.")},
        {"running", running, true, true, QStringLiteral("Changes mode without ending the current session. Audio may pause briefly.")},
        {"original, profile switching", original, false, true,
         QStringLiteral("Original audio stays live while transcription and any enabled translation are saved to History.")},
    };
    for (const Case& c : cases) {
        const ModePickerView view = presentModePicker(c.input, *english);
        EXPECT_EQ(view.isEnabled, c.enabled) << c.name;
        // Stops the test before the items are indexed, since reading past a shorter list would be
        // undefined.
        ASSERT_EQ(view.items.size(), 2u);
        EXPECT_EQ(view.items[0].title, QStringLiteral("Translated voice"));
        EXPECT_EQ(view.items[0].isEnabled, c.translatedEnabled) << c.name;
        // Original audio stays selectable in every row, including the rows where the picker as a
        // whole is disabled.
        EXPECT_TRUE(view.items[1].isEnabled) << c.name;
        EXPECT_EQ(view.hint, c.hint) << c.name;
        // The selection echoes the input even in the same-language row, where the translated item
        // is disabled. The presenter does not move it.
        EXPECT_EQ(view.selected, c.input.mode) << c.name;
    }
}

} // namespace
} // namespace ombrelo
