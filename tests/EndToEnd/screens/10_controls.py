"""The session controls column: start and stop a session with the primary action, mute while it
runs; the stopped session is listed in the navigator. (The profile switcher and the navigator's
context menu wait in 12_controls_popups.py.unverified.)"""

from scenario import step, frame_shows, choose_english_on_both_sides, prepared_languages_show

START_NAMES = ("Start translation", "Start transcript")


def _primary(screen, names, timeout=30, enabled=True):
    """The primary session action, found by one of its titles."""
    return screen.find(role="push button", timeout=timeout,
                       predicate=lambda e: e.name in names and (e.enabled or not enabled))


def _session_rows(screen):
    listing = screen.find("Saved sessions", "list")
    return [row for row in listing.children() if row.name and ", " in row.name]


@step("the primary action starts a session, mute works while it runs, and it stops")
def starts_and_stops(run):
    screen = run.screen
    # A saved session open in the window offers "Continue"; a new session offers the start.
    if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
        screen.press("New session")
    # The pickers, once the new session's own languages have arrived: each opens its list and takes
    # the language chosen there.
    prepared_languages_show(screen)
    choose_english_on_both_sides(screen)
    prepared_languages_show(screen)
    start = _primary(screen, START_NAMES)
    screen.find("Languages")
    screen.find("Conversation session")
    screen.screenshot("10-controls-idle")
    start.do_action("Press")
    stop = _primary(screen, ("Stop",), timeout=60)
    assert stop.enabled, screen.tree()
    screen.screenshot("10-controls-running")
    # Mute and unmute while the session holds the route (with no session, the route belongs to the
    # background helper, which this stage does not run).
    screen.press("Mute")
    screen.find("Unmute", "push button", timeout=20)
    screen.screenshot("10-muted")
    screen.press("Unmute")
    screen.find("Mute", "push button", timeout=20)
    stop.do_action("Press")
    # The finished session stays open in the window: the action now continues it.
    _primary(screen, START_NAMES + ("Continue",), timeout=60)
    # The stopped session is saved and listed under Today.
    screen.wait_for(lambda: len(_session_rows(screen)) >= 1, "the saved session is listed", timeout=30)
    screen.screenshot("10-controls-stopped")
    # Back to a new session, as the window was before.
    screen.press("New session")
    prepared_languages_show(screen)
    _primary(screen, START_NAMES, timeout=30)
    frame_shows(screen)
