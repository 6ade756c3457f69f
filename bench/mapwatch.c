// Start-up timing on an X display: starts the command given and prints, as
// CLOCK_MONOTONIC seconds, when it was started and when its first top-level
// window was mapped. Then waits for the command and exits with its status.
//
//   mapwatch COMMAND [ARG...]
//
// Output lines: "pid N", "exec T", then "mapped T", or "died S" when the
// command ends before it maps a window (stdout, flushed at once).
#define _GNU_SOURCE
#include <X11/Xlib.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// True once a top-level window is mapped; false when the child ends first.
static int wait_for_map(Display* display, Window root, pid_t child, int* status)
{
    for (;;) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && event.xmap.event == root &&
                !event.xmap.override_redirect)
                return 1;
        }
        if (waitpid(child, status, WNOHANG) == child)
            return 0;
        struct pollfd p = {ConnectionNumber(display), POLLIN, 0};
        poll(&p, 1, 100);
    }
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        fputs("usage: mapwatch COMMAND [ARG...]\n", stderr);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fputs("mapwatch: cannot open the display\n", stderr);
        return 1;
    }
    // Without a window manager, top-level windows are children of the root:
    // their MapNotify comes to whoever selects SubstructureNotify on it.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, False);

    const double started = now();
    const pid_t child = fork();
    if (child < 0) {
        perror("mapwatch: fork");
        return 1;
    }
    if (child == 0) {
        close(ConnectionNumber(display));
        execvp(argv[1], argv + 1);
        perror("mapwatch: exec");
        _exit(127);
    }
    printf("pid %d\nexec %.6f\n", (int)child, started);
    fflush(stdout);

    int status = 0;
    if (!wait_for_map(display, root, child, &status)) {
        printf("died %d\n", status);
        return 1;
    }
    printf("mapped %.6f\n", now());
    fflush(stdout);
    XCloseDisplay(display);

    if (waitpid(child, &status, 0) < 0)
        return 1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
