"""However the monitor ends, it leaves its line as it found it: the settings
put back, and free for the next program, another user's included."""

import os
import resource
import select
import signal
import subprocess
import sys
import termios
import time
import unittest

from harness import FLOWSCALE, E2ETest, XServer, monitor_environment, needs_root, wait_until

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
# Opens the line as a terminal program does and prints "opened" or the error's name.
OPEN_LINE = """import errno, os, sys
try:
    os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
    print("opened")
except OSError as error:
    print(errno.errorcode[error.errno])
"""


# Every signal that would end the monitor by its default action and can be
# caught, but those that end it through its event loop (SIGHUP, SIGINT,
# SIGTERM) and SIGPIPE, which it ignores: the program still dies by it.
ENDING_SIGNALS = [
    signal.SIGQUIT, signal.SIGILL, signal.SIGTRAP, signal.SIGABRT, signal.SIGBUS, signal.SIGFPE,
    signal.SIGUSR1, signal.SIGSEGV, signal.SIGUSR2, signal.SIGALRM, signal.SIGSTKFLT,
    signal.SIGXCPU, signal.SIGXFSZ, signal.SIGVTALRM, signal.SIGPROF, signal.SIGIO, signal.SIGPWR,
    signal.SIGSYS, signal.SIGRTMIN, signal.SIGRTMAX,
]
QUIT_SIGNALS = [signal.SIGHUP, signal.SIGINT, signal.SIGTERM]


def signal_name(number):
    try:
        return signal.Signals(number).name
    except ValueError:
        return f"SIGRT{number}"


def catches(pid, number):
    """Whether the process has a handler of its own for the signal."""
    with open(f"/proc/{pid}/status") as status:
        fields = dict(line.split(":", 1) for line in status)
    return bool(int(fields["SigCgt"], 16) >> (number - 1) & 1), fields["State"].strip()


def sockets(pid):
    """How many sockets the process has open."""
    folder = f"/proc/{pid}/fd"
    return sum(os.readlink(os.path.join(folder, fd)).startswith("socket:")
               for fd in os.listdir(folder))


class CookedLine:
    """A pseudo-terminal as a shell leaves its terminal: cooked and echoing, at
    38400 baud. The test holds both ends, the far one to read the requests;
    the near one keeps the line, and an exclusive mode left on it, alive
    after the monitor has gone. Any user may open it."""

    def __init__(self, folder, name):
        self.master, self.line = os.openpty()
        settings = termios.tcgetattr(self.line)
        settings[0] |= termios.BRKINT | termios.ICRNL | termios.IXON
        settings[1] |= termios.OPOST | termios.ONLCR
        settings[3] |= (termios.ICANON | termios.ECHO | termios.ECHOE | termios.ECHOK |
                        termios.ISIG | termios.IEXTEN)
        settings[4] = settings[5] = termios.B38400
        termios.tcsetattr(self.line, termios.TCSANOW, settings)
        self.found = self.settings()
        self.device = os.ttyname(self.line)
        os.chmod(self.device, 0o666)
        self.link = folder.path(name)
        os.symlink(self.device, self.link)
        self.received = b""

    def settings(self):
        """Every field: the four flag words, both speeds, the control characters."""
        return termios.tcgetattr(self.line)

    def wait_for_request(self, timeout):
        def requested():
            while select.select([self.master], [], [], 0)[0]:
                self.received += os.read(self.master, 256)
            return b"T0W" in self.received

        wait_until(requested, timeout, "the monitor's first request")

    def wait_for_silence(self, quiet, timeout):
        """Until no request has come for quiet seconds."""
        def silent():
            deadline = time.monotonic() + quiet
            while select.select([self.master], [], [], max(0, deadline - time.monotonic()))[0]:
                self.received += os.read(self.master, 256)
                deadline = time.monotonic() + quiet
            return True

        wait_until(silent, timeout, "the requests stopping")

    def open_as_another_user(self):
        ran = subprocess.run([*NOBODY, sys.executable, "-c", OPEN_LINE, self.device],
                             capture_output=True, text=True, timeout=30)
        return ran.stdout.strip() or ran.stderr

    def close(self):
        os.close(self.master)
        os.close(self.line)


