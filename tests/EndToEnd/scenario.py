"""The steps of the end-to-end test, in the order a user meets them.

Each step is a function of the run (run.stage, run.screen, run.browser) decorated with @step; it
acts through the screen as a user would, checks what the window then shows, and saves a
screenshot of the state it reached. A new screen adds its steps where the user meets it.
Elements are found by the accessible names and roles the window gives them.
"""

import json
import os
import subprocess
import tempfile
import urllib.parse

from screen import ScreenError
from stage import Stage
from waiting import TIME_SCALE, wait_until

STEPS = []


class Step:
    def __init__(self, name, function, live):
        self.name = name
        self.run = function
        self.live = live


def step(name, live=False):
    """A step of the run. The live ones (start, sign in, a live session on the sound server, quit)
    also make the short run against the other sound server (end_to_end.py --live-only)."""
    def register(function):
        STEPS.append(Step(name, function, live))
        return function
    return register


SIGN_IN = "Sign in with Google"
CHECK_SERVER = "Check server status"
MAINTENANCE = "System maintenance"
LANGUAGE_SETUP = "Choose your app language"
DIAGNOSTICS_QUESTION = "Share diagnostics?"


def sign_in_screen_shows(screen):
    screen.find("Sign in")
    screen.find("OmbriAI", "label")
    screen.find("Real-time bilingual voice conversations", "label")
    for benefit in ("Live voice translation", "Conversation history", "Private local audio"):
        screen.find(benefit, "label")


def frame_shows(screen):
    """The signed-in frame: the navigator, the workspace and the session controls."""
    screen.find("Signed-in window", timeout=30)
    for pane in ("Session navigator", "Conversation workspace", "Session controls"):
        screen.find(pane)


def navigator_session_row(screen, title):
    """The navigator's row of the saved session with this title, scrolled wholly into view as a
    user scrolls to it: the sessions of the run come first, so an earlier one sits further down
    (after midnight below a "Yesterday" heading too), and a click on a row cut off at the list's
    foot lands on the footer's buttons."""
    navigator = screen.find("Session navigator")
    sessions = screen.find("Saved sessions", role="list", within=navigator, timeout=30)
    named = lambda e: e.name.startswith(title)
    for _ in range(20):
        try:
            row = screen.find(role="list item", within=sessions, timeout=2, predicate=named)
            if row.visible_extents()[3] >= row.extents()[3]:
                return row
        except ScreenError:
            pass
        screen.scroll_down(sessions)
    return screen.find(role="list item", within=sessions, timeout=30, predicate=named)


ENGLISH = "English (United States)"


LANGUAGE_PICKERS = ("Conversation language", "My language", "Partner language")


def prepared_languages_show(screen):
    """The window prepares every session in languages it can hear: on this machine (PocketSphinx's
    US English model only) each language picker names English, whatever the profile says."""
    def shown():
        return {name: pickers[0].description for name in LANGUAGE_PICKERS for pickers in [screen.all_now(name, "push button")] if pickers}

    screen.wait_for(lambda: shown() and all(language == ENGLISH for language in shown().values()),
                    f"the language pickers name {ENGLISH}", timeout=30)


def choose_english_on_both_sides(screen):
    """Chooses English in each of the column's language pickers. A picker's list is a popup beside it
    (on whichever side the screen has room) that the accessibility tree does not reach, so its first
    row (English, the list being in order) is clicked where the popup shows, until the picker names
    English."""
    for name in LANGUAGE_PICKERS:
        pickers = screen.all_now(name, "push button")
        # A picker that already names English is left shut: opened, its list stayed over the frame
        # whenever it showed after the check for it, and took the next click.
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

        def list_shut():
            if screen.popup_extents() is None:
                return True
            screen.key("Escape")  # a list still open over the frame
            return False

        screen.wait_for(list_shut, f"{name}'s list shut", timeout=10)



def ends_cleanly(run):
    status = run.wait_for_exit()
    assert status == 0, f"the program ended with status {status}\n" + run.stage.program.log_tail()


# What the status line must never say on the README's path in normal use: the false alarms a
# newcomer met there (a route "not applied" at first launch, a helper that "could not" resume after
# a good stop, a lock failure blamed on the computer).
FALSE_ALARMS = ("could not", "Reload audio devices", "restart the computer", "Audio devices reloaded, but", "helper is unavailable",
                "temporarily unavailable while system maintenance")
