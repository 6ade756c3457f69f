#pragma once

#include "monitor/ReplyAssembler.h"
#include "platform/Beep.h"
#include "platform/Clock.h"
#include "platform/Form.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

class TCommPortDriver;
class TLabel;
class TPanel;
class TRecorder;
class TStatusBar;
class TTimer;

// The main window's logic: once a second it polls the scale's terminal,
// supervises the link (alarm text, beep burst, counts in the status bar,
// stepping through COM1 to COM4) and shows the total and the flow of every
// whole reply that the port delivers.
class TFrmMainWght : public TForm
{
    Q_OBJECT

public:
    // Alarm codes, each with its text on AvarTrmnlLabel.
    static constexpr std::uint8_t AlarmNoLink = 7;
    static constexpr std::uint8_t AlarmRecvError = 8;
    static constexpr std::uint8_t AlarmSendError = 9;

    // The controls that the logic works with, each of its own type, as a .ui
    // file's members are, so that the compiler checks every use.
    struct TControls
    {
        TLabel& AvarTrmnlLabel;
        TPanel& WeightWPanel;
        TPanel& WeightHeadPanel;
        TPanel& WeightOPanel;
        TPanel& InfPanel;
        TStatusBar& StatusBar;
    };
    // The window's description: the form, and the controls of TControls in
    // the form loaded from it.
    struct TDesc
    {
        TFormDesc Form;
        TControls (*ControlsOf)(const TForm& form);
    };

    // The system's clock and beep.
    static const TClock SystemClock;
    static const TBeep SystemBeep;

    // Loads the window's controls from its description, creates PortDriver
    // and Timer, connects the handlers to their events, then runs
    // FormCreate. The clock and the beep are the system's unless a test
    // gives its own. Every reading shown and every alarm go to the record,
    // when one is given; it must outlive the window.
    explicit TFrmMainWght(const TDesc& desc, const TClock& clock = SystemClock,
                          const TBeep& beep = SystemBeep, TRecorder* record = nullptr);

public slots:
    void FormCreate(QObject* Sender);
    void FormClose(QObject* Sender, TCloseAction& Action);
    void TimerTimer(QObject* Sender);
    void WeightHeadPanelClick(QObject* Sender);
    void PortDriverReceiveData(QObject* Sender, const void* DataPtr, std::int32_t DataSize);

private:
    TControls LoadControls(const TDesc& desc);
    void CreateComponents();
    void ConnectHandlers();
    bool InData();
    void AvarVisible(bool show);
    void AvarWarning(std::uint8_t code);
    void ApplyAvarVisible();
    void ShowReply(const TReplyAssembler::TReply& reply);
    void ReciveDriver(std::span<const std::uint8_t> chunk);
    static QChar Convrt16(std::uint8_t value);
    void SetHeadLook(TBevelCut cut);

    const TClock& Clock;
    const TBeep& Beep;
    TRecorder* const Record;

    // The controls of the description that the logic uses, and the components.
    const TControls Controls;
    TCommPortDriver* PortDriver = nullptr;
    TTimer* Timer = nullptr;

    // Link supervision and the poll cycle; FormCreate gives them their values.
    TClockStamp TickTime{};
    std::chrono::steady_clock::duration ReplyTimeout{};
    std::chrono::steady_clock::time_point ReplyDeadline{};
    bool ReplyWait = false;
    bool AlarmBeep = false;
    bool CycleOn = false;
    std::uint8_t CycleStep = 0;
    bool HeadPressed = false;
    std::uint8_t PortNum = 0;
    std::uint8_t MissCount = 0;
    std::int32_t RecvSize = 0;
    // Whether the tick being handled leaves the alarm label shown, once it
    // has decided; the widgets follow at the tick's end, once, so that a
    // hide and show within one tick repaints nothing.
    std::optional<bool> AvarShown;
    // The reply being gathered since the last request.
    TReplyAssembler ScaleReply;
    // The user's decimal separator, read at start.
    std::string DecimalSeparator;

    // Tests read the supervision state through this.
    friend struct TFrmMainWghtState;
};
