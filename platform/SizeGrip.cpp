#include "platform/SizeGrip.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QStyleOptionSizeGrip>

namespace {

struct TFill
{
    QRect Rect;
    QColor Color;
};

// A paint engine that keeps the solid fills drawn with it, in order, and
// notes whether anything else was drawn, or drawn otherwise than blended
// plainly over what lies below.
class TFillEngine : public QPaintEngine
{
public:
    TFillEngine() : QPaintEngine(QPaintEngine::AllFeatures) {}

    // The fills in the order they were drawn, each rect already moved by the translation in force.
    std::vector<TFill> Fills;
    // Set by any drawing that cannot be replayed as a plain fill; Record then drops the replay.
    bool Other = false;

    bool begin(QPaintDevice*) override { return true; }
    bool end() override { return true; }
    Type type() const override { return QPaintEngine::User; }
    // Only the parts of the state flagged dirty are copied, so the member defaults hold until the
    // painter changes them.
    void updateState(const QPaintEngineState& state) override
    {
        const auto dirty = state.state();
        if (dirty & DirtyPen)
            Pen = state.pen();
        if (dirty & DirtyBrush)
            Brush = state.brush();
        if (dirty & DirtyTransform)
            Transform = state.transform();
        if (dirty & DirtyCompositionMode)
            Plain = state.compositionMode() == QPainter::CompositionMode_SourceOver;
        if (dirty & DirtyOpacity)
            Opaque = state.opacity() == 1.0;
        if (dirty & DirtyClipEnabled)
            Clipped = state.isClipEnabled();
        // A clip region or path marks the drawing clipped even when the same update also carries
        // the enable flag, since a replayed fill is never clipped.
        if (dirty & (DirtyClipRegion | DirtyClipPath))
            Clipped = true;
    }
    void drawRects(const QRect* rects, int rectCount) override
    {
        // A rect is kept only with no outline, a solid brush, at most a translation (so mapRect
        // stays exact), source-over blending, full opacity and no clip; a rotated or
        // half-transparent rect sets Other instead.
        const bool fill = Pen.style() == Qt::NoPen && Brush.style() == Qt::SolidPattern &&
                          Transform.type() <= QTransform::TxTranslate && Plain && Opaque &&
                          !Clipped;
        if (!fill) {
            Other = true;
            return;
        }
        for (int i = 0; i < rectCount; ++i)
            Fills.push_back({Transform.mapRect(rects[i]), Brush.color()});
    }
    void drawRects(const QRectF*, int) override { Other = true; }
    void drawLines(const QLine*, int) override { Other = true; }
    void drawLines(const QLineF*, int) override { Other = true; }
    void drawEllipse(const QRectF&) override { Other = true; }
    void drawEllipse(const QRect&) override { Other = true; }
    void drawPath(const QPainterPath&) override { Other = true; }
    void drawPoints(const QPointF*, int) override { Other = true; }
    void drawPoints(const QPoint*, int) override { Other = true; }
    void drawPolygon(const QPointF*, int, PolygonDrawMode) override { Other = true; }
    void drawPolygon(const QPoint*, int, PolygonDrawMode) override { Other = true; }
    void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override { Other = true; }
    void drawTextItem(const QPointF&, const QTextItem&) override { Other = true; }
    void drawTiledPixmap(const QRectF&, const QPixmap&, const QPointF&) override { Other = true; }
    void drawImage(const QRectF&, const QImage&, const QRectF&, Qt::ImageConversionFlags) override
    {
        Other = true;
    }

private:
    QPen Pen;
    QBrush Brush;
    QTransform Transform;
    bool Plain = true;
    bool Opaque = true;
    bool Clipped = false;
};

// A device of the grip's size and resolution that draws with a TFillEngine.
class TFillDevice : public QPaintDevice
{
public:
    explicit TFillDevice(const QWidget& like) : Like(like) {}

    // Mutable because paintEngine is const yet must hand out an engine that records.
    mutable TFillEngine Engine;

