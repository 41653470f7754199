// Fuzz target: the address manager's part of the peer address file read from
// arbitrary bytes. Reading either throws the stream's failure and leaves an
// empty manager, or loads a manager the checker accepts; that manager writes a
// body which reads back as the same manager, and it answers getaddr requests
// and takes connections without breaking an invariant.
#include "common/addrman_access.h"
#include "common/fuzz.h"
#include "net/addrman.h"
#include "util/clock.h"
#include "util/serialize.h"
#include "util/version.h"

#include <cstdint>
#include <ios>
#include <vector>

using Access = AddressManagerTestAccess;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    SetMockTime(1'700'000'000);  // terrible entries are the same in every run
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const fuzz::StreamForm form{SER_DISK, CLIENT_VERSION};
    CAddressManager m;
    CDataStream ss = fuzz::StreamOf(data, size, form);
    try {
        ss >> m;
    } catch (const std::ios_base::failure&) {
        FUZZ_ASSERT(m.size() == 0);
        FUZZ_ASSERT(Access::Check(m).empty());
        return 0;
    }
    FUZZ_ASSERT(Access::Check(m).empty());

    // Written and read again: the same body.
    CDataStream body(form.nType, form.nVersion);
    body << m;
    CDataStream again(body);
    CAddressManager m2;
    again >> m2;
    FUZZ_ASSERT(again.empty());
    FUZZ_ASSERT(m2.size() == m.size());
    CDataStream body2(form.nType, form.nVersion);
    body2 << m2;
    FUZZ_ASSERT(body.str() == body2.str());

    // In use: a getaddr answer, and connections to what it names. (Select is
    // left out: over entries whose stored attempts make their chance tiny it
    // may loop a few thousand times, which is slow here, not wrong.)
    const size_t nSize = m.size();
    const std::vector<CPeerAddress> vAddr = m.GetAddr();
    FUZZ_ASSERT(vAddr.size() <= ADDRMAN_GETADDR_PERCENT * nSize / 100 && vAddr.size() <= ADDRMAN_GETADDR_CAP);
    for (const CPeerAddress& addr : vAddr) {
        FUZZ_ASSERT(addr.IsRoutable());
        m.Attempt(addr);
        m.Connected(addr);
        m.Good(addr);
    }
    FUZZ_ASSERT(m.size() == nSize);
    FUZZ_ASSERT(Access::Check(m).empty());
    return 0;
}
