/*
 * Finds the top-level windows of another process by querying the X server, then brings them to the
 * front. One connection, its root window and its interned atoms live in Server, and the queries
 * share them. activate() gathers the windows through windowsOf(), fetches a server time stamp,
 * then either sends activation messages to the window manager or maps, raises and focuses the
 * windows itself. Both branches work through the list in order and treat its last window as the
 * top one, so the order the queries return has to survive the filtering.
 */
#include "Platform/Workspace/X11WindowActivation.h"

#include "Platform/Foundation/X11Screen.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#include <xcb/xcb.h>

namespace ombrelo {

namespace {

// These values index both kX11ActivationAtomNames and Server::atoms, so a new atom goes at the
// same position in the enum and the name table, before atomCount.
enum X11ActivationAtom : std::size_t {
    atomSupportingWmCheck,
    atomSupported,
    atomActiveWindow,
    atomClientList,
    atomClientListStacking,
    atomWmPid,
    atomWmState,
    atomNetWmState,
    atomNetWmStateHidden,
    atomTimestampProbe,
    atomCount
};

// Position decides the meaning: atomWmState is 6, and the entry at index 6 is "WM_STATE". A
// missing name would still compile and leave a null pointer at the end of the array.
constexpr std::array<const char*, atomCount> kX11ActivationAtomNames = {
    "_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_ACTIVE_WINDOW", "_NET_CLIENT_LIST", "_NET_CLIENT_LIST_STACKING", "_NET_WM_PID",
    "WM_STATE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN", "_OMBRIAI_ACTIVATION_TIME"};

// The source of an activation request that a window manager treats as the user's own action.
constexpr quint32 kActivationSourcePager = 2;
// The WM_STATE value of an iconified window, compared with that property's first number in
// canBeShown().
constexpr quint32 kIcccmIconicState = 3;

} // namespace

struct X11WindowActivation::Server {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    std::array<xcb_atom_t, atomCount> atoms{};

    // Server owns the connection, so resetting or destroying it is what closes the link to the
    // display.
    ~Server() {
        if (connection) xcb_disconnect(connection);
    }

