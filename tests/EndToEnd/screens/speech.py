"""Speech into the stage's sound server and the transcript it becomes (shared by the steps that
run a live session)."""

import os
import subprocess
import tempfile

from waiting import TIME_SCALE

TRANSCRIPT = "Conversation transcript"
# The session controls' primary action, as they name it before a session starts.
START_NAMES = ("Start translation", "Start transcript")


def transcript_rows(screen):
    """The transcript's named rows at this moment: none until the first phrase (the workspace shows
    its empty state instead of the list), nor while the list is being redrawn."""
    for listing in screen.all_now(TRANSCRIPT, "list"):
        try:
            return [row for row in listing.children() if row.name]
        except Exception:  # gone while we looked
            return []
    return []


def speak_into(stage, sink, sentence):
    """Renders an English sentence with espeak-ng and plays it into a sink of the private server."""
    with tempfile.TemporaryDirectory() as folder:
        wav = os.path.join(folder, "phrase.wav")
        subprocess.run(["espeak-ng", "-v", "en-us", "-s", "130", "-w", wav, sentence], check=True, timeout=30 * TIME_SCALE)
        subprocess.run(["paplay", "-d", sink, wav], env=stage.env, check=True, timeout=60 * TIME_SCALE)
