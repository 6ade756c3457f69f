/*
 * Drives one serial port through a TSerialApi. OpenPort opens COMn, applies the line settings from
 * the properties and starts the poll timer. The poll timer is a TReadGate fed by a socket notifier
 * on the port's descriptor and by a single-shot wait timer. Each notifier or timer event reads the
 * input queue and passes it to the gate, whose step says to watch, wait, rest or deliver.
 * Delivering sends the hidden window a timer message; its procedure reads one chunk into
 * RecvBuffer and emits OnReceiveData. A handler may stop or restart the poll timer, which
 * PollTimerChanges lets the delivery loop notice.
 */
#include "serial/CommDrv.h"

#include "platform/HiddenWindow.h"
#include "platform/SerialApi.h"

#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>

namespace {

// The id passed to TimerDue; PollWndProc answers any WM_TIMER, whatever its id.
constexpr std::uintptr_t PollTimerId = 1;

// Indexed by TComPortBaudRate.
constexpr std::array<std::uint32_t, 13> BaudTable{110,   300,   600,   1200,  2400,  4800,  9600,
                                                  14400, 19200, 38400, 56000, 57600, 115200};

// A read returns within about a millisecond with whatever is queued; a write
// has no time-out.
constexpr TCommTimeouts PortTimeouts{1, 0, 1, 0, 0};

// CommState puts these into every state it builds; they only take effect when XON/XOFF handshaking
// is on.
constexpr char XonChar = 0x11;
constexpr char XoffChar = 0x13;

// One API object, made on first use and shared by every driver built with the one-argument
// constructor.
TSerialApi& SystemSerialApi()
{
    static TSerialApi api;
    return api;
}

// A size of 0 gives no buffer, and PollWndProc and ReadQueued then read nothing.
std::unique_ptr<std::uint8_t[]> NewRecvBuffer(std::uint16_t size)
{
    if (size == 0)
        return nullptr;
    return std::make_unique<std::uint8_t[]>(size);
}

} // namespace

TCommPortDriver::TCommPortDriver(QObject* owner) : TCommPortDriver(owner, SystemSerialApi()) {}

// PollWindow and WaitTimer have this component as parent, so they are deleted with it; the
// window's procedure is PollWndProc.
TCommPortDriver::TCommPortDriver(QObject* owner, TSerialApi& api)
    : QObject(owner), Api(api),
      PollWindow(new THiddenWindow([this](TMessage& msg) { PollWndProc(msg); }, this)),
      WaitTimer(new QTimer(this))
{
    RecvBuffer = NewRecvBuffer(FComPortInBufSize);
    // Each Wait step arms this timer once; the precise type keeps its end close to the gate's
    // moment.
    WaitTimer->setSingleShot(true);
    WaitTimer->setTimerType(Qt::PreciseTimer);
    connect(WaitTimer, &QTimer::timeout, this, &TCommPortDriver::OnWaitOver);
}

TCommPortDriver::~TCommPortDriver()
{
    // Stops the notifier and the wait before the members go.
    ClosePort();
}

bool TCommPortDriver::PortOpen() const
{
    return static_cast<bool>(PortHandle);
}

bool TCommPortDriver::OpenPort()
{
    if (PortOpen())
        return true;
    // '1' + FComPort gives COM1 for pnCOM1 up to COM4 for pnCOM4.
    const char name[] = {'C', 'O', 'M', static_cast<char>('1' + FComPort), '\0'};
    PortHandle = Api.Open(name);
    if (!PortOpen()) {
        FaultLog.Refused(FComPort, TSerialApi::DevicePath(name), PortHandle.Error());
        return false;
    }
    FaultLog.Opened(FComPort);
    // The poll starts last, after the line settings and the read time-out are in place.
    ApplyPortSettings();
    Api.SetTimeouts(PortHandle, PortTimeouts);
    StartPollTimer();
    return true;
}

void TCommPortDriver::ClosePort()
{
    if (!PortOpen())
        return;
    StopPollTimer(); // stops watching the descriptor before it goes
    PortHandle.Close();
}

void TCommPortDriver::ApplyPortSettings()
{
    if (!PortOpen())
        return;
    Api.SetState(PortHandle, CommState());
    Api.SetQueueSizes(PortHandle, FComPortInBufSize, FComPortOutBufSize);
    // The gate's quiet rule is derived from the line settings and the input buffer size, so it is
    // rebuilt whenever they change while the poll runs.
    if (PollGate)
        PollGate->SetRule(QuietRule());
}

bool TCommPortDriver::WriteData(const void* data, std::int32_t count)
{
    // A negative count or a closed port fails without a call; success needs every byte written, so
    // asking for 10 and writing 7 returns false.
    if (count < 0 || !PortOpen())
        return false;
    std::uint32_t written = 0;
    const auto size = static_cast<std::uint32_t>(count);
    return Api.Write(PortHandle, data, size, written) && written == size;
}

