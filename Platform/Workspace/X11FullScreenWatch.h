#pragma once

#include <QObject>
#include <QSet>
#include <QString>
#include <QtGlobal>

class QSocketNotifier;
struct xcb_connection_t;

namespace ombrelo {

// Whether a window of the X server (X11, or XWayland) is full screen on the desktop shown: a managed
// window (the window manager's _NET_CLIENT_LIST) whose _NET_WM_STATE holds _NET_WM_STATE_FULLSCREEN
// and not _NET_WM_STATE_HIDDEN, on the current desktop or on all of them. Window managers keep such
// a window above every other they manage, "stay on top" ones included, so a window that must stay
// visible over a full-screen call has to leave their stacking meanwhile. Also tells when the window
// manager restacked its windows. Its own connection to the server, read on this thread's event loop.
class X11FullScreenWatch final : public QObject {
    Q_OBJECT
public:
    // `displayName` empty: $DISPLAY. Without a server to talk to it watches nothing.
    explicit X11FullScreenWatch(const QString& displayName = {}, QObject* parent = nullptr);
    ~X11FullScreenWatch() override;

    bool isWatching() const { return m_connection != nullptr; }
    bool showsFullScreenWindow() const { return m_showsFullScreen; }

signals:
    void fullScreenChanged(bool shown);
    // The managed windows' order, the active one or the desktop changed.
    void restacked();

private:
    void readEvents();
    void evaluate();

    xcb_connection_t* m_connection = nullptr;
    quint32 m_root = 0;
    QSocketNotifier* m_notifier = nullptr;
    QSet<quint32> m_selected; // clients whose property changes reach this connection
    bool m_showsFullScreen = false;
    struct Atoms;
    Atoms* m_atoms = nullptr;
};

} // namespace ombrelo
