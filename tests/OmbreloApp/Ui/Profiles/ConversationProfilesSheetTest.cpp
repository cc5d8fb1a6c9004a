/*
 * Tests the profile editing sheet at two levels: the sheet model on its own, and the real view
 * driven with key clicks, mouse clicks and label geometry. Both run on one harness whose state
 * holds the stored profiles and whose test clock drives the delayed save. A typical test edits the
 * draft, advances the clock by 450 ms, then reads the profile back from the state to see whether
 * the edit got there. Tests that need unusual stored data, another language list or locked
 * profiles from the start set these up before they create the model or view.
 */
#include "../../ViewModel/ViewModelHarness.h"
#include "../Window/ApplicationFontScope.h"
#include "../Window/ScreenReaderEdit.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Profiles/ConversationProfilesSheetModel.h"
#include "OmbreloApp/Ui/Profiles/ConversationProfilesView.h"
#include "OmbreloApp/Ui/Workspace/PaddedTextEditor.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <algorithm>

namespace ombrelo {
namespace {

const AppLanguage kGerman(QStringLiteral("de-DE"));

// Base for the model tests, and through its subclass for the view tests. It starts with two stored
// profiles, "General" at index 0 and "Support" at index 1, and the tests rely on that order when
// they replace entries by index.
class ProfilesSheetFixture : public ::testing::Test {
protected:
    void SetUp() override {
        general = test::ViewModelHarness::profile(QStringLiteral("General"), AppLanguage::english(), kGerman);
        other = test::ViewModelHarness::profile(QStringLiteral("Support"), AppLanguage::english(), AppLanguage::vietnamese());
        h.storeProfiles({general, other});
        h.launchWithSessionFamilies();
        // Both profiles are read back after the launch, so later comparisons use the ids and
        // values the application state really holds rather than the ones built above.
        general = h.state().profiles.conversationProfiles().at(0);
        other = h.state().profiles.conversationProfiles().at(1);
    }

    // Hands the model the harness clock, the same one that advance() moves, so a test decides when
    // a waiting save falls due. The language list is taken from the fixture at this call.
    std::unique_ptr<ConversationProfilesSheetModel> makeModel() {
        return std::make_unique<ConversationProfilesSheetModel>(*h.viewModel, languages, h.clock);
    }
    // Reads the state afresh at each call and returns a copy, so calls before and after a save can
    // be compared. An unknown id is recorded as a failure and yields an empty profile. ADD_FAILURE
    // fits here because the fatal assertions can't be used in a function that returns a value.
    ConversationProfile stored(const QUuid& id) {
        for (const ConversationProfile& p : h.state().profiles.conversationProfiles())
            if (p.id == id) return p;
        ADD_FAILURE() << "no stored profile";
        return {};
    }
    // Sets the state flag that makes profiles uneditable. Tests flip it before or after creating
    // the model, to cover both a sheet opened under the lock and a lock that begins during an
    // edit.
    void lockProfiles(bool locked) { h.state().profiles.isConversationProfileSwitching = locked; }

