"""The settings sheet: each page, and the data moved out to a password-protected file and back in.

The save and open dialogs are Qt's own file dialog (never a platform one), driven here over AT-SPI
like every other window: the file name goes into its name field and its Save or Open button is pressed.
Before the program starts, the stage holds a saved session of these steps' own: it goes out with the
export, is deleted from the navigator, and comes back with the import.
"""

import json
import os
import stat

from scenario import step, frame_shows, navigator_session_row
from stage import Stage
from screens.window_tools import answer_file_dialog

PAGES = (
    ("appearance", "Appearance"),
    ("captions", "Floating captions"),
    ("audio", "Audio"),
    ("calling-apps", "Calling apps"),
    ("translation", "Translation"),
    ("work-results", "Work results"),
    ("data-transfer", "Data transfer"),
    ("privacy", "Privacy"),
    ("updates", "Updates"),
)
PASSWORD = "Grüße aus dem Test 2025"
TRANSFERRED_TITLE = "Freight contract handover"
TRANSFERRED_LINES = [
    "The containers leave Rotterdam on Tuesday.",
    "Chúng tôi sẽ xác nhận lịch tàu vào thứ Hai.",
]
TRANSFERRED_PHRASE = "containers leave rotterdam"


Stage.seed_at_start(TRANSFERRED_TITLE, TRANSFERRED_LINES)


def _session_rows(screen, title):
    """The navigator's rows of the session with this title ("<title>, <profile>"); none while the
    navigator shows no list (an empty library)."""
    return [row for listing in screen.all_now("Saved sessions", "list") for row in listing.children()
            if row.name.startswith(title + ", ")]


def _delete_session(screen, title):
    """Deletes the session as a keyboard user does: its row chosen, then the Delete key. (A context
    menu is a popup, which the accessibility tree does not list.)"""
    import pyatspi
    listing = screen.find("Saved sessions", "list")
    row = navigator_session_row(screen, title + ", ")
    if not row.has_state(pyatspi.STATE_SELECTED):
        screen.click(row)
        screen.wait_for(lambda: _session_rows(screen, title) and _session_rows(screen, title)[0].has_state(pyatspi.STATE_SELECTED),
                        "the session is chosen")
    listing.accessible.queryComponent().grabFocus()
    screen.wait_for(lambda: listing.focused, "the session list has the keyboard")
    pyatspi.Registry.generateKeyboardEvent(0xFFFF, None, pyatspi.KEY_SYM)  # Delete
    dialog = screen.find("Delete this session?", "alert")
    screen.find(predicate=lambda e: title in e.text, within=dialog)
    screen.screenshot("50-delete-session")
    screen.find("Delete session", "push button", within=dialog).do_action("Press")
    screen.wait_gone("Delete this session?", "alert")
    screen.wait_for(lambda: not _session_rows(screen, title), "the deleted session leaves the navigator", timeout=30)


def _open_settings(screen):
    screen.press("Settings")
    return screen.find("Settings", "dialog")


def _close_settings(screen):
    screen.press("Done")
    screen.wait_gone("Settings", "dialog")
    frame_shows(screen)


def _page(screen, title):
    screen.press(title)
    screen.find(title, "label")


def _toggle(screen, name):
    box = screen.find(name, "check box", predicate=lambda e: e.enabled)
    box.do_action("Toggle", "Press", "press", "Click", "click")
    return box


def _checked(element):
    import pyatspi
    return element.has_state(pyatspi.STATE_CHECKED)


def _answer_password(screen, title, confirm, button):
    dialog = screen.find(title, "dialog", timeout=30)
    screen.find("Password", "password text", within=dialog).set_text(PASSWORD)
    if confirm:
        screen.find("Confirm password", "password text", within=dialog).set_text(PASSWORD)
    screen.screenshot("50-password-" + button.lower())
    screen.find(button, "push button", within=dialog).do_action("Press")
    screen.wait_gone(title, "dialog", timeout=60)