@needs_root
class LineLeftAsFound(E2ETest):
    def take_line(self, **options):
        """A cooked line and the monitor on it, once it has taken it: the
        settings its own and every other opener refused."""
        line = CookedLine(self.folder, "line")
        self.addCleanup(line.close)
        monitor = self.app(com1=line.link, **options)
        line.wait_for_request(20)
        self.assertNotEqual(line.settings(), line.found)
        self.assertEqual(line.open_as_another_user(), "EBUSY")
        return line, monitor

    def assertLeftAsFound(self, line):
        self.assertEqual(line.settings(), line.found)
        self.assertEqual(line.open_as_another_user(), "opened")

    def test_closing_the_window(self):
        line, monitor = self.take_line()
        self.assertEqual(monitor.close_window(), 0)
        self.assertLeftAsFound(line)

    def test_the_display_going_away(self):
        x = XServer()
        self.addCleanup(x.close)
        line, monitor = self.take_line(display=x.display)
        x.close()
        code = monitor.wait(10)
        self.assertIsNotNone(code, "the monitor outlived its display")
        self.assertEqual(code, 1)
        self.assertIn("The X11 connection broke", monitor.error_output())
        self.assertLeftAsFound(line)

    def compositor_going_away(self, number):
        """Qt's Wayland plugin ends the program from a thread of its own,
        without the exit handlers, when the compositor goes away."""
        compositor = self.compositor()
        line, monitor = self.take_line(compositor=compositor)
        compositor.process.send_signal(number)
        self.assertEqual(monitor.wait(10), 1)
        self.assertIn("The Wayland connection broke", monitor.error_output())
        self.assertLeftAsFound(line)

    def test_the_compositor_killed(self):
        self.compositor_going_away(signal.SIGKILL)

    def test_the_compositor_ended_by_sigterm(self):
        self.compositor_going_away(signal.SIGTERM)

    def test_sigterm_while_the_x_server_is_stopped(self):
        """A display server that does not answer holds the monitor's loop in
        one of its calls; the quit comes all the same."""
        x = XServer()
        self.addCleanup(x.close)
        line, monitor = self.take_line(display=x.display)
        stop_until_the_end(self, x)
        # Until the monitor has stopped polling: then it waits for the server.
        line.wait_for_silence(2.5, 15)
        assert_ends_soon_on_sigterm(self, monitor)
        self.assertLeftAsFound(line)


def assert_ends_soon_on_sigterm(test, monitor):
    """Status 0 within 2 s of the signal, as an operator's session expects."""
    sent = time.monotonic()
    monitor.process.send_signal(signal.SIGTERM)
    code = monitor.wait(10)
    took = time.monotonic() - sent
    test.assertEqual(code, 0)
    test.assertLessEqual(took, 2, f"ended {took:.2f} s after SIGTERM")


def stop_until_the_end(test, x):
    """Stops the X server until the test's end, which goes on and closes it."""
    x.process.send_signal(signal.SIGSTOP)
    test.addCleanup(x.process.send_signal, signal.SIGCONT)


class QuitWhileTheDisplayHangs(E2ETest):
    def test_sigterm_before_the_window_first_appears(self):
        x = XServer()
        self.addCleanup(x.close)
        stop_until_the_end(self, x)
        monitor = self.app(display=x.display)
        # Started, past its handlers, and waiting for the server's answer to
        # its connection.
        wait_until(lambda: catches(monitor.pid, signal.SIGTERM)[0] and sockets(monitor.pid), 10,
                   "the monitor connecting to the display", interval=0.01)
        assert_ends_soon_on_sigterm(self, monitor)


def ends_cleanly_on(number):
    """SIGHUP as the session or terminal closes, Ctrl-C, SIGTERM: status 0."""
    def test(self):
        line, monitor = self.take_line()
        monitor.process.send_signal(number)
        self.assertEqual(monitor.wait(10), 0)
        self.assertLeftAsFound(line)
    return test


