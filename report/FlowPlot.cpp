/*
 * Draws a period's flow as a print-sized image. The constructor folds every minute summary and
 * every reading into one column per pixel of the plot's width, keeping the lowest and highest flow
 * and a weighted sum for the mean. It also adds the minutes' lost link to the outages and picks
 * the flow scale. Draw then paints layers in order: outage shading, grid and axes, flow, row
 * tonnes, legend. Each layer goes over the ones before, and all of them place things through X and
 * Y.
 */
#include "report/FlowPlot.h"

#include "report/ReportText.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <ctime>

namespace {

using namespace std::chrono;

const QColor Ink(30, 30, 30);
const QColor Grid(215, 215, 215);
const QColor Bound(120, 120, 120);
const QColor FlowLine(20, 60, 160);
const QColor FlowBand(165, 195, 240);
const QColor NoLink(245, 190, 190);

// Readings further apart than this are not joined by the flow line: the
// monitor was not recording, or the link was down, in between.
constexpr TMillis Joinable = 60'000;

QFont Font(double pixels, bool bold = false)
{
    QFont font("DejaVu Sans");
    font.setPixelSize(static_cast<int>(pixels));
    font.setBold(bold);
    return font;
}

// 1, 2 or 5 times a power of ten, at least `rough`.
double NiceStep(double rough)
{
    // Rough must be above zero, and the constructor passes at least 1/6. For 0.37 the power is
    // 0.1: 0.1 and 0.2 fall short, so 0.5 is returned. For 7 the power is 1: 1, 2 and 5 fall
    // short, so 10 is returned.
    const double power = std::pow(10.0, std::floor(std::log10(rough)));
    for (const double factor : {1.0, 2.0, 5.0})
        if (factor * power >= rough)
            return factor * power;
    return 10.0 * power;
}

QString Local(TMillis moment, const char* format)
{
    const std::time_t seconds = static_cast<std::time_t>(moment / 1000);
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[64];
    std::strftime(text, sizeof text, format, &local);
    return QString::fromLocal8Bit(text);
}

} // namespace

// Margins of 110 pixels left for the flow labels, 80 above for the title, 40 right and 140 below
// for the time labels, axis title and legend. That leaves a plot of 1450 by 680 pixels, and so
// 1450 columns.
const QRectF TFlowPlot::Plot(110, 80, Width - 110 - 40, Height - 80 - 140);

TFlowPlot::TFlowPlot(TSpan period, const std::vector<TRow>& rows, const TRecordData& data,
                     std::string separator)
    : Period(period), Rows(rows), Outages(data.Outages),
      Columns(static_cast<std::size_t>(Plot.width())), Filled(Columns.size(), false),
      Separator(std::move(separator))
{
    // The lost seconds are placed from the minute's start, wherever in the minute they happened:
    // 12.5 s becomes 12,500 ms from the start.
    for (const TMinute& minute : data.Minutes) {
        if (minute.LinkLostSeconds > 0)
            Outages.push_back(
                {minute.Start, minute.Start + std::llround(minute.LinkLostSeconds * 1000)});
        // Only minutes with all three flow figures count. The mean is weighted by the minute's
        // readings, so a busy minute outweighs a lone reading in the same column.
        if (minute.FlowMin && minute.FlowMean && minute.FlowMax)
            Gather(minute.Start, *minute.FlowMin, *minute.FlowMean, *minute.FlowMax,
                   minute.Readings);
    }
    Outages = TTally::Joined(Outages);
    // A reading is its own lowest, mean and highest, with the weight of one reading.
    for (const TReading& reading : data.Readings)
        if (reading.Flow)
            Gather(reading.Time, *reading.Flow, *reading.Flow, *reading.Flow, 1.0);
    double highest = 0.0;
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Filled[i])
            highest = std::max(highest, Columns[i].High);
    // Ten percent above the highest flow, at least 1, split into about six nice steps, with the
    // top rounded up to a whole step. A highest of 230 gives 253; 253 / 6 is 42.2, so the step is
    // 50 and the top 300. FlowTop is thus at least 1, which Y divides by.
    FlowStep = NiceStep(std::max(highest * 1.1, 1.0) / 6.0);
    FlowTop = FlowStep * std::ceil(std::max(highest * 1.1, 1.0) / FlowStep);
}

