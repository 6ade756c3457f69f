"""Runs end-to-end test modules against the built monitor and simulator.

    run_e2e.py --flowscale PATH --sim PATH MODULE [MODULE...]

Starts a private D-Bus session, an X server and the accessibility bus, then
runs every test of the modules at the same time, each in a process of its
own (most of a test's time is spent waiting for the monitor's one-second
ticks), and exits non-zero when any fails.
"""

import argparse
import contextlib
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
# The tests' shared parts (flowscale_harness), here and in every test's process.
TESTS = os.path.dirname(HERE)
sys.path[:0] = [HERE, TESTS]
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [TESTS, os.environ.get("PYTHONPATH")]))
sys.dont_write_bytecode = True  # nothing left in the source folder

import harness  # noqa: E402

# A test that takes longer than this hangs; it is stopped and counts as failed.
TEST_TIMEOUT = 100
# Between starting two tests, so that they do not all start Qt at once.
STAGGER = 0.3


def test_ids(modules):
    def flatten(suite):
        for item in suite:
            if isinstance(item, unittest.TestSuite):
                yield from flatten(item)
            else:
                yield item.id()

    return list(flatten(unittest.defaultTestLoader.loadTestsFromNames(modules)))


class Run:
    """One test in a process of its own, with its output kept in a file."""

    def __init__(self, test_id, out_dir):
        self.test_id = test_id
        self.out = open(os.path.join(out_dir, test_id + ".out"), "w+b")
        self.started = time.monotonic()
        self.process = subprocess.Popen([sys.executable, "-W", "ignore::ImportWarning", "-m", "unittest", "-v", test_id],
                                        cwd=HERE, stdout=self.out, stderr=subprocess.STDOUT,
                                        start_new_session=True)
        self.ended = None

    def poll(self):
        """True once the test has ended, or has been stopped for taking too long."""
        if self.ended is None and self.process.poll() is not None:
            self.ended = time.monotonic()
        elif self.ended is None and time.monotonic() - self.started > TEST_TIMEOUT:
            os.killpg(self.process.pid, signal.SIGKILL)
            self.process.wait()
            self.ended = time.monotonic()
            return True
        return self.ended is not None

    def report(self):
        code = self.process.returncode
        # The test's own programs, if it left any behind.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(self.process.pid, signal.SIGKILL)
        with contextlib.closing(self.out):
            self.out.seek(0)
            output = self.out.read().decode(errors="replace")
        verdict = {0: "ok", -signal.SIGKILL: "TIMED OUT"}.get(code, "FAILED")
        # unittest's line for a skipped test: "test_x (module.Class.test_x) ... skipped 'why'"
        skipped = re.search(r" \.\.\. skipped '(.*)'$", output, re.MULTILINE)
        self.skipped = code == 0 and skipped is not None
        if self.skipped:
            # ./test's summary names the skipped tests by this line.
            verdict = f"skipped ({skipped.group(1)})"
        print(f"==== {self.test_id}: {verdict} ({self.ended - self.started:.1f} s)")
        if code != 0:
            print(output)
        return code == 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--flowscale", required=True)
    parser.add_argument("--sim", required=True)
    parser.add_argument("modules", nargs="+")
    args = parser.parse_args()

    if not os.environ.get("FLOWSCALE_E2E_SESSION"):
        os.environ["FLOWSCALE_E2E_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

    os.environ["FLOWSCALE_BIN"] = os.path.abspath(args.flowscale)
    os.environ["FLOWSCALE_SIM"] = os.path.abspath(args.sim)
    os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
    runtime = tempfile.TemporaryDirectory(prefix="flowscale-e2e-run-")
    os.environ["XDG_RUNTIME_DIR"] = runtime.name
    desktop = harness.Desktop()
    try:
        ids = test_ids(args.modules)
        started = time.monotonic()
        runs = []
        for test_id in ids:
            runs.append(Run(test_id, runtime.name))
            time.sleep(STAGGER)
        while not all([run.poll() for run in runs]):
            time.sleep(0.2)
        passed = [run.report() for run in sorted(runs, key=lambda run: run.ended)]
        skipped = sum(run.skipped for run in runs)
        print(f"{sum(passed) - skipped} of {len(ids)} end-to-end tests passed, {skipped} skipped, "
              f"in {time.monotonic() - started:.1f} s")
        return 0 if ids and all(passed) else 1
    finally:
        desktop.close()
        runtime.cleanup()


if __name__ == "__main__":
    sys.exit(main())
