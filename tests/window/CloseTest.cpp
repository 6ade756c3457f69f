/*
 * Checks that closing the main window ends the application's event loop with status 0, and that
 * destroying the window then releases the serial port it had opened, counted through this
 * process's own descriptor table.
 */
#include "WindowFixture.h"
#include "serial/CommDrv.h"
#include "support/EventLoop.h"
#include "support/PtyPair.h"

#include <QTimer>
#include <filesystem>

namespace {

// How many of this process's descriptors are open on the file at path.
int OpenDescriptors(const std::string& path)
{
    int count = 0;
    // Each entry of /proc/self/fd is a link to what that descriptor is open on. A link that cannot
    // be read gives an empty path and is not counted.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        count += std::filesystem::read_symlink(entry.path(), error) == path;
    }
    return count;
}

class Close : public WindowFixture
{
protected:
    TPtyPair Line;
};

TEST_F(Close, EndsTheEventLoopAndDestroyingTheWindowClosesThePort)
{
    TEnvironmentVariable com1("FLOWSCALE_COM1", Line.SlavePath());
    // Counting against this baseline, not against zero, keeps descriptors the fixture's pty pair
    // already holds from mattering.
    const int before = OpenDescriptors(Line.SlavePath());
    ASSERT_TRUE(Form->Control<TCommPortDriver>("PortDriver").OpenPort());
    EXPECT_EQ(OpenDescriptors(Line.SlavePath()), before + 1);

    Form->show();
    // The close is queued to run once the loop has started, so it is the close, not the time
    // limit, that ends the loop.
    QTimer::singleShot(0, Form.get(), [this] { Form->close(); });
    EXPECT_EQ(RunApplication(std::chrono::milliseconds(3000)), 0);
    EXPECT_FALSE(Form->isVisible());

    Form.reset();
    EXPECT_EQ(OpenDescriptors(Line.SlavePath()), before);
}

} // namespace