void TFlowPlot::Gather(TMillis moment, double low, double mean, double high, double weight)
{
    // A not-a-number or infinite value would spoil the column's minimum, maximum and sum.
    if (!std::isfinite(low) || !std::isfinite(mean) || !std::isfinite(high))
        return;
    // The offset from the plot's left edge, truncated: 3.7 is column 3. A moment at the period's
    // end maps to 1450 and goes into the last column, and one before the start goes into the
    // first.
    const auto index = static_cast<std::size_t>(
        std::clamp(X(moment) - Plot.left(), 0.0, static_cast<double>(Columns.size() - 1)));
    TColumn& column = Columns[index];
    // The first value replaces the zeros, which would otherwise stay the lowest flow.
    if (!Filled[index])
        column = {low, high, 0.0, 0.0};
    Filled[index] = true;
    column.Low = std::min(column.Low, low);
    column.High = std::max(column.High, high);
    column.Sum += mean * weight;
    column.Weight += weight;
}

// Nothing is clamped: moments outside the period fall outside the plot. An empty period would
// divide by zero.
double TFlowPlot::X(TMillis moment) const
{
    return Plot.left() + Plot.width() * static_cast<double>(moment - Period.Start) /
                             static_cast<double>(Period.End - Period.Start);
}

// Negative flows land on the bottom edge and flows above FlowTop on the top edge.
double TFlowPlot::Y(double flow) const
{
    return Plot.bottom() - Plot.height() * std::clamp(flow, 0.0, FlowTop) / FlowTop;
}

QString TFlowPlot::Number(double value, int decimals) const
{
    return QString::fromStdString(TReportText::Number(value, decimals, Separator));
}

QImage TFlowPlot::Draw() const
{
    QImage image(Width, Height, QImage::Format_RGB32);
    // 150 dots an inch: the size at which it prints.
    image.setDotsPerMeterX(5906);
    image.setDotsPerMeterY(5906);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Shading first, so the grid, flow and labels lie over it. Each outage is at least one pixel
    // wide, so a short one still shows.
    for (const TSpan& outage : Outages) {
        const double left = X(outage.Start);
        painter.fillRect(
            QRectF(left, Plot.top(), std::max(X(outage.End) - left, 1.0), Plot.height()), NoLink);
    }
    DrawAxes(painter);
    DrawFlow(painter);
    DrawTonnes(painter);
    DrawLegend(painter);
    return image;
}

void TFlowPlot::DrawAxes(QPainter& painter) const
{
    double tonnes = 0.0;
    for (const TRow& row : Rows)
        tonnes += row.Tonnes;
    painter.setPen(Ink);
    painter.setFont(Font(24, true));
    painter.drawText(QRectF(0, 14, Width, 40), Qt::AlignCenter,
                     QString("Flow from %1 to %2: %3 t")
                         .arg(QString::fromStdString(TLocalTime::Text(Period.Start)),
                              QString::fromStdString(TLocalTime::Text(Period.End)),
                              Number(tonnes, 1)));
    painter.setFont(Font(16));
    // Half a step of slack keeps the top line from being lost to rounding in the repeated
    // additions. A step of 50 and a top of 300 give seven lines, 0 to 300.
    for (double flow = 0.0; flow <= FlowTop + FlowStep / 2; flow += FlowStep) {
        const double y = Y(flow);
        painter.setPen(Grid);
        painter.drawLine(QPointF(Plot.left(), y), QPointF(Plot.right(), y));
        painter.setPen(Ink);
        painter.drawText(QRectF(0, y - 12, Plot.left() - 10, 24), Qt::AlignRight | Qt::AlignVCenter,
                         Number(flow, FlowStep < 1.0 ? 1 : 0));
    }
    painter.save();
    painter.translate(24, Plot.center().y());
    painter.rotate(-90);
    painter.setFont(Font(18, true));
    painter.drawText(QRectF(-200, -14, 400, 28), Qt::AlignCenter, "Flow, t/h");
    painter.restore();
    DrawTimeAxis(painter);
    painter.setPen(QPen(Ink, 1.5));
    painter.drawRect(Plot);
}

