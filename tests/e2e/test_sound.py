"""What the operator hears: the desktop's alert sound through a sound server
of the test's own, once for each alarm and never while the scale answers,
on X and on Wayland, from a server started after the monitor and from one
that died and was started again; a sound theme without the bell, which
keeps the connection to the server; the display's bell where no sound server
answers; a sound server that hangs, which freezes nothing; and the window
under Wayland, read as on X, and its header clicked."""

import itertools
import os
import re
import subprocess
import time
import unittest

from flowscale_harness.sound import SoundAddress
from harness import (FLOW_TEXT, HEADER, RECV_ERROR, SEND_ERROR, TOTAL_TEXT, BellCounter, E2ETest,
                     XServer, click, counts, pixel, wait_until)
from test_window import CAPTION

# The first sound of an alarm reaches the sound server at most this long
# after the tick that sounds the alarm's burst.
HEARD_WITHIN = 0.3
# The tick that sounds a burst asks the scale again right after it; what a
# beep tick brought is looked for from this long before its request.
TICK_BEFORE_REQUEST = 0.5


def around(times, tick):
    """The times that belong to the beep tick at tick, at most a second apart."""
    return [t for t in times if tick - TICK_BEFORE_REQUEST <= t < tick + 1 - TICK_BEFORE_REQUEST]


class AlarmSound(E2ETest):
    def beep_ticks(self, scale, alarms):
        """The times of the ticks that sounded the bursts of the first alarms:
        with a silent scale, those that sent the second request and the
        following ones."""
        requests = wait_until(lambda: len(scale.requests()) > alarms and scale.requests(),
                              6 * alarms + 10, f"{alarms + 1} requests")
        return [r.time for r in requests[1:alarms + 1]]

    def assertAlarmsHeard(self, **display):
        server, recording = self.sound_server()
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, sound=server, **display)
        ticks = self.beep_ticks(scale, 2)
        time.sleep(1)  # for the last sound to reach the recorder
        sound, streams = recording.sound(), recording.streams()
        silent_until = ticks[0] - TICK_BEFORE_REQUEST
        self.assertEqual([t for t in sound if t < silent_until], [], "sound before the first alarm")
        self.assertEqual([t for t in streams if t < silent_until], [])
        for tick in ticks:
            heard = around(sound, tick)
            self.assertTrue(heard, f"no sound for the beep tick at {tick:.3f}; heard at {sound}")
            self.assertLessEqual(heard[0] - tick, HEARD_WITHIN, f"first heard at {heard[0]:.3f}")
            # One bell of a seventh of a second, not fifty in a row.
            self.assertLess(heard[-1] - heard[0], 0.5, f"heard from {heard[0]} to {heard[-1]}")
            self.assertEqual(len(around(streams, tick)), 1, f"streams at {streams}")
        # The theme's bell, kept by the server as an event sound: the
        # desktop's volume for system sounds applies to it.
        samples = server.samples()
        self.assertIn('event.id = "bell-window-system"', samples)
        self.assertIn('media.role = "event"', samples)
        self.assertTrue(monitor.alive())
        self.assertEqual(monitor.terminate(), 0)

    def test_each_alarm_is_heard_once_on_x(self):
        self.assertAlarmsHeard()

    def test_each_alarm_is_heard_once_on_wayland(self):
        self.assertAlarmsHeard(compositor=self.compositor())

    def ticks_after(self, scale, after, alarms):
        """The times of the next beep ticks after the moment after."""
        requests = wait_until(
            lambda: len([r for r in scale.requests() if r.time > after]) >= alarms
            and scale.requests(), 6 * alarms + 10, f"{alarms} requests")
        return [r.time for r in requests if r.time > after][:alarms]

    def assertHeardAt(self, recording, ticks):
        """Each tick's sound reached the server, its first piece in time."""
        for tick in ticks:
            heard = wait_until(lambda: around(recording.sound(), tick), 5,
                               f"the sound of the beep tick at {tick:.3f}")
            self.assertLessEqual(heard[0] - tick, HEARD_WITHIN, f"first heard at {heard[0]:.3f}")

    def test_a_sound_server_started_after_the_monitor_is_heard_from_the_next_alarm(self):
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, sound=SoundAddress(self.folder))
        # The first alarm finds no server, and the bell rings.
        self.beep_ticks(scale, 1)
        time.sleep(1)
        _, recording = self.sound_server()
        self.assertHeardAt(recording, self.ticks_after(scale, time.monotonic(), 2))
        self.assertEqual(monitor.terminate(), 0)

    def test_a_sound_server_that_died_and_was_started_again_is_heard_again(self):
        server, recording = self.sound_server()
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, sound=server)
        first = self.beep_ticks(scale, 1)[0]
        self.assertHeardAt(recording, [first])
        # Killed, it leaves its socket behind: the next alarm's sound fails
        # on the connection kept, the one after that finds no server.
        server.kill()
        self.ticks_after(scale, first, 2)
        time.sleep(1)
        _, recording = self.sound_server()
        self.assertHeardAt(recording, self.ticks_after(scale, time.monotonic(), 2))
        self.assertEqual(monitor.terminate(), 0)

    def test_a_theme_without_the_bell_keeps_the_connection_to_the_sound_server(self):
        server, recording = self.sound_server()
        # No sound theme at all where libcanberra looks for one.
        themes = self.folder.path("no-themes")
        os.mkdir(themes)
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, sound=server,
                           environment={"XDG_DATA_DIRS": themes, "XDG_DATA_HOME": themes})
        first = self.beep_ticks(scale, 1)[0]
        connection = wait_until(lambda: monitor_clients(server), 5, "the monitor's connection")
        self.ticks_after(scale, first, 2)
        time.sleep(1)
        # The same connection, not one made anew at each alarm; nothing played.
        self.assertEqual(monitor_clients(server), connection)
        self.assertEqual(recording.sound(), [])
        self.assertEqual(monitor.terminate(), 0)

    def test_nothing_is_heard_while_the_scale_answers(self):
        server, recording = self.sound_server()
        scale = self.known_sim("scale")
        monitor = self.app(com1=scale.link, sound=server)
        self.assertShowsKnownReply(monitor.window(), timeout=5)
        wait_until(lambda: len(scale.replies()) >= 7, 10, "seven replies")
        self.assertEqual((recording.sound(), recording.streams()), ([], []))
        self.assertEqual(monitor.terminate(), 0)


