"""The outcome review and the work inbox, used through the window.

Before the program starts, the stage holds one finished session (written by the session store's own
code through bin/e2e-seed-session). The steps open it, have dev-backend generate its result, review
the candidates (the summary and the clear decision confirmed, the action's owner and due date
reviewed in its editor and made the user's own), finish the review, then find the action in the
Work Inbox as the user's own and mark it done.
"""

from scenario import step, frame_shows, navigator_session_row
from screen import ScreenError
from stage import Stage

INBOX = "Work Inbox"
SUBTITLE = "Review results and turn confirmed actions into follow-up work."
SESSION_TITLE = "Vendor follow-up call"
SESSION_LINES = [  # yours and the partner's in turn
    "We keep the current delivery schedule for the spring order.",
    "Chúng tôi sẽ xác nhận số lượng vào tuần sau.",
    "Then I will send the updated contract on Friday.",
    "Vâng, xin gửi hợp đồng cho nhà cung cấp.",
]
ACTION_PREFIX = "Follow up: "


Stage.seed_at_start(SESSION_TITLE, SESSION_LINES)


def _session_row(screen):
    return navigator_session_row(screen, SESSION_TITLE)


def _leave_inbox(screen):
    """Back to the workspace, on the seeded session."""
    if screen.exists(SUBTITLE, "label"):
        screen.click(_session_row(screen))
        screen.wait_gone(SUBTITLE, "label")


def _open_inbox(screen):
    if not screen.exists(SUBTITLE, "label"):
        screen.press(INBOX)
    screen.find(SUBTITLE, "label")


def _action_row(screen, timeout=30, mine=False):
    """The action's row; with `mine`, once it reads as the user's own.

    A new scope shows the previous scope's rows until its own are derived, so a row found at once may
    be replaced a moment later; a row that must say "Mine" is taken once it does."""
    rows = screen.find("Work Inbox rows", "list", timeout=timeout)
    seen = set()

    def wanted(e):
        seen.add(e.name)
        return ACTION_PREFIX in e.name and (not mine or ", Mine," in e.name)

    try:
        return screen.find(role="list item", within=rows, timeout=timeout, predicate=wanted)
    except ScreenError as error:
        raise AssertionError(f"no row of the action{' says Mine' if mine else ''}; rows seen: {sorted(seen)}") from error


@step("the work inbox opens on its scopes before anything was reviewed")
def inbox_scopes(run):
    screen = run.screen
    _open_inbox(screen)
    for scope in ("Attention", "Needs review", "My open", "All open", "Waiting", "Snoozed", "Due soon", "Overdue",
                  "Completed", "Recently published"):
        screen.find(scope, "push button")
    screen.press("Completed")
    screen.find("No completed work", "label")
    screen.type_into("Search work", "budget")
    screen.find("Try another scope or clear the search and optional filters.", "label")
    screen.screenshot("60-work-inbox-empty")
    screen.type_into("Search work", "")
    _leave_inbox(screen)
    frame_shows(screen)


@step("a generated result of a finished session is reviewed and finished")
def reviews_a_result(run):
    screen = run.screen
    screen.click(_session_row(screen))
    strip = screen.find("Session review", timeout=30)
    screen.find("Session complete", "label", within=strip)
    create = screen.find(role="push button", within=strip, timeout=30,
                         predicate=lambda e: e.name in ("Create output", "Create another") and e.enabled)
    create.do_action("Press")

    review = screen.find("Outcome review", timeout=60)
    screen.find("Work result", "label", within=review)
    action = screen.find(within=review, timeout=30, predicate=lambda e: e.name.startswith("Action: " + ACTION_PREFIX))
    screen.find("Needs attention", within=review)
    screen.screenshot("60-review-candidates")

    # Explicit items and the summary may already count as reviewed; whatever is still open is confirmed as it came.
    if screen.exists("Confirm 1 clear item", "push button"):
        screen.press("Confirm 1 clear item")
    if screen.exists("Use original summary", "push button"):
        screen.press("Use original summary")
    # The action asks for its owner and due date: reviewed in its editor, made mine.
    screen.find("Review owner & due date", "push button", within=action).do_action("Press")
    mine = screen.find("Mine", within=action, predicate=lambda e: e.enabled)
    mine.do_action("Press", "Toggle", "Click")
    due = screen.find("Due date YYYY-MM-DD (optional)", "text", within=action)
    assert due.text, "the suggested due date is not offered in the editor"
    screen.screenshot("60-review-editing")
    screen.find("Save edit", "push button", within=action, predicate=lambda e: e.enabled).do_action("Press")
    screen.find("All items have been reviewed.", "label", within=review, timeout=30)

    screen.press("Finish review", timeout=30)
    screen.find("Review finished. Confirmed actions are available in Work Inbox.", "label", timeout=60)
    screen.screenshot("60-review-finished")
    frame_shows(screen)


@step("the action edited as mine waits in the work inbox as mine and is marked done")
def follows_the_action(run):
    screen = run.screen
    _open_inbox(screen)
    # The edited owner arrives with the item: it is listed under "My open" and its row says "Mine".
    screen.press("My open")
    row = _action_row(screen, mine=True)
    screen.screenshot("60-work-inbox-mine")

    # The row's menu is a popup the accessibility tree does not reach; its status control is the
    # keyboard's Space on the chosen row.
    screen.click(row)
    # As a user does: the key comes once the click shows, the row chosen and its list holding the
    # keyboard (on a busy machine the click's effect lands well after the click).
    import pyatspi
    rows = screen.find("Work Inbox rows", "list")
    screen.wait_for(lambda: rows.focused and _action_row(screen).has_state(pyatspi.STATE_SELECTED),
                    "the clicked row is chosen and the inbox list has the keyboard")
    screen.key("space")
    # Marked done, the item leaves "My open" once its index is written again.
    screen.find("No work assigned to you", "label", timeout=30)
    screen.press("Completed")
    _action_row(screen, mine=True)
    screen.screenshot("60-work-inbox-completed")
    _leave_inbox(screen)
    frame_shows(screen)
