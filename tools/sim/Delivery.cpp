/*
 * Turns a reply into timed pieces for the simulator to write. Sent first keeps at most Only bytes
 * and appends Extra random bytes; Pieces then picks Split, Bursts, Paced or a single whole piece,
 * in that order of precedence. Each piece's After is its offset from the first piece.
 */
#include "tools/sim/Delivery.h"

TDelivery::TDelivery(const TOptions& options, unsigned seed)
    : Split(options.Split), Paced(options.Paced), Only(options.Only), Extra(options.Extra),
      Bursts(options.Bursts), Random(seed)
{
}

std::vector<TDelivery::TPiece> TDelivery::Pieces(const std::string& reply)
{
    const std::string bytes = Sent(reply);
    if (Split)
        return Cut(bytes, 5, SplitGap);
    // A random cut from 1 to size - 1 leaves both pieces non-empty; an 8-byte reply is cut after 1
    // to 7 bytes.
    if (Bursts && bytes.size() > 1)
        return Cut(bytes, std::uniform_int_distribution<std::size_t>(1, bytes.size() - 1)(Random),
                   *Bursts);
    if (!Paced)
        return {{TDuration::zero(), bytes}};
    std::vector<TPiece> pieces;
    // Byte i goes i character times after the first byte.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        pieces.push_back({static_cast<TDuration::rep>(i) * CharacterTime, bytes.substr(i, 1)});
    return pieces;
}

std::string TDelivery::Sent(const std::string& reply)
{
    // An Only larger than the reply keeps the whole reply, because substr clamps the count.
    std::string bytes = reply.substr(0, Only.value_or(reply.size()));
    std::uniform_int_distribution<int> byte(0, 255);
    for (std::size_t i = 0; i < Extra; ++i)
        bytes += static_cast<char>(byte(Random));
    return bytes;
}

// A cut beyond the bytes leaves them in one piece.
std::vector<TDelivery::TPiece> TDelivery::Cut(const std::string& bytes, std::size_t at,
                                              TDuration gap) const
{
    if (at >= bytes.size())
        return {{TDuration::zero(), bytes}};
    return {{TDuration::zero(), bytes.substr(0, at)}, {gap, bytes.substr(at)}};
}
