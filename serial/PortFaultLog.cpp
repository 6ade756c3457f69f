/*
 * Turns a failed open's errno into a short reason and prints one line per port and reason to the
 * stream given at construction. Refused keeps the last error it told for each port in LastError
 * and stays silent while the same error repeats. Opened sets the port's entry back to 0, so its
 * next refusal is printed again. For permission errors, Reason stats the device and names the
 * group the user must join. Ports index LastError through at(), so an index outside 0 to 3 throws
 * std::out_of_range.
 */
#include "serial/PortFaultLog.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool InGroup(gid_t group)
{
    // A failed count of -1 is clamped to 0, so the vector is never sized from a negative number.
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(getgroups(0, nullptr), 0)));
    const int listed = getgroups(static_cast<int>(groups.size()), groups.data());
    // Keeps only what the second call filled; if it failed, the list is empty and only the
    // effective group is checked.
    groups.resize(static_cast<std::size_t>(std::max(listed, 0)));
    return getegid() == group || std::ranges::find(groups, group) != groups.end();
}

// The group to join when the device grants its group reading and writing
// and the user is not in it (dialout, on Debian); empty otherwise.
std::string GroupToJoin(const std::string& path)
{
    struct stat device
    {
    };
    // No group is named when the device cannot be stat'ed, when its group lacks either read or
    // write (0660 has both, 0640 does not), or when the user already belongs to it.
    if (stat(path.c_str(), &device) != 0 ||
        (device.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP) || InGroup(device.st_gid))
        return {};
    const group* entry = getgrgid(device.st_gid);
    // Falls back to the numeric gid when the group database has no entry for it.
    return entry != nullptr ? entry->gr_name : std::to_string(device.st_gid);
}

std::string PermissionDenied(const std::string& path)
{
    const std::string group = GroupToJoin(path);
    if (group.empty())
        return "permission denied";
    return "permission denied; the user needs the group " + group;
}

// The system's words for any other error, as a sentence's continuation.
std::string SystemWords(int error)
{
    std::string words = std::strerror(error);
    // Lower-cases the first letter so the words read on after "COM1 (path): ".
    if (!words.empty())
        words[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(words[0])));
    return words;
}

} // namespace

TPortFaultLog::TPortFaultLog(std::FILE* out) : Out(out) {}

std::string TPortFaultLog::Reason(const std::string& path, int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
        return "no such device";
    case EACCES:
    case EPERM:
        return PermissionDenied(path);
    case EISDIR:
        return "is a directory, not a serial port";
    case ENOTTY:
        return "not a terminal";
    case EBUSY:
        return "busy: held by another program";
    default:
        return SystemWords(error);
    }
}

void TPortFaultLog::Refused(int port, const std::string& path, int error)
{
    // A zero error and a repeat of the port's last told error print nothing, so a port retried
    // every tick logs once per reason.
    if (error == 0 || LastError.at(port) == error)
        return;
    LastError.at(port) = error;
    std::fprintf(Out, "flowscale: COM%d (%s): %s\n", port + 1, path.c_str(),
                 Reason(path, error).c_str());
    // Flushes at once so the line is not held in a buffered stream.
    std::fflush(Out);
}

void TPortFaultLog::Opened(int port)
{
    LastError.at(port) = 0;
}