    // Outlives the models and views, which are locals of the test bodies and hold on to its view
    // model.
    test::ViewModelHarness h;
    // Passed on by both makeModel and makeView. A test that needs another offer must change it
    // before calling them.
    std::vector<AppLanguage> languages{AppLanguage::english(), kGerman, AppLanguage::vietnamese()};
    ConversationProfile general;
    ConversationProfile other;
};

// Covers the save delay first, then the limit on undo steps, with saves that are numbered so the
// surviving ones can be told apart.
TEST_F(ProfilesSheetFixture, EditsSaveOnceAfterTheLastChangeAndUndoWalksBackTheTwentyNewestSaves) {
    auto model = makeModel();
    EXPECT_EQ(model->selectedProfileID(), general.id);
    model->setName(QStringLiteral("G"));
    model->setName(QStringLiteral("Gr"));
    model->setName(QStringLiteral("Gre"));
    EXPECT_TRUE(model->isProfileAutoSaving());
    EXPECT_TRUE(model->blocksDismissal());
    // Checks both sides of the delay. After 449 ms the state still holds "General"; one more
    // millisecond writes "Gre". The three edits give one save, and so one undo step.
    h.advance(std::chrono::milliseconds(449));
    EXPECT_EQ(stored(general.id).name, QStringLiteral("General"));
    h.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(stored(general.id).name, QStringLiteral("Gre"));
    EXPECT_EQ(model->undoDepth(), 1u);
    EXPECT_FALSE(model->blocksDismissal());

    // Each turn waits out the delay, so each name is a save of its own. With "Gre" as save 1, save
    // n carries "Name n", up to save 25.
    for (int n = 2; n <= 25; ++n) {
        model->setName(QStringLiteral("Name %1").arg(n));
        h.advance(std::chrono::milliseconds(450));
    }
    EXPECT_EQ(model->undoDepth(), 20u);
    // Of 25 saves the steps for 6 to 25 remain. Undoing save 6 brings back the result of save 5,
    // hence "Name 5", and the five older steps are gone. Both the stored profile and the draft
    // have to follow.
    for (int n = 0; n < 20; ++n) model->undoLastProfileChange();
    EXPECT_EQ(stored(general.id).name, QStringLiteral("Name 5"));
    EXPECT_EQ(model->draft().name, QStringLiteral("Name 5"));
    EXPECT_FALSE(model->canUndo());
}

// A draft that can't be saved starts no countdown but still keeps the sheet open, since closing
// would lose it. A blank name and a half-filled vocabulary entry are the two cases.
TEST_F(ProfilesSheetFixture, InvalidDraftsWaitWithoutSaving) {
    auto model = makeModel();
    model->setName(QStringLiteral("   "));
    EXPECT_FALSE(model->isProfileAutoSaving());
    EXPECT_TRUE(model->blocksDismissal());
    // Makes the name valid again, so from here the vocabulary entry is the only thing holding back
    // the save.
    model->setName(QStringLiteral("General"));
    model->addVocabularyEntry();
    EXPECT_TRUE(model->hasIncompleteVocabularyEntry());
    const QUuid entry = model->draft().vocabulary.at(0).id;
    model->setLocalTerm(entry, QStringLiteral("invoice"));
    // A term of spaces counts as missing: after 500 ms, longer than the delay, the stored
    // vocabulary is still empty.
    model->setPartnerTerm(entry, QStringLiteral("  "));
    h.advance(std::chrono::milliseconds(500));
    EXPECT_TRUE(stored(general.id).vocabulary.empty());
    // Completes the entry with 100 characters, which the draft cuts to 80. The entry is now valid,
    // so the next 450 ms save it.
    model->setPartnerTerm(entry, QString(100, u'r'));
    EXPECT_EQ(model->draft().vocabulary.at(0).partnerTerm.size(), 80);
    h.advance(std::chrono::milliseconds(450));
    ASSERT_EQ(stored(general.id).vocabulary.size(), 1u);
    EXPECT_EQ(stored(general.id).vocabulary.at(0).localTerm, QStringLiteral("invoice"));
}

TEST_F(ProfilesSheetFixture, TheContextNoteIsBoundedToFiftyWords) {
    auto model = makeModel();
    QStringList many;
    for (int n = 0; n < 60; ++n) many << QStringLiteral("w%1").arg(n);
    // Sixty words, w0 to w59, are over the limit, so w0 to w49 are kept and rejoined with single
    // spaces. The mixed separators show that words are split at runs of whitespace.
    model->setContextNote(many.join(QStringLiteral("  \n")));
    EXPECT_EQ(model->contextWordCount(), 50);
    EXPECT_EQ(model->draft().conversationContextNote, QStringList(many.mid(0, 50)).join(QLatin1Char(' ')));
    // A note within the limit keeps its inner line breaks and loses only the outer spaces.
    model->setContextNote(QStringLiteral("  partner\n\nterms  "));
    EXPECT_EQ(model->draft().conversationContextNote, QStringLiteral("partner\n\nterms"));
    EXPECT_EQ(model->contextWordCount(), 2);
}

// Going to one language replaces both the partner language and the session mode, and going back
// has to restore the two together.
TEST_F(ProfilesSheetFixture, TheSameLanguageSwitchRemembersWhatItReplaced) {
    auto model = makeModel();
    struct Step {
        const char* name;
        std::function<void(ConversationProfilesSheetModel&)> act;
        AppLanguage target;
        ConversationSessionMode mode;
    };
    // The steps run in order on one model, and each starts from the draft the step before it left.
    // "Switch off" can only restore German because an earlier step replaced it, so the rows can't
    // be reordered or run alone.
    const Step steps[] = {
        {"switch on", [](auto& m) { m.setMonolingual(true); }, AppLanguage::english(), ConversationSessionMode::originalAudioWithTranscript},
        {"switch off restores German and the mode", [](auto& m) { m.setMonolingual(false); }, kGerman, ConversationSessionMode::translatedVoice},
        {"partner equal to mine turns monolingual", [](auto& m) { m.setTargetLanguage(AppLanguage::english()); }, AppLanguage::english(),
         ConversationSessionMode::originalAudioWithTranscript},
        {"switch off again", [](auto& m) { m.setMonolingual(false); }, kGerman, ConversationSessionMode::translatedVoice},
    };
    for (const Step& step : steps) {
        step.act(*model);
        EXPECT_EQ(model->draft().targetLanguage, step.target) << step.name;
        EXPECT_EQ(model->draft().sessionMode, step.mode) << step.name;
    }

    model->setMonolingual(true);
    // The transcript language has a memory of its own: set to German in the one-language setup, it
    // is back after switching off and on again.
    model->setTranscriptTranslationLanguage(kGerman);
    model->setMonolingual(false);
    model->setMonolingual(true);
    EXPECT_EQ(model->draft().transcriptTranslationLanguage, kGerman);
    // German is now the transcript language, so choosing it as the conversation language has to
    // clear that choice.
    model->chooseConversationLanguage(kGerman);
    EXPECT_FALSE(model->draft().transcriptTranslationLanguage.has_value()) << "the conversation language is never its own transcript language";
}

// With English as the only language offered there is no partner language to go back to, so
// switching off must change nothing, not even the session mode.
TEST_F(ProfilesSheetFixture, LeavingOneLanguageWithNothingElseOfferedKeepsTheDraft) {
    languages = {AppLanguage::english()};
    auto model = makeModel();
    model->setMonolingual(true);
    const ConversationProfile before = model->draft();
    model->setMonolingual(false);
    EXPECT_EQ(model->draft(), before);
}

// Opening a profile must be a pure read. The stored record breaks the rules that edits apply, so a
// tidy-up on selection would show as a changed draft, a waiting save or a changed record.
TEST_F(ProfilesSheetFixture, SelectingAProfileNeverNormalisesOrSavesIt) {
    // Stored before the language rules applied: one language, translated voice, its own transcript language.
    ConversationProfile raw = stored(other.id);
    raw.targetLanguage = raw.sourceLanguage;
    raw.transcriptTranslationLanguage = raw.sourceLanguage;
    raw.sessionMode = ConversationSessionMode::translatedVoice;
    std::vector<ConversationProfile> all = h.state().profiles.conversationProfiles();
    all[1] = raw;
    h.state().profiles.conversationProfiles = all;

    auto model = makeModel();
    model->selectProfile(raw.id);
    EXPECT_EQ(model->draft(), raw);
    EXPECT_FALSE(model->hasUnsavedProfileChanges());
    EXPECT_FALSE(model->isProfileAutoSaving());
    // Waits well past the 450 ms delay, so a save started by the selection would have been written
    // by now.
    h.advance(std::chrono::seconds(1));
    EXPECT_EQ(stored(raw.id), raw);
    EXPECT_EQ(model->undoDepth(), 0u);
}

// Covers two cases: edits tried while the lock is on, which are refused, and an edit made just
// before it, which is kept but can't be saved.
TEST_F(ProfilesSheetFixture, WhileProfilesCannotBeEditedNothingTrapsTheUserBehindTheSheet) {
    auto model = makeModel();
    lockProfiles(true);
    model->setName(QStringLiteral("Typed during a session"));
    model->setMonolingual(true);
    EXPECT_EQ(model->draft(), stored(general.id)) << "the editor is read-only while profiles cannot be saved";
    EXPECT_FALSE(model->blocksDismissal());

    // An edit already waiting when the lock begins cannot save: discarding it lets the sheet close.
    lockProfiles(false);
    model->setName(QStringLiteral("Waiting"));
    lockProfiles(true);
    // The waiting save falls due under the lock and fails. The draft still differs from the stored
    // profile, so the sheet stays blocked and offers discarding as the way out.
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(model->profileSaveError(), QStringLiteral("Could not save this profile."));
    EXPECT_TRUE(model->blocksDismissal());
    EXPECT_TRUE(model->offersDiscard());
    model->discardChanges();
    EXPECT_FALSE(model->blocksDismissal());
    EXPECT_EQ(model->draft().name, QStringLiteral("General"));
}

// A record with a schema version above the one written here must survive the sheet unchanged,
// while the rest of the profile stays editable.
TEST_F(ProfilesSheetFixture, ANewerAutomationRecordIsLeftUntouched) {
    ConversationProfile withNewer = stored(general.id);
    ProfileAutomationPreferences newer = ProfileAutomationPreferences::defaults(withNewer.updatedAt);
    newer.schemaVersion = 2;
    // Set to the opposite of what setOffersDueDateReminders(false) asks for below, so that call
    // would show in the comparison if it got through.
    newer.reminderPolicy = WorkReminderPolicy::askWhenDue;
    withNewer.automationPreferences = newer;
    std::vector<ConversationProfile> all = h.state().profiles.conversationProfiles();
    all[0] = withNewer;
    h.state().profiles.conversationProfiles = all;

    auto model = makeModel();
    EXPECT_TRUE(model->isAutomationRecordNewer());
    model->setCreatesResultAutomatically(true);
    model->setDefaultLocalFormat(LocalOutcomeFormat::plainText);
    model->setOffersDueDateReminders(false);
    EXPECT_EQ(model->draft().automationPreferences, newer);
    EXPECT_FALSE(model->hasUnsavedProfileChanges());

    // A field outside the automation record still saves, so the newer record locks its own
    // controls and not the whole profile.
    model->setDefaultSessionPurpose(ConversationWorkSessionPurpose::sales);
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(stored(general.id).defaultSessionPurpose, ConversationWorkSessionPurpose::sales);
}

// The consent time belongs to automatic results alone: turning on reminders leaves it empty,
// turning on automatic results sets it, and turning them off clears it.
TEST_F(ProfilesSheetFixture, AutomationControlsWriteAVersionOneRecord) {
    auto model = makeModel();
    // The test clock stands still unless advanced, so the times written below can be compared with
    // this one exactly.
    const QDateTime now = h.clock->now();
    model->setOffersDueDateReminders(true);
    ASSERT_TRUE(model->draft().automationPreferences.has_value());
    EXPECT_EQ(model->draft().automationPreferences->reminderPolicy, WorkReminderPolicy::askWhenDue);
    EXPECT_FALSE(model->draft().automationPreferences->consentedAt.has_value());
    EXPECT_EQ(model->draft().automationPreferences->updatedAt, now);
    model->setCreatesResultAutomatically(true);
    EXPECT_EQ(model->draft().automationPreferences->consentedAt, now);
    model->setCreatesResultAutomatically(false);
    EXPECT_EQ(model->draft().automationPreferences->outcomeGenerationTiming, OutcomeGenerationTiming::manual);
    EXPECT_FALSE(model->draft().automationPreferences->consentedAt.has_value());
}

// The steps build on each other: an unsaved rename blocks the change of profile, saving it clears
// the way for the duplicate, and the copy is then deleted.
TEST_F(ProfilesSheetFixture, ListOperationsFollowTheViewModel) {
    auto model = makeModel();
    model->selectProfile(other.id);
    EXPECT_EQ(model->selectedProfileID(), other.id);
    model->setName(QStringLiteral("Support desk"));
    model->selectProfile(general.id);
    EXPECT_EQ(model->selectedProfileID(), other.id) << "no other profile while the draft is unsaved";
    h.advance(std::chrono::milliseconds(450));
    // The rename has just been saved, so a depth of 0 afterwards shows that duplicating drops the
    // undo steps gathered before it.
    model->duplicateSelectedProfile();
    EXPECT_EQ(model->profiles().size(), 3u);
    EXPECT_EQ(model->undoDepth(), 0u);
    EXPECT_TRUE(model->deleteSelectedProfile());
    EXPECT_EQ(model->selectedProfileID(), general.id) << "deleting selects the active profile";
}

// The text depends on two questions: whether the languages differ, and if not, whether a
// transcript language is set. One case covers each outcome.
TEST(ProfileLanguageSummaryTest, NamesTheLanguagesOfEachSetup) {
    // The session mode is the same in all three cases, so only the languages can account for the
    // different texts.
    const auto profile = [](AppLanguage source, AppLanguage target, std::optional<AppLanguage> transcript) {
        return test::ViewModelHarness::profile(QStringLiteral("P"), std::move(source), std::move(target), std::move(transcript),
                                               ConversationSessionMode::originalAudioWithTranscript);
    };
    // Language names come from the same call the application offers, so the expected texts fix the
    // arrows and wording but not the names.
    const QString english = AppLanguage::english().displayName(QStringLiteral("en"));
    const QString vietnamese = AppLanguage::vietnamese().displayName(QStringLiteral("en"));
    struct Case {
        ConversationProfile value;
        QString expected;
    };
    const Case cases[] = {
        {profile(AppLanguage::english(), AppLanguage::vietnamese(), std::nullopt), english + QStringLiteral(" → ") + vietnamese},
        {profile(AppLanguage::english(), AppLanguage::english(), AppLanguage::vietnamese()), english + QStringLiteral(" transcript → ") + vietnamese},
        {profile(AppLanguage::english(), AppLanguage::english(), std::nullopt), english + QStringLiteral(" · Transcription only")},
    };
    for (const Case& c : cases) EXPECT_EQ(profileLanguageSummary(c.value, QStringLiteral("en")), c.expected);
}

// The sheet as the user sees it ----------------------------------------------------------------------

class ProfilesSheetViewFixture : public ProfilesSheetFixture {
protected:
    // Builds the sheet without a parent, so the returned pointer is its owner, and counts requests
    // to close instead of acting on them. The window has to be active before a field can take
    // keyboard focus. The wait uses EXPECT because ASSERT can't be used in a function that returns
    // a value.
    std::unique_ptr<ConversationProfilesView> makeView() {
        auto view = std::make_unique<ConversationProfilesView>(*h.viewModel, languages, SheetEnvironment{InterfaceLanguageManager::shared(), [this] { ++dismissals; }},
                                                               nullptr, h.clock);
        view->show();
        view->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(view.get()));
        return view;
    }
    int dismissals = 0;
};

// Destroying the view must not lose a valid edit that is still waiting for its delay.
TEST_F(ProfilesSheetViewFixture, ClosingByTheFrameSavesAWaitingValidChange) {
    auto view = makeView();
    view->nameField()->setFocus();
    QTest::keyClicks(view->nameField(), QStringLiteral(" team"));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Saving…"));
    EXPECT_FALSE(view->closeButton()->isEnabled());
    // The clock has not moved since the typing, so the save below can only come from closing the
    // view, not from the delay.
    view.reset(); // the frame closes the sheet (sign-out, required update, quit)
    EXPECT_EQ(stored(general.id).name, QStringLiteral("General team"));
}

// Saving trims the text, and writing the trimmed form back into a focused field would take away a
// space the user has just typed.
TEST_F(ProfilesSheetViewFixture, AFocusedFieldKeepsWhatTheUserTypesWhileTheStoredFormIsSaved) {
    auto view = makeView();
    QLineEdit* name = view->nameField();
    name->setFocus();
    name->selectAll();
    // The trailing space is the point: "Sales" is stored while the field keeps "Sales ". Were the
    // field overwritten, typing "call" next would give "Salescall".
    QTest::keyClicks(name, QStringLiteral("Sales "));
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(stored(general.id).name, QStringLiteral("Sales"));
    EXPECT_EQ(name->text(), QStringLiteral("Sales "));
    QTest::keyClicks(name, QStringLiteral("call"));
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(stored(general.id).name, QStringLiteral("Sales call"));
    EXPECT_EQ(view->statusLabel()->text(), QStringLiteral("Saved automatically"));

    // The same check for the multi-line editor, where a lost space would give "Contractterms".
    PaddedTextEditor* context = view->contextField();
    context->setFocus();
    QTest::keyClicks(context, QStringLiteral("Contract "));
    h.advance(std::chrono::milliseconds(450));
    QTest::keyClicks(context, QStringLiteral("terms"));
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(stored(general.id).conversationContextNote, QStringLiteral("Contract terms"));
}

// Qt reads an ampersand in a button's text as the mark of an Alt shortcut, so "R&D" could turn
// into Alt+D. The name therefore has to appear in a label inside the row and in its accessible
// name, but not as a shortcut in the button text.
TEST_F(ProfilesSheetViewFixture, ANameSetByAScreenReaderIsSavedAndItsAmpersandsStayCharactersInTheList) {
    auto view = makeView();
    test::setTextAsScreenReader(view->nameField(), QStringLiteral("R&D & Sales"));
    h.advance(std::chrono::milliseconds(450));
    EXPECT_EQ(stored(general.id).name, QStringLiteral("R&D & Sales"));
    test::runUntilIdle();
    ASSERT_FALSE(view->profileRows().empty());
    QPushButton* row = view->profileRows().front();
    const QList<QLabel*> texts = row->findChildren<QLabel*>();
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(), [](QLabel* text) { return text->text() == QStringLiteral("R&D & Sales"); }));
    EXPECT_TRUE(QKeySequence::mnemonic(row->text()).isEmpty()) << "no Alt shortcut from the name";
    EXPECT_EQ(row->accessibleName(), QStringLiteral("R&D & Sales"));
}

