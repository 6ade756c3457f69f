#include "MonitorFixture.h"
#include "support/BigEndianSingle.h"
#include "support/Repaints.h"

#include <QTest>

namespace {

// The window repaints only what changes; what it holds after each change must
// be what it draws afresh, pixel for pixel.
class Repaint : public MonitorFixture
{
protected:
    void SetUp() override
    {
        StartWindow();
        Form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form.get()));
        Form->resize(FrmMainWghtDesc().Form.ClientSize);
    }

    void ExpectShownAsDrawnAfresh(const std::string& state)
    {
        SCOPED_TRACE(state);
        const QImage shown = Shown(*Form);
        EXPECT_EQ(shown, Afresh(*Form));
    }

    void Answer(float total, float flow)
    {
        Reply(BigEndianSingle(total) + BigEndianSingle(flow));
        ExpectShownAsDrawnAfresh("reply " + std::to_string(total));
    }

    void TickAndLook(const std::string& state)
    {
        Tick();
        Scale.Receive(std::chrono::milliseconds(0));
        ExpectShownAsDrawnAfresh(state + ", second " + std::to_string(Now));
    }
};

// Values of every width, the clock, the header pressed and released, the
// receive alarm with its counts through all four ports to "no link", and the
// send alarm after a hang-up.
TEST_F(Repaint, WindowHoldsWhatItDrawsAfreshThroughEveryState)
{
    ExpectShownAsDrawnAfresh("start");
    TickAndLook("first poll");
    for (const float total : {1234.567f, 0.0f, -5.5f, 99999.99f, 7777777.0f, 1.0f, 12.5f})
        Answer(total, total / 1000);
    for (int i = 0; i < 4; ++i) {
        TickAndLook("polling");
        Answer(100.0f + 11.11f * i, 0.3f);
    }
    Form->WeightHeadPanelClick(nullptr);
    ExpectShownAsDrawnAfresh("header pressed");
    for (int i = 0; i < 4; ++i) {
        TickAndLook("header pressed, polling");
        Answer(60.0f + i, 0.5f);
    }
    while (Alarm()->Caption() != QStringLiteral("Нет СВЯЗИ с ЭВМ !!") && Now < 200)
        TickAndLook("silent");
    EXPECT_EQ(Alarm()->Caption(), QStringLiteral("Нет СВЯЗИ с ЭВМ !!"));
    TickAndLook("no link");
    Answer(42.0f, 0.42f);
    Scale.HangUp();
    for (int i = 0; i < 3; ++i)
        TickAndLook("hung up");
    EXPECT_EQ(Alarm()->Caption(), QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ"));
}

// After a hang-up every tick hides the alarm label and shows it again with the
// same text: a tick that ends in the state it began in repaints neither the
// label nor the group box round it, and leaves the label shown over the
// hidden values.
TEST_F(Repaint, SendAlarmTickThatChangesNothingRepaintsNothingOfTheAlarm)
{
    TickAndLook("first poll");
    Answer(42.0f, 0.42f);
    Scale.HangUp();
    TickAndLook("hung up");
    ASSERT_EQ(Alarm()->Caption(), QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ"));
    ASSERT_TRUE(Visible("AvarTrmnlLabel"));
    QWidget* groupBox = &Form->Control<QWidget>(QStringLiteral("WeightGroupBox"));
    TRepaints repaints;
    repaints.Watch(Alarm());
    repaints.Watch(groupBox);
    repaints.Settle();
    for (int i = 0; i < 3; ++i) {
        Tick();
        Scale.Receive(std::chrono::milliseconds(0));
        QApplication::processEvents();
        EXPECT_EQ(repaints.Count(Alarm()), 0);
        EXPECT_EQ(repaints.Count(groupBox), 0);
        EXPECT_TRUE(Visible("AvarTrmnlLabel"));
        EXPECT_FALSE(Visible("WeightWPanel"));
        EXPECT_FALSE(Visible("WeightOPanel"));
    }
    ExpectShownAsDrawnAfresh("hung up, steady");
}

} // namespace
