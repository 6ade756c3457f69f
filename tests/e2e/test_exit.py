"""However the monitor ends, it leaves its line as it found it: the settings
put back, and free for the next program, another user's included."""

import os
import select
import signal
import subprocess
import sys
import termios
import unittest

from harness import E2ETest, XServer, needs_root, wait_until

NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
# Opens the line as a terminal program does and prints "opened" or the error's name.
OPEN_LINE = """import errno, os, sys
try:
    os.close(os.open(sys.argv[1], os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK))
    print("opened")
except OSError as error:
    print(errno.errorcode[error.errno])
"""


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

    def test_sighup_as_the_session_or_terminal_closes(self):
        line, monitor = self.take_line()
        monitor.process.send_signal(signal.SIGHUP)
        self.assertEqual(monitor.wait(10), 0)
        self.assertLeftAsFound(line)

    def test_the_display_going_away(self):
        x = XServer()
        self.addCleanup(x.close)
        line, monitor = self.take_line(display=x.display)
        x.close()
        code = monitor.wait(10)
        self.assertIsNotNone(code, "the monitor outlived its display")
        self.assertGreaterEqual(code, 0, "the monitor died of a signal")
        self.assertIn("The X11 connection broke", monitor.error_output())
        self.assertLeftAsFound(line)


if __name__ == "__main__":
    unittest.main()
