/*
 * Owns one descriptor and its read time-outs. A move hands both over and leaves the source empty.
 * Closing, by call or destructor, passes the descriptor to the Close of the serial calls that
 * opened it.
 */
#include "platform/SerialHandle.h"

#include "platform/SerialApi.h"

#include <utility>

TSerialHandle::TSerialHandle(TSerialApi& api, int descriptor) : Api(&api), Descriptor(descriptor) {}

TSerialHandle::TSerialHandle(TSerialHandle&& other) noexcept
    : Api(std::exchange(other.Api, nullptr)), Descriptor(std::exchange(other.Descriptor, -1)),
      PortTimeouts(other.PortTimeouts)
{
}

TSerialHandle& TSerialHandle::operator=(TSerialHandle&& other) noexcept
{
    if (this != &other) {
        // Gives back this handle's own port before taking the other's; the self-check keeps a
        // self-move from closing it.
        Close();
        Api = std::exchange(other.Api, nullptr);
        Descriptor = std::exchange(other.Descriptor, -1);
        PortTimeouts = other.PortTimeouts;
    }
    return *this;
}

TSerialHandle::~TSerialHandle()
{
    Close();
}

void TSerialHandle::Close()
{
    // Descriptor is set to -1 before the call, so a second Close does nothing.
    if (Descriptor >= 0)
        Api->Close(std::exchange(Descriptor, -1));
    Api = nullptr;
    PortTimeouts = {};
}
