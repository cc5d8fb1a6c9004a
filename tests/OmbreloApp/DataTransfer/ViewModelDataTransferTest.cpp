/*
 * Runs the configuration transfer against a real view model, with only the save panel and the
 * dialogs scripted. One test exports to a temporary file, changes the live data and imports the
 * file again; the other checks that a running conversation stops both directions. Results are read
 * from the view model's state, which the transfer reaches through its host.
 */
#include "DataTransferFakes.h"
#include "../../OmbreloCore/Archive/ArchiveFixtures.h"
#include "../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/DataTransfer/ViewModelDataTransferHost.h"
#include "OmbreloApp/ViewModel/Library/SessionLibrary.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace ombrelo::test {

namespace {

// Searches the list held in the state, not the store, so it sees a change in the store only once
// that list is reloaded.
bool transferListsSession(const ViewModelState& state, const QUuid& id) {
    for (const ConversationSessionIndexEntry& entry : state.library.conversationSessions())
        if (entry.sessionID == id) return true;
    return false;
}

} // namespace

// The real view model on the real session store: an export with sessions, a deleted session, and the
// import that brings it back.
TEST(ViewModelDataTransferTest, ExportedSessionsComeBackAfterADeleteAndTheProfilesAreApplied) {
    ViewModelHarness h;
    h.launchWithSessionFamilies(true);
    TranslatorViewModel& vm = *h.viewModel;
    std::vector<ConversationWorkSessionSnapshot> seeded = archive::sessions(2);
    // Both sessions must belong to the active profile, because the last check expects one of its
    // sessions to be open.
    for (ConversationWorkSessionSnapshot& snapshot : seeded) snapshot.record.profileID = h.state().profiles.activeConversationProfileID();
    ASSERT_EQ(run(vm.services().workSessionPersistence->importSessions(seeded)).importedCount, 2);

    QTemporaryDir folder;
    auto panel = std::make_shared<ScriptedSavePanel>();
    auto dialogs = std::make_shared<ScriptedDataTransferDialogs>();
    ConfigurationTransfer::Dependencies deps;
    deps.host = std::make_shared<ViewModelDataTransferHost>(vm);
    deps.panel = panel;
    deps.dialogs = dialogs;
    deps.clock = h.clock;
    // The dependencies are moved away, but panel and dialogs are shared pointers, so the test can
    // still script them between the two runs.
    ConfigurationTransfer transfer(std::move(deps));

    const QString file = folder.filePath(QStringLiteral("data.json"));
    panel->answer = file;
    const QString password = QStringLiteral("a long enough secret");
    // One entry answers one prompt; a second prompt would find the queue empty and count as
    // cancelled.
    dialogs->passwords = {ArchivePasswordEntry{password, password}};
    ASSERT_TRUE(run(transfer.exportAppConfiguration(QStringLiteral("en"), true, true, OutcomeTemplateLibrary{})));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::green);
    EXPECT_FALSE(h.state().routing.isBusy());

    const ConversationSessionRecord& gone = seeded.front().record;
    run(vm.services().workSessionPersistence->deleteSession(gone.id, gone.profileID));
    // The delete went straight to the persistence service, so the list is reloaded by hand. A
    // stale entry would make the later check for the returned session meaningless.
    h.state().library.conversationSessions = run(vm.services().workSessionStore->loadIndex());
    ASSERT_FALSE(transferListsSession(h.state(), gone.id));

    // The file carries other settings than the live ones.
    h.state().setup.isConversationOverlayEnabled = true;
    panel->openAnswer = file;
    dialogs->passwords = {ArchivePasswordEntry{password, QString()}};
    const std::optional<ImportedAppConfigurationPreferences> result = run(transfer.importAppConfiguration(OutcomeTemplateLibrary{}));
    ASSERT_TRUE(result.has_value()) << h.state().status.statusMessage().toStdString();
    EXPECT_EQ(result->interfaceLanguage, QStringLiteral("en"));
    // Two sessions were exported and one was deleted. The deleted one is imported again, and the
    // other is still in the store and is kept, hence one of each.
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Imported 1 profile and 1 session. 1 matching local session was kept. data.json"));
    EXPECT_TRUE(transferListsSession(h.state(), gone.id));
    // Switched on after the export, so finding it off shows that the value from the file was
    // applied.
    EXPECT_FALSE(h.state().setup.isConversationOverlayEnabled());
    EXPECT_FALSE(h.state().routing.isBusy());
    EXPECT_FALSE(h.state().profiles.isConversationProfileSwitching());
    // The active profile's first saved session is open.
    ASSERT_TRUE(h.state().library.selectedConversationSession().has_value());
}

// Both directions must be refused with a status message and an empty result, before the user is
// asked for a file.
TEST(ViewModelDataTransferTest, ARunningConversationRefusesBoth) {
    ViewModelHarness h;
    h.launchWithSessionFamilies(true);
    auto panel = std::make_shared<ScriptedSavePanel>();
    ConfigurationTransfer::Dependencies deps;
    deps.host = std::make_shared<ViewModelDataTransferHost>(*h.viewModel);
    deps.panel = panel;
    deps.dialogs = std::make_shared<ScriptedDataTransferDialogs>();
    ConfigurationTransfer transfer(std::move(deps));
    // Set after the transfer is built, so the refusal has to come from a check made at call time.
    h.state().live.isRunning = true;
    EXPECT_FALSE(run(transfer.exportAppConfiguration(QStringLiteral("en"), false, false, std::nullopt)));
    EXPECT_EQ(h.state().status.statusMessage(), QStringLiteral("Stop the current Session before transferring settings."));
    EXPECT_EQ(h.state().status.statusColor(), StatusColor::orange);
    EXPECT_EQ(run(transfer.importAppConfiguration(OutcomeTemplateLibrary{})), std::nullopt);
    // No request in either list means that neither run got as far as opening a panel.
    EXPECT_TRUE(panel->requests.empty());
    EXPECT_TRUE(panel->openRequests.empty());
}

} // namespace ombrelo::test
