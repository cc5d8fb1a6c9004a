"""The window in the desktop's dark style: GNOME's "color-scheme" set to "prefer-dark" (what the
desktop's Appearance settings write, here into the stage's own dconf database through the stage's
session bus) and the program started again. Each main screen is shown once and saved as a
screenshot for people to look at; the setting is then put back and the program started light again,
signed in on the frame, for the steps that follow."""

from scenario import step, frame_shows, ends_cleanly
from screens.window_tools import screenshot_search_sheet


def _restart_with_color_scheme(run, scheme):
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)
    run.stage.set_desktop_color_scheme(scheme)
    screen = run.start_program()
    frame_shows(screen)
    return screen


@step("in the desktop's dark style every main screen shows on a dark palette")
def dark_palette_screens(run):
    screen = _restart_with_color_scheme(run, "prefer-dark")
    try:
        screen.screenshot("92-dark-frame")

        screen.press("Settings")
        sheet = screen.find("Settings", "dialog")
        screen.screenshot("92-dark-settings")
        screen.click(screen.find("Calling apps", "push button", within=sheet))
        screen.screenshot("92-dark-calling-apps")
        screen.close_dialog("Settings")
        frame_shows(screen)

        screen.press("Account")
        screen.find("Account", "dialog")
        screen.screenshot("92-dark-account")
        screen.close_dialog("Account")
        frame_shows(screen)

        screen.press("Session settings")
        screen.find("Session settings", "dialog", timeout=30)
        screen.screenshot("92-dark-session-settings")
        screen.close_dialog("Session settings")
        frame_shows(screen)

        screenshot_search_sheet(screen, "92-dark-search")
        frame_shows(screen)

        screen.press("Manage profiles")
        screen.find("Close conversation profiles", predicate=lambda e: e.enabled)
        screen.screenshot("92-dark-profiles")
        screen.press("Close conversation profiles", timeout=20)
        screen.wait_gone("Close conversation profiles")
        frame_shows(screen)

        screen.press("Work Inbox")
        screen.find("Review results and turn confirmed actions into follow-up work.", "label", timeout=30)
        screen.screenshot("92-dark-work-inbox")
    finally:
        _restart_with_color_scheme(run, "default")
