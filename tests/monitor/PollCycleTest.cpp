#include "MonitorFixture.h"
#include "support/LocalTime.h"
#include "support/ThreadLocale.h"

#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace {

using S = TFrmMainWghtState;

const QString RecvError = QStringLiteral("ОШИБКА при ПРИЕМЕ");
const QString SendError = QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ");
const QString NoLink = QStringLiteral("Нет СВЯЗИ с ЭВМ !!");

// What the window shows and holds after one tick.
struct TickState
{
    std::string Request; // what the tick wrote on the line
    bool AlarmShown;
    QString AlarmText;
    QString Status0;
    int PortNum;
    int MissCount;
    int Beeps; // sounded during the tick

    bool operator==(const TickState&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TickState& s)
{
    return out << "{request \"" << s.Request << "\", alarm " << s.AlarmShown << " \""
               << s.AlarmText.toStdString() << "\", status0 \"" << s.Status0.toStdString()
               << "\", port " << s.PortNum << ", miss " << s.MissCount << ", beeps " << s.Beeps
               << "}";
}

// A tick's character in a timeline: A the alarm raised, B the beep burst and
// a request, R a request alone, . nothing; ? anything else.
char TickMark(bool alarmRaised, int beeps, bool requestWritten)
{
    if (alarmRaised)
        return beeps == 0 && !requestWritten ? 'A' : '?';
    if (beeps == 50)
        return requestWritten ? 'B' : '?';
    if (beeps == 0)
        return requestWritten ? 'R' : '.';
    return '?';
}

class PollCycle : public MonitorFixture
{
protected:
    TickState TickAndObserve(bool readLine = true)
    {
        const int beepsBefore = Beeps.Count;
        Tick();
        return {readLine ? Scale.Receive(std::chrono::milliseconds(30)) : std::string(),
                Visible("AvarTrmnlLabel"),
                Alarm()->Caption(),
                Status(0),
                S::PortNum(*Form),
                S::MissCount(*Form),
                Beeps.Count - beepsBefore};
    }

