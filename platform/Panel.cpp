/*
 * Paints a panel as background, outer bevel, inner bevel, then caption within the rectangle the
 * bevels leave; bevel setters repaint only on a change, and a left press then left release inside
 * the panel emits OnClick.
 */
#include "platform/Panel.h"

#include "platform/Bevel.h"

#include <QMouseEvent>
#include <QPainter>

TPanel::TPanel(QWidget* parent)
    : QWidget(parent), CaptionText(*this, Qt::AlignCenter, TCaptionFit::Shrink)
{
    setAttribute(Qt::WA_OpaquePaintEvent); // fills its background itself
}

QString TPanel::Caption() const
{
    return CaptionText.Text();
}

void TPanel::SetCaption(const QString& text)
{
    CaptionText.SetText(text);
}

TBevelCut TPanel::BevelOuter() const
{
    return Outer;
}

void TPanel::SetBevelOuter(TBevelCut cut)
{
    SetLook(Outer, cut);
}

TBevelCut TPanel::BevelInner() const
{
    return Inner;
}

void TPanel::SetBevelInner(TBevelCut cut)
{
    SetLook(Inner, cut);
}

int TPanel::BevelWidth() const
{
    return Width;
}

void TPanel::SetBevelWidth(int width)
{
    SetLook(Width, width);
}

void TPanel::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QPalette& colours = palette();
    FillBackground(painter, *this, colours);
    QRect inside = rect();
    // Outer before inner, on the same rectangle: the outer bevel lies along the border and the
    // inner one inside it.
    DrawBevel(painter, inside, Outer, Width, colours, event->rect());
    DrawBevel(painter, inside, Inner, Width, colours, event->rect());
    painter.setPen(colours.color(QPalette::WindowText));
    CaptionText.Draw(painter, inside, event->rect());
}

// A click is a press and a release of the left button over the panel.
void TPanel::mousePressEvent(QMouseEvent* event)
{
    // A press of any other button clears Pressed, so a following left release is not a click.
    Pressed = event->button() == Qt::LeftButton;
}

void TPanel::mouseReleaseEvent(QMouseEvent* event)
{
    // The release must land inside the panel, so dragging out before releasing cancels the click.
    const bool click = Pressed && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    Pressed = false;
    if (click)
        emit OnClick(this);
}
