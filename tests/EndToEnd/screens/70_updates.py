"""The feedback sheet, and the backend's version manifest: an available update offered at launch,
and a required update that blocks the window until the manifest no longer asks for it.

The program checks the manifest once per launch, so each update is seen after a restart; the
saved sign-in brings the frame back each time."""

from scenario import step, frame_shows, ends_cleanly

AVAILABLE = {
    "latest": {"version": "9.0", "build": "90000", "requires_installer": False,
               "download_url": "https://downloads.example.com/OmbriAI-9.0.deb",
               "release_notes_url": "https://example.com/ombriai/9.0"},
}
REQUIRED = {
    "latest": {"version": "9.0", "build": "90000", "requires_installer": True,
               "download_url": "https://downloads.example.com/OmbriAI-9.0.run",
               "release_notes_url": "https://example.com/ombriai/9.0"},
    "minimum": {"build": "80000", "message": "This version can no longer reach the translation service."},
}


def _restart(run):
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)
    screen = run.start_program()
    return screen


@step("the feedback sheet opens from the navigator and closes with Escape")
def feedback_sheet_opens(run):
    screen = run.screen
    screen.press("Send feedback")
    sheet = screen.find("Feedback & review", "dialog")
    screen.wait_for(lambda: screen.find("Feedback & review", "dialog").active, "the sheet has the keyboard")
    screen.screenshot("70-feedback-sheet")
    screen.key("Escape")
    screen.wait_gone("Feedback & review", "dialog")
    frame_shows(screen)


@step("an available update is offered at launch with its download")
def available_update(run):
    run.stage.set_version_manifest(AVAILABLE)
    screen = _restart(run)
    frame_shows(screen)
    notice = screen.find("Update available", "dialog", timeout=30)
    screen.find("Version 9.0 is available.", "label", within=notice)
    screen.find("Download update", "push button", within=notice)
    screen.find("Release notes", "push button", within=notice)
    screen.screenshot("70-update-available")
    screen.close_dialog("Update available", "Later")
    frame_shows(screen)


@step("a required update blocks the window until the manifest no longer asks for it")
def required_update(run):
    run.stage.set_version_manifest(REQUIRED)
    screen = _restart(run)
    screen.find("Update required", timeout=30)
    screen.find("This version can no longer reach the translation service.", "label")
    screen.find("Version 9.0 is required before OmbriAI can continue.", "label")
    screen.find("Download installer", "push button")
    screen.find("Release notes", "push button")
    assert not screen.find("Send feedback", "push button").enabled, "the window under the card takes no input"
    screen.screenshot("70-update-required")

    run.stage.set_version_manifest(None)
    screen.press("Check again")
    screen.wait_gone("Update required", timeout=30)
    frame_shows(screen)
    assert screen.find("Send feedback", "push button").enabled
    screen.screenshot("70-update-lifted")
