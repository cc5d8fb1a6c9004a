"""The floating captions panel over the window during a live conversation, the finished session's
saved outputs and the transcript evidence of its result, and the feedback sheet."""

import json
import os
import re
import subprocess
import tempfile
import time

from scenario import step, frame_shows, prepared_languages_show
from screen import relative_luminance
from stage import Stage
from waiting import TIME_SCALE

PANEL = "Floating conversation captions"
TOOLBAR_SWITCH = "Floating captions"
START_NAMES = ("Start translation", "Start transcript")


def _panel(screen, timeout=20):
    return screen.find(PANEL, timeout=timeout)


def _panel_extents(screen):
    return _panel(screen).extents()


def _click(screen, element):
    """Checkable buttons act on a click: Qt's accessible "Toggle" only flips their state."""
    screen.click(element)


def _dock_button(screen, name):
    """The panel's dock buttons are a two-way choice: checkable buttons."""
    return screen.find(name, predicate=lambda e: e.role in ("check box", "toggle button", "push button") and e.enabled)


def _speak_into(stage, sink, sentence):
    """Renders an English sentence with espeak-ng and plays it into a sink of the private server."""
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "phrase.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "130", "-w", wav, sentence], check=True, timeout=30 * TIME_SCALE)
        subprocess.run(["paplay", "-d", sink, wav], env=stage.env, check=True, timeout=60 * TIME_SCALE)


def _start_new_session(screen):
    """A new session from the navigator when a saved one is open, then the primary action."""
    if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
        screen.press("New session")
    prepared_languages_show(screen)
    start = screen.find(role="push button", timeout=30, predicate=lambda e: e.name in START_NAMES and e.enabled)
    start.do_action("Press")


def _choose_first_menu_entry(screen, opener, chosen):
    """A button's popup menu is off the accessibility tree: the button is clicked and the menu's first
    entry, right below it, clicked where the menu shows it, a second apart (the menu may take a
    moment on a loaded machine); after three tries the menu is closed and opened again."""
    x, y, width, height = opener.extents()
    tries = {"at": 0.0, "count": 0}

    def opened():
        if chosen():
            return True
        if time.monotonic() - tries["at"] < 1.0:
            return False
        tries["at"] = time.monotonic()
        if tries["count"] % 4 == 0:
            if tries["count"]:
                screen.key("Escape")
            screen.click(opener)
        else:
            screen.click_at(x + 30, y + height + 14)
        tries["count"] += 1
        return False

    screen.wait_for(opened, "the first entry of the menu was chosen", timeout=60)


def _captions_switch(screen):
    return screen.find(TOOLBAR_SWITCH, "check box", predicate=lambda e: e.enabled)


def _turn_captions_on(screen):
    """A click on the toolbar's switch; a click the window did not get (the switch stays off) is
    repeated, but a switch that says on while no panel shows is the window's fault."""
    import pyatspi
    for _ in range(3):
        _click(screen, _captions_switch(screen))
        if screen.exists(PANEL) or _wait_quietly(screen, lambda: screen.exists(PANEL)):
            return
        checked = _captions_switch(screen).has_state(pyatspi.STATE_CHECKED)
        assert not checked, "the captions switch says on but no captions panel shows"
        print(" (the click on the captions switch was not taken: again)", end="", flush=True)


def _wait_quietly(screen, condition, timeout=10):
    try:
        screen.wait_for(condition, "", timeout=timeout)
        return True
    except Exception:
        return False


def _panel_label(screen, predicate, timeout=20):
    return screen.find(role="label", timeout=timeout, within=_panel(screen), predicate=predicate)


