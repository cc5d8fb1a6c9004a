/*
 * Runs a whole view model in a harness and checks how the session draft is saved after a delay,
 * applied, restored field by field and read back at launch. Edits go into the state, a delayed
 * save writes them to the harness's draft file, and the tests read that file through storage
 * objects of their own. Time is the harness's clock, so a delayed save runs only once a test has
 * advanced it, and a missing file shows that nothing was written. Fixture tests start from a
 * launched model whose file has been removed. The plain tests build their own harness because they
 * need a catalogue, profiles or a file in place before the launch, or no finished launch at all.
 */
#include "../ViewModelHarness.h"

#include "OmbreloCore/Sessions/SessionConfigurationDraftStorage.h"

#include <QDir>
#include <QFileInfo>
#include <gtest/gtest.h>

using namespace ombrelo;
using namespace std::chrono_literals;
using test::ViewModelHarness;

namespace {

// Differs from the default profile's source and target languages, so choosing it shows up as an
// override.
const AppLanguage draftFrench(QStringLiteral("fr-FR"));

// Numbered words make a cut visible: words(3) is w0, w1, w2, so a text limited to the wrong length
// or cut at the wrong end does not compare equal.
QStringList words(int count) {
    QStringList list;
    for (int i = 0; i < count; ++i) list << QStringLiteral("w%1").arg(i);
    return list;
}

// Each call makes a new id under the default profile. Selecting such a record puts the model on a
// stored session, where the draft must stay untouched.
ConversationSessionRecord savedSession() {
    ConversationSessionRecord record;
    record.id = QUuid::createUuid();
    record.profileID = ConversationProfile::defaultProfileID();
    return record;
}

class SessionDraftTest : public ::testing::Test {
protected:
    void SetUp() override {
        h.launch();
        h.advance(1s); // the launch's own save
        ASSERT_TRUE(QFileInfo::exists(h.draftFile()));
        // From here on the file exists only if the test itself caused a save. The assertion above
        // makes sure the launch's save has already run, so it cannot land later and be taken for
        // the test's. Only the file goes: the draft held in memory stays as the launch left it.
        QFile::remove(h.draftFile());
    }
    SessionDraft& draft() { return h.viewModel->draft(); }
    SessionDraftState& d() { return h.state().draft; }
    // Returns a copy, and needs an active profile, which the launch provides.
    ConversationProfile active() { return *h.viewModel->activeConversationProfile(); }
    // Reads with a new storage object on each call, so the answer comes from the file and not from
    // what the view model holds.
    std::optional<SessionConfigurationDraft> stored() { return SessionConfigurationDraftStorage(h.draftFile()).load(); }

    ViewModelHarness h;
};

} // namespace

TEST_F(SessionDraftTest, ABurstOfEditsIsSavedOnce350MillisecondsAfterTheLast) {
    // Each edit must restart the delay. The edits come at 0, 100, 200, 300 and 400 ms; if the
    // first one's delay kept running, the file would appear at 350 ms, within the fourth turn.
    for (int i = 1; i <= 5; ++i) {
        d().workSessionTitle = QStringLiteral("Title %1").arg(i);
        h.advance(100ms);
        EXPECT_FALSE(QFileInfo::exists(h.draftFile())) << i;
    }
    // The loop already let 100 ms pass after the last edit, so this makes 349 ms, and the single
    // millisecond below reaches 350.
    h.advance(249ms);
    EXPECT_FALSE(QFileInfo::exists(h.draftFile()));
    h.advance(1ms);
    ASSERT_TRUE(stored());
    EXPECT_EQ(stored()->brief.title, QStringLiteral("Title 5"));
    // A successful save also makes the written draft the one in memory, from which later drafts
    // take their identity.
    EXPECT_EQ(d().sessionConfigurationDraft, stored());
}

