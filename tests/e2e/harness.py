"""What the end-to-end tests share: a desktop of their own to run the monitor
on, the scale simulator, a scale played by the test itself, the monitor as a
process, and its window read over the accessibility bus as a screen reader
reads it.

The programs under test come from FLOWSCALE_BIN and FLOWSCALE_SIM; run_e2e.py
sets them, starts the X server and the accessibility bus, and runs each test
in a process of its own.
"""

import collections
import contextlib
import ctypes
import ctypes.util
import decimal
import os
import re
import select
import signal
import struct
import subprocess
import tempfile
import threading
import time
import tty
import unittest

FLOWSCALE = os.environ.get("FLOWSCALE_BIN", "")
SIM = os.environ.get("FLOWSCALE_SIM", "")
BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"

# The controls the tests read, by accessible description.
TOTAL = "WeightWPanel"
FLOW = "WeightOPanel"
ALARM = "AvarTrmnlLabel"
HEX = "InfPanel"
HEADER = "WeightHeadPanel"
STATUS = "StatusBar.Panel0"
CLOCK = "StatusBar.Panel1"

RECV_ERROR = "ОШИБКА при ПРИЕМЕ"
SEND_ERROR = "ОШИБКА при ПЕРЕДАЧЕ"
NO_LINK = "Нет СВЯЗИ с ЭВМ !!"


# The known reply of the tests: 10.0 t and a flow field of 1.0 (1125 t/h).
TEN_TONNES = "41200000"
ONE = "3F800000"
TOTAL_TEXT = "   10.000 т"
FLOW_TEXT = " 1125.000 т/час"
HEX_TEXT = TEN_TONNES + ONE


def counts(port, count):
    """The link status that status panel 0 shows after an alarm."""
    return f"   ComPort = {port}   NumCount = {count}"


# ---------------------------------------------------------------- waiting


def wait_until(condition, timeout, what, interval=0.1):
    """Polls condition until it returns something true and returns that; fails
    the test with the last value seen after timeout seconds."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        last = condition()
        if last:
            return last
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what}: not within {timeout} s (last seen: {last!r})")
        time.sleep(interval)


def read_line(fd, timeout, what):
    """One line from a pipe, waiting at most timeout seconds."""
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(b"\n"):
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what}: no line within {timeout} s (got {data!r})")
        chunk = os.read(fd, 256)
        if not chunk:
            raise AssertionError(f"{what}: closed before a whole line (got {data!r})")
        data += chunk
    return data.decode().strip()


# ---------------------------------------------------------------- desktop


class XServer:
    """An X server of its own, found by Xvfb itself so that parallel runs never
    race for a display number. Any local user may connect to it."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            self.display = ":" + read_line(read_end, 20, "Xvfb's display number")
        finally:
            os.close(read_end)

    def close(self):
        stop_process(self.process)


class Desktop:
    """An X server of its own, the display of every program started after it,
    and the accessibility bus on the current D-Bus session."""

    def __init__(self):
        self.bus = None
        self.x = XServer()
        os.environ["DISPLAY"] = self.x.display
        self.bus = AccessibilityBus()

    def close(self):
        if self.bus:
            self.bus.close()
        self.x.close()


class AccessibilityBus:
    """The accessibility bus of the current D-Bus session, started at once so
    that the monitor finds it when it starts."""

    def __init__(self):
        self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_until(self.ready, 20, "the accessibility bus")

    @staticmethod
    def ready():
        asked = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"], capture_output=True, text=True)
        return asked.returncode == 0 and "boolean true" in asked.stdout

    def close(self):
        stop_process(self.launcher)


def stop_process(process, timeout=10):
    """SIGTERM, then SIGKILL if it lingers; returns the exit code."""
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    return process.returncode


# ---------------------------------------------------------------- files


class Folder:
    """A temporary folder that other users may enter, removed at the end."""

    def __init__(self):
        self._temp = tempfile.TemporaryDirectory(prefix="flowscale-e2e-")
        self.root = self._temp.name
        os.chmod(self.root, 0o755)

    def path(self, name):
        return os.path.join(self.root, name)

    def close(self):
        self._temp.cleanup()


# ---------------------------------------------------------------- the scale


