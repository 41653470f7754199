// Fuzz target: the record reader of block import over arbitrary file bytes.
// Whatever the file holds, the reader ends, hands over only blocks that lie
// behind a message start and an accepted length, and reads each of them back
// the same from its place; a file it cannot read throws the stream's failure.
#include "common/fuzz.h"

#include "chain/block.h"
#include "chain/blockimport.h"
#include "chain/chainparams.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ios>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;  // fmemopen wants a buffer
    // fmemopen does not write through a "rb" stream, but takes a non-const buffer.
    std::vector<uint8_t> file(data, data + size);
    FILE* stream = fmemopen(file.data(), file.size(), "rb");
    FUZZ_ASSERT(stream != nullptr);
    CAutoFile blkdat(stream, SER_DISK, CLIENT_VERSION);

    const MessageStartChars& pchMessageStart = Params().MessageStart();
    unsigned int nHandled = 0, nTaken = 0;
    uint64_t nLastRecordPos = 0;
    auto handler = [&](CBlock& block, uint64_t nRecordPos) {
        // A block comes from behind a message start and a length it accepts,
        // further on in the file than the one before.
        FUZZ_ASSERT(nRecordPos >= MESSAGE_START_SIZE && nRecordPos + 4 <= size);
        FUZZ_ASSERT(nHandled == 0 || nRecordPos > nLastRecordPos);
        FUZZ_ASSERT(std::memcmp(data + nRecordPos - MESSAGE_START_SIZE, pchMessageStart, MESSAGE_START_SIZE) == 0);
        uint32_t nLength;
        std::memcpy(&nLength, data + nRecordPos, 4);  // little-endian hosts only, as the node itself
        FUZZ_ASSERT(nLength >= 1 && nLength <= MAX_IMPORT_RECORD_SIZE);
        nHandled++;
        nLastRecordPos = nRecordPos;

        // The import reads a put-aside block again from its place, in the
        // middle of the scan: the same block comes out.
        CBlock again;
        unsigned int nLengthAgain = 0;
        FUZZ_ASSERT(ReadExternalBlockRecord(blkdat, nRecordPos, again, nLengthAgain));
        FUZZ_ASSERT(nLengthAgain == nLength);
        const fuzz::StreamForm form{SER_DISK, CLIENT_VERSION};
        FUZZ_ASSERT(fuzz::Serialized(again, form) == fuzz::Serialized(block, form));

        // Take some blocks and refuse others, so that the search goes on both
        // after a record and inside one.
        const bool fTake = (block.nNonce & 1) == 0;
        if (fTake) nTaken++;
        return fTake;
    };

    try {
        const unsigned int nReturned = ReadExternalBlockFile(blkdat, handler);
        FUZZ_ASSERT(nReturned == nTaken);
    } catch (const std::ios_base::failure&) {
        // the file ends inside a record, or a record does not parse
    }
    return 0;
}
