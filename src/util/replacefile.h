// Replacing a file by a complete new one: written beside it under a fresh
// name, forced to disk, renamed over it, and the folder forced to disk, so
// that after a crash the target is either the old file or the whole new one.
#ifndef ZELVO_UTIL_REPLACEFILE_H
#define ZELVO_UTIL_REPLACEFILE_H

#include <boost/filesystem/path.hpp>

#include <functional>
#include <string>

#include <sys/types.h>

enum class ReplaceFileResult {
    OK,
    CANNOT_CREATE,  // the temporary file could not be made (strErr says why)
    CANNOT_WRITE,   // filling or syncing it failed; it is removed again
    CANNOT_RENAME,  // it could not take the target's place; it is removed again
};

// Writes fill's bytes into a new file "<target>.XXXXXXXX.tmp" (created
// exclusively with mode, links not followed), syncs it, renames it over
// target and syncs target's folder. fill gets the open descriptor and returns
// false (with errno set) when it fails. Anything but OK leaves the target as it
// was and no temporary file behind; strErr then holds the system's reason.
// A failed sync of the folder after the rename still counts as done: the new
// file is in place, only its name may not yet be on the disk.
ReplaceFileResult ReplaceFile(const boost::filesystem::path& target, mode_t mode,
                              const std::function<bool(int fd)>& fill, std::string& strErr);

// Writes all of pch[0..nSize) to fd, going on after short writes and
// interruptions; false with errno set on an error.
bool WriteAll(int fd, const char* pch, size_t nSize);

#endif // ZELVO_UTIL_REPLACEFILE_H