TEST_F(SessionDraftTest, NothingIsSavedForASelectedSessionOrWhileApplyingADraft) {
    const auto before = d().sessionConfigurationDraft;
    h.state().library.selectedConversationSession = savedSession();
    d().workSessionTitle = QStringLiteral("ignored");
    // The edit alone would only test the delayed path; the direct call shows that the save itself
    // also stops at a selected session.
    draft().persistSessionConfigurationDraft();
    h.advance(1s);
    EXPECT_FALSE(QFileInfo::exists(h.draftFile()));
    EXPECT_EQ(d().sessionConfigurationDraft, before);

    h.state().library.selectedConversationSession = std::nullopt;
    SessionConfigurationDraft other = draft().makeSessionConfigurationDraft(active(), h.clock->now());
    other.brief.title = QStringLiteral("Applied");
    // With false as the last argument the draft is applied without being saved. Applying sets the
    // same fields a user edits, so it must not start the delayed save either.
    ASSERT_TRUE(draft().applySessionConfigurationDraft(other, active(), false));
    EXPECT_EQ(d().workSessionTitle(), QStringLiteral("Applied"));
    // Lets work that is already queued run first; otherwise a count of zero sleepers could just
    // mean that a delayed save had not begun to wait yet.
    test::runUntilIdle();
    EXPECT_EQ(h.clock->sleeperCount(), 0u);
    h.advance(1s);
    EXPECT_FALSE(QFileInfo::exists(h.draftFile()));
}

TEST_F(SessionDraftTest, ADraftKeepsItsIdentityForItsProfileOnly) {
    const QDateTime first = h.clock->now();
    const SessionConfigurationDraft made = draft().makeSessionConfigurationDraft(active(), first);
    // The new draft takes its id and creation time from the one held here, as long as the profile
    // matches; only updatedAt follows the time passed in.
    d().sessionConfigurationDraft = made;
    h.clock->advance(5s);
    const SessionConfigurationDraft again = draft().makeSessionConfigurationDraft(active(), h.clock->now());
    EXPECT_EQ(again.id, made.id);
    EXPECT_EQ(again.createdAt, made.createdAt);
    EXPECT_EQ(again.updatedAt, h.clock->now());

    // Once the held draft belongs to another profile, its identity may not be carried over: the
    // next draft gets a new id, and both of its times are the moment passed in.
    d().sessionConfigurationDraft->profileID = QUuid::createUuid();
    const SessionConfigurationDraft fresh = draft().makeSessionConfigurationDraft(active(), h.clock->now());
    EXPECT_NE(fresh.id, made.id);
    EXPECT_EQ(fresh.createdAt, fresh.updatedAt);
}

TEST_F(SessionDraftTest, OverridesFollowTheDifferencesFromTheProfile) {
    EXPECT_TRUE(draft().sessionConfigurationOverriddenFields().empty());
    // Builds a new draft from the current state on each call, so every check sees the edits made
    // just before it.
    const auto overrides = [&] { return draft().makeSessionConfigurationDraft(active(), h.clock->now()).overrides; };
    EXPECT_TRUE(overrides().purpose.isInherit()); // no default purpose and "other"

    // An appendix of nothing but white space counts as empty, which is what the profile gives, so
    // it is no override.
    d().workSessionContextAppendix = QStringLiteral(" \n ");
    EXPECT_TRUE(overrides().sessionContextAppendix.isInherit());
    // The limit is 50 words: of w0 to w59 the draft keeps w0 to w49. The state is set to the full
    // text; the cut happens as the draft is made.
    d().workSessionContextAppendix = words(60).join(u' ');
    EXPECT_EQ(overrides().sessionContextAppendix.payload(), words(50).join(u' '));

    h.viewModel->setup().setTargetLanguage(draftFrench);
    EXPECT_EQ(overrides().targetLocale.payload(), QStringLiteral("fr-FR"));
    EXPECT_EQ(draft().sessionConfigurationOverriddenFields(),
              (std::set{SessionConfigurationField::targetLocale, SessionConfigurationField::sessionContextAppendix}));

    // Restoring has to bring back the profile's values, not just drop the marks, because the
    // overridden fields follow from comparing the state with the profile.
    draft().restoreSessionConfigurationField(SessionConfigurationField::targetLocale);
    draft().restoreSessionConfigurationField(SessionConfigurationField::sessionContextAppendix);
    EXPECT_EQ(d().workSessionContextAppendix(), QString());
    EXPECT_TRUE(draft().sessionConfigurationOverriddenFields().empty());
}

