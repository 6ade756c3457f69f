#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Declared only: the arbitrary-rate speed and its test take the kernel's
// termios, which cannot meet <termios.h> in one source.
struct termios;

// The serial calls of the platform, over POSIX terminals, and the records
// they take. A port lives in this order: it is opened and locked, gets its
// settings and time-outs, is read and written, and is given back as it was
// found and closed. Tests derive from TSerialApi to record the calls or to
// stand in for a port.

// The line settings of a serial port as one record: speed, framing, flow
// control, and the characters of XON/XOFF flow control.
struct TCommState
{
    // Flag bits.
    static constexpr std::uint32_t Binary = 0x0001;
    static constexpr std::uint32_t OutxCtsFlow = 0x0004;         // output waits for CTS
    static constexpr std::uint32_t DtrControlEnable = 0x0010;    // DTR on
    static constexpr std::uint32_t OutX = 0x0100;                // output obeys XON/XOFF
    static constexpr std::uint32_t InX = 0x0200;                 // input sends XON/XOFF
    static constexpr std::uint32_t RtsControlHandshake = 0x2000; // RTS flow control

    // Parity codes.
    static constexpr std::uint8_t NoParity = 0;
    static constexpr std::uint8_t OddParity = 1;
    static constexpr std::uint8_t EvenParity = 2;
    static constexpr std::uint8_t MarkParity = 3;
    static constexpr std::uint8_t SpaceParity = 4;

    // Stop-bit codes.
    static constexpr std::uint8_t OneStopBit = 0;
    static constexpr std::uint8_t OneHalfStopBits = 1;
    static constexpr std::uint8_t TwoStopBits = 2;

    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0;
    std::uint8_t ByteSize = 0; // data bits, 5 to 8
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;

    bool operator==(const TCommState&) const = default;
};

// How long reads and writes on a serial port may wait, in milliseconds. A
// read waits Constant + Multiplier * requested bytes for its first byte.
struct TCommTimeouts
{
    std::uint32_t ReadIntervalTimeout = 0;
    std::uint32_t ReadTotalTimeoutMultiplier = 0;
    std::uint32_t ReadTotalTimeoutConstant = 0;
    std::uint32_t WriteTotalTimeoutMultiplier = 0;
    std::uint32_t WriteTotalTimeoutConstant = 0;

    bool operator==(const TCommTimeouts&) const = default;
};

// What a read of a port would find now.
struct TInputQueue
{
    std::size_t Queued = 0; // bytes a read would take; SIZE_MAX when they cannot be counted
    bool HungUp = false;    // the far end hung up, or the port failed
    bool operator==(const TInputQueue&) const = default;
};

class TSerialApi;

// An open serial port: owns its descriptor and closes it through the serial
// calls that opened it. An empty handle stands for no port.
class TSerialHandle
{
public:
    TSerialHandle() = default;
    TSerialHandle(TSerialApi& api, int descriptor);
    TSerialHandle(TSerialHandle&& other) noexcept;
    TSerialHandle& operator=(TSerialHandle&& other) noexcept;
    TSerialHandle(const TSerialHandle&) = delete;
    TSerialHandle& operator=(const TSerialHandle&) = delete;
    ~TSerialHandle();

    // An empty handle for a port that could not be opened, and why: the
    // error number of the call that failed.
    static TSerialHandle Refused(int error);

    explicit operator bool() const { return Descriptor >= 0; }
    int Fd() const { return Descriptor; }
    // Why an empty handle has no port; 0 for an open port and for no cause known.
    int Error() const { return Cause; }
    // Closes the port; the handle is empty afterwards.
    void Close();

    // The time-outs last set on the port; reads wait by them.
    const TCommTimeouts& Timeouts() const { return PortTimeouts; }
    void SetTimeouts(const TCommTimeouts& timeouts) { PortTimeouts = timeouts; }

private:
    TSerialApi* Api = nullptr;
    int Descriptor = -1;
    int Cause = 0;
    TCommTimeouts PortTimeouts;
};

class TSerialApi
{
public:
    // The most lines held at once; the monitor holds one.
    static constexpr int LineCapacity = 8;

    virtual ~TSerialApi() = default;

    // The device of a port name "COMn": the path in the environment variable
    // FLOWSCALE_COMn when it is set and not empty, else /dev/ttyS<n-1>; empty
    // for a name of another form.
    static std::string DevicePath(const std::string& portName);
    // Opens the port named "COM1" to "COM4" for reading and writing, for this
    // holder alone, noting the line's settings for Close to put back. What
    // the line held before is dropped: it was sent to nobody.
    // An empty handle when the port is not a terminal (ENOTTY), cannot be
    // opened (open's error), is already open, from this process or another
    // (EBUSY), or when LineCapacity lines are held already (EMFILE).
    virtual TSerialHandle Open(const std::string& portName);

    // The terminal settings that carry a settings record, made from the
    // port's current ones: raw bytes both ways, receiver on, modem-status
    // lines ignored, framing, flow control and, for a rate with a B
    // constant, the speed.
    static termios LineTermios(termios current, const TCommState& state);
    // The B constant (a speed_t) of a standard rate, or B0 for a rate that
    // has none.
    static std::uint32_t StandardSpeed(std::uint32_t baudRate);
    // Applies speed, framing, flow control and the modem lines.
    virtual bool SetState(const TSerialHandle& port, const TCommState& state);
    virtual bool SetQueueSizes(const TSerialHandle& port, std::uint32_t inBytes,
                               std::uint32_t outBytes);
    virtual bool SetTimeouts(TSerialHandle& port, const TCommTimeouts& timeouts);

    // What the port's input queue holds now, without reading it.
    virtual TInputQueue InputQueue(const TSerialHandle& port);
    // Waits as the time-outs say for the first byte, then takes at most
    // `size` bytes of what is queued without waiting further.
    virtual bool Read(const TSerialHandle& port, void* buffer, std::uint32_t size,
                      std::uint32_t& read);
    // Hands the bytes to the port without ever waiting: what the port cannot
    // take at once is not written.
    virtual bool Write(const TSerialHandle& port, const void* data, std::uint32_t size,
                       std::uint32_t& written);

    // Puts back the settings that Open found, ends the exclusive mode and
    // releases the descriptor; the handle calls it. Every other way out of
    // the process gives the open lines back all the same: exit(), quick_exit()
    // and _exit() from whichever thread calls them (Qt's X11 plugin calls
    // exit() when the display goes away, its Wayland plugin _exit()), and
    // every signal that would end the process and can be caught.
    virtual void Close(int descriptor);
};
