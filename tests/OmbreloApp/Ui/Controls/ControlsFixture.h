#pragma once

#include "../../Account/AccountTestHarness.h"
#include "../../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"

namespace ombrelo::test {

// The window's context over the view model with its own saved-session library on the scripted
// store, and the account; signed in when asked.
class ControlsFixture {
public:
    explicit ControlsFixture(bool signedIn = true) {
        vm.launchWithSessionFamilies();
        state = std::make_unique<MainWindowState>(*vm.defaults);
        context = std::make_unique<MainWindowContext>(
            MainWindowContext{*vm.viewModel, *account.manager, InterfaceLanguageManager::shared(), *state, operations, vm.clock, vm.defaults});
        if (signedIn) signIn();
    }

    void signIn() {
        account.storeToken();
        test::run(account.manager->restoreSession());
        runUntilIdle();
    }

    // A saved session that started `minutesAgo` before the clock's now and ran for `minutes`.
    ConversationSessionIndexEntry savedSession(const QString& title, qint64 minutesAgo, std::optional<qint64> minutes = 30) {
        const QDateTime started = vm.clock->now().addSecs(-minutesAgo * 60);
        ConversationSessionIndexEntry entry(QUuid::createUuid(), ConversationProfile::defaultProfileID(), QStringLiteral("General"), title,
                                            ConversationWorkSessionStatus::completed, started,
                                            minutes ? std::optional<QDateTime>(started.addSecs(*minutes * 60)) : std::nullopt,
                                            ConversationWorkSessionPurpose::teamSync, std::nullopt, false, 0,
                                            ConversationTranscriptCoverage::full);
        ConversationSessionRecord record;
        record.id = entry.sessionID;
        record.profileID = entry.profileID;
        record.title = title;
        record.startedAt = started;
        record.updatedAt = started;
        vm.store->sessions.insert_or_assign(entry.sessionID, ConversationWorkSessionSnapshot(record, {}, {}, {}, {}, {}));
        return entry;
    }

    // Puts the entries in the library as a load would.
    void showSessions(std::vector<ConversationSessionIndexEntry> entries) {
        vm.store->index = entries;
        vm.state().library.conversationSessions = std::move(entries);
        runUntilIdle();
    }

    ViewModelHarness vm;
    AccountHarness account;
    std::unique_ptr<MainWindowState> state;
    WindowOperations operations;
    std::unique_ptr<MainWindowContext> context;
};

} // namespace ombrelo::test
