/*
 * Builds a MainWindowContext whose window operations are lambdas that note their calls as short
 * texts, such as "schedule:2", so a test can check what was asked for and in which order. Answers
 * are read from plain fields like acceptsMeeting and opensResults at the time of the call, so a
 * test may change them between steps. The lambdas capture the fixture's address, so a fixture has
 * to stay where it was built.
 */
#pragma once

#include "../../Account/AccountTestHarness.h"
#include "../../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Window/MainWindowContext.h"
#include "OmbreloApp/Ui/Window/MainWindowState.h"
#include "OmbreloApp/Ui/Window/WindowOperations.h"

#include <QApplication>
#include <QWidget>

namespace ombrelo::test {

// The window's context on the view model harness and the account harness, with recording
// operations in place of the view model's.
class WindowFixture {
public:
    WindowFixture() {
        vm.launch();
        // The application's first device load has run (the window waits for it before it first
        // shows the signed-in frame).
        vm.state().routing.didInitializeAudio = true;
        state = std::make_unique<MainWindowState>(*vm.defaults);
        operations.summarizeConversation = [this](bool startNew, std::optional<QUuid> session) -> QCoro::Task<> {
            calls << QStringLiteral("summarize:%1:%2").arg(startNew).arg(session ? session->toString() : QStringLiteral("none"));
            co_return;
        };
        // The offer is counted and copied before it is cleared, because offer() reads the live
        // state. Two pending items log "schedule:2" and are appended to scheduled; an empty offer
        // still logs "schedule:0".
        operations.schedulePendingLocalReminderOffer = [this] {
            auto& offer = vm.state().review.pendingLocalReminderOfferItems;
            calls << QStringLiteral("schedule:%1").arg(offer().size());
            scheduled.insert(scheduled.end(), offer().begin(), offer().end());
            offer = {};
        };
        // The call is logged even for an empty offer, as "dismiss:0", but the status text changes
        // only when there was something to dismiss.
        operations.dismissLocalReminderOffer = [this] {
            auto& offer = vm.state().review.pendingLocalReminderOfferItems;
            calls << QStringLiteral("dismiss:%1").arg(offer().size());
            if (offer().empty()) return;
            offer = {};
            vm.state().setStatus(StatusColor::green, QStringLiteral("Review finished. You can add reminders later in Work Inbox."));
        };
        operations.resumeSelectedConversationSession = [this](QUuid profile) -> QCoro::Task<> {
            calls << QStringLiteral("resume:") + profile.toString();
            co_return;
        };
        operations.selectedConversationSessionMissingProfileName = [this] { return missingProfileName; };
        operations.applyCalendarMeetingToSessionDraft = [this](const CalendarMeeting& meeting) {
            calls << QStringLiteral("meeting:") + meeting.title;
            return acceptsMeeting;
        };
        // The call is logged before the gate, so a test sees it while the preparation is still
        // held. followUpSucceeds is read after the gate, so the outcome can be chosen during the
        // wait.
        operations.prepareFollowUpConversationSession = [this](WorkItemIndexEntry entry, bool context) -> QCoro::Task<bool> {
            calls << QStringLiteral("follow-up:%1:%2").arg(entry.title).arg(context);
            QCoro::Task<> held = followUpGate.pass();
            co_await std::move(held);
            co_return followUpSucceeds;
        };
        operations.openConversationSessionSearchResult = [this](ConversationSessionSearchResult result) -> QCoro::Task<bool> {
            calls << QStringLiteral("open-result:") + result.primaryText;
            co_return opensResults;
        };
        operations.showConversationSessionArtifact = [this](QUuid artifact) {
            calls << QStringLiteral("artifact:") + artifact.toString();
            searchPresentedWhenShown = state->isConversationSessionSearchPresented();
        };
        context = std::make_unique<MainWindowContext>(
            MainWindowContext{*vm.viewModel, *account.manager, InterfaceLanguageManager::shared(), *state, operations, vm.clock, vm.defaults});
    }

    // A simple gate for the follow-up preparation.
    struct Gate {
        bool hold = false;
        std::vector<std::shared_ptr<QPromise<void>>> waiting;
        // Finishes at once unless hold is set; otherwise the caller waits on a promise of its own,
        // which stays in waiting until release().
        QCoro::Task<> pass() {
            if (!hold) co_return;
            auto promise = std::make_shared<QPromise<void>>();
            promise->start();
            const QFuture<void> released = promise->future();
            waiting.push_back(promise);
            co_await released;
        }
        // Opens the gate before finishing the promises, so a later pass() is not held again.
        void release() {
            hold = false;
            for (auto& promise : waiting) promise->finish();
            waiting.clear();
        }
    };

    // The context is declared after the harnesses, state and operations it is built from, so it is
    // destroyed before them.
    ViewModelHarness vm;
    AccountHarness account;
    std::unique_ptr<MainWindowState> state;
    WindowOperations operations;
    std::unique_ptr<MainWindowContext> context;
    QStringList calls;
    std::vector<WorkItemIndexEntry> scheduled;
    std::optional<QString> missingProfileName;
    bool acceptsMeeting = true;
    bool followUpSucceeds = true;
    bool opensResults = true;
    // Empty until an artifact is shown, which tells "never shown" apart from "shown with the
    // search already closed".
    std::optional<bool> searchPresentedWhenShown;
    Gate followUpGate;
};

// The top-level widget that is the active modal dialog, if any.
inline QWidget* activeModal() { return QApplication::activeModalWidget(); }

} // namespace ombrelo::test