HELPER_NOT_INSTALLED = "The background audio helper is not installed for this copy of OmbriAI"


def status_alarms(screen):
    return [label.name for label in screen.all_now(role="label")
            if any(alarm in label.name for alarm in FALSE_ALARMS)]


@step("the window opens on the sign-in screen", live=True)
def opens_on_sign_in(run):
    screen = run.start_program()
    screen.find("OmbriAI", "frame")
    sign_in_screen_shows(screen)
    assert screen.find(SIGN_IN, "push button").enabled, "the sign-in button is disabled before anything runs"
    assert not screen.exists(MAINTENANCE, "label")
    screen.screenshot("01-sign-in")


def answer_language_setup(screen):
    """The first launch asks for the interface language over the sign-in screen; English stays."""
    sheet = screen.find(LANGUAGE_SETUP, "dialog", timeout=30)
    screen.find("Interface language", within=sheet)
    screen.screenshot("02-language-setup")
    screen.find("Continue", "push button", within=sheet, predicate=lambda e: e.enabled).do_action("Press")
    screen.wait_gone(LANGUAGE_SETUP, "dialog")


def answer_diagnostics_question(screen):
    """Once signed in, the diagnostics question follows (minimal reports)."""
    prompt = screen.find(DIAGNOSTICS_QUESTION, "dialog", timeout=30)
    screen.screenshot("02-diagnostics-question")
    screen.find("Use minimal reports", "push button", within=prompt, predicate=lambda e: e.enabled).do_action("Press")
    screen.wait_gone(DIAGNOSTICS_QUESTION, "dialog")


@step("signing in through the identity provider reaches the frame", live=True)
def signs_in(run):
    screen = run.screen
    answer_language_setup(screen)
    screen.press(SIGN_IN)
    address = run.browser.wait_for_opened()
    query, listener_page = run.browser.complete_authorization(address)
    # The browser opener's argument (which any local user can read) is the listener's start
    # address: nothing of the authorization is in it.
    for secret in ("state", "nonce", "code_challenge", "redirect_uri"):
        assert query.get(secret) and query[secret] not in urllib.parse.unquote(address), (secret, address)
    # The clients named at run time reach the identity provider; the code comes back to a loopback listener.
    assert query.get("client_id") == Stage.CLIENT_ID, query
    assert query.get("audience") == Stage.SERVER_CLIENT_ID, query
    assert query.get("code_challenge_method") == "S256", query
    redirect = urllib.parse.urlsplit(query.get("redirect_uri", ""))
    assert redirect.scheme == "http" and redirect.hostname == "127.0.0.1", query
    assert listener_page.status == 200, listener_page
    answer_diagnostics_question(screen)
    frame_shows(screen)
    assert not screen.exists(SIGN_IN, "push button")
    assert not screen.exists("Maintenance banner")
    screen.screenshot("02-frame")


@step("New session prepares a session that Start turns into a live session", live=True)
def new_session_starts(run):
    """As a new user does right after signing in: New session, then Start, with nothing chosen first."""
    from screens import speech

    screen = run.screen
    screen.find("New session", "push button", timeout=30, predicate=lambda e: e.enabled).do_action("Press")
    prepared_languages_show(screen)
    assert not status_alarms(screen), status_alarms(screen)
    screen.find(role="push button", timeout=30, predicate=lambda e: e.name in speech.START_NAMES and e.enabled).do_action("Press")
    screen.find("Live session", "label", timeout=60)
    stop = screen.find("Stop", "push button", timeout=60, predicate=lambda e: e.enabled)
    assert not status_alarms(screen), status_alarms(screen)
    screen.screenshot("03-new-session-live")
    stop.do_action("Press")
    screen.find(role="push button", timeout=60, predicate=lambda e: e.name in speech.START_NAMES + ("Continue",) and e.enabled)
    screen.find("New session", "push button", timeout=30, predicate=lambda e: e.enabled).do_action("Press")
    prepared_languages_show(screen)


@step("a sheet opens over the frame and closes with Done, another with Escape")
def sheets(run):
    screen = run.screen
    screen.press("Settings")
    sheet = screen.find("Settings", "dialog")
    screen.find("Done", "push button", within=sheet)
    screen.screenshot("03-settings-sheet")
    screen.press("Done")
    screen.wait_gone("Settings", "dialog")
    frame_shows(screen)

    screen.press("Account")
    screen.find("Account", "dialog")
    screen.wait_for(lambda: screen.find("Account", "dialog").active, "the sheet has the keyboard")
    screen.key("Escape")
    screen.wait_gone("Account", "dialog")
    frame_shows(screen)
    screen.screenshot("04-sheet-closed")


