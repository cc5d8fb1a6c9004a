"""A work reminder while the program is closed: shown by the audio helper on a real notification
server, and a click on it starts the program on the work item.

dunst is the server: a notification server with a command-line client (dunstctl) that invokes a
shown notification's default action as a click does. Runs after the review steps (60), which leave
the action "Follow up: ..." in the work inbox; it quits the program, and ends on the frame of the
program the helper started, which the later steps then use.
"""

import json
import os

from scenario import step, frame_shows, ends_cleanly
from screen import Screen
from waiting import wait_until


@step("a reminder due while the program is closed is shown, and its click starts the program on the item")
def reminder_while_closed(run):
    stage = run.stage
    # The program is closed, as a user leaves it.
    run.screen.choose_menu("File", "Quit")
    ends_cleanly(run)

    # A session has a notification server and the helper from login on.
    stage.start_notification_server()
    work_item_id, session_id, title = stage.work_item("Follow up: ")
    stage.add_pending_reminder(work_item_id, session_id, title, seconds=4)
    helper = stage.start_helper()
    try:
        if not wait_until(lambda: stage.dunstctl("count", "displayed") == "1", 60):
            raise AssertionError("the reminder was not shown\n" + helper.log_tail())
        with open(os.path.join(stage.data_folder(), "local-notifications.json")) as f:
            assert not json.load(f)["pending"], "the reminder is still pending after it was shown"
        # The click: the server invokes the default action.
        stage.dunstctl("action", "0")
        stage.adopt_program(helper)
        run.screen = Screen(stage, run.screenshot_dir).attach(90)
        screen = run.screen
        # The program opens the item's session and shows the action's transcript evidence.
        screen.find("Transcript evidence", "dialog", timeout=90)
        screen.screenshot("95-reminder-opened-the-item")
        screen.close_dialog("Transcript evidence")
        frame_shows(screen)
    finally:
        helper.stop()
