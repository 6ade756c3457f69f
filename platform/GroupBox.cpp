#include "platform/GroupBox.h"

#include <QPainter>

namespace {

// The caption starts this far from the left edge, with a gap of the box's
// colour around it that breaks the frame.
constexpr int CaptionIndent = 8;
constexpr int CaptionGap = 2;

} // namespace

TGroupBox::TGroupBox(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

QString TGroupBox::Caption() const
{
    return CaptionText;
}

void TGroupBox::SetCaption(const QString& text)
{
    if (text == CaptionText)
        return;
    CaptionText = text;
    setAccessibleName(text);
    update();
}

// An etched frame (a shadow line with a light line just inside and below
// it) whose top runs through the middle of the caption.
void TGroupBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const int top = metrics.height() / 2;
    // drawRect strokes one pixel beyond the rectangle's size, hence the 2.
    const QRect frame(0, top, width() - 2, height() - top - 2);
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Dark));
    painter.drawRect(frame);
    if (CaptionText.isEmpty())
        return;
    const QRect text(CaptionIndent, 0, metrics.horizontalAdvance(CaptionText), metrics.height());
    painter.fillRect(text.adjusted(-CaptionGap, 0, CaptionGap, 0),
                     palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, CaptionText);
}
