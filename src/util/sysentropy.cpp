// Linux sources of the extra entropy: the monotonic clock and the /proc statistics.
#include "util/sysentropy.h"

#include <cerrno>
#include <ctime>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Counters that move all the time and differ between machines and moments.
constexpr const char* PERFORMANCE_SOURCES[] = {
    "/proc/stat",      "/proc/meminfo",     "/proc/vmstat",    "/proc/diskstats",
    "/proc/interrupts", "/proc/net/dev",    "/proc/loadavg",   "/proc/self/stat",
    "/proc/self/status", "/proc/softirqs",
};

// Appends the whole file at pbuf + nUsed when it fits; returns the new fill.
size_t AppendFile(const char* path, unsigned char* pbuf, size_t nCapacity, size_t nUsed)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nUsed;
    size_t nPos = nUsed;
    bool fFits = true;
    while (true) {
        if (nPos == nCapacity) {
            // Full: the file fits only if nothing is left to read.
            unsigned char c;
            ssize_t r;
            do r = read(fd, &c, 1);
            while (r < 0 && errno == EINTR);
            fFits = (r == 0);
            break;
        }
        ssize_t r = read(fd, pbuf + nPos, nCapacity - nPos);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            fFits = false;
            break;
        }
        if (r == 0) break;
        nPos += (size_t)r;
    }
    close(fd);
    return fFits ? nPos : nUsed;
}

} // namespace

int64_t GetPerformanceCounter()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1'000'000'000 + ts.tv_nsec;
}

bool GetSystemPerformanceData(unsigned char* pbuf, size_t nCapacity, size_t& nSizeRet)
{
    size_t nUsed = 0;
    for (const char* path : PERFORMANCE_SOURCES) nUsed = AppendFile(path, pbuf, nCapacity, nUsed);
    nSizeRet = nUsed;
    return nUsed > 0;
}
