"""The session controls column and the session navigator: start and stop a session with the
primary action, mute, switch the conversation profile, rename and delete the saved session."""

import json
import os
import uuid

from scenario import step, frame_shows

START_NAMES = ("Start translation", "Start transcript")


def _primary(screen, names, timeout=30, enabled=True):
    """The primary session action, found by one of its titles."""
    return screen.find(role="push button", timeout=timeout,
                       predicate=lambda e: e.name in names and (e.enabled or not enabled))


def _session_rows(screen):
    listing = screen.find("Saved sessions", "list")
    return [row for row in listing.children() if row.name and ", " in row.name]


@step("the primary action starts a session and stops it")
def starts_and_stops(run):
    screen = run.screen
    start = _primary(screen, START_NAMES)
    screen.find("Languages")
    screen.find("Conversation session")
    screen.screenshot("10-controls-idle")
    start.do_action("Press")
    stop = _primary(screen, ("Stop",), timeout=60)
    assert stop.enabled, screen.tree()
    screen.screenshot("10-controls-running")
    stop.do_action("Press")
    _primary(screen, START_NAMES, timeout=60)
    # The stopped session is saved and listed under Today.
    screen.wait_for(lambda: len(_session_rows(screen)) >= 1, "the saved session is listed", timeout=30)
    screen.screenshot("10-controls-stopped")
    frame_shows(screen)


@step("the mute button mutes and unmutes the outgoing microphone")
def mutes(run):
    screen = run.screen
    screen.press("Mute")
    screen.find("Unmute", "push button", timeout=20)
    screen.screenshot("10-muted")
    screen.press("Unmute")
    screen.find("Mute", "push button", timeout=20)


def _profiles_file(stage):
    return os.path.join(stage.env["XDG_DATA_HOME"], "Ombrelo", "conversation-profiles.json")


@step("a second profile is chosen in the profile switcher")
def switches_profile(run):
    screen = run.screen
    stage = run.stage
    # Profiles are made in the profiles sheet; until then the library gets a second one while the
    # program is closed.
    path = _profiles_file(stage)
    run.screen.choose_menu("OmbriAI", "Quit OmbriAI")
    assert run.wait_for_exit() == 0
    with open(path, encoding="utf-8") as handle:
        library = json.load(handle)
    profiles = library["profiles"]
    second = dict(profiles[0])
    second["id"] = str(uuid.uuid4()).upper()
    second["name"] = "Client calls"
    profiles.append(second)
    with open(path, "w", encoding="utf-8") as handle:
        json.dump(library, handle, indent=2, sort_keys=True)
    screen = run.start_program()
    frame_shows(screen)

    switcher = screen.find("Active conversation profile", "push button", timeout=30, predicate=lambda e: e.enabled)
    switcher.do_action("Press")
    row = screen.find("Client calls", "push button", timeout=20)
    screen.screenshot("10-profile-dropdown")
    row.do_action("Press")
    screen.wait_for(lambda: screen.find("Active conversation profile", "push button").description == "Client calls",
                    "the switcher shows the chosen profile", timeout=30)
    frame_shows(screen)


@step("the saved session is renamed and deleted from the navigator")
def renames_and_deletes(run):
    screen = run.screen
    screen.wait_for(lambda: _session_rows(screen), "a saved session is listed", timeout=30)
    screen.right_click(_session_rows(screen)[0])
    screen.find("Rename Session\u2026", "menu item", predicate=lambda e: e.enabled).do_action("Press", "Click", "click")
    screen.find("Rename Session", "dialog")
    screen.type_into("Session name", "Quarterly planning")
    screen.screenshot("10-rename-dialog")
    screen.press("Rename")
    screen.wait_gone("Rename Session", "dialog")
    screen.wait_for(lambda: any(r.name.startswith("Quarterly planning, ") for r in _session_rows(screen)),
                    "the row shows the new name", timeout=30)
    screen.screenshot("10-renamed")

    row = next(r for r in _session_rows(screen) if r.name.startswith("Quarterly planning, "))
    screen.right_click(row)
    screen.find("Delete session", "menu item", predicate=lambda e: e.enabled).do_action("Press", "Click", "click")
    dialog = screen.find("Delete this session?", "dialog")
    screen.screenshot("10-delete-dialog")
    screen.find("Delete session", "push button", within=dialog).do_action("Press")
    screen.wait_gone("Delete this session?", "dialog")
    screen.wait_for(lambda: not any(r.name.startswith("Quarterly planning, ") for r in _session_rows(screen)),
                    "the row is gone", timeout=30)
    frame_shows(screen)
