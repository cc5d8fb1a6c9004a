"""The calling-app setup page: the installed calling applications, their guidance, the web setup,
and automatic setup driving a calling application (the test fixture, installed as Linphone and as
FaceTime) through the accessibility bus."""

import os
import signal

from scenario import step, frame_shows

FIXTURE = "ombrelo-fixture-calling-app"
# The session controls' primary actions, as they name them before and while a session runs.
START_CONTROLS = ("Start translation", "Start transcript")
STOP_CONTROLS = ("Stop translation", "Stop transcript", "Stop session", "Stop")


def _applications_folder(run):
    folder = os.path.join(run.stage.env["XDG_DATA_HOME"], "applications")
    os.makedirs(folder, exist_ok=True)
    return folder


def _report_file(run, name):
    """Where the fixture started as `name` appends each choice it was made to take."""
    return os.path.join(run.stage.root, f"calling-app-{name.lower()}.report")


def _reported(run, name):
    try:
        with open(_report_file(run, name)) as report:
            return [line.strip() for line in report]
    except FileNotFoundError:
        return []


def _install_fixture_as(run, name, file_name, sections, device_menu=True):
    program = os.path.join(run.stage.build_dir, "bin", FIXTURE)
    menu = "" if device_menu else " --no-device-menu"
    with open(os.path.join(_applications_folder(run), file_name), "w") as entry:
        entry.write(f"[Desktop Entry]\nType=Application\nName={name}\n"
                    f"Exec={program} --app-name {name} --sections {sections}{menu} --report {_report_file(run, name)}\n")


def _install_calling_apps(run):
    """Desktop entries in the stage's own applications folder: Linphone runs the fixture, WhatsApp is web-only."""
    # Like Linphone, no menu named after a settings section: the section search takes the first
    # element whose text starts with the section's name, which would be such a menu.
    _install_fixture_as(run, "Linphone", "linphone.desktop", "General,Audio", device_menu=False)
    with open(os.path.join(_applications_folder(run), "net.whatsapp.WhatsApp.desktop"), "w") as entry:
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
    run.screen.wait_for(lambda: not _fixture_processes(run), "the calling application ended", timeout=20)


def _open_calling_apps_page(screen):
    screen.press("Settings")
    sheet = screen.find("Settings", "dialog")
    screen.find("Calling apps", "push button", within=sheet).do_action("Press")
    screen.find("Calling app setup", within=sheet)
    return sheet


def _close_settings(screen):
    screen.press("Done")
    screen.wait_gone("Settings", "dialog")


def _publish_virtual_devices(run):
    """The page sets a calling app up only once the program has published its virtual devices,
    which a live session's preparation does. Whatever ran before, a session started and stopped
    here gets them published."""
    screen = run.screen
    sheet = _open_calling_apps_page(screen)
    ready = not screen.exists("Virtual audio is not ready", "label")
    _close_settings(screen)
    if ready:
        return
    start = next((name for name in START_CONTROLS if screen.exists(name, "push button", predicate=lambda e: e.enabled)), None)
    assert start, "no start control to prepare the virtual devices with\n" + screen.tree()
    screen.press(start)
    screen.find("Live session", "label", timeout=60)
    stop = next((name for name in STOP_CONTROLS if screen.exists(name, "push button", predicate=lambda e: e.enabled)), None)
    assert stop, "no stop control while the session runs\n" + screen.tree()
    screen.press(stop)
    screen.find("Session complete", "label", timeout=60)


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

        screen.screenshot("55-calling-apps-started")
    finally:
        _end_fixture(run)
    _close_settings(screen)
    frame_shows(screen)


@step("automatic setup raises a running calling app, opens its audio settings and picks both devices in another's menus")
def calling_app_automatic_setup(run):
    screen = run.screen
    _install_calling_apps(run)
    for name in ("Linphone", "FaceTime"):
        if os.path.exists(_report_file(run, name)):
            os.remove(_report_file(run, name))
    _publish_virtual_devices(run)
    try:
        sheet = _open_calling_apps_page(screen)
        screen.press("Linphone, installed")
        screen.press("Open Linphone for manual setup")
        screen.find("Linphone, running", "push button", within=sheet, timeout=60)
        screen.wait_for(lambda: "ready" in _reported(run, "Linphone"), "the calling app's window", timeout=30)
        screen.find("Microphone", "label", within=sheet)
        screen.find("OmbriAI Mic", "label", within=sheet)
        screen.find("OmbriAI Speaker", "label", within=sheet)

        # Clicked with the mouse, as a user does: the click gives the sheet the keyboard (there is
        # no window manager; a click is what activates a window), so the running app must be raised
        # again for its settings shortcut to reach it.
        screen.click(screen.find("Open Audio Settings", "push button", within=sheet, predicate=lambda e: e.enabled))
        screen.find("Working...", "push button", within=sheet, timeout=10)
        screen.find("Opening Linphone audio settings", "label", within=sheet, timeout=10)
        screen.screenshot("55-calling-apps-configuring")
        screen.find("Audio settings opened", "label", within=sheet, timeout=60)
        screen.find("In Linphone, choose OmbriAI Mic for Microphone or Input, then choose OmbriAI Speaker for Speaker or Output.",
                    "label", within=sheet)
        screen.find("Open Audio Settings", "push button", within=sheet, predicate=lambda e: e.enabled)
        reported = _reported(run, "Linphone")
        assert "shortcut=settings" in reported, f"the settings shortcut did not reach the raised app: {reported}"
        assert "settings=shown" in reported and "section=Audio" in reported, reported
        screen.screenshot("55-calling-apps-settings-opened")
        _end_fixture(run)

        # An app whose devices are items of its menus (the catalogue's FaceTime, here the fixture
        # again): not running, so started, then both devices picked in its menu.
        # The page reads the installed apps again when it is shown.
        _install_fixture_as(run, "FaceTime", "facetime.desktop", "General")
        _close_settings(screen)
        sheet = _open_calling_apps_page(screen)
        screen.press("FaceTime, installed", timeout=30)
        screen.find("Manual setup for FaceTime", "label", within=sheet)
        screen.press("Configure FaceTime")
        screen.find("Configuring FaceTime", "label", within=sheet, timeout=10)
        screen.find("Audio configured", "label", within=sheet, timeout=90)
        screen.find("FaceTime now uses OmbriAI Mic and OmbriAI Speaker.", "label", within=sheet)
        screen.find("FaceTime, running", "push button", within=sheet, timeout=20)
        reported = _reported(run, "FaceTime")
        assert "microphone=OmbriAI Mic" in reported and "speaker=OmbriAI Speaker" in reported, reported
        assert "microphone=OmbriAI Mic 2" not in reported, reported
        screen.screenshot("55-calling-apps-configured")
    finally:
        _end_fixture(run)
    _close_settings(screen)
    frame_shows(screen)
