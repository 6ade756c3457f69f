"""What the line can do to the monitor, and what the monitor must survive:
missing and wrong devices, a far end that hangs up, a busy port, a device
it may not open, noise, bytes sent before the port was opened, and replies
that are split, late, long, never completed or completed just before the
next request."""

import grp
import json
import os
import shutil
import subprocess
import sys
import time
import unittest

import harness
from harness import (NO_LINK, RECV_ERROR, SEND_ERROR, TOTAL_TEXT, E2ETest, PtyScale,
                     ReplyReader, counts, needs_root, wait_until)

HERE = os.path.dirname(os.path.abspath(__file__))
NOBODY_ID = 65534  # nobody and nogroup


def send_alarm_film(first_port, last_port):
    """The window through the ticks of ports that cannot be written to: the
    send alarm stays up, and status panel 0 counts to 4 on each port. From
    the start when first_port is 1."""
    film = [(None, ""), (SEND_ERROR, "")] if first_port == 1 else []
    for port in range(first_port, last_port + 1):
        film += [(SEND_ERROR, counts(port, count)) for count in range(1, 5)]
    return film


def port_faults(monitor, port=None):
    """The lines in which the monitor said why a port could not be opened,
    of every port or of the one numbered."""
    prefix = f"flowscale: COM{port or ''}"
    return [line for line in monitor.error_output().splitlines() if line.startswith(prefix)]


def fifo_content(reader):
    """What a FIFO holds, without waiting for a writer."""
    try:
        return os.read(reader, 64)
    except BlockingIOError:  # a writer still has it open, and wrote nothing
        return b""


class NoDevice(E2ETest):
    def test_send_alarms_step_through_all_ports_until_a_scale_appears_on_com1(self):
        link = self.folder.path("scale")  # nothing there yet
        monitor = self.app(com1=link)
        window = monitor.window()
        fields = ("alarm", "status")
        film = window.watch(fields, until=lambda s: s.status == counts(2, 4), timeout=20)
        # The port cycle has left COM1; the scale comes while COM2 to COM4 fail.
        scale = self.known_sim("scale", link=link)
        film += window.watch(fields, until=lambda s: s == (None, ""), timeout=20)
        film = [s for i, s in enumerate(film) if i == 0 or film[i - 1] != s]
        self.assertFilm(film, send_alarm_film(1, 3) + send_alarm_film(4, 4)[:3] +
                        [(NO_LINK, counts(4, 4)), (None, "")])
        request = scale.requests()[0]
        self.assertEqual(request.detail, "T0W")
        self.assertPolledAfter(request, monitor, ticks=21, late=4.0)
        self.assertShowsKnownReply(window)
        self.assertEqual(monitor.terminate(), 0)
        # Once for each port, not at each of its five tries.
        self.assertEqual(port_faults(monitor), [
            f"flowscale: COM1 ({link}): no such device",
            *(f"flowscale: COM{n} ({self.folder.path(f'app-no-COM{n}')}): no such device"
              for n in (2, 3, 4))])

    def test_the_reason_is_told_again_when_it_changes(self):
        path = self.folder.path("ttyUSB0")  # a typo, say, and then a folder of that name
        monitor = self.app(com1=path)
        window = monitor.window()
        wait_until(lambda: window.view().status == counts(1, 3), 10, "three tries of COM1")
        self.assertEqual(port_faults(monitor), [f"flowscale: COM1 ({path}): no such device"])
        os.mkdir(path)
        # On the next try of COM1: at the latest when the ports come round again.
        wait_until(lambda: len(port_faults(monitor, 1)) > 1, 30, "the second reason")
        self.assertEqual(port_faults(monitor, 1), [
            f"flowscale: COM1 ({path}): no such device",
            f"flowscale: COM1 ({path}): is a directory, not a serial port"])
        self.assertEqual(monitor.terminate(), 0)


