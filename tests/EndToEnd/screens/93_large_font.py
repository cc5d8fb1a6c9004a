"""The window with the desktop's font at one and a half times its usual size (13.5 points instead of
Qt's 9), set as a user outside KDE sets the font of Qt 6 programs: qt6ct's settings file and its
platform theme in the session's environment (the stage's `set_desktop_font_size`). Only the text
grows, not the whole window, so this is where sizes in pixels clip. Each main screen is saved as a
screenshot for people to look at. The panes widen with the font, so on the stage's 1280-pixel
screen the frame is compact and the session controls open as its inspector, which must keep every
control inside its own width. The desktop's icon theme is Adwaita here, so these
screenshots show the symbols from a desktop's own theme and the other steps those of the fallback.
The font is then put back and the program started again, signed in on the frame."""

from scenario import step, frame_shows, ends_cleanly
from screens.window_tools import screenshot_search_sheet
from screens.speech import START_NAMES

INSPECTOR = "Session controls inspector"
INSPECTOR_TOGGLE = "Session controls"


def _restart_with_font_size(run, points):
    """The program started again with the desktop's font at `points` (None: Qt's own), signed in:
    the navigator and the workspace show; the controls are a third pane or, where the frame is too
    narrow for three at this font, the inspector."""
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)
    run.stage.set_desktop_font_size(points)
    screen = run.start_program()
    screen.find("Signed-in window", timeout=30)
    for pane in ("Session navigator", "Conversation workspace"):
        screen.find(pane)
    return screen


def _controls_fit_their_column(screen, column):
    left, _, width, _ = column.extents()
    right = left + width
    outside = []
    for control in screen.all_now(within=column, predicate=lambda e: e.role in ("push button", "combo box", "toggle button")):
        x, _, w, h = control.extents()
        if w > 0 and h > 0 and (x < left - 1 or x + w > right + 1):
            outside.append(f"{control} at {x}..{x + w}")
    assert not outside, f"controls reach past the column ({left}..{right}): " + ", ".join(outside)


def _session_controls(screen):
    """The session controls, opened as the inspector when the frame is compact at this font."""
    if screen.exists("Session controls", "frame"):
        return screen.find("Session controls", "frame"), False
    screen.click(screen.find(INSPECTOR_TOGGLE, "push button", predicate=lambda e: e.enabled))
    return screen.find(INSPECTOR, timeout=20), True


@step("with the desktop's font one and a half times larger every main screen stays usable")
def large_font_screens(run):
    screen = _restart_with_font_size(run, 13.5)
    try:
        if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
            screen.press("New session")
        screen.find(role="push button", timeout=30, predicate=lambda e: e.name in START_NAMES and e.enabled)
        screen.screenshot("93-large-frame")
        column, inspector = _session_controls(screen)
        screen.screenshot("93-large-controls")
        _controls_fit_their_column(screen, column)
        if inspector:
            # The key goes to the window that has the keyboard: the restarted window, once the window
            # manager gave it the focus.
            screen.find("Close session controls", "push button").accessible.queryComponent().grabFocus()
            screen.wait_for(lambda: screen.find("OmbriAI", "frame").active, "the window has the keyboard")
            screen.key("Escape")
            screen.wait_gone(INSPECTOR, timeout=20)

        screen.press("Settings")
        sheet = screen.find("Settings", "dialog")
        screen.screenshot("93-large-settings")
        for page in ("Audio", "Calling apps", "Work results", "Floating captions"):
            screen.click(screen.find(page, "push button", within=sheet))
            screen.screenshot("93-large-settings-" + page.lower().replace(" ", "-"))
        screen.close_dialog("Settings")

        screen.press("Account")
        screen.find("Account", "dialog")
        screen.screenshot("93-large-account")
        screen.close_dialog("Account")

        screen.press("Session settings")
        screen.find("Session settings", "dialog", timeout=30)
        screen.screenshot("93-large-session-settings")
        screen.close_dialog("Session settings")

        screenshot_search_sheet(screen, "93-large-search")

        _session_controls(screen)  # the profile switcher is in the controls
        screen.press("Manage profiles")
        screen.find("Close conversation profiles", predicate=lambda e: e.enabled)
        screen.screenshot("93-large-profiles")
        screen.press("Close conversation profiles", timeout=20)
        screen.wait_gone("Close conversation profiles")
        if screen.exists(INSPECTOR):
            screen.press("Close session controls")
            screen.wait_gone(INSPECTOR, timeout=20)

        screen.press("Work Inbox")
        screen.find("Review results and turn confirmed actions into follow-up work.", "label", timeout=30)
        screen.screenshot("93-large-work-inbox")
    finally:
        frame_shows(_restart_with_font_size(run, None))
