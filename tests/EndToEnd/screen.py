"""Drives the program's windows through the accessibility bus, as a screen reader would.

Elements are found by their accessible name and role (the names the window gives its controls),
only among what is showing on the screen. Every lookup polls until its time limit; nothing here
sleeps a fixed time. Screenshots are of the whole X screen.
"""

import ctypes
import ctypes.util
import os
import re
import subprocess

from waiting import wait_until, on_each_poll, TIME_SCALE

# pyatspi finds the accessibility bus through the session bus and the display, so it is imported
# only once the stage has put them into this process's environment.
pyatspi = None
GLib = None


def _load_atspi():
    global pyatspi, GLib
    if pyatspi is None:
        import pyatspi as loaded
        from gi.repository import GLib as glib
        pyatspi = loaded
        GLib = glib
        on_each_poll(_dispatch_events)


def _dispatch_events():
    # Updates of the client-side cache arrive as D-Bus signals on the default main context.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


class ScreenError(AssertionError):
    pass


def relative_luminance(rgb):
    """WCAG's relative luminance of an (r, g, b) colour of 8-bit samples: 0 black to 1 white."""
    def linear(sample):
        channel = sample / 255
        return channel / 12.92 if channel <= 0.04045 else ((channel + 0.055) / 1.055) ** 2.4
    red, green, blue = (linear(sample) for sample in rgb)
    return 0.2126 * red + 0.7152 * green + 0.0722 * blue


class _Ppm:
    """A binary PPM (P6) image in 8 bits a sample."""

    def __init__(self, data):
        fields = []
        position = 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            if data[position:position + 1] == b"#":
                position = data.index(b"\n", position)
                continue
            start = position
            while not data[position:position + 1].isspace():
                position += 1
            fields.append(data[start:position])
        if fields[0] != b"P6" or fields[3] not in (b"255", b"65535"):
            raise ScreenError(f"unexpected image format {fields[0]!r}/{fields[3]!r}")
        self.width, self.height = int(fields[1]), int(fields[2])
        samples = self.width * self.height * 3
        if fields[3] == b"255":
            self.pixels = bytearray(data[position + 1:position + 1 + samples])
        else:  # two bytes a sample, most significant first: keep that one
            self.pixels = bytearray(data[position + 1:position + 1 + 2 * samples:2])

    @classmethod
    def from_rgb(cls, width, height, pixels):
        return cls(b"P6\n%d %d\n255\n" % (width, height) + bytes(pixels))

    def pixel(self, x, y):
        offset = (y * self.width + x) * 3
        return tuple(self.pixels[offset:offset + 3])

    def dominant_colour(self, x, y, width, height):
        """The most frequent colour of an area (a window's background), as (r, g, b)."""
        counts = {}
        for row in range(max(y, 0), min(y + height, self.height)):
            for column in range(max(x, 0), min(x + width, self.width), 2):
                colour = self.pixel(column, row)
                counts[colour] = counts.get(colour, 0) + 1
        return max(counts, key=counts.get) if counts else None

    def encode(self):
        return b"P6\n%d %d\n255\n" % (self.width, self.height) + bytes(self.pixels)


class XcbCookie(ctypes.Structure):
    _fields_ = [("sequence", ctypes.c_uint)]


_xcb_library = None


def xcb_library():
    """libxcb through ctypes, with the calls the stage's helpers make typed."""
    global _xcb_library
    if _xcb_library is None:
        xcb = ctypes.CDLL(ctypes.util.find_library("xcb") or "libxcb.so.1")
        xcb.xcb_connect.restype = ctypes.c_void_p
        xcb.xcb_connect.argtypes = [ctypes.c_char_p, ctypes.POINTER(ctypes.c_int)]
        xcb.xcb_connection_has_error.restype = ctypes.c_int
        xcb.xcb_connection_has_error.argtypes = [ctypes.c_void_p]
        xcb.xcb_disconnect.argtypes = [ctypes.c_void_p]
        xcb.xcb_get_setup.restype = ctypes.POINTER(ctypes.c_uint8)
        xcb.xcb_get_setup.argtypes = [ctypes.c_void_p]
        xcb.xcb_get_image.restype = XcbCookie
        xcb.xcb_get_image.argtypes = [ctypes.c_void_p, ctypes.c_uint8, ctypes.c_uint32, ctypes.c_int16, ctypes.c_int16,
                                      ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint32]
        xcb.xcb_get_image_reply.restype = ctypes.POINTER(ctypes.c_uint8)
        xcb.xcb_get_image_reply.argtypes = [ctypes.c_void_p, XcbCookie, ctypes.POINTER(ctypes.c_void_p)]
        xcb.xcb_get_image_data.restype = ctypes.POINTER(ctypes.c_uint8)
        xcb.xcb_get_image_data.argtypes = [ctypes.c_void_p]
        xcb.xcb_get_image_data_length.restype = ctypes.c_int
        xcb.xcb_get_image_data_length.argtypes = [ctypes.c_void_p]
        xcb.xcb_configure_window_checked.restype = XcbCookie
        xcb.xcb_configure_window_checked.argtypes = [ctypes.c_void_p, ctypes.c_uint32, ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint32)]
        xcb.xcb_request_check.restype = ctypes.c_void_p
        xcb.xcb_request_check.argtypes = [ctypes.c_void_p, XcbCookie]
        _xcb_library = xcb
    return _xcb_library


