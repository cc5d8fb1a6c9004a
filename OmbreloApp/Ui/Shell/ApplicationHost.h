#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>
#include <memory>

namespace ombrelo {

class AppDelegate;
class AuthenticationManager;
class ApplicationInstance;
class CaptionsOverlayControl;
class MainWindow;
class TerminationSignals;
class TranslatorViewModel;

// The application's life on Qt's event loop. Before the window shows, the delegate's
// will-finish-launching runs; on the loop's first turn its did-finish-launching. Every way to
// quit (the window's close button, the Quit action, SIGTERM, SIGINT, the desktop's logout) goes to
// the delegate's quit request, and the loop ends only when the delegate answers it. A later start of the program
// brings this window to the front.
class ApplicationHost final : public QObject {
    Q_OBJECT
public:
    struct Parts {
        AppDelegate* delegate = nullptr;
        MainWindow* window = nullptr;
        TranslatorViewModel* viewModel = nullptr;
        AuthenticationManager* account = nullptr;
        CaptionsOverlayControl* overlay = nullptr;
        TerminationSignals* terminationSignals = nullptr; // may be none (tests)
        ApplicationInstance* instance = nullptr;   // claimed already; may be none
        // Ends the event loop once the quit is answered; Qt's exit(0) when empty.
        std::function<void()> exitLoop;
    };

    explicit ApplicationHost(Parts parts, QObject* parent = nullptr);
    ~ApplicationHost() override;

    // Shows the window and starts the launch; the caller then runs the event loop.
    void launch();
    // Any way of asking to quit ends here.
    void requestQuit();
    // The delegate's answer: the window goes away and the event loop ends.
    void replyToTerminate();
    // Brings the window to the front (a later start, an opened reminder).
    void activate();
    // The desktop's session ends (its session manager asks before the display goes): runs the quit
    // sequence and returns once it is answered, or at the limit. True when it was answered.
    bool finishBeforeSessionEnds(std::chrono::milliseconds limit = sessionEndLimit);

    // How long a logout waits for the final save, as logind's default delay for a shutdown.
    static constexpr std::chrono::milliseconds sessionEndLimit{5'000};

    bool hasQuit() const noexcept { return m_hasQuit; }
    int quitRequests() const noexcept { return m_quitRequests; }

signals:
    void quitting();

private:
    void windowAppeared();

    Parts m_parts;
    bool m_hasQuit = false;
    bool m_didRunLaunchTasks = false;
    int m_quitRequests = 0;
};

} // namespace ombrelo