    // Runs ticks 1 to last and checks the states the table names.
    void ExpectTimeline(int last, const std::map<int, TickState>& expected, bool readLine = true)
    {
        for (int t = 1; t <= last; ++t) {
            const TickState state = TickAndObserve(readLine);
            if (const auto it = expected.find(t); it != expected.end()) {
                EXPECT_EQ(state, it->second) << "at t = " << t << " s";
            }
        }
    }
};

TEST_F(PollCycle, FirstTickOpensCom1AndWritesT0W)
{
    StartWindow();
    EXPECT_FALSE(Driver->PortOpen());
    EXPECT_EQ(Status(1), QStringLiteral("   00:00:00"));
    Tick();
    EXPECT_TRUE(Driver->PortOpen());
    EXPECT_EQ(Scale.Receive(), "T0W");
    EXPECT_TRUE(Status(1).startsWith(QStringLiteral("   Время :")));
    EXPECT_GT(Status(1).size(), QStringLiteral("   Время :").size());
    EXPECT_TRUE(S::ReplyWait(*Form));
}

// A scale that never answers, ticks exactly one second apart: an alarm every
// six seconds, a port change every five alarms, the no-link text after the
// fourth port; the open port itself never changes.
TEST_F(PollCycle, SilentScaleOnAnOpenPort)
{
    StartWindow();
    ExpectTimeline(150, {
                            {1, {"T0W", false, "АВАРИЯ", "", 1, 0, 0}},
                            {2, {"", false, "АВАРИЯ", "", 1, 0, 0}},
                            {5, {"", false, "АВАРИЯ", "", 1, 0, 0}},
                            {6, {"", true, RecvError, "", 1, 1, 0}},
                            {7, {"T0W", false, RecvError, Counts(1, 1), 1, 1, 50}},
                            {8, {"", false, RecvError, Counts(1, 1), 1, 1, 0}},
                            {12, {"", true, RecvError, Counts(1, 1), 1, 2, 0}},
                            {13, {"T0W", false, RecvError, Counts(1, 2), 1, 2, 50}},
                            {29, {"", false, RecvError, Counts(1, 4), 1, 4, 0}},
                            {30, {"", true, RecvError, Counts(1, 4), 2, 0, 0}},
                            {31, {"T1W", false, RecvError, Counts(1, 4), 2, 0, 50}},
                            {36, {"", true, RecvError, Counts(1, 4), 2, 1, 0}},
                            {37, {"T1W", false, RecvError, Counts(2, 1), 2, 1, 50}},
                            {60, {"", true, RecvError, Counts(2, 4), 3, 0, 0}},
                            {61, {"T2W", false, RecvError, Counts(2, 4), 3, 0, 50}},
                            {91, {"T3W", false, RecvError, Counts(3, 4), 4, 0, 50}},
                            {120, {"", true, NoLink, Counts(4, 4), 1, 1, 0}},
                            {121, {"T0W", false, NoLink, Counts(1, 1), 1, 1, 50}},
                            {126, {"", true, RecvError, Counts(1, 1), 1, 2, 0}},
                            {138, {"", true, RecvError, Counts(1, 3), 1, 4, 0}},
                            {144, {"", true, RecvError, Counts(1, 4), 2, 0, 0}},
                            {145, {"T1W", false, RecvError, Counts(1, 4), 2, 0, 50}},
                        });
    EXPECT_TRUE(Driver->PortOpen());
    EXPECT_EQ(Driver->ComPort(), TCommPortDriver::pnCOM1) << "set while open, so ignored";
}

// Ticks come when the event loop gets to them, a little early or late, or
// much later on a busy desktop, but always in the timer's rhythm. A silent
// scale still gets its alarm with the fifth tick after each request, and no
// request ever gets less than five seconds, less the loop's jitter.
TEST_F(PollCycle, ReplyDeadlineAsTicksComeEarlyOrLate)
{
    using ms = std::chrono::milliseconds;
    const auto punctual = [](int n) { return ms(1000 * n); };
    const auto firstLate = [&](int n) { return n == 1 ? ms(1300) : punctual(n); };
    const auto wobbling = [](int n) { return ms(1000 * n + (n % 2 ? 20 : -20)); };
    struct Case
    {
        const char* name;
        std::function<ms(int)> tickAt; // tick n, from the window's creation
        std::optional<ms> replyAfter;  // the scale answers each request this much later
        std::string timeline;
    };
    const std::vector<Case> cases{
        {"silent scale, punctual ticks", punctual, {}, "R....AB....AB....AB....AB....A"},
        // Requests on late ticks, alarms on early ones: 4.96 s apart each time.
        {"silent scale, ticks 20 ms early or late", wobbling, {}, "R....AB....AB....AB....AB....A"},
        // The fifth tick after the request comes 4.7 s after it.
        {"silent scale, request tick 300 ms late", firstLate, {}, "R.....AB....A"},
        // The reply comes between the fifth tick and the sixth.
        {"reply after 4.85 s, request tick 300 ms late", firstLate, ms(4850), "R.....R....R....R"},
    };
    const std::string reply("\x41\x20\x00\x00\x3F\x80\x00\x00", 8);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWindow();
        ms now{0};
        const auto advanceTo = [&](ms then) {
            Clock.Advance(then - now);
            now = then;
        };
        std::optional<ms> replyDue;
        std::string timeline;
        for (int n = 1; std::cmp_less_equal(n, c.timeline.size()); ++n) {
            if (replyDue && *replyDue < c.tickAt(n)) {
                advanceTo(*replyDue);
                Reply(reply);
                replyDue.reset();
            }
            advanceTo(c.tickAt(n));
            const bool alarmBefore = Visible("AvarTrmnlLabel");
            const int beepsBefore = Beeps.Count;
            Form->TimerTimer(nullptr);
            const bool request = Scale.Receive(ms(30)) == "T0W";
            if (request && c.replyAfter)
                replyDue = now + *c.replyAfter;
            timeline += TickMark(!alarmBefore && Visible("AvarTrmnlLabel"),
                                 Beeps.Count - beepsBefore, request);
        }
        EXPECT_EQ(timeline, c.timeline);
        Form.reset();
    }
}

TEST_F(PollCycle, RequestsGoOutOnlyOnTheTickAfterEachAlarm)
{
    StartWindow();
    for (int t = 1; t <= 40; ++t) {
        const TickState state = TickAndObserve();
        EXPECT_EQ(!state.Request.empty(), t % 6 == 1) << "at t = " << t << " s";
    }
}

