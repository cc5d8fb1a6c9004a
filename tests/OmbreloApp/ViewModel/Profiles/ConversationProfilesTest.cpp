/*
 * Drives the profile operations of a launched view model and checks the results in the in-memory
 * state, in the profile file read back from disk and in the status line. The tests start from one
 * profile, General, which is stored before launch and is then the active one. Creating, saving,
 * duplicating and deleting take effect within the call, while a switch only begins there and
 * completes on the event loop, so a test that switches has to wait. Some tests write straight into
 * the state to set up a condition, such as a running session or a full library, without touching
 * the file.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"
#include "OmbreloApp/ViewModel/Transcript/TranscriptEditing.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;

namespace {

class ConversationProfilesTest : public ::testing::Test {
public:
    void SetUp() override {
        // The profile has to be stored before the launch, because the tests count on the launched
        // view model having this very id as its active profile.
        general = test::ViewModelHarness::profile(QStringLiteral("General"), AppLanguage::english(), AppLanguage::vietnamese());
        h.storeProfiles({general});
        h.launchWithSessionFamilies();
    }
    ViewModelState& s() { return h.state(); }
    ConversationProfiles& profiles() { return h.viewModel->profiles(); }
    // Opens the storage anew on each call, so an expectation on the result checks what reached the
    // file and not what the state holds.
    ConversationProfileLibrary stored() { return ConversationProfileStorage(h.profilesFile()).loadOrCreate(general); }
    QStringList names() {
        QStringList out;
        for (const auto& p : s().profiles.conversationProfiles()) out << p.name;
        return out;
    }
    // Replaces the list in the state only; the file keeps its old content. General stays in front,
    // so the list holds one profile more than the names given.
    void setProfiles(const QStringList& names) {
        std::vector<ConversationProfile> list{general};
        for (const QString& name : names) list.push_back(test::ViewModelHarness::profile(name, AppLanguage::english(), AppLanguage::vietnamese()));
        s().profiles.conversationProfiles = list;
    }
    // Adds a second profile through the family and lets the switch to it finish.
    ConversationProfile switchToNew(const QString& name) {
        // Needs writable storage and fewer than thirty profiles: otherwise
        // createConversationProfile returns an empty value, and the result is dereferenced at
        // once.
        ConversationProfile created = *profiles().createConversationProfile();
        created.name = name;
        // The new name exists only in the local copy until this save. The false argument leaves
        // the status line alone, where true would announce "Profile saved."
        EXPECT_TRUE(profiles().saveConversationProfile(created, false));
        EXPECT_TRUE(profiles().selectConversationProfile(created.id));
        // A true result from selecting means only that the switch was accepted. The flag falls
        // when it ends, and the extra idle run lets follow-up work finish before the caller checks
        // anything.
        EXPECT_TRUE(test::waitUntil([this] { return !s().profiles.isConversationProfileSwitching(); }));
        test::runUntilIdle();
        // This copy predates the switch, so values the switch sets, such as lastUsedAt, have to be
        // read from the state instead.
        return created;
    }

    test::ViewModelHarness h;
    ConversationProfile general;
};

// A taken name gets the first free number from 2 upwards, compared without regard to case, and the
// base is shortened so that base and suffix together fit in forty characters.
TEST_F(ConversationProfilesTest, UniqueNamesIgnoreCaseAndStayWithinFortyCharacters) {
    const QString forty(40, u'a');
    // The suffix " 2" takes two characters, which leaves 38 for the base; " 10" takes three and
    // leaves 37.
    const QString taken38 = forty.left(38);
    // X and X 2 to X 30 use up every number the search tries, which forces the fallback name
    // checked at the end.
    QStringList upTo30{QStringLiteral("X")};
    for (int n = 2; n <= 30; ++n) upTo30 << QStringLiteral("X %1").arg(n);
    // The full name and its shortened forms 2 to 9 are taken, so the next number is 10 and the
    // base loses one more character.
    QStringList forty2to9{forty};
    for (int n = 2; n <= 9; ++n) forty2to9 << forty.left(38) + QStringLiteral(" %1").arg(n);

    struct Case {
        const char* name;
        QStringList existing;
        QString proposed, expected;
    };
    const std::vector<Case> cases{
        {"free", {}, QStringLiteral("Sales"), QStringLiteral("Sales")},
        {"case-insensitive numbering", {"New profile", "new profile 2"}, QStringLiteral("New profile"), QStringLiteral("New profile 3")},
        {"blank", {}, QStringLiteral("   "), QStringLiteral("New profile 2")}, // General is not New profile, but see below
        {"forty characters taken", {forty}, forty, taken38 + QStringLiteral(" 2")},
        {"two-digit suffix", forty2to9, forty, forty.left(37) + QStringLiteral(" 10")},
    };
    for (const Case& c : cases) {
        QStringList existing = c.existing;
        // A blank proposal is treated as "New profile". That name has to be taken for a number to
        // appear, so this case alone adds it and then expects "New profile 2".
        if (QString(c.name) == QStringLiteral("blank")) existing << QStringLiteral("New profile");
        setProfiles(existing);
        EXPECT_EQ(profiles().uniqueConversationProfileName(c.proposed), c.expected) << c.name;
    }
    setProfiles(upTo30);
    const QString fallback = profiles().uniqueConversationProfileName(QStringLiteral("X"));
    // With no number left, the name is eight characters without lower-case letters. Its content is
    // not predictable here, so only its form is checked.
    EXPECT_EQ(fallback.size(), 8);
    EXPECT_EQ(fallback, fallback.toUpper());
}

// Both operations write the new profile to the file and return it, but leave General active in the
// state and on disk.
TEST_F(ConversationProfilesTest, CreateAndDuplicateStoreFirstAndActivateNothing) {
    ConversationProfile sales = *profiles().createConversationProfile();
    EXPECT_EQ(sales.name, QStringLiteral("New profile"));
    sales.name = QStringLiteral("Sales");
    sales.vocabulary = {ConversationVocabularyEntry{QUuid::createUuid(), QStringLiteral("deal"), QStringLiteral("Geschäft")}};
    ASSERT_TRUE(profiles().saveConversationProfile(sales, true));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Profile saved."));

    const auto copy = profiles().duplicateConversationProfile(sales.id);
    // The second copy is made from the same source while "Sales copy" exists, so its name runs
    // through the same numbering and becomes "Sales copy 2".
    const auto copy2 = profiles().duplicateConversationProfile(sales.id);
    ASSERT_TRUE(copy && copy2);
    EXPECT_EQ(copy->name, QStringLiteral("Sales copy"));
    EXPECT_EQ(copy2->name, QStringLiteral("Sales copy 2"));
    ASSERT_EQ(copy->vocabulary.size(), 1u);
    // A copied vocabulary entry gets an id of its own while its terms stay the same, so an id
    // identifies an entry of one profile only.
    EXPECT_NE(copy->vocabulary.front().id, sales.vocabulary.front().id);
    EXPECT_EQ(copy->vocabulary.front().partnerTerm, QStringLiteral("Geschäft"));
    EXPECT_EQ(s().profiles.activeConversationProfileID(), general.id);
    // General, Sales and the two copies make four.
    EXPECT_EQ(stored().profiles.size(), 4u);
    EXPECT_EQ(stored().activeProfileID, general.id);
    EXPECT_FALSE(profiles().duplicateConversationProfile(QUuid::createUuid()));

    QStringList many;
    for (int n = 0; n < 26; ++n) many << QStringLiteral("P%1").arg(n);
    std::vector<ConversationProfile> thirty = s().profiles.conversationProfiles();
    // Four existing profiles and 26 added ones give thirty, the number at which creating and
    // duplicating are refused. Sales is still in the list, so the refusal of its duplicate comes
    // from the limit and not from an unknown id.
    for (const QString& name : many) thirty.push_back(test::ViewModelHarness::profile(name, AppLanguage::english(), AppLanguage::vietnamese()));
    s().profiles.conversationProfiles = thirty;
    ASSERT_EQ(thirty.size(), 30u);
    EXPECT_FALSE(profiles().createConversationProfile());
    EXPECT_FALSE(profiles().duplicateConversationProfile(sales.id));
}

TEST_F(ConversationProfilesTest, DeleteRefusesTheActiveTheLastAndTheUnknownAndRemovesTheHistoryFile) {
    EXPECT_FALSE(profiles().deleteConversationProfile(general.id)); // active and last
    const ConversationProfile other = *profiles().createConversationProfile();
    // Two profiles exist by now, so this refusal is due to the unknown id and not to the rule
    // about the last profile.
    EXPECT_FALSE(profiles().deleteConversationProfile(QUuid::createUuid()));
    // A profile's history file is named after its id in lower case without braces. The test writes
    // one itself so that the deletion has something to remove.
    const QString history = h.platform.dataFolder + QStringLiteral("/conversation-history/") +
                            other.id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".jsonl");
    test::writeBytes(history, "{}\n");
    // Sets a known text first, so the last expectation shows that a successful deletion reports
    // nothing.
    s().setStatus(StatusColor::secondary, QStringLiteral("Ready"));
    EXPECT_TRUE(profiles().deleteConversationProfile(other.id));
    EXPECT_FALSE(QFileInfo::exists(history));
    EXPECT_EQ(names(), QStringList{QStringLiteral("General")});
    EXPECT_EQ(stored().profiles.size(), 1u);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
}

TEST_F(ConversationProfilesTest, ProfilesThatCouldNotBeLoadedAreNeverWritten) {
    s().profiles.isConversationProfileStorageAvailable = false;
    // The raw bytes are compared, so even rewriting the same profiles in another form would fail
    // the test.
    const QByteArray before = test::readBytes(h.profilesFile());
    EXPECT_FALSE(profiles().createConversationProfile());
    EXPECT_FALSE(profiles().saveConversationProfile(general, true));
    EXPECT_FALSE(profiles().deleteConversationProfile(general.id));
    EXPECT_EQ(test::readBytes(h.profilesFile()), before);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
    // The three operations above refuse without a word, even the save that asks for a message.
    // Persisting directly is what puts the read-only explanation in the status line.
    EXPECT_FALSE(profiles().persistConversationProfiles(s().profiles.conversationProfiles(), general.id));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Profiles are read-only until the saved profile data can be loaded by this app version."));
}

TEST_F(ConversationProfilesTest, SavingTheActiveProfileKeepsTheDraftsOverridesAndTakesTheRest) {
    // The session now differs from its profile, whose partner language is Vietnamese. That
    // difference is what marks the value as an override to be kept.
    s().setup.targetLanguage = AppLanguage(QStringLiteral("fr-FR")); // the session's own partner language
    ConversationProfile edited = *s().profiles.activeConversationProfile();
    edited.isFastTranslationResponseEnabled = true;
    edited.targetLanguage = AppLanguage(QStringLiteral("de-DE"));
    ASSERT_TRUE(profiles().saveConversationProfile(edited, false));
    // The overridden language stays French although the profile now says German, while the fast
    // response setting, which the session had not changed, follows the profile. The file takes the
    // German value regardless.
    EXPECT_EQ(s().setup.targetLanguage(), AppLanguage(QStringLiteral("fr-FR")));
    EXPECT_TRUE(s().setup.isFastTranslationResponseEnabled());
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
    EXPECT_EQ(stored().profiles.front().targetLanguage, AppLanguage(QStringLiteral("de-DE")));
}

TEST_F(ConversationProfilesTest, SelectingIsRefusedWithTheRightWords) {
    const ConversationProfile other = *profiles().createConversationProfile();
    s().live.isRunning = true;
    // Choosing the profile that is already active succeeds even during a session, since there is
    // nothing to switch.
    EXPECT_TRUE(profiles().selectConversationProfile(general.id));
    EXPECT_FALSE(profiles().selectConversationProfile(other.id));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Stop the current session before changing profiles."));
    EXPECT_EQ(s().status.statusColor(), StatusColor::orange);
    // The running flag is cleared first, so that the next refusal can only come from the saved
    // session being shown.
    s().live.isRunning = false;
    s().library.selectedConversationSession = fixture::record(1);
    EXPECT_FALSE(profiles().selectConversationProfile(other.id));
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Choose New session before switching profiles."));
    s().library.selectedConversationSession = std::nullopt;
    EXPECT_EQ(profiles().displayedConversationProfileName(), QStringLiteral("General"));
}

TEST_F(ConversationProfilesTest, ASwitchEmptiesTheWorkspaceCarriesTheBriefAndRebindsTheWriter) {
    // Moves the clock away from the launch time, so the lastUsedAt expected below is the time of
    // the switch and not of the start.
    h.clock->advance(std::chrono::hours(2));
    // The title belongs to the brief and has to survive the switch; the transcript and the summary
    // belong to the old workspace and have to go.
    s().draft.workSessionTitle = QStringLiteral("Prepared brief");
    s().transcript.conversationTranscript = std::vector{fixture::entry(1, QStringLiteral("Old"))};
    s().outcome.conversationSummary = QStringLiteral("Old summary");
    const ConversationProfile second = switchToNew(QStringLiteral("Second"));

    EXPECT_EQ(s().profiles.activeConversationProfileID(), second.id);
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Using Second."));
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_TRUE(s().transcript.conversationTranscript().empty());
    EXPECT_FALSE(s().outcome.conversationSummary().has_value());
    EXPECT_EQ(s().draft.workSessionTitle(), QStringLiteral("Prepared brief"));
    EXPECT_FALSE(s().profiles.isConversationProfileSwitching());
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
    EXPECT_EQ(stored().activeProfileID, second.id);
    EXPECT_EQ(s().profiles.activeConversationProfile()->lastUsedAt, h.clock->now());

    // An entry persisted after the switch has to land in the history file of the new profile. The
    // flush is awaited because the file is checked right afterwards.
    h.viewModel->transcript().persistConversationTranscriptEntry(fixture::entry(2, QStringLiteral("New")));
    test::run(s().transcript.transcriptPersistence->flush());
    EXPECT_TRUE(QFileInfo::exists(h.platform.dataFolder + QStringLiteral("/conversation-history/") +
                                  second.id.toString(QUuid::WithoutBraces).toLower() + QStringLiteral(".jsonl")));
}

// The switch re-checks after every await: a session that starts before the switch runs ends it silently.
TEST_F(ConversationProfilesTest, ASessionStartedBeforeTheSwitchRunsEndsItQuietly) {
    const ConversationProfile other = *profiles().createConversationProfile();
    ASSERT_TRUE(profiles().selectConversationProfile(other.id));
    // The flag is up as soon as selecting returns, before the event loop has run, and profiles
    // cannot be edited while it is.
    EXPECT_TRUE(s().profiles.isConversationProfileSwitching());
    EXPECT_FALSE(profiles().canEditConversationProfiles());
    // Set before the event loop gets a turn, so the accepted switch meets the running session at
    // its own check and not in selectConversationProfile.
    s().live.isRunning = true;
    EXPECT_TRUE(test::waitUntil([this] { return !s().profiles.isConversationProfileSwitching(); }));
    test::runUntilIdle();
    EXPECT_EQ(s().profiles.activeConversationProfileID(), general.id);
    EXPECT_FALSE(s().profiles.isConversationProfileSwitching());
    EXPECT_TRUE(s().library.sessionWorkspaceOperationGate.isIdle());
    // The user hears nothing about the abandoned switch, unlike a refusal at selection, which
    // explains itself.
    EXPECT_EQ(s().status.statusMessage(), QStringLiteral("Ready"));
}

// A transcript correction of a saved session is still being saved: the switch is refused (a saved
// session is shown) and the save still ends well.
TEST_F(ConversationProfilesTest, ASwitchWhileACorrectionIsBeingSavedIsRefusedAndTheSaveLands) {
    const ConversationProfile other = *profiles().createConversationProfile();
    const ConversationSessionRecord record = fixture::record(1, general.id);
    const ConversationTranscriptEntry entry = fixture::entry(1, QStringLiteral("Helo"));
    s().library.selectedConversationSession = record;
    s().transcript.conversationTranscript = std::vector{entry};
    // Keeps the store's update pending until it is released, so the correction is still being
    // saved when the switch is tried.
    h.store->hold(QStringLiteral("updateSession"));
    h.viewModel->transcript().correctConversationTranscriptEntry(entry.id(), QStringLiteral("Hello"));
    // Lets the correction get as far as the held update before the switch is requested.
    test::runUntilIdle();
    EXPECT_FALSE(profiles().selectConversationProfile(other.id));
    // The release has to come before the wait below, which would otherwise wait for a save that
    // cannot finish.
    h.store->release(QStringLiteral("updateSession"));
    test::run(h.viewModel->transcript().revisionSavesFinished());
    test::runUntilIdle();
    EXPECT_EQ(s().profiles.activeConversationProfileID(), general.id);
    EXPECT_EQ(s().status.statusColor(), StatusColor::green);
    EXPECT_EQ(h.store->updatedRecords.size(), 1u);
}

TEST_F(ConversationProfilesTest, ApplyingASameLanguageProfileTurnsTranscriptModeAndHistoryOn) {
    // Both sides speak English, so there is nothing to voice in translation: the requested
    // translatedVoice mode gives way to original audio with a transcript, and history goes on
    // although it was off.
    ConversationProfile same = test::ViewModelHarness::profile(QStringLiteral("Same"), AppLanguage::english(), AppLanguage::english(),
                                                               AppLanguage(QStringLiteral("fr-FR")), ConversationSessionMode::translatedVoice);
    s().setup.isConversationHistoryEnabled = false;
    // Forgets the calls made so far, so that the expectation below sees only those caused by
    // applying the profile.
    h.routing->calls.clear();
    profiles().applyConversationProfileSettings(same);
    test::runUntilIdle();
    EXPECT_EQ(s().setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript);
    EXPECT_EQ(s().setup.transcriptTranslationLanguage(), std::optional(AppLanguage(QStringLiteral("fr-FR"))));
    EXPECT_TRUE(s().setup.isConversationHistoryEnabled());
    EXPECT_TRUE(h.routing->calls.contains(QStringLiteral("idle:conversation_profile_selection")));

    // Relies on the mode left by the first half: it already is original audio with a transcript,
    // so applying this profile must not touch the routing. With two different languages the French
    // transcript language is dropped and Vietnamese is remembered as the partner.
    ConversationProfile bilingual = test::ViewModelHarness::profile(QStringLiteral("Two"), AppLanguage::english(), AppLanguage::vietnamese(),
                                                                    AppLanguage(QStringLiteral("fr-FR")), ConversationSessionMode::originalAudioWithTranscript);
    h.routing->calls.clear();
    profiles().applyConversationProfileSettings(bilingual);
    test::runUntilIdle();
    EXPECT_FALSE(s().setup.transcriptTranslationLanguage().has_value());
    EXPECT_EQ(s().setup.lastBilingualPartnerLanguage, std::optional(AppLanguage::vietnamese()));
    EXPECT_TRUE(h.routing->calls.isEmpty()) << "the mode did not change";
}

} // namespace
