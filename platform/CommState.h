#pragma once

#include <cstdint>

// The line settings of a serial port as one record: speed, framing, flow
// control, and the characters and limits of XON/XOFF flow control.
struct TCommState
{
    // The record's length as the component fills it in.
    static constexpr std::uint32_t RecordLength = 28;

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

    std::uint32_t DCBlength = 0;
    std::uint32_t BaudRate = 0;
    std::uint32_t Flags = 0;
    std::uint16_t XonLim = 0;  // input bytes left when XON is sent
    std::uint16_t XoffLim = 0; // free input space left when XOFF is sent
    std::uint8_t ByteSize = 0; // data bits, 5 to 8
    std::uint8_t Parity = 0;
    std::uint8_t StopBits = 0;
    char XonChar = 0;
    char XoffChar = 0;
    char ErrorChar = 0;
    char EofChar = 0;
    char EvtChar = 0;

    bool operator==(const TCommState&) const = default;
};
