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

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from flowscale_harness.process import wait_until  # noqa: E402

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
                                 ("[--unit | --quick]" if script == "test" else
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


def as_user_of_no_group_sudo():
    """The command that runs the rest of a command line as a user who is not
    root and not in the group sudo, whoever runs the tests: root becomes
    nobody; anyone else, an admin of the group sudo too, enters a user
    namespace of its own, in which the process has no user and no group of
    the system, as id shows. Skips the test where neither can be done."""
    if os.getuid() == 0:
        return [shutil.which("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"]
    unshare = [shutil.which("unshare"), "--user"]
    probe = subprocess.run([*unshare, "id", "-Gn"], capture_output=True, text=True)
    if probe.returncode != 0 or "sudo" in probe.stdout.split():
        raise unittest.SkipTest("no user namespace to leave the group sudo in: " +
                                probe.stderr.strip())
    return unshare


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
            command = [*as_user_of_no_group_sudo(), os.path.join(folder, "bash"), "-s"]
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


# A project whose one build step notes its start in the build folder's
# journal, waits there until the file "go" appears, and notes its end.
WAITING_PROJECT = """cmake_minimum_required(VERSION 3.20)
project(waiting NONE)
add_custom_target(step ALL VERBATIM WORKING_DIRECTORY ${CMAKE_BINARY_DIR} COMMAND sh -c
    "echo start >>journal; while [ ! -e go ]; do sleep 0.05; done; echo end >>journal")
"""


class BuildTree(unittest.TestCase):
    """build_tree of tools/setup.sh, as ./run and ./test build."""

    WAITING = "flowscale: waiting for the other build in {} to finish"

    def test_a_second_build_in_the_folder_waits_for_the_first_then_both_succeed(self):
        with tempfile.TemporaryDirectory() as folder:
            source, build = pathlib.Path(folder, "source"), pathlib.Path(folder, "build")
            source.mkdir()
            (source / "CMakeLists.txt").write_text(WAITING_PROJECT)
            journal = build / "journal"
            first = self.start_build(source, build, pathlib.Path(folder, "first.out"))
            wait_until(lambda: journal.exists() and journal.read_text() == "start\n", 60,
                       "the first build's step")
            output = pathlib.Path(folder, "second.out")
            second = self.start_build(source, build, output)
            waiting = self.WAITING.format(build)
            wait_until(lambda: waiting in output.read_text(), 60, "the second build's word")
            self.assertEqual(journal.read_text(), "start\n", "the second build did not wait")
            (build / "go").touch()
            self.assertEqual(first.wait(timeout=60), 0)
            self.assertEqual(second.wait(timeout=60), 0)
            self.assertEqual(journal.read_text(), "start\nend\n" * 2)
            self.assertEqual(output.read_text().splitlines().count(waiting), 1)
            self.assertNotIn(waiting, pathlib.Path(folder, "first.out").read_text())

    @staticmethod
    def start_build(source, build, output):
        with open(output, "w") as out:
            return subprocess.Popen(
                ["bash", "-c", 'ROOT=$1 && source "$2" && build_tree "$3"', "build",
                 source, SOURCE / "tools/setup.sh", build], stdout=out, stderr=subprocess.STDOUT)


if __name__ == "__main__":
    SOURCE, BINARIES = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    unittest.main(argv=sys.argv[:1], verbosity=2)