LogEvent = collections.namedtuple("LogEvent", "kind detail time")


class Sim:
    """flowscale-sim on a pseudo-terminal of its own, reached through a link
    at a fixed path, logging every request and reply."""

    def __init__(self, folder, name, *options, link=None):
        self.link = link or folder.path(name)
        self.log = folder.path(name + ".log")
        self.stderr = open(folder.path(name + ".err"), "wb")
        self.process = subprocess.Popen(
            [SIM, "--link", self.link, "--log", self.log, *options],
            stdout=subprocess.PIPE, stderr=self.stderr)
        self.device = read_line(self.process.stdout.fileno(), 10, "flowscale-sim's device")
        wait_until(lambda: os.path.islink(self.link), 10, "flowscale-sim's link")

    def events(self, kind=None):
        with contextlib.suppress(FileNotFoundError), open(self.log, encoding="ascii") as log:
            lines = [line.split() for line in log if line.endswith("\n")]
            return [LogEvent(k, d, float(t)) for k, d, t in lines if kind in (None, k)]
        return []

    def requests(self):
        return self.events("req")

    def replies(self):
        return self.events("reply")

    def stop(self):
        """SIGTERM; the simulator's exit code."""
        code = stop_process(self.process)
        self._release()
        return code

    def kill(self):
        """The far end vanishes at once, as with a pulled cable or adapter."""
        self.process.kill()
        self.process.wait()
        self._release()

    def _release(self):
        self.process.stdout.close()
        self.stderr.close()


class PtyScale:
    """A scale played by the test on a pseudo-terminal: the n-th request gets
    replies[n], the last one again for every later request. For replies that
    the simulator does not send, such as ones longer than the monitor reads at
    once."""

    def __init__(self, folder, name, replies):
        self.replies = list(replies)
        self.requests = []
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        self.link = folder.path(name)
        os.symlink(os.ttyname(self.slave), self.link)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        pending = b""
        while not self._stop.is_set():
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            pending += os.read(self.master, 256)
            while (found := re.search(rb"T\dW", pending)) is not None:
                pending = pending[found.end():]
                self.requests.append((found.group().decode(), time.monotonic()))
                reply = self.replies[min(len(self.requests) - 1, len(self.replies) - 1)]
                os.write(self.master, reply)

    def close(self):
        self._stop.set()
        self._thread.join()
        os.close(self.master)
        os.close(self.slave)


# ---------------------------------------------------------------- the monitor


