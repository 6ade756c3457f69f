"""The plant's record as the real monitor writes it: every reading shown,
kept through a kill -9; the outages; the README's queries; and the files
that it refuses to write, which it leaves as they were while the window runs
on as without a record."""

import contextlib
import hashlib
import os
import sqlite3
import struct
import subprocess
import time

import harness
from harness import E2ETest, wait_until


def default_record(folder, name="app"):
    """Where the monitor named name keeps its record by default: its own
    XDG_STATE_HOME in the test's folder (flowscale_harness.monitor)."""
    return os.path.join(folder.path(f"{name}-state"), "flowscale", "record.sqlite3")


def rows(path, sql):
    with contextlib.closing(sqlite3.connect(path)) as database:
        return database.execute(sql).fetchall()


def reading(reply_hex):
    """The total and flow that the window shows for a reply, as floats."""
    raw = bytes.fromhex(reply_hex)
    total, flow = struct.unpack(">ff", raw)
    return total, struct.unpack("f", struct.pack("f", flow * 1125.0))[0]


def digest(path):
    with open(path, "rb") as file:
        return hashlib.sha256(file.read()).hexdigest()


def journals(path):
    """The files beside path named after it, as SQLite names its journals."""
    folder, name = os.path.split(path)
    return sorted(f for f in os.listdir(folder) if f.startswith(name + "-"))


def readme_query(name):
    """The query of the README's section on the record that follows the
    line naming it."""
    readme = os.path.join(os.path.dirname(harness.__file__), "..", "..", "README.md")
    with open(readme, encoding="utf-8") as file:
        text = file.read()
    block = text.split(name, 1)[1].split("```sql\n", 1)[1].split("```", 1)[0]
    return block


