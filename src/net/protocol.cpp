// Records of the peer-to-peer protocol.
#include "net/protocol.h"

#include "chain/chainparams.h"
#include "util/format.h"
#include "util/log.h"

#include <cstring>
#include <stdexcept>

// Builds and checks the message header and turns inventory types into names and back. Both header
// constructors take the message start from Params(), the same source IsValid compares with, so
// both forms pass that test under the same parameters. Type names come from one table, searched by
// the string constructor and indexed by GetCommand, so a type's number must equal its position
// there.
static_assert(CMessageHeader::MESSAGE_START_SIZE == MESSAGE_START_SIZE, "the header carries the chain's message start");
static_assert(CMessageHeader::HEADER_SIZE == 24 && CMessageHeader::CHECKSUM_OFFSET == 20);

uint64_t nLocalServices = NODE_NETWORK;

namespace {
// Indexed by inventory type; 0 is never a valid type.
const char* const ppszTypeName[] = {
    "ERROR",
    "tx",
    "block",
};
// With three entries the valid types are 1 and 2; a name added to the table makes its index a
// known type at once.
constexpr int nTypeNames = sizeof(ppszTypeName) / sizeof(ppszTypeName[0]);
} // namespace

CMessageHeader::CMessageHeader()
{
    std::memcpy(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    nMessageSize = 0xFFFFFFFF;
    nChecksum = 0;
}

CMessageHeader::CMessageHeader(const char* pszCommand, unsigned int nMessageSizeIn)
{
    std::memcpy(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE);
    std::memset(pchCommand, 0, sizeof(pchCommand));
    // A longer name is cut at 12 characters without an error; for a shorter one the memset above
    // has already supplied the padding.
    for (size_t i = 0; i < COMMAND_SIZE && pszCommand[i] != 0; i++)
        pchCommand[i] = pszCommand[i];
    nMessageSize = nMessageSizeIn;
    nChecksum = 0;
}

std::string CMessageHeader::GetCommand() const
{
    size_t n = 0;
    while (n < COMMAND_SIZE && pchCommand[n] != 0)
        n++;
    return std::string(pchCommand, n);
}

bool CMessageHeader::IsValid() const
{
    if (std::memcmp(pchMessageStart, Params().MessageStart(), MESSAGE_START_SIZE) != 0)
        return false;

    for (size_t i = 0; i < COMMAND_SIZE; i++) {
        const unsigned char c = static_cast<unsigned char>(pchCommand[i]);
        if (c == 0) {
            // Only NUL padding may follow the name.
            for (size_t j = i + 1; j < COMMAND_SIZE; j++)
                if (pchCommand[j] != 0)
                    return false;
            break;
        }
        if (c < ' ' || c > 0x7E)
            return false;
    }

    // Tested after the command, so the name that gets logged is known to be printable.
    if (nMessageSize > MAX_SIZE) {
        LogPrintf("CMessageHeader::IsValid() : (%s, %u bytes) nMessageSize > MAX_SIZE\n", GetCommand(), nMessageSize);
        return false;
    }
    return true;
}

CInv::CInv(const std::string& strType, const uint256& hashIn) : hash(hashIn)
{
    // Starts at 1 so that the text "ERROR" throws instead of giving type 0.
    for (int i = 1; i < nTypeNames; i++) {
        if (strType == ppszTypeName[i]) {
            type = i;
            return;
        }
    }
    throw std::out_of_range(strprintf("CInv::CInv(string, uint256) : unknown type '%s'", strType));
}

bool CInv::IsKnownType() const
{
    // The type is signed, so the lower bound also keeps negative values from indexing the table.
    return type >= 1 && type < nTypeNames;
}

const char* CInv::GetCommand() const
{
    if (!IsKnownType())
        throw std::out_of_range(strprintf("CInv::GetCommand() : type=%d unknown type", type));
    return ppszTypeName[type];
}

std::string CInv::ToString() const
{
    return strprintf("%s %s", GetCommand(), hash.ToString());
}
