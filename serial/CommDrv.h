#pragma once

#include "platform/Message.h"
#include "platform/SerialApi.h"
#include "serial/PortFaultLog.h"
#include "serial/ReadGate.h"

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>

class QSocketNotifier;
class QTimer;
class THiddenWindow;

// A non-visual component that gives the program one serial port: it opens
// COM1 to COM4 on demand, applies the line settings held in its properties,
// writes byte strings and polls for received bytes on a timer of its own,
// raising OnReceiveData once for every non-empty read. The poll timer's
// messages come when TReadGate says a chunk is due.
class TCommPortDriver : public QObject
{
    Q_OBJECT

public:
    enum TComPortNumber : std::uint8_t { pnCOM1, pnCOM2, pnCOM3, pnCOM4 };
    enum TComPortBaudRate : std::uint8_t {
        br110,
        br300,
        br600,
        br1200,
        br2400,
        br4800,
        br9600,
        br14400,
        br19200,
        br38400,
        br56000,
        br57600,
        br115200
    };
    enum TComPortDataBits : std::uint8_t { db5BITS, db6BITS, db7BITS, db8BITS };
    enum TComPortStopBits : std::uint8_t { sb1BITS, sb1HALFBITS, sb2BITS };
    enum TComPortParity : std::uint8_t { ptNONE, ptODD, ptEVEN, ptMARK, ptSPACE };
    enum TComPortHwHandshaking : std::uint8_t { hhNONE, hhRTSCTS };
    enum TComPortSwHandshaking : std::uint8_t { shNONE, shXONXOFF };

    explicit TCommPortDriver(QObject* owner = nullptr);
    // For tests: the platform's serial calls through another implementation.
    TCommPortDriver(QObject* owner, TSerialApi& api);
    ~TCommPortDriver() override;

    bool PortOpen() const;
    bool OpenPort();
    void ClosePort();
    void ApplyPortSettings();
    bool WriteData(const void* data, std::int32_t count);

    // Reads what the port holds now, at once, and raises OnReceiveData for
    // it as a poll would, so that what came before a request is handed over
    // before the request goes out. Nothing on a closed port.
    void ReadQueued();

    // The window procedure of the component's hidden poll window: at its
    // timer message, one read of at most ComPortInBufSize bytes into
    // RecvBuffer and, when it took any, OnReceiveData.
    void PollWndProc(TMessage& msg);

    TComPortNumber ComPort() const;
    void SetComPort(TComPortNumber value);
    TComPortBaudRate ComPortSpeed() const;
    void SetComPortSpeed(TComPortBaudRate value);
    TComPortDataBits ComPortDataBits() const;
    void SetComPortDataBits(TComPortDataBits value);
    TComPortStopBits ComPortStopBits() const;
    void SetComPortStopBits(TComPortStopBits value);
    TComPortParity ComPortParity() const;
    void SetComPortParity(TComPortParity value);
    TComPortHwHandshaking ComPortHwHandshaking() const;
    void SetComPortHwHandshaking(TComPortHwHandshaking value);
    TComPortSwHandshaking ComPortSwHandshaking() const;
    void SetComPortSwHandshaking(TComPortSwHandshaking value);
    std::uint16_t ComPortInBufSize() const;
    void SetComPortInBufSize(std::uint16_t value);
    std::uint16_t ComPortOutBufSize() const;
    void SetComPortOutBufSize(std::uint16_t value);
    std::uint16_t ComPortPollingDelay() const;
    void SetComPortPollingDelay(std::uint16_t value);

signals:
    // DataPtr addresses the receive buffer; DataSize is what the last read put there.
    void OnReceiveData(QObject* Sender, const void* DataPtr, std::int32_t DataSize);

private:
    TCommState CommState() const;
    TQuietRule QuietRule() const;
    void StartPollTimer();
    void StopPollTimer();
    void OnPortReadable();
    void OnWaitOver();
    void TakeStep(TReadGate::TStep step);
    bool PollNow();

    TSerialApi& Api;
    TSerialHandle PortHandle; // empty while the port is closed
    TPortFaultLog FaultLog;   // why a port could not be opened, on stderr
    // Exactly ComPortInBufSize bytes, zero-filled when allocated; none for 0.
    std::unique_ptr<std::uint8_t[]> RecvBuffer;
    THiddenWindow* PollWindow; // a child of the component

    // The poll timer: the gate decides when the poll window gets its message;
    // meanwhile the port's descriptor is watched or a wait is armed.
    std::optional<TReadGate> PollGate; // engaged while the poll timer runs
    std::unique_ptr<QSocketNotifier> ReadNotifier;
    QTimer* WaitTimer; // a child of the component
    // Counts starts and stops, so that a read can tell whether the handler
    // of its event stopped or restarted the poll timer.
    std::uint64_t PollTimerChanges = 0;

    TComPortNumber FComPort = pnCOM2;
    TComPortBaudRate FComPortSpeed = br9600;
    TComPortDataBits FComPortDataBits = db8BITS;
    TComPortStopBits FComPortStopBits = sb1BITS;
    TComPortParity FComPortParity = ptNONE;
    TComPortHwHandshaking FComPortHwHandshaking = hhNONE;
    TComPortSwHandshaking FComPortSwHandshaking = shNONE;
    std::uint16_t FComPortInBufSize = 2048;
    std::uint16_t FComPortOutBufSize = 2048;
    std::uint16_t FComPortPollingDelay = 0;
};