void TCommPortDriver::PollWndProc(TMessage& msg)
{
    if (msg.Msg != WM_TIMER) {
        THiddenWindow::DefWindowProc(msg);
        return;
    }
    msg.Result = 0;
    std::uint32_t read = 0;
    // A failed or empty read raises nothing.
    if (!PortOpen() || !RecvBuffer ||
        !Api.Read(PortHandle, RecvBuffer.get(), FComPortInBufSize, read) || read == 0)
        return;
    // The next read reuses the same buffer, so a receiver must copy what it needs before
    // returning.
    if (isSignalConnected(QMetaMethod::fromSignal(&TCommPortDriver::OnReceiveData)))
        emit OnReceiveData(this, RecvBuffer.get(), static_cast<std::int32_t>(read));
}

TCommState TCommPortDriver::CommState() const
{
    TCommState state;
    // at() throws std::out_of_range for an index past br115200.
    state.BaudRate = BaudTable.at(FComPortSpeed);
    state.Flags = TCommState::Binary | TCommState::DtrControlEnable;
    if (FComPortHwHandshaking == hhRTSCTS)
        state.Flags |= TCommState::OutxCtsFlow | TCommState::RtsControlHandshake;
    if (FComPortSwHandshaking == shXONXOFF)
        state.Flags |= TCommState::OutX | TCommState::InX;
    // db5BITS to db8BITS are 0 to 3, so adding 5 gives 5 to 8 data bits.
    state.ByteSize = static_cast<std::uint8_t>(FComPortDataBits + 5);
    state.Parity = FComPortParity;
    state.StopBits = FComPortStopBits;
    state.XonChar = XonChar;
    state.XoffChar = XoffChar;
    return state;
}

TQuietRule TCommPortDriver::QuietRule() const
{
    return TReadGate::RuleFor(CommState(), FComPortInBufSize);
}

void TCommPortDriver::StartPollTimer()
{
    // The count rises so that a delivery in progress can see that the poll restarted.
    PollGate.emplace(std::chrono::milliseconds(FComPortPollingDelay), QuietRule());
    ++PollTimerChanges;
    ReadNotifier = std::make_unique<QSocketNotifier>(PortHandle.Fd(), QSocketNotifier::Read);
    connect(ReadNotifier.get(), &QSocketNotifier::activated, this,
            &TCommPortDriver::OnPortReadable);
}

void TCommPortDriver::StopPollTimer()
{
    // The wait stops before the gate goes, so OnWaitOver never runs without a gate.
    WaitTimer->stop();
    ReadNotifier.reset();
    PollGate.reset();
    ++PollTimerChanges;
}

// The descriptor turned readable: the gate says what to do with the queue.
void TCommPortDriver::OnPortReadable()
{
    // Stays disabled until a Watch step, so a descriptor that stays readable does not fire again
    // and again.
    ReadNotifier->setEnabled(false);
    const TReadGate::TInput input = Api.InputQueue(PortHandle); // before the time
    TakeStep(PollGate->OnReadable(std::chrono::steady_clock::now(), input));
}

// The armed wait is over: the gate looks at the queue again.
void TCommPortDriver::OnWaitOver()
{
    const TReadGate::TInput input = Api.InputQueue(PortHandle);
    TakeStep(PollGate->OnWaitOver(std::chrono::steady_clock::now(), input));
}

// Watches the descriptor, arms the wait, or reads and asks the gate again.
void TCommPortDriver::TakeStep(TReadGate::TStep step)
{
    switch (step.Kind) {
    // Re-enables the notifier that OnPortReadable or ReadQueued disabled.
    case TReadGate::TStep::Watch:
        ReadNotifier->setEnabled(true);
        return;
    case TReadGate::TStep::Wait:
        // Never early: the timer counts whole milliseconds.
        WaitTimer->start(std::chrono::ceil<std::chrono::milliseconds>(
            std::max(step.At - std::chrono::steady_clock::now(), TReadGate::TSpan::zero())));
        return;
    // Arms nothing; the gate's next step comes from whatever is still armed.
    case TReadGate::TStep::Rest:
        return;
    case TReadGate::TStep::Deliver:
        break;
    }
    // After each chunk the gate is asked again with the queue as it is now. When the handler
    // stopped or restarted the poll, this step ends and the new poll goes on by itself.
    if (PollNow())
        TakeStep(
            PollGate->AfterDelivery(std::chrono::steady_clock::now(), Api.InputQueue(PortHandle)));
}