# Each screen adds its steps in screens/<NN>_<surface>.py (`from scenario import step, frame_shows`);
# they run here, signed in on the frame, in the order of their file names, and each ends with the
# frame showing and no sheet open.
def _load_screen_steps():
    import importlib
    import pathlib
    import os
    folder = pathlib.Path(__file__).resolve().parent / "screens"
    # OMBRELO_E2E_SCREENS (e.g. "55", or "60,95" for a step and the one that builds on it) runs only
    # the screens whose file names start so, while one screen's steps are being written; the test's
    # command never sets it.
    only = [prefix for prefix in os.environ.get("OMBRELO_E2E_SCREENS", "").split(",") if prefix]
    for path in sorted(folder.glob("[0-9]*.py")):
        if only and not any(path.stem.startswith(prefix) for prefix in only):
            continue
        importlib.import_module("screens." + path.stem)


_load_screen_steps()


@step("quitting from the menu ends the program cleanly")
def quits_from_menu(run):
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)


@step("a start while the backend is in maintenance shows the maintenance card")
def maintenance_at_start(run):
    run.stage.set_backend_maintenance(True)
    screen = run.start_program()
    screen.find(MAINTENANCE, "label", timeout=30)
    screen.find("Your saved session and settings on this computer are unchanged.", "label")
    assert not screen.exists(SIGN_IN, "push button")
    screen.screenshot("05-maintenance-card")
    # Still in maintenance: the card stays and no error is added.
    asked = len(run.stage.backend_requests())
    screen.press(CHECK_SERVER)
    screen.wait_for(lambda: len(run.stage.backend_requests()) > asked, "the check asked the backend")
    # While it runs the button is named "Checking server status"; this name comes back once it ended.
    screen.find(CHECK_SERVER, "push button", timeout=30, predicate=lambda e: e.enabled)
    screen.find(MAINTENANCE, "label")
    assert not screen.exists(predicate=lambda e: e.description == "Sign-in error"), screen.tree()


@step("once maintenance ends, checking again restores the saved sign-in")
def maintenance_over(run):
    screen = run.screen
    run.stage.set_backend_maintenance(False)
    screen.press(CHECK_SERVER)
    screen.wait_gone(MAINTENANCE, "label", timeout=30)
    frame_shows(screen)
    screen.screenshot("06-restored-after-maintenance")


@step("a second start raises the running window and ends at once")
def single_instance(run):
    first = run.stage.program
    second = run.stage.start_program()
    run.stage.program = second
    try:
        ends_cleanly(run)
    finally:
        run.stage.program = first
    assert first.running(), "the first program ended when the second started"
    frame_shows(run.screen)


def speak_into(stage, sink, sentence):
    """Renders an English sentence with espeak-ng and plays it into a sink of the private server."""
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "phrase.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "130", "-w", wav, sentence], check=True, timeout=30 * TIME_SCALE)
        subprocess.run(["paplay", "-d", sink, wav], env=stage.env, check=True, timeout=60 * TIME_SCALE)


def transcript_rows(screen):
    if not screen.exists("Conversation transcript", "list"):  # the empty state until the first phrase
        return []
    return [row for row in screen.find("Conversation transcript", "list").children() if row.name]


@step("SIGTERM in the middle of a live session ends the program cleanly", live=True)
def terminates_during_session(run):
    """A session runs on the private sound server (both sides heard and transcribed) and the program
    is terminated while it runs: it ends with status 0, which under the sanitizer build also means
    nothing leaked."""
    screen = run.screen
    if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
        screen.press("New session")
    prepared_languages_show(screen)
    start = screen.find(role="push button", timeout=30,
                        predicate=lambda e: e.name in ("Start translation", "Start transcript") and e.enabled)
    start.do_action("Press")
    screen.find("Live session", "label", timeout=60)
    speak_into(run.stage, "ombriai_speaker", "could you send the report by friday morning")
    speak_into(run.stage, "e2e_microphone.feed", "yes I will send the report on friday")
    screen.wait_for(lambda: any(row.name.startswith("Partner") for row in transcript_rows(screen)), "a partner row", timeout=90)
    screen.wait_for(lambda: any(row.name.startswith("You") for row in transcript_rows(screen)), "a row of the user", timeout=90)
    screen.screenshot(f"99-live-on-{run.stage.sound_server_kind}")
    run.stage.program.process.terminate()
    ends_cleanly(run)


