#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Gathers the scale's eight-byte reply from the chunks that the port
// delivers, however the line cut it. A reply is complete once eight bytes
// have come since the last request, or since the last reply completed; what
// follows the eighth byte in the chunk that completes it is dropped, since a
// terminal that sends more than eight bytes sends no second reply with
// them, while one that sends its replies unasked sends each after a pause
// that the port reads apart. Restart, at every request, drops the bytes of
// a reply that never completed.
class TReplyAssembler
{
public:
    static constexpr std::size_t ReplySize = 8;
    using TReply = std::array<std::uint8_t, ReplySize>;

    void Restart();
    // The reply that the chunk completed, if it completed one.
    std::optional<TReply> Feed(std::span<const std::uint8_t> chunk);

private:
    TReply Gathered{};
    std::size_t Count = 0; // bytes of Gathered that have come
};
