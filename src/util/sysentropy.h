// The platform's extra entropy sources for the random generator: a high-resolution
// counter and a snapshot of the system's performance data.
#ifndef ZELVO_UTIL_SYSENTROPY_H
#define ZELVO_UTIL_SYSENTROPY_H

#include <cstddef>
#include <cstdint>

// The current value of the highest-resolution counter the platform offers
// (nanoseconds of the monotonic clock). Cheap; never fails.
int64_t GetPerformanceCounter();

// Fills pbuf[0..nCapacity) with a snapshot of the system's performance data
// (kernel, memory, disk, network and process statistics) and sets nSizeRet to the
// bytes written. Sources that do not fit whole are left out. Returns false, with
// nSizeRet 0, when nothing could be read.
bool GetSystemPerformanceData(unsigned char* pbuf, size_t nCapacity, size_t& nSizeRet);

#endif // ZELVO_UTIL_SYSENTROPY_H
