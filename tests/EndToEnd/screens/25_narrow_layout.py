"""The narrow window: the session controls are an inspector the toolbar's toggle opens. It opens
below the toolbar, so the toggle, the primary action and the menus stay in reach, and it closes with
its toggle, its close button, Escape and a click elsewhere in the window. A session starts while it
is open."""

from scenario import step, frame_shows, prepared_languages_show
from screens.speech import START_NAMES
from screens.window_tools import main_window_width, resize_main_window

INSPECTOR = "Session controls inspector"
TOGGLE = "Session controls"
CLOSE = "Close session controls"


def _toggle(screen):
    return screen.find(TOGGLE, "push button", predicate=lambda e: e.enabled)


def _open_with_the_mouse(screen):
    screen.click(_toggle(screen))
    screen.find(INSPECTOR, timeout=20)


def _closed(screen):
    screen.wait_gone(INSPECTOR, timeout=20)


def _below(upper, lower):
    """The element `lower` starts at or below the bottom of `upper`."""
    return lower.extents()[1] >= upper.extents()[1] + upper.extents()[3] - 1


@step("in a narrow window the session controls open below the toolbar and close by mouse and keyboard")
def narrow_layout(run):
    screen = run.screen
    if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
        screen.press("New session")
    prepared_languages_show(screen)  # while the pickers are in the third pane
    wide = main_window_width(screen)
    resize_main_window(screen, 1000)
    assert not screen.exists(INSPECTOR), "narrowing starts with the inspector closed"
    screen.screenshot("25-narrow")

    # Opened with the mouse, it leaves the toolbar's controls uncovered.
    _open_with_the_mouse(screen)
    inspector = screen.find(INSPECTOR)
    toggle = _toggle(screen)
    assert _below(toggle, inspector), (toggle.extents(), inspector.extents())
    start = screen.find(role="push button", timeout=30, predicate=lambda e: e.name in START_NAMES and e.enabled)
    assert _below(start, inspector), (start.extents(), inspector.extents())
    screen.find(CLOSE, "push button", within=inspector)
    screen.screenshot("25-narrow-controls-open")

    # The toggle closes it, where it was.
    screen.click(_toggle(screen))
    _closed(screen)

    # Escape closes it.
    _open_with_the_mouse(screen)
    close = screen.find(CLOSE, "push button")
    close.accessible.queryComponent().grabFocus()
    screen.wait_for(lambda: screen.find("OmbriAI", "frame").active, "the window has the keyboard")
    screen.key("Escape")
    _closed(screen)

    # Its close button closes it.
    _open_with_the_mouse(screen)
    screen.click(screen.find(CLOSE, "push button"))
    _closed(screen)

    # A click on the workspace beside it closes it.
    _open_with_the_mouse(screen)
    x, y, width, height = screen.find("Conversation workspace").extents()
    screen.click_at(x + 40, y + height // 2)
    _closed(screen)

    # With it open, the toolbar's primary action starts a session.
    _open_with_the_mouse(screen)
    screen.click(screen.find(role="push button", predicate=lambda e: e.name in START_NAMES and e.enabled))
    stop = screen.find("Stop", "push button", timeout=60, predicate=lambda e: e.enabled)
    _open_with_the_mouse(screen)
    screen.screenshot("25-narrow-running")
    screen.click(stop)
    screen.find(role="push button", timeout=60, predicate=lambda e: e.name in START_NAMES + ("Continue",) and e.enabled)
    if screen.exists(INSPECTOR):
        screen.click(_toggle(screen))
        _closed(screen)

    resize_main_window(screen, wide)
    screen.press("New session")
    prepared_languages_show(screen)
    frame_shows(screen)
