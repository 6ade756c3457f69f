#pragma once

#include <map>
#include <termios.h>

// The serial lines that this process holds, each with the settings it had
// when it was taken, so that every way out of the process leaves it as it
// was found and free for the next opener: the holder's close, and exit() from
// wherever it is called (Qt calls it when the display goes away), which
// destroys the one registry with whatever it still holds.
class TSerialLines
{
public:
    TSerialLines(const TSerialLines&) = delete;
    TSerialLines& operator=(const TSerialLines&) = delete;

    // Records a descriptor just taken, exclusive, with the settings found on it.
    static void Hold(int descriptor, const termios& found);
    // Puts the settings found back, ends the exclusive mode and closes the
    // descriptor. Nothing for one not held, such as one that the exit path
    // has already given back, so that no descriptor is closed twice.
    static void Release(int descriptor);

private:
    TSerialLines() = default;
    ~TSerialLines();
    static TSerialLines& Registry();

    std::map<int, termios> Held;
};
