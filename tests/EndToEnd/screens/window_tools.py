"""Helpers the window-level steps share: resizing the main window on the stage's X server (asked of
the window manager as a program asks for a size: a ConfigureWindow of its client window), and
answering Qt's file dialog over AT-SPI."""

import ctypes
import re
import subprocess

from screen import ScreenError, xcb_library
from waiting import TIME_SCALE

_XCB_CONFIG_WINDOW_WIDTH = 4
_XCB_CONFIG_WINDOW_HEIGHT = 8


def managed_windows(screen, title=None):
    """The window manager's client windows (its _NET_CLIENT_LIST) that are viewable, titled so when a
    title is given, as (id, x, y, width, height): the windows themselves, inside the manager's frames."""
    listed = re.findall(r"0x[0-9a-f]+", screen.stage.root_property("_NET_CLIENT_LIST"))
    found = []
    for window in listed:
        info = (screen._x(["xwininfo", "-id", window]) or b"").decode(errors="replace")
        if "Map State: IsViewable" not in info or (title is not None and not _titled(info, title)):
            continue
        x, y = (int(re.search(rf"Absolute upper-left {axis}:\s+(-?\d+)", info).group(1)) for axis in "XY")
        width, height = (int(re.search(rf"{side}: (\d+)", info).group(1)) for side in ("Width", "Height"))
        found.append((int(window, 16), x, y, width, height))
    return found


def _titled(xwininfo_output, title):
    """Whether the window xwininfo describes has this title, or this title followed by the program's
    name (Qt adds " — OmbriAI" to a window's own title)."""
    named = re.search(r'^xwininfo: Window id: 0x[0-9a-f]+ "(.*)"$', xwininfo_output, re.MULTILINE)
    return bool(named) and (named.group(1) == title or named.group(1).startswith(title + " \u2014 "))


def window_titled(screen, title):
    """A viewable window of the screen with this title (see _titled), managed (inside a frame) or not
    (a window of the X server's own stacking), as an id; None when there is none."""
    for window, *_ in screen._showing_windows():
        if _titled((screen._x(["xwininfo", "-id", window]) or b"").decode(errors="replace"), title):
            return int(window, 16)
    managed = managed_windows(screen, title)
    return managed[0][0] if managed else None


def top_level_of(screen, window):
    """The root's child that holds `window` (a managed window's frame, or the window itself), as an id."""
    current = window
    for _ in range(16):
        info = (screen._x(["xwininfo", "-tree", "-id", hex(current)]) or b"").decode(errors="replace")
        root = re.search(r"Root window id: (0x[0-9a-f]+)", info)
        parent = re.search(r"Parent window id: (0x[0-9a-f]+)", info)
        if not root or not parent:
            raise ScreenError(f"no window {hex(current)}")
        if parent.group(1) == root.group(1):
            return current
        current = int(parent.group(1), 16)
    raise ScreenError(f"window {hex(window)} is nested too deep")


def stacking_order(screen):
    """The viewable top-level windows of the screen, topmost first, as ids."""
    return [int(window, 16) for window, *_ in screen._showing_windows()]


def bring_to_front(screen, title):
    """Brings the window titled so in front and gives it the keyboard, as a click on it in the task bar
    does (the window manager is asked to activate it)."""
    windows = managed_windows(screen, title)
    if not windows:
        raise ScreenError(f"no window titled {title!r} among the window manager's windows")
    subprocess.run(["wmctrl", "-i", "-a", hex(windows[0][0])], env=screen.stage.env, check=True, capture_output=True, timeout=30 * TIME_SCALE)
    screen.wait_for(lambda: screen.stage.root_property("_NET_ACTIVE_WINDOW").endswith(hex(windows[0][0])),
                    f"{title} is the active window", timeout=30)


def _main_window(screen):
    """The X window of the main window, the largest viewable client window titled "OmbriAI", as
    (id, height)."""
    windows = managed_windows(screen, "OmbriAI")
    if not windows:
        raise ScreenError("no main window among the window manager's windows:\n" + screen.stage.root_property("_NET_CLIENT_LIST"))
    window, _, _, _, height = max(windows, key=lambda w: w[3] * w[4])
    return window, height


def main_window_width(screen):
    return screen.find("OmbriAI", "frame").extents()[2]


def resize_main_window(screen, width):
    """Configures the main window to this width, its height kept, and waits until the window
    reports that width."""
    xcb = xcb_library()
    window, height = _main_window(screen)

    connection = xcb.xcb_connect(screen.stage.display.encode(), None)
    try:
        if not connection or xcb.xcb_connection_has_error(connection):
            raise ScreenError(f"cannot connect to the X server {screen.stage.display}")
        values = (ctypes.c_uint32 * 2)(width, height)
        cookie = xcb.xcb_configure_window_checked(connection, window, _XCB_CONFIG_WINDOW_WIDTH | _XCB_CONFIG_WINDOW_HEIGHT, values)
        # Waited for before disconnecting: the server drops what a closed connection left unhandled.
        error = xcb.xcb_request_check(connection, cookie)
        if error:
            code = ctypes.cast(error, ctypes.POINTER(ctypes.c_uint8))[1]
            ctypes.CDLL(None).free(ctypes.c_void_p(error))
            raise ScreenError(f"the X server refused to configure window {hex(window)}: error {code}")
    finally:
        if connection:
            xcb.xcb_disconnect(connection)
    screen.wait_for(lambda: main_window_width(screen) == width, f"the window is {width} wide", timeout=30)


def answer_file_dialog(screen, path, button):
    """Types the path into Qt's file dialog and presses its Save or Open button."""
    dialog = screen.find(predicate=lambda e: e.role in ("dialog", "file chooser") and bool(screen.all_now(button, "push button", within=e)),
                         timeout=30)
    fields = screen.all_now(role="text", within=dialog, predicate=lambda e: e.enabled)
    named = [f for f in fields if "name" in f.name.lower()]
    field = (named or fields)[0]
    field.set_text(path)
    screen.wait_for(lambda: field.text == path, "the file name is typed")
    screen.find(button, "push button", within=dialog, predicate=lambda e: e.enabled).do_action("Press")
    screen.wait_for(lambda: not [d for d in screen.all_now(role="dialog") if screen.all_now(button, "push button", within=d)],
                    "the file dialog closes", timeout=30)


def screenshot_search_sheet(screen, label):
    """Opens the search sheet from the navigator, saves it as screenshot `label` and closes it with
    Escape once it has the keyboard."""
    screen.press("Search sessions and transcripts")
    screen.find("Search sessions", "dialog")
    screen.screenshot(label)
    screen.wait_for(lambda: screen.find("Search sessions", "dialog").active, "the sheet has the keyboard")
    screen.key("Escape")
    screen.wait_gone("Search sessions", "dialog")