// No port opens: every tick's write fails and raises the send alarm in that
// tick; the port number reaches the closed component and the twentieth tick
// wraps round to COM1 with the no-link text.
TEST_F(PollCycle, NoPortCanBeOpened)
{
    StartWindow(false);
    std::vector<TCommPortDriver::TComPortNumber> ports;
    std::map<int, TickState> expected{
        {1, {"", true, SendError, "", 1, 1, 0}},
        {2, {"", true, SendError, Counts(1, 1), 1, 2, 50}},
        {4, {"", true, SendError, Counts(1, 3), 1, 4, 50}},
        {5, {"", true, SendError, Counts(1, 4), 2, 0, 50}},
        {6, {"", true, SendError, Counts(1, 4), 2, 1, 50}},
        {7, {"", true, SendError, Counts(2, 1), 2, 2, 50}},
        {10, {"", true, SendError, Counts(2, 4), 3, 0, 50}},
        {15, {"", true, SendError, Counts(3, 4), 4, 0, 50}},
        {19, {"", true, SendError, Counts(4, 3), 4, 4, 50}},
        {20, {"", true, NoLink, Counts(4, 4), 1, 1, 50}},
        {21, {"", true, SendError, Counts(1, 1), 1, 2, 50}},
    };
    for (int t = 1; t <= 21; ++t) {
        const TickState state = TickAndObserve(false);
        ports.push_back(Driver->ComPort());
        EXPECT_FALSE(Driver->PortOpen());
        if (const auto it = expected.find(t); it != expected.end()) {
            EXPECT_EQ(state, it->second) << "at t = " << t << " s";
        }
    }
    using P = TCommPortDriver;
    EXPECT_EQ(ports[3], P::pnCOM1);
    EXPECT_EQ(ports[4], P::pnCOM2);
    EXPECT_EQ(ports[9], P::pnCOM3);
    EXPECT_EQ(ports[14], P::pnCOM4);
    EXPECT_EQ(ports[19], P::pnCOM1);
}

// The header stays pressed until the tick after the cycle's third whole reply.
TEST_F(PollCycle, HeaderClickDuringACycle)
{
    StartWindow();
    auto* head = &Form->Control<TPanel>(QStringLiteral("WeightHeadPanel"));
    const std::string reply("\x41\x20\x00\x00\x3F\x80\x00\x00", 8);
    struct Step
    {
        bool pressedAfterTick;
        bool cycleOnAfterReply;
        int stepAfterReply;
    };
    const std::vector<Step> steps{
        {false, true, 2}, // t = 1; the click follows this reply
        {true, true, 3},  {true, false, 1}, {false, true, 2}, {false, true, 3}, {false, false, 1},
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        Tick();
        ASSERT_EQ(Scale.Receive(), "T0W") << "tick " << i + 1;
        EXPECT_EQ(head->BevelOuter() == TBevelCut::bvLowered, steps[i].pressedAfterTick)
            << "tick " << i + 1;
        EXPECT_EQ(head->BevelInner(), head->BevelOuter());
        Reply(reply);
        EXPECT_EQ(S::CycleOn(*Form), steps[i].cycleOnAfterReply) << "tick " << i + 1;
        EXPECT_EQ(S::CycleStep(*Form), steps[i].stepAfterReply) << "tick " << i + 1;
        if (i == 0) {
            Form->WeightHeadPanelClick(head);
            EXPECT_EQ(head->BevelOuter(), TBevelCut::bvLowered);
            EXPECT_EQ(head->BevelInner(), TBevelCut::bvLowered);
        }
    }
    EXPECT_EQ(head->BevelOuter(), TBevelCut::bvRaised);
    EXPECT_EQ(head->BevelInner(), TBevelCut::bvRaised);
}

// With the cycle ended, a tick whose write fails starts no cycle unless the
// header is pressed; then the header is released and a cycle starts all the same.
TEST_F(PollCycle, CycleOffAndTheWriteFails)
{
    StartWindow();
    auto* head = &Form->Control<TPanel>(QStringLiteral("WeightHeadPanel"));
    const std::string reply("\x41\x20\x00\x00\x3F\x80\x00\x00", 8);
    for (int i = 0; i < 3; ++i) {
        Tick();
        Reply(reply);
    }
    ASSERT_FALSE(S::CycleOn(*Form));
    Scale.HangUp();

    Tick(); // t = 4: the write fails
    EXPECT_TRUE(Visible("AvarTrmnlLabel"));
    EXPECT_EQ(Alarm()->Caption(), SendError);
    EXPECT_FALSE(S::CycleOn(*Form));

    Form->WeightHeadPanelClick(head);
    Tick(); // t = 5: the burst ends the wait, the write fails again, the header is released
    EXPECT_EQ(Beeps.Count, 50);
    EXPECT_EQ(Alarm()->Caption(), SendError);
    EXPECT_TRUE(S::CycleOn(*Form));
    EXPECT_EQ(S::CycleStep(*Form), 1);
    EXPECT_EQ(head->BevelOuter(), TBevelCut::bvRaised);
    EXPECT_TRUE(Driver->PortOpen()) << "the component never closes the port on its own";
}

