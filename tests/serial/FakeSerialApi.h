#pragma once

#include "platform/SerialApi.h"

#include <deque>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Records the serial calls and plays a port: every read takes the next
// scripted chunk (at most the bytes asked for, the rest stays for the next
// read), the input queue holds what the reads have not taken yet, every
// write takes at most WriteLimit bytes. Its handles hold a real descriptor
// that never becomes readable.
class TFakeSerialApi : public TSerialApi
{
public:
    std::vector<std::string> Opened;
    std::vector<TCommState> States;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> QueueSizes;
    std::vector<TCommTimeouts> Timeouts;
    std::vector<std::uint32_t> ReadSizes;
    int QueueLooks = 0; // calls of InputQueue
    std::vector<std::string> Written;
    int Closed = 0;

    bool RefuseOpen = false;
    bool FailWrites = false;
    std::uint32_t WriteLimit = UINT32_MAX;
    std::deque<std::string> Incoming;

    TSerialHandle Open(const std::string& portName) override
    {
        Opened.push_back(portName);
        if (RefuseOpen)
            return {};
        return TSerialHandle(*this, eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    }
    bool SetState(const TSerialHandle&, const TCommState& state) override
    {
        States.push_back(state);
        return true;
    }
    bool SetQueueSizes(const TSerialHandle&, std::uint32_t in, std::uint32_t out) override
    {
        QueueSizes.emplace_back(in, out);
        return true;
    }
    bool SetTimeouts(TSerialHandle& port, const TCommTimeouts& timeouts) override
    {
        Timeouts.push_back(timeouts);
        port.SetTimeouts(timeouts);
        return true;
    }
    TInputQueue InputQueue(const TSerialHandle&) override
    {
        ++QueueLooks;
        TInputQueue queue;
        for (const std::string& chunk : Incoming)
            queue.Queued += chunk.size();
        return queue;
    }
    bool Read(const TSerialHandle&, void* buffer, std::uint32_t size, std::uint32_t& read) override
    {
        ReadSizes.push_back(size);
        read = 0;
        if (Incoming.empty())
            return true;
        std::string& chunk = Incoming.front();
        read = std::min<std::uint32_t>(size, static_cast<std::uint32_t>(chunk.size()));
        chunk.copy(static_cast<char*>(buffer), read);
        chunk.erase(0, read);
        if (chunk.empty())
            Incoming.pop_front();
        return true;
    }
    bool Write(const TSerialHandle&, const void* data, std::uint32_t size,
               std::uint32_t& written) override
    {
        written = 0;
        if (FailWrites)
            return false;
        written = std::min(size, WriteLimit);
        Written.emplace_back(static_cast<const char*>(data), written);
        return true;
    }
    void Close(int descriptor) override
    {
        ++Closed;
        close(descriptor);
    }
};
