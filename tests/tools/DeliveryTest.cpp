// How the simulator puts a reply on the line, in process.

#include "tools/sim/Delivery.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <set>

namespace {

using namespace std::chrono_literals;
using TPiece = TDelivery::TPiece;
using ::testing::ElementsAre;

const std::string Reply = "ABCDEFGH";

TEST(SimDelivery, EachWayPutsTheReplyOnTheLineAsItSays)
{
    EXPECT_THAT(TDelivery({}, 1).Pieces(Reply), ElementsAre(TPiece{0ms, Reply}));
    EXPECT_THAT(TDelivery({.Split = true}, 1).Pieces(Reply),
                ElementsAre(TPiece{0ms, "ABCDE"}, TPiece{100ms, "FGH"}));

    const auto paced = TDelivery({.Paced = true}, 1).Pieces(Reply);
    ASSERT_EQ(paced.size(), Reply.size());
    for (std::size_t i = 0; i < paced.size(); ++i)
        EXPECT_EQ(paced[i], (TPiece{static_cast<long>(i) * 2'083'333ns, Reply.substr(i, 1)}));
}

// Two pieces MS apart, cut after every byte but the last, and after each of
// them in the end.
TEST(SimDelivery, BurstsCutAtARandomByte)
{
    TDelivery delivery({.Bursts = 16ms}, 7);
    std::set<std::size_t> cuts;
    for (int i = 0; i < 200; ++i) {
        const auto pieces = delivery.Pieces(Reply);
        ASSERT_EQ(pieces.size(), 2u);
        EXPECT_EQ(pieces[0].After, 0ms);
        EXPECT_EQ(pieces[1].After, 16ms);
        EXPECT_EQ(pieces[0].Bytes + pieces[1].Bytes, Reply);
        cuts.insert(pieces[0].Bytes.size());
    }
    EXPECT_THAT(cuts, ElementsAre(1, 2, 3, 4, 5, 6, 7));
    EXPECT_EQ(TDelivery({.Bursts = 16ms}, 3).Pieces(Reply),
              TDelivery({.Bursts = 16ms}, 3).Pieces(Reply)); // the seed repeats a run
}

// Cut short, a reply goes as far as it is, in the pieces that it still
// fills; with bytes after it, they go with its last piece.
TEST(SimDelivery, RepliesCutShortOrWithBytesAfterThem)
{
    EXPECT_THAT(TDelivery({.Only = 5u}, 1).Pieces(Reply), ElementsAre(TPiece{0ms, "ABCDE"}));
    EXPECT_THAT(TDelivery({.Split = true, .Only = 3u}, 1).Pieces(Reply),
                ElementsAre(TPiece{0ms, "ABC"}));
    EXPECT_THAT(TDelivery({.Split = true, .Only = 7u}, 1).Pieces(Reply),
                ElementsAre(TPiece{0ms, "ABCDE"}, TPiece{100ms, "FG"}));
    EXPECT_EQ(TDelivery({.Paced = true, .Only = 2u}, 1).Pieces(Reply).size(), 2u);

    const auto extra = TDelivery({.Extra = 12}, 5).Pieces(Reply);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0].Bytes.size(), 20u);
    EXPECT_EQ(extra[0].Bytes.substr(0, 8), Reply);
    EXPECT_EQ(TDelivery({.Extra = 12}, 5).Pieces(Reply), extra); // the seed repeats a run
    const auto split = TDelivery({.Split = true, .Extra = 2}, 5).Pieces(Reply);
    ASSERT_EQ(split.size(), 2u);
    EXPECT_EQ(split[1].Bytes.substr(0, 3), "FGH");
    EXPECT_EQ(split[1].Bytes.size(), 5u);
}

} // namespace