@step("the settings sheet shows each of its pages")
def settings_pages(run):
    screen = run.screen
    _open_settings(screen)
    # The first opening shows the Audio page.
    screen.find("Audio", "label")
    for raw, title in PAGES:
        _page(screen, title)
        screen.screenshot("50-settings-" + raw)
    # The page chosen last is shown again at the next opening.
    _page(screen, "Privacy")
    _close_settings(screen)
    _open_settings(screen)
    screen.find("Privacy", "label")
    screen.find("Share detailed diagnostics", "check box")
    _close_settings(screen)


@step("the data goes out to a password-protected file and comes back in")
def data_round_trip(run):
    screen = run.screen
    target = os.path.join(run.stage.env["HOME"], "OmbriAI-export.json")
    screen.wait_for(lambda: _session_rows(screen, TRANSFERRED_TITLE), "the saved session is listed", timeout=30)
    _open_settings(screen)
    _page(screen, "Data transfer")
    _toggle(screen, "Include conversation sessions")
    _toggle(screen, "Protect export with a password")
    export = screen.find("Export settings, profiles, and sessions", "push button")
    screen.find("Session data included")
    screen.screenshot("50-data-transfer-options")
    export.do_action("Press")
    _answer_password(screen, "Protect this export", True, "Continue")
    answer_file_dialog(screen, target, "Save")
    screen.wait_for(lambda: os.path.exists(target), "the export file is written", timeout=60)
    assert stat.S_IMODE(os.stat(target).st_mode) == 0o600, oct(os.stat(target).st_mode)
    with open(target, encoding="utf-8") as exported:
        assert json.load(exported).get("kind") == "ombriai_encrypted_archive"
    # A successful export turns both switches off.
    screen.find("Export settings and profiles", "push button", timeout=60)
    assert not _checked(screen.find("Protect export with a password", "check box"))

    # A setting changed after the export comes back as the file has it.
    _page(screen, "Floating captions")
    overlay = _toggle(screen, "Show floating captions")
    screen.wait_for(lambda: _checked(overlay), "the captions switch is on")
    _close_settings(screen)

    # The session leaves this computer's library.
    _delete_session(screen, TRANSFERRED_TITLE)
    screen.screenshot("50-session-deleted")

    _open_settings(screen)
    _page(screen, "Data transfer")
    screen.press("Import OmbriAI data")
    answer_file_dialog(screen, target, "Open")
    _answer_password(screen, "Unlock encrypted export", False, "Unlock")
    confirmation = screen.find("Import OmbriAI data?", "alert", timeout=60)
    screen.screenshot("50-import-confirmation")
    screen.find("Import", "push button", within=confirmation).do_action("Press")
    screen.wait_gone("Import OmbriAI data?", "alert", timeout=60)
    screen.find("Import OmbriAI data", "push button", timeout=60, predicate=lambda e: e.enabled)

    _page(screen, "Floating captions")
    screen.wait_for(lambda: not _checked(screen.find("Show floating captions", "check box")), "the imported setting is applied")
    screen.screenshot("50-after-import")
    _close_settings(screen)

    # The deleted session is back in the navigator, and a search finds a phrase of its transcript.
    screen.wait_for(lambda: _session_rows(screen, TRANSFERRED_TITLE), "the imported session is listed again", timeout=30)
    screen.screenshot("50-session-imported")
    screen.press("Search sessions and transcripts")
    sheet = screen.find("Search sessions", "dialog")
    # The scope is a segment that answers a click (its accessible action only flips its state).
    x, y, width, height = screen.find("All sessions", "check box", within=sheet).extents()
    import pyatspi
    pyatspi.Registry.generateMouseEvent(x + width // 2, y + height // 2, pyatspi.MOUSE_B1C)
    screen.find("Search all sessions", "label", within=sheet)
    screen.type_into("Search transcript, notes, and outputs", TRANSFERRED_PHRASE)
    # Matches are rows of the results list, under a row with their session's title.
    results = screen.find("Search results", "list", within=sheet)
    screen.find(role="list item", within=results, timeout=30, predicate=lambda e: TRANSFERRED_PHRASE in e.name.lower())
    screen.find(TRANSFERRED_TITLE, "list item", within=results)
    screen.screenshot("50-session-found")
    screen.wait_for(lambda: screen.find("Search sessions", "dialog").active, "the sheet has the keyboard")
    screen.key("Escape")
    screen.wait_gone("Search sessions", "dialog")
    frame_shows(screen)
