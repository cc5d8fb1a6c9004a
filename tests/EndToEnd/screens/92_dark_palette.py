"""The window in the desktop's dark style, set as a desktop's Appearance settings set it: GNOME's
"color-scheme" through dconf, which the settings portal on the stage's bus passes on to programs.
While the program runs it turns dark at once (the portal's change signal); started again, it opens
dark (the portal read at start). Each main screen is shown once, saved as a screenshot and its
pixels checked: a light window fails the step. The setting is then put back and the window turns
light again while it runs, for the steps that follow."""

from scenario import step, frame_shows, ends_cleanly
from screen import relative_luminance
from screens.window_tools import screenshot_search_sheet

# The dark palette's window is #303030 (luminance 0.03), the light one #efefef (0.86).
DARK_BELOW = 0.1
LIGHT_ABOVE = 0.5


def _luminance(screen, element):
    return relative_luminance(screen.background_of(element))


def _window(screen):
    return screen.find("OmbriAI", "frame")


def _wait_for_style(screen, element_of, dark, what):
    screen.wait_for(lambda: (_luminance(screen, element_of()) < DARK_BELOW) if dark else (_luminance(screen, element_of()) > LIGHT_ABOVE),
                    f"{what} shows {'dark' if dark else 'light'} (its background's luminance is "
                    f"{_luminance(screen, element_of()):.2f})", timeout=30)


def _dark_dialog(screen, name, label):
    dialog = screen.find(name, "dialog", timeout=30)
    _wait_for_style(screen, lambda: screen.find(name, "dialog"), True, f"the {name} sheet")
    screen.screenshot(label)
    return dialog


@step("the window follows the desktop's dark style at once, opens dark with it, and turns light again")
def dark_palette_screens(run):
    screen = run.screen
    frame_shows(screen)
    _wait_for_style(screen, lambda: _window(screen), False, "the window before the change")
    run.stage.set_desktop_color_scheme("prefer-dark")
    try:
        _wait_for_style(screen, lambda: _window(screen), True, "the running window")
        frame_shows(screen)
        screen.screenshot("92-dark-frame-changed-while-running")

        run.screen.choose_menu("File", "Quit")
        ends_cleanly(run)
        screen = run.start_program()
        frame_shows(screen)
        _wait_for_style(screen, lambda: _window(screen), True, "the window started in the dark style")
        screen.screenshot("92-dark-frame")

        screen.press("Settings")
        sheet = _dark_dialog(screen, "Settings", "92-dark-settings")
        screen.click(screen.find("Calling apps", "push button", within=sheet))
        screen.find("Calling app setup", within=sheet, timeout=30)
        screen.screenshot("92-dark-calling-apps")
        screen.close_dialog("Settings")
        frame_shows(screen)

        screen.press("Account")
        _dark_dialog(screen, "Account", "92-dark-account")
        screen.close_dialog("Account")
        frame_shows(screen)

        screen.press("Session settings")
        _dark_dialog(screen, "Session settings", "92-dark-session-settings")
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
        _wait_for_style(screen, lambda: _window(screen), True, "the work inbox")
        screen.screenshot("92-dark-work-inbox")
    finally:
        run.stage.set_desktop_color_scheme("default")
    _wait_for_style(run.screen, lambda: _window(run.screen), False, "the window after the desktop went back to light")
    frame_shows(run.screen)
    run.screen.screenshot("92-light-again")
