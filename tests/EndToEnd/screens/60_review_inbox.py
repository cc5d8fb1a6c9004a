"""The work inbox and the outcome review, used through the window."""

from scenario import step, frame_shows

INBOX = "Work Inbox"
SUBTITLE = "Review results and turn confirmed actions into follow-up work."


def open_inbox(screen):
    screen.press(INBOX)
    screen.find(SUBTITLE, "label")


@step("the work inbox opens, switches scope and narrows by search")
def inbox_scopes_and_search(run):
    screen = run.screen
    open_inbox(screen)
    # Before anything was reviewed the attention scope is empty and says what will appear there.
    screen.find("Nothing needs attention", "label")
    for scope in ("Attention", "Needs review", "My open", "All open", "Waiting", "Snoozed", "Due soon", "Overdue",
                  "Completed", "Recently published"):
        screen.find(scope, "push button")
    screen.press("All open")
    screen.find("No open work", "label")
    screen.find("New confirmed actions will appear here automatically.", "label")
    screen.type_into("Search work", "budget")
    screen.find("Try another scope or clear the search and optional filters.", "label")
    screen.screenshot("60-work-inbox-empty")
    screen.type_into("Search work", "")
    screen.press(INBOX)
    screen.wait_gone(SUBTITLE, "label")
    frame_shows(screen)