// A recogniser without the profile's language makes the launch publish another one (and the
// same-language mode with it): the user has changed nothing yet, so nothing counts as changed.
TEST(SessionDraftOverrides, LanguagesTheCatalogueReplacedAtLaunchAreNoChangesOfTheUser) {
    struct Case {
        const char* name;
        std::vector<AppLanguage> catalogue;
    };
    // The profile pairs Vietnamese with English. The first two catalogues lack Vietnamese, so the
    // launch has to replace it; the third holds both languages and shows that the rule also holds
    // when nothing is replaced.
    for (const Case& c : {Case{"without the profile's own language", {AppLanguage::english(), draftFrench}},
                          Case{"with only the partner's language", {AppLanguage::english()}},
                          Case{"with both of the profile's languages", {AppLanguage::english(), AppLanguage::vietnamese(), draftFrench}}}) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        h.setCatalogue(c.catalogue);
        h.launch();
        EXPECT_TRUE(h.viewModel->draft().sessionConfigurationOverriddenFields().empty());

        // A change the user makes counts; a machine that hears English only offers no other language.
        if (std::find(c.catalogue.begin(), c.catalogue.end(), draftFrench) == c.catalogue.end()) {
            // The set must hold this field alone: a first real change must not bring the languages
            // replaced at launch in with it.
            h.viewModel->setup().setFastTranslationResponseEnabled(true);
            EXPECT_EQ(h.viewModel->draft().sessionConfigurationOverriddenFields(),
                      (std::set{SessionConfigurationField::fastTranslationResponseEnabled}));
            continue;
        }
        // In the catalogue without Vietnamese the source was replaced as well, yet only the
        // target, which the user chose, may be listed.
        h.viewModel->setup().setTargetLanguage(draftFrench);
        EXPECT_EQ(h.viewModel->draft().sessionConfigurationOverriddenFields(), (std::set{SessionConfigurationField::targetLocale}));
    }
}

TEST(SessionDraftOverrides, ATranscriptLanguageSwitchedOffAgainstTheProfileIsCleared) {
    ViewModelHarness h;
    // Stored before the launch so that the launch picks it up as the active profile. It has a
    // transcript language, Vietnamese, which gives the test something to switch off.
    h.storeProfiles({ViewModelHarness::profile("Notes", AppLanguage::english(), AppLanguage::english(), AppLanguage::vietnamese(),
                                               ConversationSessionMode::originalAudioWithTranscript)});
    h.launch();
    SessionDraft& draft = h.viewModel->draft();
    h.viewModel->setup().setTranscriptTranslationLanguage(std::nullopt);
    // No language where the profile has one must be recorded as cleared. Recorded as inherited, it
    // would bring Vietnamese back when the draft is applied.
    EXPECT_TRUE(draft.makeSessionConfigurationDraft(*h.viewModel->activeConversationProfile(), h.clock->now())
                    .overrides.transcriptTranslationLocale.isClear());
    EXPECT_EQ(draft.sessionConfigurationOverriddenFields(), std::set{SessionConfigurationField::transcriptTranslationLocale});

    draft.restoreSessionConfigurationField(SessionConfigurationField::transcriptTranslationLocale);
    EXPECT_EQ(h.state().setup.transcriptTranslationLanguage(), AppLanguage::vietnamese());
    EXPECT_TRUE(draft.sessionConfigurationOverriddenFields().empty());
}

TEST_F(SessionDraftTest, ADraftOfAnotherProfileIsRefusedWithTheResolversWords) {
    SessionConfigurationDraft foreign = draft().makeSessionConfigurationDraft(active(), h.clock->now());
    // Only the owner is changed, after an otherwise valid draft was made, so the profile is the
    // one reason left for a refusal.
    foreign.profileID = QUuid::createUuid();
    foreign.brief.title = QStringLiteral("Foreign");
    EXPECT_FALSE(draft().applySessionConfigurationDraft(foreign, active(), true));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(h.state().status.statusMessage(),
              QStringLiteral("Session settings could not be applied: The Session draft does not belong to the selected profile."));
    // A refusal leaves nothing half done: the title is not taken over, and although the call asked
    // for a save, no file is written.
    EXPECT_EQ(d().workSessionTitle(), QString());
    EXPECT_FALSE(QFileInfo::exists(h.draftFile()));
}

// A draft's language the machine cannot hear is kept in the draft, but never offered or prepared.
TEST_F(SessionDraftTest, AnAppliedDraftsUnheardLanguageStaysInTheDraftOnly) {
    const std::vector<AppLanguage> catalogue = h.state().setup.supportedLanguages();
    SessionConfigurationDraft withGerman = draft().makeSessionConfigurationDraft(active(), h.clock->now());
    withGerman.overrides.sourceLocale = SessionConfigurationOverride<QString>::value(QStringLiteral("de-DE"));
    ASSERT_TRUE(draft().applySessionConfigurationDraft(withGerman, active(), true));
    EXPECT_EQ(h.state().setup.supportedLanguages(), catalogue);
    // The source stays the profile's Vietnamese, since de-DE is not in the catalogue the launch
    // loaded.
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::vietnamese());
    // No time has passed since the call, so true as the last argument saves at once, without the
    // delay. The file keeps de-DE although the state shows Vietnamese.
    EXPECT_EQ(stored(), withGerman);
}

