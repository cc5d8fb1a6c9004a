"""The signed-in frame's maintenance banner: asking the backend for a work result while it is in
maintenance shows the banner above the frame, and checking again once maintenance is over takes it
away."""

from scenario import CHECK_SERVER, step, frame_shows, navigator_session_row

BANNER = "Maintenance banner"
# The earlier session the search step's preparation saved (a finished session with a transcript).
EARLIER_TITLE = "Supplier pricing call"
CREATE_NAMES = ("Create output", "Create another")


@step("a result asked for during maintenance shows the frame's maintenance banner, checking again afterwards hides it")
def maintenance_banner_in_frame(run):
    screen = run.screen
    frame_shows(screen)
    screen.click(navigator_session_row(screen, EARLIER_TITLE))
    strip = screen.find("Session review", timeout=30)
    create = screen.find(role="push button", within=strip, timeout=30, predicate=lambda e: e.name in CREATE_NAMES and e.enabled)
    assert not screen.exists(BANNER)

    run.stage.set_backend_maintenance(True)
    try:
        create.do_action("Press")
        banner = screen.find(BANNER, timeout=60)
        screen.find("System maintenance", "label", within=banner)
        screen.find(CHECK_SERVER, "push button", within=banner)
        # The frame stays usable: the navigator, workspace and controls are still there.
        frame_shows(screen)
        screen.screenshot("90-maintenance-banner")

        # Still in maintenance: the banner stays after a check.
        asked = len(run.stage.backend_requests())
        screen.press(CHECK_SERVER)
        screen.wait_for(lambda: len(run.stage.backend_requests()) > asked, "the check asked the backend")
        screen.find(CHECK_SERVER, "push button", timeout=30, predicate=lambda e: e.enabled)
        assert screen.exists(BANNER)
    finally:
        run.stage.set_backend_maintenance(False)

    screen.press(CHECK_SERVER)
    screen.wait_gone(BANNER, timeout=30)
    frame_shows(screen)
    # The status line follows: it no longer says the service is unavailable.
    screen.wait_for(lambda: not screen.exists(predicate=lambda e: "while system maintenance is in progress" in e.name),
                    "the status line no longer reports maintenance", timeout=30)
    screen.screenshot("90-after-maintenance")
