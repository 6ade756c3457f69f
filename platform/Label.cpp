/*
 * Paints a label by filling its background, then drawing its caption centred over the whole widget
 * in the window-text colour; the caption text is kept only in its layout, and the widget holds
 * none of its own.
 */
#include "platform/Label.h"

#include "platform/Bevel.h"

#include <QPainter>

TLabel::TLabel(QWidget* parent) : QWidget(parent), CaptionText(*this, Qt::AlignCenter)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // fills its background itself
}

QString TLabel::Caption() const
{
    return CaptionText.Text();
}

void TLabel::SetCaption(const QString& text)
{
    CaptionText.SetText(text);
}

void TLabel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    FillBackground(painter, *this, colours);
    painter.setPen(colours.color(QPalette::WindowText));
    CaptionText.Draw(painter, rect(), event->rect());
}
