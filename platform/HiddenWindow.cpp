#include "platform/HiddenWindow.h"

#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <poll.h>
#include <utility>

// A plain timer is one periodic Qt timer. A gated timer watches its
// descriptor while nothing is due and arms a single-shot Qt timer for the
// next delivery otherwise (QtTimer 0: none armed).
struct THiddenWindow::TTimerEntry
{
    TTimerInfo Info;
    std::uint64_t Serial;
    int QtTimer = 0;
    int ReadyFd = -1;
    std::optional<TTimerGate> Gate;
    std::unique_ptr<QSocketNotifier> Notifier;
};

namespace {

// Readable, or hung up or failed: a read would not wait.
bool Readable(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, 0) > 0;
}

} // namespace

THiddenWindow::THiddenWindow(TWindowProc windowProc, QObject* parent)
    : QObject(parent), WindowProc(std::move(windowProc))
{
}

THiddenWindow::~THiddenWindow() = default;

void THiddenWindow::SetTimer(std::uintptr_t id, std::uint32_t periodMs)
{
    TTimerEntry& entry = AddTimer(id, periodMs);
    entry.QtTimer = startTimer(entry.Info.Period, Qt::PreciseTimer);
}

void THiddenWindow::SetTimer(std::uintptr_t id, std::uint32_t periodMs, int readyFd,
                             std::chrono::milliseconds readWait)
{
    TTimerEntry& entry = AddTimer(id, periodMs);
    entry.ReadyFd = readyFd;
    entry.Gate.emplace(entry.Info.Since, entry.Info.Period, readWait);
    entry.Notifier = std::make_unique<QSocketNotifier>(readyFd, QSocketNotifier::Read);
    connect(entry.Notifier.get(), &QSocketNotifier::activated, this,
            [this, id] { OnReadable(id); });
}

THiddenWindow::TTimerEntry& THiddenWindow::AddTimer(std::uintptr_t id, std::uint32_t periodMs)
{
    KillTimer(id);
    const std::chrono::milliseconds period =
        std::max(std::chrono::milliseconds(periodMs), ShortestPeriod);
    TTimerEntry& entry = Timers[id];
    entry.Info = {period, std::chrono::steady_clock::now()};
    entry.Serial = ++TimersSet;
    return entry;
}

void THiddenWindow::KillTimer(std::uintptr_t id)
{
    const auto found = Timers.find(id);
    if (found == Timers.end())
        return;
    if (found->second.QtTimer != 0)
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
            OnQtTimer(found->first);
            return true;
        }
    }
    return QObject::event(event);
}

void THiddenWindow::OnReadable(std::uintptr_t id)
{
    TTimerEntry& entry = Timers.at(id);
    entry.Notifier->setEnabled(false);
    Arm(entry, entry.Gate->DueOnReadable(std::chrono::steady_clock::now()));
}

void THiddenWindow::OnQtTimer(std::uintptr_t id)
{
    TTimerEntry& entry = Timers.at(id);
    if (!entry.Gate) {
        Deliver(id);
        return;
    }
    killTimer(std::exchange(entry.QtTimer, 0));
    const std::uint64_t serial = entry.Serial;
    Deliver(id);
    // The window procedure may have killed the timer or set a new one.
    const auto found = Timers.find(id);
    if (found == Timers.end() || found->second.Serial != serial)
        return;
    TTimerEntry& after = found->second;
    const auto next =
        after.Gate->AfterDelivery(std::chrono::steady_clock::now(), Readable(after.ReadyFd));
    if (next)
        Arm(after, *next);
    else
        after.Notifier->setEnabled(true);
}

// A single-shot timer, never early: Qt counts whole milliseconds.
void THiddenWindow::Arm(TTimerEntry& entry, TTimerGate::TTime due)
{
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(
        std::max(due - std::chrono::steady_clock::now(), TTimerGate::TSpan::zero()));
    entry.QtTimer = startTimer(wait, Qt::PreciseTimer);
}

void THiddenWindow::Deliver(std::uintptr_t id)
{
    TMessage msg;
    msg.Msg = WM_TIMER;
    msg.WParam = id;
    WindowProc(msg);
}
