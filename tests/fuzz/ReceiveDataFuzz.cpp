// Feeds the receive handler of the real window any series of chunks of 0 to
// 64 bytes, with poll requests between them, and checks what the window must
// show whatever the line delivers: the values of the reply that a chunk
// completed, eight bytes gathered since the last request (bytes past the
// eighth dropped, up to the end of a chunk that did not fill its read), or
// the values and status as they were.
//
// Input: records of a header byte and the chunk's bytes. The header's top
// bit asks for a tick (which sends a request, or tries to) before the chunk;
// its other bits give the chunk's size modulo 65. The last chunk may come
// short of its size when the input ends.

#include "monitor/WghtMain.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"
#include "platform/Timer.h"
#include "serial/CommDrv.h"
#include "support/BigEndianSingle.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QRegularExpression>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace {

constexpr std::size_t BufferSize = 64;
constexpr std::size_t ReplySize = 8;
constexpr std::uint8_t TickBit = 0x80;
constexpr int FieldWidth = 8;

// Ticks sound their alarms' bursts into nothing.
class TSilentBeep : public TBeep
{
public:
    void MessageBeep() const override {}
};

// The application and the one window that every input goes through.
struct TTarget
{
    int Argc = 1;
    char Name[16] = "receive_fuzz";
    char* Argv[2] = {Name, nullptr};
    QApplication App{Argc, Argv};
    TClock Clock;
    TSilentBeep Beep;
    TFrmMainWght Form{FrmMainWghtDesc(), Clock, Beep};
    TCommPortDriver* Driver = &Form.Control<TCommPortDriver>(QStringLiteral("PortDriver"));
    TPanel* Total = &Form.Control<TPanel>(QStringLiteral("WeightWPanel"));
    TPanel* Flow = &Form.Control<TPanel>(QStringLiteral("WeightOPanel"));
    TPanel* Hex = &Form.Control<TPanel>(QStringLiteral("InfPanel"));
    TStatusBar* Status = &Form.Control<TStatusBar>(QStringLiteral("StatusBar"));
};

std::unique_ptr<TTarget> Target;

void Require(bool holds, const char* what, const QString& text)
{
    if (holds)
        return;
    std::fprintf(stderr, "receive_fuzz: %s: \"%s\"\n", what, text.toUtf8().constData());
    std::abort();
}

// The caption " <value> <unit>" shows value: right-aligned in at least eight
// characters, in fixed notation with three decimals below 10^18 (within
// rounding of the value), in scientific form from there on, INF or NAN
// where there are no digits.
void CheckValue(const QString& caption, const QString& unit, float value)
{
    Require(caption.startsWith(' '), "no leading space", caption);
    Require(caption.endsWith(unit), "wrong unit", caption);
    const QString field = caption.mid(1, caption.size() - 1 - unit.size());
    Require(field.size() >= FieldWidth, "shorter than eight characters", caption);
    const QString text = field.trimmed();
    Require(field.size() == FieldWidth || !field.startsWith(' '), "padded past eight", caption);
    Require(field.endsWith(text), "not right-aligned", caption);

    if (std::isnan(value)) {
        Require(text == QLatin1String("NAN"), "NaN not shown as NAN", caption);
        return;
    }
    if (std::isinf(value)) {
        Require(text == QLatin1String(value < 0 ? "-INF" : "INF"), "infinity misshown", caption);
        return;
    }

    static const QRegularExpression fixed(QStringLiteral("^-?(0|[1-9][0-9]*)\\.[0-9]{3}$"));
    static const QRegularExpression scientific(
        QStringLiteral("^-?[1-9](\\.[0-9]{0,16}[1-9])?E(1[89]|[2-9][0-9]|[1-9][0-9]{2,})$"));
    const double magnitude = std::fabs(static_cast<double>(value));
    const bool large = magnitude >= 1e18;
    Require((large ? scientific : fixed).match(text).hasMatch(), "malformed number", caption);
    Require(text != QLatin1String("-0.000"), "minus on a zero", caption);

    const double shown = std::strtod(text.toLatin1().constData(), nullptr);
    const double error = std::fabs(shown - static_cast<double>(value));
    // Half a thousandth from rounding, plus what strtod loses in the last bit.
    const double bound = large ? magnitude * 1e-15 : 0.0005 + 1e-9;
    Require(error <= bound, "value differs from the float", caption);
}