class NoSoundServer(E2ETest):
    def test_each_alarm_rings_the_displays_bell_once(self):
        # A display of its own, where no other test rings.
        x = XServer()
        self.addCleanup(x.close)
        bells = BellCounter(x.display)
        self.addCleanup(bells.close)
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, display=x.display)
        window = monitor.window()
        # Raised; its burst comes at the next tick.
        wait_until(lambda: window.view().alarm == RECV_ERROR, 10, "the first alarm")
        self.assertEqual(bells.rung(), 0)
        for alarm in (1, 2):
            wait_until(lambda: len(scale.requests()) > alarm, 8, f"request {alarm + 1}")
            wait_until(lambda: bells.rung() >= alarm, 2, f"bell {alarm}")
        time.sleep(0.5)
        self.assertEqual(bells.rung(), 2)
        self.assertEqual(window.view().status, counts(1, 2))
        self.assertEqual(monitor.terminate(), 0)


class HangingSoundServer(E2ETest):
    def test_the_window_goes_on_and_closes_while_the_sound_server_hangs(self):
        server, _ = self.sound_server()
        scale = self.sim("scale", "--silent")
        monitor = self.app(com1=scale.link, sound=server)
        # Stopped long before the first alarm's burst: the monitor's first
        # sound finds a server that takes its connection and never answers.
        server.pause()
        window = monitor.window()
        wait_until(lambda: window.view().alarm == RECV_ERROR, 15, "the first alarm")
        # Two bursts (each where the counts go up), then the third alarm.
        # The clock changes every second, so only the alarm and the counts
        # must read alike twice in a row, however slowly a loaded bus reads.
        film = window.watch(("alarm", "status", "clock"), timeout=30, steady=("alarm", "status"),
                            until=lambda s: (s.alarm, s.status) == (RECV_ERROR, counts(1, 2)))
        alarms = [state for state, _ in itertools.groupby(s[:2] for s in film)]
        self.assertEqual(alarms, [(RECV_ERROR, ""),
                                  (None, counts(1, 1)), (RECV_ERROR, counts(1, 1)),
                                  (None, counts(1, 2)), (RECV_ERROR, counts(1, 2))])
        # The clock went on, second by second, through both bursts.
        seconds = [clock_seconds(s.clock) for s in film]
        steps = [(b - a) % 86400 for a, b in zip(seconds, seconds[1:]) if a != b]
        self.assertGreater(len(steps), 9, f"clock read {[s.clock for s in film]}")
        self.assertLessEqual(max(steps), 3, f"clock read {[s.clock for s in film]}")
        self.assertEqual(monitor.close_window(timeout=5), 0)
        server.resume()


