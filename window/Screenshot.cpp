// Saves a picture of the main window as it opens, at its designed size,
// before the first tick: flowscale-screenshot FILE.png
#include "monitor/WghtMain.h"
#include "window/FrmMainWghtDesc.h"

#include <QApplication>
#include <QPixmap>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: flowscale-screenshot FILE.png\n", stderr);
        return EXIT_FAILURE;
    }
    const TFormDesc& desc = FrmMainWghtDesc();
    TFrmMainWght window(desc);
    window.show();
    QApplication::processEvents();
    // The designed client area, whatever frame the platform reports.
    window.resize(desc.ClientSize);
    QApplication::processEvents();
    if (!window.grab().save(QString::fromLocal8Bit(argv[1]))) {
        std::fprintf(stderr, "flowscale-screenshot: cannot write %s\n", argv[1]);
        return EXIT_FAILURE;
    }
    return EXIT_SUCCESS;
}
