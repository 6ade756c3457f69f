"""Lists the end-to-end cases for ctest, and runs one of them against the
built monitor and simulator.

    run_e2e.py --list MODULE [MODULE...]
    run_e2e.py --flowscale PATH --sim PATH CASE

--list prints one line per case of the modules: its ctest name
(e2e.faults.test_xxx, from the module without its "test_" and the method)
and its unittest id (test_faults.NoDevice.test_xxx).

A case runs on a desktop of its own: a private D-Bus session, an X server and
the accessibility bus, started for it and stopped after it; the case itself
runs in a process of its own, whose leftovers are stopped with it. The status
is 0 when the case passed, SKIPPED when it was skipped and 1 otherwise.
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
# The tests' shared parts (flowscale_harness), here and in the case's process.
TESTS = os.path.dirname(HERE)
sys.path[:0] = [HERE, TESTS]
os.environ["PYTHONPATH"] = os.pathsep.join(filter(None, [TESTS, os.environ.get("PYTHONPATH")]))
sys.dont_write_bytecode = True  # nothing left in the source folder

import harness  # noqa: E402

# A case that takes longer than this hangs; it is stopped and counts as
# failed, before ctest's own timeout would leave its programs behind.
CASE_TIMEOUT = 100
# The status of a skipped case, ctest's SKIP_RETURN_CODE.
SKIPPED = 77


def ctest_name(case_id):
    module, _, method = case_id.split(".")
    return f"e2e.{module.removeprefix('test_')}.{method}"


def case_ids(modules):
    def flatten(suite):
        for item in suite:
            if isinstance(item, unittest.TestSuite):
                yield from flatten(item)
            else:
                yield item.id()

    return list(flatten(unittest.defaultTestLoader.loadTestsFromNames(modules)))


def list_cases(modules):
    """Prints each case's ctest name and id; fails when two cases would have
    one name."""
    names = {}
    for case_id in case_ids(modules):
        name = ctest_name(case_id)
        if name in names:
            sys.exit(f"run_e2e.py: {names[name]} and {case_id} would both be {name}")
        names[name] = case_id
        print(name, case_id)
    return 0


def run_case(case_id, folder):
    """Runs the case in a process of its own; its status, and its output."""
    with open(os.path.join(folder, "case.out"), "w+b") as out:
        process = subprocess.Popen(
            [sys.executable, "-W", "ignore::ImportWarning", "-m", "unittest", "-v", case_id],
            cwd=HERE, stdout=out, stderr=subprocess.STDOUT, start_new_session=True)
        try:
            code = process.wait(CASE_TIMEOUT)
        except subprocess.TimeoutExpired:
            code = None
        # The case's own programs, if it left any behind.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(process.pid, signal.SIGKILL)
        process.wait()
        out.seek(0)
        return code, out.read().decode(errors="replace")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--list", action="store_true")
    parser.add_argument("--flowscale")
    parser.add_argument("--sim")
    parser.add_argument("names", nargs="+")
    args = parser.parse_args()
    if args.list:
        return list_cases(args.names)
    if not args.flowscale or not args.sim or len(args.names) != 1:
        parser.error("a case runs with --flowscale and --sim, one at a time")
    [case_id] = args.names

    if not os.environ.get("FLOWSCALE_E2E_SESSION"):
        os.environ["FLOWSCALE_E2E_SESSION"] = "1"
        os.execvp("dbus-run-session", ["dbus-run-session", "--", sys.executable, *sys.argv])

    os.environ["FLOWSCALE_BIN"] = os.path.abspath(args.flowscale)
    os.environ["FLOWSCALE_SIM"] = os.path.abspath(args.sim)
    os.environ["PYTHONDONTWRITEBYTECODE"] = "1"
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="flowscale-e2e-run-") as runtime:
        os.environ["XDG_RUNTIME_DIR"] = runtime
        desktop = harness.Desktop()
        try:
            code, output = run_case(case_id, runtime)
        finally:
            desktop.close()
    print(output)
    verdict = {0: "ok", None: "TIMED OUT"}.get(code, "FAILED")
    # unittest's line for a skipped case: "test_x (module.Class.test_x) ... skipped 'why'"
    skipped = re.search(r" \.\.\. skipped '(.*)'$", output, re.MULTILINE)
    if code == 0 and skipped:
        # ./test's summary names the skipped cases by this line.
        verdict = f"skipped ({skipped.group(1)})"
    print(f"==== {ctest_name(case_id)}: {verdict} ({time.monotonic() - started:.1f} s)")
    if code == 0:
        return SKIPPED if skipped else 0
    return 1


if __name__ == "__main__":
    sys.exit(main())
