"""Helpers the window-level steps share: resizing the main window on the stage's X server (there is
no window manager: the program's own window takes the size it is configured to), and answering
Qt's own file dialog over AT-SPI."""

import ctypes
import ctypes.util
import re

from screen import ScreenError

_XCB_CONFIG_WINDOW_WIDTH = 4
_XCB_CONFIG_WINDOW_HEIGHT = 8


def _main_window(screen):
    """The X window of the main window, the largest viewable top-level window titled "OmbriAI", as
    (id, height)."""
    listing = (screen._x(["xwininfo", "-root", "-children"]) or b"").decode(errors="replace")
    best = None
    for window, width, height in re.findall(r'^\s+(0x[0-9a-f]+) "OmbriAI".*?\s(\d+)x(\d+)\+-?\d+\+-?\d+\s', listing, re.MULTILINE):
        info = (screen._x(["xwininfo", "-id", window]) or b"").decode(errors="replace")
        if "Map State: IsViewable" not in info:
            continue
        area = int(width) * int(height)
        if best is None or area > best[1]:
            best = (int(window, 16), area, int(height))
    if best is None:
        raise ScreenError("no main window on the screen:\n" + listing)
    return best[0], best[2]


def main_window_width(screen):
    return screen.find("OmbriAI", "frame").extents()[2]


def resize_main_window(screen, width):
    """Configures the main window to this width, its height kept, and waits until the window
    reports that width."""
    xcb = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")
    xcb.xcb_connect.restype = ctypes.c_void_p
    xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
    xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
    xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
    xcb.xcb_configure_window.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint32)]
    xcb.xcb_flush.argtypes = [ctypes.c_void_p]
    window, height = _main_window(screen)

    def configure():
        connection = xcb.xcb_connect(screen.stage.display.encode(), None)
        try:
            if not connection or xcb.xcb_connection_has_error(connection):
                raise ScreenError(f"cannot connect to the X server {screen.stage.display}")
            values = (ctypes.c_uint32 * 2)(width, height)
            xcb.xcb_configure_window(connection, window, _XCB_CONFIG_WINDOW_WIDTH | _XCB_CONFIG_WINDOW_HEIGHT, values)
            xcb.xcb_flush(connection)
        finally:
            if connection:
                xcb.xcb_disconnect(connection)

    def reached():
        # Asked again while the window has another width: a resize of the program's own (a layout
        # settling) may follow the first request and undo it.
        if main_window_width(screen) == width:
            return True
        configure()
        return False

    screen.wait_for(reached, f"the window is {width} wide", timeout=30)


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
