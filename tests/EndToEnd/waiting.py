"""Polling with a time limit: the test never sleeps a fixed time waiting for something to happen.

Every limit is a safety net far beyond the normal time. OMBRELO_TEST_TIME_FACTOR (default 1; the C++
tests' waits and CTest's time-outs read the same variable) stretches them all: a busy or slow machine,
a debugger."""

import os
import sys
import time


def _time_factor():
    raw = os.environ.get("OMBRELO_TEST_TIME_FACTOR", "")
    if not raw:
        return 1.0
    try:
        value = float(raw)
    except ValueError:
        value = 0
    if value < 1:
        print(f"OMBRELO_TEST_TIME_FACTOR={raw} is not a number of at least 1; using 1", file=sys.stderr)
        return 1.0
    return value


TIME_SCALE = _time_factor()
POLL_INTERVAL = 0.05

# Run between two polls (the screen driver hands its event dispatch here).
_between_polls = []


def on_each_poll(hook):
    _between_polls.append(hook)


def _described(predicate):
    code = getattr(predicate, "__code__", None)
    where = f" ({os.path.basename(code.co_filename)}:{code.co_firstlineno})" if code else ""
    return getattr(predicate, "__qualname__", repr(predicate)) + where


def wait_until(predicate, timeout=20):
    """True as soon as predicate() is; False once `timeout` seconds (scaled) have passed, saying on
    standard error what it waited for."""
    started = time.monotonic()
    deadline = started + timeout * TIME_SCALE
    while True:
        for hook in _between_polls:
            hook()
        if predicate():
            return True
        if time.monotonic() >= deadline:
            print(f"waited {time.monotonic() - started:.1f} s (limit {timeout * TIME_SCALE:.1f} s, OMBRELO_TEST_TIME_FACTOR "
                  f"{TIME_SCALE:g}) for {_described(predicate)}; it did not hold", file=sys.stderr, flush=True)
            return False
        time.sleep(POLL_INTERVAL)
