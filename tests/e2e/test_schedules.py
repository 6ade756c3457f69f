"""Replies cut anywhere and sent at any pace, longer than eight bytes, never
completed, completed just before the next request, or after bytes that
waited on the line before it was opened, with the machine idle and with
every core kept busy by other processes: the window shows only values that
the scale sent. Run on their own, since they load the machine themselves."""

import os
import signal
import subprocess
import sys
import unittest

from harness import FLOW, RECV_ERROR, TOTAL, E2ETest, sent_values, wait_until

# Enough replies for the simulator's random cuts to fall at many places.
REPLIES = 8
# A screen reader that read the window this many times for each reply sent
# read each one up for its second twice alike, unless it missed a few: it
# must have seen most. One that read more slowly, as on a loaded machine, or
# replies sent unasked a few tenths of a second apart, may have seen none;
# then the last reply alone, kept once the scale stops, is judged.
READS_A_REPLY = 3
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

    def test_replies_with_bytes_past_their_eighth(self):
        # Twenty bytes, read thirteen and seven: the first eight are the reply.
        self.assert_only_sent_values_shown("--bursts", "1", "--extra", "12", length=20)

    def test_the_last_piece_just_before_the_next_request(self):
        # Five bytes 885 ms after the request, the last three 100 ms later,
        # some 15 ms before the next tick and before the line has been quiet
        # long enough for them to be read.
        self.assert_only_sent_values_shown("--split", "--delay", "885")

    def test_bytes_on_the_line_before_the_monitor_opens_it(self):
        self.assert_only_sent_values_shown("--early", "5")

    def test_replies_that_never_complete_raise_the_receive_alarm(self):
        for busy in (False, True):
            with self.subTest(cores_busy=busy):
                load = BusyCores() if busy else None
                try:
                    name = f"only-{busy:d}"
                    scale = self.sim(name, "--only", "5")
                    monitor = self.app(name, com1=scale.link)
                    film = monitor.window().watch(("alarm", "total", "flow"), timeout=15,
                                                  until=lambda s: s.alarm == RECV_ERROR)
                    self.assertEqual(film[-1].alarm, RECV_ERROR)
                    self.assertLessEqual({(s.total, s.flow) for s in film},
                                         {("0.000", "0.000"), (None, None)},
                                         "values shown that were never sent")
                    self.assertEqual(monitor.terminate(), 0)
                    self.assertEqual(scale.stop(), 0)
                finally:
                    if load:
                        load.close()

    def assert_only_sent_values_shown(self, *way, length=8):
        for busy in (False, True):
            with self.subTest(cores_busy=busy):
                load = BusyCores() if busy else None
                try:
                    self.watch_replies(f"scale-{busy:d}", way, length)
                finally:
                    if load:
                        load.close()

    def watch_replies(self, name, way, length):
        scale = self.sim(name, *way)
        monitor = self.app(name, com1=scale.link)
        window = monitor.window()
        until = len(sent_values(scale, length)) + REPLIES
        reads = []
        film = window.watch(("total", "flow"), timeout=30,
                            until=lambda s: reads.append(s) or
                            len(sent_values(scale, length)) >= until)
        # The scale stops where it is, perhaps in the middle of a reply, and
        # the line keeps what it has sent: the panels keep its last whole
        # reply (behind the receive alarm after five seconds).
        os.kill(scale.process.pid, signal.SIGSTOP)
        sent = sent_values(scale, length)
        try:
            wait_until(lambda: (window.text(TOTAL), window.text(FLOW)) == sent[-1], 4,
                       "the last reply shown")
        finally:
            os.kill(scale.process.pid, signal.SIGCONT)
        self.assertEqual(scale.stop(), 0)
        shown = {tuple(sample) for sample in film} - {("0.000", "0.000"), (None, None)}
        self.assertLessEqual(shown, set(sent), "values shown that were never sent")
        paced = len(reads) >= READS_A_REPLY * REPLIES
        self.assertGreaterEqual(len(shown), SEEN_AT_LEAST if paced else 0,
                                f"{len(sent)} replies sent, the window read {len(reads)} times")
        self.assertEqual(monitor.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
