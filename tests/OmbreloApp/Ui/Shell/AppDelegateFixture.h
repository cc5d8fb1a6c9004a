/*
 * Builds an AppDelegate whose surroundings are recorded and controlled by the test.
 * AppDelegateFixture passes in services and an overlay that log their calls by name, a settable
 * console monitor, the harness clock, and callbacks that count quit replies and activations. Three
 * of the services wait on a HeldCalls gate, so a test can stop the delegate in the middle of a
 * step, check what it has done so far, and then let it go on.
 */
#pragma once

#include "../../ViewModel/ViewModelHarness.h"

#include "OmbreloApp/Localization/InterfaceLanguageManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Ui/Shell/AppDelegate.h"
#include "OmbreloApp/Ui/Shell/SystemAppDelegateServices.h"
#include "Platform/Console/SettableConsoleUserMonitor.h"

#include <QFuture>
#include <QPromise>
#include <deque>

namespace ombrelo::test {

// Holds awaited calls until released, one by one or all.
class HeldCalls {
public:
    // Read when a call arrives: setting it back to false lets later calls through but doesn't free
    // those already waiting, which takes releaseAll.
    bool hold = false;
    // Returns at once when nothing is held. Otherwise it queues a promise and suspends until that
    // promise is finished.
    QCoro::Task<> pass() {
        if (!hold) co_return;
        auto promise = std::make_shared<QPromise<void>>();
        promise->start();
        const QFuture<void> released = promise->future();
        // Queued before the co_await, so waiting() already counts the call once it is suspended.
        m_waiting.push_back(promise);
        co_await released;
    }
    std::size_t waiting() const { return m_waiting.size(); }
    void releaseAll() {
        // Cleared first, so a call that arrives after the release passes instead of waiting for a
        // second one.
        hold = false;
        while (!m_waiting.empty()) {
            m_waiting.front()->finish();
            m_waiting.pop_front();
        }
    }

private:
    // Oldest first, so calls are released in the order they came. The queue shares each promise
    // with the waiting coroutine.
    std::deque<std::shared_ptr<QPromise<void>>> m_waiting;
};

// The delegate's services, recorded; registration, the heartbeat and the template flush can be held.
class RecordingDelegateServices final : public AppDelegateServices {
public:
    // One log for all services, so a test can check the order across them and not just that each
    // was called.
    QStringList calls;
    BackgroundAudioHelperRegistrationResult registration = BackgroundAudioHelperRegistrationResult::ready;
    HeldCalls registering;
    HeldCalls relinquishing;
    HeldCalls templates;
    // Unset by default, which is a different answer from an empty set of ids.
    std::optional<QSet<QUuid>> scheduled;
    bool signedIn = true;

    QCoro::Task<> unregisterHelperIfUnsupportedBuild() override {
        calls << QStringLiteral("unregister");
        co_return;
    }
    QCoro::Task<BackgroundAudioHelperRegistrationResult> registerHelperIfNeeded() override {
        calls << QStringLiteral("register");
        QCoro::Task<> held = registering.pass();
        co_await std::move(held);
        // Read after the gate opens, so a test can still choose the result while the registration
        // is held.
        co_return registration;
    }
    void suspendHelperForInactiveConsoleSession() override { calls << QStringLiteral("suspend"); }
    void resumeHelperForActiveConsoleSession() override { calls << QStringLiteral("resume"); }
    QCoro::Task<> relinquishAvailabilityHeartbeat() override {
        calls << QStringLiteral("relinquish");
        QCoro::Task<> held = relinquishing.pass();
        co_await std::move(held);
    }
    QCoro::Task<std::optional<QSet<QUuid>>> scheduledReminderWorkItemIDs() override {
        calls << QStringLiteral("scheduled");
        co_return scheduled;
    }
    std::optional<LocalWorkReminderNavigation> reminderNavigation(const LocalNotification& notification) const override {
        // Uses the app's real parsing of the notification instead of a canned answer, so reminders
        // in tests need the real keys.
        return SystemAppDelegateServices::workItemReminderNavigation(notification.userInfo);
    }
    QCoro::Task<> flushOutcomeTemplateLibrary() override {
        calls << QStringLiteral("templates");
        QCoro::Task<> held = templates.pass();
        co_await std::move(held);
        // Logged after the gate, so "templates" without "templates written" means the flush has
        // begun but not ended.
        calls << QStringLiteral("templates written");
    }
    bool isSignedIn() const override { return signedIn; }
};

class RecordingOverlay final : public CaptionsOverlayControl {
public:
    QStringList calls;
    void show(TranslatorViewModel&, InterfaceLanguageManager&) override { calls << QStringLiteral("show"); }
    void hide() override { calls << QStringLiteral("hide"); }
};

// A delegate over the recording services, a settable console, a manual clock and (when asked) the
// view model harness; replies to the quit are counted.
class AppDelegateFixture {
public:
    AppDelegateFixture() = default;

    // Set the console, services and gates before calling this if the delegate should meet them
    // from the start. A second call replaces the delegate, and references to the first one then
    // dangle.
    AppDelegate& makeDelegate() {
        AppDelegate::Dependencies parts;
        parts.console = console;
        parts.services = services;
        // Passed as a plain pointer to a fixture member, so the delegate must not outlive the
        // fixture.
        parts.overlay = &overlay;
        parts.interfaceLanguage = &InterfaceLanguageManager::shared();
        parts.clock = vm.clock;
        parts.replyToTerminate = [this] { ++replies; };
        parts.activateApplication = [this] { ++activations; };
        delegate = std::make_unique<AppDelegate>(std::move(parts));
        return *delegate;
    }
    TranslatorViewModel& viewModel() {
        // Launches the harness on first use, so tests that need no view model don't pay for one.
        if (!vm.viewModel) vm.launch();
        return *vm.viewModel;
    }
    // The item's id appears both in the notification's identifier and in its user info, written
    // without braces in each place.
    static LocalNotification reminder(const QUuid& item, const QUuid& session) {
        return {QStringLiteral("ombri.work-item.") + item.toString(QUuid::WithoutBraces),
                QJsonObject{{QStringLiteral("work_item_id"), item.toString(QUuid::WithoutBraces)},
                            {QStringLiteral("session_id"), session.toString(QUuid::WithoutBraces)}}};
    }

    ViewModelHarness vm;
    std::shared_ptr<SettableConsoleUserMonitor> console = std::make_shared<SettableConsoleUserMonitor>();
    std::shared_ptr<RecordingDelegateServices> services = std::make_shared<RecordingDelegateServices>();
    RecordingOverlay overlay;
    int replies = 0;
    int activations = 0;
    // Declared last and so destroyed first, while the overlay, the services and the counters it
    // refers to still exist.
    std::unique_ptr<AppDelegate> delegate;
};

} // namespace ombrelo::test
