"""The calling-app setup page: the installed calling applications, their guidance, the web setup,
and automatic setup driving calling applications through the accessibility bus: Debian's Mumble,
started as its user starts it, and the test fixture (installed as Linphone and as FaceTime) for the
other cases."""

import os
import signal
import subprocess

import pyatspi

from screen import ScreenError, walk

from scenario import step, frame_shows
from screens.window_tools import bring_to_front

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
    # Clicked as a user does: an accessibility action that builds a sheet or a page may take
    # longer on a busy machine than the accessibility bus waits for its reply.
    screen.click(screen.find("Settings", "push button", predicate=lambda e: e.enabled))
    sheet = screen.find("Settings", "dialog")
    screen.click(screen.find("Calling apps", "push button", within=sheet))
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
        sheet = _open_calling_apps_page(screen)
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
        screen.find("Go to Menu button (top right) > Preferences > Audio.", "label", within=sheet)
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

        # Clicked with the mouse, as a user does, back in OmbriAI's window: the calling app opened in
        # front of it. The fixture is laid out as Linux applications are: its settings open modally
        # from Edit > Preferences…, with no shortcut.
        bring_to_front(screen, "Settings")
        screen.click(screen.find("Open Audio Settings", "push button", within=sheet, predicate=lambda e: e.enabled))
        screen.find("Working...", "push button", within=sheet, timeout=10)
        screen.find("Opening Linphone audio settings", "label", within=sheet, timeout=10)
        screen.screenshot("55-calling-apps-configuring")
        screen.find("Audio settings opened", "label", within=sheet, timeout=60)
        screen.find("In Linphone, choose OmbriAI Mic for Microphone or Input, then choose OmbriAI Speaker for Speaker or Output.",
                    "label", within=sheet)
        screen.find("Open Audio Settings", "push button", within=sheet, predicate=lambda e: e.enabled)
        reported = _reported(run, "Linphone")
        assert "settings=shown" in reported and "section=Audio" in reported, reported
        assert "shortcut=settings" not in reported and "settings=closed" not in reported, \
            f"no shortcut guessed, and the modal settings the setup opened stay open: {reported}"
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


# Mumble as its user has set it up: the audio and certificate wizards of its first start done (a
# certificate in the backup file Mumble itself writes, read on start), PulseAudio as its sound
# system, and the public server list off (the stage has no network).
MUMBLE_SETTINGS = """[General]
lastupdate=2

[audio]
input=PulseAudio
output=PulseAudio

[ui]
disablepubliclist=true
"""


def _prepare_mumble(run):
    env = run.stage.env
    config = os.path.join(env["XDG_CONFIG_HOME"], "Mumble")
    os.makedirs(config, exist_ok=True)
    with open(os.path.join(config, "Mumble.conf"), "w") as settings:
        settings.write(MUMBLE_SETTINGS)
    documents = os.path.join(env["HOME"], "Documents")
    os.makedirs(documents, exist_ok=True)
    key, certificate = os.path.join(run.stage.root, "mumble-key.pem"), os.path.join(run.stage.root, "mumble-cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", certificate, "-days", "30",
                    "-subj", "/CN=OmbriAI tester"], check=True, capture_output=True, env=env, timeout=60)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-passout", "pass:", "-name", "OmbriAI tester",
                    "-keypbe", "PBE-SHA1-3DES", "-certpbe", "PBE-SHA1-3DES", "-macalg", "sha1",
                    "-out", os.path.join(documents, "MumbleAutomaticCertificateBackup.p12")],
                   check=True, capture_output=True, env=env, timeout=60)


def _mumble_application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        application = desktop.getChildAtIndex(i)
        try:
            if application is not None and application.get_process_id() == pid:
                return application
        except Exception:
            continue
    return None


def _mumble_settings_window(mumble):
    for i in range(mumble.childCount):
        window = mumble.getChildAtIndex(i)
        if window is not None and window.name == "Mumble Configuration":
            return window
    return None


def _showing(window, role, name=None):
    return [a for a in walk(window, showing_only=True) if a.getRoleName() == role and (name is None or a.name == name)]


