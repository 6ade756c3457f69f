#pragma once

#include <QObject>

class QTimer;

// A periodic timer component. It runs while it is enabled, has a period and
// its OnTimer event is bound; it restarts its count whenever one of those changes.
class TTimer : public QObject
{
    Q_OBJECT

public:
    explicit TTimer(QObject* owner = nullptr);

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
