"""The session controls column: start and stop a session with the primary action, mute while it
runs; the stopped session is listed in the navigator. (The profile switcher and the navigator's
context menu wait in 12_controls_popups.py.unverified.)"""

from scenario import step, frame_shows

START_NAMES = ("Start translation", "Start transcript")


ENGLISH = "English (United States)"


def choose_english_on_both_sides(screen):
    """The stage's recogniser knows English only: both sides speak it (same-language mode), chosen
    in the column's language pickers. A picker's list is a popup beside it (on whichever side the
    screen has room) that the accessibility tree does not reach, so its first row (English, the
    list being in order) is clicked where the popup shows, until the picker names English."""
    for name in ("Conversation language", "My language", "Partner language"):
        pickers = screen.all_now(name, "push button")
        if not pickers or pickers[0].description == ENGLISH:
            continue
        pickers[0].do_action("Press")
        polls_without_popup = [0]

        def chosen():
            shown = screen.all_now(name, "push button")
            if not shown or shown[0].description == ENGLISH:
                return True
            popup = screen.popup_extents()
            if popup is None or popup[2] < 100 or popup[3] < 100:  # none, or not a picker's list
                polls_without_popup[0] += 1
                if polls_without_popup[0] % 10 == 0:  # a click that missed closed it
                    shown[0].do_action("Press")
                return False
            polls_without_popup[0] = 0
            screen.click_at(popup[0] + 60, popup[1] + 70)
            return False

        screen.wait_for(chosen, f"{name} shows {ENGLISH}", timeout=30)
        if screen.popup_extents() is not None:  # a list still open over the frame
            screen.key("Escape")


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
    choose_english_on_both_sides(screen)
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
    # Back to a new session on the languages the stage recognises, as the window was before (a new
    # session takes the profile's languages again).
    screen.press("New session")
    choose_english_on_both_sides(screen)
    _primary(screen, START_NAMES, timeout=30)
    frame_shows(screen)