@step("the README's command, scripts/run, for a new user: sign in, a session hears English and stops")
def readme_path(run):
    """`scripts/run` itself, as a new user runs it in a desktop session: a home of their own, the local
    backend and the virtual devices made by scripts/run, the system's ownership lock. The keyring
    still holds the earlier user's login, which scripts/run's backend does not know: the window
    drops it and asks for a sign-in, as after any expired session."""
    import readme_run
    from screen import Screen
    from screens import speech

    stage = run.stage
    # The devices are the run's to make, as on a fresh machine.
    down = stage.virtual_audio("down")
    assert down.returncode == 0, down.stderr
    scripts_run, program = readme_run.start(stage)
    stage.program = program
    try:
        screen = run.screen = Screen(stage, run.screenshot_dir).attach(120)
        screen.find("OmbriAI", "frame")
        answer_language_setup(screen)
        sign_in_screen_shows(screen)
        screen.press(SIGN_IN)
        query, listener_page = run.browser.complete_authorization(run.browser.wait_for_opened())
        # The clients scripts/run names for its own local backend.
        assert query.get("client_id") == "ombriai-desktop.local.dev-backend", query
        assert listener_page.status == 200, listener_page
        answer_diagnostics_question(screen)
        frame_shows(screen)
        assert "OmbriAI Mic (source ombriai_mic): present" in stage.virtual_audio("status").stdout, "scripts/run made no virtual devices"
        # Once the devices are loaded the status line says plainly that no helper serves this copy.
        screen.wait_for(lambda: screen.exists(predicate=lambda e: e.name.startswith(HELPER_NOT_INSTALLED)),
                        "the status line tells that the audio helper is not installed", timeout=60)
        assert not status_alarms(screen), status_alarms(screen)
        screen.screenshot("00-readme-frame")

        prepared_languages_show(screen)
        screen.find(role="push button", timeout=30, predicate=lambda e: e.name in speech.START_NAMES and e.enabled).do_action("Press")
        stop = screen.find("Stop", "push button", timeout=60, predicate=lambda e: e.enabled)
        speech.speak_into(stage, "e2e_microphone.feed", "yes I will send the report on friday")
        screen.wait_for(lambda: any(row.name.startswith("You") for row in speech.transcript_rows(screen)),
                        "the spoken English in the transcript", timeout=90)
        assert not status_alarms(screen), status_alarms(screen)
        screen.screenshot("00-readme-session")
        stop.do_action("Press")
        screen.find(role="push button", timeout=60, predicate=lambda e: e.name in speech.START_NAMES + ("Continue",) and e.enabled)
        screen.wait_for(lambda: not status_alarms(screen) and screen.exists(predicate=lambda e: e.name.startswith("Audio stopped.")),
                        "a calm status line after the stop", timeout=30)
        screen.screenshot("00-readme-stopped")
        readme_run_while_running(run)

        screen.choose_menu("File", "Quit")
        status = scripts_run.wait(60)
        assert status == 0, f"scripts/run ended with {status}\n" + scripts_run.log_tail(60)
        readme_run_again_signed_in(run)
        reminders_while_closed(run, scripts_run)
    finally:
        stage.program = None
        run.screen = None
        if scripts_run.running():
            scripts_run.stop()
        user = readme_run.user_environment(stage, "readme-user")
        readme_run.end(readme_run.processes_of(user, os.path.join(stage.build_dir, "bin", "ombriai")) +
                       readme_run.processes_of(user, os.path.join(stage.build_dir, "bin", "OmbriAI Audio Helper")))


def _user_processes(run, program):
    import readme_run
    return readme_run.processes_of(readme_run.user_environment(run.stage, "readme-user"), os.path.join(run.stage.build_dir, "bin", program))


def readme_run_while_running(run):
    """A second `scripts/run` while the program runs: it brings the running window forward, says
    so, and starts nothing (no second local backend, no second program)."""
    import readme_run

    screen = run.screen
    backends = _user_processes(run, "dev-backend")
    assert len(backends) == 1, f"{len(backends)} local backends before the second run"
    second = readme_run.run_scripts_run(run.stage, log="scripts-run-again")
    status = second.wait(120)
    assert status == 0, f"the second scripts/run ended with {status}\n" + second.log_tail(60)
    assert "already runs" in second.log_text(), "the second scripts/run did not say that OmbriAI runs:\n" + second.log_tail(60)
    assert _user_processes(run, "dev-backend") == backends, "the second scripts/run started another local backend"
    assert len(_user_processes(run, "ombriai")) == 1, "the second scripts/run left a second program"
    assert run.stage.program.running()
    frame_shows(screen)


