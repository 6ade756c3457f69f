// LD_PRELOAD shim for the peer terminal program: a pseudo-terminal has no
// modem lines, so the kernel refuses TIOCMGET/TIOCMSET/TIOCMBIS/TIOCMBIC on
// it and the program gives up opening the port. On a pseudo-terminal these
// calls succeed here instead, with DTR, RTS, CTS, DSR and carrier reported on.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

// Unix98 pseudo-terminal slaves have the majors 136 to 143.
static int is_pty(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && major(st.st_rdev) >= 136 &&
           major(st.st_rdev) <= 143;
}

static int is_modem_request(unsigned long request)
{
    return request == TIOCMGET || request == TIOCMSET || request == TIOCMBIS || request == TIOCMBIC;
}

int ioctl(int fd, unsigned long request, ...)
{
    static int (*real_ioctl)(int, unsigned long, ...);
    if (!real_ioctl)
        real_ioctl = (int (*)(int, unsigned long, ...))dlsym(RTLD_NEXT, "ioctl");
    va_list args;
    va_start(args, request);
    void* arg = va_arg(args, void*);
    va_end(args);
    const int saved = errno;
    const int result = real_ioctl(fd, request, arg);
    if (result == 0 || !is_modem_request(request) || !is_pty(fd))
        return result;
    errno = saved;
    if (request == TIOCMGET && arg)
        *(int*)arg = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR;
    return 0;
}
