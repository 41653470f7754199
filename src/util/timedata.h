// The adjusted network time: the local clock plus the median of the clock
// offsets that peers report, and the warning when the local clock looks wrong.
#ifndef ZELVO_UTIL_TIMEDATA_H
#define ZELVO_UTIL_TIMEDATA_H

#include <algorithm>
#include <array>
#include <cassert>
#include <cstdint>
#include <type_traits>
#include <vector>

// Keeps the last nSize values in arrival order and a copy sorted ascending.
template <typename T>
class CMedianFilter
{
public:
    // Starts with one value, initial_value. nSize must be at least 1.
    CMedianFilter(unsigned int nSize, T initial_value) : nSize(nSize)
    {
        vValues.reserve(nSize);
        vValues.push_back(initial_value);
        vSorted = vValues;
    }

    // Adds a value; when full the oldest is dropped first.
    void input(T value)
    {
        if (vValues.size() == nSize)
            vValues.erase(vValues.begin());
        vValues.push_back(value);
        vSorted = vValues;
        std::sort(vSorted.begin(), vSorted.end());
    }

    // The middle sorted value, or for an even count the mean of the two middle
    // ones truncated toward zero. The filter is never empty.
    T median() const
    {
        size_t n = vSorted.size();
        assert(n > 0);
        if (n & 1)
            return vSorted[n / 2];
        T a = vSorted[n / 2 - 1];
        T b = vSorted[n / 2];
        if constexpr (std::is_integral_v<T> && sizeof(T) == 8)
            return static_cast<T>((static_cast<__int128>(a) + b) / 2);  // no overflow on extreme values
        else
            return (a + b) / 2;
    }

    int size() const { return static_cast<int>(vValues.size()); }

    const std::vector<T>& sorted() const { return vSorted; }

private:
    std::vector<T> vValues;
    std::vector<T> vSorted;
    unsigned int nSize;
};

// A peer's network address without its port: the 16 address bytes (IPv4 as
// IPv4-mapped IPv6). Each address counts once for the life of the process.
using PeerAddressBytes = std::array<unsigned char, 16>;

// The current adjustment in seconds. Takes cs_nTimeOffset (a leaf lock).
int64_t GetTimeOffset();

// GetTime() plus GetTimeOffset(). Safe from any thread.
int64_t GetAdjustedTime();

// Records the clock of a peer from its version message (nTime, seconds): the
// first report of each address adds one sample of nTime - GetTime(). At every
// odd count from 5 the offset becomes the samples' median when that is within
// 70 minutes, else 0; in that case, once per run and only when no peer is
// within 5 minutes of the local clock, the clock warning is stored in
// strMiscWarning, logged and shown (ThreadSafeMessageBox, warning style, empty
// caption). Samples are capped at 200, after which the offset stays fixed.
// The message box is raised after cs_nTimeOffset is released.
void AddTimeData(const PeerAddressBytes& peerAddress, int64_t nTime);

#endif // ZELVO_UTIL_TIMEDATA_H
