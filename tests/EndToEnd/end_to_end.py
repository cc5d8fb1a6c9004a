#!/usr/bin/python3
"""The program through its window, as a user with a screen reader would meet it.

    end_to_end.py --build-dir BUILD [--source-dir SOURCE] [--screenshots DIR] [--keep] [--list] [--only TEXT] [--live-only]

Runs the steps of scenario.py in order against bin/ombriai on a private stage (stage.py), saves
a screenshot of each state under the screenshots folder, and on a failure prints the window's
accessible tree and the logs of the program and the services. Exit status 0 when every step held.
--live-only runs only the steps a live session needs (start, sign in, a session, quitting in it):
CI runs them a second time against the other sound server (OMBRELO_TEST_SOUND_SERVER).
"""

import argparse
import os
import re
import shutil
import sys
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from stage import Stage, StageError  # noqa: E402
from waiting import TIME_SCALE  # noqa: E402

REQUIRED_TOOLS = ["Xvfb", "openbox", "wmctrl", "xprop", "dbus-daemon", "dbus-send", "gnome-keyring-daemon", "pactl", "paplay", "xwd",
                  "xwininfo", "xwdtopnm", "pnmtopng", "dunst", "dunstctl", "qt6ct", "gsettings"]


class Run:
    """What a step works with: the stage, the screen once the program shows, the browser."""

    def __init__(self, stage, screenshot_dir):
        from browser import Browser
        self.stage = stage
        self.screenshot_dir = screenshot_dir
        self.browser = Browser(stage)
        self.screen = None

    def start_program(self, *arguments, timeout=90):
        """Starts bin/ombriai and waits until its window is on the accessibility bus."""
        from screen import Screen
        self.stage.start_program(*arguments)
        self.screen = Screen(self.stage, self.screenshot_dir).attach(timeout)
        return self.screen

    def wait_for_exit(self, timeout=60):
        """The program's exit status once it has ended by itself."""
        status = self.stage.program.wait(timeout)
        if status is None:
            raise AssertionError(f"the program did not end within {timeout * TIME_SCALE:.0f} s\n" + self.stage.program.log_tail())
        return status


def missing_tools():
    missing = [tool for tool in REQUIRED_TOOLS if shutil.which(tool) is None]
    if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
        missing.append("at-spi-bus-launcher (at-spi2-core)")
    if not os.path.exists("/usr/libexec/xdg-desktop-portal") or not os.path.exists("/usr/libexec/xdg-desktop-portal-gtk"):
        missing.append("the settings portal (xdg-desktop-portal, xdg-desktop-portal-gtk)")
    try:
        import importlib.util
        if importlib.util.find_spec("pyatspi") is None:
            missing.append("pyatspi (python3-pyatspi, for /usr/bin/python3)")
    except ImportError:
        missing.append("pyatspi")
    return missing


def report_failure(run, step_name):
    print(f"\n--- accessible tree of the program at the failure", file=sys.stderr)
    try:
        if run.screen is not None and run.stage.program is not None and run.stage.program.running():
            print(run.screen.tree(), file=sys.stderr)
            label = "failure-" + "-".join(re.findall(r"[A-Za-z0-9]+", step_name)).lower()
            print("screenshot:", run.screen.screenshot(label), file=sys.stderr)
    except Exception as error:
        print(f"(could not read it: {error})", file=sys.stderr)
    for name in ("ombriai", "dev-backend", "sound-server", "accessibility-bus", "secret-service", "window-manager", "settings-portal", "mumble"):
        log = run.stage.logs_of(name, 60)
        if log:
            print(f"\n--- {name} (last lines)\n{log}", file=sys.stderr)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build-dir", required=True)
    parser.add_argument("--source-dir", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
    parser.add_argument("--screenshots", help="folder of the screenshots (default: BUILD/screenshots)")
    parser.add_argument("--keep", action="store_true", help="keep the stage's temporary folder (its logs) afterwards")
    parser.add_argument("--list", action="store_true", help="print the steps and stop")
    parser.add_argument("--only", metavar="TEXT", help="run only the steps whose name holds TEXT (while working on them)")
    parser.add_argument("--live-only", action="store_true", help="only the steps of a live session")
    arguments = parser.parse_args()

    import scenario
    if arguments.only:
        scenario.STEPS[:] = [step for step in scenario.STEPS if arguments.only in step.name]
    steps = [step for step in scenario.STEPS if step.live] if arguments.live_only else scenario.STEPS
    if arguments.list:
        for number, step in enumerate(steps, 1):
            print(f"{number:2}. {step.name}")
        return 0

    missing = missing_tools()
    if missing:
        print("missing (scripts/setup installs them): " + ", ".join(missing), file=sys.stderr)
        return 1
    for program in ("ombriai", "dev-backend"):
        if not os.access(os.path.join(arguments.build_dir, "bin", program), os.X_OK):
            print(f"bin/{program} is not built in {arguments.build_dir}", file=sys.stderr)
            return 1

    screenshot_dir = arguments.screenshots or os.path.join(arguments.build_dir, "screenshots")
    os.makedirs(screenshot_dir, exist_ok=True)
    for old in os.listdir(screenshot_dir):
        if old.endswith(".png"):
            os.remove(os.path.join(screenshot_dir, old))

    started = time.monotonic()
    try:
        with Stage(arguments.build_dir, arguments.source_dir, keep_root=arguments.keep) as stage:
            # The accessibility client of this process reaches the stage's buses and display only.
            for name in ("AT_SPI_BUS_ADDRESS", "WAYLAND_DISPLAY"):
                os.environ.pop(name, None)
            os.environ["DISPLAY"] = stage.display
            os.environ["DBUS_SESSION_BUS_ADDRESS"] = stage.env["DBUS_SESSION_BUS_ADDRESS"]
            run = Run(stage, screenshot_dir)
            print(f"sound server: {stage.sound_server_kind}", flush=True)
            for number, step in enumerate(steps, 1):
                begun = time.monotonic()
                print(f"{number:2}. {step.name} ...", end="", flush=True)
                try:
                    step.run(run)
                except Exception:
                    print(" FAILED", flush=True)
                    traceback.print_exc()
                    report_failure(run, step.name)
                    if arguments.keep:
                        print(f"\nthe stage's folder is kept: {stage.root}", file=sys.stderr)
                    return 1
                print(f" ok ({time.monotonic() - begun:.1f} s)", flush=True)
    except StageError as error:
        print(f"the stage did not come up: {error}", file=sys.stderr)
        return 1
    shots = sorted(name for name in os.listdir(screenshot_dir) if name.endswith(".png"))
    print(f"all {len(steps)} steps held in {time.monotonic() - started:.1f} s; screenshots in {screenshot_dir}:")
    for name in shots:
        print("  " + name)
    return 0


if __name__ == "__main__":
    sys.exit(main())
