"""The calling-app setup page: the installed calling applications, their guidance, the web setup,
and automatic setup driving a calling application (the test fixture, installed as Linphone)
through the accessibility bus."""

import os
import signal

from scenario import step, frame_shows

FIXTURE = "ombrelo-fixture-calling-app"


def _install_calling_apps(run):
    """Desktop entries in the stage's own applications folder: Linphone runs the fixture, WhatsApp is web-only."""
    folder = os.path.join(run.stage.env["XDG_DATA_HOME"], "applications")
    os.makedirs(folder, exist_ok=True)
    program = os.path.join(run.stage.build_dir, "bin", FIXTURE)
    with open(os.path.join(folder, "linphone.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=Linphone\n"
                    f"Exec={program} --name Linphone --sections General,Audio\n")
    with open(os.path.join(folder, "net.whatsapp.WhatsApp.desktop"), "w") as entry:
        entry.write("[Desktop Entry]\nType=Application\nName=WhatsApp\nExec=true\n")


def _fixture_processes(run):
    program = os.path.realpath(os.path.join(run.stage.build_dir, "bin", FIXTURE))
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.path.realpath(os.readlink(f"/proc/{name}/exe")) == program:
                found.append(int(name))
        except OSError:
            pass
    return found


def _end_fixture(run):
    for pid in _fixture_processes(run):
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


@step("the calling-app page lists installed calling apps, opens a web setup and starts a calling app")
def calling_app_setup(run):
    screen = run.screen
    _install_calling_apps(run)
    try:
        screen.press("Settings")
        sheet = screen.find("Settings", "dialog")
        screen.find("Calling apps", "push button", within=sheet).do_action("Press")
        screen.find("Calling app setup", within=sheet)
        screen.find("Linphone, installed", "push button", within=sheet)

        # The first installed app in catalogue order is chosen: WhatsApp, set up in its web version.
        screen.find("Set up WhatsApp Web", "label", within=sheet)
        screen.find("Go to During a call > More or Settings > Audio.", "label", within=sheet)
        screen.screenshot("55-calling-apps-web")
        screen.press("Open WhatsApp Web")
        address = run.browser.wait_for_opened()
        assert address.startswith("https://web.whatsapp.com"), address

        # A desktop app: its manual steps, and the app started for manual setup.
        screen.press("Linphone, installed")
        screen.find("Manual setup for Linphone", "label", within=sheet)
        screen.find("Go to Preferences > Audio.", "label", within=sheet)
        screen.screenshot("55-calling-apps")
        screen.press("Open Linphone for manual setup")
        screen.find("Linphone, running", "push button", within=sheet, timeout=60)
        assert _fixture_processes(run), "the calling application was not started"

        # Automatic setup (it needs the virtual devices) is driven against the fixture by the
        # accessibility test; here the button is only found.
        screen.find("Open Audio Settings", "push button", within=sheet)
        screen.screenshot("55-calling-apps-started")
    finally:
        _end_fixture(run)
    screen.press("Done")
    screen.wait_gone("Settings", "dialog")
    frame_shows(screen)
