/*
 * Checks that a session is prepared with languages the machine can hear, whichever way it is
 * prepared, while the stored profile keeps its own. A table of preparations runs against a machine
 * whose catalogue holds English alone, each on a fresh view model that has to end in English on
 * both sides. A second machine with both languages shows that nothing is replaced without need.
 * The last test checks that a replacement is not recorded as a choice of the user.
 */
#include "../ViewModelHarness.h"

#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"
#include "OmbreloApp/ViewModel/Profiles/ConversationProfiles.h"
#include "OmbreloApp/ViewModel/Setup/SessionDraft.h"
#include "OmbreloCore/Model/ConversationProfileLibrary.h"
#include "OmbreloCore/Store/StoreFixtures.h"

#include <gtest/gtest.h>

using namespace ombrelo;
namespace fixture = ombrelo::test::store;
using test::ViewModelHarness;

namespace {

const AppLanguage preparedFrench(QStringLiteral("fr-FR"));

// A machine that hears English only, and a user whose profile speaks Vietnamese with an English
// partner: whatever the window prepares must be something that can start.
class EnglishOnlyMachine {
public:
    // The catalogue and the profiles have to be in place before the launch, which already prepares
    // the first session from them.
    EnglishOnlyMachine() {
        h.setCatalogue({AppLanguage::english()});
        h.storeProfiles({calls});
        h.launchWithSessionFamilies();
    }
    ViewModelState& s() { return h.state(); }
    ConversationProfiles& profiles() { return h.viewModel->profiles(); }
    // Reads the profiles file again through a storage of its own, so the answer is what was saved
    // and not what the view model holds. An unknown id fails the test and returns `calls` so that
    // the caller can go on.
    ConversationProfile storedProfile(const QUuid& id) {
        for (const ConversationProfile& p : ConversationProfileStorage(h.profilesFile()).loadOrCreate(calls).profiles)
            if (p.id == id) return p;
        ADD_FAILURE() << "no stored profile " << id.toString().toStdString();
        return calls;
    }
    // A profile switch goes on after the call that started it. The wait covers the switch and the
    // busy flag, and what they post at the end is then run.
    void settle() {
        EXPECT_TRUE(test::waitUntil([this] { return !s().profiles.isConversationProfileSwitching() && !s().routing.isBusy(); }));
        test::runUntilIdle();
    }

