#include "window/WindowPicture.h"

#include "monitor/WghtMain.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QPixmap>

QImage WindowPicture()
{
    TFrmMainWght window(FrmMainWghtDesc());
    window.show();
    QApplication::processEvents();
    // The designed client area, whatever frame the platform reports.
    window.resize(FrmMainWghtDesc().Form.ClientSize);
    QApplication::processEvents();
    return window.grab().toImage();
}
