#pragma once

#include "tools/sim/Options.h"

#include <chrono>
#include <random>
#include <string>
#include <vector>

// How a reply goes on the line: in one write, as the tests have it, or in
// pieces as a real line hands it over: byte by byte at the wire's pace, or in
// two bursts as a USB adapter with a latency timer forwards it; whole, cut
// short, or with random bytes after it.
class TDelivery
{
public:
    // One character on the simulator's line: 4800 baud, a start bit, eight
    // data bits and a stop bit.
    static constexpr TDuration CharacterTime{10 * 1'000'000'000LL / 4800};
    // Between the two pieces of --split: a real gap, far beyond the quiet
    // time after which the monitor reads what has come (20 ms at 4800 baud).
    static constexpr TDuration SplitGap = std::chrono::milliseconds(100);

    // One write, `After` the reply is due.
    struct TPiece
    {
        TDuration After;
        std::string Bytes;
        bool operator==(const TPiece&) const = default;
    };

    // `seed` chooses where --bursts cuts the replies, and the bytes of --extra.
    TDelivery(const TOptions& options, unsigned seed);

    std::vector<TPiece> Pieces(const std::string& reply);

private:
    // The bytes sent for the reply: as many as --only says, or --extra more.
    std::string Sent(const std::string& reply);
    std::vector<TPiece> Cut(const std::string& bytes, std::size_t at, TDuration gap) const;

    bool Split;
    bool Paced;
    std::optional<std::size_t> Only;
    std::size_t Extra;
    std::optional<TDuration> Bursts;
    std::mt19937 Random;
};