// Before the catalogue is known, an applied draft's languages stay selectable, in display order.
TEST(SessionDraftBeforeTheCatalogue, AnAppliedDraftsLanguagesJoinTheSelectableOnesInDisplayOrder) {
    ViewModelHarness h;
    h.build(); // the catalogue is still loading
    ASSERT_TRUE(h.state().setup.isLanguageCatalogLoading());
    const ConversationProfile active = *h.viewModel->activeConversationProfile();
    SessionConfigurationDraft withGerman = h.viewModel->draft().makeSessionConfigurationDraft(active, h.clock->now());
    withGerman.overrides.sourceLocale = SessionConfigurationOverride<QString>::value(QStringLiteral("de-DE"));
    ASSERT_TRUE(h.viewModel->draft().applySessionConfigurationDraft(withGerman, active, false));
    const auto& languages = h.state().setup.supportedLanguages();
    EXPECT_NE(std::find(languages.begin(), languages.end(), AppLanguage(QStringLiteral("de-DE"))), languages.end());
    // Finding de-DE would also succeed if it were simply added at the end; the order check shows
    // that it was put in its place.
    EXPECT_TRUE(std::is_sorted(languages.begin(), languages.end(), AppLanguage::displayOrderLess));
    h.settle();
    // Once the catalogue arrives, what can be heard is prepared.
    EXPECT_EQ(h.state().setup.sourceLanguage(), AppLanguage::vietnamese());
}

TEST_F(SessionDraftTest, ACalendarMeetingFillsTitleAndParticipantsAndKeepsAWrittenObjective) {
    const CalendarMeeting meeting(QStringLiteral("m1"), QStringLiteral("  Weekly sync "), h.clock->now(), h.clock->now().addSecs(1800),
                                  {QStringLiteral("Ana"), QStringLiteral("Bo")}, std::nullopt);
    // A running session and a selected stored session each refuse the meeting on their own, so the
    // two are set one at a time.
    h.state().live.isRunning = true;
    EXPECT_FALSE(draft().applyCalendarMeetingToSessionDraft(meeting));
    h.state().live.isRunning = false;
    h.state().library.selectedConversationSession = savedSession();
    EXPECT_FALSE(draft().applyCalendarMeetingToSessionDraft(meeting));
    h.state().library.selectedConversationSession = std::nullopt;
    // Checked only after both refusals: neither may have filled in a part of the meeting.
    EXPECT_EQ(d().workSessionTitle(), QString());

    // An objective of spaces counts as not written and is replaced, here by an empty text. The
    // real one set further down survives a second call with the same meeting.
    d().workSessionObjective = QStringLiteral("   ");
    ASSERT_TRUE(draft().applyCalendarMeetingToSessionDraft(meeting));
    // The meeting's title is trimmed on the way in, and the participants become one label joined
    // by a comma and a space.
    EXPECT_EQ(d().workSessionTitle(), QStringLiteral("Weekly sync"));
    EXPECT_EQ(d().workSessionParticipantLabel(), QStringLiteral("Ana, Bo"));
    EXPECT_EQ(d().workSessionObjective(), QString());
    EXPECT_EQ(stored()->brief.title, QStringLiteral("Weekly sync")); // saved at once

    d().workSessionObjective = QStringLiteral("Agree the plan");
    ASSERT_TRUE(draft().applyCalendarMeetingToSessionDraft(meeting));
    EXPECT_EQ(d().workSessionObjective(), QStringLiteral("Agree the plan"));
}

