"""Session search, the session settings sheet and the calendar meeting picker.

Before the program starts, the stage holds one earlier session (written by the session store's own
code through bin/e2e-seed-session) and a calendar file with two upcoming meetings and an all-day event.
The steps pick a meeting, see it in the session settings and edit the brief, then find a phrase of
the earlier session and open it; that session stays open in the window afterwards.
"""

import datetime

from scenario import step, frame_shows
from stage import Stage

EARLIER_TITLE = "Supplier pricing call"
EARLIER_LINES = [
    "We should check the warehouse inventory before Friday.",
    "Tôi sẽ gửi báo giá mới vào thứ Năm.",
    "Then we sign the contract next week.",
    "Được, tôi đồng ý.",
]
PHRASE = "warehouse inventory"
MEETING = "Quarterly pricing review"
OBJECTIVE = "Agree the new price list"
SEARCH_BUTTON = "Search sessions and transcripts"
SEARCH_FIELD = "Search transcript, notes, and outputs"


def _calendar_text():
    now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
    def stamp(moment):
        return moment.strftime("%Y%m%dT%H%M%SZ")
    review = now + datetime.timedelta(days=2)
    standup = now + datetime.timedelta(days=1)
    holiday = (now + datetime.timedelta(days=3)).date()
    return "\r\n".join([
        "BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//OmbriAI end-to-end//EN",
        # Written latest first: the picker lists the nearest first whatever the file's order.
        "BEGIN:VEVENT", "UID:review@e2e.example", f"DTSTAMP:{stamp(now)}",
        f"DTSTART:{stamp(review)}", f"DTEND:{stamp(review + datetime.timedelta(hours=1))}",
        f"SUMMARY:{MEETING}",
        "ATTENDEE;CN=Ann Lee:mailto:ann@e2e.example", "ATTENDEE:mailto:bo@e2e.example",
        "END:VEVENT",
        "BEGIN:VEVENT", "UID:standup@e2e.example", f"DTSTAMP:{stamp(now)}",
        f"DTSTART:{stamp(standup)}", f"DTEND:{stamp(standup + datetime.timedelta(minutes=15))}",
        "SUMMARY:Team <b>standup</b>", "RRULE:FREQ=DAILY;COUNT=3",
        "END:VEVENT",
        "BEGIN:VEVENT", "UID:holiday@e2e.example", f"DTSTAMP:{stamp(now)}",
        f"DTSTART;VALUE=DATE:{holiday.strftime('%Y%m%d')}", "SUMMARY:Company holiday",
        "END:VEVENT",
        "END:VCALENDAR", ""])


def _prepare(stage):
    stage.seed_saved_session(EARLIER_TITLE, EARLIER_LINES)
    stage.add_calendar_file("work.ics", _calendar_text())


Stage.PREPARATIONS.append(_prepare)


@step("a meeting from the calendar prefills the next session")
def picks_a_meeting(run):
    screen = run.screen
    # A session the earlier steps ran stays open; the next session is prepared from a new one.
    if not screen.exists("Use calendar", "push button"):
        screen.press("New session")
    screen.press("Use calendar")
    sheet = screen.find("Prepare from calendar", "dialog")
    meeting = screen.find(MEETING, "push button", within=sheet, timeout=30)
    # The repeating stand-up shows once per day, under its literal title; the all-day event not at all.
    standups = screen.all_now("Team <b>standup</b>", "push button", within=sheet)
    assert len(standups) == 3, [str(e) for e in standups]
    assert not screen.exists("Company holiday", "push button"), screen.tree()
    assert "Ann Lee, mailto:bo@e2e.example" in meeting.description, meeting.description
    screen.screenshot("40-calendar-picker")
    meeting.do_action("Press")
    screen.wait_gone("Prepare from calendar", "dialog")
    frame_shows(screen)


@step("the session settings show the meeting and keep an edited brief")
def edits_the_brief(run):
    screen = run.screen
    screen.press("Session settings")
    sheet = screen.find("Session settings", "dialog")
    title = screen.find("Title", "text", within=sheet)
    assert title.text == MEETING, title.text
    participant = screen.find("Participant or company", "text", within=sheet)
    assert participant.text == "Ann Lee, mailto:bo@e2e.example", participant.text
    screen.type_into("Objective", OBJECTIVE)
    screen.find("Brief", within=sheet)
    screen.screenshot("40-session-settings")
    # The conversation languages are the searchable pickers of the workspace.
    screen.find("Conversation", "check box", within=sheet).do_action("Toggle", "Press", "press", "Click", "click")
    screen.find("My language", "push button", within=sheet)
    screen.find("Translate transcript to", "push button", within=sheet)
    screen.screenshot("40-session-settings-conversation")
    screen.press("Done")
    screen.wait_gone("Session settings", "dialog")
    frame_shows(screen)

    # Opened again, the sheet shows the saved brief; Escape closes it.
    screen.press("Session settings")
    sheet = screen.find("Session settings", "dialog")
    screen.wait_for(lambda: screen.find("Objective", "text", within=sheet).text == OBJECTIVE, "the objective was kept")
    screen.wait_for(lambda: screen.find("Session settings", "dialog").active, "the sheet has the keyboard")
    screen.key("Escape")
    screen.wait_gone("Session settings", "dialog")
    frame_shows(screen)


@step("searching all sessions finds a phrase of an earlier session and opens it")
def finds_and_opens(run):
    screen = run.screen
    screen.press(SEARCH_BUTTON)
    sheet = screen.find("Search sessions", "dialog")
    screen.find("Search all sessions", "label", within=sheet)
    screen.type_into(SEARCH_FIELD, PHRASE)
    # Matches are rows of the results list, under a row with their session's title.
    results = screen.find("Search results", "list", within=sheet)
    match = screen.find(role="list item", within=results, timeout=30,
                        predicate=lambda e: PHRASE in e.name.lower() and e.enabled)
    screen.find(EARLIER_TITLE, "list item", within=results)
    screen.screenshot("40-search-results")
    screen.click(match)
    screen.wait_gone("Search sessions", "dialog", timeout=30)
    frame_shows(screen)

    # The earlier session is open now: the sheet starts on it.
    screen.press(SEARCH_BUTTON)
    sheet = screen.find("Search sessions", "dialog")
    screen.find("Search this session", "label", within=sheet)
    screen.screenshot("40-search-this-session")
    screen.wait_for(lambda: screen.find("Search sessions", "dialog").active, "the sheet has the keyboard")
    screen.key("Escape")
    screen.wait_gone("Search sessions", "dialog")
    frame_shows(screen)