void CheckHexLine(const QString& line, const std::uint8_t* chunk, std::size_t size)
{
    static constexpr char Digits[] = "0123456789ABCDEF";
    QString expected;
    for (std::size_t i = 0; i < size; ++i) {
        expected += QLatin1Char(Digits[chunk[i] >> 4]);
        expected += QLatin1Char(Digits[chunk[i] & 0x0F]);
    }
    Require(line == expected, "hex line is not the chunk", line);
}

// What the window holds of the reply being gathered since the last request.
struct TGathering
{
    std::string Bytes;
    bool Dropping = false; // what comes is the rest of a completed reply's transmission
};

// The reply that a chunk completes, if any; the chunk filled its read when full.
std::optional<std::string> Gather(TGathering& g, const std::uint8_t* chunk, std::size_t size,
                                  bool full)
{
    if (g.Dropping) {
        g.Dropping = full;
        return std::nullopt;
    }
    g.Bytes.append(reinterpret_cast<const char*>(chunk),
                   std::min(size, ReplySize - g.Bytes.size()));
    if (g.Bytes.size() < ReplySize)
        return std::nullopt;
    g.Dropping = full;
    return std::exchange(g.Bytes, {});
}

} // namespace

// One chunk after an optional tick, checked against the bytes gathered since
// the last request.
void Deliver(TTarget& t, TGathering& gathering, bool tick, const std::uint8_t* chunk,
             std::size_t size)
{
    if (tick) {
        t.Form.TimerTimer(nullptr); // every port fails to open: each tick tries a request
        gathering = {};
    }
    const QString totalBefore = t.Total->Caption();
    const QString flowBefore = t.Flow->Caption();
    const QString hexBefore = t.Hex->Caption();
    const QString statusBefore = t.Status->PanelText(0);
    std::array<std::uint8_t, BufferSize> buffer{}; // the component's, with nothing past the chunk
    std::copy_n(chunk, size, buffer.begin());
    t.Form.PortDriverReceiveData(t.Driver, buffer.data(), static_cast<std::int32_t>(size));

    if (size == 0) {
        Require(t.Total->Caption() == totalBefore, "empty chunk changed the total", totalBefore);
        Require(t.Flow->Caption() == flowBefore, "empty chunk changed the flow", flowBefore);
        Require(t.Hex->Caption() == hexBefore, "empty chunk changed the hex line", hexBefore);
        return;
    }
    CheckHexLine(t.Hex->Caption(), chunk, size);

    const auto reply = Gather(gathering, chunk, size, size == BufferSize);
    if (!reply) {
        Require(t.Total->Caption() == totalBefore, "part of a reply changed the total",
                t.Total->Caption());
        Require(t.Flow->Caption() == flowBefore, "part of a reply changed the flow",
                t.Flow->Caption());
        Require(t.Status->PanelText(0) == statusBefore, "part of a reply changed status panel 0",
                t.Status->PanelText(0));
        return;
    }
    Require(t.Status->PanelText(0).isEmpty(), "status panel 0 not emptied", t.Status->PanelText(0));
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(reply->data());
    CheckValue(t.Total->Caption(), QStringLiteral(" т"), FromBigEndianSingle(bytes));
    CheckValue(t.Flow->Caption(), QStringLiteral(" т/час"),
               FromBigEndianSingle(bytes + 4) * 1125.0f);
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // "." as the decimal separator, as strtod reads it below.
    setenv("LC_ALL", "C.UTF-8", 1);
    // No port opens, and no real one is ever written to.
    for (const char* port :
         {"FLOWSCALE_COM1", "FLOWSCALE_COM2", "FLOWSCALE_COM3", "FLOWSCALE_COM4"})
        setenv(port, "/nonexistent/flowscale-fuzz-port", 1);
    Target = std::make_unique<TTarget>();
    // libFuzzer ends with exit(): close the window while Qt's own statics,
    // registered after the global above, still live.
    std::atexit([] { Target.reset(); });
    Target->Form.Control<TTimer>(QStringLiteral("Timer")).SetEnabled(false);
    Target->Driver->SetComPortInBufSize(BufferSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TTarget& t = *Target;
    // Each input starts with a request, so that it shows the same whatever came before it.
    t.Form.TimerTimer(nullptr);
    TGathering gathering;
    for (std::size_t at = 0; at < size;) {
        const std::uint8_t header = data[at++];
        const std::size_t chunk =
            std::min<std::size_t>((header & ~TickBit) % (BufferSize + 1), size - at);
        Deliver(t, gathering, (header & TickBit) != 0, data + at, chunk);
        at += chunk;
    }
    return 0;
}
