// Block files: naming, opening and appending, block and transaction reads and
// writes, and the free-disk-space check.
#include "chain/blockfile.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/targets.h"
#include "chain/transaction.h"
#include "util/args.h"
#include "util/format.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"

#include <boost/filesystem/operations.hpp>
#include <boost/system/error_code.hpp>

#include <cstring>
#include <exception>
#include <limits>
#include <string>
#include <utility>

// Appends blocks to numbered files and reads blocks and transactions back by file number and byte
// offset. A write asks AppendBlockFile for the file with room, and the file number and position
// that WriteToDisk returns are what a later read needs. Both directions open files through
// OpenBlockFile. nCurrentBlockFile carries the append target from one write to the next, which is
// why writing needs cs_main. The free-space check works apart from this and has to run before the
// write.
unsigned int nCurrentBlockFile = 1;

namespace {

FreeDiskSpaceSource freeDiskSpaceSource;

// Cuts block file nFile back to nSize after a record failed to go out whole.
// The stream is closed first: whatever its buffer still held is written (or
// dropped) before the cut, so nothing of the failed record survives it.
void DiscardPartialRecord(CAutoFile& fileout, unsigned int nFile, long nSize)
{
    fileout.fclose();
    // With an error code resize_file reports failure instead of throwing; a throw here would
    // replace the exception that WriteToDisk is about to pass on.
    boost::system::error_code ec;
    boost::filesystem::resize_file(GetBlockFilePath(nFile), static_cast<uintmax_t>(nSize), ec);
    if (ec)
        LogPrintf("CBlock::WriteToDisk() : cannot cut blk%04u.dat back to %d bytes: %s\n", nFile, nSize,
                  ec.message());
}

} // namespace

boost::filesystem::path GetBlockFilePath(unsigned int nFile)
{
    return GetDataDir() / strprintf("blk%04u.dat", nFile);
}

FILE* OpenBlockFile(unsigned int nFile, unsigned int nBlockPos, const char* pszMode)
{
    if (nFile == 0 || nFile == std::numeric_limits<unsigned int>::max())
        return nullptr;
    FILE* file = std::fopen(GetBlockFilePath(nFile).string().c_str(), pszMode);
    if (file == nullptr)
        return nullptr;
    // Append mode writes at the end whatever the position, and "w" empties the file, so an offset
    // has a use only in the read modes.
    if (nBlockPos != 0 && !std::strchr(pszMode, 'a') && !std::strchr(pszMode, 'w')) {
        if (std::fseek(file, static_cast<long>(nBlockPos), SEEK_SET) != 0) {
            std::fclose(file);
            return nullptr;
        }
    }
    return file;
}

FILE* AppendBlockFile(unsigned int& nFileRet)
{
    nFileRet = 0;
    // Ends because "ab" creates a missing file. With files 1 and 2 full and no file 3, the loop
    // closes 1 and 2, creates 3 at size 0 and returns it with nFileRet 3.
    for (;;) {
        FILE* file = OpenBlockFile(nCurrentBlockFile, 0, "ab");
        if (file == nullptr)
            return nullptr;
        // Where a stream opened for append first stands is up to the C library; the seek makes
        // ftell give the file size.
        if (std::fseek(file, 0, SEEK_END) != 0) {
            std::fclose(file);
            return nullptr;
        }
        const long nSize = std::ftell(file);
        // Tested before the cast below: -1 as an unsigned value would look like a full file and
        // move the append target on.
        if (nSize < 0) {
            std::fclose(file);
            return nullptr;
        }
        if (static_cast<uint64_t>(nSize) < MAX_BLOCKFILE_SIZE) {
            nFileRet = nCurrentBlockFile;
            return file;
        }
        std::fclose(file);
        nCurrentBlockFile++;
    }
}

// Both outputs may already be set when this fails, so they count only after a true return.
bool CBlock::WriteToDisk(unsigned int& nFileRet, unsigned int& nBlockPosRet)
{
    AssertLockHeld(cs_main);

    CAutoFile fileout(AppendBlockFile(nFileRet), SER_DISK, CLIENT_VERSION);
    if (fileout.IsNull())
        return error("CBlock::WriteToDisk() : AppendBlockFile failed");
    // AppendBlockFile left the file at its end: the size before this record.
    const long nOldSize = std::ftell(fileout.Get());

    try {
        // The length precedes the block, so it is computed up front, with the stream's own type
        // and version so that it matches the bytes written below.
        const unsigned int nSize = ::GetSerializeSize(*this, fileout.GetType(), fileout.GetVersion());
        fileout << Params().MessageStart() << nSize;

        // Taken after the 8 bytes of prefix: in a file of 1000 bytes the record starts at 1000 and
        // the block at 1008.
        const long nPos = std::ftell(fileout.Get());
        if (nPos < 0) {
            DiscardPartialRecord(fileout, nFileRet, nOldSize);
            return error("CBlock::WriteToDisk() : ftell failed");
        }
        nBlockPosRet = static_cast<unsigned int>(nPos);

        fileout << *this;

        // The record may still sit in the standard I/O buffer; a failure to
        // get it out (a full disk) must not pass for a stored block.
        if (std::fflush(fileout.Get()) != 0) {
            DiscardPartialRecord(fileout, nFileRet, nOldSize);
            return error("CBlock::WriteToDisk() : fflush failed");
        }
    } catch (const std::exception&) {
        // Cutting back before the rethrow lets the next record start where this one did.
        // AcceptBlock catches the exception and reports a failed write.
        DiscardPartialRecord(fileout, nFileRet, nOldSize);
        throw;
    }

    // During the initial download only every 500th height is forced to disk.
    if (!IsInitialBlockDownload() || (nBestHeight + 1) % 500 == 0) {
        // The block is not indexed yet, so nBestHeight is still the old tip: 1499 gives 1500 and
        // commits, 1500 gives 1501 and does not.
        if (!FileCommit(fileout.Get()))
            return error("CBlock::WriteToDisk() : commit to disk failed");
    }
    return true;
}