@step("the floating captions panel shows, docks to either edge and follows a live conversation")
def captions_panel(run):
    screen = run.screen
    if not screen.exists(PANEL):
        _turn_captions_on(screen)
    panel = _panel(screen, timeout=30)
    screen.find("Floating captions", "label", within=panel)
    x, y, width, height = panel.extents()
    assert width >= 300 and height >= 500, (x, y, width, height)
    screen.screenshot("30-captions-panel")

    _click(screen, _dock_button(screen, "Dock captions on the left"))
    screen.wait_for(lambda: _panel_extents(screen)[0] <= 10, "the panel moved to the left edge")
    screen.screenshot("30-captions-docked-left")
    _click(screen, _dock_button(screen, "Dock captions on the right"))
    screen.wait_for(lambda: _panel_extents(screen)[0] + _panel_extents(screen)[2] >= 1270, "the panel went back right")

    # A live conversation: both sides' phrases reach the panel.
    _start_new_session(screen)
    screen.find("Stop", "push button", timeout=60)
    screen.find("Live conversation", "label", within=_panel(screen), timeout=30)
    _speak_into(run.stage, "ombriai_speaker", "could you send the report by friday morning")
    _speak_into(run.stage, "e2e_microphone.feed", "yes I will send the report on friday")
    # The stage's recogniser hears espeak's voice roughly: each side's caption is there, the words vary.
    _panel_label(screen, lambda e: "report" in e.name.lower() or "friday" in e.name.lower(), timeout=90)
    screen.wait_for(lambda: all(screen.all_now(side, "label", within=_panel(screen)) for side in ("Partner", "You")),
                    "a caption of each side", timeout=90)
    screen.screenshot("30-captions-running")

    # A suggested reply asked for from the panel, where the partner's caption offers one.
    offered = screen.all_now("Get suggestion", "push button", within=_panel(screen), predicate=lambda e: e.enabled)
    if offered:
        offered[0].do_action("Press")
        screen.find("Dismiss suggested reply", "push button", within=_panel(screen), timeout=60)
        screen.screenshot("30-captions-suggestion")

    screen.press("Stop")
    screen.find("Session complete", "label", timeout=60)
    _panel_label(screen, lambda e: e.name == "Recent conversation", timeout=30)

    _panel(screen)
    screen.press("Hide floating captions")
    screen.wait_gone(PANEL)
    frame_shows(screen)


CALL_TITLE = "Full Screen Call"


def _wmctrl(run, *arguments):
    subprocess.run(["wmctrl", *arguments], env=run.stage.env, check=True, capture_output=True, timeout=30 * TIME_SCALE)


