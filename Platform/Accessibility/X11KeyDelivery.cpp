/*
 * Turns a keysym and its modifiers into XTEST key events and sends them only while a window of the
 * given process has the keyboard focus. The constructor opens the connection and looks up the root
 * window, the _NET_WM_PID atom and whether the server has XTEST. send() translates the keysyms to
 * keycodes first, then grabs the server, checks the focus and the keyboard, sends the events and
 * lets the server go. No path returns between the grab and the ungrab, so the one ungrab at the
 * end serves all outcomes.
 */
#include "Platform/Accessibility/X11KeyDelivery.h"

#include "OmbreloCore/Foundation/SharedLibrary.h"
#include "Platform/Foundation/X11Screen.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

namespace ombrelo {

namespace {

// libxcb-xtest is opened when a key is first sent instead of being linked, like the rest of the
// automation it serves; null members when it cannot be.
struct XTest {
    xcb_extension_t* id = nullptr;
    decltype(&::xcb_test_fake_input) fakeInput = nullptr;
};

const XTest& xtest() {
    // The lambda runs once, on the first call, and a failure caught in it is remembered: later
    // calls get the same null members without another try. The library object is static because
    // the pointers taken from it are used long after the lambda has returned.
    static const XTest loaded = [] {
        static SharedLibrary library("libxcb-xtest.so.0");
        try {
            return XTest{static_cast<xcb_extension_t*>(library.symbol("xcb_test_id")),
                         library.function<decltype(&::xcb_test_fake_input)>("xcb_test_fake_input")};
        } catch (const SharedLibraryError&) {
            return XTest{};
        }
    }();
    return loaded;
}

} // namespace

struct X11KeyDelivery::Connection {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_NONE;
    xcb_atom_t wmPid = XCB_NONE;
    // send() checks this and not fakeInput: xtest() sets both of its pointers together or neither.
    bool hasTest = false;

    ~Connection() {
        if (connection) xcb_disconnect(connection);
    }

    // The mapping is one flat table with a row of keysyms_per_keycode entries for each keycode
    // from min_keycode on, so the index divided by the row's width gives the row. With min_keycode
    // 8 and 7 entries a row, a match at index 212 is row 30, keycode 38. The first match wins and
    // its column is dropped: a keysym from a shifted column does not add Shift by itself.
    std::optional<xcb_keycode_t> keycodeOf(quint32 keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(connection);
        // The protocol starts keycodes at 8 and ends them at 255, so the count is at most 248 and
        // fits the uint8_t of the request.
        const int count = setup->max_keycode - setup->min_keycode + 1;
        auto mapping = x11::ownReply(
            xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, setup->min_keycode, static_cast<uint8_t>(count)), nullptr));
        // A width of zero would be divided by below.
        if (!mapping || mapping->keysyms_per_keycode == 0) return std::nullopt;
        const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
        const int total = xcb_get_keyboard_mapping_keysyms_length(mapping.get());
        for (int i = 0; i < total; ++i)
            if (symbols[i] == keysym) return static_cast<xcb_keycode_t>(setup->min_keycode + i / mapping->keysyms_per_keycode);
        return std::nullopt;
    }

    std::optional<quint32> processOf(xcb_window_t window) const {
        auto reply = x11::ownReply(
            xcb_get_property_reply(connection, xcb_get_property(connection, 0, window, wmPid, XCB_ATOM_CARDINAL, 0, 1), nullptr));
        // A window without the property still gets a reply, with format 0. The length counts
        // bytes, and a process identifier takes 4.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) return std::nullopt;
        return *static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    }

    // Whether the window, or a window it lies in (a toolkit may focus a child of its top-level
    // window), belongs to the process.
    bool belongsTo(xcb_window_t window, quint32 processIdentifier) const {
        // The limit bounds the round trips, up to two a level, which are made while every other
        // client waits for the server.
        for (int depth = 0; depth < 32 && window != XCB_NONE && window != root; ++depth) {
            // The nearest window that names a process decides, even against the one asked for; its
            // parents are then not looked at.
            if (std::optional<quint32> pid = processOf(window)) return *pid == processIdentifier;
            auto tree = x11::ownReply(xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr));
            if (!tree) return false;
            window = tree->parent;
        }
        return false;
    }
};

