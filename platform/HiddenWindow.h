#pragma once

#include "platform/Message.h"
#include "platform/TimerGate.h"

#include <QObject>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QSocketNotifier;

// A window that is never shown and exists to receive timer messages: every
// timer set on it calls the window procedure with WM_TIMER (WParam = the
// timer's identifier); every other event gets the default handling.
class THiddenWindow : public QObject
{
    Q_OBJECT

public:
    using TWindowProc = std::function<void(TMessage&)>;

    // The shortest period granted; a timer asked for 0 ms gets it.
    static constexpr std::chrono::milliseconds ShortestPeriod{10};

    // What a set timer runs with.
    struct TTimerInfo
    {
        std::chrono::milliseconds Period;
        std::chrono::steady_clock::time_point Since; // when it was set
        std::optional<TQuietRule> Rule;              // for a timer gated by a descriptor
    };

    explicit THiddenWindow(TWindowProc windowProc, QObject* parent = nullptr);
    ~THiddenWindow() override;

    // Starts the timer `id`, replacing a timer of the same identifier.
    void SetTimer(std::uintptr_t id, std::uint32_t periodMs);
    // The timer for a window procedure that reads `readyFd`: its messages come
    // when the descriptor's input has gone quiet by `rule`, and at the period
    // only while a read would be full (see TTimerGate). A quiet descriptor
    // costs no wake-ups, and neither does one that has hung up.
    void SetTimer(std::uintptr_t id, std::uint32_t periodMs, int readyFd, TQuietRule rule);
    // A new rule for the gated timer `id`, as when the line's speed changes;
    // nothing happens when it is not set or not gated.
    void SetQuietRule(std::uintptr_t id, TQuietRule rule);
    // Stops the timer `id`; nothing happens when it is not set.
    void KillTimer(std::uintptr_t id);
    // The timer `id` while it is set.
    std::optional<TTimerInfo> Timer(std::uintptr_t id) const;

    // The answer to a message that nobody handles.
    static void DefWindowProc(TMessage& msg);

protected:
    bool event(QEvent* event) override;

private:
    struct TTimerEntry;

    TTimerEntry& AddTimer(std::uintptr_t id, std::uint32_t periodMs);
    void OnReadable(std::uintptr_t id);
    void OnQtTimer(std::uintptr_t id);
    void Follow(std::uintptr_t id, TTimerGate::TStep step);
    void Arm(TTimerEntry& entry, TTimerGate::TTime due);
    void Deliver(std::uintptr_t id);

    TWindowProc WindowProc;
    std::map<std::uintptr_t, TTimerEntry> Timers;
    std::uint64_t TimersSet = 0; // tells a timer from one set later under its identifier
};
