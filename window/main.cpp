#include "monitor/WghtMain.h"
#include "platform/QuitOnSignal.h"
#include "record/Recorder.h"
#include "window/CommandLine.h"
#include "window/FrmMainWghtDesc.h"
#include "window/LeanEventLoop.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

// Qt's messages while the application opens its display, held back until
// it is open. When Qt cannot open it (no display, one that cannot be reached,
// a platform plugin missing) it ends with a fatal message and an abort:
// instead, the first message held says why, in one line, and the status is 1.
struct THeldMessage
{
    QString Text;    // as Qt would show it
    QString Message; // the message alone
};
std::vector<THeldMessage> HeldMessages;

void HoldMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type != QtFatalMsg) {
        HeldMessages.push_back({qFormatLogMessage(type, context, message), message});
        return;
    }
    const QString reason =
        HeldMessages.empty() ? message.section(QLatin1Char('\n'), 0, 0) : HeldMessages[0].Message;
    std::fprintf(stderr, "flowscale: cannot open the window: %s\n", qPrintable(reason.trimmed()));
    std::_Exit(EXIT_FAILURE);
}

void ShowHeldMessages()
{
    qInstallMessageHandler(nullptr);
    for (const THeldMessage& held : HeldMessages)
        std::fprintf(stderr, "%s\n", qPrintable(held.Text));
    HeldMessages.clear();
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
    TCommandLine commandLine(argc, argv);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;
    // Before the application object, which names the windows' class by it.
    QApplication::setApplicationName(TaskbarName(argv[0]));
    QApplication::setDesktopFileName(QStringLiteral("flowscale"));
    UseLeanEventLoop();
    qInstallMessageHandler(HoldMessage);
    int qtArgumentCount = commandLine.QtArgumentCount();
    QApplication app(qtArgumentCount, commandLine.QtArguments.data());
    ShowHeldMessages();
    quitOnSignal.Listen();
    // Opened once the display is, so that a program that cannot show its
    // window says only that; it outlives the window, which feeds it.
    std::optional<TRecorder> recorder;
    if (!commandLine.RecordPath.empty())
        recorder.emplace(commandLine.RecordPath, commandLine.KeepDays, TFrmMainWght::SystemClock);
    // Destroyed when the loop has ended, and with it PortDriver, which closes the port.
    TFrmMainWght window(FrmMainWghtDesc(), TFrmMainWght::SystemClock, TFrmMainWght::SystemBeep,
                        recorder ? &*recorder : nullptr);
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return QApplication::exec();
}
