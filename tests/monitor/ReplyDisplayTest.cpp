#include "MonitorFixture.h"

#include <vector>

namespace {

using S = TFrmMainWghtState;

std::string Bytes(std::initializer_list<int> values)
{
    std::string bytes;
    for (const int v : values)
        bytes.push_back(static_cast<char>(v));
    return bytes;
}

class ReplyDisplay : public MonitorFixture
{
protected:
    void SetUp() override
    {
        StartWindow();
        Tick(); // opens COM1 and sends the first request
        Scale.Receive();
    }
};

struct ChunkCase
{
    const char* name;
    std::string chunk;
    QString total;
    QString flow;
    QString hex;
};

// Each chunk goes through the real component on a pseudo-terminal.
TEST_F(ReplyDisplay, ChunksShowTheirValuesAndHexLine)
{
    const std::vector<ChunkCase> cases{
        {"ten tonnes, one unit of flow", Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}), "   10.000 т",
         " 1125.000 т/час", "412000003F800000"},
        {"negative total, zero flow", Bytes({0xC1, 0x20, 0, 0, 0, 0, 0, 0}), "  -10.000 т",
         "    0.000 т/час", "C120000000000000"},
        {"tie rounds away from zero, negative zero has no minus",
         Bytes({0x3D, 0x80, 0, 0, 0x80, 0, 0, 0}), "    0.063 т", "    0.000 т/час",
         "3D80000080000000"},
        {"infinity and quiet NaN", Bytes({0x7F, 0x80, 0, 0, 0xFF, 0xC0, 0, 0}), "      INF т",
         "      NAN т/час", "7F800000FFC00000"},
        {"thirteen bytes: values from the first eight, all bytes in the hex line",
         Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0x0A}), "   10.000 т",
         " 1125.000 т/час", "412000003F800000DEADBEEF0A"},
        {"signalling NaN total", Bytes({0x7F, 0x80, 0, 0x01, 0x3F, 0x80, 0, 0}), "      NAN т",
         " 1125.000 т/час", "7F8000013F800000"},
        {"signalling NaN flow", Bytes({0x41, 0x20, 0, 0, 0xFF, 0xBF, 0xFF, 0xFF}), "   10.000 т",
         "      NAN т/час", "41200000FFBFFFFF"},
        {"flow product beyond the single range", Bytes({0x41, 0x20, 0, 0, 0x7A, 0x69, 0x04, 0x53}),
         "   10.000 т", "      INF т/час", "412000007A690453"},
        {"negative flow product beyond the range", Bytes({0, 0, 0, 0, 0xFF, 0x7F, 0xFF, 0xFF}),
         "    0.000 т", "     -INF т/час", "00000000FF7FFFFF"},
    };
    for (const ChunkCase& c : cases) {
        SCOPED_TRACE(c.name);
        Reply(c.chunk);
        EXPECT_EQ(Caption("WeightWPanel"), c.total);
        EXPECT_EQ(Caption("WeightOPanel"), c.flow);
        EXPECT_EQ(Caption("InfPanel"), c.hex); // every byte of the chunk, and no more
        EXPECT_FALSE(S::ReplyWait(*Form));
    }
}

TEST_F(ReplyDisplay, CommaSeparator)
{
    S::SetDecimalSeparator(*Form, ",");
    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10,000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125,000 т/час"));
}

// A reply of eight bytes that arrives as five and then three: each chunk is
// decoded from the start of the reused buffer, older bytes included.
TEST_F(ReplyDisplay, ReplySplitOverTheReusedBuffer)
{
    // An earlier full reply leaves 0x3F 0x80 0x00 0x00 at positions 4 to 7.
    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}));
    // The new reply is 42 C8 00 00 40 00 00 00: total 100, flow 2.
    Reply(Bytes({0x42, 0xC8, 0, 0, 0x40}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("  100.000 т"));
    // Flow bytes 40 80 00 00: the reply's byte 4 and the older three, 4.0 * 1125.
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 4500.000 т/час"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("42C8000040"));
    EXPECT_EQ(S::CycleStep(*Form), 3);

    Reply(Bytes({0, 0, 0}));
    // Total 00 00 00 00 from the second chunk and the first chunk's bytes 3 and 4:
    // bytes 00 00 00 00 -> 0, then flow 40 80 00 00 as before.
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("    0.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 4500.000 т/час"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("000000"));
    EXPECT_FALSE(S::CycleOn(*Form)) << "three chunks end the cycle";
}

TEST_F(ReplyDisplay, TheTickAfterAChunkWritesNoStatus)
{
    for (int t = 2; t <= 6; ++t)
        Tick();
    ASSERT_TRUE(Visible("AvarTrmnlLabel")); // the first alarm
    for (int t = 7; t <= 12; ++t)           // the second alarm writes its count
        Tick();
    ASSERT_EQ(Status(0), Counts(1, 1));

    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}));
    EXPECT_EQ(Status(0), QString());
    EXPECT_EQ(S::MissCount(*Form), 0);
    Tick();
    EXPECT_EQ(Status(0), QString());
    EXPECT_FALSE(Visible("AvarTrmnlLabel"));
}

} // namespace