def monitor_clients(server):
    """The indexes of the sound server's clients that are the monitor."""
    listed = subprocess.run(["pactl", "--server", server.server, "list", "clients", "short"],
                            capture_output=True, text=True).stdout
    return [fields[0] for fields in map(str.split, listed.splitlines())
            if fields[-1:] == ["flowscale"]]


def clock_seconds(clock):
    """The time of day that status panel 1 shows, in seconds."""
    hours, minutes, seconds = re.fullmatch(r"   Время :(\d\d):(\d\d):(\d\d)", clock).groups()
    return (int(hours) * 60 + int(minutes)) * 60 + int(seconds)


class OnWayland(E2ETest):
    def test_the_window_reads_as_on_x(self):
        scale = self.known_sim("scale")
        monitor = self.app(com1=scale.link, compositor=self.compositor())
        window = monitor.window()
        self.assertEqual(window.frame_title(), CAPTION)
        self.assertShowsKnownReply(window, timeout=5)
        view = window.view()
        self.assertEqual((view.total, view.flow), (TOTAL_TEXT, FLOW_TEXT))
        self.assertRegex(view.clock, r"^   Время :\d\d:\d\d:\d\d$")
        # The far end hangs up: the send alarm and its counts.
        scale.kill()
        wait_until(lambda: window.view().status == counts(1, 1), 5, "the counts of the alarm")
        self.assertEqual(window.view().alarm, SEND_ERROR)
        self.assertEqual(monitor.terminate(), 0)

    def test_a_click_presses_the_header_until_the_next_cycle_starts(self):
        # Weston in a window on an X display of its own, which gives it a pointer.
        x = XServer()
        self.addCleanup(x.close)
        scale = self.known_sim("scale")
        monitor = self.app(com1=scale.link, compositor=self.compositor(display=x.display))
        window = monitor.window()
        self.assertShowsKnownReply(window, timeout=5)
        # The window fills weston's screen, whose top left is the display's.
        left, top, width, height = window.extents(HEADER)

        def corners():
            """The bevel's top left and bottom right: light and dark while
            the header is raised, the other way round while it is pressed."""
            return (pixel(x.display, left, top),
                    pixel(x.display, left + width - 1, top + height - 1))

        def raised_corners():
            seen = corners()
            return seen if seen[0] > seen[1] else None

        # Weston may not have put the window's first frame on its screen yet.
        raised = wait_until(raised_corners, 5, "a raised header")
        click(x.display, left + width // 2, top + height // 2)
        wait_until(lambda: corners() == raised[::-1], 2, "the header pressed")
        # A cycle is three replies, a request a second.
        wait_until(lambda: corners() == raised, 5, "the header released")
        self.assertEqual(monitor.terminate(), 0)


if __name__ == "__main__":
    unittest.main()
