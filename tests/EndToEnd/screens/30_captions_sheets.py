"""The floating captions panel over the calling application, and the feedback sheet."""

import json
import os

from scenario import step, frame_shows

CAPTIONS = "Floating conversation captions"
OVERLAY_OPTION = "Ombrelo.options.isConversationOverlayEnabled"


def _turn_captions_on(run):
    """Nothing in this window turns the panel on yet (the captions setting and the toolbar's switch
    come with their screens): the option is stored as they would store it, and the program starts
    again with it, signed in from the keyring."""
    run.screen.choose_menu("OmbriAI", "Quit OmbriAI")
    status = run.wait_for_exit()
    assert status == 0, f"the program ended with status {status}\n" + run.stage.program.log_tail()
    folder = os.path.join(run.stage.env["XDG_CONFIG_HOME"], "Ombrelo", "defaults")
    path = os.path.join(folder, "dev.ombrelo.app.json")
    values = {}
    if os.path.exists(path):
        with open(path) as f:
            values = json.load(f)
    values[OVERLAY_OPTION] = True
    os.makedirs(folder, mode=0o700, exist_ok=True)
    with open(path, "w") as f:
        json.dump(values, f, indent=2, sort_keys=True)
    os.chmod(path, 0o600)
    screen = run.start_program()
    frame_shows(screen)
    return screen


def _panel_extents(screen):
    return screen.find(CAPTIONS).extents()


@step("the floating captions panel stands at a screen edge, docks to the other and hides")
def captions_panel(run):
    screen = _turn_captions_on(run)
    panel = screen.find(CAPTIONS, timeout=30)
    screen.find("Floating captions", "label")
    screen.find("Waiting for a conversation", "label")
    screen.find("Start a session to see live captions here.", "label")
    screen.find("Suggestions on request", "label")
    x, y, width, height = panel.extents()
    assert width >= 340 and height >= 700, (x, y, width, height)
    assert x + width >= 1270, f"the panel stands against the right edge: {(x, y, width, height)}"
    screen.screenshot("30-captions-panel")

    screen.press("Dock captions on the left")
    screen.wait_for(lambda: _panel_extents(screen)[0] <= 10, "the panel moved to the left edge")
    screen.screenshot("30-captions-docked-left")
    screen.press("Dock captions on the right")
    screen.wait_for(lambda: _panel_extents(screen)[0] + _panel_extents(screen)[2] >= 1270, "the panel went back right")

    screen.press("Hide floating captions")
    screen.wait_gone(CAPTIONS)
    frame_shows(screen)


@step("the feedback sheet sends written feedback and says so")
def feedback_sheet(run):
    screen = run.screen
    screen.press("Send feedback")
    sheet = screen.find("Feedback & review", "dialog")
    screen.find("Feedback type", within=sheet)
    send = screen.find("Send feedback", "push button", within=sheet)
    assert not send.enabled, "Send waits for a subject and details"
    screen.type_into("Subject", "Echo on calls")
    screen.type_into("Details", "The partner hears my voice twice after a minute.")
    send = screen.find("Send feedback", "push button", within=sheet, predicate=lambda e: e.enabled)
    screen.screenshot("30-feedback-filled")
    asked = len(run.stage.backend_requests())
    send.do_action("Press")
    screen.find("Sent. Thanks for the feedback.", "label", timeout=30)
    reports = [r for r in run.stage.backend_requests()[asked:] if "reports" in json.dumps(r)]
    assert reports, run.stage.backend_requests()[asked:]
    screen.screenshot("30-feedback-sent")
    screen.find("Done", "push button", within=sheet).do_action("Press")
    screen.wait_gone("Feedback & review", "dialog")
    frame_shows(screen)
