"""The monitor's normal life, seen from outside: the requests on the line, the
window as a screen reader reads it, and a clean end."""

import time
import unittest

import harness
from harness import FLOW_TEXT, HEX_TEXT, TOTAL_TEXT, E2ETest, counts, wait_until

HEADER_TEXT = "И т о г о          |       Р а с х о д"
CAPTION = "                 П О Т О Ч Н Ы Е         В Е С Ы"


class ReplyingScale(E2ETest):
    def setUp(self):
        super().setUp()
        self.scale = self.known_sim("scale")
        self.monitor = self.app(com1=self.scale.link)

    def test_polls_once_a_second_and_shows_the_reply(self):
        window = self.monitor.window()
        self.assertEqual(window.frame_title(), CAPTION)
        requests = wait_until(lambda: len(self.scale.requests()) >= 5 and self.scale.requests(),
                              12, "five requests")
        self.assertEqual({r.detail for r in requests}, {"T0W"})
        # One tick after the timer started: never sooner after the start, and
        # at most a tick and its delay after the window could be read.
        self.assertPolledAfter(requests[0], self.monitor, ticks=1)
        self.assertOnTicks([r.time for r in requests])
        replies = self.scale.replies()
        self.assertGreaterEqual(len(replies), len(requests))
        self.assertEqual({r.detail for r in replies}, {HEX_TEXT})

        view = window.view()
        self.assertEqual((view.alarm, view.total, view.flow, view.status, view.hex),
                         (None, TOTAL_TEXT, FLOW_TEXT, "", HEX_TEXT))
        self.assertRegex(view.clock, r"^   Время :\d\d:\d\d:\d\d$")
        self.assertEqual(window.shown_text(harness.HEADER), HEADER_TEXT)
        self.assertFalse(window.showing(harness.HEX))

        clock = view.clock
        wait_until(lambda: window.text(harness.CLOCK) != clock, 3, "the clock moving on")

        self.assertEqual(self.monitor.terminate(), 0)
        seen = len(self.scale.requests())
        time.sleep(1.5)
        self.assertEqual(len(self.scale.requests()), seen, "requests after the monitor ended")
        self.assertEqual(self.scale.stop(), 0)

    def test_closing_the_window_ends_the_program_with_exit_code_0(self):
        window = self.monitor.window()
        wait_until(lambda: window.text(harness.TOTAL) == TOTAL_TEXT, 5, "the first reply shown")
        self.assertEqual(self.monitor.close_window(), 0)
        seen = len(self.scale.requests())
        time.sleep(1.5)
        self.assertEqual(len(self.scale.requests()), seen, "requests after the monitor ended")


class SilentScale(E2ETest):
    def test_receive_alarms_count_up_and_the_fifth_moves_to_the_next_port(self):
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        first = window.view()
        self.assertEqual((first.alarm, first.total, first.flow, first.status, first.hex),
                         (None, "0.000", "0.000", "", "00000000"))
        self.assertRegex(first.clock, r"^   (00:00:00|Время :\d\d:\d\d:\d\d)$")

        film = window.watch(("alarm", "status", "total"), timeout=45,
                            until=lambda s: any(r.detail == "T1W" for r in scale.requests()))
        alarm, shown = harness.RECV_ERROR, "0.000"
        expected = [(None, "", shown), (alarm, "", None)]
        for count in range(1, 5):
            expected += [(None, counts(1, count), shown), (alarm, counts(1, count), None)]
        self.assertEqual(film[:len(expected)], expected)
        # At most the state of the tick that sent T1W, if caught before the log showed it.
        self.assertIn(film[len(expected):], ([], [(None, counts(1, 4), shown)]))
        # The fifth alarm's tick moves PortNum on; the next tick asks with the
        # new digit on the same, still open line.
        wait_until(lambda: window.view().alarm is None, 3, "the fifth alarm hidden")
        self.assertEqual(window.text(harness.STATUS), counts(1, 4))
        requests = scale.requests()
        self.assertEqual([r.detail for r in requests], ["T0W"] * 5 + ["T1W"])
        # Five ticks to the alarm and one to its burst and the next request;
        # one more when the request's own tick ran late, so that the fifth
        # came short of the deadline and the alarm waited for the sixth.
        self.assertOnTicks([r.time for r in requests], ticks=(6, 7))
        self.assertEqual(monitor.terminate(), 0)


class MissingFirstPort(E2ETest):
    def test_after_five_send_alarms_the_second_port_is_polled_with_its_digit(self):
        scale = self.known_sim("scale")
        monitor = self.app(com2=scale.link)
        window = monitor.window()
        wait_until(lambda: window.view().alarm == harness.SEND_ERROR, 4, "the send alarm")
        request = wait_until(scale.requests, 12, "a request on COM2")[0]
        self.assertEqual(request.detail, "T1W")
        self.assertPolledAfter(request, monitor, ticks=6)
        self.assertShowsKnownReply(window)
        wait_until(lambda: len(scale.requests()) >= 3, 4, "polling going on")
        self.assertEqual({r.detail for r in scale.requests()}, {"T1W"})
        self.assertEqual(monitor.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
