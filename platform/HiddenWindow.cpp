#include "platform/HiddenWindow.h"

#include <QTimerEvent>
#include <algorithm>
#include <utility>

THiddenWindow::THiddenWindow(TWindowProc windowProc, QObject* parent)
    : QObject(parent), WindowProc(std::move(windowProc))
{
}

void THiddenWindow::SetTimer(std::uintptr_t id, std::uint32_t periodMs)
{
    KillTimer(id);
    const std::chrono::milliseconds period =
        std::max(std::chrono::milliseconds(periodMs), ShortestPeriod);
    const TTimerInfo info{period, std::chrono::steady_clock::now()};
    Timers.emplace(id, TTimerEntry{info, startTimer(period, Qt::PreciseTimer)});
}

void THiddenWindow::KillTimer(std::uintptr_t id)
{
    const auto found = Timers.find(id);
    if (found == Timers.end())
        return;
    killTimer(found->second.QtTimer);
    Timers.erase(found);
}

std::optional<THiddenWindow::TTimerInfo> THiddenWindow::Timer(std::uintptr_t id) const
{
    const auto found = Timers.find(id);
    if (found == Timers.end())
        return std::nullopt;
    return found->second.Info;
}

void THiddenWindow::DefWindowProc(TMessage& msg)
{
    msg.Result = 0;
}

bool THiddenWindow::event(QEvent* event)
{
    if (event->type() == QEvent::Timer) {
        const int qtTimer = static_cast<QTimerEvent*>(event)->timerId();
        const auto found = std::find_if(Timers.begin(), Timers.end(), [qtTimer](const auto& t) {
            return t.second.QtTimer == qtTimer;
        });
        if (found != Timers.end()) {
            Deliver(found->first);
            return true;
        }
    }
    return QObject::event(event);
}

void THiddenWindow::Deliver(std::uintptr_t id)
{
    TMessage msg;
    msg.Msg = WM_TIMER;
    msg.WParam = id;
    WindowProc(msg);
}
