#include "OmbreloApp/Ui/Shell/ApplicationHost.h"

#include "OmbreloApp/Account/AuthenticationManager.h"
#include "OmbreloApp/Ui/Captions/CaptionsOverlayControl.h"
#include "OmbreloApp/Ui/Shell/AppDelegate.h"
#include "OmbreloApp/Ui/Shell/MainWindow.h"
#include "OmbreloApp/Ui/Window/AfterFirstFrame.h"
#include "OmbreloApp/Ui/Window/AsyncAction.h"
#include "OmbreloApp/Ui/Window/DrawingSurface.h"
#include "OmbreloApp/ViewModel/Composition/TranslatorViewModel.h"
#include "OmbreloCore/Foundation/ApplicationInstance.h"
#include "OmbreloCore/Foundation/Log.h"
#include "OmbreloCore/Foundation/TerminationSignals.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>

namespace ombrelo {

ApplicationHost::ApplicationHost(Parts parts, QObject* parent) : QObject(parent), m_parts(parts) {
    // The window's close ends in the quit sequence, not in Qt's own quit.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) gui->setQuitOnLastWindowClosed(false);
    connect(m_parts.window, &MainWindow::quitRequested, this, &ApplicationHost::requestQuit);
    connect(m_parts.window, &MainWindow::appeared, this, &ApplicationHost::windowAppeared);
    connect(m_parts.window, &MainWindow::disappeared, this, [this] {
        if (m_parts.overlay) m_parts.overlay->hide();
    });
}

// The termination signals stay caught after the host: a SIGTERM while the stores finish their
// writes on the way out must not kill the process. Their owner stops them at the very end.
ApplicationHost::~ApplicationHost() = default;

void ApplicationHost::launch() {
    m_parts.delegate->applicationWillFinishLaunching();
    if (m_parts.terminationSignals) {
        // The signals outlive the host (see above): a late one finds it gone.
        const OwnerGuard guard = OwnerGuard::of(this);
        m_parts.terminationSignals->start([guard, this](int signal) {
            Log::event(QStringLiteral("application_quit_signal"), {{QStringLiteral("signal"), signal}});
            if (guard.isAlive()) requestQuit();
        });
    }
    if (m_parts.instance) {
        const OwnerGuard guard = OwnerGuard::of(this);
        m_parts.instance->setActivationHandler([guard, this] {
            if (guard.isAlive()) activate();
        });
    }
    // A logout through the desktop's session manager (X11 session management, which GNOME and KDE
    // speak) asks here, before the display goes away; the save must be done by the time we answer.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::commitDataRequest, this, [this](QSessionManager&) { finishBeforeSessionEnds(); });
    m_parts.window->show();
    // Made while the display server maps the window and answers with its first exposure.
    prepareDrawingSurface(*m_parts.window);
    QTimer::singleShot(0, this, [this] {
        if (!m_hasQuit) m_parts.delegate->applicationDidFinishLaunching();
    });
}

void ApplicationHost::windowAppeared() {
    m_parts.delegate->setViewModel(m_parts.viewModel);
    if (m_didRunLaunchTasks) return;
    m_didRunLaunchTasks = true;
    // The window's first display: the audio devices are loaded once per process, and a saved
    // sign-in is restored. The device load connects to the sound server and shows its progress on
    // the status line: it waits for the first frame, which it would otherwise slow down. Then it
    // starts at once, not a turn later: its first wait for the sound server then runs beside the
    // build of a returning user's frame, which its end holds back.
    if (TranslatorViewModel* viewModel = m_parts.viewModel) {
        const OwnerGuard guard = viewModel->guard();
        afterFirstFrame(*m_parts.window, [guard, viewModel] {
            if (!guard.isAlive() || viewModel->state().routing.didInitializeAudio) return;
            viewModel->state().routing.didInitializeAudio = true;
            guard.startTaskNow([viewModel](CancellationToken) -> QCoro::Task<> {
                QCoro::Task<> loading = viewModel->routing().loadInitialAudioDevices();
                co_await std::move(loading);
            });
        });
    }
    if (m_parts.account) {
        AuthenticationManager* account = m_parts.account;
        startAsyncAction(OwnerGuard::of(account), [account]() -> QCoro::Task<> {
            QCoro::Task<> restoring = account->restoreSession();
            co_await std::move(restoring);
        });
    }
}

void ApplicationHost::requestQuit() {
    ++m_quitRequests;
    if (m_hasQuit) return;
    (void)m_parts.delegate->applicationShouldTerminate();
}

void ApplicationHost::replyToTerminate() {
    if (m_hasQuit) return;
    m_hasQuit = true;
    emit quitting();
    m_parts.window->closeForQuit();
    // The loop ends after the turn that answered, so the answering task finishes first.
    std::function<void()> exitLoop = m_parts.exitLoop ? m_parts.exitLoop : [] { QCoreApplication::exit(0); };
    QTimer::singleShot(0, QCoreApplication::instance(), exitLoop);
}

bool ApplicationHost::finishBeforeSessionEnds(std::chrono::milliseconds limit) {
    Log::event(QStringLiteral("application_session_ending"), {{QStringLiteral("already_quit"), m_hasQuit}});
    if (m_hasQuit) return true;
    QEventLoop loop;
    connect(this, &ApplicationHost::quitting, &loop, &QEventLoop::quit);
    QTimer::singleShot(limit, &loop, &QEventLoop::quit);
    requestQuit();
    if (!m_hasQuit) loop.exec();
    if (!m_hasQuit) Log::warning(QStringLiteral("application_session_end_unsaved"), {{QStringLiteral("limit_ms"), qint64(limit.count())}});
    return m_hasQuit;
}

void ApplicationHost::activate() {
    if (m_hasQuit) return;
    MainWindow* window = m_parts.window;
    if (window->isMinimized()) window->showNormal();
    else window->show();
    window->raise();
    window->activateWindow();
}

} // namespace ombrelo
