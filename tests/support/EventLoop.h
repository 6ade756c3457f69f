#pragma once

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>

// Runs the application's event loop until something ends it, or ends it with
// -1 after the limit. The limit's timer goes with this call, so it can never
// end the loop of a later test.
inline int RunApplication(std::chrono::milliseconds limit)
{
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QApplication::exit(-1); });
    guard.start(limit);
    return QApplication::exec();
}

// Runs an event loop until `done` holds, or ten seconds at most.
template <class Done> void RunUntil(Done done)
{
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (done())
            loop.quit();
    });
    check.start(1);
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
}

// Runs an event loop until `done` holds, or ten seconds at most, and returns
// how often the loop woke up meanwhile. `done` is looked at whenever the loop
// is about to sleep, so that the loop itself arms no timer.
template <class Done> int RunCountingWakeUps(Done done)
{
    QEventLoop loop;
    int wakeUps = 0;
    auto* dispatcher = QAbstractEventDispatcher::instance();
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &loop, [&] { ++wakeUps; });
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, [&] {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(std::chrono::seconds(10), &loop, &QEventLoop::quit);
    loop.exec();
    return wakeUps;
}