def _click_center(accessible):
    extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    pyatspi.Registry.generateMouseEvent(extents.x + extents.width // 2, extents.y + extents.height // 2, pyatspi.MOUSE_B1C)


def _device_box(window):
    """The page's device choice: the box after the one naming the sound system (PulseAudio)."""
    boxes = _showing(window, "combo box")
    for index, box in enumerate(boxes[:-1]):
        if box.name == "PulseAudio":
            return boxes[index + 1]
    return None


def _choose_device(screen, window, device):
    """As the user: opens the device box with a click and clicks the device in its list; a click
    that did not take (Mumble refills the list as PulseAudio reports its devices, and its list may
    still be moving into place) is made again, as a user does."""
    box = screen_wait_value(screen, lambda: _device_box(window), "Mumble's device box")
    for attempt in range(3):
        if box.name == device:
            return box
        _click_center(box)
        items = box.getChildAtIndex(0)
        item = screen_wait_value(screen, lambda: next((items.getChildAtIndex(j) for j in range(items.childCount)
                                                        if items.getChildAtIndex(j).name == device
                                                        and items.getChildAtIndex(j).getState().contains(pyatspi.STATE_SHOWING)), None),
                                 f"{device} in Mumble's open device list")
        _wait_in_place(screen, item, f"{device} in Mumble's open device list")
        _click_center(item)
        try:
            screen.wait_for(lambda: box.name == device, f"Mumble's device box shows {device}", timeout=8)
            return box
        except ScreenError:
            if attempt == 2:
                raise
            if items.getState().contains(pyatspi.STATE_SHOWING):
                screen.key("Escape")


def _wait_in_place(screen, accessible, what):
    """Until the element stands where it stood a moment ago (a list that opens slides into place)."""
    seen = []

    def still():
        extents = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
        now = (extents.x, extents.y, extents.width, extents.height)
        same = bool(seen) and seen[-1] == now
        seen.append(now)
        return same

    screen.wait_for(still, f"{what} in place", timeout=10)


def screen_wait_value(screen, probe, what, timeout=30):
    found = []

    def present():
        value = probe()
        if value is not None:
            found.append(value)
        return value is not None

    screen.wait_for(present, what, timeout=timeout)
    return found[0]


@step("automatic setup opens Mumble's audio settings on its input page and names the OmbriAI devices to choose there")
def calling_app_mumble(run):
    screen = run.screen
    _prepare_mumble(run)
    _publish_virtual_devices(run)
    # Started as its user starts it, with nothing of this test's in its environment.
    mumble_process = run.stage._child("mumble", ["mumble"], env=dict(run.stage.env))
    try:
        mumble = screen_wait_value(screen, lambda: _mumble_application(mumble_process.pid), "Mumble on the accessibility bus", timeout=60)
        screen.wait_for(lambda: any(a.getRoleName() == "menu item" and a.name == "Configure" for a in walk(mumble, showing_only=True)),
                        "Mumble's main window with its menus", timeout=60)

        sheet = _open_calling_apps_page(screen)
        screen.press("Mumble, running", timeout=30)
        screen.find("Manual setup for Mumble", "label", within=sheet)
        screen.find("Go to Configure > Settings... > Audio Input.", "label", within=sheet)
        screen.screenshot("55-calling-apps-mumble")
        screen.click(screen.find("Open Audio Settings", "push button", within=sheet, predicate=lambda e: e.enabled))
        screen.find("Opening Mumble audio settings", "label", within=sheet, timeout=10)
        screen.find("Audio settings opened", "label", within=sheet, timeout=90)
        screen.find("In Mumble, choose OmbriAI Mic for Microphone or Input, then choose OmbriAI Speaker for Speaker or Output.",
                    "label", within=sheet)
        screen.screenshot("55-calling-apps-mumble-settings-opened")

        # Mumble's own tree: its settings are open (the setup left the dialog it opened alone), on
        # the audio input page, with PulseAudio as the sound system.
        window = screen_wait_value(screen, lambda: _mumble_settings_window(mumble), "Mumble's settings window")
        page = screen_wait_value(screen, lambda: next(iter(_showing(window, "list item", "Audio Input")), None), "the Audio Input page")
        assert page.getState().contains(pyatspi.STATE_SELECTED), "Mumble's settings are not on Audio Input"
        screen_wait_value(screen, lambda: _device_box(window), "the sound system of Mumble's input page")

        # The user chooses the devices there, as the page says.
        microphone = _choose_device(screen, window, "OmbriAI Mic")
        screen.screenshot("55-calling-apps-mumble-input")
        _click_center(screen_wait_value(screen, lambda: next(iter(_showing(window, "list item", "Audio Output")), None), "the Audio Output page"))
        screen.wait_for(lambda: any(a.getRoleName() == "label" and a.name == "Default Jitter Buffer" for a in walk(window, showing_only=True)),
                        "Mumble's output page")
        speaker = _choose_device(screen, window, "OmbriAI Speaker")
        screen.screenshot("55-calling-apps-mumble-output")
        assert (microphone.name, speaker.name) == ("OmbriAI Mic", "OmbriAI Speaker"), (microphone.name, speaker.name)
        ok = screen_wait_value(screen, lambda: next(iter(_showing(window, "push button", "OK")), None), "Mumble's OK button")
        ok.queryAction().doAction(0)
        screen.wait_for(lambda: _mumble_settings_window(mumble) is None, "Mumble's settings closed")
    finally:
        mumble_process.stop()
    _close_settings(screen)
    frame_shows(screen)
