"""Waiting for other processes, and stopping them."""

import os
import select
import signal
import subprocess
import time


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


def cpu_ticks(pid):
    """User and system time of the whole process so far, dead threads
    included, in clock ticks (SC_CLK_TCK a second), from /proc/PID/stat."""
    with open(f"/proc/{pid}/stat") as stat:
        # The name in parentheses may hold spaces; the fields after it do not.
        fields = stat.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
