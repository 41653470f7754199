// Replacing a file by a complete new one.
#include "util/replacefile.h"

#include <boost/filesystem/operations.hpp>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

bool WriteAll(int fd, const char* pch, size_t nSize)
{
    while (nSize > 0) {
        const ssize_t nWritten = write(fd, pch, nSize);
        if (nWritten < 0) {
            // A signal that arrives before any byte is written changes neither pch nor nSize, so
            // the same write is simply repeated.
            if (errno == EINTR)
                continue;
            return false;
        }
        pch += nWritten;
        nSize -= static_cast<size_t>(nWritten);
    }
    return true;
}

ReplaceFileResult ReplaceFile(const boost::filesystem::path& target, mode_t mode,
                              const std::function<bool(int fd)>& fill, std::string& strErr)
{
    // The temporary file sits in the target's own folder because rename cannot move a file across
    // file systems.
    const boost::filesystem::path pathTmp =
        target.string() + "." + boost::filesystem::unique_path("%%%%%%%%").string() + ".tmp";
    const int fd = open(pathTmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
    if (fd < 0) {
        strErr = std::strerror(errno);
        return ReplaceFileResult::CANNOT_CREATE;
    }
    // From here on strErr doubles as the failure flag, so text left by the caller must go first.
    strErr.clear();
    // A failed fill skips fsync, which keeps fill's errno for the message.
    if (!fill(fd) || fsync(fd) != 0)
        strErr = std::strerror(errno);
    // The descriptor is closed even after a failure, but an earlier reason is kept.
    if (close(fd) != 0 && strErr.empty())
        strErr = std::strerror(errno);
    if (!strErr.empty()) {
        unlink(pathTmp.c_str());
        return ReplaceFileResult::CANNOT_WRITE;
    }
    // Renaming only after the sync keeps a crash from leaving target's name on incomplete data.
    if (std::rename(pathTmp.c_str(), target.c_str()) != 0) {
        strErr = std::strerror(errno);
        unlink(pathTmp.c_str());
        return ReplaceFileResult::CANNOT_RENAME;
    }
    // The new name lives in the folder: only the folder's sync puts it on the disk.
    boost::filesystem::path pathDir = target.parent_path();
    // A bare file name such as "a.dat" has an empty parent path and lies in the working directory.
    if (pathDir.empty())
        pathDir = ".";
    const int fdDir = open(pathDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fdDir >= 0) {
        fsync(fdDir);
        close(fdDir);
    }
    return ReplaceFileResult::OK;
}
