/*
 * Runs the built program as a child process and checks it from outside. It polls over a
 * pseudo-terminal standing in for COM1, ends with status 0 on SIGTERM or SIGINT, and writes the
 * reply into the SQLite record. It refuses bad command lines with usage and status 2, answers
 * --help and --version before opening any display, and fails in a single line when no display can
 * be opened. Each test builds its own child environment, so the caller's platform and display
 * settings do not leak in. The screenshot tool is checked for its picture's size and two of its
 * pixels.
 */
#include "support/BigEndianSingle.h"
#include "support/PtyPair.h"
#include "support/SqliteFile.h"

#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {

// The real program under the offscreen platform, chosen by Qt's option with
// no display set, COM1 on a pseudo-terminal.
class Program : public ::testing::TestWithParam<int>
{
protected:
    // Starts from the caller's environment but drops every variable that picks a platform or
    // display, so only the -platform option chooses.
    QProcessEnvironment Environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
            env.remove(name);
        env.insert("FLOWSCALE_COM1", QString::fromStdString(Line.SlavePath()));
        // COM2 to COM4 name a path that does not exist, so the program cannot reach a real serial
        // device through them.
        for (const char* port : {"FLOWSCALE_COM2", "FLOWSCALE_COM3", "FLOWSCALE_COM4"})
            env.insert(port, "/nonexistent/flowscale-port");
        // The default record then lands inside a temporary folder that is removed when the test
        // ends.
        env.insert("XDG_STATE_HOME", State.path());
        return env;
    }

    // A fresh pseudo-terminal for each test. COM1 names its slave path, and the test reads and
    // writes the other end.
    TPtyPair Line;
    QTemporaryDir State;
};

TEST_P(Program, EndsCleanlyOnSignal)
{
    QProcess program;
    program.setProcessEnvironment(Environment());
    program.start(FLOWSCALE_BINARY, {"-platform", "offscreen"});
    ASSERT_TRUE(program.waitForStarted(5000));
    // The first tick's poll request shows that the event loop runs.
    std::string received;
    // Reads for up to 50 rounds of 100 ms, about five seconds, until the request appears.
    for (int i = 0; i < 50 && received.find("T0W") == std::string::npos; ++i)
        received += Line.Receive(std::chrono::milliseconds(100));
    // Standard error is printed if the request never comes, to explain a program that ended early.
    ASSERT_NE(received.find("T0W"), std::string::npos) << program.readAllStandardError().data();

    ::kill(static_cast<pid_t>(program.processId()), GetParam());
    // A normal exit with status 0 shows the signal was caught and turned into an ordinary end. A
    // process killed by the signal would report a crash exit.
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, Program, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                             // Names the instances by signal, not by number.
                             return std::string(info.param == SIGTERM ? "SIGTERM" : "SIGINT");
                         });

// A display that cannot be opened: the environment's changes (a null value
// removes the variable), Qt's options, and what the one line names.
struct TNoDisplayCase
{
    const char* Name;
    std::vector<std::pair<const char*, const char*>> Environment;
    QStringList Arguments;
    const char* Named;
};

class ProgramWithoutDisplay : public ::testing::TestWithParam<TNoDisplayCase>
{
};

TEST_P(ProgramWithoutDisplay, SaysSoInOneLineAndFails)
{
    const TNoDisplayCase& c = GetParam();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        env.remove(name);
    // Case changes are applied after the three display variables are removed, so a case brings
    // back only what it names.
    for (const auto& [name, value] : c.Environment)
        value ? env.insert(name, value) : env.remove(name);
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(FLOWSCALE_BINARY, c.Arguments);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 1);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    // Exactly one newline, ending the text, makes the failure a single line.
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.startsWith("flowscale: ")) << error.toStdString();
    EXPECT_TRUE(error.endsWith('\n'));
    // Named is the display or plugin the message must mention, so it is clear which one failed.
    EXPECT_TRUE(error.contains(c.Named)) << error.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramWithoutDisplay,
    ::testing::Values(TNoDisplayCase{"NoneSet", {}, {}, "display"},
                      TNoDisplayCase{"EmptyDisplay", {{"DISPLAY", ""}}, {}, "display"},
                      TNoDisplayCase{"DisplayUnreachable", {{"DISPLAY", ":2147"}}, {}, ":2147"},
                      TNoDisplayCase{"OptionUnreachable", {}, {"-display", ":2147"}, ":2147"},
                      TNoDisplayCase{"PlatformOfX", {{"QT_QPA_PLATFORM", "xcb"}}, {}, "display"},
                      TNoDisplayCase{"PluginMissing",
                                     {{"DISPLAY", ":2147"}},
                                     {"-platform", "flowscale-no-such-plugin"},
                                     "flowscale-no-such-plugin"}),
    [](const auto& info) { return std::string(info.param.Name); });

// --help and --version answer on standard output and end, before any window:
// the display named here does not exist, so connecting to it would fail.
class ProgramInfo : public ::testing::Test
{
protected:
    QString Run(const char* option)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "xcb");
        env.insert("DISPLAY", ":2147");
        // All four ports name the test's line, so a poll on any of them would show up in the read
        // below.
        for (const char* port :
             {"FLOWSCALE_COM1", "FLOWSCALE_COM2", "FLOWSCALE_COM3", "FLOWSCALE_COM4"})
            env.insert(port, QString::fromStdString(Line.SlavePath()));
        QProcess program;
        program.setProcessEnvironment(env);
        program.start(FLOWSCALE_BINARY, {"-platform", "xcb", option});
        EXPECT_TRUE(program.waitForFinished(10000));
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(program.readAllStandardError().isEmpty());
        // Waits 100 ms for anything on the line. An empty read means nothing was sent.
        EXPECT_TRUE(Line.Receive(std::chrono::milliseconds(100)).empty()) << "nothing on the line";
        return QString::fromLocal8Bit(program.readAllStandardOutput());
    }

    TPtyPair Line;
};

