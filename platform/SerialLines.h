#pragma once

#include <termios.h>

// The serial lines that this process holds, each with the settings it had
// when it was taken, so that every way out of the process leaves it as it
// was found and free for the next opener: the holder's close; exit() from
// wherever it is called (Qt calls it when the display goes away); and every
// signal that would end the process and can be caught, whose handler puts
// the lines back and then lets the signal end the process as it would have.
// The lines sit in a fixed table that the handler reads without allocating
// or locking.
class TSerialLines
{
public:
    // The most lines held at once; the monitor holds one.
    static constexpr int Capacity = 8;

    // Records a descriptor just taken, exclusive, with the settings found on
    // it; from the thread that opens and closes the lines. False, and nothing
    // recorded, when the table is full. The first line held installs the
    // handlers of the signals.
    static bool Hold(int descriptor, const termios& found);
    // Puts the settings found back, ends the exclusive mode and closes the
    // descriptor. Nothing for one not held, such as one that the exit path
    // has already given back, so that no descriptor is closed twice.
    static void Release(int descriptor);
};
