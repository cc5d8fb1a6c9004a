"""The program started as the README says, `scripts/run`, by a user who has never run it.

The user has a home of their own (fresh XDG folders and runtime folder) in the stage's desktop
session: its X server, session bus (with the accessibility bus the screen reader here uses, and the
keyring), sound server (PULSE_SERVER) and stand-in browser as xdg-open. scripts/run starts the
local backend and makes the virtual audio devices itself. Nothing moves the shared state: the
ownership lock is the system's.
"""

import os
import signal

from stage import StageError
from waiting import wait_until


class ReadmeProgram:
    """bin/ombriai as a grandchild of scripts/run, for the screen driver: its pid, whether it runs,
    and the run's output."""

    def __init__(self, run_child, program_path):
        self.run_child = run_child
        self.program_path = os.path.realpath(program_path)
        self.pid = None

    def find(self, timeout=120):
        def started():
            self.pid = self._program_pid()
            return self.pid is not None or not self.run_child.running()

        wait_until(started, timeout)
        if self.pid is None:
            raise StageError("scripts/run did not start bin/ombriai:\n" + self.run_child.log_tail(60))
        return self

    def _program_pid(self):
        group = self.run_child.pid
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                if os.getpgid(int(entry)) != group:
                    continue
                if os.path.realpath(f"/proc/{entry}/exe") == self.program_path:
                    return int(entry)
            except OSError:  # gone, or not ours to read
                continue
        return None

    def running(self):
        return self.pid is not None and _running(self.pid)

    def log_tail(self, lines=40):
        return self.run_child.log_tail(lines)


def user_environment(stage, name):
    """A new user's environment on the stage's desktop: own home and XDG folders."""
    home = os.path.join(stage.root, name)
    folders = {}
    for key, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "config"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_STATE_HOME", "state"), ("XDG_RUNTIME_DIR", "runtime")):
        folders[key] = os.path.join(home, sub)
        os.makedirs(folders[key], mode=0o700, exist_ok=True)
    env = {
        "PATH": stage.env["PATH"],  # the stand-in browser's folder first, as xdg-open
        "LANG": "C.UTF-8",
        "TMPDIR": stage.env["TMPDIR"],
        "DISPLAY": stage.display,
        "PULSE_SERVER": stage.pulse_server,
        "DBUS_SESSION_BUS_ADDRESS": stage.env["DBUS_SESSION_BUS_ADDRESS"],
        "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
        "BROWSER": stage.env["BROWSER"],
        "OMBRELO_E2E_BROWSER_LOG": stage.env["OMBRELO_E2E_BROWSER_LOG"],
        **folders,
    }
    for key in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
        if key in stage.env:
            env[key] = stage.env[key]
    return env


def run_scripts_run(stage, name="readme-user", log="scripts-run"):
    """`scripts/run` from the source folder on the stage's build (BUILD_DIR), as the user `name`
    (a fresh one the first time): its Child."""
    env = user_environment(stage, name)
    env["BUILD_DIR"] = stage.build_dir
    return stage._child(log, [os.path.join(stage.source_dir, "scripts", "run")], env=env)


def start(stage, name="readme-user", log="scripts-run"):
    """Starts `scripts/run` as the user; answers the run's Child and the program inside it."""
    child = run_scripts_run(stage, name, log)
    program = ReadmeProgram(child, os.path.join(stage.build_dir, "bin", "ombriai")).find()
    return child, program


def processes_of(env, executable=None, argument=None):
    """Pids of this user's processes (by its runtime folder in their environment) that run
    `executable` (a path) and carry `argument` (or a path ending in it) on their command line."""
    marker = ("XDG_RUNTIME_DIR=" + env["XDG_RUNTIME_DIR"]).encode()
    executable = os.path.realpath(executable) if executable else None
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            if executable and os.path.realpath(f"/proc/{entry}/exe") != executable:
                continue
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
            if argument and not any(word == argument.encode() or word.endswith(b"/" + argument.encode()) for word in words):
                continue
            with open(f"/proc/{entry}/environ", "rb") as f:
                if marker in f.read().split(b"\0"):
                    found.append(int(entry))
        except OSError:  # gone, or not ours to read
            continue
    return found


def end(pids):
    """SIGTERM to processes the stage did not start (and so does not stop)."""
    for pid in pids:
        try:
            os.kill(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
    wait_until(lambda: not any(os.path.exists(f"/proc/{pid}") and _running(pid) for pid in pids), 30)


def _running(pid):
    try:
        with open(f"/proc/{pid}/stat") as f:
            return f.read().rsplit(")", 1)[1].split()[0] != "Z"
    except OSError:
        return False
