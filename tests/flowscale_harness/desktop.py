"""A desktop of its own: an X server, the accessibility bus, a window
manager's close button and its ear for the display's bell, and a Wayland
compositor."""

import ctypes
import ctypes.util
import os
import subprocess

from .process import read_line, stop_process, wait_until

BUS_LAUNCHER = "/usr/libexec/at-spi-bus-launcher"


class XServer:
    """An X server of its own, found by Xvfb itself so that parallel runs never
    race for a display number; display is its DISPLAY. Any local user may
    connect to it."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        try:
            self.display = ":" + read_line(read_end, 20, "Xvfb's display number")
        except BaseException:
            stop_process(self.process)
            raise
        finally:
            os.close(read_end)

    def close(self):
        stop_process(self.process)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


class AccessibilityBus:
    """The accessibility bus of the current D-Bus session, started at once so
    that the monitor finds it when it starts."""

    def __init__(self):
        self.launcher = subprocess.Popen([BUS_LAUNCHER, "--launch-immediately"],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_until(self.ready, 20, "the accessibility bus")
        except BaseException:
            self.close()
            raise

    @staticmethod
    def ready():
        asked = subprocess.run(
            ["dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
             "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner",
             "string:org.a11y.Bus"], capture_output=True, text=True)
        return asked.returncode == 0 and "boolean true" in asked.stdout

    def close(self):
        stop_process(self.launcher)


class Desktop:
    """An X server for this process and its children (DISPLAY), and the
    accessibility bus on the current D-Bus session."""

    def __init__(self):
        self.server = XServer()
        os.environ["DISPLAY"] = self.server.display
        try:
            self.bus = AccessibilityBus()
        except BaseException:
            self.server.close()
            raise

    def close(self):
        self.bus.close()
        self.server.close()


# ---------------------------------------------------------------- closing


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessage), ("pad", ctypes.c_long * 24)]


_XErrorHandler = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


@_XErrorHandler
def _ignore_x_error(display, error):
    """Xlib's own handler ends the process. A window of a test beside this one
    may go away between the listing and the reading of its properties: the
    reading then fails, and the window is not one of ours."""
    return 0


def _xlib():
    x = ctypes.CDLL(ctypes.util.find_library("X11"))
    ulong, ptr = ctypes.c_ulong, ctypes.c_void_p
    x.XOpenDisplay.restype = ptr
    x.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x.XDefaultRootWindow.restype = ulong
    x.XDefaultRootWindow.argtypes = [ptr]
    x.XInternAtom.restype = ulong
    x.XInternAtom.argtypes = [ptr, ctypes.c_char_p, ctypes.c_int]
    x.XQueryTree.argtypes = [ptr, ulong, ctypes.POINTER(ulong), ctypes.POINTER(ulong),
                             ctypes.POINTER(ctypes.POINTER(ulong)), ctypes.POINTER(ctypes.c_uint)]
    x.XGetWindowProperty.argtypes = [ptr, ulong, ulong, ctypes.c_long, ctypes.c_long,
                                     ctypes.c_int, ulong, ctypes.POINTER(ulong),
                                     ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ulong),
                                     ctypes.POINTER(ulong), ctypes.POINTER(ptr)]
    x.XSendEvent.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(_XEvent)]
    x.XFree.argtypes = [ptr]
    x.XFlush.argtypes = [ptr]
    x.XCloseDisplay.argtypes = [ptr]
    x.XkbQueryExtension.argtypes = [ptr] + [ctypes.POINTER(ctypes.c_int)] * 5
    x.XkbSelectEvents.argtypes = [ptr, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x.XGetImage.restype = ptr
    x.XGetImage.argtypes = [ptr, ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                            ulong, ctypes.c_int]
    x.XGetPixel.restype = ulong
    x.XGetPixel.argtypes = [ptr, ctypes.c_int, ctypes.c_int]
    x.XDestroyImage.argtypes = [ptr]
    x.XPending.argtypes = [ptr]
    x.XNextEvent.argtypes = [ptr, ctypes.POINTER(_XEvent)]
    x.XSetErrorHandler.restype = ptr
    x.XSetErrorHandler.argtypes = [ptr]
    return x


def _window_pid(x, display, window, pid_atom):
    kind, size, items, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
    data = ctypes.c_void_p()
    XA_CARDINAL = 6
    if x.XGetWindowProperty(display, window, pid_atom, 0, 1, 0, XA_CARDINAL, ctypes.byref(kind),
                            ctypes.byref(size), ctypes.byref(items), ctypes.byref(after),
                            ctypes.byref(data)) != 0 or not data.value:
        return None
    pid = ctypes.cast(data, ctypes.POINTER(ctypes.c_long))[0] if items.value else None
    x.XFree(data)
    return pid


def close_windows_of(pid):
    """Asks every top-level window of process pid to close (WM_DELETE_WINDOW),
    as a window manager's close button does; returns how many were asked."""
    x = _xlib()
    display = x.XOpenDisplay(None)
    assert display, "cannot open the X display"
    # Until the display is closed, which reads the errors of the last requests.
    previous = x.XSetErrorHandler(ctypes.cast(_ignore_x_error, ctypes.c_void_p))
    try:
        pid_atom = x.XInternAtom(display, b"_NET_WM_PID", 0)
        protocols = x.XInternAtom(display, b"WM_PROTOCOLS", 0)
        delete = x.XInternAtom(display, b"WM_DELETE_WINDOW", 0)
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        x.XQueryTree(display, x.XDefaultRootWindow(display), ctypes.byref(root),
                     ctypes.byref(parent), ctypes.byref(children), ctypes.byref(count))
        windows = [children[i] for i in range(count.value)]
        if children:
            x.XFree(children)
        asked = 0
        for window in windows:
            if _window_pid(x, display, window, pid_atom) != pid:
                continue
            event = _XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = protocols
            event.xclient.format = 32
            event.xclient.data[0] = delete
            x.XSendEvent(display, window, 0, 0, ctypes.byref(event))
            asked += 1
        x.XFlush(display)
        return asked
    finally:
        x.XCloseDisplay(display)
        x.XSetErrorHandler(previous)


