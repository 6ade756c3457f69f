#pragma once

#include "platform/CaptionLayout.h"
#include "platform/FormDesc.h"

#include <QWidget>

// A panel: a bevelled rectangle with a centred caption, drawn whole: a
// caption wider than the panel is drawn in a smaller size of its font. The
// outer bevel lies next to the border, the inner bevel inside it, each
// BevelWidth pixels wide.
class TPanel : public QWidget
{
    Q_OBJECT

public:
    explicit TPanel(QWidget* parent = nullptr);

    QString Caption() const;
    void SetCaption(const QString& text);
    TBevelCut BevelOuter() const;
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const;
    void SetBevelInner(TBevelCut cut);
    int BevelWidth() const;
    void SetBevelWidth(int width);

signals:
    void OnClick(QObject* Sender);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    // Sets a property that the panel's look depends on; repaints only on a change.
    template <class T> void SetLook(T& field, T value)
    {
        if (field == value)
            return;
        field = value;
        update();
    }

    TCaptionLayout CaptionText;
    TBevelCut Outer = TBevelCut::bvRaised;
    TBevelCut Inner = TBevelCut::bvNone;
    int Width = 1;
    bool Pressed = false;
};