class _XcbScreenReader:
    """The screen's pixels as the X server holds them: one GetImage of the root window through libxcb.

    Not xwd: on this server it gives a Qt dialog as black in the image of the root, and a Qt window
    covered in part by another program's window as black but for the covering part, while a plain
    GetImage of the same area returns what the windows drew."""

    @classmethod
    def read(cls, display, root, width, height):
        """The area (0, 0, width, height) of the root window `root` as a _Ppm; 24-bit true colour in
        32-bit pixels, as Xvfb's screens of depth 24 have."""
        xcb = xcb_library()
        connection = xcb.xcb_connect(display.encode(), None)
        try:
            if not connection or xcb.xcb_connection_has_error(connection):
                raise ScreenError(f"cannot connect to the X server {display}")
            least_significant_first = xcb.xcb_get_setup(connection)[30] == 0  # the setup's image byte order
            z_pixmap, all_planes = 2, 0xFFFFFFFF
            cookie = xcb.xcb_get_image(connection, z_pixmap, root, 0, 0, width, height, all_planes)
            reply = xcb.xcb_get_image_reply(connection, cookie, None)
            if not reply:
                raise ScreenError("the X server did not give the screen's image")
            try:
                depth = reply[1]
                length = xcb.xcb_get_image_data_length(reply)
                if depth != 24 or length != width * height * 4:
                    raise ScreenError(f"unexpected screen format: depth {depth}, {length} bytes for {width}x{height}")
                data = ctypes.string_at(xcb.xcb_get_image_data(reply), length)
            finally:
                ctypes.CDLL(None).free(ctypes.cast(reply, ctypes.c_void_p))
        finally:
            if connection:
                xcb.xcb_disconnect(connection)
        red, green, blue = (2, 1, 0) if least_significant_first else (1, 2, 3)
        pixels = bytearray(width * height * 3)
        pixels[0::3] = data[red::4]
        pixels[1::3] = data[green::4]
        pixels[2::3] = data[blue::4]
        return _Ppm.from_rgb(width, height, pixels)