void TFlowPlot::DrawTimeAxis(QPainter& painter) const
{
    // Ticks every 1, 2, 3, 6 or 12 hours, or every 1, 2, 7, 14 or 28 days, at
    // least 90 pixels apart.
    const double hours = static_cast<double>(Period.End - Period.Start) / 3'600'000.0;
    // The first hour step reaching 90 pixels wins, else ticks are daily. Seven days are 8.6 pixels
    // an hour, so 12 hours (104 pixels) is the first to fit. Sixty days are about 1 pixel an hour,
    // so the day loop takes 7 days (169 pixels).
    int step = 24;
    for (const int candidate : {1, 2, 3, 6, 12})
        if (Plot.width() / hours * candidate >= 90) {
            step = candidate;
            break;
        }
    int dayStep = 28;
    for (const int candidate : {1, 2, 7, 14})
        if (Plot.width() / hours * 24 * candidate >= 90) {
            dayStep = candidate;
            break;
        }
    if (step < 24)
        dayStep = 1;
    // Ticks come from TLocalTime::At for each local day, so after a clock change they stay on
    // local hours. Ticks outside the period are skipped below.
    const sys_days first = sys_days(TLocalTime::DayOf(Period.Start));
    const sys_days last = sys_days(TLocalTime::DayOf(Period.End));
    painter.setFont(Font(15));
    const QFontMetricsF metrics(painter.font());
    double free = 0.0;
    for (sys_days day = first; day <= last; day += days(dayStep))
        for (int hour = 0; hour < 24; hour += step) {
            const TMillis tick = TLocalTime::At(year_month_day(day), hour * 60);
            if (tick < Period.Start || tick > Period.End)
                continue;
            const double x = X(tick);
            painter.setPen(Grid);
            painter.drawLine(QPointF(x, Plot.top()), QPointF(x, Plot.bottom()));
            const QString upper = step == 24 ? Local(tick, "%a") : Local(tick, "%H:%M");
            // The date under the first tick of each day, and under the first of all.
            const bool dated = step == 24 || hour < step || free == 0.0;
            const QString lower = dated ? Local(tick, "%Y-%m-%d") : QString();
            // Each label reserves 6 pixels beyond its wider line on both sides, keeping neighbours
            // at least 12 pixels apart.
            const double half =
                std::max(metrics.horizontalAdvance(upper), metrics.horizontalAdvance(lower)) / 2 +
                6;
            // An overlapping label is left out along with its tick mark; its grid line is already
            // drawn.
            if (x - half < free)
                continue;
            free = x + half;
            painter.setPen(Ink);
            painter.drawLine(QPointF(x, Plot.bottom()), QPointF(x, Plot.bottom() + 6));
            // Labels at the picture's edges move inwards rather than be cut.
            const double centre = std::clamp(x, half, Width - half);
            painter.drawText(QRectF(centre - half, Plot.bottom() + 8, 2 * half, 20),
                             Qt::AlignCenter, upper);
            painter.drawText(QRectF(centre - half, Plot.bottom() + 28, 2 * half, 20),
                             Qt::AlignCenter, lower);
        }
    painter.setPen(Ink);
    painter.setFont(Font(18, true));
    painter.drawText(QRectF(Plot.left(), Plot.bottom() + 52, Plot.width(), 28), Qt::AlignCenter,
                     "Local time (" + Local(Period.End, "%Z") + ")");
}