class Record(E2ETest):
    def test_every_reading_shown_is_kept_through_kill_9(self):
        scale = self.sim("scale")
        monitor = self.app(com1=scale.link)
        wait_until(lambda: len(scale.requests()) >= 8, 30, "eight requests")
        monitor.process.kill()
        monitor.process.wait()
        requests = [request.time for request in scale.requests()]
        replies = scale.replies()
        self.assertTrue(all(len(reply.detail) == 16 for reply in replies), "whole replies")
        # A reply that a later request followed was shown: the next request
        # would have dropped it unread.
        shown = [reading(reply.detail) for reply in replies
                 if any(request > reply.time for request in requests)]
        self.assertGreaterEqual(len(shown), 6)

        path = default_record(self.folder)
        self.assertEqual(rows(path, "PRAGMA integrity_check"), [("ok",)])
        kept = rows(path, "SELECT total, flow FROM reading ORDER BY time_ms")
        self.assertEqual(kept[:len(shown)], shown)
        self.assertLessEqual(len(kept), len(replies))
        self.assertEqual(rows(path, "SELECT DISTINCT port FROM reading"), [(1,)])

        # The README's query gives the tonnes conveyed: the increases.
        totals = [total for total, _ in kept]
        conveyed = sum(max(b - a, 0) for a, b in zip(totals, totals[1:]))
        answer = subprocess.run(["sqlite3", path, readme_query("Tonnes per day")],
                                capture_output=True, text=True, check=True).stdout
        day, tonnes = answer.strip().split("|")
        self.assertRegex(day, r"^\d{4}-\d\d-\d\d$")
        self.assertAlmostEqual(float(tonnes), conveyed, places=3)

    def test_an_outage_lasts_from_the_unanswered_poll_to_the_monitors_end(self):
        scale = self.sim("scale", "--silent")
        started = time.time()
        monitor = self.app(com1=scale.link)
        wait_until(lambda: len(scale.requests()) >= 2, 30, "the request after the alarm")
        self.assertEqual(monitor.terminate(), 0)
        ended = time.time()
        path = default_record(self.folder)
        outages = rows(path, "SELECT kind, port, began_ms, ended_ms FROM outage")
        self.assertEqual([(kind, port) for kind, port, _, _ in outages], [("receive", 1)])
        _, _, began, end = outages[0]
        self.assertTrue(started * 1000 <= began <= end <= ended * 1000, outages)
        self.assertGreaterEqual(end - began, 5000)
        self.assertEqual(rows(path, "SELECT count(*) FROM reading"), [(0,)])
        # None longer than a minute.
        answer = subprocess.run(["sqlite3", path, readme_query("Outages longer than a minute")],
                                capture_output=True, text=True, check=True).stdout
        self.assertEqual(answer, "")

    # ------------------------------------------------ records it refuses

    def check_refused(self, path, reason, name="app", untouched=True):
        """The monitor given the record path says why it keeps none, in one
        line, leaves the file as it was (unless another writes it) and shows
        the scale's replies."""
        before = digest(path) if untouched and os.path.exists(path) else None
        beside = journals(path)
        scale = self.known_sim(f"{name}-scale")
        monitor = self.app(name, com1=scale.link, arguments=["--record", path])
        self.assertShowsKnownReply(monitor.window(), timeout=10)
        said = [line for line in monitor.error_output().splitlines()
                if line.startswith("flowscale: record")]
        self.assertEqual(said, [f"flowscale: record {path}: {reason}; recording nothing"])
        self.assertEqual(monitor.terminate(), 0)
        if before:
            self.assertEqual(digest(path), before, "the file changed")
        self.assertEqual(journals(path), beside, "journals made beside it")
        return monitor

    def test_a_text_file_is_left_as_it_was(self):
        path = self.folder.path("shift-notes.txt")
        with open(path, "w") as file:
            file.write("night shift: 412 t\n")
        self.check_refused(path, "not a flowscale record (not an SQLite database)")

    def test_another_programs_database_is_left_as_it_was(self):
        path = self.folder.path("other.sqlite3")
        subprocess.run(["sqlite3", path, "CREATE TABLE reading (time_ms, total);"
                                         " INSERT INTO reading VALUES (1, 2)"], check=True)
        self.check_refused(path, "not a flowscale record (application_id 0x00000000)")

    def test_a_record_of_a_newer_version_is_left_as_it_was(self):
        path = self.folder.path("newer.sqlite3")
        subprocess.run(["sqlite3", path, "PRAGMA application_id = 1179408211;"
                                         " PRAGMA user_version = 2; CREATE TABLE later (x)"],
                       check=True)
        self.check_refused(path, "written by a newer flowscale (record version 2, this one reads up to 1)")

    def test_a_read_only_folder_is_named(self):
        folder = self.folder.path("read-only")
        os.mkdir(folder)
        if os.geteuid() == 0:
            self.mount_tmpfs(folder, "size=1m")
            subprocess.run(["mount", "-o", "remount,ro", folder], check=True)
            reason = "Read-only file system"
        else:
            os.chmod(folder, 0o555)
            reason = "Permission denied"
        self.check_refused(os.path.join(folder, "record.sqlite3"), reason)

    def test_a_full_disk_is_named(self):
        if os.geteuid() != 0:
            self.skipTest("needs root, to mount a small tmpfs")
        folder = self.folder.path("full")
        os.mkdir(folder)
        self.mount_tmpfs(folder, "size=16k")
        with contextlib.suppress(OSError), open(os.path.join(folder, "filler"), "wb") as filler:
            filler.write(b"x" * 65536)
        path = os.path.join(folder, "record.sqlite3")
        with open(path, "wb"):
            pass  # an empty file: a new record, which the disk has no room for
        self.check_refused(path, "database or disk is full")

    def mount_tmpfs(self, folder, options):
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", options, "tmpfs", folder],
                                 capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", folder], check=True)

    def test_a_second_monitor_on_the_same_record_keeps_none_and_the_first_goes_on(self):
        path = self.folder.path("belt.sqlite3")
        first_scale = self.known_sim("first-scale")
        first = self.app("first", com1=first_scale.link, arguments=["--record", path])

        def count():
            """The readings kept so far; none before the monitor has made the tables."""
            if not os.path.exists(path):
                return 0
            try:
                return rows(path, "SELECT count(*) FROM reading")[0][0]
            except sqlite3.OperationalError:
                return 0

        wait_until(lambda: count() >= 1, 15, "the first reading kept")
        kept = count()
        second = self.check_refused(path, "locked by another flowscale monitor", name="second",
                                    untouched=False)
        self.assertTrue(first.alive())
        wait_until(lambda: count() > kept + 1, 10, "the first monitor keeping readings")
        self.assertEqual(first.terminate(), 0)
        self.assertFalse(second.alive())
