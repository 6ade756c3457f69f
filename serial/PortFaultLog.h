#pragma once

#include <array>
#include <cstdio>
#include <string>

// Says why a port could not be opened, where a commissioning engineer looks
// (stderr, and so the journal when the desktop starts the program), in one
// line such as
//   flowscale: COM1 (/dev/ttyS0): permission denied; the user needs the group dialout
// once for each port and reason: again only when the port's reason changes
// or after the port was open, never at every try.
class TPortFaultLog
{
public:
    static constexpr int PortCount = 4;

    explicit TPortFaultLog(std::FILE* out = stderr);

    // Port 0 to 3 (COM1 to COM4) at the path could not be opened for the
    // error number error; nothing for 0, a refusal whose cause is unknown.
    void Refused(int port, const std::string& path, int error);
    // The port is open: its next refusal is told again.
    void Opened(int port);

    // The words after the port's name and path.
    static std::string Reason(const std::string& path, int error);

private:
    std::FILE* Out;
    std::array<int, PortCount> LastError{}; // 0: none told since start or since it was open
};
