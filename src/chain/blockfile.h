// The block files: numbered append-only files "blk0001.dat", "blk0002.dat", ...
// of block records, and the free-disk-space check made before blocks are written.
#ifndef ZELVO_CHAIN_BLOCKFILE_H
#define ZELVO_CHAIN_BLOCKFILE_H

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <cstdio>
#include <functional>

// A block record is the network's four message-start bytes, the block's
// serialized length (4 bytes, little-endian) and the block (SER_DISK,
// CLIENT_VERSION). Records follow each other with no gap and a file has no
// header of its own, so a block's position is its record's offset plus 8.
// Nothing in a block file is ever rewritten; blocks of side branches stay.
// (CBlock::WriteToDisk / ReadFromDisk and CTransaction::ReadFromDisk, declared
// with their classes, are defined with these functions.)

// A file takes another record only while its size, before the record, is below
// this; the record that starts below it may end above it.
static constexpr uint64_t MAX_BLOCKFILE_SIZE = 0x7D000000;

// CheckDiskSpace keeps this much free on the data directory's volume (50 MiB).
static constexpr uint64_t nMinDiskSpace = 52428800;

// The file new blocks are appended to. 1 at every start, so the first append
// walks forward past the full files; it only grows. Guarded by cs_main.
extern unsigned int nCurrentBlockFile;

// The data-directory path of block file nFile ("blk%04u.dat", file 1 is
// "blk0001.dat"). Valid numbers start at 1; 0 and 0xffffffff never name a file.
boost::filesystem::path GetBlockFilePath(unsigned int nFile);

// Opens block file nFile with a standard I/O mode ("rb", "rb+", "ab"). In a
// mode without "a" or "w", a nonzero nBlockPos is sought from the start of the
// file. Null for the file numbers 0 and 0xffffffff (without touching the
// disk), or when the file does not open or position. The caller closes it.
FILE* OpenBlockFile(unsigned int nFile, unsigned int nBlockPos, const char* pszMode);

// Opens the current block file for appending, positioned at its end, moving
// nCurrentBlockFile past every file that has reached MAX_BLOCKFILE_SIZE.
// nFileRet is the file's number, 0 when null is returned. Requires cs_main.
FILE* AppendBlockFile(unsigned int& nFileRet);

// True when the data directory's volume has at least nMinDiskSpace +
// nAdditionalBytes available to this program. Otherwise stores "Error: Disk
// space is low!" (translated) in strMiscWarning, logs it, raises the error
// message box of uiInterface, requests shutdown and returns false. A failing
// query of the file system throws boost::filesystem::filesystem_error. Any thread.
bool CheckDiskSpace(uint64_t nAdditionalBytes = 0);
// The same check on the volume that holds dir instead of the data directory.
bool CheckDiskSpace(uint64_t nAdditionalBytes, const boost::filesystem::path& dir);

// What CheckDiskSpace does when the space is short, for callers that learn it
// from a failed write: the warning, the log line, the error box and the
// shutdown request. Any thread; the box is queued to the window when the
// caller holds cs_main or cs_wallet.
void ReportDiskSpaceLow();

// The bytes available to this program on the volume that holds a path; may
// throw boost::filesystem::filesystem_error.
using FreeDiskSpaceSource = std::function<uint64_t(const boost::filesystem::path& path)>;

// For tests only: makes CheckDiskSpace ask source instead of the file system
// (an empty source restores the file system). Call it while no other thread runs.
void SetFreeDiskSpaceSourceForTests(FreeDiskSpaceSource source);

#endif // ZELVO_CHAIN_BLOCKFILE_H
