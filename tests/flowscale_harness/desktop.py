"""A desktop of its own: an X server, the accessibility bus, and a window
manager's close button."""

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
