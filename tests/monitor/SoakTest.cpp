#include "MonitorFixture.h"

#include <bit>
#include <random>

namespace {

using S = TFrmMainWghtState;

std::string Single(float value)
{
    const auto word = std::bit_cast<std::uint32_t>(value);
    return {static_cast<char>(word >> 24), static_cast<char>(word >> 16),
            static_cast<char>(word >> 8), static_cast<char>(word)};
}

class Soak : public MonitorFixture
{
protected:
    // Reads what the line holds until a few polls in a row find nothing.
    void Drain()
    {
        for (int quiet = 0; quiet < 5;) {
            const int before = Chunks;
            TMessage timer{WM_TIMER, 1};
            Driver->PollWndProc(timer);
            quiet = Chunks == before ? quiet + 1 : 0;
        }
    }

    // What must hold after every tick, whatever the line did.
    void ExpectSane()
    {
        const bool alarm = Visible("AvarTrmnlLabel");
        ASSERT_NE(alarm, Visible("WeightWPanel"));
        ASSERT_EQ(Visible("WeightWPanel"), Visible("WeightOPanel"));
        ASSERT_GE(S::PortNum(*Form), 1);
        ASSERT_LE(S::PortNum(*Form), 4);
        ASSERT_LE(S::MissCount(*Form), 4);
        ASSERT_TRUE(Caption("WeightWPanel").endsWith(QStringLiteral(" т")));
        ASSERT_TRUE(Caption("WeightOPanel").endsWith(QStringLiteral(" т/час")));
    }
};

// A simulated day of one-second ticks: stretches of replies, of silence long
// enough to step through the ports, and of noise; after every stretch of
// noise a clean reply alone shows its values again.
TEST_F(Soak, ADayOfMixedTraffic)
{
    StartWindow();
    std::mt19937 random(20261215);
    enum class Mode { Replies, Silence, Noise } mode = Mode::Replies;
    int stretchLeft = 0;
    int lastRequestAt = 0;
    float total = 0;

    for (int t = 1; t <= 86'400; ++t) {
        if (stretchLeft-- == 0) {
            mode = static_cast<Mode>(random() % 3);
            stretchLeft = 1 + static_cast<int>(random() % 90);
        }
        Tick();
        const bool sent = S::RequestSent(*Form);
        if (sent) {
            const std::string request = Scale.Receive(3, std::chrono::seconds(2));
            ASSERT_EQ(request, std::string{'T', char('0' + S::PortNum(*Form) - 1), 'W'});
            lastRequestAt = t;
        }
        ASSERT_LE(t - lastRequestAt, 6) << "the line went quiet at t = " << t;

        if (mode == Mode::Replies && sent) {
            total += 0.25f;
            Reply(Single(total) + Single(1.0f));
            ASSERT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
        } else if (mode == Mode::Noise && random() % 4 == 0) {
            std::string noise(1 + random() % 64, '\0');
            for (char& c : noise)
                c = static_cast<char>(random());
            Scale.Send(noise);
            Drain();
            if (stretchLeft == 0) {
                Reply(Single(total) + Single(2.0f));
                ASSERT_EQ(Caption("WeightOPanel"), QStringLiteral(" 2250.000 т/час"));
            }
        }
        ExpectSane();
    }
    EXPECT_GT(Beeps.Count, 0);
}

} // namespace
