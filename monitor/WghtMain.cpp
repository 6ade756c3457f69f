#include "monitor/WghtMain.h"

#include "monitor/FixedNotation.h"
#include "platform/Label.h"
#include "platform/Locale.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "platform/Timer.h"
#include "record/Recorder.h"
#include "serial/CommDrv.h"

#include <array>
#include <bit>
#include <optional>

namespace {

constexpr int BeepBurst = 50;
// A tick is stamped when the event loop gets to it, a millisecond or two
// after its due time and by a different amount each time, so the fifth tick
// after a request may stamp a hair less than five seconds later. Up to this
// much short of the deadline, well above that jitter, counts as reaching it.
// No more: when the request's own tick ran late, the fifth tick after it
// comes short by as much, and the alarm waits for the sixth.
constexpr auto StampJitter = std::chrono::milliseconds(50);
constexpr float FlowFactor = 1125.0f;

std::optional<QString> AlarmText(std::uint8_t code)
{
    switch (code) {
    case TFrmMainWght::AlarmNoLink:
        return QStringLiteral("Нет СВЯЗИ с ЭВМ !!");
    case TFrmMainWght::AlarmRecvError:
        return QStringLiteral("ОШИБКА при ПРИЕМЕ");
    case TFrmMainWght::AlarmSendError:
        return QStringLiteral("ОШИБКА при ПЕРЕДАЧЕ");
    default:
        return std::nullopt;
    }
}

TRecorder::TOutageKind OutageKind(std::uint8_t code)
{
    switch (code) {
    case TFrmMainWght::AlarmNoLink:
        return TRecorder::TOutageKind::NoLink;
    case TFrmMainWght::AlarmSendError:
        return TRecorder::TOutageKind::Send;
    default:
        return TRecorder::TOutageKind::Receive;
    }
}

// The IEEE-754 single whose four bytes, most significant first, start at bytes.
float BigEndianSingle(const std::uint8_t* bytes)
{
    const std::uint32_t word = std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 |
                               std::uint32_t{bytes[2]} << 8 | std::uint32_t{bytes[3]};
    return std::bit_cast<float>(word);
}

} // namespace

const TClock TFrmMainWght::SystemClock{};
const TBeep TFrmMainWght::SystemBeep{};

TFrmMainWght::TFrmMainWght(const TDesc& desc, const TClock& clock, const TBeep& beep,
                           TRecorder* record)
    : Clock(clock), Beep(beep), Record(record), Controls(LoadControls(desc))
{
    CreateComponents();
    ConnectHandlers();
    DoCreate();
}

// Creates the form's controls from the description and hands over those that
// the logic works with. It runs among the member initializers, once the form
// beneath is built, and uses nothing of this class but that.
TFrmMainWght::TControls TFrmMainWght::LoadControls(const TDesc& desc)
{
    LoadResource(desc.Form);
    return desc.ControlsOf(*this);
}

// The serial component on COM1 at 4800 baud, 8 data bits, no parity, 1 stop
// bit, a 13-byte receive buffer and the shortest poll period (setting these
// on a closed port opens nothing); the timer ticks every second from the
// moment its event is connected.
void TFrmMainWght::CreateComponents()
{
    PortDriver = new TCommPortDriver(this);
    PortDriver->setObjectName(QStringLiteral("PortDriver"));
    PortDriver->SetComPort(TCommPortDriver::pnCOM1);
    PortDriver->SetComPortSpeed(TCommPortDriver::br4800);
    PortDriver->SetComPortInBufSize(13);
    PortDriver->SetComPortOutBufSize(16);
    PortDriver->SetComPortPollingDelay(0);
    Timer = new TTimer(this);
    Timer->setObjectName(QStringLiteral("Timer"));
    Timer->SetEnabled(true);
    Timer->SetInterval(1000);
}

void TFrmMainWght::ConnectHandlers()
{
    connect(this, &TForm::OnCreate, this, &TFrmMainWght::FormCreate);
    connect(this, &TForm::OnClose, this, &TFrmMainWght::FormClose);
    connect(&Controls.WeightHeadPanel, &TPanel::OnClick, this, &TFrmMainWght::WeightHeadPanelClick);
    connect(PortDriver, &TCommPortDriver::OnReceiveData, this,
            &TFrmMainWght::PortDriverReceiveData);
    connect(Timer, &TTimer::OnTimer, this, &TFrmMainWght::TimerTimer);
}

void TFrmMainWght::FormCreate(QObject*)
{
    TickTime = Clock.Now();
    ReplyTimeout = std::chrono::seconds(5);
    ReplyDeadline = {};
    ReplyWait = false;
    AlarmBeep = false;
    CycleOn = true;
    CycleStep = 1;
    HeadPressed = false;
    PortNum = 1;
    MissCount = 0;
    RecvSize = 0;
    DecimalSeparator = TLocale::DecimalSeparator();
}

void TFrmMainWght::FormClose(QObject*, TCloseAction& Action)
{
    Action = TCloseAction::caFree;
}

void TFrmMainWght::TimerTimer(QObject*)
{
    // What the port holds came before this tick, however late the quiet line
    // would let it be read: it is handled first, so that it belongs to the
    // request before and a reply that it completes counts as come.
    PortDriver->ReadQueued();
    TickTime = Clock.Now();
    if (AlarmBeep) {
        AlarmBeep = false;
        ReplyWait = false;
        for (int i = 0; i < BeepBurst; ++i)
            Beep.MessageBeep();
    }
    Controls.StatusBar.SetPanelText(1, QStringLiteral("   Время :") +
                                           TLocale::LongTimeText(TickTime.Wall));

    if (!ReplyWait) {
        AvarVisible(false);
    } else if (ReplyDeadline <= TickTime.Steady + StampJitter) {
        AlarmBeep = true;
        AvarWarning(AlarmRecvError);
    }

    if (CycleOn) {
        InData();
    } else if (InData() || HeadPressed) {
        SetHeadLook(TBevelCut::bvRaised);
        CycleStep = 1;
        HeadPressed = false;
        CycleOn = true;
    }
    ApplyAvarVisible();
}

