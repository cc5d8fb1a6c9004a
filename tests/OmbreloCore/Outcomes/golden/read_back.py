#!/usr/bin/python3
"""Reads the golden outcome renderings back with readers nobody here wrote and checks that every
text comes back exactly as expected.json says: icalendar, csv, email, urllib.parse and cmark."""

import csv
import email
import email.policy
import json
import subprocess
import sys
import urllib.parse
import xml.etree.ElementTree as ET
from pathlib import Path

import icalendar

folder = Path(sys.argv[1])
expected = json.loads((folder / "expected.json").read_text(encoding="utf-8"))
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def lines_of(data):
    check(data.endswith(b"\r\n"), "ends with CR LF")
    body = data[:-2]
    check(b"\n" not in body.replace(b"\r\n", b""), "every line ends with CR LF")
    return body.split(b"\r\n")


# iCalendar: parsed by icalendar; content lines within 75 octets.
ics = (folder / "call-actions.ics").read_bytes()
for line in lines_of(ics):
    check(len(line) <= 75, f"ics line within 75 octets: {line[:40]!r}")
calendar = icalendar.Calendar.from_ical(ics)
events = list(calendar.walk("VEVENT"))
check(len(events) == len(expected["calendar"]), "event count")
for event, want in zip(events, expected["calendar"]):
    start = event["DTSTART"].dt
    check(str(event["UID"]) == want["uid"], f"uid {event['UID']}")
    check(str(event["SUMMARY"]) == want["summary"], f"summary {str(event['SUMMARY'])!r} != {want['summary']!r}")
    check(str(event["DESCRIPTION"]) == want["description"], f"description {str(event['DESCRIPTION'])!r}")
    check(start.isoformat() == want["dtstart"], f"dtstart {start.isoformat()} != {want['dtstart']}")
    check(("TZID" in event["DTSTART"].params) is False, "no TZID without a VTIMEZONE")
    check(hasattr(start, "hour") != want["is_date"], "date or date-time")
    check(str(event["STATUS"]) == "TENTATIVE", "tentative")

# CSV: byte-order mark, CR LF rows, cells read back by the csv module.
raw_csv = (folder / "call-actions.csv").read_bytes()
check(raw_csv.startswith(b"\xef\xbb\xbf"), "csv byte-order mark")
with open(folder / "call-actions.csv", encoding="utf-8-sig", newline="") as handle:
    rows = list(csv.reader(handle))
check(rows == expected["csv"], f"csv rows {rows!r}")

# E-mail: headers and body decoded by the email package.
for want in expected["emails"]:
    data = (folder / want["file"]).read_bytes()
    for line in lines_of(data):
        check(len(line) <= 78, f"{want['file']} line within 78: {line[:40]!r}")
    message = email.message_from_bytes(data, policy=email.policy.default)
    check(message["Subject"] == want["subject"], f"{want['file']} subject {message['Subject']!r}")
    check(message.get_content_type() == "text/plain", "text/plain")
    check(message.get_content_charset() == "utf-8", "charset")
    check(message["Content-Transfer-Encoding"] == "base64", "base64")
    check(message.get_content() == want["body"], f"{want['file']} body")
    check(not message.defects, f"{want['file']} defects {message.defects}")

# mailto: the query read back by urllib.parse.
link = (folder / "mailto.txt").read_text(encoding="ascii")
parts = urllib.parse.urlsplit(link)
query = urllib.parse.parse_qs(parts.query, keep_blank_values=True, strict_parsing=True)
check(parts.scheme == "mailto" and parts.path == "", "mailto scheme, empty path")
check(query == {"subject": [expected["mailto"]["subject"]], "body": [expected["mailto"]["body"]]}, f"mailto query {query!r}")

# Markdown: cmark's syntax tree holds exactly the headings, paragraphs and lists made here, and
# every text of the user's comes back as plain text.
NS = "{http://commonmark.org/xml/1.0}"
tree = ET.fromstring(subprocess.run(["cmark", "--to", "xml"], input=(folder / "call-outcome.md").read_bytes(),
                                    capture_output=True, check=True).stdout)


def text_of(node):
    out = ""
    for child in node:
        tag = child.tag[len(NS):]
        if tag == "text":
            out += child.text or ""
        elif tag in ("softbreak", "linebreak"):
            out += "\n"
        else:
            failures.append(f"markdown structure inside text: {tag}")
    return out


def paragraphs(nodes):
    for node in nodes:
        check(node.tag == NS + "paragraph", f"paragraph expected, got {node.tag}")
    return "\n\n".join(text_of(node) for node in nodes)


blocks = list(tree)
check(blocks[0].tag == NS + "heading" and blocks[0].get("level") == "1", "title heading")
check(text_of(blocks[0]) == expected["markdown"]["title"], "title")
sections = []
for node in blocks[1:]:
    if node.tag == NS + "heading":
        check(node.get("level") == "2", "section heading level")
        sections.append({"heading": text_of(node), "nodes": []})
    else:
        sections[-1]["nodes"].append(node)
check(len(sections) == len(expected["markdown"]["sections"]), "section count")
for got, want in zip(sections, expected["markdown"]["sections"]):
    check(got["heading"] == want["heading"], f"heading {got['heading']}")
    if "paragraphs" in want:
        check(paragraphs(got["nodes"]) == want["paragraphs"], f"{want['heading']} text {paragraphs(got['nodes'])!r}")
    else:
        check(len(got["nodes"]) == 1 and got["nodes"][0].tag == NS + "list", f"{want['heading']} is one list")
        entries = [paragraphs(list(item)) for item in got["nodes"][0]]
        check(entries == want["entries"], f"{want['heading']} entries {entries!r}")

for failure in failures:
    print("FAIL:", failure)
print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)
