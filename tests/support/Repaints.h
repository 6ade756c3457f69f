#pragma once

#include <QApplication>
#include <QEvent>
#include <QImage>
#include <QPaintEvent>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <span>

// Counts the paint events of widgets and gathers the regions they paint.
class TRepaints : public QObject
{
public:
    void Watch(QWidget* widget)
    {
        widget->installEventFilter(this);
        Painted[widget];
    }
    // Lets every pending paint happen, then forgets what was painted so far.
    void Settle()
    {
        QApplication::processEvents();
        for (auto& [widget, painted] : Painted)
            painted = {};
    }
    int Count(QWidget* widget) const { return Painted.at(widget).Count; }
    QRegion Region(QWidget* widget) const { return Painted.at(widget).Region; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            auto& painted = Painted[static_cast<QWidget*>(watched)];
            ++painted.Count;
            painted.Region += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    struct TPainted
    {
        int Count = 0;
        QRegion Region;
    };
    std::map<QWidget*, TPainted> Painted;
};

// The pixels of a shown widget as its window holds them after all the
// partial repaints so far, and as the widget draws itself afresh.
inline QImage Shown(QWidget& widget)
{
    QApplication::processEvents();
    QWidget* window = widget.window();
    const QRect place(widget.mapTo(window, QPoint(0, 0)), widget.size());
    return window->screen()
        ->grabWindow(window->winId())
        .toImage()
        .copy(place)
        .convertToFormat(QImage::Format_RGB32);
}

inline QImage Afresh(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Makes each change in turn, and after each expects the widget as its window
// shows it, partial repaints and all, to equal a new widget of its kind given
// the same size, font, colours and caption, drawn afresh.
template <class TCaptioned>
void ExpectEachChangeDrawnAsAfresh(TCaptioned& widget,
                                   std::span<const std::function<void()>> changes)
{
    for (std::size_t i = 0; i < changes.size(); ++i) {
        SCOPED_TRACE(i);
        changes[i]();
        TCaptioned fresh;
        fresh.resize(widget.size());
        fresh.setFont(widget.font());
        fresh.setPalette(widget.palette());
        fresh.SetCaption(widget.Caption());
        EXPECT_EQ(Shown(widget), Afresh(fresh));
    }
}
