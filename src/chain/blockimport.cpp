// Block import: the record search over an external file, the hand-over of each
// block to block processing, and the import thread.
#include "chain/blockimport.h"

#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/sync.h"
#include "util/threads.h"

#include <boost/filesystem/operations.hpp>
#include <boost/thread/thread.hpp>

#include <sys/types.h>

#include <cassert>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <vector>

std::atomic<bool> fImporting{false};

namespace {

// Offsets are 64-bit so that files beyond 4 GiB are scanned to their end
// instead of wrapping around to their start.
constexpr uint64_t NO_MORE_RECORDS = std::numeric_limits<uint64_t>::max();

bool SeekFile(FILE* file, uint64_t nPos)
{
    if (nPos > static_cast<uint64_t>(std::numeric_limits<off_t>::max()))
        return false;
    return fseeko(file, static_cast<off_t>(nPos), SEEK_SET) == 0;
}

// The offset of the length field of the next record whose message
// start lies at or after nPos, or NO_MORE_RECORDS once a window holds 8 bytes
// or fewer.
uint64_t FindNextRecord(FILE* file, uint64_t nPos, std::vector<unsigned char>& vBuffer)
{
    const MessageStartChars& pchMessageStart = Params().MessageStart();
    while (true) {
        if (!SeekFile(file, nPos))
            return NO_MORE_RECORDS;
        const size_t nRead = fread(vBuffer.data(), 1, vBuffer.size(), file);
        if (nRead <= 8)
            return NO_MORE_RECORDS;
        const void* pFound = memchr(vBuffer.data(), pchMessageStart[0], nRead - 3);
        if (pFound != nullptr) {
            const unsigned char* pch = static_cast<const unsigned char*>(pFound);
            const uint64_t k = static_cast<uint64_t>(pch - vBuffer.data());
            if (memcmp(pch, pchMessageStart, MESSAGE_START_SIZE) == 0)
                return nPos + k + MESSAGE_START_SIZE;
            nPos += k + 1;
        } else {
            nPos += IMPORT_SCAN_WINDOW - MESSAGE_START_SIZE + 1;
        }
        boost::this_thread::interruption_point();
    }
}

} // namespace

bool ReadExternalBlockRecord(CAutoFile& blkdat, uint64_t nRecordPos, CBlock& block, unsigned int& nLengthRet)
{
    if (blkdat.IsNull())
        throw stream_failure("ReadExternalBlockRecord() : file handle is NULL");
    if (!SeekFile(blkdat.Get(), nRecordPos))
        throw stream_failure("ReadExternalBlockRecord() : seek failed");
    uint32_t nLength = 0;
    blkdat >> nLength;
    nLengthRet = nLength;
    if (nLength == 0 || nLength > MAX_IMPORT_RECORD_SIZE)
        return false;
    blkdat >> block;
    return true;
}

unsigned int ReadExternalBlockFile(CAutoFile& blkdat, const ExternalBlockHandler& handler)
{
    if (blkdat.IsNull())
        throw stream_failure("ReadExternalBlockFile() : file handle is NULL");
    std::vector<unsigned char> vBuffer(IMPORT_SCAN_WINDOW);
    unsigned int nTaken = 0;
    uint64_t nPos = 0;
    while (nPos != NO_MORE_RECORDS && blkdat.good()) {
        boost::this_thread::interruption_point();
        // The next message start from nPos on.
        nPos = FindNextRecord(blkdat.Get(), nPos, vBuffer);
        if (nPos == NO_MORE_RECORDS)
            break;
        // A refused record leaves nPos at its length field: the scan goes on from there.
        CBlock block;
        unsigned int nLength = 0;
        if (ReadExternalBlockRecord(blkdat, nPos, block, nLength) && handler(block, nPos)) {
            nTaken++;
            nPos += 4 + static_cast<uint64_t>(nLength);
        }
    }
    return nTaken;
}