class Element:
    """One accessible object; every property is read from the program at the time of asking."""

    def __init__(self, accessible):
        self.accessible = accessible

    @property
    def name(self):
        return self.accessible.name or ""

    @property
    def role(self):
        return self.accessible.getRoleName()

    @property
    def description(self):
        return self.accessible.description or ""

    def has_state(self, state):
        return self.accessible.getState().contains(state)

    @property
    def showing(self):
        return self.has_state(pyatspi.STATE_SHOWING)

    @property
    def enabled(self):
        return self.has_state(pyatspi.STATE_ENABLED) or self.has_state(pyatspi.STATE_SENSITIVE)

    @property
    def active(self):
        """A window that has the keyboard."""
        return self.has_state(pyatspi.STATE_ACTIVE)

    @property
    def focused(self):
        return self.has_state(pyatspi.STATE_FOCUSED)

    @property
    def text(self):
        """What the element shows as text (a label's text, an editor's contents); else its name."""
        try:
            text = self.accessible.queryText()
        except NotImplementedError:
            return self.name
        return text.getText(0, text.characterCount)

    def actions(self):
        try:
            action = self.accessible.queryAction()
        except NotImplementedError:
            return []
        return [action.getName(i) for i in range(action.nActions)]

    def do_action(self, *names):
        """Runs the first of the named actions the element offers ("Press", "Toggle", ...)."""
        action = self.accessible.queryAction()
        offered = [action.getName(i) for i in range(action.nActions)]
        for wanted in names:
            if wanted in offered:
                try:
                    action.doAction(offered.index(wanted))
                except Exception as error:  # noqa: BLE001 - pyatspi raises GLib errors
                    # The action was delivered; its reply is late because the handler is still
                    # building what it opens (a busy machine), or because it opened a modal loop.
                    # Callers wait for the action's effect, which is the real check.
                    if "Did not receive a reply" not in str(error) and "Timeout was reached" not in str(error):
                        raise
                return
        raise ScreenError(f"{self} offers {offered}, none of {list(names)}")

    def set_text(self, text):
        self.accessible.queryEditableText().setTextContents(text)

    def children(self):
        result = []
        for i in range(self.accessible.childCount):
            child = self.accessible.getChildAtIndex(i)
            if child is not None:
                result.append(Element(child))
        return result

    def extents(self):
        """(x, y, width, height) on the screen."""
        box = self.accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        return box.x, box.y, box.width, box.height

    def visible_extents(self):
        """The part of the element its scrolled ancestors show (a row half out of its list's
        view), as (x, y, width, height); the whole element when no part is shown."""
        x, y, width, height = self.extents()
        left, top, right, bottom = x, y, x + width, y + height
        parent = self.accessible.parent
        for _ in range(64):
            if parent is None:
                break
            try:
                px, py, pw, ph = Element(parent).extents()
            except Exception:  # noqa: BLE001 - an ancestor without a component
                break
            if pw > 0 and ph > 0:
                left, top, right, bottom = max(left, px), max(top, py), min(right, px + pw), min(bottom, py + ph)
            parent = parent.parent
        if right <= left or bottom <= top:
            return x, y, width, height
        return left, top, right - left, bottom - top

    def __str__(self):
        return f"{self.role} {self.name!r}"


def walk(accessible, depth=0, showing_only=False):
    """The accessible tree below `accessible`; with showing_only, nothing below an element that is
    not showing (its children cannot be either)."""
    if accessible is None or depth > 64:
        return
    try:
        if showing_only and depth > 0 and not accessible.getState().contains(pyatspi.STATE_SHOWING):
            return
        count = accessible.childCount
    except Exception:  # gone while we looked
        return
    yield accessible
    for i in range(count):
        try:
            child = accessible.getChildAtIndex(i)
        except Exception:
            continue
        yield from walk(child, depth + 1, showing_only)


