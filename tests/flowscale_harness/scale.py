"""The scale on the line: the simulator, or a scale played by the caller."""

import collections
import contextlib
import os
import re
import select
import subprocess
import threading
import time
import tty

from .process import read_line, stop_process, wait_until

LogEvent = collections.namedtuple("LogEvent", "kind detail time")


class Sim:
    """flowscale-sim on a pseudo-terminal of its own (device), logging every
    request, reply and noise burst with CLOCK_MONOTONIC (time.monotonic()
    here). Its log and messages are files in place, which names them by
    place.path(name); with link, the line is also reached at that path."""

    def __init__(self, program, place, name, *options, link=None):
        self.link = link
        self.log = place.path(name + ".log")
        self.stderr = open(place.path(name + ".err"), "wb")
        linked = ["--link", str(link)] if link else []
        self.process = subprocess.Popen(
            [str(program), *linked, "--log", str(self.log), *options],
            stdout=subprocess.PIPE, stderr=self.stderr)
        self.device = read_line(self.process.stdout.fileno(), 10, "flowscale-sim's device")
        if link:
            wait_until(lambda: os.path.islink(link), 10, "flowscale-sim's link")

    def events(self, kind=None):
        """What the log holds so far, of the given kind ("req", "reply",
        "noise") or of every kind."""
        with contextlib.suppress(FileNotFoundError), open(self.log, encoding="ascii") as log:
            lines = [line.split() for line in log if line.endswith("\n")]
            return [LogEvent(k, d, float(t)) for k, d, t in lines if kind in (None, k)]
        return []

    def requests(self):
        return self.events("req")

    def replies(self):
        return self.events("reply")

    def running(self):
        return self.process.poll() is None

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
    """A scale played by the caller on a pseudo-terminal, reached through a
    link at place.path(name): the n-th request gets replies[n], the last one
    again for every later request. A reply is bytes, written at once, or a
    list of pieces (seconds after the request, bytes). For replies that the
    simulator does not send, such as ones longer than the monitor reads at
    once. The early bytes wait on the line before the monitor opens it.

    Every write is noted in written as (time, bytes, request_unread): whether
    a request from the monitor had come and was still unread right after the
    write, when the order of the two is not known."""

    def __init__(self, place, name, replies, early=b""):
        self.replies = list(replies)
        self.requests = []
        self.written = []
        self.master, self.slave = os.openpty()
        tty.setraw(self.slave)
        if early:
            os.write(self.master, early)
        self.link = place.path(name)
        os.symlink(os.ttyname(self.slave), self.link)
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._serve, daemon=True)
        self._thread.start()

    def _serve(self):
        pending = b""
        due = []  # (time, bytes), in the order they fall due
        while not self._stop.is_set():
            wait = 0.05 if not due else min(0.05, max(0.0, due[0][0] - time.monotonic()))
            readable = select.select([self.master], [], [], wait)[0]
            while due and due[0][0] <= time.monotonic():
                self._write(due.pop(0)[1])
            if not readable:
                continue
            pending += os.read(self.master, 256)
            while (found := re.search(rb"T\dW", pending)) is not None:
                pending = pending[found.end():]
                now = time.monotonic()
                self.requests.append((found.group().decode(), now))
                reply = self.replies[min(len(self.requests) - 1, len(self.replies) - 1)]
                pieces = [(0.0, reply)] if isinstance(reply, bytes) else reply
                due = sorted(due + [(now + after, piece) for after, piece in pieces],
                             key=lambda d: d[0])
            while due and due[0][0] <= time.monotonic():
                self._write(due.pop(0)[1])

    def _write(self, piece):
        os.write(self.master, piece)
        unread = bool(select.select([self.master], [], [], 0)[0])
        self.written.append((time.monotonic(), piece, unread))

    def close(self):
        self._stop.set()
        self._thread.join()
        os.close(self.master)
        os.close(self.slave)
