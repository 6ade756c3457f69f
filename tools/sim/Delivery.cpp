#include "tools/sim/Delivery.h"

TDelivery::TDelivery(const TOptions& options, unsigned seed)
    : Split(options.Split), Paced(options.Paced), Bursts(options.Bursts), Random(seed)
{
}

std::vector<TDelivery::TPiece> TDelivery::Pieces(const std::string& reply)
{
    if (Split)
        return Cut(reply, 5, SplitGap);
    if (Bursts && reply.size() > 1)
        return Cut(reply, std::uniform_int_distribution<std::size_t>(1, reply.size() - 1)(Random),
                   *Bursts);
    if (!Paced)
        return {{TDuration::zero(), reply}};
    std::vector<TPiece> bytes;
    for (std::size_t i = 0; i < reply.size(); ++i)
        bytes.push_back({static_cast<TDuration::rep>(i) * CharacterTime, reply.substr(i, 1)});
    return bytes;
}

std::vector<TDelivery::TPiece> TDelivery::Cut(const std::string& reply, std::size_t at,
                                              TDuration gap) const
{
    return {{TDuration::zero(), reply.substr(0, at)}, {gap, reply.substr(at)}};
}