void TFlowPlot::DrawFlow(QPainter& painter) const
{
    // The time one column covers. For seven days this is about 417,000 ms, so any empty column
    // breaks the line. For one day it is about 59,600 ms, where one empty column is still joined
    // and two are not.
    const double columnMillis =
        static_cast<double>(Period.End - Period.Start) / static_cast<double>(Columns.size());
    painter.setPen(QPen(FlowBand, 1.0));
    for (std::size_t i = 0; i < Columns.size(); ++i)
        if (Filled[i]) {
            const double x = Plot.left() + static_cast<double>(i) + 0.5;
            painter.drawLine(QPointF(x, Y(Columns[i].Low)), QPointF(x, Y(Columns[i].High)));
        }
    QPainterPath line;
    std::optional<std::size_t> previous;
    for (std::size_t i = 0; i < Columns.size(); ++i) {
        if (!Filled[i])
            continue;
        // A column whose weights sum to zero, from minutes that counted no readings, is drawn at
        // its highest flow.
        const double mean =
            Columns[i].Weight > 0 ? Columns[i].Sum / Columns[i].Weight : Columns[i].High;
        const QPointF point(Plot.left() + static_cast<double>(i) + 0.5, Y(mean));
        const bool joined =
            previous && static_cast<double>(i - *previous - 1) * columnMillis <= Joinable;
        // A reading on its own is drawn as a dot: a round cap on a line of no length.
        if (!joined)
            line.moveTo(point - QPointF(0.01, 0));
        line.lineTo(point);
        previous = i;
    }
    painter.setPen(QPen(FlowLine, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPath(line);
}

void TFlowPlot::DrawTonnes(QPainter& painter) const
{
    painter.setFont(Font(16, true));
    const QFontMetricsF metrics(painter.font());
    for (const TRow& row : Rows) {
        const double left = X(row.Span.Start);
        const double right = X(row.Span.End);
        if (row.Span.Start > Period.Start) {
            painter.setPen(QPen(Bound, 1.0, Qt::DashLine));
            painter.drawLine(QPointF(left, Plot.top()), QPointF(left, Plot.bottom()));
        }
        const QString text = Number(row.Tonnes, 1) + " t" + (row.TotalFalls > 0 ? "*" : "");
        const double width = metrics.horizontalAdvance(text) + 8;
        const double height = metrics.height() + 4;
        painter.save();
        // Horizontal when the text fits across the row. Otherwise upright, if the row is at least
        // as wide as a line is high. Otherwise the label is left out; a 60-pixel label over a
        // 40-pixel row with 22-pixel lines stands upright.
        if (right - left >= width) {
            painter.translate((left + right) / 2, Plot.top() + 4 + height / 2);
        } else if (right - left >= height) {
            painter.translate((left + right) / 2, Plot.top() + 4 + width / 2);
            painter.rotate(-90);
        } else {
            painter.restore();
            continue;
        }
        const QRectF box(-width / 2, -height / 2, width, height);
        painter.fillRect(box, QColor(255, 255, 255, 220));
        painter.setPen(Ink);
        painter.drawText(box, Qt::AlignCenter, text);
        painter.restore();
    }
}

void TFlowPlot::DrawLegend(QPainter& painter) const
{
    painter.setFont(Font(15));
    const QFontMetricsF metrics(painter.font());
    const double y = Height - 30;
    double x = Plot.left();
    // Each swatch is drawn at x before the call. The call steps past the swatch, writes the text
    // and leaves 30 pixels before the next swatch.
    const auto entry = [&](const QString& text) {
        x += 30;
        painter.setPen(Ink);
        painter.drawText(QPointF(x, y + 5), text);
        x += metrics.horizontalAdvance(text) + 30;
    };
    painter.setPen(QPen(FlowLine, 2.5));
    painter.drawLine(QPointF(x, y), QPointF(x + 24, y));
    entry("flow, mean");
    painter.fillRect(QRectF(x, y - 8, 24, 16), FlowBand);
    entry("flow, lowest to highest");
    painter.fillRect(QRectF(x, y - 8, 24, 16), NoLink);
    entry("no link");
    painter.setPen(QPen(Bound, 1.0, Qt::DashLine));
    painter.drawLine(QPointF(x + 12, y - 10), QPointF(x + 12, y + 10));
    entry("rows, with their tonnes (* the total fell)");
}
