/*
 * Turns a due timer into a WM_TIMER message for the stored window procedure; unhandled messages
 * get a zero result.
 */
#include "platform/HiddenWindow.h"

#include <utility>

THiddenWindow::THiddenWindow(TWindowProc windowProc, QObject* parent)
    : QObject(parent), WindowProc(std::move(windowProc))
{
}

void THiddenWindow::TimerDue(std::uintptr_t id)
{
    TMessage msg;
    msg.Msg = WM_TIMER;
    msg.WParam = id;
    WindowProc(msg);
}

void THiddenWindow::DefWindowProc(TMessage& msg)
{
    msg.Result = 0;
}