// The list at the sheet's default size, at the usual and a larger font: the longest language pair
// of the catalogue shows whole, each language on a line of its own at the most; a name too long for
// the pane ends in an ellipsis and the row's tooltip holds it whole.
TEST_F(ProfilesSheetViewFixture, TheListShowsTheLongestLanguagePairWholeAndATooLongNameInItsTooltip) {
    QString longestPair;
    ConversationProfile withPair = stored(general.id);
    // Tries the six ordered pairs of the three languages and keeps the one whose summary is widest
    // in the application font. Width is measured in pixels, since the text with the most
    // characters need not be the widest.
    for (const AppLanguage& source : languages)
        for (const AppLanguage& target : languages) {
            if (source == target) continue;
            ConversationProfile candidate = withPair;
            candidate.sourceLanguage = source;
            candidate.targetLanguage = target;
            const QString pair = profileLanguageSummary(candidate, QStringLiteral("en"));
            if (QFontMetrics(QApplication::font()).horizontalAdvance(pair) > QFontMetrics(QApplication::font()).horizontalAdvance(longestPair)) {
                longestPair = pair;
                withPair = candidate;
            }
        }
    ConversationProfile longName = stored(other.id);
    longName.name = QStringLiteral("Quarterly supplier negotiations with the regional logistics partners");
    longName.targetLanguage = longName.sourceLanguage; // one language, transcribed only
    // Written in the order the rows are checked: the first row shows the language pair, the last
    // one the long name.
    h.state().profiles.conversationProfiles = std::vector<ConversationProfile>{withPair, longName};
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        // Declared before the view, so the view is built after the font is set and destroyed
        // before this object.
        const test::ScaledApplicationFont font(scale);
        auto view = makeView();
        test::runUntilIdle();
        ASSERT_EQ(view->profileRows().size(), 2u);
        // Tells a row's labels apart by behaviour: the one that wraps is the language summary, the
        // other one with text is the name. A change to the wrapping of either label breaks this
        // lookup.
        const auto texts = [](QPushButton* row) {
            QLabel* name = nullptr;
            QLabel* summary = nullptr;
            for (QLabel* label : row->findChildren<QLabel*>()) {
                if (label->wordWrap()) summary = label;
                else if (!label->text().isEmpty()) name = label;
            }
            return std::pair{name, summary};
        };
        const auto [name, summary] = texts(view->profileRows().front());
        // Stops here if a label is missing, because the checks below dereference both pointers.
        ASSERT_TRUE(name && summary);
        EXPECT_EQ(name->text(), withPair.name);
        // heightForWidth gives the height the wrapped text needs at the label's present width. A
        // smaller label would cut off its last line.
        EXPECT_GE(summary->height(), summary->heightForWidth(summary->width())) << "the pair is cut: " << longestPair.toStdString();
        EXPECT_LE(summary->minimumSizeHint().width(), summary->width()) << "a line is wider than the row: " << summary->text().toStdString();
        // Measures each language together with the arrow that may follow it. If that fits the
        // width, a wrap can fall between the two languages but need not split one.
        for (const QString& language : {withPair.sourceLanguage.displayName(QStringLiteral("en")), withPair.targetLanguage.displayName(QStringLiteral("en"))})
            EXPECT_LE(summary->fontMetrics().horizontalAdvance(language + QStringLiteral(" →")), summary->width())
                << language.toStdString() << " is broken inside";
        // The name fits here, so no tooltip is needed. The long name below is the opposite case.
        EXPECT_TRUE(view->profileRows().front()->toolTip().isEmpty());

        const auto [cutName, longSummary] = texts(view->profileRows().back());
        ASSERT_TRUE(cutName && longSummary);
        EXPECT_NE(cutName->text(), longName.name);
        EXPECT_TRUE(cutName->text().endsWith(QChar(0x2026))) << cutName->text().toStdString();
        EXPECT_TRUE(view->profileRows().back()->toolTip().startsWith(longName.name));
        EXPECT_GE(longSummary->height(), longSummary->heightForWidth(longSummary->width())) << longSummary->text().toStdString();
        EXPECT_LE(longSummary->minimumSizeHint().width(), longSummary->width()) << "a line is wider than the row: " << longSummary->text().toStdString();
    }
}

