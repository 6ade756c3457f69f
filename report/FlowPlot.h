#pragma once

#include "report/Tally.h"

#include <QImage>
#include <QRectF>
#include <string>
#include <vector>

// The picture of a period: the flow over time, the time without link
// shaded, and each row's tonnes written over its stretch of time. Drawn
// for print: 1600 x 900 pixels, at 150 dots an inch about 27 cm wide.
class TFlowPlot
{
public:
    TFlowPlot(TSpan period, const std::vector<TRow>& rows, const TRecordData& data,
              std::string separator);

    QImage Draw() const;

    // Where a moment and a flow are drawn, for the tests that read the
    // picture back.
    double X(TMillis moment) const;
    double Y(double flow) const;
    static constexpr int Width = 1600;
    static constexpr int Height = 900;
    static const QRectF Plot;

private:
    // The range of the flow, the low and high end and the mean, in one
    // column of pixels.
    struct TColumn
    {
        double Low = 0.0;
        double High = 0.0;
        double Sum = 0.0;
        double Weight = 0.0;
    };

    void Gather(TMillis moment, double low, double mean, double high, double weight);
    void DrawAxes(class QPainter& painter) const;
    void DrawTimeAxis(QPainter& painter) const;
    void DrawFlow(QPainter& painter) const;
    void DrawTonnes(QPainter& painter) const;
    void DrawLegend(QPainter& painter) const;
    QString Number(double value, int decimals) const;

    TSpan Period;
    std::vector<TRow> Rows;
    std::vector<TSpan> Outages;
    std::vector<TColumn> Columns;
    std::vector<bool> Filled;
    std::string Separator;
    double FlowTop = 0.0;
    double FlowStep = 0.0;
};
