#!/usr/bin/env python3
"""The shell scripts around the build, run for real:
    test_run.py SOURCE_DIR BINARY_DIR
tools/simulate.sh (./run --simulate) on the offscreen platform, the
arguments of ./test and ./run, and ensure_packages of tools/setup.sh for a
user who cannot install."""

import os
import pathlib
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = BINARIES = None


def children(pid):
    try:
        with open(f"/proc/{pid}/task/{pid}/children") as listing:
            return [int(child) for child in listing.read().split()]
    except FileNotFoundError:
        return []


def name(pid):
    try:
        return pathlib.Path(f"/proc/{pid}/comm").read_text().strip()
    except FileNotFoundError:
        return None


def alive(pid):
    return name(pid) is not None


def catches_sigint_and_sigterm(pid):
    """Whether the process has its handlers for SIGINT and SIGTERM in place."""
    try:
        status = pathlib.Path(f"/proc/{pid}/status").read_text()
    except FileNotFoundError:
        return False
    caught = int(status.split("SigCgt:")[1].split()[0], 16)
    wanted = 1 << (signal.SIGINT - 1) | 1 << (signal.SIGTERM - 1)
    return caught & wanted == wanted


class Simulate(unittest.TestCase):
    def start(self):
        state = tempfile.TemporaryDirectory()
        self.addCleanup(state.cleanup)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen", XDG_STATE_HOME=state.name)
        script = subprocess.Popen([SOURCE / "tools/simulate.sh", BINARIES], env=env,
                                  start_new_session=True, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop, script)
        # Both have started once the monitor has its signal handlers.
        for _ in range(200):
            # A child may end between the listing and the naming: no name.
            running = sorted(children(script.pid), key=lambda pid: name(pid) or "")
            if list(map(name, running)) == ["flowscale", "flowscale-sim"] and \
                    catches_sigint_and_sigterm(running[0]):
                return script, running
            time.sleep(0.05)
        self.fail("the monitor and the simulator did not both start")

    @staticmethod
    def stop(script):
        if script.poll() is None:
            os.killpg(script.pid, signal.SIGKILL)
            script.wait()

    def check_ends(self, send):
        script, running = self.start()
        send(script.pid)
        self.assertEqual(script.wait(timeout=20), 0)
        for _ in range(100):
            if not any(map(alive, running)):
                break
            time.sleep(0.05)
        self.assertEqual([name(pid) for pid in running if alive(pid)], [])

    def test_ctrl_c_ends_both_with_status_0(self):
        # The terminal sends SIGINT to the whole foreground process group.
        self.check_ends(lambda pid: os.killpg(pid, signal.SIGINT))

    def test_sigterm_to_the_script_ends_both(self):
        self.check_ends(lambda pid: os.kill(pid, signal.SIGTERM))


class Arguments(unittest.TestCase):
    """Every argument that the scripts do not know is refused before any
    work starts: a usage line and status 2."""

    def test_unknown_arguments_are_refused(self):
        for script, arguments in (("test", ["--bogus"]), ("test", ["--quick", "--quick"]),
                                  ("run", ["--simulate", "--silent"]), ("run", ["--bogus"])):
            with self.subTest(script=script, arguments=arguments):
                result = subprocess.run([SOURCE / script, *arguments], capture_output=True,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                self.assertEqual(result.stderr.splitlines(), [f"usage: ./{script} " +
                                 ("[--quick]" if script == "test" else
                                  "[--simulate | --build | --package]")])

    def test_help_prints_the_usage_and_starts_nothing(self):
        for script in ("test", "run"):
            with self.subTest(script=script):
                result = subprocess.run([SOURCE / script, "--help"], capture_output=True,
                                        text=True, timeout=60)
                self.assertEqual(result.returncode, 0)
                self.assertEqual(result.stderr, "")
                self.assertRegex(result.stdout, rf"^usage: \./{script} \[[^\n]*\]\n$")


# Stands in for sudo: refuses without a password (-n), and says so when it
# would have asked for one.
SUDO_WITHOUT_RIGHTS = """#!/bin/sh
[ "$1" = -n ] && exit 1
echo "sudo asked for a password" >&2
exit 1
"""


class EnsurePackages(unittest.TestCase):
    def test_without_root_or_sudo_rights_it_names_the_command_in_one_line(self):
        for sudo in (None, SUDO_WITHOUT_RIGHTS):
            with self.subTest(sudo="none" if sudo is None else "without rights"):
                self.check_names_the_command(sudo)

    def check_names_the_command(self, sudo):
        with tempfile.TemporaryDirectory() as folder:
            os.chmod(folder, 0o755)
            # A PATH with only these on it, whatever this machine has.
            for tool in ("bash", "dpkg-query", "grep", "id"):
                os.symlink(shutil.which(tool), os.path.join(folder, tool))
            if sudo:
                path = os.path.join(folder, "sudo")
                pathlib.Path(path).write_text(sudo)
                os.chmod(path, 0o755)
            command = [os.path.join(folder, "bash"), "-s"]
            if os.getuid() == 0:  # as nobody, of no group sudo
                command = [shutil.which("setpriv"), "--reuid=65534", "--regid=65534",
                           "--clear-groups"] + command
            setup = (SOURCE / "tools/setup.sh").read_text()
            result = subprocess.run(
                command, input=setup + "\nensure_packages bash flowscale-no-such-package\n",
                env={"PATH": folder}, capture_output=True, text=True, timeout=60)
        self.assertNotEqual(result.returncode, 0)
        self.assertEqual(result.stdout, "")
        lines = result.stderr.splitlines()
        self.assertEqual(len(lines), 1, result.stderr)
        self.assertIn("apt-get install", lines[0])
        self.assertTrue(lines[0].endswith(" flowscale-no-such-package"), lines[0])


if __name__ == "__main__":
    SOURCE, BINARIES = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
