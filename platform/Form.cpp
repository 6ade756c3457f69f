#include "platform/Form.h"

#include "platform/GroupBox.h"
#include "platform/Label.h"
#include "platform/Panel.h"
#include "platform/StatusBar.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <stdexcept>

namespace {

QFont MakeFont(const TFontDesc& desc)
{
    QFont font;
    // Where the family is missing, DejaVu Sans stands in, whatever other fonts
    // the machine has.
    font.setFamilies({desc.Name, QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(desc.PixelHeight);
    font.setBold(desc.Bold);
    font.setItalic(desc.Italic);
    return font;
}

// Background and text colour; an invalid colour is the platform's face colour.
QPalette MakePalette(const QColor& color, const QColor& textColor)
{
    QPalette colours;
    colours.setColor(QPalette::Window,
                     color.isValid() ? color : QApplication::palette().color(QPalette::Button));
    colours.setColor(QPalette::WindowText, textColor);
    return colours;
}

} // namespace

TForm::TForm(QWidget* parent)
    : QMainWindow(parent), Scroller(new QScrollArea), ClientArea(new QWidget)
{
    auto* client = new QWidget(this);
    ClientLayout = new QVBoxLayout(client);
    ClientLayout->setContentsMargins(0, 0, 0, 0);
    ClientLayout->setSpacing(0);
    ClientLayout->addWidget(Scroller, 1);
    Scroller->setFrameShape(QFrame::NoFrame);
    Scroller->setWidgetResizable(true);
    Scroller->setWidget(ClientArea);
    ClientArea->setAutoFillBackground(true);
    setCentralWidget(client);
}

void TForm::LoadResource(const TFormDesc& desc)
{
    setObjectName(desc.Name);
    setWindowTitle(desc.Caption);
    setWindowIcon(QIcon(desc.Icon));
    setFont(MakeFont(desc.Font));
    ClientArea->setPalette(MakePalette(desc.Color, desc.Font.Color));
    OuterSize = desc.Bounds.size();
    ClientSize = desc.ClientSize;
    move(desc.Bounds.topLeft());
    resize(desc.ClientSize);

    for (const TControlDesc& control : desc.Controls)
        CreateControl(control, ParentOf(control));
    UpdateScrollRange();
}

void TForm::DoCreate()
{
    emit OnCreate(this);
}

QWidget* TForm::ParentOf(const TControlDesc& control) const
{
    if (control.Parent.isEmpty())
        return ClientArea;
    auto* parent = findChild<QWidget*>(control.Parent);
    if (!parent)
        ResourceError(QStringLiteral("%1: no parent %2").arg(control.Name, control.Parent));
    return parent;
}

void TForm::CreateControl(const TControlDesc& control, QWidget* parent)
{
    QWidget* widget = nullptr;
    switch (control.Kind) {
    case TControlKind::StatusBar: {
        // Along the bottom edge of the form, below the scrolling client area.
        auto* bar = new TStatusBar;
        bar->setObjectName(control.Name);
        bar->setFixedHeight(control.Bounds.height());
        bar->SetPanels(control.Panels);
        ClientLayout->addWidget(bar);
        bar->setVisible(control.Visible);
        return;
    }
    case TControlKind::GroupBox: {
        auto* box = new TGroupBox(parent);
        box->SetCaption(control.Caption);
        widget = box;
        break;
    }
    case TControlKind::Label: {
        auto* label = new TLabel(parent);
        label->SetCaption(control.Caption);
        widget = label;
        break;
    }
    case TControlKind::Panel: {
        auto* panel = new TPanel(parent);
        panel->SetCaption(control.Caption);
        panel->SetBevelOuter(control.BevelOuter);
        panel->SetBevelInner(control.BevelInner);
        panel->SetBevelWidth(control.BevelWidth);
        widget = panel;
        break;
    }
    }
    widget->setObjectName(control.Name);
    widget->setAccessibleDescription(control.Name);
    widget->setGeometry(control.Bounds);
    widget->setPalette(MakePalette(control.Color, control.Font.Color));
    widget->setFont(MakeFont(control.Font));
    widget->setVisible(control.Visible);
    if (parent == ClientArea)
        widget->installEventFilter(this);
}

void TForm::ResourceError(const QString& what) const
{
    throw std::runtime_error(
        QStringLiteral("resource of %1: %2").arg(objectName(), what).toStdString());
}

void TForm::closeEvent(QCloseEvent* event)
{
    TCloseAction action = TCloseAction::caFree;
    emit OnClose(this, action);
    if (action == TCloseAction::caNone)
        event->ignore();
    else
        event->accept();
}

void TForm::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!Shown) {
        Shown = true;
        // The frame is known once the window manager has framed the window.
        QTimer::singleShot(0, this, &TForm::FitFrame);
    }
}

// Keeps the designed outer size under a frame that differs from the
// designed one: the client area takes the difference. A window that has been
// resized, maximised or minimised meanwhile keeps its size.
void TForm::FitFrame()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (frame.isNull() || windowState() != Qt::WindowNoState || size() != ClientSize)
        return;
    resize(OuterSize.shrunkBy(frame));
}

bool TForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShowToParent:
    case QEvent::HideToParent:
    case QEvent::Move:
    case QEvent::Resize:
        UpdateScrollRange();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// The client area scrolls over the right and lower edges of its visible
// controls; hidden ones do not count.
void TForm::UpdateScrollRange()
{
    const QRect used = ClientArea->childrenRect();
    ClientArea->setMinimumSize(used.isValid() ? QSize(used.right() + 1, used.bottom() + 1)
                                              : QSize());
}