    ConversationProfile calls = ViewModelHarness::profile(QStringLiteral("Calls"), AppLanguage::vietnamese(), AppLanguage::english());
    ViewModelHarness h;
};

TEST(PreparedLanguages, EveryWayOfPreparingASessionTakesLanguagesThatCanBeHeard) {
    // Neither language is in the catalogue, and the mode is set to translated voice outright, so a
    // profile's own wish for that mode is shown to give way as well.
    const ConversationProfile vietnameseFrench =
        ViewModelHarness::profile(QStringLiteral("Paris"), AppLanguage::vietnamese(), preparedFrench, std::nullopt, ConversationSessionMode::translatedVoice);
    struct Case {
        const char* name;
        std::function<void(EnglishOnlyMachine&)> prepare;
    };
    const std::vector<Case> cases{
        {"start-up", [](EnglishOnlyMachine&) {}},
        {"New session", [](EnglishOnlyMachine& t) { EXPECT_TRUE(test::run(t.h.viewModel->sessionLibrary()->prepareNewConversationSession())); }},
        {"continuing a saved session",
         [](EnglishOnlyMachine& t) {
             // The saved session brings two languages that cannot be heard and the translated
             // mode, so continuing it has to correct all three.
             ConversationSessionRecord record = fixture::record(1, t.calls.id);
             record.sourceLocale = QStringLiteral("vi-VN");
             record.targetLocale = QStringLiteral("fr-FR");
             record.lastMode = ConversationSessionMode::translatedVoice;
             t.h.store->sessions.insert_or_assign(record.id, ConversationWorkSessionSnapshot(record, {}, {}, {}, {}, {}));
             test::run(t.h.viewModel->sessionLibrary()->openConversationSession(record.id, std::nullopt, false));
             test::runUntilIdle();
             ASSERT_TRUE(t.s().library.selectedConversationSession().has_value());
         }},
        {"switching to another profile",
         [&vietnameseFrench](EnglishOnlyMachine& t) {
             // Takes the languages of the Paris profile but keeps the id of the newly created one,
             // which is what selecting and the check afterwards go by.
             ConversationProfile created = *t.profiles().createConversationProfile();
             created.sourceLanguage = vietnameseFrench.sourceLanguage;
             created.targetLanguage = vietnameseFrench.targetLanguage;
             ASSERT_TRUE(t.profiles().saveConversationProfile(created, false));
             ASSERT_TRUE(t.profiles().selectConversationProfile(created.id));
             t.settle();
             ASSERT_EQ(t.s().profiles.activeConversationProfileID(), created.id);
         }},
        {"editing the active profile",
         [](EnglishOnlyMachine& t) {
             // Works on a copy of the active profile under the same id, so saving it edits that
             // profile in place. The source stays Vietnamese, which the stored check at the end
             // relies on.
             ConversationProfile edited = *t.s().profiles.activeConversationProfile();
             edited.targetLanguage = preparedFrench;
             ASSERT_TRUE(t.profiles().saveConversationProfile(edited, false));
             t.settle();
         }},
        {"an imported profile applied", [&vietnameseFrench](EnglishOnlyMachine& t) { t.profiles().applyConversationProfileSettings(vietnameseFrench); }},
        {"the profile's language restored",
         [](EnglishOnlyMachine& t) { t.h.viewModel->draft().restoreSessionConfigurationField(SessionConfigurationField::sourceLocale); }},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so no preparation starts from languages that an earlier one
        // has already corrected.
        EnglishOnlyMachine t;
        c.prepare(t);
        t.settle();
        const ConversationSetupState& setup = t.s().setup;
        // English is the one language left, so it replaces both sides. Two equal languages make
        // the conversation monolingual, and the mode becomes original audio with transcript.
        EXPECT_EQ(setup.sourceLanguage(), AppLanguage::english()) << c.name;
        EXPECT_EQ(setup.targetLanguage(), AppLanguage::english()) << c.name;
        EXPECT_EQ(setup.conversationSessionMode(), ConversationSessionMode::originalAudioWithTranscript) << c.name;
        // The pickers offer what can be heard, nothing the profile or the session brought along.
        EXPECT_EQ(setup.supportedLanguages(), std::vector{AppLanguage::english()}) << c.name;
        // What is stored keeps its languages.
        EXPECT_EQ(t.storedProfile(t.calls.id).sourceLanguage, AppLanguage::vietnamese()) << c.name;
    }
}

// A catalogue that has the stored languages prepares them as they are.
TEST(PreparedLanguages, LanguagesTheMachineHearsAreKept) {
    const ConversationProfile calls = ViewModelHarness::profile(QStringLiteral("Calls"), AppLanguage::vietnamese(), AppLanguage::english());
    ViewModelHarness both;
    // Differs from the machine above in that Vietnamese can be heard too, so the same profile
    // passes through unchanged and keeps translated voice.
    both.setCatalogue({AppLanguage::english(), AppLanguage::vietnamese()});
    both.storeProfiles({calls});
    both.launchWithSessionFamilies();
    EXPECT_TRUE(test::run(both.viewModel->sessionLibrary()->prepareNewConversationSession()));
    test::runUntilIdle();
    EXPECT_EQ(both.state().setup.sourceLanguage(), AppLanguage::vietnamese());
    EXPECT_EQ(both.state().setup.targetLanguage(), AppLanguage::english());
    EXPECT_EQ(both.state().setup.conversationSessionMode(), ConversationSessionMode::translatedVoice);
}

// A language replaced because it cannot be heard is no choice of the user's: the draft stores no
// override for it, so the profile's own language returns once the machine can hear it.
TEST(PreparedLanguages, AReplacedLanguageIsNotStoredAsTheUsersOverride) {
    EnglishOnlyMachine t;
    ViewModelHarness& h = t.h;
    EXPECT_TRUE(test::run(h.viewModel->sessionLibrary()->prepareNewConversationSession()));
    test::runUntilIdle();
    // Saves the draft while the setup is on English and the profile on Vietnamese. A plain
    // comparison of the two would count the source language as overridden.
    h.viewModel->draft().persistSessionConfigurationDraft();
    EXPECT_TRUE(h.viewModel->draft().sessionConfigurationOverriddenFields().empty());
    // Looks at the draft that was kept as well as the computed fields, since an override left in
    // it would hold on to English later.
    ASSERT_TRUE(t.s().draft.sessionConfigurationDraft.has_value());
    EXPECT_TRUE(t.s().draft.sessionConfigurationDraft->overrides.overriddenFields().empty());
}

} // namespace
