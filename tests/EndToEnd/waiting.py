"""Polling with a time limit: the test never sleeps a fixed time waiting for something to happen.

OMBRELO_E2E_TIME_SCALE stretches every limit (a slow or loaded machine, a debugger)."""

import os
import time

TIME_SCALE = float(os.environ.get("OMBRELO_E2E_TIME_SCALE", "1") or 1)
POLL_INTERVAL = 0.05

# Run between two polls (the screen driver hands its event dispatch here).
_between_polls = []


def on_each_poll(hook):
    _between_polls.append(hook)


def wait_until(predicate, timeout=20):
    """True as soon as predicate() is; False once `timeout` seconds (scaled) have passed."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        for hook in _between_polls:
            hook()
        if predicate():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(POLL_INTERVAL)