// A reply after the receive alarm and before the next tick ends the wait at
// once; the next tick still sounds the burst, then shows the reply's values.
TEST_F(PollCycle, ReplyBetweenTheAlarmAndTheNextTick)
{
    StartWindow();
    for (int t = 1; t <= 6; ++t)
        Tick();
    ASSERT_TRUE(Visible("AvarTrmnlLabel")); // the first alarm
    Scale.Receive();

    Reply(std::string("\x41\x20\x00\x00\x3F\x80\x00\x00", 8));
    EXPECT_FALSE(S::ReplyWait(*Form));
    EXPECT_EQ(S::MissCount(*Form), 0);
    EXPECT_EQ(Status(0), QString());
    EXPECT_TRUE(Visible("AvarTrmnlLabel"));

    Tick(); // t = 7
    EXPECT_EQ(Beeps.Count, 50);
    EXPECT_FALSE(Visible("AvarTrmnlLabel"));
    EXPECT_TRUE(Visible("WeightWPanel"));
    EXPECT_TRUE(Visible("WeightOPanel"));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    EXPECT_EQ(Status(0), QString());
    EXPECT_EQ(Scale.Receive(), "T0W");
}

// After a whole reply the scale sends only the first five bytes of each: a
// piece is no answer, so the alarms, the counts and the beeps come as for
// silence, and no piece empties the count; the hex line shows the pieces
// and the hidden values stay those of the whole reply.
TEST_F(PollCycle, ScaleThatSendsOnlyPiecesIsAlarmedAsSilence)
{
    const std::string whole("\x41\x20\x00\x00\x3F\x80\x00\x00", 8);
    const std::map<int, TickState> expected{
        {2, {"T0W", false, "АВАРИЯ", "", 1, 0, 0}},
        {6, {"", false, "АВАРИЯ", "", 1, 0, 0}},
        {7, {"", true, RecvError, "", 1, 1, 0}},
        {8, {"T0W", false, RecvError, Counts(1, 1), 1, 1, 50}},
        {13, {"", true, RecvError, Counts(1, 1), 1, 2, 0}},
        {14, {"T0W", false, RecvError, Counts(1, 2), 1, 2, 50}},
        {15, {"", false, RecvError, Counts(1, 2), 1, 2, 0}},
    };
    StartWindow();
    for (int t = 1; t <= 15; ++t) {
        const TickState state = TickAndObserve();
        if (!state.Request.empty())
            Reply(t == 1 ? whole : whole.substr(0, 5));
        if (const auto it = expected.find(t); it != expected.end()) {
            EXPECT_EQ(state, it->second) << "at t = " << t << " s";
        }
    }
    EXPECT_EQ(Status(0), Counts(1, 2)) << "a piece emptied the count";
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("412000003F"));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
}

// Bytes that the scale sent before the first request opened the port were
// sent to nobody: the open drops them, and the answer is read alone.
TEST_F(PollCycle, BytesOnTheLineBeforeTheOpenAreDropped)
{
    StartWindow();
    Scale.Send(std::string("\xC1\x20\x00\x00\x3F", 5));
    ASSERT_EQ(Scale.AwaitQueued(5), 5u);
    Tick();
    ASSERT_EQ(Scale.Receive(), "T0W");
    Reply(std::string("\x41\x20\x00\x00\x3F\x80\x00\x00", 8));
    EXPECT_EQ(Caption("InfPanel"), QStringLiteral("412000003F800000"));
    EXPECT_EQ(Caption("WeightWPanel"), QStringLiteral("   10.000 т"));
    EXPECT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
    EXPECT_FALSE(S::ReplyWait(*Form));
}

TEST_F(PollCycle, ClockPanelShowsTheTickTimeInTheLocaleFormat)
{
    const TThreadLocale locale("C.UTF-8");
    ASSERT_TRUE(locale.Loaded());
    Clock.SetWall(LocalTime(17, 33, 31));
    StartWindow();
    Tick();
    EXPECT_EQ(Status(1), QStringLiteral("   Время :17:33:32"));
}

} // namespace
