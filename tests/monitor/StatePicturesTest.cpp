#include "MonitorFixture.h"
#include "support/BigEndianSingle.h"
#include "support/Repaints.h"

#include <QDir>
#include <QTest>
#include <ctime>
#include <limits>

using namespace std::chrono_literals;

namespace {

// The window in every state it shows, compared pixel for pixel with the
// pictures in tests/monitor/pictures/, taken of the window as it was drawn
// before its painting was made cheaper; and in every state the pixels that
// the partial repaints left must be the window drawn afresh. With
// FLOWSCALE_WRITE_PICTURES set the test writes the pictures instead.
class StatePictures : public MonitorFixture
{
protected:
    void SetUp() override
    {
        TimeZone.emplace("TZ", "UTC"); // the clock in the pictures shows UTC
        tzset();
        StartWindow();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->resize(FrmMainWghtDesc().Form.ClientSize);
    }
    void TearDown() override
    {
        TimeZone.reset();
        tzset();
    }

    // The window as its partial repaints left it must be the window drawn
    // afresh; a state with a name must also be its picture.
    void Look(const QString& name = {})
    {
        const QString state = name.isEmpty() ? QStringLiteral("second %1").arg(Now) : name;
        SCOPED_TRACE(state.toStdString());
        const QImage shown = Shown(*Form);
        EXPECT_EQ(shown, Afresh(*Form));
        if (name.isEmpty())
            return;
        const QString file = QDir(FLOWSCALE_STATE_PICTURES).filePath(name + ".png");
        if (Write) {
            EXPECT_TRUE(shown.save(file));
            return;
        }
        const QImage picture(file);
        ASSERT_FALSE(picture.isNull()) << "no picture " << file.toStdString();
        EXPECT_EQ(shown, picture.convertToFormat(QImage::Format_RGB32));
    }

    // A tick and the request it sends, which the scale reads.
    void Poll()
    {
        Tick();
        Scale.Receive(0ms);
    }

    // The scale answers with a total and a flow as sent on the line (the
    // flow divided by 1125).
    void Answer(float total, float flow) { Reply(BigEndianSingle(total) + BigEndianSingle(flow)); }

    // What the alarms show: the label, its text and the status bar's count.
    QString AlarmState() const
    {
        return QStringLiteral("%1 %2 %3")
            .arg(Visible("AvarTrmnlLabel"))
            .arg(Alarm()->Caption(), Status(0));
    }

    std::optional<TEnvironmentVariable> TimeZone;
    const bool Write = qEnvironmentVariableIsSet("FLOWSCALE_WRITE_PICTURES");
};

struct TValues
{
    const char* Name;
    float Total;
    float Flow; // as sent, divided by 1125
};

constexpr float Inf = std::numeric_limits<float>::infinity();
constexpr float NaN = std::numeric_limits<float>::quiet_NaN();

// Values of every width: a digit more or less, one digit changed, the
// smaller font of values too wide for their panel, and those with no digits.
const TValues Values[] = {
    {"small", 1.5f, 0.001f},
    {"thousands", 1234.567f, 0.1f},
    {"last-digit-changed", 1234.568f, 0.1f},
    {"first-digit-changed", 2234.568f, 0.2f},
    {"zero", 0.0f, 0.0f},
    {"negative", -5.5f, -0.002f},
    {"five-digits", 99999.99f, 88.88f},
    {"seven-digits", 7777777.0f, 1.0f},
    {"twelve-digits", 1.0e12f, 1.0e9f},
    {"seventeen-digits", 1.0e17f, 1.0e14f},
    {"scientific", 1.0e18f, 1.0e16f},
    {"widest", -3.4028235e38f, -3.0e35f},
    {"inf-nan", Inf, NaN},
    {"minus-inf-inf", -Inf, Inf},
    {"nan-minus-inf", NaN, -Inf},
    {"narrow-again", 12.5f, 0.01f},
};

// Through every state in one run, as an operator sees them one after the
// other: values, the clock's minute and hour, the header pressed and
// released, every alarm with its counts through the ports to "no link", a
// reply again and the send alarm after a hang-up.
TEST_F(StatePictures, EveryStateIsDrawnAsBefore)
{
    Look("start");
    Poll();
    Look("first-poll");
    for (const TValues& values : Values) {
        Poll();
        Answer(values.Total, values.Flow);
        Look(QStringLiteral("values-") + values.Name);
    }

    // 08:00:17 now: to 08:00:59, 08:01:00, then to 08:59:59 and 09:00:00.
    Clock.Advance(41s);
    Poll();
    Answer(10.0f, 0.01f);
    Look("clock-second-59");
    Poll();
    Answer(10.0f, 0.01f);
    Look("clock-minute");
    Clock.Advance(58min + 58s);
    Poll();
    Answer(10.0f, 0.01f);
    Look("clock-minute-59");
    Poll();
    Answer(10.0f, 0.01f);
    Look("clock-hour");

    QTest::mouseClick(&Form->Control<TPanel>(QStringLiteral("WeightHeadPanel")), Qt::LeftButton);
    Look("header-pressed");
    for (int i = 1; i <= 4; ++i) {
        Poll();
        Answer(60.0f + i, 0.5f);
        Look(QStringLiteral("header-poll-%1").arg(i));
    }

    QString alarms = AlarmState();
    for (int i = 0; i < 200 && Alarm()->Caption() != QStringLiteral("Нет СВЯЗИ с ЭВМ !!"); ++i) {
        Poll();
        // Every tick is compared afresh; each change of the alarms is a picture.
        const bool changed = AlarmState() != alarms;
        alarms = AlarmState();
        Look(changed ? QStringLiteral("silent-%1").arg(Now, 3, 10, QLatin1Char('0')) : QString());
    }
    ASSERT_EQ(Alarm()->Caption(), QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
    Poll();
    Look("no-link-next");
    Answer(42.0f, 0.42f);
    Look("reply-after-no-link");
    Scale.HangUp();
    for (int i = 1; i <= 3; ++i) {
        Poll();
        Look(QStringLiteral("hung-up-%1").arg(i));
    }
    EXPECT_EQ(Alarm()->Caption(), QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ"));
}

} // namespace
