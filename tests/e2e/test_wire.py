"""Replies handed over as a wire and USB adapters do, in pieces a few
milliseconds apart. Run on their own, since a piece written late by a busy
machine is rightly a chunk of its own, and would leave the case unjudged."""

import time
import unittest

from harness import FLOW_TEXT, HEX_TEXT, TOTAL_TEXT, E2ETest


# Under the quiet time after which the monitor reads (20 ms at 4800 baud),
# less a little for the simulator stamping its log just before each write.
PACE_KEPT = 0.018


def replies_since(scale, since):
    """The pieces of each reply to the requests from since on, by request."""
    replies = []
    for event in scale.events():
        if event.kind == "req" and event.time >= since:
            replies.append([])
        elif event.kind == "reply" and replies:
            replies[-1].append(event)
    return replies


def widest_gap(replies):
    return max((b.time - a.time for pieces in replies for a, b in zip(pieces, pieces[1:])),
               default=0.0)


class RepliesAtTheWiresPace(E2ETest):
    """Replies handed over as a wire and USB adapters do, in pieces a few
    milliseconds apart: the window shows every one of them whole."""

    def test_byte_paced_replies_are_shown_whole(self):
        self.assert_shown_whole("--paced", pieces=8)

    def test_replies_in_two_bursts_16_ms_apart_are_shown_whole(self):
        self.assert_shown_whole("--bursts", "16", pieces=2)

    def assert_shown_whole(self, *way, pieces):
        scale = self.known_sim("scale", *way)
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        self.assertShowsKnownReply(window, timeout=5)
        # Four replies at a time, judged only when the simulator kept the
        # pace: on a busy machine it may write a piece late, and a piece that
        # comes after the quiet time is rightly a chunk of its own.
        for _ in range(3):
            since = time.monotonic() - 1.0  # the reply shown as the watch begins
            until = len(scale.requests()) + 4
            film = window.watch(("alarm", "total", "flow", "hex"),
                                until=lambda s: len(scale.requests()) >= until, timeout=10)
            replies = replies_since(scale, since)
            self.assertEqual({len(r) for r in replies}, {pieces})
            if widest_gap(replies) < PACE_KEPT:
                self.assertEqual(film, [(None, TOTAL_TEXT, FLOW_TEXT, HEX_TEXT)])
                break
        else:
            self.skipTest("the simulator could not keep the wire's pace on this machine")
        self.assertEqual(monitor.terminate(), 0)



if __name__ == "__main__":
    unittest.main()