@step("the floating captions stay above another application's full-screen call")
def captions_over_full_screen(run):
    """A call window of another application goes full screen, as a calling application does at the
    user's wish (the window manager is asked for _NET_WM_STATE_FULLSCREEN), and has the focus: the
    window manager stacks it above every window it manages. The panel must still be seen over it, in
    the X server's stacking order and on the screen."""
    from screens.window_tools import managed_windows, stacking_order, top_level_of, window_titled

    screen = run.screen
    if not screen.exists(PANEL):
        _turn_captions_on(screen)
    _panel(screen, timeout=30)
    call = run.stage._child("full-screen-call", [os.path.join(run.stage.build_dir, "bin", "ombrelo-fixture-calling-app"),
                                                  "--app-name", CALL_TITLE, "--no-settings"])
    try:
        screen.wait_for(lambda: managed_windows(screen, CALL_TITLE), "the call's window is shown", timeout=60)
        window = managed_windows(screen, CALL_TITLE)[0][0]
        _wmctrl(run, "-i", "-r", hex(window), "-b", "add,fullscreen")
        _wmctrl(run, "-i", "-a", hex(window))
        width, height = (int(v) for v in re.search(r"(\d+)x(\d+)", Stage.SCREEN).groups())
        screen.wait_for(lambda: managed_windows(screen, CALL_TITLE)[0][3:] == (width, height), "the call fills the screen", timeout=30)
        assert "_NET_WM_STATE_FULLSCREEN" in subprocess.run(["xprop", "-id", hex(window), "_NET_WM_STATE"], env=run.stage.env,
                                                            capture_output=True, text=True, timeout=30 * TIME_SCALE).stdout

        seen = {}

        def panel_on_top():
            panel_window = window_titled(screen, "Floating captions")
            order = stacking_order(screen)
            above = top_level_of(screen, panel_window) if panel_window is not None else None
            below = top_level_of(screen, window)
            seen.update(panel=panel_window and hex(panel_window), panel_top_level=above and hex(above), call_top_level=hex(below),
                        order=[hex(w) for w in order])
            return above in order and below in order and order.index(above) < order.index(below)

        def wait_on_top(what):
            try:
                screen.wait_for(panel_on_top, what, timeout=30)
            except AssertionError as error:
                # What became of the panel's window: shown or not, in the window manager's care or not.
                tree = (screen._x(["xwininfo", "-root", "-tree"]) or b"").decode(errors="replace")
                states = {window: re.findall(r"(?:Map State|Override Redirect State): \S+", (screen._x(["xwininfo", "-id", window]) or b"").decode(errors="replace"))
                          for window in re.findall(r"(0x[0-9a-f]+) \"Floating", tree)}
                raise AssertionError(f"{error}; last seen: {seen}; the panel's windows: {states}; "
                                     f"panel in the accessible tree: {screen.exists(PANEL)}") from None

        wait_on_top("the captions panel is stacked above the full-screen call")
        # On the screen: the panel's dark surface where it stands, the call's light window beside it.
        x, y, panel_width, panel_height = _panel(screen).extents()
        assert panel_width >= 300 and panel_height >= 500, (x, y, panel_width, panel_height)
        image = screen.pixels()
        shown = image.dominant_colour(x, y, panel_width, panel_height)
        beside = image.dominant_colour(0 if x > width // 2 else width - 100, height // 3, 100, height // 3)
        assert relative_luminance(shown) < 0.1, f"the panel's area shows {shown}, not the panel"
        assert relative_luminance(beside) > 0.5, f"the call's window shows {beside} beside the panel, not a full-screen call"
        screen.screenshot("30-captions-over-full-screen-call")

        # The call takes the focus again (a click into it): the window manager restacks, the panel stays on top.
        _wmctrl(run, "-i", "-a", hex(window))
        wait_on_top("the captions panel is stacked above the call after it took the focus again")

        # The call leaves full screen: the panel is an ordinary window on top again, still shown.
        _wmctrl(run, "-i", "-r", hex(window), "-b", "remove,fullscreen")
        screen.wait_for(lambda: managed_windows(screen, "Floating captions"), "the panel is a managed window again", timeout=30)
        _panel(screen)
    finally:
        call.stop()
    screen.press("Hide floating captions")
    screen.wait_gone(PANEL)
    frame_shows(screen)


@step("the finished session's saved output opens in the saved outputs sheet")
def saved_outputs(run):
    screen = run.screen
    # The session the captions step ran is open and complete; its result is created here.
    screen.find("Session complete", "label", timeout=30)
    # The stopped session is saved before its result is asked for.
    screen.find(role="label", timeout=60, predicate=lambda e: e.name.endswith("· Completed"))
    screen.press("Create output", timeout=30)
    outputs = screen.find("Saved outputs", predicate=lambda e: e.role in ("push button", "menu button", "toggle button")
                          and e.enabled, timeout=90)
    _choose_first_menu_entry(screen, outputs, lambda: screen.exists("Saved outputs", "dialog"))
    sheet = screen.find("Saved outputs", "dialog", timeout=30)
    screen.find(predicate=lambda e: "Summary of" in e.text, within=sheet, timeout=30)
    screen.screenshot("30-saved-outputs")
    screen.close_dialog("Saved outputs")
    frame_shows(screen)


@step("an item of the session's result shows the transcript line it came from")
def outcome_evidence(run):
    screen = run.screen
    review = screen.find("Outcome review", timeout=60)
    evidence = screen.find(role="push button", within=review, timeout=60, predicate=lambda e: e.name.startswith("Evidence at ") and e.enabled)
    evidence.do_action("Press")
    sheet = screen.find("Transcript evidence", "dialog", timeout=30)
    # The quoted line with its speaker.
    screen.find(role="label", within=sheet, predicate=lambda e: e.name in ("You", "Partner"))
    screen.screenshot("30-outcome-evidence")
    screen.close_dialog("Transcript evidence")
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
    screen.close_dialog("Feedback & review")
    frame_shows(screen)
