#pragma once

#include <QString>
#include <QtGlobal>
#include <optional>

namespace ombrelo {

// Puts one of this program's top-level windows on every virtual desktop of an X server (X11, or
// XWayland): _NET_WM_DESKTOP 0xFFFFFFFF and the _NET_WM_STATE_STICKY state, as the freedesktop
// window-manager hints say. Set on the window itself, so a manager that reads them when the window
// maps keeps them, and asked of the manager through the root window for a window already shown.
// Returns false when there is no X server to talk to. Any thread.
namespace X11AllDesktops {

bool place(quint32 window, const QString& displayName = {});

// The window's _NET_WM_DESKTOP and whether its _NET_WM_STATE holds the sticky state, as the tests read them.
struct Placement {
    std::optional<quint32> desktop;
    bool isSticky = false;
};
std::optional<Placement> read(quint32 window, const QString& displayName = {});

} // namespace X11AllDesktops

} // namespace ombrelo