TEST_F(SessionDraftTest, ClearingFollowUpItemsKeepsAnAppendixTheUserEdited) {
    const QUuid item = QUuid::createUuid();
    for (const bool edited : {false, true}) {
        d().workSessionSelectedWorkItemIDs = std::vector{item};
        d().workSessionContinuitySourceSessionID = QUuid::createUuid();
        d().workSessionContinuityContextPreview = QStringLiteral("Follow up on: invoices");
        // The edited text begins with the preview, so comparing beginnings would wipe the user's
        // addition. Only an appendix equal to the preview may be cleared.
        d().workSessionContextAppendix = edited ? QStringLiteral("Follow up on: invoices and contracts") : QStringLiteral("Follow up on: invoices");
        draft().clearWorkSessionFollowUpItems();
        // The appendix is empty exactly when it was not edited; the selection, the source session
        // and the preview go in both cases.
        EXPECT_EQ(d().workSessionContextAppendix().isEmpty(), !edited);
        EXPECT_TRUE(d().workSessionSelectedWorkItemIDs().empty());
        EXPECT_FALSE(d().workSessionContinuitySourceSessionID());
        EXPECT_FALSE(d().workSessionContinuityContextPreview());
    }
}

TEST_F(SessionDraftTest, RestoringAFieldSetsTheProfilesValueThroughItsGuards) {
    d().workSessionPurpose = ConversationWorkSessionPurpose::interview;
    draft().restoreSessionConfigurationField(SessionConfigurationField::purpose);
    EXPECT_EQ(d().workSessionPurpose(), ConversationWorkSessionPurpose::other);

    h.viewModel->setup().setSourceLanguage(draftFrench);
    // Lets the save started by the language change finish, so that the one sleeper counted below
    // can only come from the restore.
    h.advance(1s);
    // Restoring uses the same setter as the user's own choice. That setter refuses while the
    // routing is busy, so French stays.
    h.state().routing.isBusy = true;
    draft().restoreSessionConfigurationField(SessionConfigurationField::sourceLocale);
    EXPECT_EQ(h.state().setup.sourceLanguage(), draftFrench); // refused by the setter's guard
    test::runUntilIdle();
    EXPECT_EQ(h.clock->sleeperCount(), 1u); // the save was still requested
    h.state().routing.isBusy = false;

    // Turn 0 blocks with a running session, turn 1 with a selected one. Both are reset at the end
    // of a turn, so each is shown to block without the other.
    for (const auto block : {0, 1}) {
        if (block == 0) h.state().live.isRunning = true;
        if (block == 1) h.state().library.selectedConversationSession = savedSession();
        d().workSessionContextAppendix = QStringLiteral("kept");
        draft().restoreSessionConfigurationField(SessionConfigurationField::sessionContextAppendix);
        EXPECT_EQ(d().workSessionContextAppendix(), QStringLiteral("kept"));
        h.state().live.isRunning = false;
        h.state().library.selectedConversationSession = std::nullopt;
    }
}

TEST_F(SessionDraftTest, AFailedSaveKeepsTheLastGoodDraftAndSaysSo) {
    const auto before = d().sessionConfigurationDraft;
    // A plain file takes the place of the draft's folder, so the save fails without depending on
    // file permissions or a full disk.
    test::writeBytes(h.roots.path() + "/blocked", "a file where the folder belongs");
    h.viewModel->services().sessionConfigurationDraftStorage =
        std::make_shared<SessionConfigurationDraftStorage>(h.roots.path() + "/blocked/work-session-draft.json", h.clock);
    d().workSessionTitle = QStringLiteral("Lost?");
    h.advance(1s);
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_TRUE(h.state().status.statusMessage().startsWith(QStringLiteral("Session settings could not be saved: ")));
    // The draft in memory stays the last one saved, while the title the user typed stays in the
    // state and is not rolled back.
    EXPECT_EQ(d().sessionConfigurationDraft, before);
    EXPECT_EQ(d().workSessionTitle(), QStringLiteral("Lost?"));
}