def readme_run_again_signed_in(run):
    """`scripts/run` again after the program ended (a new local backend): the window opens signed
    in, on the frame, as the user left it."""
    import readme_run
    from screen import Screen

    stage = run.stage
    again, program = readme_run.start(stage, log="scripts-run-signed-in")
    stage.program = program
    try:
        screen = run.screen = Screen(stage, run.screenshot_dir).attach(120)
        frame_shows(screen)
        assert not screen.exists(SIGN_IN, "push button"), "the second start asks for a sign-in again"
        screen.screenshot("00-readme-second-start-signed-in")
        screen.choose_menu("File", "Quit")
        status = again.wait(60)
        assert status == 0, f"scripts/run ended with {status}\n" + again.log_tail(60)
    finally:
        if again.running():
            again.stop()


def reminders_while_closed(run, scripts_run):
    """After scripts/run has ended, its build's helper stays and shows the user's reminders, and a
    click on one runs scripts/run again, which starts the program."""
    import readme_run

    stage = run.stage
    user = readme_run.user_environment(stage, "readme-user")
    helper = readme_run.processes_of(user, os.path.join(stage.build_dir, "bin", "OmbriAI Audio Helper"), "--reminders-only")
    assert len(helper) == 1, f"scripts/run left {len(helper)} reminder helpers running\n" + scripts_run.log_tail(60)
    stage.start_notification_server()
    shown = int(stage.dunstctl("count", "displayed") or 0)
    stage.add_pending_reminder("readme-item", "readme-session", "Send the report", seconds=2,
                               data_folder=os.path.join(user["XDG_DATA_HOME"], "Ombrelo"))
    assert wait_until(lambda: int(stage.dunstctl("count", "displayed") or 0) > shown, 60), \
        "the build's helper did not show the reminder while the program was closed"
    stage.dunstctl("action", "0")
    program = os.path.join(stage.build_dir, "bin", "ombriai")
    assert wait_until(lambda: readme_run.processes_of(user, program), 120), \
        "a click on the reminder did not start the program through scripts/run"
    # Its window opens signed in: the click's run kept the user's sign-in.
    from screen import Screen
    from stage import Adopted
    stage.program = Adopted("ombriai", readme_run.processes_of(user, program)[0], scripts_run.log_text, stage._reaper)
    screen = run.screen = Screen(stage, run.screenshot_dir).attach(120)
    frame_shows(screen)
    assert not screen.exists(SIGN_IN, "push button"), "the reminder's click opened the sign-in screen"
    screen.screenshot("00-readme-reminder-opened-signed-in")
    # The click's run: its program quits as from Quit, and the run's own local backend goes with it.
    again = readme_run.processes_of(user, "/usr/bin/bash", "scripts/run")
    readme_run.end(readme_run.processes_of(user, program))
    assert wait_until(lambda: not any(readme_run.processes_of(user, "/usr/bin/bash", "scripts/run")), 60), \
        f"scripts/run (processes {again}) did not end after its program"

    # The reminder shows the program's icon: the server found the picture the notification named
    # (dunst keeps the path of the icon it showed with each closed notification).
    shown = int(stage.dunstctl("count", "displayed") or 0)
    stage.add_pending_reminder("readme-icon", "readme-session", "Check the icon", seconds=1,
                               data_folder=os.path.join(user["XDG_DATA_HOME"], "Ombrelo"))
    assert wait_until(lambda: int(stage.dunstctl("count", "displayed") or 0) > shown, 60), "the second reminder was not shown"
    stage.dunstctl("close-all")
    history = json.loads(stage.dunstctl("history") or "{}")
    icons = [entry.get("icon_path", {}).get("data", "") for group in history.get("data", []) for entry in group
             if entry.get("appname", {}).get("data") == "OmbriAI"]
    assert icons and all(icon.endswith("/dev.ombrelo.app.png") and os.path.isfile(icon) for icon in icons), \
        f"the reminder's icon was not found by the notification server: {icons}"
