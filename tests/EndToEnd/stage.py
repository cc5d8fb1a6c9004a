"""The world the program runs in during the test, private to one run.

A temporary root holds HOME and every XDG folder; an X server (Xvfb) with a window manager
(openbox, as Debian ships it), a D-Bus session bus with the accessibility bus, a Secret Service
(gnome-keyring) and the desktop's settings portal (xdg-desktop-portal with its GTK backend, which
reads GNOME's settings through dconf) on it, a sound server (PulseAudio or PipeWire, whichever the
machine has) with the virtual devices, dev-backend with its identity provider, and a stand-in web
browser. Every child is started by this process in a process group of
its own and stopped by its own pid; what it started in turn (the accessibility bus's daemon,
services a bus activated) goes with its group.
Should this process die without tearing down, a reaper it forked at the start ends those groups.
"""

import ctypes
import fcntl
import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request

from waiting import wait_until, TIME_SCALE

_libc = ctypes.CDLL(None, use_errno=True)
_PR_SET_PDEATHSIG = 1


def _die_with_parent():
    _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL)


class StageError(RuntimeError):
    pass


class Adopted:
    """A program the stage did not start itself (the audio helper started it when the user clicked a
    reminder): known by its pid, polled through /proc. Its output went to its starter's log."""

    def __init__(self, name, pid, log_of, reaper):
        self.name = name
        self.pid = pid
        self._log_of = log_of
        with open(f"/proc/{pid}/stat") as f:
            self.group = int(f.read().rsplit(")", 1)[1].split()[2])
        self._reaper = reaper
        reaper.watch(self.group)

    def running(self):
        try:
            with open(f"/proc/{self.pid}/stat") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except OSError:
            return False

    def wait(self, timeout):
        """0 once it has ended (its status belongs to whoever reaps it), None at the time limit."""
        if not wait_until(lambda: not self.running(), timeout):
            return None
        self._forget()
        return 0

    def stop(self, timeout=10):
        if self.running():
            os.kill(self.pid, signal.SIGTERM)
        if self.wait(timeout) is None:
            os.kill(self.pid, signal.SIGKILL)
            self.wait(30)
        self._forget()
        return 0

    def _forget(self):
        if self._reaper is not None:
            try:
                os.killpg(self.group, signal.SIGKILL)
            except OSError:
                pass
            self._reaper.forget(self.group)
            self._reaper = None

    def log_text(self):
        return self._log_of()

    def log_tail(self, lines=40):
        return "\n".join(self._log_of().splitlines()[-lines:])


class _Reaper:
    """A forked process that holds the read end of a pipe only this process writes to: it learns the
    process groups of the stage's children and, when the pipe closes because this process ended
    without tearing down, kills the groups still listed and removes the stage's folder."""

    def __init__(self, root_to_remove=None):
        read_end, self._write_end = os.pipe()
        self.pid = os.fork()
        if self.pid == 0:  # the reaper
            os.close(self._write_end)
            groups, pending = set(), b""
            while True:
                chunk = os.read(read_end, 256)
                if not chunk:
                    break
                pending += chunk
                *lines, pending = pending.split(b"\n")
                for line in lines:
                    (groups.add if line[:1] == b"+" else groups.discard)(int(line[1:]))
            for group in groups:
                try:
                    os.killpg(group, signal.SIGKILL)
                except OSError:
                    pass
            if groups and root_to_remove:
                shutil.rmtree(root_to_remove, ignore_errors=True)
            os._exit(0)
        os.close(read_end)

    def watch(self, group):
        os.write(self._write_end, b"+%d\n" % group)

    def forget(self, group):
        os.write(self._write_end, b"-%d\n" % group)

    def close(self):
        os.close(self._write_end)
        os.waitpid(self.pid, 0)


