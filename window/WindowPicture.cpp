#include "window/WindowPicture.h"

#include "monitor/WghtMain.h"
#include "platform/Timer.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QPixmap>

QImage WindowPicture()
{
    const TFormDesc& desc = FrmMainWghtDesc();
    TFrmMainWght window(desc);
    // The window as it opens: no tick comes, however long it takes to draw.
    window.Find<TTimer>(QStringLiteral("Timer"))->SetEnabled(false);
    window.show();
    QApplication::processEvents();
    // The designed client area, whatever frame the platform reports.
    window.resize(desc.ClientSize);
    QApplication::processEvents();
    return window.grab().toImage();
}
