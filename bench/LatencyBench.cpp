// Reply-to-display latency of the real main window: the window runs with its
// own timers and serial component on a pseudo-terminal whose master side this
// program plays. A writer thread sends replies at random moments, each with a
// total of its own, byte by byte at the pace of the wire at 4800 baud, and
// stamps the time just before it writes a reply's last byte. The window's
// thread stamps when the component delivers the reply as one chunk and when
// the total panel has been painted with it and the window's content handed
// to the display.
//
//   flowscale-latency REPLIES
//
// Prints "replies N", then for "chunk" (from the last byte to the reply's
// delivery as one chunk) and "shown" (from the last byte to the panel on
// screen) one line "<name> COUNT MEDIAN P99 MAX", times in milliseconds. A
// reply delivered in pieces is not counted: COUNT of "chunk" is the number
// of replies read whole.

#include "monitor/WghtMain.h"
#include "platform/Panel.h"
#include "platform/SchedulerSlice.h"
#include "serial/CommDrv.h"
#include "support/BigEndianSingle.h"
#include "support/PtyPair.h"
#include "window/FrmMainWghtDesc.h"
#include "window/LeanEventLoop.h"

#include <QApplication>
#include <QEvent>
#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <random>
#include <stdexcept>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using TSteady = std::chrono::steady_clock;
using TTime = TSteady::time_point;

// Replies after the first request whose times are left out: the first
// paints fill the font caches.
constexpr int WarmUp = 10;
// The first total; reply i carries FirstTotal + i, exact as a single.
constexpr float FirstTotal = 1000.0f;
// One byte on the wire at 4800 baud, 8N1.
constexpr std::chrono::nanoseconds CharTime{10 * 1'000'000'000LL / 4800};
// The gaps from a reply's last byte to the next one's first, random so that
// replies fall at every phase of the window's own timers; long enough that
// no two replies share a read, even with the component's quiet time before it.
constexpr int ShortestGapMs = 60;
constexpr int LongestGapMs = 140;

// Writes one byte at a time, a character time apart; returns when the last
// went out, stamped just before its write.
TTime SendPaced(TPtyPair& line, const std::string& bytes)
{
    const TTime start = TSteady::now();
    TTime last = start;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::this_thread::sleep_until(start + static_cast<long>(i) * CharTime);
        last = TSteady::now();
        line.Send(bytes.substr(i, 1));
    }
    return last;
}

float TotalOf(const void* chunk)
{
    return FromBigEndianSingle(chunk);
}

struct TStamps
{
    std::vector<TTime> Written; // when the last byte of each reply went out
    std::vector<std::optional<TTime>> Delivered;
    std::vector<std::optional<TTime>> Shown;
};

// Sends the replies once the window has opened the port, then ends the loop.
void WriteReplies(TPtyPair& line, TStamps& stamps, std::atomic<bool>& stop)
{
    while (!stop && line.Receive(1, std::chrono::milliseconds(100)).empty()) {
    }
    std::mt19937 random(7);
    std::uniform_int_distribution<int> gap(ShortestGapMs, LongestGapMs);
    for (std::size_t i = 0; i < stamps.Written.size() && !stop; ++i) {
        const std::string reply =
            BigEndianSingle(FirstTotal + static_cast<float>(i)) + BigEndianSingle(0.4f);
        stamps.Written[i] = SendPaced(line, reply);
        const auto next = TSteady::now() + std::chrono::milliseconds(gap(random));
        // Takes the window's requests meanwhile.
        line.Receive(SIZE_MAX, std::chrono::ceil<std::chrono::milliseconds>(next - TSteady::now()));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// Stamps, when the outermost event that painted the total panel has been
// handled, that panel's caption as shown: the repaint is done and the window's
// new content has gone to the display.
class TShowWatch : public QApplication
{
public:
    using QApplication::QApplication;

    void Watch(TPanel* panel, std::function<void(const QString&, TTime)> shown)
    {
        Panel = panel;
        OnShown = std::move(shown);
    }

    bool notify(QObject* receiver, QEvent* event) override
    {
        if (receiver == Panel && event->type() == QEvent::Paint)
            PaintedCaption = Panel->Caption();
        ++Depth;
        const bool handled = QApplication::notify(receiver, event);
        if (--Depth == 0 && PaintedCaption) {
            OnShown(*PaintedCaption, TSteady::now());
            PaintedCaption.reset();
        }
        return handled;
    }

private:
    TPanel* Panel = nullptr;
    std::function<void(const QString&, TTime)> OnShown;
    int Depth = 0;
    std::optional<QString> PaintedCaption;
};

struct TSummary
{
    double Median, P99, Max;
    std::size_t Count;
};

TSummary Summarise(const TStamps& stamps, const std::vector<std::optional<TTime>>& at)
{
    std::vector<double> ms;
    for (std::size_t i = WarmUp; i < at.size(); ++i)
        if (at[i])
            ms.push_back(
                std::chrono::duration<double, std::milli>(*at[i] - stamps.Written[i]).count());
    if (ms.empty())
        return {0, 0, 0, 0};
    std::sort(ms.begin(), ms.end());
    const auto rank = [&](double q) {
        return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * (ms.size() - 1) + 0.5))];
    };
    return {rank(0.5), rank(0.99), ms.back(), ms.size()};
}

} // namespace

