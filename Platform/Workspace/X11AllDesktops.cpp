/*
 * Each call opens its own short-lived X connection, looks up the atoms it needs and closes the
 * connection on return, so no state is shared between calls. Placing a window goes two ways: its
 * properties are written directly, then the same wish is sent to the window manager as client
 * messages. Reading takes the same two properties back and reports what they hold at that moment.
 */
#include "Platform/Workspace/X11AllDesktops.h"

#include "Platform/Foundation/X11Screen.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <vector>
#include <xcb/xcb.h>

namespace ombrelo::X11AllDesktops {

namespace {

constexpr quint32 kAllDesktops = 0xFFFFFFFF;
constexpr quint32 kStateAdd = 1;
constexpr quint32 kSourceApplication = 1;

struct StickyConnection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t desktopAtom = XCB_NONE;
    xcb_atom_t stateAtom = XCB_NONE;
    xcb_atom_t stickyAtom = XCB_NONE;

    // Without a connection the atoms stay XCB_NONE and isUsable answers false, so callers must ask
    // it before any request.
    explicit StickyConnection(const QString& displayName) {
        const x11::Screen screen = x11::openScreen(displayName);
        connection = screen.connection;
        if (!connection) return;
        root = screen.root;
        const auto interned = x11::internAtoms(connection, std::array<const char*, 3>{"_NET_WM_DESKTOP", "_NET_WM_STATE", "_NET_WM_STATE_STICKY"});
        desktopAtom = interned[0];
        stateAtom = interned[1];
        stickyAtom = interned[2];
    }
    ~StickyConnection() {
        if (connection) xcb_disconnect(connection);
    }
    bool isUsable() const {
        return connection && !xcb_connection_has_error(connection) && root != XCB_NONE && desktopAtom != XCB_NONE && stateAtom != XCB_NONE &&
               stickyAtom != XCB_NONE;
    }

    // Reads at most 1024 values. An absent property, one of another type or a failed request gives
    // an empty list, so callers can't tell these apart.
    std::vector<quint32> atoms(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
        std::vector<quint32> values;
        if (reply && reply->format == 32 && reply->type == type) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            // The length is in bytes: a reply of 12 bytes holds 3 values.
            values.assign(data, data + xcb_get_property_value_length(reply) / 4);
        }
        std::free(reply);
        return values;
    }

    // The event names the window meant but is sent to the root, where the two substructure masks
    // deliver it to the window manager.
    void askManager(xcb_window_t window, xcb_atom_t message, const std::array<quint32, 5>& data) const {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = message;
        for (std::size_t i = 0; i < data.size(); ++i) event.data.data32[i] = data[i];
        xcb_send_event(connection, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY, reinterpret_cast<const char*>(&event));
    }
};

} // namespace

bool place(quint32 window, const QString& displayName) {
    const StickyConnection x(displayName);
    if (!x.isUsable() || window == 0) return false;
    xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, window, x.desktopAtom, XCB_ATOM_CARDINAL, 32, 1, &kAllDesktops);
    // The property is replaced as a whole, so the present states are read first and kept: a window
    // that is only modal ends up modal and sticky. One already sticky is not written again.
    std::vector<quint32> states = x.atoms(window, x.stateAtom, XCB_ATOM_ATOM);
    if (std::find(states.begin(), states.end(), x.stickyAtom) == states.end()) {
        states.push_back(x.stickyAtom);
        xcb_change_property(x.connection, XCB_PROP_MODE_REPLACE, window, x.stateAtom, XCB_ATOM_ATOM, 32, static_cast<uint32_t>(states.size()),
                            states.data());
    }
    // A window already managed changes desktop and state only when its manager is asked.
    x.askManager(window, x.desktopAtom, {kAllDesktops, kSourceApplication, 0, 0, 0});
    // The layout differs from the desktop message: action, first state, second state (0 for none),
    // then the source.
    x.askManager(window, x.stateAtom, {kStateAdd, x.stickyAtom, 0, kSourceApplication, 0});
    // A round trip: the properties are set before the caller maps the window on its own connection.
    x11::roundTrip(x.connection);
    // True means the connection held until the end, not that a manager has followed the request.
    return !xcb_connection_has_error(x.connection);
}

std::optional<Placement> read(quint32 window, const QString& displayName) {
    const StickyConnection x(displayName);
    if (!x.isUsable()) return std::nullopt;
    Placement placement;
    const std::vector<quint32> desktop = x.atoms(window, x.desktopAtom, XCB_ATOM_CARDINAL);
    // Stays empty when the window has no desktop property, which differs from desktop 0, the first
    // one.
    if (!desktop.empty()) placement.desktop = desktop.front();
    const std::vector<quint32> states = x.atoms(window, x.stateAtom, XCB_ATOM_ATOM);
    placement.isSticky = std::find(states.begin(), states.end(), x.stickyAtom) != states.end();
    return placement;
}

} // namespace ombrelo::X11AllDesktops
