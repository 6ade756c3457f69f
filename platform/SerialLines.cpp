#include "platform/SerialLines.h"

#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Set when the registry has gone with the process's exit; a holder closed
// after that finds its line already given back.
constinit bool ExitDone = false;

void GiveBack(int descriptor, const termios& found)
{
    tcsetattr(descriptor, TCSANOW, &found);
    ioctl(descriptor, TIOCNXCL);
    close(descriptor);
}

} // namespace

TSerialLines::~TSerialLines()
{
    for (const auto& [descriptor, found] : Held)
        GiveBack(descriptor, found);
    ExitDone = true;
}

TSerialLines& TSerialLines::Registry()
{
    static TSerialLines registry;
    return registry;
}

void TSerialLines::Hold(int descriptor, const termios& found)
{
    if (!ExitDone)
        Registry().Held.insert_or_assign(descriptor, found);
}

void TSerialLines::Release(int descriptor)
{
    if (ExitDone)
        return;
    auto& held = Registry().Held;
    if (const auto line = held.find(descriptor); line != held.end()) {
        GiveBack(line->first, line->second);
        held.erase(line);
    }
}
