"""The monitor under test, as a process."""

import os
import signal
import subprocess
import time

from .desktop import close_windows_of
from .process import cpu_ticks


def monitor_environment(base, place, name, ports, platform="xcb"):
    """base with COM1 to COM4 at the given paths (None for a port, or fewer
    than four given: a path in place that does not exist), on Qt's platform
    plugin platform, in a UTF-8 locale, with its record in a folder of
    place of its own."""
    env = dict(base, QT_QPA_PLATFORM=platform, LC_ALL="C.UTF-8",
               XDG_STATE_HOME=str(place.path(f"{name}-state")))
    ports = list(ports) + [None] * (4 - len(ports))
    for number, path in enumerate(ports, 1):
        env[f"FLOWSCALE_COM{number}"] = str(path or place.path(f"{name}-no-COM{number}"))
    return env


class App:
    """The monitor as a user starts it, from program with the arguments
    given, with its environment made from base (see monitor_environment; on
    X unless another platform is given) and its messages in the file
    place.path(name + ".err")."""

    def __init__(self, program, place, name="app", ports=(), base=os.environ, platform="xcb",
                 arguments=()):
        self.messages = place.path(name + ".err")
        self.stderr = open(self.messages, "wb")
        self.started = time.monotonic()
        self.process = subprocess.Popen(
            [str(program), *arguments], env=monitor_environment(base, place, name, ports, platform),
            stdin=subprocess.DEVNULL, stdout=self.stderr, stderr=self.stderr)
        self.pid = self.process.pid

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
        """User and system time used so far."""
        return cpu_ticks(self.pid) / os.sysconf("SC_CLK_TCK")

    def close(self):
        """Kills the program if it still runs."""
        if self.alive():
            self.process.kill()
            self.process.wait()
        self.stderr.close()

    def error_output(self):
        with open(self.messages, "rb") as err:
            return err.read().decode(errors="replace")