class Child:
    """A child process with its output in a log file under the stage's root, leading a process
    group of its own."""

    def __init__(self, name, argv, env, log_dir, reaper, pass_fds=(), stdin=subprocess.DEVNULL, stdout=None):
        self.name = name
        self.log_path = os.path.join(log_dir, name + ".log")
        self._log = open(self.log_path, "ab")
        self._reaper = reaper
        self.process = subprocess.Popen(argv, env=env, stdin=stdin, stdout=stdout if stdout is not None else self._log,
                                        stderr=self._log, pass_fds=pass_fds, preexec_fn=_die_with_parent,
                                        close_fds=True, start_new_session=True)
        reaper.watch(self.process.pid)

    @property
    def pid(self):
        return self.process.pid

    def _has_exited(self):
        """Whether it has ended, leaving it unreaped: while its zombie holds the pid, the pid and
        its process group cannot be another's."""
        if self.process.returncode is not None:
            return True
        try:
            info = os.waitid(os.P_PID, self.process.pid, os.WEXITED | os.WNOHANG | os.WNOWAIT)
        except ChildProcessError:
            return True
        return info is not None

    def running(self):
        return not self._has_exited()

    def wait(self, timeout):
        """Its exit status once it has ended (None at the time limit); what is left of its process
        group is killed before the pid is given back."""
        deadline = time.monotonic() + timeout * TIME_SCALE
        while not self._has_exited():
            if time.monotonic() >= deadline:
                return None
            time.sleep(0.02)
        if self._reaper is not None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except OSError:  # nothing left of the group
                pass
            self._reaper.forget(self.process.pid)
            self._reaper = None
        return self.process.wait()

    def stop(self, timeout=10):
        """SIGTERM, then SIGKILL after the time limit. Answers the exit status."""
        if not self._has_exited():
            self.process.send_signal(signal.SIGTERM)
        if self.wait(timeout) is None:
            self.process.kill()
            self.wait(30)
        if not self._log.closed:
            self._log.close()
        return self.process.returncode

    def wait_for_output(self, pattern, timeout=20):
        """The first group of the pattern's first match in the child's output, once it shows."""
        expression = re.compile(pattern, re.MULTILINE)
        found = []

        def printed():
            match = expression.search(self.log_text())
            if match:
                found.append(match.group(1))
            return bool(match) or not self.running()

        wait_until(printed, timeout)
        return found[0] if found else None

    def log_text(self):
        if not self._log.closed:
            self._log.flush()
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def log_tail(self, lines=40):
        return "\n".join(self.log_text().splitlines()[-lines:])