// A launch asks for a save as it publishes the restored values; a draft the file holds already is
// not written again (a write waits for the disk), and the first edit saves it with its identity.
TEST(SessionDraftRestore, TheActiveProfilesDraftComesBackUnwrittenAndAnEditSavesItWithItsIdentity) {
    ViewModelHarness h;
    SessionConfigurationDraft saved;
    {
        // A second harness makes the draft by real edits and a real save. The result is then put
        // into h's file before h launches, because the launch is when it is read.
        ViewModelHarness first;
        first.launch();
        first.state().draft.workSessionTitle = QStringLiteral("Supplier call");
        first.viewModel->setup().setTargetLanguage(draftFrench);
        first.advance(1s);
        saved = *SessionConfigurationDraftStorage(first.draftFile()).load();
    }
    SessionConfigurationDraftStorage(h.draftFile()).save(saved);
    h.launch();
    EXPECT_EQ(h.state().draft.workSessionTitle(), QStringLiteral("Supplier call"));
    EXPECT_EQ(h.state().setup.targetLanguage(), draftFrench);
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
    const QByteArray savedBytes = test::readBytes(h.draftFile());
    // Moves the clock so that a needless rewrite would carry a later updatedAt and change the
    // bytes; without this step it could go unnoticed.
    h.clock->advance(10s);
    h.advance(350ms);
    EXPECT_EQ(test::readBytes(h.draftFile()), savedBytes);
    EXPECT_EQ(h.state().draft.sessionConfigurationDraft, saved);

    h.state().draft.workSessionObjective = QStringLiteral("Agree on the delivery date");
    // Exactly the delay after the edit. The id and creation time must come from the restored
    // draft, which shows that the launch took over its identity as well as its values.
    h.advance(350ms);
    const auto rewritten = SessionConfigurationDraftStorage(h.draftFile()).load();
    ASSERT_TRUE(rewritten);
    EXPECT_EQ(rewritten->brief.objective, QStringLiteral("Agree on the delivery date"));
    EXPECT_EQ(rewritten->id, saved.id);
    EXPECT_EQ(rewritten->createdAt, saved.createdAt);
    EXPECT_GT(rewritten->updatedAt, saved.updatedAt);
    const QByteArray editedBytes = test::readBytes(h.draftFile());
    // The same check for quitting: any write now would have a newer time and differ from the bytes
    // just read.
    h.clock->advance(10s);
    h.viewModel->lifecycle().prepareForTermination(); // the quit's save: nothing changed since
    EXPECT_EQ(test::readBytes(h.draftFile()), editedBytes);
}

TEST(SessionDraftRestore, ADraftOfAnotherProfileIsReplacedQuietly) {
    ViewModelHarness h;
    // The third argument, the profile, is a new id that matches no profile, while the draft itself
    // is readable. That is why the status stays at Ready instead of warning about a damaged file.
    SessionConfigurationDraft foreign(QUuid::createUuid(), 1, QUuid::createUuid(), SessionBrief("Elsewhere", "", "", {}), {},
                                      h.clock->now());
    SessionConfigurationDraftStorage(h.draftFile()).save(foreign);
    h.launch();
    EXPECT_EQ(h.state().draft.workSessionTitle(), QString());
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Ready"));
    // The replacement comes with the launch's delayed save, not with the launch itself.
    h.advance(350ms);
    EXPECT_EQ(SessionConfigurationDraftStorage(h.draftFile()).load()->profileID, ConversationProfile::defaultProfileID());
}

// An unreadable or newer draft is never silently overwritten: it is kept beside the new one.
TEST(SessionDraftRestore, AnUnreadableOrNewerDraftIsKeptAndTheStatusLineSaysSo) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Empty bytes mark the case whose content is built inside the loop, since it needs a harness
    // and its clock.
    for (const Case& c : {Case{"damaged", "{ \"id\": "}, Case{"newer", ""}}) {
        SCOPED_TRACE(c.name);
        ViewModelHarness h;
        QByteArray bytes = c.bytes;
        if (bytes.isEmpty()) {
            SessionConfigurationDraft future(QUuid::createUuid(), 1, ConversationProfile::defaultProfileID(), {}, {}, h.clock->now());
            QJsonObject json = future.toJson();
            // Everything else is a valid draft of the default profile, so the version number is
            // the only reason it is not accepted.
            json.insert(QStringLiteral("schema_version"), 2);
            bytes = QJsonDocument(json).toJson();
        }
        test::writeBytes(h.draftFile(), bytes);
        h.launch();
        EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
        EXPECT_TRUE(h.state().status.statusMessage().startsWith(
            QStringLiteral("The saved session draft could not be read and is kept beside the new one: ")));
        h.advance(350ms);
        // The pattern asks for a hyphen after the first dot, so work-session-draft.json itself
        // does not match and only the file set aside is counted.
        const QStringList aside =
            QDir(h.platform.dataFolder).entryList({QStringLiteral("work-session-draft.*-*.json")}, QDir::Files);
        ASSERT_EQ(aside.size(), 1);
        // The kept file must match byte for byte, so that nothing the user had is lost, while the
        // normal path holds a new readable draft.
        EXPECT_EQ(test::readBytes(h.platform.dataFolder + "/" + aside.front()), bytes);
        EXPECT_TRUE(SessionConfigurationDraftStorage(h.draftFile()).load());
    }
}