class App:
    """The monitor as a user starts it: COM1 to COM4 at the given paths, or
    at paths in folder that do not exist; on the desktop's display unless
    another is given."""

    def __init__(self, folder, name="app", com1=None, com2=None, com3=None, com4=None,
                 display=None):
        ports = [com1, com2, com3, com4]
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   LC_ALL="C.UTF-8", DISPLAY=display or os.environ["DISPLAY"])
        for number, path in enumerate(ports, 1):
            env[f"FLOWSCALE_COM{number}"] = path or folder.path(f"{name}-no-COM{number}")
        self.stderr = open(folder.path(name + ".err"), "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen([FLOWSCALE], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.stderr, stderr=self.stderr)
        self.pid = self.process.pid
        self._window = None

    def window(self):
        if self._window is None:
            self._window = Window(self.pid)
        return self._window

    def alive(self):
        return self.process.poll() is None

    def terminate(self, timeout=10):
        """SIGTERM; the exit code, or None when the program did not end."""
        self.process.send_signal(signal.SIGTERM)
        return self.wait(timeout)

    def close_window(self, timeout=10):
        """Closes the window as a window manager does; the exit code, or None."""
        sent = close_windows_of(self.pid)
        assert sent, "no window of the monitor found on the display"
        return self.wait(timeout)

    def wait(self, timeout):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def cpu_seconds(self):
        """User and system time used so far, from /proc."""
        with open(f"/proc/{self.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def close(self):
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.stderr.close()

    def error_output(self):
        with open(self.stderr.name, "rb") as err:
            return err.read().decode(errors="replace")


# ---------------------------------------------------------------- the window


# What the window shows, by field: the control and whether its text counts
# only while the control is on screen (else None). The hex line lives in a
# hidden control and is read all the same.
FIELDS = {"alarm": (ALARM, True), "total": (TOTAL, True), "flow": (FLOW, True),
          "status": (STATUS, False), "clock": (CLOCK, False), "hex": (HEX, False)}
View = collections.namedtuple("View", FIELDS)


class Window:
    """The monitor's window as the accessibility bus shows it; every control
    found by its description, every read fresh from the program."""

    _pyatspi = None

    @classmethod
    def connect(cls):
        """Loads the bindings and reaches the bus, which takes a second or
        more; best done before the program starts, so that its first ticks
        are not missed."""
        if cls._pyatspi is None:
            import pyatspi  # only once the accessibility bus runs

            pyatspi.Registry.getDesktop(0).clear_cache()
            cls._pyatspi = pyatspi

    def __init__(self, pid, timeout=15):
        self.connect()
        try:
            self.app = wait_until(lambda: self._application(pid), timeout,
                                  f"the monitor (pid {pid}) on the accessibility bus")
        except AssertionError as error:
            raise AssertionError(f"{error}; the bus has {self._applications()}") from None
        self.controls = wait_until(self._controls, timeout, "the window's controls")

    def _application(self, pid):
        return next((app for app, app_pid in self._applications() if app_pid == pid), None)

    def _applications(self):
        """The applications on the bus with their process ids."""
        desktop = self._pyatspi.Registry.getDesktop(0)
        desktop.clear_cache()
        found = []
        for index in range(desktop.childCount):
            app = desktop.getChildAtIndex(index)
            with contextlib.suppress(Exception):
                found.append((app, app.get_process_id()))
        return found

    def _controls(self):
        found = {}
        pending = [self.app]
        while pending:
            node = pending.pop()
            node.clear_cache()
            if node.description:
                found[node.description] = node
            pending.extend(c for c in (node.getChildAtIndex(i) for i in range(node.childCount))
                           if c is not None)
        return found if all(d in found for d in (TOTAL, ALARM, STATUS, CLOCK)) else None

    def frame_title(self):
        for index in range(self.app.childCount):
            child = self.app.getChildAtIndex(index)
            if child is not None and child.getRoleName() == "frame":
                return child.name
        return None

    def text(self, description):
        node = self.controls[description]
        node.clear_cache()
        return node.name

    def showing(self, description):
        node = self.controls[description]
        node.clear_cache()
        return node.getState().contains(self._pyatspi.STATE_SHOWING)

    def shown_text(self, description):
        """The control's text while it is on screen, else None."""
        return self.text(description) if self.showing(description) else None

    def read(self, fields):
        """The given fields of what the window shows, read one after another."""
        sample = collections.namedtuple("Sample", fields)
        return sample(*(self.shown_text(control) if only_shown else self.text(control)
                        for control, only_shown in (FIELDS[field] for field in fields)))

    def view(self):
        """Every field, read until two readings agree, so that no reply or
        tick falls between the reads of one view."""
        previous = None
        while (current := View(*self.read(View._fields))) != previous:
            previous = current
        return current

    def watch(self, fields, until, timeout, interval=0.25):
        """Samples the fields until until(sample) holds (or timeout seconds
        pass) and returns the distinct samples in the order they appeared,
        keeping only those seen twice in a row: a sample may fall between two
        controls' updates, or between a tick and the reply that follows it
        within milliseconds. States last a tick, a second or more."""
        film, previous, done = [], None, False
        deadline = time.monotonic() + timeout
        while True:
            sample = self.read(fields)
            if sample == previous and (not film or film[-1] != sample):
                film.append(sample)
            previous = sample
            if done:
                return film
            # One more sample, to keep the state that ends the watch.
            done = until(sample) or time.monotonic() >= deadline
            time.sleep(interval)


# ---------------------------------------------------------------- closing


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    ulong, ptr = ctypes.c_ulong, ctypes.c_void_p
    x.XOpenDisplay.restype = ptr
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ulong
    x.XDefaultRootWindow.argtypes = [ptr]
    x.XInternAtom.restype = ulong
    x.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ptr, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                             ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowProperty.argtypes = [ptr, ulong, ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ulong, ctypes.POINTER(ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                                     ctypes.POINTER(ulong), ctypes.POINTER(ptr)]
    x.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFree.argtypes = [ptr]
    x.XFlush.argtypes = [ptr]
    x.XCloseDisplay.argtypes = [ptr]
    return x


def _window_pid(x, display, window, pid_atom):
    kind, size, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    XA_CARDINAL = 6
    if x.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                            ctypes.byref(size), ctypes.byref(items), ctypes.byref(after),
                            ctypes.byref(data)) != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if items.value else None
    x.XFree(data)
    return pid


def close_windows_of(pid):
    """Asks every top-level window of process pid to close (WM_DELETE_WINDOW),
    as a window manager's close button does; returns how many were asked."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    assert display, "cannot open the X display"
    try:
        pid_atom = x.XInternAtom(display, b"_NET_WM_PID", 0)
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root),
                     ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        asked = 0
        for window in windows:
            if _window_pid(x, display, window, pid_atom) != pid:
                continue
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.data[0] = delete
            x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            asked += 1
        x.XFlush(display)
        return asked
    finally:
        x.XCloseDisplay(display)


# ---------------------------------------------------------------- expected texts


def fixed(value):
    """A value as the window shows it: rounded to three decimals, halves away
    from zero, at least 8 characters, no minus on a zero result."""
    rounded = decimal.Decimal(value).quantize(decimal.Decimal("0.001"), decimal.ROUND_HALF_UP)
    if rounded == 0:
        rounded = abs(rounded)
    return f"{rounded:>8}"


def single(raw):
    return struct.unpack(">f", raw)[0]


def shown_values(buffer):
    """The two panel texts for a receive buffer whose first 8 bytes are given."""
    total = single(buffer[0:4])
    flow = struct.unpack("f", struct.pack("f", single(buffer[4:8]) * 1125.0))[0]
    return f" {fixed(total)} т", f" {fixed(flow)} т/час"


class ReceiveBuffer:
    """The monitor's 13-byte receive buffer: each read overwrites its start
    and leaves the rest as earlier reads left it (zero at first)."""

    SIZE = 13

    def __init__(self):
        self.bytes = bytearray(self.SIZE)

    def read(self, chunk):
        assert 0 < len(chunk) <= self.SIZE
        self.bytes[:len(chunk)] = chunk
        return shown_values(bytes(self.bytes[:8])) + (chunk.hex().upper(),)


# ---------------------------------------------------------------- tests


class E2ETest(unittest.TestCase):
    maxDiff = None

    """Each test has a folder of its own; whatever it starts is stopped at its end."""

    def setUp(self):
        Window.connect()
        self.folder = Folder()
        self.addCleanup(self.folder.close)

    def sim(self, name, *options, **kwargs):
        sim = Sim(self.folder, name, "--seed", "1", *options, **kwargs)
        self.addCleanup(lambda: sim.process.poll() is None and sim.kill())
        return sim

    def known_sim(self, name, *options, **kwargs):
        """A simulator that answers every request with the known reply."""
        return self.sim(name, "--total", "0x" + TEN_TONNES, "--flow", "0x" + ONE, *options,
                        **kwargs)

    def app(self, name="app", **ports):
        app = App(self.folder, name, **ports)
        self.addCleanup(app.close)
        return app

    def assertIntervals(self, times, low, high):
        gaps = [round(b - a, 3) for a, b in zip(times, times[1:])]
        self.assertTrue(all(low <= gap <= high for gap in gaps),
                        f"intervals {gaps} not within {low} to {high} s")

    def assertFilm(self, film, expected, may_miss=3):
        """film is expected, or its tail from one of the first may_miss ticks
        on: a loaded machine may start the program slowly, and the window is
        found on the bus only then."""
        if film not in [expected[skip:] for skip in range(may_miss + 1)]:
            self.assertEqual(film, expected)

    def assertShowsKnownReply(self, window, timeout=3):
        view = wait_until(lambda: (v := window.view()).hex == HEX_TEXT and v.total and v,
                          timeout, "the known reply shown")
        self.assertEqual((view.alarm, view.total, view.flow, view.status),
                         (None, TOTAL_TEXT, FLOW_TEXT, ""))