bool LoadExternalBlockFile(FILE* fileIn)
{
    const int64_t nStart = GetTimeMillis();
    int nLoaded = 0;
    {
        CAutoFile blkdat(fileIn, SER_DISK, CLIENT_VERSION);

        // A block whose predecessor is not indexed yet waits here, as the
        // place of its record under the predecessor it needs, until that is
        // accepted: not in the bounded orphan store of block processing, so
        // that no block of the file is lost however far from its predecessor.
        std::multimap<uint256, uint64_t> mapWaiting;

        // Processes one block; true when it was accepted.
        auto process = [&](CBlock& block) {
            LOCK(cs_main);
            if (!ProcessBlock(nullptr, &block))
                return false;
            nLoaded++;
            return true;
        };

        // The waiting blocks that follow an accepted one, and theirs in turn.
        auto processWaiting = [&](const uint256& hashAccepted) {
            std::deque<uint256> vWorkQueue(1, hashAccepted);
            while (!vWorkQueue.empty()) {
                boost::this_thread::interruption_point();
                const uint256 hashPrev = vWorkQueue.front();
                vWorkQueue.pop_front();
                auto range = mapWaiting.equal_range(hashPrev);
                std::vector<uint64_t> vRecordPos;
                for (auto it = range.first; it != range.second; ++it)
                    vRecordPos.push_back(it->second);
                mapWaiting.erase(range.first, range.second);
                for (uint64_t nRecordPos : vRecordPos) {
                    CBlock block;
                    unsigned int nLength = 0;
                    if (ReadExternalBlockRecord(blkdat, nRecordPos, block, nLength) && process(block))
                        vWorkQueue.push_back(block.GetHash());
                }
            }
        };

        auto handler = [&](CBlock& block, uint64_t nRecordPos) {
            const uint256 hash = block.GetHash();
            {
                LOCK(cs_main);
                if (!mapBlockIndex.count(hash) && !mapBlockIndex.count(block.hashPrevBlock)) {
                    mapWaiting.emplace(block.hashPrevBlock, nRecordPos);
                    return true;
                }
            }
            if (!process(block))
                return false;
            processWaiting(hash);
            return true;
        };

        // A thread interruption is not a standard exception: it leaves
        // the function, and the file is closed on the way out.
        try {
            ReadExternalBlockFile(blkdat, handler);
        } catch (const std::exception&) {
            LogPrintf("%s() : Deserialize or I/O error caught during load\n", "bool LoadExternalBlockFile(FILE*)");
        }
        if (!mapWaiting.empty())
            LogPrintf("LoadExternalBlockFile() : %u blocks skipped, their predecessors were not found\n",
                      static_cast<unsigned int>(mapWaiting.size()));
    }

    LogPrintf("Loaded %i blocks from external file in %dms\n", nLoaded, GetTimeMillis() - nStart);
    return nLoaded > 0;
}

void ThreadImport(std::vector<boost::filesystem::path> vImportFiles)
{
    RenameThread("Zelvo-loadblk");

    // Cleared on every way out, interruption included.
    assert(!fImporting);
    fImporting = true;
    struct ImportingReset {
        ~ImportingReset() { fImporting = false; }
    } importingReset;

    // The "-loadblock" files, in order.
    for (const boost::filesystem::path& path : vImportFiles) {
        FILE* file = fopen(path.string().c_str(), "rb");
        if (file != nullptr)
            LoadExternalBlockFile(file);
    }

    // Then "bootstrap.dat", renamed to "bootstrap.dat.old" once imported.
    const boost::filesystem::path pathBootstrap = GetDataDir() / "bootstrap.dat";
    boost::system::error_code ec;
    if (boost::filesystem::exists(pathBootstrap, ec)) {
        FILE* file = fopen(pathBootstrap.string().c_str(), "rb");
        if (file != nullptr) {
            LoadExternalBlockFile(file);
            RenameOver(pathBootstrap, GetDataDir() / "bootstrap.dat.old");
        }
    }

    // fImporting is cleared by importingReset.
}