X11KeyDelivery::X11KeyDelivery(const QString& displayName) {
    const x11::Screen screen = x11::openScreen(displayName);
    // m_connection stays null, which send() reports as unavailable.
    if (!screen.connection) return;
    m_connection = new Connection;
    m_connection->connection = screen.connection;
    m_connection->root = screen.root;
    m_connection->wmPid = x11::internAtoms(screen.connection, std::array<const char*, 1>{"_NET_WM_PID"})[0];
    // The extension data belongs to xcb's own cache and must not be freed, so it is not wrapped in
    // ownReply like the replies.
    const xcb_query_extension_reply_t* test = xtest().id ? xcb_get_extension_data(screen.connection, xtest().id) : nullptr;
    m_connection->hasTest = test && test->present;
}

X11KeyDelivery::~X11KeyDelivery() { delete m_connection; }

X11KeyDelivery::Outcome X11KeyDelivery::send(qint32 processIdentifier, const Press& press) {
    if (!m_connection || xcb_connection_has_error(m_connection->connection) || !m_connection->hasTest || m_connection->root == XCB_NONE ||
        processIdentifier <= 0)
        return Outcome::unavailable;
    Connection& x = *m_connection;
    // All keycodes are found before the server is grabbed. That keeps the grab short, and an
    // unknown modifier ends the call before any key is down.
    const std::optional<xcb_keycode_t> key = x.keycodeOf(press.keysym);
    if (!key) return Outcome::unavailable;
    std::vector<xcb_keycode_t> modifiers;
    for (quint32 modifier : press.modifiers) {
        const std::optional<xcb_keycode_t> code = x.keycodeOf(modifier);
        if (!code) return Outcome::unavailable;
        modifiers.push_back(*code);
    }

    xcb_grab_server(x.connection);
    Outcome outcome = Outcome::delivered;
    auto focus = x11::ownReply(xcb_get_input_focus_reply(x.connection, xcb_get_input_focus(x.connection), nullptr));
    // These two focus values are no windows and have no property or parent to ask for, so they are
    // sorted out before belongsTo().
    if (!focus || focus->focus == XCB_NONE || focus->focus == XCB_INPUT_FOCUS_POINTER_ROOT ||
        !x.belongsTo(focus->focus, static_cast<quint32>(processIdentifier))) {
        outcome = Outcome::notFocused;
    } else {
        // Another client's grab would take the keys: taking the keyboard for a moment tells whether
        // anyone holds it, and nobody can take it between the release and the keys while the
        // server is held.
        auto grab = x11::ownReply(xcb_grab_keyboard_reply(
            x.connection, xcb_grab_keyboard(x.connection, 0, x.root, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC), nullptr));
        if (!grab || grab->status != XCB_GRAB_STATUS_SUCCESS) {
            outcome = Outcome::keyboardGrabbed;
        } else {
            // Our own grab has to go before the keys are sent, or they would come to this
            // connection instead of the focused window.
            xcb_ungrab_keyboard(x.connection, XCB_CURRENT_TIME);
            const auto fake = [&x](uint8_t type, xcb_keycode_t code) {
                // The time argument is a delay for XTEST, so XCB_CURRENT_TIME, which is 0, means
                // at once. Root and coordinates matter for pointer motion only.
                xtest().fakeInput(x.connection, type, code, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
            };
            // The modifiers enclose the key and come up in reverse: for modifiers A and B the
            // order is A down, B down, key down, key up, B up, A up.
            for (xcb_keycode_t modifier : modifiers) fake(XCB_KEY_PRESS, modifier);
            fake(XCB_KEY_PRESS, *key);
            fake(XCB_KEY_RELEASE, *key);
            for (auto modifier = modifiers.rbegin(); modifier != modifiers.rend(); ++modifier) fake(XCB_KEY_RELEASE, *modifier);
            // A round trip: the server has handled the keys before it lets the others in again.
            x11::roundTrip(x.connection);
        }
    }
    xcb_ungrab_server(x.connection);
    // The ungrab may still wait in the output buffer, and until it is sent the server stays closed
    // to every other client.
    xcb_flush(x.connection);
    // A connection lost on the way overrides the outcome, as nothing then tells whether the keys
    // arrived.
    if (xcb_connection_has_error(x.connection)) return Outcome::unavailable;
    return outcome;
}

} // namespace ombrelo