def pixel(display, x, y):
    """The colour of the point x, y of the X display, as 0xRRGGBB."""
    lib = _xlib()
    connection = lib.XOpenDisplay(display.encode())
    assert connection, "cannot open the X display"
    try:
        image = lib.XGetImage(connection, lib.XDefaultRootWindow(connection), x, y, 1, 1,
                              0xFFFFFFFF, 2)  # ZPixmap
        colour = lib.XGetPixel(image, 0, 0) & 0xFFFFFF
        lib.XDestroyImage(image)
        return colour
    finally:
        lib.XCloseDisplay(connection)


def click(display, x, y):
    """A click of the left button at x, y of the X display, as the user's
    mouse makes it (XTEST)."""
    lib = _xlib()
    xtest = ctypes.CDLL(ctypes.util.find_library("Xtst"))
    xtest.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                           ctypes.c_int, ctypes.c_ulong]
    xtest.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int,
                                           ctypes.c_ulong]
    connection = lib.XOpenDisplay(display.encode())
    assert connection, "cannot open the X display"
    try:
        xtest.XTestFakeMotionEvent(connection, -1, x, y, 0)
        xtest.XTestFakeButtonEvent(connection, 1, 1, 50)
        xtest.XTestFakeButtonEvent(connection, 1, 0, 100)
        lib.XFlush(connection)
    finally:
        lib.XCloseDisplay(connection)


# ---------------------------------------------------------------- the bell


class _XkbAnyEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("time", ctypes.c_ulong), ("xkb_type", ctypes.c_int)]


class BellCounter:
    """Counts the bells rung on the X display (DISPLAY's unless another is
    given) from now on, as a window manager that turns them into sounds
    learns of them: XKB's bell notifications."""

    XKB_USE_CORE_KBD = 0x100
    XKB_BELL_NOTIFY = 8

    def __init__(self, display=None):
        self._x = _xlib()
        self._display = self._x.XOpenDisplay(display and display.encode())
        assert self._display, "cannot open the X display"
        codes = [ctypes.c_int() for _ in range(5)]
        if not self._x.XkbQueryExtension(self._display, *map(ctypes.byref, codes)):
            self.close()
            raise AssertionError("the X server has no XKB")
        self._event_base = codes[1].value
        mask = 1 << self.XKB_BELL_NOTIFY
        self._x.XkbSelectEvents(self._display, self.XKB_USE_CORE_KBD, mask, mask)
        self._x.XFlush(self._display)
        self._rung = 0

    def rung(self):
        """How many bells have rung so far."""
        event = _XEvent()
        while self._x.XPending(self._display):
            self._x.XNextEvent(self._display, ctypes.byref(event))
            xkb = ctypes.cast(ctypes.byref(event), ctypes.POINTER(_XkbAnyEvent)).contents
            if xkb.type == self._event_base and xkb.xkb_type == self.XKB_BELL_NOTIFY:
                self._rung += 1
        return self._rung

    def close(self):
        self._x.XCloseDisplay(self._display)


# ---------------------------------------------------------------- Wayland


class Compositor:
    """A Wayland compositor of its own: weston on its headless backend, or
    with display, in a window at the top left of that X display, which gives
    it the X pointer; each of its windows full screen, from the top left; its
    socket in a runtime folder of its own at place.path(name)."""

    SOCKET = "wayland-flowscale"

    def __init__(self, place, name="weston", display=None):
        self.runtime = place.path(name)
        os.mkdir(self.runtime, 0o700)
        env = {key: value for key, value in os.environ.items()
               if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        env["XDG_RUNTIME_DIR"] = self.runtime
        backend = ["--backend=headless-backend.so"]
        if display:
            env["DISPLAY"] = display
            backend = ["--backend=x11-backend.so", "--width=640", "--height=480"]
        self.log = open(place.path(name + ".err"), "wb")
        self.process = subprocess.Popen(
            ["weston", *backend, "--shell=kiosk-shell.so", "--no-config",
             f"--socket={self.SOCKET}", "--idle-time=0"],
            env=env, stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        try:
            wait_until(lambda: self.process.poll() is None and os.path.exists(
                os.path.join(self.runtime, self.SOCKET)), 20, "weston's socket")
        except BaseException:
            self.close()
            raise

    def environment(self):
        """What a Qt program needs to show its windows here."""
        return {"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.SOCKET,
                "QT_QPA_PLATFORM": "wayland"}

    def close(self):
        stop_process(self.process)
        self.log.close()
