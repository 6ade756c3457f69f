#include "monitor/ReplyAssembler.h"

void TReplyAssembler::Restart()
{
    Count = 0;
}

std::optional<TReplyAssembler::TReply> TReplyAssembler::Feed(std::span<const std::uint8_t> chunk)
{
    std::optional<TReply> completed;
    for (const std::uint8_t byte : chunk) {
        Gathered[Count++] = byte;
        if (Count == ReplySize) {
            completed = Gathered;
            Count = 0;
        }
    }
    return completed;
}
