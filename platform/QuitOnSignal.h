#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Ends the application's event loop, as a close of the main window does, when
// the process gets SIGINT or SIGTERM (Ctrl-C, the end of a session). The
// handler only writes to a pipe; the loop reads it and quits.
class TQuitOnSignal : public QObject
{
    Q_OBJECT

public:
    explicit TQuitOnSignal(QObject* parent = nullptr);
    ~TQuitOnSignal() override;
    TQuitOnSignal(const TQuitOnSignal&) = delete;
    TQuitOnSignal& operator=(const TQuitOnSignal&) = delete;

private:
    void Quit();

    std::unique_ptr<QSocketNotifier> Notifier;
};
