#include "platform/SizeGrip.h"

#include <QApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QProxyStyle>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A window whose every pixel under the grip differs, so that a grip blended
// otherwise than the style blends it shows.
class TBackdrop : public QWidget
{
public:
    explicit TBackdrop(QColor colour) : Colour(colour) { resize(60, 40); }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        QLinearGradient gradient(0, 0, width(), height());
        gradient.setColorAt(0, Colour);
        gradient.setColorAt(1, Colour.darker(300));
        painter.fillRect(rect(), gradient);
    }

private:
    QColor Colour;
};

// The grip at the window's lower right corner, as a status bar holds it.
template <class TGrip> QImage Drawn(QColor backdrop)
{
    TBackdrop window(backdrop);
    auto* grip = new TGrip(&window);
    const QSize size = grip->sizeHint();
    grip->setGeometry(window.width() - size.width(), window.height() - size.height(), size.width(),
                      size.height());
    window.show();
    QApplication::processEvents();
    QImage first = window.grab().toImage();
    EXPECT_EQ(window.grab().toImage(), first) << "drawn again, the same";
    return first;
}

TEST(SizeGrip, DrawsAsQSizeGripDoesOverAnyBackground)
{
    for (const QColor colour : {QColor(240, 240, 240), QColor(Qt::white), QColor(0, 128, 128),
                                QColor(Qt::black), QColor(200, 30, 90)}) {
        SCOPED_TRACE(colour.name().toStdString());
        EXPECT_EQ(Drawn<TSizeGrip>(colour), Drawn<QSizeGrip>(colour));
    }
}

class TCountingStyle : public QProxyStyle
{
public:
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override
    {
        Asked += element == CE_SizeGrip;
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    mutable int Asked = 0;
};

// The style is asked once for each look of the grip, not at every paint.
TEST(SizeGrip, AsksTheStyleOnceForEachLook)
{
    TCountingStyle style; // outlives the window, which does not own it
    TBackdrop window(Qt::white);
    auto* grip = new TSizeGrip(&window);
    grip->setStyle(&style);
    grip->setGeometry(40, 20, 20, 20);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    grip->repaint();
    grip->repaint();
    EXPECT_EQ(style.Asked, 1);
    QPalette colours = grip->palette();
    colours.setColor(QPalette::Window, Qt::red);
    grip->setPalette(colours);
    grip->repaint();
    grip->repaint();
    EXPECT_EQ(style.Asked, 2) << "a new palette, a new look";
}

} // namespace