// The poll window's timer message, now. False when the handler of the chunk
// stopped or restarted the poll timer, which then goes on by itself.
bool TCommPortDriver::PollNow()
{
    // Any StartPollTimer or StopPollTimer call during the message changes the count.
    const std::uint64_t changes = PollTimerChanges;
    PollWindow->TimerDue(PollTimerId);
    return PollTimerChanges == changes;
}

// Stops the wait and the watch, reads as many chunks as the bytes queued now
// fill, so that a line that keeps talking cannot hold the caller, and goes on
// as after any read. The queue is asked once: only these reads take from it,
// so the count bounds them. An empty queue leaves the poll timer as it is.
void TCommPortDriver::ReadQueued()
{
    if (!PollGate || !RecvBuffer)
        return;
    const std::size_t queued = Api.InputQueue(PortHandle).Queued;
    if (queued == 0)
        return;
    WaitTimer->stop();
    ReadNotifier->setEnabled(false);
    // Rounds up: 5000 bytes with a 2048-byte buffer make 3 reads, of 2048, 2048 and 904 bytes.
    const std::size_t reads = queued / FComPortInBufSize + (queued % FComPortInBufSize != 0);
    for (std::size_t i = 0; i < reads; ++i) {
        // A handler that stopped or restarted the poll ends the loop and leaves the new state
        // alone.
        if (!PollNow())
            return;
    }
    TakeStep(PollGate->AfterDelivery(std::chrono::steady_clock::now(), Api.InputQueue(PortHandle)));
}

TCommPortDriver::TComPortNumber TCommPortDriver::ComPort() const
{
    return FComPort;
}

void TCommPortDriver::SetComPort(TComPortNumber value)
{
    // Ignored while the port is open; the new number takes effect at the next OpenPort.
    if (!PortOpen())
        FComPort = value;
}

TCommPortDriver::TComPortBaudRate TCommPortDriver::ComPortSpeed() const
{
    return FComPortSpeed;
}

void TCommPortDriver::SetComPortSpeed(TComPortBaudRate value)
{
    // Each setter below stores the value and re-applies it at once when the port is open.
    FComPortSpeed = value;
    ApplyPortSettings();
}

TCommPortDriver::TComPortDataBits TCommPortDriver::ComPortDataBits() const
{
    return FComPortDataBits;
}

void TCommPortDriver::SetComPortDataBits(TComPortDataBits value)
{
    FComPortDataBits = value;
    ApplyPortSettings();
}

TCommPortDriver::TComPortStopBits TCommPortDriver::ComPortStopBits() const
{
    return FComPortStopBits;
}

void TCommPortDriver::SetComPortStopBits(TComPortStopBits value)
{
    FComPortStopBits = value;
    ApplyPortSettings();
}

TCommPortDriver::TComPortParity TCommPortDriver::ComPortParity() const
{
    return FComPortParity;
}

void TCommPortDriver::SetComPortParity(TComPortParity value)
{
    FComPortParity = value;
    ApplyPortSettings();
}

TCommPortDriver::TComPortHwHandshaking TCommPortDriver::ComPortHwHandshaking() const
{
    return FComPortHwHandshaking;
}

void TCommPortDriver::SetComPortHwHandshaking(TComPortHwHandshaking value)
{
    FComPortHwHandshaking = value;
    ApplyPortSettings();
}

TCommPortDriver::TComPortSwHandshaking TCommPortDriver::ComPortSwHandshaking() const
{
    return FComPortSwHandshaking;
}

void TCommPortDriver::SetComPortSwHandshaking(TComPortSwHandshaking value)
{
    FComPortSwHandshaking = value;
    ApplyPortSettings();
}

std::uint16_t TCommPortDriver::ComPortInBufSize() const
{
    return FComPortInBufSize;
}

void TCommPortDriver::SetComPortInBufSize(std::uint16_t value)
{
    // The old buffer is freed first; a size of 0 leaves none. The gate's rule depends on this
    // size, so settings are applied again.
    RecvBuffer.reset();
    FComPortInBufSize = value;
    RecvBuffer = NewRecvBuffer(value);
    ApplyPortSettings();
}

std::uint16_t TCommPortDriver::ComPortOutBufSize() const
{
    return FComPortOutBufSize;
}

void TCommPortDriver::SetComPortOutBufSize(std::uint16_t value)
{
    FComPortOutBufSize = value;
    ApplyPortSettings();
}

std::uint16_t TCommPortDriver::ComPortPollingDelay() const
{
    return FComPortPollingDelay;
}

void TCommPortDriver::SetComPortPollingDelay(std::uint16_t value)
{
    // On an open port, a new delay stops and restarts the poll so the gate takes it; a closed port
    // keeps the delay for the next OpenPort.
    if (value == FComPortPollingDelay)
        return;
    if (PortOpen())
        StopPollTimer();
    FComPortPollingDelay = value;
    if (PortOpen())
        StartPollTimer();
}
