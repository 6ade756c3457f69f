#include "MonitorFixture.h"
#include "support/BigEndianSingle.h"

#include <random>

namespace {

using S = TFrmMainWghtState;

class Soak : public MonitorFixture
{
protected:
    std::size_t Received = 0;

    // Lets the component read count bytes from the line, in chunks of its own.
    void Drain(std::size_t count)
    {
        const std::size_t target = Received + count;
        for (int i = 0; i < 10'000 && Received < target; ++i) {
            TMessage timer{WM_TIMER, 1};
            Driver->PollWndProc(timer);
        }
        ASSERT_EQ(Received, target);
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
        // The designed text until the first whole reply, a value with its unit from then on.
        const QString designed = QStringLiteral("0.000");
        const QString total = Caption("WeightWPanel");
        const QString flow = Caption("WeightOPanel");
        ASSERT_TRUE(total == designed || total.endsWith(QStringLiteral(" т")))
            << total.toStdString();
        ASSERT_TRUE(flow == designed || flow.endsWith(QStringLiteral(" т/час")))
            << flow.toStdString();
        ASSERT_EQ(total == designed, flow == designed);
    }
};

// A simulated day of one-second ticks: stretches of replies, of silence long
// enough to step through the ports, and of noise; after a stretch of noise
// the first answer to a request shows its values again.
TEST_F(Soak, ADayOfMixedTraffic)
{
    StartWindow();
    QObject::connect(Driver, &TCommPortDriver::OnReceiveData,
                     [this](QObject*, const void*, std::int32_t size) { Received += size; });
    std::mt19937 random(20261215);
    enum class Mode { Replies, Silence, Noise } mode = Mode::Replies;
    int stretchLeft = 0;
    int lastRequestAt = 0;
    float total = 0;
    int requests = 0;
    std::string line; // every byte the window wrote

    for (int t = 1; t <= 86'400; ++t) {
        if (stretchLeft-- == 0) {
            mode = static_cast<Mode>(random() % 3);
            stretchLeft = 1 + static_cast<int>(random() % 90);
        }
        Tick();
        const bool sent = S::RequestSent(*Form);
        if (sent) {
            ++requests;
            lastRequestAt = t;
        }
        ASSERT_LE(t - lastRequestAt, 6) << "the line went quiet at t = " << t;
        line += Scale.Receive(4096, std::chrono::milliseconds(0));

        if (mode == Mode::Replies && sent) {
            total += 0.25f;
            Reply(BigEndianSingle(total) + BigEndianSingle(1.0f));
            ASSERT_EQ(Caption("WeightOPanel"), QStringLiteral(" 1125.000 т/час"));
        } else if (mode == Mode::Noise && stretchLeft == 0 && sent) {
            // The first reply after the noise, the answer to a request, is read whole.
            Reply(BigEndianSingle(total) + BigEndianSingle(2.0f));
            ASSERT_EQ(Caption("WeightOPanel"), QStringLiteral(" 2250.000 т/час"));
        } else if (mode == Mode::Noise && random() % 4 == 0) {
            std::string noise(1 + random() % 64, '\0');
            for (char& c : noise)
                c = static_cast<char>(random());
            Scale.Send(noise);
            Drain(noise.size());
        }
        ExpectSane();
        if (HasFatalFailure()) {
            ADD_FAILURE() << "at t = " << t;
            return;
        }
    }
    EXPECT_GT(Beeps.Count, 0);

    line += Scale.Receive(3 * requests - line.size(), std::chrono::seconds(2));
    ASSERT_EQ(line.size(), 3u * requests);
    for (std::size_t i = 0; i < line.size(); i += 3) {
        ASSERT_EQ(line[i], 'T');
        ASSERT_TRUE(line[i + 1] >= '0' && line[i + 1] <= '3');
        ASSERT_EQ(line[i + 2], 'W');
    }
}

} // namespace
