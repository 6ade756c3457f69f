#pragma once

#include "platform/CommState.h"
#include "platform/CommTimeouts.h"
#include "platform/SerialHandle.h"

#include <cstdint>
#include <string>

// The serial calls of the platform, over POSIX terminals. Tests derive from
// it to record the calls or to stand in for a port.
class TSerialApi
{
public:
    virtual ~TSerialApi() = default;

    // Opens the port named "COM1" to "COM4" for reading and writing, for this
    // holder alone, noting the line's settings for Close to put back.
    // An empty handle when the port is not a terminal, cannot be opened or is
    // already open, from this process or another.
    virtual TSerialHandle Open(const std::string& portName);
    // Applies speed, framing, flow control and the modem lines.
    virtual bool SetState(const TSerialHandle& port, const TCommState& state);
    virtual bool SetQueueSizes(const TSerialHandle& port, std::uint32_t inBytes,
                               std::uint32_t outBytes);
    virtual bool SetTimeouts(TSerialHandle& port, const TCommTimeouts& timeouts);
    // Waits as the time-outs say for the first byte, then takes at most
    // `size` bytes of what is queued without waiting further.
    virtual bool Read(const TSerialHandle& port, void* buffer, std::uint32_t size,
                      std::uint32_t& read);
    // Hands the bytes to the port without ever waiting: what the port cannot
    // take at once is not written.
    virtual bool Write(const TSerialHandle& port, const void* data, std::uint32_t size,
                       std::uint32_t& written);
    // Puts back the settings that Open found and releases the descriptor;
    // the handle calls it. On exit() the open lines are released all the same.
    virtual void Close(int descriptor);

    // The device of a port name "COMn": the path in the environment variable
    // FLOWSCALE_COMn when it is set and not empty, else /dev/ttyS<n-1>; empty
    // for a name of another form.
    static std::string DevicePath(const std::string& portName);
};
