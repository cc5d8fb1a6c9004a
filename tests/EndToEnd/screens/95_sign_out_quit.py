"""Leaving while something is under way: signing out while a session runs ends and keeps the
session, and signing in again shows it; quitting with a sheet open over an edit it has not saved
yet writes both the session and the edit before the program ends. The program is started again
afterwards, signed in on the frame, for the steps that follow."""

import json
import os

from scenario import step, frame_shows, prepared_languages_show, ends_cleanly
from screens.speech import START_NAMES

OBJECTIVE = "Agree the late delivery fee before the call ends"


def _stored_session_ids(stage):
    """The session IDs of the session store's index on disk."""
    path = os.path.join(stage.data_folder(), "work-sessions", "index.json")
    if not os.path.exists(path):
        return set()
    with open(path, encoding="utf-8") as index:
        document = json.load(index)
    found = set()

    def walk(value):
        if isinstance(value, dict):
            for key, inner in value.items():
                if key in ("session_id", "sessionID") and isinstance(inner, str):
                    found.add(inner.lower())
                walk(inner)
        elif isinstance(value, list):
            for inner in value:
                walk(inner)

    walk(document)
    return found


def _start_session(screen):
    if screen.exists("New session", "push button", predicate=lambda e: e.enabled):
        screen.press("New session")
    prepared_languages_show(screen)
    screen.find(role="push button", timeout=30, predicate=lambda e: e.name in START_NAMES and e.enabled).do_action("Press")
    return screen.find("Stop", "push button", timeout=60, predicate=lambda e: e.enabled)


@step("signing out while a session runs keeps the session, and signing in again shows it")
def signs_out_while_running(run):
    screen = run.screen
    stored = _stored_session_ids(run.stage)
    _start_session(screen)
    screen.press("Account")
    sheet = screen.find("Account", "dialog")
    screen.find("Sign out", "push button", within=sheet, predicate=lambda e: e.enabled).do_action("Press")
    screen.find("Sign in with Google", "push button", timeout=60)
    screen.screenshot("95-signed-out-after-session")
    screen.wait_for(lambda: len(_stored_session_ids(run.stage) - stored) == 1, "the running session is in the store", timeout=60)

    screen.press("Sign in with Google")
    address = run.browser.wait_for_opened()
    run.browser.complete_authorization(address)
    frame_shows(screen)
    assert not screen.exists("Stop", "push button"), "no session runs after signing in again"
    screen.screenshot("95-signed-in-again")


@step("quitting with a sheet open over an unsaved edit writes the session and the edit, then ends cleanly")
def quits_with_sheet_open(run):
    screen = run.screen
    stored = _stored_session_ids(run.stage)
    stop = _start_session(screen)
    stop.do_action("Press")
    screen.find(role="push button", timeout=60, predicate=lambda e: e.name in START_NAMES + ("Continue",) and e.enabled)
    screen.press("New session")
    screen.press("Session settings")
    sheet = screen.find("Session settings", "dialog", timeout=30)
    field = screen.find("Objective", "text", within=sheet, predicate=lambda e: e.enabled)
    field.set_text(OBJECTIVE)
    screen.wait_for(lambda: field.text == OBJECTIVE, "the objective is typed")
    screen.screenshot("95-sheet-open-before-quit")
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)

    assert len(_stored_session_ids(run.stage) - stored) == 1, "the session is in the store"
    with open(os.path.join(run.stage.data_folder(), "work-session-draft.json"), encoding="utf-8") as draft:
        assert OBJECTIVE in draft.read(), "the sheet's edit is in the saved draft"

    # Started again: signed in, on the frame, the edit still in the session settings.
    screen = run.start_program()
    frame_shows(screen)
    screen.press("Session settings")
    sheet = screen.find("Session settings", "dialog", timeout=30)
    screen.wait_for(lambda: screen.find("Objective", "text", within=sheet).text == OBJECTIVE, "the edit is shown again")
    screen.screenshot("95-restarted")
    screen.close_dialog("Session settings")
    frame_shows(screen)
