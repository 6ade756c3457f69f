#include "window/WindowPicture.h"

#include "monitor/WghtMain.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QPixmap>

QImage WindowPicture()
{
    const TFormDesc& desc = FrmMainWghtDesc();
    TFrmMainWght window(desc);
    window.show();
    QApplication::processEvents();
    // The designed client area, whatever frame the platform reports.
    window.resize(desc.ClientSize);
    QApplication::processEvents();
    return window.grab().toImage();
}