TEST_F(ProgramInfo, VersionIsTheProjectsOne)
{
    EXPECT_EQ(Run("--version"), "flowscale " FLOWSCALE_VERSION "\n");
}

TEST_F(ProgramInfo, HelpNamesThePortsTheGroupAndQtsOptions)
{
    const QString help = Run("--help");
    // Each variable must appear with its default device, numbered one lower: for n = 1,
    // FLOWSCALE_COM1 beside /dev/ttyS0.
    for (int n = 1; n <= 4; ++n)
        EXPECT_TRUE(
            help.contains(QStringLiteral("FLOWSCALE_COM%1   /dev/ttyS%2").arg(n).arg(n - 1)))
            << help.toStdString();
    for (const char* text : {"dialout", "Qt's standard options", "--version", "flowscale(1)"})
        EXPECT_TRUE(help.contains(text)) << text;
    // Every help line fits in 79 characters, so it does not wrap in an 80-column terminal.
    for (const QString& line : help.split('\n'))
        EXPECT_LE(line.size(), 79) << line.toStdString();
}

// A command line that is neither ours nor Qt's: the usage on standard error
// and status 2, before any display is opened (the one named here does not
// exist) or any port touched.
struct TRefusedLine
{
    const char* Name;
    QStringList Arguments;
};

class ProgramRefuses : public ::testing::TestWithParam<TRefusedLine>
{
protected:
    TPtyPair Line;
};

TEST_P(ProgramRefuses, GivesTheUsageAndStatus2)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert("DISPLAY", ":2147");
    env.insert("FLOWSCALE_COM1", QString::fromStdString(Line.SlavePath()));
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(FLOWSCALE_BINARY, GetParam().Arguments);
    ASSERT_TRUE(program.waitForFinished(10000));
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 2);
    const QString error = QString::fromLocal8Bit(program.readAllStandardError());
    EXPECT_TRUE(error.startsWith("flowscale: ")) << error.toStdString();
    EXPECT_TRUE(error.contains("\nUsage: flowscale ")) << error.toStdString();
    EXPECT_TRUE(program.readAllStandardOutput().isEmpty());
    // An empty read shows the port named above was not polled before the refusal.
    EXPECT_TRUE(Line.Receive(std::chrono::milliseconds(100)).empty()) << "nothing on the line";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramRefuses,
    ::testing::Values(TRefusedLine{"Bogus", {"--bogus"}},
                      TRefusedLine{"Misspelt", {"-platform", "offscreen", "--recrod", "r"}},
                      TRefusedLine{"KeepDaysNone", {"--keep-days"}},
                      TRefusedLine{"Argument", {"record.sqlite3"}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Our options and Qt's together start the monitor, which polls and keeps
// the reply it shows in the record named.
TEST_F(Program, RunsWithOursAndQtsOptionsAndRecordsTheReply)
{
    // The file name differs from the default, so only --record can have put the row here.
    const QString record = State.filePath("belt.sqlite3");
    QProcess program;
    program.setProcessEnvironment(Environment());
    // Our options are interleaved with Qt's, including a -qwindowtitle value with a space, so the
    // split is exercised on a real run.
    program.start(FLOWSCALE_BINARY, {"-platform", "offscreen", "--record", record, "--keep-days",
                                     "2", "-reverse", "-qwindowtitle", "Belt 2"});
    ASSERT_TRUE(program.waitForStarted(5000));
    std::string received;
    for (int i = 0; i < 50 && received.find("T0W") == std::string::npos; ++i)
        received += Line.Receive(std::chrono::milliseconds(100));
    ASSERT_NE(received.find("T0W"), std::string::npos) << program.readAllStandardError().data();
    // The reply is two big-endian single floats.
    Line.Send(BigEndianSingle(10.5f) + BigEndianSingle(1.0f));
    std::string kept;
    // The row can appear some time after the reply, so the record is queried up to 100 times, 100
    // ms apart. qWait keeps this process's events running in between.
    for (int i = 0; i < 100 && kept.empty(); ++i) {
        kept = SqliteValue(record.toStdString(), "SELECT total || ' ' || flow FROM reading");
        QTest::qWait(100);
    }
    // The total comes back as sent. The flow is what the program stored, not the second number
    // sent.
    EXPECT_EQ(kept, "10.5 1125.0");

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    ASSERT_TRUE(program.waitForFinished(5000));
    EXPECT_EQ(program.exitCode(), 0);
}

TEST(Screenshot, GrabsTheWindowAtItsDesignedSize)
{
    QTemporaryDir dir;
    const QString file = dir.filePath("window.png");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The tool draws under the offscreen platform and writes the window's picture to the file
    // given as its one argument.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(FLOWSCALE_SCREENSHOT_BINARY, {file});
    ASSERT_TRUE(program.waitForFinished(10000));
    ASSERT_EQ(program.exitCode(), 0) << program.readAllStandardError().data();

    const QImage image(file);
    ASSERT_EQ(image.size(), QSize(470, 186));
    EXPECT_EQ(image.pixelColor(3, 3), QColor(0, 128, 128)) << "teal client area";
    EXPECT_EQ(image.pixelColor(20, 120), QColor(Qt::white)) << "the total's panel";
}

} // namespace
