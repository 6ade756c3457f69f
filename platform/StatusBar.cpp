#include "platform/StatusBar.h"

#include "platform/Bevel.h"
#include "platform/CaptionLayout.h"
#include "platform/SizeGrip.h"

#include <QApplication>
#include <QPainter>
#include <algorithm>

namespace {

// The panels start this far below the bar's top edge; their text this far
// from the bevel.
constexpr int TopMargin = 2;
constexpr int TextIndent = 2;

} // namespace

// One text panel of the bar: a lowered bevel round left-aligned text.
class TStatusPanel : public QWidget
{
public:
    // Opaque, so that a new text repaints the panel alone, not the bar behind it.
    explicit TStatusPanel(QWidget* parent)
        : QWidget(parent), Content(*this, Qt::AlignLeft | Qt::AlignVCenter)
    {
        setAttribute(Qt::WA_OpaquePaintEvent); // fills its background itself
    }

    const QString& Text() const { return Content.Text(); }
    void SetText(const QString& text) { Content.SetText(text); }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(this);
        const QPalette& colours = palette();
        FillBackground(painter, *this, colours);
        QRect inside = rect();
        DrawBevel(painter, inside, TBevelCut::bvLowered, 1, colours, event->rect());
        painter.setPen(colours.color(QPalette::WindowText));
        Content.Draw(painter, inside.adjusted(TextIndent, 0, 0, 0), event->rect());
    }

private:
    TCaptionLayout Content;
};

TStatusBar::TStatusBar(QWidget* parent) : QWidget(parent), Grip(new TSizeGrip(this))
{
    setAutoFillBackground(true);
    QPalette colours = palette();
    colours.setColor(QPalette::Window, colours.color(QPalette::Button));
    colours.setColor(QPalette::WindowText, colours.color(QPalette::ButtonText));
    setPalette(colours);
    // The system's status-bar font, not the one the form gives its children.
    QFont system = QApplication::font();
    system.setResolveMask(QFont::AllPropertiesResolved);
    setFont(system);
    connect(this, &QObject::objectNameChanged, this, &TStatusBar::Describe);
}

void TStatusBar::SetPanels(const std::vector<TStatusPanelDesc>& panels)
{
    for (TStatusPanel* panel : Panels)
        delete panel; // a child of the bar, gone from it at once
    Panels.clear();
    Widths.clear();
    for (const TStatusPanelDesc& desc : panels) {
        auto* panel = new TStatusPanel(this);
        panel->SetText(desc.Text);
        panel->show();
        Panels.push_back(panel);
        Widths.push_back(desc.Width);
    }
    Grip->raise();
    Describe();
    Arrange();
}

int TStatusBar::PanelCount() const
{
    return static_cast<int>(Panels.size());
}

QString TStatusBar::PanelText(int index) const
{
    return Panels.at(index)->Text();
}

void TStatusBar::SetPanelText(int index, const QString& text)
{
    Panels.at(index)->SetText(text);
}

// Every panel but the last keeps its width; the last one reaches the right end.
QRect TStatusBar::PanelRect(int index) const
{
    int left = 0;
    for (int i = 0; i < index; ++i)
        left += Widths.at(i);
    const bool last = index + 1 == PanelCount();
    const int panelWidth = last ? std::max(0, width() - left) : Widths.at(index);
    return {left, TopMargin, panelWidth, height() - TopMargin};
}

void TStatusBar::resizeEvent(QResizeEvent*)
{
    Arrange();
}

void TStatusBar::Arrange()
{
    for (int i = 0; i < PanelCount(); ++i)
        Panels[i]->setGeometry(PanelRect(i));
    const QSize grip = Grip->sizeHint();
    Grip->setGeometry(width() - grip.width(), height() - grip.height(), grip.width(),
                      grip.height());
}

void TStatusBar::Describe()
{
    for (std::size_t i = 0; i < Panels.size(); ++i)
        Panels[i]->setAccessibleDescription(QStringLiteral("%1.Panel%2").arg(objectName()).arg(i));
}