// The editor's sections share one label column, at the usual and a larger font: the fields of the
// profile, its session defaults and its languages start at one edge.
TEST_F(ProfilesSheetViewFixture, TheEditorsFieldsStartAtOneEdge) {
    for (const double scale : test::kCheckedFontScales) {
        SCOPED_TRACE(scale);
        const test::ScaledApplicationFont font(scale);
        auto view = makeView();
        test::runUntilIdle();
        QWidget* editor = view->nameField()->window();
        // Finds a field by its accessible name and returns its left edge in window coordinates, so
        // fields nested in different sections can be compared. Labels are skipped because they may
        // carry the same name as the field they describe.
        const auto left = [&](const QString& name) -> std::optional<int> {
            for (QWidget* field : editor->findChildren<QWidget*>())
                if (field->accessibleName() == name && field->isVisibleTo(editor) && !qobject_cast<QLabel*>(field)) return field->mapTo(editor, QPoint()).x();
            return std::nullopt;
        };
        const std::optional<int> name = left(QStringLiteral("Name or contact"));
        // Needed before the loop: two missing fields would both give nullopt and compare as equal.
        // With this one present, a missing field makes its comparison fail.
        ASSERT_TRUE(name);
        for (const QString& field : {QStringLiteral("Default purpose"), QStringLiteral("Default reply tone"), QStringLiteral("My language"),
                                     QStringLiteral("Partner language")})
            EXPECT_EQ(left(field), name) << field.toStdString();
    }
}