// Sends one poll request unless a reply is still awaited.
bool TFrmMainWght::InData()
{
    if (ReplyWait)
        return true;
    ReplyWait = true;
    ReplyDeadline = TickTime.Steady + ReplyTimeout;

    const std::array<char, 3> pollRequest{'T', static_cast<char>('0' + PortNum - 1), 'W'};
    ScaleReply.Restart();   // the answer starts a reply of its own
    PortDriver->OpenPort(); // a port that is not open makes the write fail
    const bool ok = PortDriver->WriteData(pollRequest.data(), pollRequest.size());
    if (Record)
        Record->Polled(TickTime.Wall, ok);
    if (!ok)
        AvarWarning(AlarmSendError);
    return ok;
}

void TFrmMainWght::WeightHeadPanelClick(QObject*)
{
    SetHeadLook(TBevelCut::bvLowered);
    HeadPressed = true;
}

// Shows the alarm label in place of the two values, or the reverse, at the
// tick's end; counts the alarms and moves on to the next port after five of
// them.
void TFrmMainWght::AvarVisible(bool show)
{
    AvarShown = show;
    if (MissCount > 0)
        Controls.StatusBar.SetPanelText(
            0, QStringLiteral("   ComPort = %1   NumCount = %2").arg(PortNum).arg(MissCount));
    if (show)
        ++MissCount;
    if (MissCount > 4) {
        const bool noLink = ++PortNum > 4;
        if (noLink)
            PortNum = 1;
        PortDriver->SetComPort(static_cast<TCommPortDriver::TComPortNumber>(PortNum - 1));
        MissCount = 0;
        if (noLink)
            AvarWarning(AlarmNoLink);
    }
}

// Qt leaves a widget alone that is set to the visibility it has.
void TFrmMainWght::ApplyAvarVisible()
{
    if (!AvarShown)
        return;
    Controls.AvarTrmnlLabel.setVisible(*AvarShown);
    Controls.WeightWPanel.setVisible(!*AvarShown);
    Controls.WeightOPanel.setVisible(!*AvarShown);
    AvarShown.reset();
}

void TFrmMainWght::AvarWarning(std::uint8_t code)
{
    if (Record)
        Record->Alarm(OutageKind(code), PortNum);
    if (const auto text = AlarmText(code))
        Controls.AvarTrmnlLabel.SetCaption(*text);
    AvarVisible(true);
    AlarmBeep = true;
}

// Every chunk shows in the hex line. A whole reply is the sign of life: it
// ends the wait, empties the count in the status bar, shows its values and
// advances the poll cycle. A piece is none: a reply that never completes
// lets the wait run out into the receive alarm, as silence does.
void TFrmMainWght::PortDriverReceiveData(QObject*, const void* DataPtr, std::int32_t DataSize)
{
    RecvSize = DataSize;
    if (DataSize <= 0)
        return;
    const std::span chunk(static_cast<const std::uint8_t*>(DataPtr),
                          static_cast<std::size_t>(DataSize));
    ReciveDriver(chunk);
    const auto reply = ScaleReply.Feed(chunk, chunk.size() >= PortDriver->ComPortInBufSize());
    if (!reply)
        return;
    ReplyWait = false;
    MissCount = 0;
    Controls.StatusBar.SetPanelText(0, QString());
    ShowReply(*reply);
    if (CycleOn && ++CycleStep > 3) {
        CycleStep = 1;
        CycleOn = false;
    }
}

void TFrmMainWght::ShowReply(const TReplyAssembler::TReply& reply)
{
    const float total = BigEndianSingle(&reply[0]);
    const float flow = BigEndianSingle(&reply[4]) * FlowFactor;
    Controls.WeightWPanel.SetCaption(
        QString::fromStdString(" " + FixedNotation(total, DecimalSeparator) + " т"));
    Controls.WeightOPanel.SetCaption(
        QString::fromStdString(" " + FixedNotation(flow, DecimalSeparator) + " т/час"));
    if (Record)
        Record->Reading(Clock.Now().Wall, PortNum, total, flow);
}

// Shows the chunk as upper-case hexadecimal, two digits per byte, high half
// first, written into a line of the whole length at once.
void TFrmMainWght::ReciveDriver(std::span<const std::uint8_t> chunk)
{
    QString line(2 * static_cast<qsizetype>(chunk.size()), Qt::Uninitialized);
    QChar* digit = line.data();
    for (const std::uint8_t byte : chunk) {
        *digit++ = Convrt16(byte >> 4);
        *digit++ = Convrt16(byte & 0x0F);
    }
    Controls.InfPanel.SetCaption(line);
}

// The hexadecimal digit of a half byte.
QChar TFrmMainWght::Convrt16(std::uint8_t value)
{
    return QLatin1Char(static_cast<char>(value < 10 ? '0' + value : 'A' + value - 10));
}

void TFrmMainWght::SetHeadLook(TBevelCut cut)
{
    Controls.WeightHeadPanel.SetBevelOuter(cut);
    Controls.WeightHeadPanel.SetBevelInner(cut);
}
