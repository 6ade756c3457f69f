/*
 * Copies chunks into one eight-byte buffer until it fills, then returns it; afterwards, chunks are
 * dropped until one arrives that did not fill its read.
 */
#include "monitor/ReplyAssembler.h"

#include <algorithm>

void TReplyAssembler::Restart()
{
    Count = 0;
    Dropping = false;
}

std::optional<TReplyAssembler::TReply> TReplyAssembler::Feed(std::span<const std::uint8_t> chunk,
                                                             bool full)
{
    if (Dropping) {
        Dropping = full;
        return std::nullopt;
    }
    // Takes only what the reply still lacks: with five bytes held, a six-byte chunk gives three
    // and its other three are dropped.
    const std::size_t taken = std::min(chunk.size(), ReplySize - Count);
    std::copy_n(chunk.begin(), taken, Gathered.begin() + static_cast<std::ptrdiff_t>(Count));
    Count += taken;
    if (Count < ReplySize)
        return std::nullopt;
    Count = 0;
    Dropping = full;
    return Gathered;
}
