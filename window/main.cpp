#include "monitor/WghtMain.h"
#include "platform/QuitOnSignal.h"
#include "platform/SchedulerSlice.h"
#include "record/Recorder.h"
#include "window/CommandLine.h"
#include "window/DescriptorLimit.h"
#include "window/FrmMainWghtDesc.h"
#include "window/LeanEventLoop.h"

#include <QApplication>
#include <QFileInfo>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

namespace {

[[noreturn]] void EndForTooFewDescriptors()
{
    ReportTooFewDescriptors();
    std::_Exit(EXIT_FAILURE);
}

// Qt's messages while the application opens its display, held back until
// it is open. When Qt cannot open it (no display, one that cannot be reached,
// a platform plugin missing) it ends with a fatal message and an abort:
// instead, the first message held says why, in one line, and the status is 1.
// Out of file descriptors, that line names the limit.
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
    if (OutOfDescriptors())
        EndForTooFewDescriptors();
    const QString reason =
        HeldMessages.empty() ? message.section(QLatin1Char('\n'), 0, 0) : HeldMessages[0].Message;
    std::fprintf(stderr, "flowscale: cannot open the window: %s\n", qPrintable(reason.trimmed()));
    std::_Exit(EXIT_FAILURE);
}

// Qt's own handler: once the display is open, it shows every message but a
// fatal one for want of descriptors.
QtMessageHandler QtHandler = nullptr;

// A fatal message from Qt later on (a thread's event loop that gets no
// descriptor for its wake-ups) ends the program with one line and status 1
// when the descriptors have run out, and as Qt ends it otherwise.
void EndOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && OutOfDescriptors())
        EndForTooFewDescriptors();
    QtHandler(type, context, message);
}

void ShowHeldMessages()
{
    qInstallMessageHandler(EndOnFatalMessage);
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
    if (const std::optional<int> status = RefuseTooFewDescriptors())
        return *status;
    // Next, so that SIGTERM or SIGHUP while Qt starts up still ends the program cleanly.
    TQuitOnSignal quitOnSignal;
    TCommandLine commandLine(argc, argv);
    if (commandLine.ExitStatus)
        return *commandLine.ExitStatus;
    // Before the application object, which names the windows' class by it.
    QApplication::setApplicationName(TaskbarName(argv[0]));
    QApplication::setDesktopFileName(QStringLiteral("flowscale"));
    UseLeanEventLoop();
    // Before Qt starts its threads, which take the slice over.
    UseShortSchedulerSlice();
    QtHandler = qInstallMessageHandler(HoldMessage);
    int qtArgumentCount = commandLine.QtArgumentCount();
    QApplication app(qtArgumentCount, commandLine.QtArguments.data());
    ShowHeldMessages();
    quitOnSignal.Listen();
    // Opened once the display is, so that a program that cannot show its
    // window says only that; it outlives the window, which feeds it.
    std::optional<TRecorder> recorder;
    if (!commandLine.RecordPath.empty()) {
        TRecorder::SetUpSqlite();
        recorder.emplace(commandLine.RecordPath, commandLine.KeepDays, TFrmMainWght::SystemClock);
    }
    // Destroyed when the loop has ended, and with it PortDriver, which closes the port.
    TFrmMainWght window(FrmMainWghtDesc(), TFrmMainWght::SystemClock, TFrmMainWght::SystemBeep,
                        recorder ? &*recorder : nullptr);
    QApplication::setWindowIcon(window.windowIcon());
    window.show();
    return QApplication::exec();
}
