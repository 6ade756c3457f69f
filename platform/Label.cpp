#include "platform/Label.h"

#include <QPainter>

TLabel::TLabel(QWidget* parent) : QWidget(parent)
{
    setAutoFillBackground(true);
}

QString TLabel::Caption() const
{
    return CaptionText;
}

void TLabel::SetCaption(const QString& text)
{
    if (text == CaptionText)
        return;
    CaptionText = text;
    setAccessibleName(text);
    update();
}

void TLabel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, CaptionText);
}
