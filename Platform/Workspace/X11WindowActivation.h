#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace ombrelo {

// Brings another program's top-level windows forward on an X server (X11, or XWayland for the
// programs that use it). Where a window manager that follows the freedesktop window-manager hints
// runs, it is asked to activate them (_NET_ACTIVE_WINDOW, as a pager or a task bar asks for a
// user's click); with no such manager, the windows are mapped, raised and given the keyboard here.
// A program's windows are those whose _NET_WM_PID is its process, or else (a sandboxed program
// reports the process number of its own namespace) those whose WM_CLASS names it. Any thread, one
// thread at a time.
class X11WindowActivation {
public:
    enum class Outcome {
        requestedFromWindowManager, // the manager was asked; it decides (focus-stealing rules)
        raisedAndFocused,           // no manager: raised and focused here
        noWindow,                   // the program shows no window on this display
        refused,                    // the server refused the focus (a window gone meanwhile)
        noDisplay,                  // no X server to talk to
    };

    // Connects to the display (empty: $DISPLAY).
    explicit X11WindowActivation(const QString& displayName = {});
    ~X11WindowActivation();
    X11WindowActivation(const X11WindowActivation&) = delete;
    X11WindowActivation& operator=(const X11WindowActivation&) = delete;

    bool isConnected() const;
    // Whether a window manager runs that activates windows on request.
    bool hasWindowManager();
    // The program's top-level windows that can be brought forward, lowest in the stack first.
    std::vector<quint32> windowsOf(qint32 processIdentifier, const QStringList& windowClasses = {});
    Outcome activate(qint32 processIdentifier, const QStringList& windowClasses = {});

    static bool succeeded(Outcome outcome) {
        return outcome == Outcome::requestedFromWindowManager || outcome == Outcome::raisedAndFocused;
    }

private:
    struct Server;
    std::unique_ptr<Server> m_server;
};

} // namespace ombrelo
