#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <memory>

// Ends the application's event loop, as a close of the main window does, when
// the process gets SIGHUP, SIGINT or SIGTERM (its terminal closed, Ctrl-C,
// the end of a session), so that the port is closed on the way out. The
// handler only writes to a pipe; the loop reads it and quits. When the loop
// has not ended the program a second after the first signal, stuck in a call
// to a display server that does not answer, the program ends itself with
// status 0 all the same, giving its serial lines back. SIGPIPE is
// ignored: a write to a pipe or socket whose reader has gone (stderr, say)
// fails instead of ending the process.
//
// Made before the application object, whose start takes a while: a signal
// that comes in the meantime waits in the pipe until Listen, after the
// application object is made, has the loop read it.
class TQuitOnSignal : public QObject
{
    Q_OBJECT

public:
    explicit TQuitOnSignal(QObject* parent = nullptr);
    ~TQuitOnSignal() override;
    TQuitOnSignal(const TQuitOnSignal&) = delete;
    TQuitOnSignal& operator=(const TQuitOnSignal&) = delete;

    // Has the application's event loop read the pipe from now on.
    void Listen();

private:
    void Quit();

    std::unique_ptr<QSocketNotifier> Notifier;
};