    // A property's 32-bit values (windows, atoms, cardinals); empty when the window or the property is missing.
    std::vector<quint32> values(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        // The length counts 32-bit units, so one call reads at most 4096 values. The null error
        // pointer makes xcb drop an error, such as a window that vanished, and leaves only a null
        // reply.
        auto reply = x11::ownReply(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 4096), nullptr));
        // A missing property answers with format 0, and one of another type answers with its real
        // type and no data, so both end here as an empty list.
        if (!reply || reply->format != 32 || reply->type != type) return {};
        const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
        // The length is in bytes: a reply of 12 bytes gives 3 values. They are copied because the
        // data belongs to the reply, which is freed on return.
        return std::vector<quint32>(data, data + xcb_get_property_value_length(reply.get()) / 4);
    }

    // Reads the first value straight from the reply: no vector is built for one number.
    std::optional<quint32> first(xcb_window_t window, xcb_atom_t property, xcb_atom_t type) const {
        auto reply = x11::ownReply(xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, property, type, 0, 1), nullptr));
        // A property can exist with the right type and format yet hold nothing, hence the check
        // for at least four bytes before reading.
        if (!reply || reply->format != 32 || reply->type != type || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
        quint32 value = 0;
        std::memcpy(&value, xcb_get_property_value(reply.get()), sizeof value);
        return value;
    }

    // WM_CLASS: the instance and the class, lower-cased.
    QStringList windowClass(xcb_window_t window) const {
        auto reply = x11::ownReply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr));
        if (!reply || reply->format != 8) return {};
        const QByteArray raw(static_cast<const char*>(xcb_get_property_value(reply.get())), xcb_get_property_value_length(reply.get()));
        QStringList parts;
        // The property holds strings that each end in a zero byte, so "editor\0Editor\0" splits
        // into "editor", "Editor" and an empty tail. The tail is dropped and both others become
        // "editor".
        for (const QByteArray& part : raw.split('\0'))
            if (!part.isEmpty()) parts << QString::fromUtf8(part).toLower();
        return parts;
    }

    // Tells a program's window from a bare frame: either a process number or a class is enough,
    // and the class is only fetched when the number is missing.
    bool isClient(xcb_window_t window) const {
        return first(window, atoms[atomWmPid], XCB_ATOM_CARDINAL).has_value() || !windowClass(window).isEmpty();
    }

    // Top-level client windows as the server stacks them, lowest first. Without a manager that lists
    // them, the root's children; a frame of a manager that does not list its clients holds the client
    // one level down.
    std::vector<xcb_window_t> clientWindows(bool managed) const {
        if (managed) {
            std::vector<quint32> listed = values(root, atoms[atomClientListStacking], XCB_ATOM_WINDOW);
            // This fallback list is in mapping order, oldest first, so its last window is the
            // newest one.
            if (listed.empty()) listed = values(root, atoms[atomClientList], XCB_ATOM_WINDOW);
            return {listed.begin(), listed.end()};
        }
        // The server reports children bottom to top, and a client found inside a frame takes the
        // frame's place in the walk, so the result keeps the stacking order.
        std::vector<xcb_window_t> found;
        for (xcb_window_t child : children(root)) {
            if (isClient(child)) {
                found.push_back(child);
                // Once the child itself is a client, its subwindows are parts of its interface and
                // are not searched.
                continue;
            }
            for (xcb_window_t inner : children(child))
                if (isClient(inner)) found.push_back(inner);
        }
        return found;
    }

    // Direct children only, lowest first; empty when the window has gone meanwhile.
    std::vector<xcb_window_t> children(xcb_window_t window) const {
        auto reply = x11::ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
        if (!reply) return {};
        const xcb_window_t* list = xcb_query_tree_children(reply.get());
        return std::vector<xcb_window_t>(list, list + xcb_query_tree_children_length(reply.get()));
    }

    // A window the program shows or a manager iconified: never a hidden window of its own (a dialog
    // it closed), a menu or a tooltip.
    bool canBeShown(xcb_window_t window, bool managed) const {
        auto attributes = x11::ownReply(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        // Menus and tooltips set override_redirect to bypass the manager, and an input-only window
        // has nothing to display.
        if (!attributes || attributes->override_redirect || attributes->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT) return false;
        // A window the manager lists counts even while unmapped, since minimising usually unmaps
        // it. Without a manager, an unmapped window must still prove below that it was iconified.
        if (managed || attributes->map_state == XCB_MAP_STATE_VIEWABLE) return true;
        const std::optional<quint32> state = first(window, atoms[atomWmState], atoms[atomWmState]);
        // An absent WM_STATE gives an empty optional, which never equals the constant, so such a
        // window is rejected.
        return state == kIcccmIconicState;
    }

    // Tests for the hidden state, which window managers set on minimised windows; a window without
    // the property counts as not hidden.
    bool isHidden(xcb_window_t window) const {
        const std::vector<quint32> states = values(window, atoms[atomNetWmState], XCB_ATOM_ATOM);
        return std::find(states.begin(), states.end(), atoms[atomNetWmStateHidden]) != states.end();
    }

    // Viewable means that the window and all its ancestors are mapped, so a mapped window inside
    // an unmapped frame yields false.
    bool isViewable(xcb_window_t window) const {
        auto attributes = x11::ownReply(xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr));
        return attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    }

    // The server's time now: the time stamp of a property change on a window of our own.
    xcb_timestamp_t serverTime() const {
        // The probe is a tiny input-only window that is never mapped, so nothing appears on
        // screen. Its event mask is set at creation, before the property change that has to be
        // reported.
        const xcb_window_t probe = xcb_generate_id(connection);
        const quint32 mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection, XCB_COPY_FROM_PARENT, probe, root, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                          XCB_CW_EVENT_MASK, &mask);
        // Appending zero bytes still makes the server send a PropertyNotify, and that event
        // carries its time.
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, probe, atoms[atomTimestampProbe], XCB_ATOM_STRING, 8, 0, nullptr);
        // Without the flush the requests could sit in the output buffer while the loop waits for
        // their event.
        xcb_flush(connection);
        // XCB_CURRENT_TIME is zero and doubles as "no answer yet". After two seconds or a broken
        // connection it is also what the caller gets.
        xcb_timestamp_t time = XCB_CURRENT_TIME;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (time == XCB_CURRENT_TIME && std::chrono::steady_clock::now() < deadline && !xcb_connection_has_error(connection)) {
            xcb_generic_event_t* event = xcb_poll_for_event(connection);
            if (!event) {
                // Sleeps until data arrives, but at most 50 ms, so that the deadline and the
                // connection state are checked again.
                pollfd descriptor{xcb_get_file_descriptor(connection), POLLIN, 0};
                ::poll(&descriptor, 1, 50);
                continue;
            }
            // The mask strips the top bit, which marks events sent by another client.
            if ((event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                // Only the current probe counts; a late event from an earlier probe would carry an
                // older time.
                if (notify->window == probe) time = notify->time;
            }
            std::free(event);
        }
        xcb_destroy_window(connection, probe);
        xcb_flush(connection);
        return time;
    }
};

X11WindowActivation::X11WindowActivation(const QString& displayName) {
    const x11::Screen screen = x11::openScreen(displayName);
    // With m_server left null, isConnected() is false and the public calls return early.
    if (!screen.connection) return;
    m_server = std::make_unique<Server>();
    // Ownership passes before the root is checked, so the reset below also closes the connection.
    m_server->connection = screen.connection;
    if (screen.root == XCB_NONE) {
        m_server.reset();
        return;
    }
    m_server->root = screen.root;
    m_server->atoms = x11::internAtoms(screen.connection, kX11ActivationAtomNames);
}

X11WindowActivation::~X11WindowActivation() = default;

bool X11WindowActivation::isConnected() const {
    // An xcb connection that has failed stays failed, so a lost server needs a new object.
    return m_server && !xcb_connection_has_error(m_server->connection);
}

