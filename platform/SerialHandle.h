#pragma once

#include "platform/CommTimeouts.h"

class TSerialApi;

// An open serial port: owns its descriptor and closes it through the serial
// calls that opened it. An empty handle stands for no port.
class TSerialHandle
{
public:
    TSerialHandle() = default;
    TSerialHandle(TSerialApi& api, int descriptor);
    TSerialHandle(TSerialHandle&& other) noexcept;
    TSerialHandle& operator=(TSerialHandle&& other) noexcept;
    TSerialHandle(const TSerialHandle&) = delete;
    TSerialHandle& operator=(const TSerialHandle&) = delete;
    ~TSerialHandle();

    explicit operator bool() const { return Descriptor >= 0; }
    int Fd() const { return Descriptor; }
    // Closes the port; the handle is empty afterwards.
    void Close();

    // The time-outs last set on the port; reads wait by them.
    const TCommTimeouts& Timeouts() const { return PortTimeouts; }
    void SetTimeouts(const TCommTimeouts& timeouts) { PortTimeouts = timeouts; }

private:
    TSerialApi* Api = nullptr;
    int Descriptor = -1;
    TCommTimeouts PortTimeouts;
};
