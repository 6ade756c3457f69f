#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Gathers the scale's eight-byte reply from the chunks that the port
// delivers, however the line cut it. A reply is complete once eight bytes
// have come since the last request; bytes past the eighth start the next
// one, so that replies sent unasked, one after another, are each read
// whole. Restart, at every request, drops the bytes of a reply that never
// completed.
class TReplyAssembler
{
public:
    static constexpr std::size_t ReplySize = 8;
    using TReply = std::array<std::uint8_t, ReplySize>;

    void Restart();
    // The last reply that the chunk completed, if it completed any.
    std::optional<TReply> Feed(std::span<const std::uint8_t> chunk);

private:
    TReply Gathered{};
    std::size_t Count = 0; // bytes of Gathered that have come
};