class NotASerialLine(E2ETest):
    def test_dev_null_a_plain_file_and_a_fifo_are_refused_and_com4_is_reached(self):
        plain = self.folder.path("plain")
        with open(plain, "w") as f:
            f.write("untouched\n")
        fifo = self.folder.path("fifo")
        os.mkfifo(fifo)
        reader = os.open(fifo, os.O_RDONLY | os.O_NONBLOCK)
        self.addCleanup(os.close, reader)
        scale = self.known_sim("scale")
        monitor = self.app(com1="/dev/null", com2=plain, com3=fifo, com4=scale.link)
        window = monitor.window()
        film = window.watch(("alarm", "status"),
                            until=lambda s: s == (None, "") and scale.replies(), timeout=25)
        self.assertFilm(film, send_alarm_film(1, 3) + [(None, "")])
        self.assertEqual(scale.requests()[0].detail, "T3W")
        self.assertShowsKnownReply(window)
        with open(plain) as f:
            self.assertEqual(f.read(), "untouched\n")
        self.assertEqual(fifo_content(reader), b"")
        self.assertEqual(monitor.terminate(), 0)
        self.assertEqual(port_faults(monitor), [
            "flowscale: COM1 (/dev/null): not a terminal",
            f"flowscale: COM2 ({plain}): not a terminal",
            f"flowscale: COM3 ({fifo}): not a terminal"])

    def test_a_folder_is_refused_and_said_to_be_one(self):
        folder = self.folder.path("ports")
        os.mkdir(folder)
        monitor = self.app(com1=folder)
        wait_until(lambda: port_faults(monitor), 10, "the reason")
        self.assertEqual(port_faults(monitor),
                         [f"flowscale: COM1 ({folder}): is a directory, not a serial port"])
        self.assertEqual(monitor.terminate(), 0)


class FarEndHangsUp(E2ETest):
    def test_send_alarm_every_tick_on_the_dead_line_and_no_spinning(self):
        scale = self.known_sim("scale")
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        self.assertShowsKnownReply(window, timeout=5)
        # Between ticks: the last reply read, the next request not yet sent
        # (a hang-up drops what the line still holds).
        replied = len(scale.replies())
        wait_until(lambda: len(scale.replies()) > replied, 3, "the next reply", interval=0.01)
        time.sleep(0.3)
        scale.kill()
        # Writes on the hung-up line fail; the open port stays in use, so the
        # alarm comes back at every tick and the counts go on to port 2.
        film = window.watch(("alarm", "status"),
                            until=lambda s: s.status == counts(2, 1), timeout=12)
        # The values may be up for too short a time to be seen.
        self.assertFilm(film, send_alarm_film(1, 1) + [(SEND_ERROR, counts(2, 1))], may_miss=1)

        before, started = monitor.cpu_seconds(), time.monotonic()
        time.sleep(10)
        used = monitor.cpu_seconds() - before
        elapsed = time.monotonic() - started
        self.assertLess(used, 1.0, f"{used:.2f} CPU seconds in {elapsed:.1f} s after the hang-up")
        self.assertTrue(monitor.alive())
        self.assertEqual(window.view().alarm, SEND_ERROR)
        self.assertEqual(monitor.terminate(), 0)


class PortBusy(E2ETest):
    def test_second_instance_cannot_open_com1_and_moves_on_while_the_first_keeps_polling(self):
        scale = self.known_sim("scale")
        first = self.app("first", com1=scale.link)
        first_window = first.window()
        self.assertShowsKnownReply(first_window, timeout=5)

        other = self.known_sim("other")
        second = self.app("second", com1=scale.link, com2=other.link)
        second_window = second.window()
        wait_until(lambda: second_window.view().alarm == SEND_ERROR, 4,
                   "the second instance's send alarm")
        request = wait_until(other.requests, 12, "the second instance on COM2")[0]
        self.assertEqual(request.detail, "T1W")
        self.assertShowsKnownReply(second_window)

        # The first instance had the line the whole time, undisturbed.
        self.assertShowsKnownReply(first_window, timeout=0)
        requests = scale.requests()
        self.assertEqual({r.detail for r in requests}, {"T0W"})
        self.assertOnTicks([r.time for r in requests])
        self.assertGreaterEqual(len(scale.replies()), len(requests))
        self.assertEqual(second.terminate(), 0)
        self.assertEqual(first.terminate(), 0)
        self.assertEqual(port_faults(second),
                         [f"flowscale: COM1 ({scale.link}): busy: held by another program"])
        self.assertEqual(port_faults(first), [])


