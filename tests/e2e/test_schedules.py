"""Replies cut anywhere and sent at any pace, with the machine idle and with
both cores kept busy by other processes: the window shows only values that
the scale sent. Run on their own, since they load the machine themselves."""

import os
import subprocess
import sys
import unittest

from harness import FLOW, TOTAL, E2ETest, sent_values, wait_until

# Enough replies for the simulator's random cuts to fall at many places.
REPLIES = 8
# A reply shown for its second until the next: the sampling may miss a few
# on a busy machine, but not most.
SEEN_AT_LEAST = REPLIES // 2


class BusyCores:
    """One process per core that spins without end, until closed."""

    def __init__(self):
        self.spinners = [subprocess.Popen([sys.executable, "-c", "while True: pass"])
                         for _ in range(os.cpu_count() or 1)]

    def close(self):
        for spinner in self.spinners:
            spinner.kill()
            spinner.wait()


class RepliesCutAnywhere(E2ETest):
    def test_a_reply_in_two_pieces_100_ms_apart(self):
        self.assert_only_sent_values_shown("--split")

    def test_two_pieces_cut_at_random_without_a_gap(self):
        self.assert_only_sent_values_shown("--bursts", "1")

    def test_two_pieces_cut_at_random_40_ms_apart(self):
        self.assert_only_sent_values_shown("--bursts", "40")

    def test_two_pieces_cut_at_random_500_ms_apart(self):
        self.assert_only_sent_values_shown("--bursts", "500")

    def test_replies_at_the_wires_pace(self):
        self.assert_only_sent_values_shown("--paced")

    def test_replies_sent_unasked_between_the_answers(self):
        self.assert_only_sent_values_shown("--interval", "370")

    def assert_only_sent_values_shown(self, *way):
        for busy in (False, True):
            with self.subTest(cores_busy=busy):
                load = BusyCores() if busy else None
                try:
                    self.watch_replies(f"scale-{busy:d}", way)
                finally:
                    if load:
                        load.close()

    def watch_replies(self, name, way):
        scale = self.sim(name, *way)
        monitor = self.app(name, com1=scale.link)
        window = monitor.window()
        film = window.watch(("total", "flow"), timeout=30,
                            until=lambda s: len(sent_values(scale)) >= REPLIES)
        self.assertEqual(scale.stop(), 0)
        sent = sent_values(scale)
        # Once the scale is gone, the panels keep its last whole reply (behind
        # the send alarm from the next tick on).
        wait_until(lambda: (window.text(TOTAL), window.text(FLOW)) == sent[-1], 4,
                   "the last reply shown")
        shown = {tuple(sample) for sample in film} - {("0.000", "0.000"), (None, None)}
        self.assertLessEqual(shown, set(sent), "values shown that were never sent")
        self.assertGreaterEqual(len(shown), SEEN_AT_LEAST, f"{len(sent)} replies sent")
        self.assertEqual(monitor.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
