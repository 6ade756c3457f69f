#pragma once

#include "monitor/WghtMain.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "platform/Timer.h"
#include "serial/CommDrv.h"
#include "support/EnvironmentVariable.h"
#include "support/ManualClock.h"
#include "support/PtyPair.h"
#include "window/FrmMainWghtDesc.h"

#include <chrono>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>

// Reads the window's supervision state, which is private to it.
struct TFrmMainWghtState
{
    static bool ReplyWait(const TFrmMainWght& f) { return f.ReplyWait; }
    static bool CycleOn(const TFrmMainWght& f) { return f.CycleOn; }
    static int CycleStep(const TFrmMainWght& f) { return f.CycleStep; }
    static int PortNum(const TFrmMainWght& f) { return f.PortNum; }
    static int MissCount(const TFrmMainWght& f) { return f.MissCount; }
    // Whether the last tick sent a poll request.
    static bool RequestSent(const TFrmMainWght& f)
    {
        return f.ReplyWait && f.ReplyDeadline == f.TickTime.Steady + f.ReplyTimeout;
    }
    static void SetDecimalSeparator(TFrmMainWght& f, std::string s) { f.DecimalSeparator = s; }
};

class TCountingBeep : public TBeep
{
public:
    void MessageBeep() const override { ++Count; }
    mutable int Count = 0;
};

// The main window with its real component on a pseudo-terminal as COM1 (or
// on no device at all), its one-second timer stopped and time in the test's
// hands; it feeds the record when given one.
class MonitorFixture : public ::testing::Test
{
protected:
    void StartWindow(bool com1OnPty = true, TRecorder* record = nullptr)
    {
        Ports[0].emplace("FLOWSCALE_COM1", com1OnPty ? Scale.SlavePath() : "/nonexistent/ttyCOM1");
        Ports[1].emplace("FLOWSCALE_COM2", "/nonexistent/ttyCOM2");
        Ports[2].emplace("FLOWSCALE_COM3", "/nonexistent/ttyCOM3");
        Ports[3].emplace("FLOWSCALE_COM4", "/nonexistent/ttyCOM4");
        Form = std::make_unique<TFrmMainWght>(FrmMainWghtDesc(), Clock, Beeps, record);
        Form->Control<TTimer>(QStringLiteral("Timer")).SetEnabled(false);
        Driver = &Form->Control<TCommPortDriver>(QStringLiteral("PortDriver"));
        QObject::connect(Driver, &TCommPortDriver::OnReceiveData, [this] { ++Chunks; });
    }

    // One tick of the window's timer, one second after the last.
    void Tick()
    {
        Clock.Advance(std::chrono::seconds(1));
        ++Now;
        Form->TimerTimer(nullptr);
    }

    // The scale answers: the bytes go on the line and the component's poll
    // timer fires until it has read them as one chunk.
    void Reply(const std::string& bytes)
    {
        Scale.Send(bytes);
        const int before = Chunks;
        for (int i = 0; i < 2000 && Chunks == before; ++i) {
            TMessage timer{WM_TIMER, 1};
            Driver->PollWndProc(timer);
        }
        ASSERT_EQ(Chunks, before + 1) << "the component delivered no chunk";
    }

    QString Caption(const char* panel) const
    {
        return Form->Control<TPanel>(QString::fromLatin1(panel)).Caption();
    }
    TLabel* Alarm() const { return &Form->Control<TLabel>(QStringLiteral("AvarTrmnlLabel")); }
    QString Status(int panel) const
    {
        return Form->Control<TStatusBar>(QStringLiteral("StatusBar")).PanelText(panel);
    }
    bool Visible(const char* name) const
    {
        return Form->Control<QWidget>(QString::fromLatin1(name)).isVisibleTo(Form.get());
    }

    TPtyPair Scale;
    std::optional<TEnvironmentVariable> Ports[4]; // COM1 to COM4, while the window runs
    TManualClock Clock;
    TCountingBeep Beeps;
    std::unique_ptr<TFrmMainWght> Form;
    TCommPortDriver* Driver = nullptr;
    int Chunks = 0;
    int Now = 0; // seconds since the window was created
};

inline QString Counts(int port, int count)
{
    return QStringLiteral("   ComPort = %1   NumCount = %2").arg(port).arg(count);
}