bool X11WindowActivation::hasWindowManager() {
    if (!isConnected()) return false;
    const Server& x = *m_server;
    // The manager's check window names itself; a property left behind by a manager that ended does not.
    const std::optional<quint32> check = x.first(x.root, x.atoms[atomSupportingWmCheck], XCB_ATOM_WINDOW);
    // A destroyed check window gives an empty optional, which differs from `check`, so a stale
    // root property fails here.
    if (!check || *check == XCB_NONE || x.first(*check, x.atoms[atomSupportingWmCheck], XCB_ATOM_WINDOW) != check) return false;
    const std::vector<quint32> supported = x.values(x.root, x.atoms[atomSupported], XCB_ATOM_ATOM);
    // A manager that does not announce _NET_ACTIVE_WINDOW counts as none, which sends activate()
    // down the direct path.
    return std::find(supported.begin(), supported.end(), x.atoms[atomActiveWindow]) != supported.end();
}

std::vector<quint32> X11WindowActivation::windowsOf(qint32 processIdentifier, const QStringList& windowClasses) {
    if (!isConnected() || processIdentifier <= 0) return {};
    const Server& x = *m_server;
    const bool managed = hasWindowManager();
    const std::vector<xcb_window_t> clients = x.clientWindows(managed);
    std::vector<quint32> byProcess;
    std::vector<quint32> byClass;
    // Trimmed and lower-cased to match what windowClass() returns; blank names are dropped.
    QStringList wanted;
    for (const QString& name : windowClasses)
        if (!name.trimmed().isEmpty()) wanted << name.trimmed().toLower();
    for (xcb_window_t window : clients) {
        const std::optional<quint32> pid = x.first(window, x.atoms[atomWmPid], XCB_ATOM_CARDINAL);
        const bool ownProcess = pid && *pid == static_cast<quint32>(processIdentifier);
        bool ownClass = false;
        // The class costs another round trip, so it is read only when the process number did not
        // match.
        if (!ownProcess && !wanted.isEmpty())
            for (const QString& part : x.windowClass(window)) ownClass = ownClass || wanted.contains(part);
        if (!ownProcess && !ownClass) continue;
        if (!x.canBeShown(window, managed)) continue;
        (ownProcess ? byProcess : byClass).push_back(window);
    }
    // Class matches are a fallback and are never mixed in: one showable window with the right
    // process number discards them all.
    return byProcess.empty() ? byClass : byProcess;
}

X11WindowActivation::Outcome X11WindowActivation::activate(qint32 processIdentifier, const QStringList& windowClasses) {
    if (!isConnected()) return Outcome::noDisplay;
    const std::vector<quint32> windows = windowsOf(processIdentifier, windowClasses);
    if (windows.empty()) return Outcome::noWindow;
    Server& x = *m_server;
    // Both branches use this one stamp, so all requests of a call carry the same time.
    const xcb_timestamp_t time = x.serverTime();

    if (hasWindowManager()) {
        // Every window the user has not minimised, lowest first, so the program's top window ends on
        // top with the keyboard; a program with only minimised windows gets its top one back.
        std::vector<quint32> shown;
        for (quint32 window : windows)
            if (!x.isHidden(window)) shown.push_back(window);
        // `windows` is not empty here, so back() is valid.
        if (shown.empty()) shown.push_back(windows.back());
        for (quint32 window : shown) {
            xcb_client_message_event_t request{};
            request.response_type = XCB_CLIENT_MESSAGE;
            request.format = 32;
            request.window = window;
            request.type = x.atoms[atomActiveWindow];
            request.data.data32[0] = kActivationSourcePager;
            request.data.data32[1] = time;
            request.data.data32[2] = XCB_NONE;
            // The message goes to the root with both substructure masks, because the manager
            // listens there and not on the client window.
            xcb_send_event(x.connection, 0, x.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&request));
        }
        // Before the connection closes, or the manager might never hear the request.
        x11::roundTrip(x.connection);
        return xcb_connection_has_error(x.connection) ? Outcome::noDisplay : Outcome::requestedFromWindowManager;
    }

    // No manager to ask: map what was iconified, raise all, lowest first, and focus the top one.
    for (quint32 window : windows) {
        // Mapping precedes focusing because the server refuses focus to a window that is not
        // viewable.
        if (!x.isViewable(window)) xcb_map_window(x.connection, window);
        const quint32 above = XCB_STACK_MODE_ABOVE;
        // With no sibling given, each window goes to the very top, so raising A, B, C in turn
        // leaves C highest.
        xcb_configure_window(x.connection, window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }
    // The checked request waits for the server's verdict, so a window that closed meanwhile shows
    // up as an error here.
    xcb_generic_error_t* error =
        xcb_request_check(x.connection, xcb_set_input_focus_checked(x.connection, XCB_INPUT_FOCUS_PARENT, windows.back(), time));
    if (error) {
        std::free(error);
        return Outcome::refused;
    }
    return Outcome::raisedAndFocused;
}

} // namespace ombrelo
