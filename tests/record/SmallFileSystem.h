#pragma once

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <sys/mount.h>
#include <unistd.h>

// A folder of its own that a test fills or makes read-only: a small tmpfs,
// which only root can mount.
class SmallFileSystem : public ::testing::Test
{
protected:
    void Mount(const char* options)
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a tmpfs needs root";
        Folder = Dir.path().toStdString() + "/disk";
        std::filesystem::create_directory(Folder);
        if (::mount("tmpfs", Folder.c_str(), "tmpfs", 0, options) != 0)
            GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
        Mounted = true;
    }
    void Remount(unsigned long flags) const
    {
        ASSERT_EQ(::mount("tmpfs", Folder.c_str(), "tmpfs", MS_REMOUNT | flags, nullptr), 0);
    }
    ~SmallFileSystem() override
    {
        if (Mounted)
            ::umount2(Folder.c_str(), MNT_DETACH);
    }

    QTemporaryDir Dir;
    std::string Folder;
    bool Mounted = false;
};

// Fills the file system of the folder: a file as large as it takes.
inline void FillUp(const std::string& folder)
{
    std::ofstream filler(folder + "/filler", std::ios::binary);
    const std::string block(64 * 1024, 'x');
    while (filler.write(block.data(), block.size()))
        filler.flush();
}
