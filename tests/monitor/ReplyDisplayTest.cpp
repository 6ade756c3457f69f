#include "MonitorFixture.h"
#include "support/BigEndianSingle.h"
#include "support/BusyCores.h"
#include "support/EventLoop.h"
#include "support/Pixels.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <set>
#include <thread>
#include <utility>
#include <vector>

using namespace std::chrono_literals;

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

// Each chunk, the answer to a request of its own, goes through the real
// component on a pseudo-terminal.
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
        Tick();
        Scale.Receive();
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

// A reply of eight bytes that arrives as five and then three: the first
// piece shows in the hex line alone; the reply ends the wait and changes the
// values only once it is whole, and then to its own.
TEST_F(ReplyDisplay, ReplySplitInTwoIsShownWhenWhole)
{
    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}));
    Tick();
    Scale.Receive();
    ASSERT_EQ(S::CycleStep(*Form), 2);

    // The new reply is 42 C8 00 00 40 00 00 00: total 100, flow 2.
    Reply(Bytes({0x42, 0xC8, 0, 0, 0x40}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("42C8000040"));
    EXPECT_TRUE(S::ReplyWait(*Form)) << "half a reply is no answer";
    EXPECT_EQ(S::CycleStep(*Form), 2) << "half a reply is no step of the cycle";

    Reply(Bytes({0, 0, 0}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("  100.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 2250.000 т/час"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("000000"));
    EXPECT_FALSE(S::ReplyWait(*Form));
    EXPECT_EQ(S::CycleStep(*Form), 3);
}

// What follows the eighth byte of a reply starts no reply, up to the end of
// a chunk that did not fill its read; a request drops the bytes of a reply
// that never completed.
TEST_F(ReplyDisplay, BytesPastAReplyAreDroppedAndRequestsResynchronise)
{
    // Thirteen bytes, a full read: a reply and five more; the three after
    // them are the rest of the same transmission.
    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0, 0x42, 0xC8, 0, 0, 0x40}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    Reply(Bytes({0, 0, 0}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("000000"));

    // Five bytes, then a request: the answer is read from its own first byte.
    Tick();
    ASSERT_EQ(Scale.Receive(), "T0W");
    Reply(Bytes({0xC1, 0x20, 0, 0, 0x3F}));
    // The half reply is no answer: the receive alarm comes as for silence,
    // and the next request at the tick after it.
    for (int t = 1; t <= 5; ++t)
        Tick();
    EXPECT_TRUE(Visible("AvarTrmnlLabel"));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("C12000003F"));
    Tick();
    ASSERT_EQ(Scale.Receive(), "T0W");
    Reply(Bytes({0x42, 0xC8, 0}));
    Reply(Bytes({0, 0x40, 0, 0, 0}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("  100.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 2250.000 т/час"));
}

// The last piece of a reply that came just before the next request, still
// unread when the request goes out, completes the reply before it; the
// answer is read from its own first byte.
TEST_F(ReplyDisplay, PieceQueuedBeforeARequestBelongsToTheReplyBeforeIt)
{
    Reply(Bytes({0x42, 0xC8, 0, 0, 0x40}));
    Scale.Send(Bytes({0, 0, 0}));
    ASSERT_EQ(Scale.AwaitQueued(3), 3u);
    Tick();
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("  100.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 2250.000 т/час"));
    EXPECT_EQ(Scale.Receive(), "T0W");
    EXPECT_TRUE(S::ReplyWait(*Form));

    Reply(Bytes({0x41, 0x20, 0, 0, 0x3F, 0x80, 0, 0}));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
}

// The widest values of a single are shown whole in the window's panels,
// sign and unit included.
TEST_F(ReplyDisplay, TheWidestValuesFitTheirPanels)
{
    Reply(Bytes({0xFF, 0x7F, 0xFF, 0xFF, 0xF9, 0x7F, 0xFF, 0xFF}));
    ASSERT_EQ(Caption("WeightWPanel"), QStringLiteral(" -3.4028234663852886E38 т"));
    ASSERT_EQ(Caption("WeightOPanel"), QStringLiteral(" -9.34613333124220955E37 т/час"));
    for (const char* name : {"WeightWPanel", "WeightOPanel"}) {
        SCOPED_TRACE(name);
        auto* panel = &Form->Control<TPanel>(QString::fromLatin1(name));
        const QImage image = panel->grab().toImage();
        const QRect ink = InkBox(image, panel->palette().color(QPalette::WindowText));
        ASSERT_TRUE(ink.isValid());
        EXPECT_GT(ink.left(), panel->BevelWidth()) << "cut on the left";
        EXPECT_LT(ink.right(), panel->width() - 1 - panel->BevelWidth()) << "cut on the right";
    }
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

// One write of the scale, this long after the one before it.
struct TPiece
{
    std::size_t Size;
    std::chrono::milliseconds Gap;
};

// Replies as the scale sends them: answering a request or unasked, one or
// more back to back, with bytes past the last one's eighth or none, in
// pieces that add up to all their bytes, or to fewer when the last reply
// never completes. The last piece may come just before the next request,
// still unread when the request goes out.
struct TSent
{
    bool Asked;
    std::vector<TPiece> Pieces;
    int Count = 1;
    std::size_t Extra = 0; // bytes past the last reply's eighth
    bool LastBeforeRequest = false;
    // Which of the replies the window shows once all bytes have come, from
    // 1; the last when not given. None when the last reply never completes.
    std::optional<int> Shows{};
};

struct TSchedule
{
    std::string Name;
    std::vector<TSent> Replies;
};

std::vector<TPiece> Cut(std::vector<std::size_t> sizes, std::vector<std::chrono::milliseconds> gaps)
{
    std::vector<TPiece> pieces{{sizes[0], 0ms}};
    for (std::size_t i = 1; i < sizes.size(); ++i)
        pieces.push_back({sizes[i], gaps[i - 1]});
    return pieces;
}

// Every cut of a reply into two pieces and into three, with gaps from none
// to half a second; pieces that never complete a reply, so that the next
// request follows the receive alarm; replies with bytes past their eighth;
// a last piece just before the next request; replies sent unasked, one
// after another.
std::vector<TSchedule> Schedules()
{
    std::vector<TSchedule> schedules;
    const std::vector<std::chrono::milliseconds> gaps{0ms, 2ms, 10ms, 30ms, 100ms};
    for (std::size_t cut = 1; cut < 8; ++cut)
        for (const auto gap : gaps)
            schedules.push_back({"two pieces, cut after " + std::to_string(cut) + ", " +
                                     std::to_string(gap.count()) + " ms apart",
                                 {{true, Cut({cut, 8 - cut}, {gap})}}});
    for (const std::size_t cut : {1, 4, 7})
        schedules.push_back({"two pieces, cut after " + std::to_string(cut) + ", 500 ms apart",
                             {{true, Cut({cut, 8 - cut}, {500ms})}}});
    std::size_t turn = 0;
    for (std::size_t first = 1; first < 7; ++first)
        for (std::size_t second = first + 1; second < 8; ++second, ++turn)
            schedules.push_back(
                {"three pieces, cut after " + std::to_string(first) + " and " +
                     std::to_string(second),
                 {{true, Cut({first, second - first, 8 - second},
                             {gaps[turn % gaps.size()], gaps[(turn + 2) % gaps.size()]})}}});
    schedules.push_back({"three pieces 250 ms apart", {{true, Cut({3, 2, 3}, {250ms, 250ms})}}});
    for (const std::size_t piece : {1, 5, 7})
        schedules.push_back({std::to_string(piece) + " bytes that never complete, then a request",
                             {{true, Cut({piece}, {})}, {true, Cut({3, 5}, {30ms})}}});
    schedules.push_back(
        {"pieces only, to two requests in a row",
         {{true, Cut({2, 3}, {30ms})}, {true, Cut({5}, {})}, {true, Cut({8}, {})}}});
    schedules.push_back(
        {"five bytes past the eighth, in one piece", {{true, Cut({13}, {}), 1, 5}}});
    schedules.push_back({"five bytes past the eighth, in the piece that completes the reply",
                         {{true, Cut({5, 8}, {30ms}), 1, 5}, {true, Cut({8}, {})}}});
    schedules.push_back({"twelve bytes past the eighth, read thirteen at a time",
                         {{true, Cut({20}, {}), 1, 12}, {true, Cut({4, 4}, {100ms})}}});
    // Sixteen bytes within the quiet time are read thirteen and three: the
    // three are the rest of the same transmission, and the next reply,
    // after a pause, is read from its own first byte.
    schedules.push_back({"two replies back to back, then one after a pause",
                         {{true, Cut({8}, {})},
                          {false, Cut({16}, {}), 2, 0, false, 1},
                          {false, Cut({8}, {40ms})}}});
    schedules.push_back({"the last piece just before the next request",
                         {{true, Cut({5, 3}, {30ms}), 1, 0, true}, {true, Cut({8}, {})}}});
    schedules.push_back(
        {"the last of three pieces just before the next request",
         {{true, Cut({2, 3, 3}, {10ms, 40ms}), 1, 0, true}, {true, Cut({3, 5}, {0ms})}}});
    schedules.push_back({"unasked replies after an answer",
                         {{true, Cut({8}, {})},
                          {false, Cut({5, 3}, {100ms})},
                          {false, Cut({8}, {50ms})},
                          {false, Cut({2, 6}, {0ms})}}});
    schedules.push_back(
        {"unasked replies with bytes past their eighth, each in a chunk of its own",
         {{true, Cut({8}, {})}, {false, Cut({10}, {}), 1, 2}, {false, Cut({4, 9}, {40ms}), 1, 5}}});
    // The second reply's first three bytes come in the chunk that completes
    // the first, and are dropped with it: the second never completes.
    schedules.push_back(
        {"unasked replies back to back, cut across them",
         {{true, Cut({8}, {})}, {false, Cut({5, 6, 5}, {40ms, 40ms}), 2, 0, false, 1}}});
    return schedules;
}

// The scale on a thread of its own, writing each piece after its gap.
void Play(TPtyPair& scale, const std::string& bytes, const std::vector<TPiece>& pieces)
{
    std::size_t from = 0;
    for (const TPiece& piece : pieces) {
        std::this_thread::sleep_for(piece.Gap);
        scale.Send(bytes.substr(from, piece.Size));
        from += piece.Size;
    }
}

class ReplySchedules : public ReplyDisplay
{
protected:
    using TShown = std::pair<QString, QString>;

    // The captions that reply number n shows: its own total and flow,
    // worked out in whole numbers. Both singles are exact: the total,
    // 1000 + 16.125 n t, is a whole number of thousandths, and the flow,
    // 1125 (0.5 + n / 32) t/h, of hundred-thousandths.
    static std::pair<std::string, TShown> NumberedReply(int n)
    {
        const float total = 1000.0f + 16.125f * static_cast<float>(n);
        const float flow = 0.5f + 0.03125f * static_cast<float>(n);
        const std::int64_t totalThousandths = 1'000'000 + 16'125 * std::int64_t{n};
        const std::int64_t flowHundredThousandths = (18'000 + 1'125 * std::int64_t{n}) * 3'125;
        return {BigEndianSingle(total) + BigEndianSingle(flow),
                {" " + Thousandths(totalThousandths) + " т",
                 " " + Thousandths((flowHundredThousandths + 50) / 100) + " т/час"}};
    }

    // A positive number of thousandths as the window shows it: three
    // decimals, eight characters at least.
    static QString Thousandths(std::int64_t value)
    {
        return QStringLiteral("%1.%2")
            .arg(value / 1000)
            .arg(value % 1000, 3, 10, QLatin1Char('0'))
            .rightJustified(8);
    }

    TShown Shown() const { return {Caption("WeightWPanel"), Caption("WeightOPanel")}; }

    // Ticks until the window sends its next request: at once when no reply
    // is awaited, else after the receive alarm.
    void Request()
    {
        for (int t = 0; t < 7; ++t) {
            Tick();
            if (const std::string sent = Scale.Receive(20ms); !sent.empty()) {
                ASSERT_EQ(sent, "T0W");
                return;
            }
        }
        FAIL() << "no request";
    }

    // Plays every schedule through the component's own poll timer: after
    // every chunk the window shows a reply that was sent, and once all bytes
    // of a reply have come, the reply that the schedule names; a piece that
    // never completes leaves the values as they were. Bytes past a reply's
    // eighth are the start of a numbered reply that is never sent whole, so
    // that reading them as a reply would show values never sent.
    void PlayAll()
    {
        // The answer to the fixture's request, whole: each schedule begins idle.
        const auto [first, firstShown] = NumberedReply(0);
        Reply(first);
        std::set<TShown> sent{firstShown};
        std::vector<TShown> shownAtChunks;
        std::size_t delivered = 0;
        const auto watch = QObject::connect(Driver, &TCommPortDriver::OnReceiveData,
                                            [&](QObject*, const void*, std::int32_t size) {
                                                delivered += static_cast<std::size_t>(size);
                                                shownAtChunks.push_back(Shown());
                                            });
        int number = 0;
        bool requested = false; // the next request has gone out already
        for (const TSchedule& schedule : Schedules()) {
            SCOPED_TRACE(schedule.Name);
            for (const TSent& reply : schedule.Replies) {
                if (reply.Asked && !requested)
                    Request();
                requested = false;
                std::string bytes;
                std::vector<TShown> own;
                for (int i = 0; i < reply.Count; ++i) {
                    const auto [replyBytes, shown] = NumberedReply(++number);
                    bytes += replyBytes;
                    own.push_back(shown);
                }
                std::string extra;
                while (extra.size() < reply.Extra)
                    extra += NumberedReply(++number).first;
                bytes += extra.substr(0, reply.Extra);
                const TShown before = Shown();
                std::size_t size = 0;
                for (const TPiece& piece : reply.Pieces)
                    size += piece.Size;
                const bool whole = size >= TReplyAssembler::ReplySize * own.size();
                if (whole)
                    sent.insert(own.begin(), own.end());
                else
                    sent.insert(own.begin(), own.end() - 1);

                std::vector<TPiece> played = reply.Pieces;
                const std::size_t last = reply.LastBeforeRequest ? played.back().Size : 0;
                if (reply.LastBeforeRequest)
                    played.pop_back();
                delivered = 0;
                std::thread scale(Play, std::ref(Scale), bytes, std::cref(played));
                RunUntil([&] { return delivered == size - last; });
                scale.join();
                ASSERT_EQ(delivered, size - last) << "the component delivered too little";
                if (reply.LastBeforeRequest) {
                    Scale.Send(bytes.substr(size - last, last));
                    ASSERT_EQ(Scale.AwaitQueued(last), last);
                    Request();
                    requested = true;
                    ASSERT_EQ(delivered, size) << "the last piece was left for the answer";
                }
                const int shows = whole ? reply.Shows.value_or(reply.Count) : 0;
                EXPECT_EQ(Shown(), shows == 0 ? before : own[shows - 1]);
            }
        }
        QObject::disconnect(watch);
        for (const TShown& shown : shownAtChunks)
            EXPECT_TRUE(sent.contains(shown))
                << "never sent: " << shown.first.toStdString() << shown.second.toStdString();
    }
};

TEST_F(ReplySchedules, EveryValueShownWasSent)
{
    PlayAll();
}

// The same with every core kept busy by other processes: chunks come cut
// at other places, and the values are still only those sent.
TEST_F(ReplySchedules, EveryValueShownWasSentWithTheCoresBusy)
{
    const TBusyCores load;
    PlayAll();
}

} // namespace
