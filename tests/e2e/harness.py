"""What the end-to-end tests share: the programs under test, the texts they
expect, a folder of its own for each test, and the test case class. The
desktop, the scale, the monitor and its window come from flowscale_harness.

The programs under test come from FLOWSCALE_BIN and FLOWSCALE_SIM; run_e2e.py
sets them, starts the X server and the accessibility bus, and runs each test
in a process of its own.
"""

import decimal
import itertools
import os
import struct
import tempfile
import time
import unittest

# The tests and run_e2e.py take these from here too.
from flowscale_harness import monitor
from flowscale_harness.monitor import monitor_environment
from flowscale_harness.desktop import BellCounter, Compositor, Desktop, XServer, click, pixel
from flowscale_harness.process import wait_until
from flowscale_harness.scale import PtyScale, Sim
from flowscale_harness.sound import Recording, SoundServer
from flowscale_harness.window import ALARM, CLOCK, FLOW, HEADER, HEX, STATUS, TOTAL, Window

FLOWSCALE = os.environ.get("FLOWSCALE_BIN", "")
SIM = os.environ.get("FLOWSCALE_SIM", "")

RECV_ERROR = "ОШИБКА при ПРИЕМЕ"
SEND_ERROR = "ОШИБКА при ПЕРЕДАЧЕ"
NO_LINK = "Нет СВЯЗИ с ЭВМ !!"


# The known reply of the tests: 10.0 t and a flow field of 1.0 (1125 t/h).
TEN_TONNES = "41200000"
ONE = "3F800000"
TOTAL_TEXT = "   10.000 т"
FLOW_TEXT = " 1125.000 т/час"
HEX_TEXT = TEN_TONNES + ONE


# On the tests that run programs as the user nobody, which only root may do.
needs_root = unittest.skipUnless(os.geteuid() == 0, "needs root, to run a program as nobody")


def counts(port, count):
    """The link status that status panel 0 shows after an alarm."""
    return f"   ComPort = {port}   NumCount = {count}"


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


class App(monitor.App):
    """The monitor as a user starts it, with its window on the accessibility
    bus: COM1 to COM4 at the given paths, or at paths in folder that do not
    exist; on the desktop's display unless another is given, or on a Wayland
    compositor. Its beeps go to the given sound server, or find none (its
    address names nothing in folder) and ring the display's bell. environment
    adds variables of its own."""

    def __init__(self, folder, name="app", com1=None, com2=None, com3=None, com4=None,
                 display=None, compositor=None, sound=None, arguments=(), environment=()):
        base = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1",
                    DISPLAY=display or os.environ["DISPLAY"], CANBERRA_DRIVER="pulse",
                    PULSE_SERVER="unix:" + folder.path(name + "-no-sound-server"),
                    XDG_CACHE_HOME=folder.path(name + "-cache"))
        if sound:
            base.update(sound.environment())
        base.update(environment)
        platform = "xcb"
        if compositor:
            del base["DISPLAY"]
            base.update(compositor.environment())
            platform = base["QT_QPA_PLATFORM"]
        super().__init__(FLOWSCALE, folder, name, ports=(com1, com2, com3, com4), base=base,
                         platform=platform, arguments=arguments)
        self._window = None
        self.on_bus = None

    def window(self):
        """The window on the accessibility bus. on_bus is the moment its
        controls were first read there: by then the program had built its
        window and started its one-second timer, however slowly a loaded
        machine started it."""
        if self._window is None:
            self._window = Window(self.pid)
            self.on_bus = time.monotonic()
        return self._window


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


class ReplyReader:
    """How the monitor reads replies: eight bytes gathered from the chunks
    since the last request; what follows the eighth byte is dropped, up to
    the end of a chunk that did not fill its read."""

    SIZE = 8
    FULL_READ = 13

    def __init__(self):
        self.gathered = b""
        self.dropping = False
        self.shown = None

    def request(self):
        self.gathered = b""
        self.dropping = False

    def read(self, chunk):
        """What the window shows after the chunk: the values of the last
        reply completed, and the chunk in the hex line."""
        if self.dropping:
            self.dropping = len(chunk) >= self.FULL_READ
        else:
            self.gathered += chunk
            if len(self.gathered) >= self.SIZE:
                self.shown = shown_values(self.gathered[:self.SIZE])
                self.gathered = b""
                self.dropping = len(chunk) >= self.FULL_READ
        return self.shown + (chunk.hex().upper(),)


def sent_values(scale, length=8):
    """The total and flow texts of every whole reply that the simulator has
    sent so far: its pieces, in the order written, length bytes a reply (as
    --only or --extra make it), of which the first eight are the values."""
    stream = b"".join(bytes.fromhex(piece.detail) for piece in scale.replies())
    if length < 8:
        return []
    return [shown_values(stream[at:at + 8]) for at in range(0, len(stream) - length + 1, length)]


# ---------------------------------------------------------------- tests


class E2ETest(unittest.TestCase):
    """Each test has a folder of its own; whatever it starts is stopped at its end."""

    maxDiff = None

    def setUp(self):
        Window.connect()
        self.folder = Folder()
        self.addCleanup(self.folder.close)

    def sim(self, name, *options, link=None):
        """The simulator, reached through a link in the test's folder (named
        after the simulator unless given)."""
        sim = Sim(SIM, self.folder, name, "--seed", "1", *options,
                  link=link or self.folder.path(name))
        self.addCleanup(lambda: sim.running() and sim.kill())
        return sim

    def known_sim(self, name, *options, **kwargs):
        """A simulator that answers every request with the known reply."""
        return self.sim(name, "--total", "0x" + TEN_TONNES, "--flow", "0x" + ONE, *options,
                        **kwargs)

    def app(self, name="app", **options):
        app = App(self.folder, name, **options)
        self.addCleanup(app.close)
        return app

    def sound_server(self):
        """A sound server of the test's own, and what reaches it from now on."""
        server = SoundServer(self.folder)
        self.addCleanup(server.close)
        recording = Recording(server)
        self.addCleanup(recording.close)
        return server, recording

    def compositor(self, display=None):
        compositor = Compositor(self.folder, display=display)
        self.addCleanup(compositor.close)
        return compositor

    def assertOnTicks(self, times, ticks=(1,), late=0.8):
        """The requests came at ticks of the monitor's one-second timer, each
        one of the given numbers of ticks after the one before, give or take
        how late a loaded machine ran a tick. A late tick does not move the
        next one, so lateness never adds up: a lost or an extra request, or
        a timer of another period, shows."""
        apart = [min(ticks, key=lambda n: abs(b - a - n)) for a, b in zip(times, times[1:])]
        lateness = [t - times[0] - n for t, n in zip(times, itertools.accumulate(apart, initial=0))]
        self.assertLessEqual(max(lateness) - min(lateness), late,
                             f"requests {[round(b - a, 3) for a, b in zip(times, times[1:])]} s "
                             f"apart, not {' or '.join(map(str, ticks))} ticks")

    def assertPolledAfter(self, request, app, ticks, late=3.0):
        """The request came at the given tick of the monitor's timer: not
        before that many seconds from the program's start (less half a tick),
        and at most late seconds after them, counted from the moment its
        window was read, when the timer ran already."""
        after_start, after_bus = request.time - app.started, request.time - app.on_bus
        self.assertTrue(ticks - 0.5 <= after_start and after_bus <= ticks + late,
                        f"{request.detail} {after_start:.2f} s after the start and "
                        f"{after_bus:.2f} s after the window was read; tick {ticks} expected")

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