@needs_root
class NoPermission(E2ETest):
    NOBODY = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]

    def test_a_device_the_user_may_not_open_raises_the_send_alarm(self):
        scale = self.known_sim("scale")
        # As Debian's serial ports are: for root and the group dialout.
        os.chown(scale.device, 0, grp.getgrnam("dialout").gr_gid)
        os.chmod(scale.device, 0o660)
        self.assertTrue(self.nobody_finds("-e", scale.link), "nobody must see the device")
        self.assertFalse(self.nobody_finds("-w", scale.link), "nobody must not write it")

        # The monitor, its display, its accessibility bus and the reader all
        # run as nobody: a second bus launcher on the shared display would
        # take the display's pointer to the bus from the other tests. They
        # run from copies, since the build folder may be closed to nobody.
        probe = self.folder.path("probe")
        os.mkdir(probe)
        for name in ("harness.py", "user_probe.py"):
            shutil.copy(os.path.join(HERE, name), probe)
        shutil.copytree(os.path.join(os.path.dirname(HERE), "flowscale_harness"),
                        os.path.join(probe, "flowscale_harness"))
        shutil.copy(harness.FLOWSCALE, probe)
        home = self.folder.path("home")
        os.mkdir(home, 0o700)
        os.chown(home, NOBODY_ID, NOBODY_ID)
        env = dict(os.environ, HOME=home, XDG_RUNTIME_DIR=home,
                   FLOWSCALE_BIN=os.path.join(probe, os.path.basename(harness.FLOWSCALE)))
        ran = subprocess.run(
            [*self.NOBODY, "dbus-run-session", "--", sys.executable,
             os.path.join(probe, "user_probe.py"), scale.link],
            env=env, capture_output=True, text=True, timeout=60)
        self.assertEqual(ran.returncode, 0, ran.stderr)
        result = json.loads(ran.stdout)
        film = [tuple(state) for state in result["film"]]
        self.assertFilm(film, send_alarm_film(1, 1))
        self.assertEqual(result["exit_code"], 0, result["stderr"])
        self.assertEqual(scale.requests(), [])
        self.assertIn(f"flowscale: COM1 ({scale.link}): permission denied; "
                      "the user needs the group dialout\n", result["stderr"])

    def nobody_finds(self, test, path):
        return subprocess.run([*self.NOBODY, "test", test, path]).returncode == 0


class Noise(E2ETest):
    def test_the_first_clean_reply_after_noise_is_shown_correctly(self):
        # The noise starts with the simulator: only once the monitor runs, so
        # that however slowly it started, it polls through all of the noise.
        # Every port is on the scale's line, so that the line's late coming
        # finds the monitor there on whichever port it has reached.
        link = self.folder.path("scale")
        monitor = self.app(com1=link, com2=link, com3=link, com4=link)
        window = monitor.window()
        scale = self.known_sim("scale", "--noise", "6", link=link)
        # A request that the last noise did not answer waits for its alarm,
        # so the first clean reply can come up to about 7 s after the noise.
        wait_until(scale.replies, 18, "a clean reply after the noise")
        self.assertShowsKnownReply(window)
        self.assertTrue(monitor.alive())
        # Noise that made eight bytes answered a request, as a reply would:
        # the monitor kept polling, at every tick or after a receive alarm.
        noise = scale.events("noise")
        self.assertGreater(len(noise), 5, "the simulator sent little noise")
        during = [r.time for r in scale.requests() if r.time < noise[-1].time]
        self.assertGreater(len(during), 2)
        self.assertOnTicks(during, ticks=(1, 6, 7))
        self.assertEqual(monitor.terminate(), 0)


