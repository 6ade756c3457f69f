#pragma once

#include <QImage>
#include <QPalette>
#include <QRegion>
#include <QSizeGrip>
#include <QStyle>
#include <vector>

// The size grip, drawn from what the style draws for it: the style's drawing
// is recorded once for each look, and where it is nothing but solid fills
// (as with Qt's own styles) it is replayed as layers of those fills, one
// image each, blended as the fills are; a grip painted a second time then
// costs a blit or two rather than the style's thirty fills. Any other
// drawing the style is asked for at every paint.
class TSizeGrip : public QSizeGrip
{
public:
    explicit TSizeGrip(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // What the style's drawing of the grip depends on.
    struct TLook
    {
        QRect Rect;
        QStyle::State State;
        Qt::LayoutDirection Direction;
        Qt::Corner Corner;
        qint64 Palette;
        const QStyle* Style;
        friend bool operator==(const TLook&, const TLook&) = default;
    };
    TLook Look() const;
    Qt::Corner Corner() const;
    void Record(const TLook& look);

    TLook Recorded{};
    bool Fills = false;         // whether the recording is fills alone
    std::vector<QImage> Layers; // the fills, in the order they are blended
    QRegion Inked;              // where the fills lie
};