class Stage:
    """Start with `with Stage(build_dir, source_dir) as stage:`; everything stops on leaving."""

    # Functions of the stage run once its folders exist, before any program starts: a screen's
    # steps file appends one to put earlier sessions or calendar files in place.
    PREPARATIONS = []

    @classmethod
    def seed_at_start(cls, title, lines):
        """A saved session, with these transcript lines, that the window finds when it opens."""
        cls.PREPARATIONS.append(lambda stage: stage.seed_saved_session(title, lines))

    SCREEN = "1280x800x24"
    CLIENT_ID = "e2e-client.apps.example"
    SERVER_CLIENT_ID = "e2e-server.apps.example"

    def __init__(self, build_dir, source_dir, keep_root=False):
        self.build_dir = os.path.abspath(build_dir)
        self.source_dir = os.path.abspath(source_dir)
        self.keep_root = keep_root
        self.root = tempfile.mkdtemp(prefix="ombrelo-e2e-")
        self.logs = os.path.join(self.root, "logs")
        self._children = []
        self.env = {}
        self.display = None
        self.backend_url = None
        self.browser_log = os.path.join(self.root, "browser", "opened")
        self.program = None

    # -- set-up -------------------------------------------------------------------------------

    def __enter__(self):
        self._reaper = _Reaper(None if self.keep_root else self.root)
        try:
            self._make_folders()
            for prepare in self.PREPARATIONS:
                prepare(self)
            self._start_x_server()
            self._start_window_manager()
            self._start_session_bus()
            self._start_accessibility_bus()
            self._start_secret_service()
            self._start_settings_portal()
            self._start_sound_server()
            self._start_backend()
            self._install_browser()
        except BaseException:
            self.__exit__(None, None, None)
            raise
        return self

    def _make_folders(self):
        for sub in ("home", "data", "config", "cache", "state", "runtime", "system", "logs", "browser", "bin",
                    "pulse-runtime"):
            os.makedirs(os.path.join(self.root, sub), mode=0o700, exist_ok=True)
        path = os.path.join(self.root, "bin") + ":" + os.environ.get("PATH", "/usr/bin:/bin")
        self.env = {
            "PATH": path,
            "HOME": os.path.join(self.root, "home"),
            "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"),
            "XDG_STATE_HOME": os.path.join(self.root, "state"),
            "XDG_RUNTIME_DIR": os.path.join(self.root, "runtime"),
            "OMBRELO_SYSTEM_ROOT": os.path.join(self.root, "system"),
            "LANG": "C.UTF-8",
            "TMPDIR": os.environ.get("TMPDIR", "/tmp"),
        }
        # The sanitizer build's options reach the program and dev-backend as they reach every test.
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                self.env[name] = os.environ[name]

    def _child(self, name, argv, env=None, **kwargs):
        try:
            child = Child(name, argv, env if env is not None else self.env, self.logs, self._reaper, **kwargs)
        except FileNotFoundError as error:
            raise StageError(f"{argv[0]} is not installed (scripts/setup installs it): {error}")
        self._children.append(child)
        return child

    def _start_x_server(self):
        read_end, write_end = os.pipe()
        xvfb = self._child("xvfb", ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.SCREEN, "-nolisten", "tcp",
                                    "-noreset"], pass_fds=(write_end,))
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20 * TIME_SCALE
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            chunk = os.read(read_end, 64)
            if not chunk:
                break
            number += chunk
        os.close(read_end)
        if not number.strip():
            raise StageError("Xvfb printed no display number:\n" + xvfb.log_tail())
        self.display = ":" + number.decode().strip()
        self.env["DISPLAY"] = self.display

    def root_property(self, name):
        """A property of the X screen's root window as xprop prints it ("" when it is not set)."""
        result = subprocess.run(["xprop", "-root", name], env=self.env, capture_output=True, text=True, timeout=10 * TIME_SCALE)
        return result.stdout.strip() if result.returncode == 0 and "not found" not in result.stdout else ""

    def _start_window_manager(self):
        """openbox with Debian's configuration: it manages every window from now on (frames, focus,
        stacking, full screen) and says so on the root window (_NET_SUPPORTING_WM_CHECK)."""
        manager = self._child("window-manager", ["openbox", "--sm-disable"])
        if not wait_until(lambda: "window id #" in self.root_property("_NET_SUPPORTING_WM_CHECK") or not manager.running(), 20):
            raise StageError("openbox did not take the screen:\n" + manager.log_tail())
        if not manager.running():
            raise StageError("openbox ended:\n" + manager.log_tail())

    def _start_session_bus(self):
        bus = self._child("session-bus", ["dbus-daemon", "--session", "--nofork", "--print-address=1"])
        address = bus.wait_for_output(r"^(unix:\S+)$")
        if not address:
            raise StageError("dbus-daemon printed no address:\n" + bus.log_tail())
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    def bus_has_name(self, name):
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + name],
                                env=self.env, capture_output=True, timeout=10 * TIME_SCALE)
        return b"boolean true" in result.stdout

    def _start_accessibility_bus(self):
        launcher = self._child("accessibility-bus", ["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"])
        if not wait_until(lambda: self.bus_has_name("org.a11y.Bus") or not launcher.running(), 20):
            raise StageError("the accessibility bus did not start")
        if not launcher.running():
            raise StageError("at-spi-bus-launcher ended:\n" + launcher.log_tail())

    def _start_secret_service(self):
        # "--unlock" creates the login keyring with the password read from standard input.
        keyring = self._child("secret-service", ["gnome-keyring-daemon", "--foreground", "--components=secrets", "--unlock"],
                              stdin=subprocess.PIPE)
        keyring.process.stdin.write(b"ombrelo-end-to-end")
        keyring.process.stdin.close()
        if not wait_until(lambda: self.bus_has_name("org.freedesktop.secrets") or not keyring.running(), 20):
            raise StageError("gnome-keyring-daemon did not take its name on the bus")
        if not keyring.running():
            raise StageError("gnome-keyring-daemon ended:\n" + keyring.log_tail())

    def _start_settings_portal(self):
        """The desktop's settings portal, as a desktop session starts it: xdg-desktop-portal, which
        finds its GTK backend; programs read the light or dark wish there and hear its changes."""
        portal = self._child("settings-portal", ["/usr/libexec/xdg-desktop-portal", "--replace"])

        def answers():
            return not portal.running() or self.portal_color_scheme() is not None

        if not wait_until(answers, 30) or not portal.running():
            raise StageError("the settings portal did not answer:\n" + portal.log_tail())

    def portal_color_scheme(self):
        """The colour scheme the settings portal tells programs: 0 no preference, 1 dark, 2 light;
        None while no portal answers."""
        result = subprocess.run(["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.portal.Desktop",
                                 "/org/freedesktop/portal/desktop", "org.freedesktop.portal.Settings.Read",
                                 "string:org.freedesktop.appearance", "string:color-scheme"],
                                env=self.env, capture_output=True, text=True, timeout=30 * TIME_SCALE)
        found = re.search(r"uint32 (\d+)", result.stdout)
        return int(found.group(1)) if found else None

    def _start_sound_server(self):
        """A private sound server of the machine's kind (OMBRELO_TEST_SOUND_SERVER chooses where both
        are installed): PulseAudio, or PipeWire with WirePlumber and pipewire-pulse, in a runtime
        folder of its own (tests/support/private-sound-server)."""
        runtime = os.path.join(self.root, "pulse-runtime")
        self.pulse_server = "unix:" + os.path.join(runtime, "pulse", "native")
        script = os.path.join(self.source_dir, "tests", "support", "private-sound-server")
        sound_env = dict(self.env)
        if os.environ.get("OMBRELO_TEST_SOUND_SERVER"):
            sound_env["OMBRELO_TEST_SOUND_SERVER"] = os.environ["OMBRELO_TEST_SOUND_SERVER"]
        sound = self._child("sound-server", [script, runtime], env=sound_env)
        self.env["PULSE_SERVER"] = self.pulse_server

        def answers():
            if not sound.running():
                return True
            return subprocess.run(["pactl", "info"], env=self.env, capture_output=True, timeout=10 * TIME_SCALE).returncode == 0

        if not wait_until(answers, 30) or not sound.running():
            raise StageError("the sound server did not answer:\n" + sound.log_tail())
        self.sound_server_kind = (sound.wait_for_output(r"^sound server: (\S+)$") or "unknown")
        # A speaker and a microphone standing in for the machine's sound card, then the virtual devices.
        card = "'device.description=\"{}\" device.class=sound device.bus=usb'"
        self.pactl("load-module", "module-null-sink", "sink_name=e2e_speaker",
                   "sink_properties=" + card.format("Desk Speaker"))
        self.pactl("load-module", "module-null-sink", "sink_name=e2e_microphone.feed")
        self.pactl("load-module", "module-remap-source", "master=e2e_microphone.feed.monitor", "source_name=e2e_microphone",
                   "source_properties=" + card.format("Desk Microphone"))
        result = self.virtual_audio("up")
        if result.returncode != 0:
            raise StageError("scripts/virtual-audio up failed: " + result.stderr)

    def virtual_audio(self, command):
        """scripts/virtual-audio COMMAND on the stage's sound server (its output as text)."""
        script_env = dict(self.env, OMBRELO_RUNTIME_ROOT=os.path.join(self.env["XDG_RUNTIME_DIR"], "ombrelo"))
        return subprocess.run([os.path.join(self.source_dir, "scripts", "virtual-audio"), command], env=script_env,
                              capture_output=True, text=True, timeout=30 * TIME_SCALE)

    def pactl(self, *arguments):
        result = subprocess.run(["pactl", *arguments], env=self.env, capture_output=True, timeout=10 * TIME_SCALE)
        if result.returncode != 0:
            raise StageError("pactl " + " ".join(arguments) + ": " + result.stderr.decode(errors="replace"))
        return result.stdout.decode()

    def _start_backend(self):
        backend = self._child("dev-backend", [os.path.join(self.build_dir, "bin", "dev-backend"), "--port", "0"])
        url = backend.wait_for_output(r"listening on (http://127\.0\.0\.1:\d+)")
        if not url:
            raise StageError("dev-backend did not start:\n" + backend.log_tail())
        self.backend = backend
        self.backend_url = url

    def _install_browser(self):
        # The program opens the sign-in page with xdg-open (or $BROWSER): both are this stand-in,
        # which only notes the address for the test to load.
        stand_in = os.path.join(self.root, "bin", "xdg-open")
        shutil.copyfile(os.path.join(os.path.dirname(os.path.abspath(__file__)), "browser-stand-in"), stand_in)
        os.chmod(stand_in, 0o755)
        self.env["BROWSER"] = stand_in
        self.env["OMBRELO_E2E_BROWSER_LOG"] = self.browser_log

    # -- the backend's control API --------------------------------------------------------------

    def backend_control(self, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.backend_url + "/__control/" + path, data=data,
                                         method="POST" if data is not None or path != "requests" else "GET")
        if data is not None:
            request.add_header("Content-Type", "application/json")
        with urllib.request.urlopen(request, timeout=10 * TIME_SCALE) as answer:
            return json.loads(answer.read() or b"{}")

    def script_backend(self, **rule):
        return self.backend_control("script", rule)

    def set_backend_maintenance(self, active):
        """Every request of the backend API gets the maintenance answer while active."""
        return self.backend_control("maintenance", {"active": bool(active)})

    def set_version_manifest(self, manifest):
        """The version manifest dev-backend answers from now on; None: the asking build is the latest."""
        return self.backend_control("app-version", {"manifest": manifest})

    def reset_backend(self):
        return self.backend_control("reset", {})

    def backend_requests(self):
        return self.backend_control("requests").get("requests", [])

    # -- what the program finds -------------------------------------------------------------------

    def data_folder(self):
        """The application's data folder (sessions, profiles, drafts)."""
        return os.path.join(self.env["XDG_DATA_HOME"], "Ombrelo")

    def seed_saved_session(self, title, lines):
        """Writes a finished session with these lines (yours and the partner's in turn) through the
        session store's own code (bin/e2e-seed-session), as an earlier run would have left it."""
        tool = os.path.join(self.build_dir, "bin", "e2e-seed-session")
        if not os.path.exists(tool):
            raise StageError("bin/e2e-seed-session is missing: build the target e2e-seed-session")
        result = subprocess.run([tool, self.data_folder(), title, *lines], env=self.env, capture_output=True, text=True,
                                timeout=60 * TIME_SCALE)
        if result.returncode != 0:
            raise StageError(f"e2e-seed-session failed: {result.stderr}")
        return result.stdout.strip()

    def calendar_folder(self):
        """Where the program reads the user's iCalendar files."""
        return os.path.join(self.env["XDG_DATA_HOME"], "calendars")

    def add_calendar_file(self, name, text):
        os.makedirs(self.calendar_folder(), mode=0o700, exist_ok=True)
        with open(os.path.join(self.calendar_folder(), name), "w", newline="") as f:
            f.write(text)

    def set_desktop_color_scheme(self, scheme):
        """GNOME's light or dark preference ("default", "prefer-dark", "prefer-light"), written as the
        desktop's settings write it: gsettings through dconf's service on the stage's session bus,
        into the stage's own configuration folder."""
        key = ["org.gnome.desktop.interface", "color-scheme"]
        subprocess.run(["gsettings", "set", *key, scheme], env=self.env, check=True, capture_output=True, timeout=30 * TIME_SCALE)
        shown = subprocess.run(["gsettings", "get", *key], env=self.env, check=True, capture_output=True, text=True,
                               timeout=30 * TIME_SCALE).stdout.strip()
        if shown != f"'{scheme}'":
            raise StageError(f"GNOME's color-scheme reads {shown} after it was set to {scheme}")
        # The portal passes it on (its GTK backend watches GNOME's setting).
        wanted = 1 if scheme == "prefer-dark" else 2 if scheme == "prefer-light" else 0
        if not wait_until(lambda: self.portal_color_scheme() == wanted, 30):
            raise StageError(f"the settings portal says {self.portal_color_scheme()} after GNOME's setting became {scheme}")

    def set_desktop_font_size(self, points):
        """The desktop's font for Qt programs at this size, or back to Qt's own default (None): what a
        user outside KDE sets with qt6ct, Qt 6's font and style settings tool: its settings file in the
        user's configuration folder and QT_QPA_PLATFORMTHEME=qt6ct in the session's environment. Unlike
        a DPI setting (Xft.dpi, QT_FONT_DPI), which Qt 6 turns into a scale of the whole window, only
        the text grows. The icon theme is set to Adwaita there, as on a GNOME desktop."""
        folder = os.path.join(self.env["XDG_CONFIG_HOME"], "qt6ct")
        if points is None:
            self.env.pop("QT_QPA_PLATFORMTHEME", None)
            shutil.rmtree(folder, ignore_errors=True)
            return
        os.makedirs(folder, mode=0o700, exist_ok=True)
        font = f"Sans Serif,{points:g},-1,5,400,0,0,0,0,0,0,0,0,0,0,1"
        with open(os.path.join(folder, "qt6ct.conf"), "w") as f:
            f.write(f'[Appearance]\nicon_theme=Adwaita\nstyle=Fusion\n\n[Fonts]\ngeneral="{font}"\nfixed="{font.replace("Sans Serif", "Monospace")}"\n')
        self.env["QT_QPA_PLATFORMTHEME"] = "qt6ct"

    # -- the program ----------------------------------------------------------------------------

    def program_environment(self):
        env = dict(self.env)
        env.update({
            "QT_QPA_PLATFORM": "xcb",
            "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
            "OMR_SERVER_BASE_URL": self.backend_url,
            "OMR_GOOGLE_CLIENT_ID": self.CLIENT_ID,
            "OMR_GOOGLE_SERVER_CLIENT_ID": self.SERVER_CLIENT_ID,
            "OMR_OAUTH_AUTHORIZATION_ENDPOINT": self.backend_url + "/oauth/authorize",
            "OMR_OAUTH_TOKEN_ENDPOINT": self.backend_url + "/oauth/token",
        })
        return env

    def start_program(self, *arguments):
        """Starts bin/ombriai; the Child is also kept as `self.program`."""
        self.program = self._child("ombriai", [os.path.join(self.build_dir, "bin", "ombriai"), *arguments],
                                   env=self.program_environment())
        return self.program

    def take_browser_requests(self):
        """The addresses the program asked the browser to open since the last call."""
        try:
            with open(self.browser_log) as f:
                lines = [line.strip() for line in f if line.strip()]
        except FileNotFoundError:
            return []
        taken = getattr(self, "_browser_taken", 0)
        self._browser_taken = len(lines)
        return lines[taken:]

    # -- reminders while the program is closed ----------------------------------------------------

    def start_notification_server(self):
        """A real notification server (dunst) on the stage's display and session bus. The bus may
        have started one already (D-Bus activation, when the program asked for the server): that
        one is used, and None is answered."""
        if self.bus_has_name("org.freedesktop.Notifications"):
            return None
        server = self._child("notification-server", ["dunst"])
        if not wait_until(lambda: self.bus_has_name("org.freedesktop.Notifications") or not server.running(), 20):
            raise StageError("dunst did not take org.freedesktop.Notifications")
        if not server.running():
            raise StageError("dunst ended:\n" + server.log_tail())
        return server

    def dunstctl(self, *arguments):
        return subprocess.run(["dunstctl", *arguments], env=self.env, capture_output=True, text=True,
                              timeout=10 * TIME_SCALE).stdout.strip()

    def work_item(self, title_prefix):
        """(work item id, session id) of the first work item whose title starts so, as the store wrote it."""
        for folder, _, files in os.walk(os.path.join(self.data_folder(), "work-sessions")):
            if "work-items.json" not in files:
                continue
            with open(os.path.join(folder, "work-items.json")) as f:
                for item in json.load(f).get("items", []):
                    if item.get("title", "").startswith(title_prefix):
                        return item["id"].lower(), item["session_id"].lower(), item["title"]
        raise StageError(f"no work item titled {title_prefix!r} under the data folder")

    def add_pending_reminder(self, work_item_id, session_id, title, seconds, data_folder=None):
        """A reminder due in `seconds`, in the reminder file as the program's scheduler leaves it
        (in this stage's data folder, or another user's)."""
        path = os.path.join(data_folder or self.data_folder(), "local-notifications.json")
        # Under the file's lock, as every writer of it works.
        with open(path + ".lock", "a") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            try:
                with open(path) as f:
                    document = json.load(f)
            except FileNotFoundError:
                document = {"schema_version": 1, "pending": [], "delivered": [], "opened": []}
            fire_at = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime(time.time() + seconds))
            document["pending"] = [request for request in document["pending"]
                                   if request["identifier"] != "ombri.work-item." + work_item_id]
            document["pending"].append({
                "identifier": "ombri.work-item." + work_item_id, "title": "Work item due", "late_title": "Overdue work item",
                "body": title, "plays_default_sound": True, "fire_at": fire_at,
                "user_info": {"work_item_id": work_item_id, "session_id": session_id}})
            with open(path + ".stage", "w") as f:
                json.dump(document, f)
            os.chmod(path + ".stage", 0o600)
            os.replace(path + ".stage", path)

    def start_helper(self):
        """The build's background audio helper, as the user's service manager starts it at login,
        with what the program it starts needs (the display, the accessibility switch, the backend)."""
        return self._child("audio-helper", [os.path.join(self.build_dir, "bin", "OmbriAI Audio Helper")],
                           env=self.program_environment())

    def adopt_program(self, starter, timeout=90):
        """The program that `starter` started for this stage (its build's executable, this stage's
        folders), made `self.program`."""
        executable = os.path.realpath(os.path.join(self.build_dir, "bin", "ombriai"))
        marker = ("XDG_RUNTIME_DIR=" + self.env["XDG_RUNTIME_DIR"]).encode()

        def found():
            for entry in os.listdir("/proc"):
                if not entry.isdigit():
                    continue
                try:
                    if os.path.realpath(f"/proc/{entry}/exe") != executable:
                        continue
                    with open(f"/proc/{entry}/environ", "rb") as f:
                        if marker in f.read().split(b"\0"):
                            return int(entry)
                except OSError:
                    continue
            return None

        if not wait_until(lambda: found() is not None, timeout):
            raise StageError("the program did not start:\n" + starter.log_tail())
        self.program = Adopted("ombriai", found(), starter.log_text, self._reaper)
        return self.program

    # -- tear-down ------------------------------------------------------------------------------

    def __exit__(self, kind, value, trace):
        # Last started, first stopped: the program before the services it uses.
        for child in reversed(self._children):
            try:
                child.stop()
            except Exception:  # one stubborn child must not keep the others running
                pass
        self._children.clear()
        if getattr(self, "_reaper", None) is not None:
            self._reaper.close()
            self._reaper = None
        if not self.keep_root:
            shutil.rmtree(self.root, ignore_errors=True)
        return False

    def logs_of(self, name, lines=40):
        for child in self._children:
            if child.name == name:
                return child.log_tail(lines)
        return ""