class RepliesOnTheLine(E2ETest):
    def test_a_reply_in_two_pieces_is_shown_when_whole(self):
        scale = self.known_sim("scale", "--split")
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        # 41 20 00 00 3F, then 100 ms later, far beyond the quiet time after
        # which the monitor reads, 80 00 00: the first piece shows in the hex
        # line alone, the second completes the reply, whose values are shown.
        view = wait_until(lambda: (v := window.view()).hex == "800000" and v, 5,
                          "the second piece shown")
        self.assertEqual((view.alarm, view.total, view.flow, view.status),
                         (None, TOTAL_TEXT, harness.FLOW_TEXT, ""))
        pieces = [bytes.fromhex(r.detail) for r in scale.replies()]
        self.assertEqual(pieces[:2], [bytes.fromhex("412000003F"), bytes.fromhex("800000")])
        film = window.watch(("total", "flow", "hex"),
                            until=lambda s: len(scale.requests()) >= 5, timeout=8)
        whole = (TOTAL_TEXT, harness.FLOW_TEXT)
        self.assertLessEqual({sample[:2] for sample in film}, {whole})
        self.assertEqual(monitor.terminate(), 0)

    def test_replies_between_ticks_are_shown_and_polling_keeps_its_pace(self):
        scale = self.known_sim("scale", "--delay", "400")
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        self.assertShowsKnownReply(window, timeout=5)
        film = window.watch(("alarm", "status", "total"),
                            until=lambda s: len(scale.requests()) >= 5, timeout=8)
        self.assertEqual(film, [(None, "", TOTAL_TEXT)])
        requests, replies = scale.requests(), scale.replies()
        self.assertOnTicks([r.time for r in requests])
        # Each reply came between its request and the next, however late a
        # loaded machine let the simulator send it.
        for request, reply, following in zip(requests, replies, requests[1:]):
            self.assertTrue(request.time < reply.time < following.time,
                            f"reply at {reply.time:.3f} for the request at {request.time:.3f}, "
                            f"the next at {following.time:.3f}")
        self.assertEqual(monitor.terminate(), 0)

    def test_a_reply_after_the_receive_alarm_ends_the_wait_before_the_next_tick(self):
        # Each reply comes half a second after the fifth tick after its
        # request, which raises the alarm, and half a second before the sixth.
        # When the request's own tick ran late, the fifth tick comes short of
        # the deadline by as much, and the reply ends the wait before the
        # sixth tick could raise the alarm: that round shows the values
        # alone. A loaded machine may do that to any round, but not to all.
        scale = self.known_sim("scale", "--delay", "5500")
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        alarm, shown = (RECV_ERROR, "", None), (None, "", TOTAL_TEXT)
        film = []
        for rounds in range(2, 6):
            film += window.watch(("alarm", "status", "total"), timeout=20,
                                 until=lambda s: len(scale.requests()) > rounds)
            film = [s for i, s in enumerate(film) if i == 0 or film[i - 1] != s]
            if [alarm, shown] in (film[i:i + 2] for i in range(len(film))):
                break
        self.assertIn(film[0], [(None, "", "0.000"), alarm, shown])
        self.assertLessEqual(set(film[1:]), {alarm, shown})
        self.assertIn([alarm, shown], [film[i:i + 2] for i in range(len(film))])
        requests = scale.requests()
        self.assertEqual({r.detail for r in requests}, {"T0W"})
        # The alarm's burst and the next request at the sixth tick, or at the
        # seventh after an alarm that slid to the sixth and its reply.
        self.assertOnTicks([r.time for r in requests], ticks=(6, 7))
        self.assertEqual(monitor.terminate(), 0)

    def test_replies_longer_than_eight_bytes_show_their_first_eight_alone(self):
        full = bytes.fromhex("412000003F800000" "0102030405")
        # Two ten-byte records to one request, read 13 bytes and then 7, and
        # three eight-byte records, read 13 and then 11: the values are the
        # first record's, and what follows starts no reply.
        records = bytes.fromhex("C12000003F8012344142" "C80000400000004100A0")
        three = bytes.fromhex("42C8000040000000" "C1A0000040400000" "4120000040800000")
        scale = PtyScale(self.folder, "scale", [full] * 3 + [records] * 3 + [three])
        self.addCleanup(scale.close)
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        model = ReplyReader()
        expected_full = model.read(full)
        self.assertEqual(expected_full, (TOTAL_TEXT, harness.FLOW_TEXT, full.hex().upper()))
        self.expect_view(window, expected_full)
        model.request()
        model.read(records[:13])
        expected_records = model.read(records[13:])
        self.assertEqual(expected_records,
                         harness.shown_values(records[:8]) + (records[13:].hex().upper(),))
        model.request()
        model.read(three[:13])
        expected_three = model.read(three[13:])
        self.assertEqual(expected_three, ("  100.000 т", " 2250.000 т/час", three[13:].hex().upper()))
        film = window.watch(("total", "flow"), until=lambda s: len(scale.requests) >= 10,
                            timeout=15)
        self.assertLessEqual(set(film), {expected_full[:2], expected_records[:2],
                                         expected_three[:2]}, "values shown that were never sent")
        self.assertIn(expected_records[:2], film)
        self.expect_view(window, expected_three)
        self.assertEqual(monitor.terminate(), 0)

    def test_a_reply_that_never_completes_raises_the_receive_alarm(self):
        whole = bytes.fromhex(harness.HEX_TEXT)
        # From the sixth request on only the first five bytes come: a piece is
        # no answer, so the alarms and their counts come as for silence, and
        # no piece empties the count.
        scale = PtyScale(self.folder, "scale", [whole] * 5 + [whole[:5]])
        self.addCleanup(scale.close)
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        self.assertShowsKnownReply(window, timeout=5)
        # The second count comes some 18 s on; the bound only ends a watch
        # that fails, and leaves room for a machine busy with more than it has cores.
        film = window.watch(("alarm", "status", "hex"),
                            until=lambda s: s.status == counts(1, 2), timeout=40)
        piece = "412000003F"
        self.assertFilm(film, [(None, "", harness.HEX_TEXT), (None, "", piece),
                               (RECV_ERROR, "", piece), (None, counts(1, 1), piece),
                               (RECV_ERROR, counts(1, 1), piece), (None, counts(1, 2), piece)],
                        may_miss=1)
        self.assertEqual(monitor.terminate(), 0)

    def test_a_last_piece_just_before_the_next_request_completes_the_reply_before_it(self):
        # Each reply in two pieces: five bytes at once and the last three
        # 985 ms later, some 15 ms before the next tick, while the monitor
        # still waits for the line to go quiet. The replies alternate, so
        # that a piece read into the next answer would show a mixed value.
        first = bytes.fromhex(harness.HEX_TEXT)
        second = bytes.fromhex("42C8000040000000")
        replies = [[(0.0, reply[:5]), (0.985, reply[5:])] for reply in [first, second] * 6]
        scale = PtyScale(self.folder, "scale", replies)
        self.addCleanup(scale.close)
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        film = window.watch(("total", "flow"), until=lambda s: len(scale.requests) >= 10,
                            timeout=25)
        sent = {harness.shown_values(first), harness.shown_values(second)}
        self.assertLessEqual(set(film) - {("0.000", "0.000")}, sent,
                             "values shown that were never sent")
        # A last piece that reached the line before the next request (none
        # was waiting unread right after it was written) completes the reply
        # before it, and so the request goes out at that very tick.
        requests = [at for _, at in scale.requests]
        before = [at for at, piece, unread in scale.written if len(piece) == 3 and not unread]
        judged = [at for at in before if any(r > at for r in requests)]
        if len(judged) < 3:
            self.skipTest(f"only {len(judged)} last pieces came before the next request")
        for at in judged:
            following = min(r for r in requests if r > at)
            self.assertLess(following - at, 0.5, "the request waited for the next tick")
        self.assertEqual(monitor.terminate(), 0)

    def test_bytes_on_the_line_before_the_monitor_opens_it_are_dropped(self):
        # A scale that talked before anyone listened: five bytes wait on the
        # line before the monitor opens it, and are never read.
        whole = bytes.fromhex(harness.HEX_TEXT)
        scale = PtyScale(self.folder, "scale", [whole], early=bytes.fromhex("C12000003F"))
        self.addCleanup(scale.close)
        monitor = self.app(com1=scale.link)
        window = monitor.window()
        film = window.watch(("total", "flow", "hex"), until=lambda s: len(scale.requests) >= 3,
                            timeout=10)
        self.assertEqual(set(film) - {("0.000", "0.000", "00000000")},
                         {(TOTAL_TEXT, harness.FLOW_TEXT, harness.HEX_TEXT)})
        self.assertEqual(monitor.terminate(), 0)

    def expect_view(self, window, expected):
        total, flow, line = expected
        view = wait_until(lambda: (v := window.view()).hex == line and v, 5, f"the chunk {line}")
        self.assertEqual((view.alarm, view.total, view.flow, view.status),
                         (None, total, flow, ""))


if __name__ == "__main__":
    unittest.main()