class Screen:
    """The program's accessible tree, found on the desktop by the program's process id."""

    def __init__(self, stage, screenshot_dir):
        _load_atspi()
        self.stage = stage
        self.screenshot_dir = screenshot_dir
        self.app = None
        os.makedirs(screenshot_dir, exist_ok=True)

    # -- attaching ------------------------------------------------------------------------------

    def attach(self, timeout=60):
        """Waits until the running program shows up on the accessibility bus."""
        pid = self.stage.program.pid

        def registered():
            desktop = pyatspi.Registry.getDesktop(0)
            for i in range(desktop.childCount):
                app = desktop.getChildAtIndex(i)
                try:
                    if app is not None and app.get_process_id() == pid and app.childCount > 0:
                        self.app = app
                        return True
                except Exception:  # an application that just left the bus
                    continue
            return not self.stage.program.running()

        if not wait_until(registered, timeout) or self.app is None:
            raise ScreenError(f"the program (pid {pid}) did not appear on the accessibility bus; "
                              f"it is {'running' if self.stage.program.running() else 'gone'}\n"
                              + self.stage.program.log_tail())
        return self

    # -- finding --------------------------------------------------------------------------------

    def _matches(self, accessible, name, role, showing, predicate):
        try:
            if role is not None and accessible.getRoleName() != role:
                return False
            if name is not None:
                actual = accessible.name or ""
                if callable(name):
                    if not name(actual):
                        return False
                elif actual != name:
                    return False
            element = Element(accessible)
            if showing and not element.showing:
                return False
            return predicate is None or predicate(element)
        except Exception:
            return False

    def all_now(self, name=None, role=None, showing=True, predicate=None, within=None):
        """Every matching element at this moment (no waiting)."""
        if self.app is None:
            raise ScreenError("not attached to the program")
        root = within.accessible if within is not None else self.app
        return [Element(a) for a in walk(root, showing_only=showing)
                if a is not root and self._matches(a, name, role, showing, predicate)]

    def find(self, name=None, role=None, timeout=20, showing=True, predicate=None, within=None):
        """The first matching element; waits for it to show up."""
        found = []

        def present():
            self._require_running()
            matches = self.all_now(name, role, showing, predicate, within)
            if matches:
                found.append(matches[0])
            return bool(matches)

        if not wait_until(present, timeout):
            raise ScreenError(f"no showing {role or 'element'} named {name!r} within {timeout * TIME_SCALE:.0f} s")
        return found[0]

    def exists(self, name=None, role=None, showing=True, predicate=None):
        return bool(self.all_now(name, role, showing, predicate))

    def wait_gone(self, name=None, role=None, timeout=20):
        if not wait_until(lambda: not self.all_now(name, role, True), timeout):
            raise ScreenError(f"{role or 'element'} {name!r} still showing after {timeout * TIME_SCALE:.0f} s")

    def wait_for(self, condition, what, timeout=20):
        """Waits for any condition of the screen; `what` says what was awaited when it fails."""
        if not wait_until(lambda: self._require_running() or condition(), timeout):
            raise ScreenError(f"not reached within {timeout * TIME_SCALE:.0f} s: {what}")

    def _require_running(self):
        if not self.stage.program.running():
            raise ScreenError(f"the program ended (status {self.stage.program.wait(0)})\n"
                              + self.stage.program.log_tail())
        return False

    # -- acting ---------------------------------------------------------------------------------

    def press(self, name, role="push button", timeout=20):
        """Presses a control once it is showing and enabled."""
        element = self.find(name, role, timeout, predicate=lambda e: e.enabled)
        element.do_action("Press", "press", "Click", "click", "activate")
        return element

    def close_dialog(self, dialog, button="Done", timeout=20):
        """Presses a button of the showing dialog named `dialog` and waits until the dialog is gone."""
        sheet = self.find(dialog, "dialog", timeout)
        self.find(button, "push button", within=sheet, timeout=timeout).do_action("Press")
        self.wait_gone(dialog, "dialog", timeout)

    def type_into(self, name, text, role="text", timeout=20):
        element = self.find(name, role, timeout, predicate=lambda e: e.enabled)
        element.set_text(text)
        return element

    def choose_menu(self, menu, item, timeout=20):
        """Opens a menu of the menu bar and chooses one of its items."""
        # A menu of the menu bar is a menu item whose action shows its popup menu.
        opener = self.find(menu, "menu item", timeout, predicate=lambda e: "ShowMenu" in e.actions())
        opener.do_action("ShowMenu")
        chosen = self.find(item, "menu item", timeout, predicate=lambda e: e.enabled)
        chosen.do_action("Press")
        return chosen

    def right_click(self, element):
        """A right click at the middle of the element's shown part (through the X server), e.g. for a
        context menu."""
        x, y, width, height = element.visible_extents()
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, pyatspi.MOUSE_B3C)

    def click(self, element):
        """A left click at the middle of the element's shown part (through the X server), e.g. on a
        row of a list that acts on a click only."""
        x, y, width, height = element.visible_extents()
        pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, pyatspi.MOUSE_B1C)

    def scroll_down(self, element, notches=1):
        """Turns the mouse wheel down over the middle of the element's shown part (through the X
        server), as a user scrolls a list."""
        x, y, width, height = element.visible_extents()
        for _ in range(notches):
            pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, "b5c")

    def click_at(self, x, y):
        """A left click at a point of the screen (through the X server)."""
        pyatspi.Registry.generateMouseEvent(int(x), int(y), pyatspi.MOUSE_B1C)

    KEYSYMS = {"Escape": 0xFF1B, "Return": 0xFF0D, "Tab": 0xFF09, "space": 0x20, "Down": 0xFF54, "Up": 0xFF52}

    def key(self, keysym_name):
        """A key press and release on the keyboard (through the X server), e.g. "Escape"."""
        code = self.KEYSYMS.get(keysym_name, ord(keysym_name) if len(keysym_name) == 1 else None)
        if code is None:
            raise ScreenError(f"no keysym for {keysym_name!r}")
        pyatspi.Registry.generateKeyboardEvent(code, None, pyatspi.KEY_SYM)

    def window_titles(self):
        return [Element(self.app.getChildAtIndex(i)).name for i in range(self.app.childCount)]

    # -- looking --------------------------------------------------------------------------------

    def _x(self, argv, stdin=None):
        result = subprocess.run(argv, input=stdin, env=dict(self.stage.env, DISPLAY=self.stage.display), capture_output=True,
                                timeout=30 * TIME_SCALE)
        return result.stdout if result.returncode == 0 else None

    def _capture(self):
        """The screen as a PPM image, as the window manager shows it (its frames, the stacking)."""
        listing = (self._x(["xwininfo", "-root"]) or b"").decode(errors="replace")
        root = re.search(r"Window id: (0x[0-9a-f]+)", listing)
        size = re.search(r"Width: (\d+)\s+Height: (\d+)", listing)
        if not root or not size:
            raise ScreenError("xwininfo cannot describe the screen")
        return _XcbScreenReader.read(self.stage.display, int(root.group(1), 16), int(size.group(1)), int(size.group(2))).encode()

    def pixels(self):
        """The screen's pixels now, for a step that checks what the user sees (colours, what covers what)."""
        return _Ppm(self._capture())

    def background_of(self, element):
        """The colour most of an element's area shows on the screen (a window's or dialog's background)."""
        return self.pixels().dominant_colour(*element.extents())

    def _showing_windows(self):
        """The top-level windows the screen shows, topmost first, as (id, x, y, width, height,
        override_redirect). A hidden window (a closed popup, a sheet gone) is listed by the X
        server but not viewable, and is left out."""
        listing = (self._x(["xwininfo", "-root", "-children"]) or b"").decode(errors="replace")
        windows = re.findall(r"^\s+(0x[0-9a-f]+) .*?\s(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s", listing, re.MULTILINE)
        showing = []
        for match in windows:  # xwininfo names the topmost first
            window, width, height, x, y = match[0], *map(int, match[1:])
            info = (self._x(["xwininfo", "-id", window]) or b"").decode(errors="replace")
            if "Map State: IsViewable" not in info:
                continue
            showing.append((window, x, y, width, height, "Override Redirect State: yes" in info))
        return showing

    def popup_extents(self):
        """(x, y, width, height) of the topmost popup window showing (a picker's list, a menu),
        which the accessibility tree does not reach; None when none shows. A tooltip (also a
        window of its own, over everything) is not a popup."""
        for window, x, y, width, height, override in self._showing_windows():
            if not override or width <= 3 or height <= 3:
                continue
            kind = (self._x(["xprop", "-id", window, "_NET_WM_WINDOW_TYPE"]) or b"").decode(errors="replace")
            if "TOOLTIP" in kind:
                continue
            return x, y, width, height
        return None

    def screenshot(self, label, settle_timeout=5):
        """The whole screen as <screenshot dir>/<label>.png, once two captures in a row agree (a
        window found on the accessibility bus may not have painted yet)."""
        previous = self._capture()
        captured = []

        def settled():
            nonlocal previous
            current = self._capture()
            same = current == previous
            previous = current
            if same:
                captured.append(current)
            return same

        wait_until(settled, settle_timeout)
        image = captured[0] if captured else previous
        path = os.path.join(self.screenshot_dir, label + ".png")
        png = subprocess.run(["pnmtopng"], input=image, capture_output=True, timeout=30 * TIME_SCALE)
        if png.returncode != 0 or not png.stdout:
            raise ScreenError(f"no screenshot {path}: " + png.stderr.decode(errors="replace"))
        with open(path, "wb") as out:
            out.write(png.stdout)
        return path

    def tree(self, showing_only=True):
        """The accessible tree as indented text, for the failure report."""
        lines = []

        def walk(accessible, depth):
            if accessible is None or depth > 64:
                return
            try:
                element = Element(accessible)
                if showing_only and depth > 0 and not element.showing:
                    return
                text = ""
                if element.role in ("label", "text", "static"):
                    shown = element.text
                    if shown and shown != element.name:
                        text = f" text={shown!r}"
                flags = "" if element.enabled else " (disabled)"
                lines.append("  " * depth + f"{element.role} {element.name!r}{text}{flags}")
                for i in range(accessible.childCount):
                    walk(accessible.getChildAtIndex(i), depth + 1)
            except Exception as error:
                lines.append("  " * depth + f"<gone: {error}>")

        if self.app is not None:
            walk(self.app, 0)
        return "\n".join(lines)
