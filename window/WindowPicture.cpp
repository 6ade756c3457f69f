#include "window/WindowPicture.h"

#include "monitor/WghtMain.h"
#include "platform/Timer.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QPixmap>

QImage WindowPicture()
{
    TFrmMainWght window(FrmMainWghtDesc());
    // The window as it opens: no tick comes, however long it takes to draw.
    window.Control<TTimer>(QStringLiteral("Timer")).SetEnabled(false);
    window.show();
    QApplication::processEvents();
    // The designed client area, whatever frame the platform reports.
    window.resize(FrmMainWghtDesc().Form.ClientSize);
    QApplication::processEvents();
    return window.grab().toImage();
}
