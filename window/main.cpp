#include "monitor/WghtMain.h"
#include "platform/QuitOnSignal.h"
#include "window/CommandLine.h"
#include "window/FrmMainWghtDesc.h"
#include "window/LeanEventLoop.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Qt aborts when it cannot reach a display; say so plainly instead.
bool DisplayAvailable()
{
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool x11 = !platform || !*platform || std::strcmp(platform, "xcb") == 0;
    return !x11 || std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
}

// The taskbar's name of the program: its file name without folder and
// extension, its first letter in upper case and every other in lower case.
QString TaskbarName(const char* program)
{
    const QString name = QFileInfo(QString::fromLocal8Bit(program)).completeBaseName();
    return name.left(1).toUpper() + name.mid(1).toLower();
}

} // namespace

int main(int argc, char** argv)
{
    // First, so that SIGTERM or SIGHUP while Qt starts up still ends the program cleanly.
    TQuitOnSignal quitOnSignal;
    if (const std::optional<int> status = AnswerHelpOrVersion(argc, argv))
        return *status;
    if (!DisplayAvailable()) {
        std::fputs("flowscale: no display available (DISPLAY and WAYLAND_DISPLAY are not set)\n",
                   stderr);
        return EXIT_FAILURE;
    }
    // Before the application object, which names the windows' class by it.
    QApplication::setApplicationName(TaskbarName(argv[0]));
    QApplication::setDesktopFileName(QStringLiteral("flowscale"));
    UseLeanEventLoop();
    QApplication app(argc, argv);
    quitOnSignal.Listen();
    // Destroyed when the loop has ended, and with it PortDriver, which closes the port.
    TFrmMainWght window(FrmMainWghtDesc());
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return QApplication::exec();
}
