"""The conversation's export: the toolbar's menu asks where to write the transcript in Qt's own save
dialog, writes the CSV file there and says so on the status line."""

import os

from scenario import step, frame_shows, navigator_session_row
from stage import Stage
from screens.window_tools import answer_file_dialog

EXPORTED_TITLE = "Harbour pilot briefing"
EXPORTED_LINES = [
    "The pilot boards at the outer buoy at six.",
    "We will have the ladder ready on the port side.",
]
EXPORT_ITEM = "Export conversation"

Stage.seed_at_start(EXPORTED_TITLE, EXPORTED_LINES)


@step("the toolbar's menu exports the conversation to the file chosen in the save dialog")
def exports_conversation(run):
    screen = run.screen
    target = os.path.join(run.stage.env["HOME"], "harbour-pilot.csv")
    screen.click(navigator_session_row(screen, EXPORTED_TITLE + ", "))
    screen.find(EXPORTED_TITLE, "label", timeout=30)
    menu = screen.find("More conversation actions", "push button", predicate=lambda e: e.enabled)
    # A click opens the menu, a popup that holds the keyboard: its first item is the export.
    # (Its accessible press would run the popup inside the accessibility call.)
    screen.click(menu)
    screen.wait_for(lambda: screen.popup_extents() is not None, "the menu shows")
    screen.key("Down")
    screen.key("Return")
    screen.find(predicate=lambda e: e.role in ("dialog", "file chooser") and bool(screen.all_now("Save", "push button", within=e)),
                         timeout=30)
    screen.screenshot("45-export-dialog")
    answer_file_dialog(screen, target, "Save")
    screen.wait_for(lambda: os.path.exists(target) and os.path.getsize(target) > 0, "the export file is written", timeout=60)
    with open(target, encoding="utf-8") as exported:
        text = exported.read()
    for line in EXPORTED_LINES:
        assert line in text, text
    screen.find(predicate=lambda e: e.name.startswith("Conversation exported to harbour-pilot.csv"), timeout=30)
    screen.screenshot("45-exported")
    frame_shows(screen)
