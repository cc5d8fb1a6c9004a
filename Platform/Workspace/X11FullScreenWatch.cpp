/*
 * Tells whether a full-screen window is showing on the current desktop, and when the stacking, the
 * active window or the desktop changes. A private X connection asks for property changes on the
 * root and on each listed client, and a socket notifier brings them to readEvents. That sorts the
 * events and calls evaluate, which reads the whole situation afresh instead of tracking single
 * changes. Signals go out only from these two, on the thread that runs the notifier.
 */
#include "Platform/Workspace/X11FullScreenWatch.h"

#include "Platform/Foundation/X11Screen.h"

#include <QSocketNotifier>
#include <algorithm>
#include <vector>
#include <xcb/xcb.h>

namespace ombrelo {

struct X11FullScreenWatch::Atoms {
    xcb_atom_t clientList = XCB_NONE;
    xcb_atom_t clientListStacking = XCB_NONE;
    xcb_atom_t activeWindow = XCB_NONE;
    xcb_atom_t currentDesktop = XCB_NONE;
    xcb_atom_t windowDesktop = XCB_NONE;
    xcb_atom_t state = XCB_NONE;
    xcb_atom_t fullScreen = XCB_NONE;
    xcb_atom_t hidden = XCB_NONE;
};

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;

// Waits for the reply to a request sent earlier by ask. A window destroyed in between gives no
// reply and so an empty list, which evaluate takes as not full screen.
std::vector<quint32> property32(xcb_connection_t* c, xcb_get_property_cookie_t cookie, xcb_atom_t type) {
    auto reply = x11::ownReply(xcb_get_property_reply(c, cookie, nullptr));
    std::vector<quint32> values;
    if (reply && reply->format == 32 && reply->type == type) {
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        values.assign(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }
    return values;
}

// Only queues the request; the answer is collected later through the cookie, so several can be
// under way at once. The limit is 4096 values.
xcb_get_property_cookie_t ask(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property, xcb_atom_t type) {
    return xcb_get_property(c, 0, window, property, type, 0, 4096);
}

} // namespace

// With no server or no root window the object stays idle: no notifier is made, so no signal ever
// comes.
X11FullScreenWatch::X11FullScreenWatch(const QString& displayName, QObject* parent) : QObject(parent) {
    const x11::Screen screen = x11::openScreen(displayName);
    if (!screen.connection) return;
    if (screen.root == XCB_NONE) {
        xcb_disconnect(screen.connection);
        return;
    }
    m_connection = screen.connection;
    m_root = screen.root;
    m_atoms = new Atoms;
    const auto names = x11::internAtoms(m_connection, std::array<const char*, 8>{"_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING",
                                                                                  "_NET_ACTIVE_WINDOW", "_NET_CURRENT_DESKTOP", "_NET_WM_DESKTOP",
                                                                                  "_NET_WM_STATE", "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_HIDDEN"});
    *m_atoms = Atoms{names[0], names[1], names[2], names[3], names[4], names[5], names[6], names[7]};
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Asked for before the first evaluate, so a change that falls between that reading and the
    // event loop still produces an event.
    xcb_change_window_attributes(m_connection, m_root, XCB_CW_EVENT_MASK, &mask);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(m_connection), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &X11FullScreenWatch::readEvents);
    evaluate();
}

X11FullScreenWatch::~X11FullScreenWatch() {
    // The notifier goes first because disconnecting closes the descriptor it watches.
    delete m_notifier;
    if (m_connection) xcb_disconnect(m_connection);
    delete m_atoms;
}

