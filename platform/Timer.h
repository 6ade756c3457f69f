#pragma once

#include <QObject>

class QTimer;

// A periodic timer component. It runs while it is enabled, has a period and
// its OnTimer event is bound; it restarts its count whenever one of those changes.
class TTimer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool Enabled READ Enabled WRITE SetEnabled)
    Q_PROPERTY(int Interval READ Interval WRITE SetInterval)

public:
    Q_INVOKABLE explicit TTimer(QObject* owner = nullptr);

    bool Enabled() const;
    void SetEnabled(bool enabled);
    int Interval() const;
    void SetInterval(int milliseconds);

signals:
    void OnTimer(QObject* Sender);

protected:
    void connectNotify(const QMetaMethod& signal) override;

private:
    void UpdateTimer();

    // A precise timer: the default coarse one may move a tick by 5 %.
    QTimer* Ticker;
    bool IsEnabled = true;
    int Period = 1000;
    bool IsBound = false;
};
