"""The conversation profiles sheet and the work results page: a profile and a template edited as a user would."""

import json
import os

from scenario import step, frame_shows


def _stored_templates(run):
    """The template library file the program wrote, if any, under the stage's own folders."""
    roots = {run.stage.env.get(k) for k in ("XDG_DATA_HOME", "HOME") if run.stage.env.get(k)}
    for root in roots:
        for folder, _, files in os.walk(root):
            if "outcome-templates.json" in files:
                with open(os.path.join(folder, "outcome-templates.json"), encoding="utf-8") as f:
                    try:
                        return json.load(f)
                    except ValueError:
                        return None
    return None


@step("a profile is added and edited in the profiles sheet")
def profile_edited(run):
    screen = run.screen
    screen.press("Manage profiles")
    screen.find("Conversation Profiles", "label")
    screen.find("Close conversation profiles", predicate=lambda e: e.enabled)
    screen.screenshot("65-profiles-open")

    screen.press("Add conversation profile")
    name = screen.find("Name or contact", "text", predicate=lambda e: e.enabled)
    name.set_text("E2E partner")
    # The list shows the name once the sheet has saved it.
    screen.find("E2E partner", predicate=lambda e: e.role in ("check box", "push button", "toggle button"), timeout=20)
    screen.press("Add Term")
    screen.find("Complete both terms or remove the row.", "label")
    screen.type_into("Source term", "invoice")
    screen.type_into("Preferred translation", "Rechnung")
    screen.wait_gone("Complete both terms or remove the row.", "label")
    screen.screenshot("65-profile-edited")

    screen.press("Close conversation profiles", timeout=20)
    screen.wait_gone("Close conversation profiles")
    frame_shows(screen)


@step("a custom template is made and edited on the work results page")
def template_edited(run):
    screen = run.screen
    screen.press("Settings")
    screen.find("Settings", "dialog")
    screen.press("Work results")
    screen.find("Reusable work-result templates", "label")
    screen.screenshot("65-work-results-built-in")
    screen.press("New from this template")
    screen.type_into("Template name", "E2E template")
    risks = screen.find("Risks", "check box", predicate=lambda e: e.enabled)
    risks.do_action("Toggle", "Press", "press", "Click", "click")
    screen.screenshot("65-work-results-custom")
    screen.press("Done")
    screen.wait_gone("Settings", "dialog")
    frame_shows(screen)
    screen.wait_for(lambda: any(t.get("name") == "E2E template" for t in ((_stored_templates(run) or {}).get("customTemplates") or [])),
                    "the edited template is written to its file", timeout=20)
