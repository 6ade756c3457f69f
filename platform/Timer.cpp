#include "platform/Timer.h"

#include <QMetaMethod>
#include <QTimer>

TTimer::TTimer(QObject* owner) : QObject(owner), Ticker(new QTimer(this))
{
    Ticker->setTimerType(Qt::PreciseTimer);
    connect(Ticker, &QTimer::timeout, this, [this] { emit OnTimer(this); });
}

bool TTimer::Enabled() const
{
    return IsEnabled;
}

void TTimer::SetEnabled(bool enabled)
{
    if (enabled == IsEnabled)
        return;
    IsEnabled = enabled;
    UpdateTimer();
}

int TTimer::Interval() const
{
    return Period;
}

void TTimer::SetInterval(int milliseconds)
{
    if (milliseconds == Period)
        return;
    Period = milliseconds;
    UpdateTimer();
}

// Binding the event starts the count; a further handler changes nothing.
// (Unbinding is not watched: the form binds its handlers for its lifetime,
// and a look at the connections from disconnectNotify would deadlock.)
void TTimer::connectNotify(const QMetaMethod& signal)
{
    if (IsBound || signal != QMetaMethod::fromSignal(&TTimer::OnTimer))
        return;
    IsBound = true;
    UpdateTimer();
}

void TTimer::UpdateTimer()
{
    if (IsEnabled && Period > 0 && IsBound)
        Ticker->start(Period);
    else
        Ticker->stop();
}
