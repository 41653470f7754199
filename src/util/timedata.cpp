// The network time offset from the peers' version messages.
#include "util/timedata.h"

#include "util/clock.h"
#include "util/log.h"
#include "util/sync.h"
#include "util/ui_interface.h"

#include <cstdlib>
#include <limits>
#include <set>
#include <string>

namespace {

// Guards nTimeOffset and the sample state in AddTimeData; a leaf lock (only the
// log is written while it is held).
CCriticalSection cs_nTimeOffset;
int64_t nTimeOffset = 0;

const unsigned int MAX_TIME_SAMPLES = 200;
const int64_t MAX_OFFSET = 70 * 60;          // a larger median is not believed
const int64_t AGREEING_PEER_OFFSET = 5 * 60;  // a peer this close vouches for the local clock

// Peers announce any 64-bit time; keep the difference defined at the extremes.
int64_t SaturatingDifference(int64_t a, int64_t b)
{
    int64_t result;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
    return result;
}

int64_t Magnitude(int64_t n)
{
    return n == std::numeric_limits<int64_t>::min() ? std::numeric_limits<int64_t>::max() : std::llabs(n);
}

} // namespace

int64_t GetTimeOffset()
{
    LOCK(cs_nTimeOffset);
    return nTimeOffset;
}

int64_t GetAdjustedTime()
{
    return GetTime() + GetTimeOffset();
}

void AddTimeData(const PeerAddressBytes& peerAddress, int64_t nTime)
{
    int64_t nOffsetSample = SaturatingDifference(nTime, GetTime());
    std::string strClockWarning;  // shown once the lock is released
    {
        LOCK(cs_nTimeOffset);
        static std::set<PeerAddressBytes> setKnown;
        static CMedianFilter<int64_t> vTimeOffsets(MAX_TIME_SAMPLES, 0);
        static bool fDone = false;

        if (!setKnown.insert(peerAddress).second)
            return;

        vTimeOffsets.input(nOffsetSample);
        LogPrintf("Added time data, samples %d, offset %+d (%+d minutes)\n", vTimeOffsets.size(), nOffsetSample,
                  nOffsetSample / 60);

        if (vTimeOffsets.size() < 5 || vTimeOffsets.size() % 2 != 1)
            return;

        int64_t nMedian = vTimeOffsets.median();
        const std::vector<int64_t>& vSorted = vTimeOffsets.sorted();
        if (Magnitude(nMedian) < MAX_OFFSET) {
            nTimeOffset = nMedian;
        } else {
            nTimeOffset = 0;
            if (!fDone) {
                bool fMatch = false;
                for (int64_t nOffset : vSorted)
                    if (nOffset != 0 && Magnitude(nOffset) < AGREEING_PEER_OFFSET)
                        fMatch = true;
                if (!fMatch) {
                    fDone = true;
                    strClockWarning = _("Warning: Please check that your computer's date and time are correct! "
                                        "If your clock is wrong Zelvo will not work properly.");
                    strMiscWarning = strClockWarning;
                    LogPrintf("*** %s\n", strClockWarning);
                }
            }
        }
        if (fDebug) {
            for (int64_t n : vSorted)
                LogPrintf("%+d  ", n);
            LogPrintf("|  ");
        }
        LogPrintf("nTimeOffset = %+d  (%+d minutes)\n", nTimeOffset, nTimeOffset / 60);
    }
    // A modal box waits for the user; holding cs_nTimeOffset meanwhile would
    // stall every thread that reads the adjusted time.
    if (!strClockWarning.empty())
        uiInterface.ThreadSafeMessageBox(strClockWarning, "", CClientUIInterface::MSGBOX_WARNING);
}