bool CBlock::ReadFromDisk(unsigned int nFile, unsigned int nBlockPos, bool fReadTransactions)
{
    // Clears what the object held before, so a failed open leaves no earlier block in it.
    SetNull();

    CAutoFile filein(OpenBlockFile(nFile, nBlockPos, "rb"), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("CBlock::ReadFromDisk() : OpenBlockFile failed");
    if (!fReadTransactions)
        filein.SetType(filein.GetType() | SER_BLOCKHEADERONLY);

    try {
        filein >> *this;
    } catch (const std::exception&) {
        return error("%s() : deserialize or I/O error", "bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)");
    }

    // Proof-of-stake blocks pass untested here, since their proof is the kernel that AcceptBlock
    // checks.
    if (fReadTransactions && IsProofOfWork() && !CheckProofOfWork(GetHash(), nBits))
        return error("CBlock::ReadFromDisk() : errors in block header");
    return true;
}

bool CBlock::ReadFromDisk(const CBlockIndex* pindex, bool fReadTransactions)
{
    // A header comes from the index alone, without touching the disk; the transactions stay as
    // SetNull left them.
    if (!fReadTransactions) {
        SetNull();
        nVersion = pindex->nVersion;
        // The first block of the chain has no predecessor entry and gets the zero hash.
        hashPrevBlock = pindex->pprev ? pindex->pprev->GetBlockHash() : uint256();
        hashMerkleRoot = pindex->hashMerkleRoot;
        nTime = pindex->nTime;
        nBits = pindex->nBits;
        nNonce = pindex->nNonce;
        return true;
    }
    if (!ReadFromDisk(pindex->nFile, pindex->nBlockPos, fReadTransactions))
        return false;
    // An intact block read from the wrong position would pass the proof-of-work test; only the
    // hash ties it to this index entry.
    if (GetHash() != pindex->GetBlockHash())
        return error("CBlock::ReadFromDisk() : GetHash() doesn't match index");
    return true;
}

bool CTransaction::ReadFromDisk(CDiskTxPos pos, FILE** pfileRet)
{
    CAutoFile filein(OpenBlockFile(pos.nFile, 0, pfileRet ? "rb+" : "rb"), SER_DISK, CLIENT_VERSION);
    if (filein.IsNull())
        return error("CTransaction::ReadFromDisk() : OpenBlockFile failed");

    // nTxPos counts from the start of the file, not from the block that holds the transaction.
    if (std::fseek(filein.Get(), static_cast<long>(pos.nTxPos), SEEK_SET) != 0)
        return error("CTransaction::ReadFromDisk() : fseek failed");

    try {
        filein >> *this;
    } catch (const std::exception&) {
        return error("%s() : deserialize or I/O error", "bool CTransaction::ReadFromDisk(CDiskTxPos, FILE**)");
    }

    // Reading moved the stream past the transaction, so it is put back to the start before the
    // caller gets it. After release the caller must close the file; on a failure *pfileRet is left
    // unset.
    if (pfileRet) {
        if (std::fseek(filein.Get(), static_cast<long>(pos.nTxPos), SEEK_SET) != 0)
            return error("CTransaction::ReadFromDisk() : second fseek failed");
        *pfileRet = filein.release();
    }
    return true;
}

bool CheckDiskSpace(uint64_t nAdditionalBytes)
{
    return CheckDiskSpace(nAdditionalBytes, GetDataDir());
}

bool CheckDiskSpace(uint64_t nAdditionalBytes, const boost::filesystem::path& dataDir)
{
    const uint64_t nFreeBytesAvailable =
        freeDiskSpaceSource ? freeDiskSpaceSource(dataDir) : boost::filesystem::space(dataDir).available;

    // The reserve is added to the need, not taken from the free bytes, where an unsigned
    // subtraction would wrap on a nearly full disk. A block of 1000000 bytes needs 53428800 free,
    // and exactly that much passes.
    if (nFreeBytesAvailable >= nMinDiskSpace + nAdditionalBytes)
        return true;

    // A failed check is more than an answer: it also starts the shutdown, so do not call this just
    // to probe.
    ReportDiskSpaceLow();
    return false;
}

void ReportDiskSpaceLow()
{
    const std::string strMessage = _("Error: Disk space is low!");
    strMiscWarning = strMessage;
    LogPrintf("*** %s\n", strMessage);
    uiInterface.ThreadSafeMessageBox(strMessage, "", CClientUIInterface::MSGBOX_ERROR);
    StartShutdown();
}

void SetFreeDiskSpaceSourceForTests(FreeDiskSpaceSource source)
{
    freeDiskSpaceSource = std::move(source);
}
