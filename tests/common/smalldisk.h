// A small disk for tests of a full disk: a tmpfs of a few megabytes mounted
// in a mount namespace of the test program's own (private, so that nothing
// mounted there reaches the host), and a file that fills it. The namespace
// ends with the program and every process it started, so a test that fails
// or crashes leaves no mount behind. Needs root (CAP_SYS_ADMIN); without it
// the tests skip with the reason.
#ifndef ZELVO_TESTS_COMMON_SMALLDISK_H
#define ZELVO_TESTS_COMMON_SMALLDISK_H

#include "common/tempdatadir.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Moves the calling process into a private mount namespace of its own, once
// per process. False, with the reason, when that is not permitted.
inline bool EnterPrivateMounts(std::string& strWhyNot)
{
    static std::string strFailure = [] {
        if (unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            return std::string("mount private: ") + std::strerror(errno);
        return std::string();
    }();
    strWhyNot = strFailure;
    return strFailure.empty();
}

// A tmpfs of nMegabytes on a new temporary directory, unmounted (with all it
// holds) when the object goes. Check Mounted() (and WhyNot()) first.
class SmallDisk
{
public:
    explicit SmallDisk(int nMegabytes) : dir("zelvo-smalldisk")
    {
        if (!EnterPrivateMounts(strWhyNot)) return;
        const std::string strOptions = "size=" + std::to_string(nMegabytes) + "m,mode=0700";
        if (mount("zelvo-smalldisk", dir.Path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, strOptions.c_str()) != 0) {
            strWhyNot = std::string("mount tmpfs: ") + std::strerror(errno);
            return;
        }
        fMounted = true;
    }
    ~SmallDisk()
    {
        if (fMounted) umount2(dir.Path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return fMounted; }
    const std::string& WhyNot() const { return strWhyNot; }
    const boost::filesystem::path& Path() const { return dir.Path(); }

    // The bytes still free on the disk.
    uint64_t Available() const
    {
        struct statvfs st {};
        if (statvfs(dir.Path().c_str(), &st) != 0) return 0;
        return static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
    }

    // Writes filler files until no more than nLeaveBytes are free (0: none at
    // all, down to the last block). False when the filler could not be made.
    bool Fill(uint64_t nLeaveBytes = 0)
    {
        static const std::vector<char> block(65536, '\0');
        const std::string strPath = (dir.Path() / ("filler" + std::to_string(nFillers++))).string();
        const int fd = open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) return false;
        vFillers.push_back(strPath);
        while (Available() > nLeaveBytes) {
            const uint64_t nRoom = Available() - nLeaveBytes;
            const size_t nChunk = nRoom < block.size() ? static_cast<size_t>(nRoom) : block.size();
            if (write(fd, block.data(), nChunk) <= 0) break;
        }
        close(fd);
        return true;
    }

    // Removes every filler file: the space they took is free again.
    void Free()
    {
        for (const std::string& strPath : vFillers) unlink(strPath.c_str());
        vFillers.clear();
    }

private:
    TempDir dir;
    std::string strWhyNot;
    bool fMounted = false;
    int nFillers = 0;
    std::vector<std::string> vFillers;
};

#endif // ZELVO_TESTS_COMMON_SMALLDISK_H
