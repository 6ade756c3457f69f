#pragma once

#include "platform/Message.h"

#include <QObject>
#include <cstdint>
#include <functional>

// A window that is never shown and exists to receive timer messages: a timer
// set for it that comes due calls the window procedure with WM_TIMER (WParam
// = the timer's identifier); every other event gets the default handling.
class THiddenWindow : public QObject
{
    Q_OBJECT

public:
    using TWindowProc = std::function<void(TMessage&)>;

    explicit THiddenWindow(TWindowProc windowProc, QObject* parent = nullptr);

    // The timer `id` came due: its message goes to the window procedure.
    void TimerDue(std::uintptr_t id);

    // The answer to a message that nobody handles.
    static void DefWindowProc(TMessage& msg);

private:
    TWindowProc WindowProc;
};