def dies_by(number):
    """The program still dies by the signal, as it would have without its handler."""
    def test(self):
        # Whatever a core dump would leave is not wanted here; the status
        # tells how the program ended.
        resource.setrlimit(resource.RLIMIT_CORE, (0, resource.getrlimit(resource.RLIMIT_CORE)[1]))
        line, monitor = self.take_line()
        monitor.process.send_signal(number)
        self.assertEqual(monitor.wait(10), -number, "ended by the signal itself")
        self.assertLeftAsFound(line)
    return test


for quit_signal in QUIT_SIGNALS:
    setattr(LineLeftAsFound, f"test_{signal_name(quit_signal)}_ends_it_cleanly",
            ends_cleanly_on(quit_signal))
for ending_signal in ENDING_SIGNALS:
    setattr(LineLeftAsFound, f"test_{signal_name(ending_signal)}_ends_it_by_the_signal",
            dies_by(ending_signal))


class QuitWhileStarting(E2ETest):
    """A quit signal that comes while Qt is still starting ends the program
    as one that comes later does."""

    def stopped_before_qt_started(self, number):
        """The monitor, stopped as soon as it handles the signal, before Qt
        has loaded its display plugin; None when it had got further."""
        monitor = self.app()
        wait_until(lambda: self.handles(monitor.pid, number), 10, "the monitor's handler",
                   interval=0.0005)
        os.kill(monitor.pid, signal.SIGSTOP)
        wait_until(lambda: catches(monitor.pid, number)[1].startswith("T"), 10, "stopped")
        with open(f"/proc/{monitor.pid}/maps") as maps:
            if "/platforms/" not in maps.read():
                return monitor
        monitor.close()
        return None

    @staticmethod
    def handles(pid, number):
        """The program itself, past exec, handles the signal."""
        with open(f"/proc/{pid}/comm") as comm:
            started = comm.read().strip() == "flowscale"
        return started and catches(pid, number)[0]


def quits_while_starting_on(number):
    def test(self):
        # The test may be slow to stop it itself: a few tries.
        monitor = next(filter(None, (self.stopped_before_qt_started(number) for _ in range(5))),
                       None)
        self.assertIsNotNone(monitor, "the handler came only with Qt's display")
        os.kill(monitor.pid, number)
        os.kill(monitor.pid, signal.SIGCONT)
        self.assertEqual(monitor.wait(20), 0)
    return test


for quit_signal in QUIT_SIGNALS:
    setattr(QuitWhileStarting, f"test_{signal_name(quit_signal)}",
            quits_while_starting_on(quit_signal))


class TooFewDescriptors(E2ETest):
    """A descriptor limit below the monitor's need ends it at once with one
    line that names the limit, and status 1: no abort, no core dump."""

    NEED = 32

    def run_limited(self, limit, inherited):
        def limits():
            resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))
            # A core dump would be written, and the status would tell of it.
            core_hard = resource.getrlimit(resource.RLIMIT_CORE)[1]
            resource.setrlimit(resource.RLIMIT_CORE, (core_hard, core_hard))

        spare = [os.open(os.devnull, os.O_RDONLY) for _ in range(inherited)]
        try:
            return subprocess.run(
                [FLOWSCALE], env=monitor_environment(os.environ, self.folder, "limited", ()),
                stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=30,
                preexec_fn=limits, pass_fds=spare)
        finally:
            for fd in spare:
                os.close(fd)


def refused_with(limit, inherited=0):
    def test(self):
        ran = self.run_limited(limit, inherited)
        self.assertEqual((ran.returncode, ran.stderr), (1, (
            f"flowscale: too few file descriptors (limit {limit}); "
            f"needs at least {self.NEED + inherited}\n")))
    return test


# Four is the least with which the system can load the program at all.
for low_limit in (4, 5, 8, 16, 31):
    setattr(TooFewDescriptors, f"test_limit_{low_limit}", refused_with(low_limit))
# Descriptors that the parent left open take their room under the limit.
setattr(TooFewDescriptors, "test_limit_64_with_40_inherited", refused_with(64, 40))


if __name__ == "__main__":
    unittest.main()