int main(int argc, char** argv)
{
    UseLeanEventLoop(); // as the program itself
    UseShortSchedulerSlice();
    TShowWatch app(argc, argv);
    const int replies = argc == 2 ? std::atoi(argv[1]) : 0;
    if (replies <= WarmUp) {
        std::fprintf(stderr, "usage: flowscale-latency REPLIES (more than %d)\n", WarmUp);
        return EXIT_FAILURE;
    }
    TPtyPair line; // the far end of COM1
    setenv("FLOWSCALE_COM1", line.SlavePath().c_str(), 1);
    for (const char* port : {"FLOWSCALE_COM2", "FLOWSCALE_COM3", "FLOWSCALE_COM4"})
        setenv(port, "/nonexistent", 1);

    TStamps stamps{std::vector<TTime>(replies), std::vector<std::optional<TTime>>(replies),
                   std::vector<std::optional<TTime>>(replies)};
    std::map<QString, std::size_t> replyOfCaption;

    TFrmMainWght window(FrmMainWghtDesc());
    auto* panel = &window.Control<TPanel>(QStringLiteral("WeightWPanel"));
    auto* driver = &window.Control<TCommPortDriver>(QStringLiteral("PortDriver"));
    // Connected after the window's own handler, so the caption is already set.
    QObject::connect(driver, &TCommPortDriver::OnReceiveData,
                     [&](QObject*, const void* data, std::int32_t size) {
                         const auto now = TSteady::now();
                         const float index = TotalOf(data) - FirstTotal;
                         if (size != 8 || index < 0 || index >= static_cast<float>(replies))
                             return;
                         const auto i = static_cast<std::size_t>(index);
                         stamps.Delivered[i] = now;
                         replyOfCaption[panel->Caption()] = i;
                     });
    app.Watch(panel, [&](const QString& caption, TTime now) {
        const auto found = replyOfCaption.find(caption);
        if (found != replyOfCaption.end() && !stamps.Shown[found->second])
            stamps.Shown[found->second] = now;
    });
    window.show();

    std::atomic<bool> stop{false};
    std::thread writer(WriteReplies, std::ref(line), std::ref(stamps), std::ref(stop));
    QApplication::exec();
    stop = true;
    writer.join();

    std::printf("replies %d\n", replies - WarmUp);
    const std::pair<const char*, const std::vector<std::optional<TTime>>*> figures[] = {
        {"chunk", &stamps.Delivered}, {"shown", &stamps.Shown}};
    for (const auto& [name, at] : figures) {
        const TSummary s = Summarise(stamps, *at);
        std::printf("%s %zu %.3f %.3f %.3f\n", name, s.Count, s.Median, s.P99, s.Max);
    }
    return EXIT_SUCCESS;
}
