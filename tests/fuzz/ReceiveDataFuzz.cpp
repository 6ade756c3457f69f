// Feeds the receive handler of the real window every chunk of 0 to 64 bytes
// over every earlier content of the receive buffer, and checks what the
// window must show whatever the line delivers.
//
// Input: byte 0 gives the chunk's size (modulo 65); the bytes after it are
// the receive buffer from its start: the chunk, then what an earlier read
// left there. Buffer bytes that the input does not give are zero.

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

namespace {

constexpr std::size_t BufferSize = 64;
constexpr int FieldWidth = 8;

// The application and the one window that every input goes through.
struct TTarget
{
    int Argc = 1;
    char Name[16] = "receive_fuzz";
    char* Argv[2] = {Name, nullptr};
    QApplication App{Argc, Argv};
    TFrmMainWght Form{FrmMainWghtDesc()};
    TCommPortDriver* Driver = Form.Find<TCommPortDriver>(QStringLiteral("PortDriver"));
    TPanel* Total = Form.Find<TPanel>(QStringLiteral("WeightWPanel"));
    TPanel* Flow = Form.Find<TPanel>(QStringLiteral("WeightOPanel"));
    TPanel* Hex = Form.Find<TPanel>(QStringLiteral("InfPanel"));
    TStatusBar* Status = Form.Find<TStatusBar>(QStringLiteral("StatusBar"));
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

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // "." as the decimal separator, as strtod reads it below.
    setenv("LC_ALL", "C.UTF-8", 1);
    Target = std::make_unique<TTarget>();
    // libFuzzer ends with exit(): close the window while Qt's own statics,
    // registered after the global above, still live.
    std::atexit([] { Target.reset(); });
    Target->Form.Find<TTimer>(QStringLiteral("Timer"))->SetEnabled(false);
    Target->Driver->SetComPortInBufSize(BufferSize);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const auto chunkSize = static_cast<std::int32_t>(data[0] % (BufferSize + 1));
    std::array<std::uint8_t, BufferSize> buffer{};
    std::memcpy(buffer.data(), data + 1, std::min(size - 1, BufferSize));

    TTarget& t = *Target;
    const QString totalBefore = t.Total->Caption();
    const QString flowBefore = t.Flow->Caption();
    const QString hexBefore = t.Hex->Caption();
    t.Form.PortDriverReceiveData(t.Driver, buffer.data(), chunkSize);

    if (chunkSize == 0) {
        Require(t.Total->Caption() == totalBefore, "empty chunk changed the total", totalBefore);
        Require(t.Flow->Caption() == flowBefore, "empty chunk changed the flow", flowBefore);
        Require(t.Hex->Caption() == hexBefore, "empty chunk changed the hex line", hexBefore);
        return 0;
    }
    CheckValue(t.Total->Caption(), QStringLiteral(" т"), FromBigEndianSingle(&buffer[0]));
    CheckValue(t.Flow->Caption(), QStringLiteral(" т/час"),
               FromBigEndianSingle(&buffer[4]) * 1125.0f);
    CheckHexLine(t.Hex->Caption(), buffer.data(), static_cast<std::size_t>(chunkSize));
    Require(t.Status->PanelText(0).isEmpty(), "status panel 0 not emptied", t.Status->PanelText(0));
    return 0;
}