void X11FullScreenWatch::readEvents() {
    if (!m_connection) return;
    bool changed = false;
    bool stackingChanged = false;
    // Events wait in the connection's queue too (they arrived while a reply was read): all of them.
    const auto take = [&](xcb_generic_event_t* event) {
        // The top bit only marks an event sent by another client, so it is masked off before the
        // type is compared.
        if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
            const auto* notify = reinterpret_cast<xcb_property_notify_event_t*>(event);
            const xcb_atom_t atom = notify->atom;
            if (notify->window == m_root) {
                if (atom == m_atoms->clientList || atom == m_atoms->clientListStacking || atom == m_atoms->activeWindow ||
                    atom == m_atoms->currentDesktop) {
                    changed = true;
                    // A change of the client list alone leads to a new evaluation but not to
                    // restacked.
                    stackingChanged = stackingChanged || atom != m_atoms->clientList;
                }
            } else if (atom == m_atoms->state || atom == m_atoms->windowDesktop) {
                changed = true;
            }
        }
        std::free(event);
    };
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection)) take(event);
    if (xcb_connection_has_error(m_connection)) {
        // A broken connection can leave its socket readable, which would wake the notifier without
        // end. The last known answer stays.
        m_notifier->setEnabled(false);
        return;
    }
    // Waiting for replies in evaluate can move new events from the socket into the queue, where
    // the notifier no longer sees them. So the queue is drained after each evaluation, and another
    // follows if something relevant was in it.
    while (changed) {
        changed = false;
        evaluate();
        while (xcb_generic_event_t* event = xcb_poll_for_queued_event(m_connection)) take(event);
    }
    // Once per batch, however many events it held, and after any fullScreenChanged.
    if (stackingChanged) emit restacked();
}

void X11FullScreenWatch::evaluate() {
    xcb_connection_t* c = m_connection;
    const auto clientsCookie = ask(c, m_root, m_atoms->clientList, XCB_ATOM_WINDOW);
    const auto desktopCookie = ask(c, m_root, m_atoms->currentDesktop, XCB_ATOM_CARDINAL);
    const std::vector<quint32> clients = property32(c, clientsCookie, XCB_ATOM_WINDOW);
    const std::vector<quint32> currentDesktop = property32(c, desktopCookie, XCB_ATOM_CARDINAL);

    // A state that changes later is heard of: each client's property changes reach this connection.
    const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    for (const quint32 client : clients)
        if (!m_selected.contains(client)) {
            // Selected before the client's state is requested below: a change after that reading
            // then arrives as an event, and none is lost between the two.
            xcb_change_window_attributes(c, client, XCB_CW_EVENT_MASK, &mask);
            m_selected.insert(client);
        }
    // Windows that left the list are forgotten, so the set doesn't grow and an identifier the
    // server uses again is selected anew.
    for (auto it = m_selected.begin(); it != m_selected.end();)
        it = std::find(clients.begin(), clients.end(), *it) == clients.end() ? m_selected.erase(it) : std::next(it);

    // All requests go out before the first reply is awaited: 50 windows cost about one round trip,
    // not 100.
    std::vector<std::pair<xcb_get_property_cookie_t, xcb_get_property_cookie_t>> cookies;
    cookies.reserve(clients.size());
    for (const quint32 client : clients)
        cookies.emplace_back(ask(c, client, m_atoms->state, XCB_ATOM_ATOM), ask(c, client, m_atoms->windowDesktop, XCB_ATOM_CARDINAL));
    bool shown = false;
    for (const auto& [stateCookie, desktopOfCookie] : cookies) {
        const std::vector<quint32> state = property32(c, stateCookie, XCB_ATOM_ATOM);
        const std::vector<quint32> desktop = property32(c, desktopOfCookie, XCB_ATOM_CARDINAL);
        const bool fullScreen = std::find(state.begin(), state.end(), m_atoms->fullScreen) != state.end();
        const bool hidden = std::find(state.begin(), state.end(), m_atoms->hidden) != state.end();
        // An unknown desktop on either side counts as this one. With desktop 1 current, a window
        // on 1 or on all desktops counts, one on 2 does not.
        const bool onThisDesktop = desktop.empty() || currentDesktop.empty() || desktop.front() == kAllDesktops || desktop.front() == currentDesktop.front();
        shown = shown || (fullScreen && !hidden && onThisDesktop);
    }
    xcb_flush(c);
    // Only a change is announced, and the new value is stored before the signal, so a receiver
    // already finds it in place.
    if (shown == m_showsFullScreen) return;
    m_showsFullScreen = shown;
    emit fullScreenChanged(shown);
}

} // namespace ombrelo
