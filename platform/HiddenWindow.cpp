#include "platform/HiddenWindow.h"

#include <QSocketNotifier>
#include <QTimerEvent>
#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <sys/ioctl.h>
#include <utility>

// A plain timer is one periodic Qt timer. A gated timer follows its gate:
// it watches its descriptor, or waits on a single-shot Qt timer (QtTimer 0:
// none armed), or rests with neither after a hang-up.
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

// What a read of the descriptor would find now. A hung-up terminal refuses
// to count its queue, and a read of it finds nothing; any other queue that
// cannot be counted is taken as a full read while the descriptor is readable.
TTimerGate::TInput InputOf(int fd)
{
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 0) < 0)
        p.revents = 0;
    const bool hungUp = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
    int queued = 0;
    if (ioctl(fd, FIONREAD, &queued) == 0)
        return {static_cast<std::size_t>(std::max(queued, 0)), hungUp};
    return {!hungUp && (p.revents & POLLIN) != 0 ? SIZE_MAX : 0, hungUp};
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
                             TQuietRule rule)
{
    TTimerEntry& entry = AddTimer(id, periodMs);
    entry.ReadyFd = readyFd;
    entry.Gate.emplace(entry.Info.Period, rule);
    entry.Notifier = std::make_unique<QSocketNotifier>(readyFd, QSocketNotifier::Read);
    connect(entry.Notifier.get(), &QSocketNotifier::activated, this,
            [this, id] { OnReadable(id); });
}

void THiddenWindow::SetQuietRule(std::uintptr_t id, TQuietRule rule)
{
    const auto found = Timers.find(id);
    if (found == Timers.end() || !found->second.Gate)
        return;
    found->second.Gate->SetRule(rule);
}

THiddenWindow::TTimerEntry& THiddenWindow::AddTimer(std::uintptr_t id, std::uint32_t periodMs)
{
    KillTimer(id);
    const std::chrono::milliseconds period =
        std::max(std::chrono::milliseconds(periodMs), ShortestPeriod);
    TTimerEntry& entry = Timers[id];
    entry.Info = {period, std::chrono::steady_clock::now(), std::nullopt};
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
    TTimerInfo info = found->second.Info;
    if (found->second.Gate)
        info.Rule = found->second.Gate->Rule();
    return info;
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
    const TTimerGate::TInput input = InputOf(entry.ReadyFd); // looked at before the time is taken
    Follow(id, entry.Gate->OnReadable(std::chrono::steady_clock::now(), input));
}

void THiddenWindow::OnQtTimer(std::uintptr_t id)
{
    TTimerEntry& entry = Timers.at(id);
    if (!entry.Gate) {
        Deliver(id);
        return;
    }
    killTimer(std::exchange(entry.QtTimer, 0));
    const TTimerGate::TInput input = InputOf(entry.ReadyFd);
    Follow(id, entry.Gate->OnWaitOver(std::chrono::steady_clock::now(), input));
}

void THiddenWindow::Follow(std::uintptr_t id, TTimerGate::TStep step)
{
    TTimerEntry& entry = Timers.at(id);
    switch (step.Kind) {
    case TTimerGate::TStep::Watch:
        entry.Notifier->setEnabled(true);
        return;
    case TTimerGate::TStep::Wait:
        Arm(entry, step.At);
        return;
    case TTimerGate::TStep::Rest:
        return;
    case TTimerGate::TStep::Deliver:
        break;
    }
    const std::uint64_t serial = entry.Serial;
    Deliver(id);
    // The window procedure may have killed the timer or set a new one.
    const auto found = Timers.find(id);
    if (found == Timers.end() || found->second.Serial != serial)
        return;
    const TTimerGate::TInput input = InputOf(found->second.ReadyFd);
    Follow(id, found->second.Gate->AfterDelivery(std::chrono::steady_clock::now(), input));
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