// The lock is on before the view is built, so this covers the state in which the sheet opens, not
// a change while it is showing.
TEST_F(ProfilesSheetViewFixture, WhileASessionRunsTheEditorIsReadOnlyAndTheSheetCanClose) {
    lockProfiles(true);
    auto view = makeView();
    test::runUntilIdle();
    EXPECT_TRUE(view->nameField()->isReadOnly());
    EXPECT_TRUE(view->closeButton()->isEnabled());
    QTest::mouseClick(view->closeButton(), Qt::LeftButton);
    // The click reaches the callback from makeView, which only counts, so the view still exists
    // for the check on the discard button.
    EXPECT_EQ(dismissals, 1);
    EXPECT_FALSE(view->discardButton()->isVisible());
}

// The visible side of the rule for newer records: the switch is disabled rather than ignoring
// clicks, and a note is shown with it.
TEST_F(ProfilesSheetViewFixture, ANewerAutomationRecordShowsItsControlsOffWithANote) {
    ConversationProfile withNewer = stored(general.id);
    ProfileAutomationPreferences newer = ProfileAutomationPreferences::defaults(withNewer.updatedAt);
    // Version 3 here and 2 in the model test, so the rule is tried with more than one newer
    // version.
    newer.schemaVersion = 3;
    withNewer.automationPreferences = newer;
    h.state().profiles.conversationProfiles = std::vector<ConversationProfile>{withNewer, stored(other.id)};
    auto view = makeView();
    EXPECT_FALSE(view->automaticResultSwitch()->isEnabled());
    EXPECT_TRUE(view->automationNote()->isVisible());
}

} // namespace
} // namespace ombrelo