    QPaintEngine* paintEngine() const override { return &Engine; }

protected:
    // Reports the grip's own metrics, so the style lays out its drawing for the same size and
    // resolution as on screen.
    int metric(PaintDeviceMetric metric) const override
    {
        switch (metric) {
        case PdmWidth:
            return Like.width();
        case PdmHeight:
            return Like.height();
        case PdmWidthMM:
            return Like.widthMM();
        case PdmHeightMM:
            return Like.heightMM();
        case PdmNumColors:
            return Like.colorCount();
        case PdmDepth:
            return Like.depth();
        case PdmDpiX:
            return Like.logicalDpiX();
        case PdmDpiY:
            return Like.logicalDpiY();
        case PdmPhysicalDpiX:
            return Like.physicalDpiX();
        case PdmPhysicalDpiY:
            return Like.physicalDpiY();
        case PdmDevicePixelRatio:
            return static_cast<int>(Like.devicePixelRatio());
        case PdmDevicePixelRatioScaled:
            return static_cast<int>(Like.devicePixelRatio() * devicePixelRatioFScale());
        }
        return 0;
    }

private:
    const QWidget& Like;
};

// Fills blended one after the other give the same pixels as the fills
// sorted into layers, each fill in the layer above the highest one it
// overlaps, each layer blended as one image.
std::vector<QImage> Layered(const std::vector<TFill>& fills, QSize size)
{
    // layerOf[i] is the layer of fill i, and layers[k] is the image of layer k.
    std::vector<QImage> layers;
    std::vector<std::size_t> layerOf;
    for (std::size_t i = 0; i < fills.size(); ++i) {
        std::size_t layer = 0;
        // Example: A, then B overlapping A, then C overlapping neither gives A 0, B 1, C 0;
        // overlapping fills keep their order, and fills within one layer never touch each other.
        for (std::size_t j = 0; j < i; ++j)
            if (fills[j].Rect.intersects(fills[i].Rect))
                layer = std::max(layer, layerOf[j] + 1);
        layerOf.push_back(layer);
        // A layer is at most one above an existing one, so it is either present or exactly the
        // next to append.
        if (layer == layers.size()) {
            layers.emplace_back(size, QImage::Format_ARGB32_Premultiplied);
            layers.back().fill(Qt::transparent);
        }
        // The painter ends with this pass of the loop, before a later emplace_back can move the
        // images.
        QPainter painter(&layers[layer]);
        painter.fillRect(fills[i].Rect, fills[i].Color);
    }
    return layers;
}

} // namespace

TSizeGrip::TSizeGrip(QWidget* parent) : QSizeGrip(parent) {}

void TSizeGrip::paintEvent(QPaintEvent* event)
{
    const TLook look = Look();
    // TLook defines only ==, hence the negation.
    if (!(look == Recorded))
        Record(look);
    if (!Fills) {
        QSizeGrip::paintEvent(event);
        return;
    }
    if (!event->region().intersects(Inked))
        return; // none of its fills lies in the part being repainted
    QPainter painter(this);
    const QRect dirty = event->rect();
    // The layers are the grip's size, so the same rect serves as both source and target.
    for (const QImage& layer : Layers)
        painter.drawImage(dirty, layer, dirty);
}

// As QSizeGrip draws itself.
TSizeGrip::TLook TSizeGrip::Look() const
{
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    // initFrom leaves the option's corner unset, so Corner works it out; the palette's cache key
    // changes with its contents.
    return {option.rect, option.state, option.direction, Corner(), option.palette.cacheKey(),
            style()};
}

// The corner of the window that the grip is nearest, as QSizeGrip finds it.
Qt::Corner TSizeGrip::Corner() const
{
    const QWidget* window = this->window();
    const QPoint place = mapTo(window, QPoint(0, 0));
    // Example: in an 800x600 window, a grip at (780, 580) is at the bottom (580 >= 300) and not on
    // the left (780 > 400): BottomRightCorner.
    const bool bottom = place.y() >= window->height() / 2;
    const bool left = place.x() <= window->width() / 2;
    if (left)
        return bottom ? Qt::BottomLeftCorner : Qt::TopLeftCorner;
    return bottom ? Qt::BottomRightCorner : Qt::TopRightCorner;
}

void TSizeGrip::Record(const TLook& look)
{
    QStyleOptionSizeGrip option;
    option.initFrom(this);
    option.corner = look.Corner;
    TFillDevice device(*this);
    {
        QPainter recorder(&device);
        style()->drawControl(QStyle::CE_SizeGrip, &option, &recorder, this);
    }
    Recorded = look;
    Fills = !device.Engine.Other;
    Layers = Fills ? Layered(device.Engine.Fills, size()) : std::vector<QImage>();
    // With no fills, Inked stays empty and paintEvent draws nothing.
    Inked = {};
    for (const TFill& fill : device.Engine.Fills)
        Inked += fill.Rect;
}
