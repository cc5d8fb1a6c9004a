#pragma once

// The X server connection the desktop pieces share: one display, its screen's root window and the
// atoms they ask for. Header-only, so only the libraries that link libxcb pull it in.
#include <QFile>
#include <QString>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <xcb/xcb.h>

namespace ombrelo::x11 {

template <typename T>
std::unique_ptr<T, decltype(&std::free)> ownReply(T* reply) {
    return std::unique_ptr<T, decltype(&std::free)>(reply, &std::free);
}

// Waits until the server has handled every request sent before it. A connection closed without
// one loses what the server had not handled yet.
inline void roundTrip(xcb_connection_t* connection) {
    ownReply(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

struct Screen {
    xcb_connection_t* connection = nullptr; // null when no server answered
    xcb_window_t root = XCB_NONE;           // XCB_NONE when the display names no such screen
};

// Connects to the named display (empty: $DISPLAY). The caller owns the connection.
inline Screen openScreen(const QString& displayName) {
    const QByteArray name = QFile::encodeName(displayName);
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screenNumber);
    if (!connection || xcb_connection_has_error(connection)) {
        if (connection) xcb_disconnect(connection);
        return {};
    }
    Screen screen{connection, XCB_NONE};
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i) xcb_screen_next(&screens);
    if (screens.rem > 0) screen.root = screens.data->root;
    return screen;
}

// Asks for every atom in one round trip; XCB_NONE for any the server refused.
template <std::size_t N>
std::array<xcb_atom_t, N> internAtoms(xcb_connection_t* connection, const std::array<const char*, N>& names) {
    std::array<xcb_intern_atom_cookie_t, N> cookies{};
    for (std::size_t i = 0; i < N; ++i) cookies[i] = xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    std::array<xcb_atom_t, N> atoms{};
    for (std::size_t i = 0; i < N; ++i) {
        auto reply = ownReply(xcb_intern_atom_reply(connection, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    return atoms;
}

} // namespace ombrelo::x11
