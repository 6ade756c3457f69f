#pragma once

#include "platform/SerialApi.h"

#include <cstdint>
#include <termios.h>

// The settings record of the scale's line: 8 data bits, no parity, one stop
// bit, binary, DTR on, the usual XON and XOFF characters.
inline TCommState State8N1(std::uint32_t baud = 4800)
{
    TCommState s;
    s.BaudRate = baud;
    s.Flags = TCommState::Binary | TCommState::DtrControlEnable;
    s.ByteSize = 8;
    s.XonChar = 0x11;
    s.XoffChar = 0x13;
    return s;
}

// The record's flow-control flags and the terminal flags they must give. The
// last case, none, shows that a line which had flow control loses it.
struct TFlowControlCase
{
    std::uint32_t Flags;
    tcflag_t Cflag; // of CRTSCTS
    tcflag_t Iflag; // of IXON | IXOFF
};

inline constexpr TFlowControlCase FlowControlCases[] = {
    {TCommState::OutxCtsFlow | TCommState::RtsControlHandshake, CRTSCTS, 0},
    {TCommState::OutX, 0, IXON},
    {TCommState::InX, 0, IXOFF},
    {TCommState::OutX | TCommState::InX | TCommState::OutxCtsFlow, CRTSCTS, IXON | IXOFF},
    {0, 0, 0},
};
