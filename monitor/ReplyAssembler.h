#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

// Gathers the scale's eight-byte reply from the chunks that the port
// delivers, however the line cut it. A reply is complete once eight bytes
// have come since the last request, or since the line went quiet after the
// last reply completed. What follows the eighth byte is not the start of
// another reply: the rest of the chunk that completes it is dropped, and so
// is every further chunk until one that did not fill its read, since after
// a full read the line may not have gone quiet. A terminal that sends its
// replies unasked sends each after a pause, so each comes in chunks of its
// own. Restart, at every request, drops the bytes of a reply that never
// completed.
class TReplyAssembler
{
public:
    static constexpr std::size_t ReplySize = 8;
    using TReply = std::array<std::uint8_t, ReplySize>;

    void Restart();
    // The reply that the chunk completed, if it completed one; `full`: the
    // chunk filled its read.
    std::optional<TReply> Feed(std::span<const std::uint8_t> chunk, bool full);

private:
    TReply Gathered{};
    std::size_t Count = 0; // bytes of Gathered that have come
    bool Dropping = false; // what comes is the rest of a completed reply's transmission
};
