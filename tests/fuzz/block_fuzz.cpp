// Fuzz target: a block read from arbitrary bytes in the network and the disk
// form, and its header alone in the form block files are scanned with.
// Reading either throws the stream's failure or yields a block whose bytes are
// exactly the ones it consumed.
#include "common/fuzz.h"

#include "chain/block.h"
#include "chain/blockcheck.h"
#include "util/hash.h"

#include <algorithm>
#include <cstdint>
#include <ios>
#include <vector>

namespace {

// Merkle branches are checked for this many transactions at most, so a block
// of many small transactions stays quick.
constexpr size_t MAX_BRANCHES_CHECKED = 16;

// The header alone: exactly the first 80 bytes, whatever follows.
void CheckHeaderOnly(const uint8_t* data, size_t size)
{
    const fuzz::StreamForm form{SER_DISK | SER_BLOCKHEADERONLY, CLIENT_VERSION};
    CDataStream ds = fuzz::StreamOf(data, size, form);
    CBlock header;
    header.vchBlockSig = {1, 2, 3};  // reading the header-only form must clear it
    try {
        ds >> header;
    } catch (const std::ios_base::failure&) {
        FUZZ_ASSERT(size < CBlock::HEADER_SIZE);
        return;
    }
    FUZZ_ASSERT(size >= CBlock::HEADER_SIZE);
    FUZZ_ASSERT(size - ds.size() == CBlock::HEADER_SIZE);
    FUZZ_ASSERT(header.vtx.empty() && header.vchBlockSig.empty());

    const std::vector<uint8_t> bytes = fuzz::Serialized(header, form);
    FUZZ_ASSERT(bytes.size() == CBlock::HEADER_SIZE);
    FUZZ_ASSERT(std::equal(bytes.begin(), bytes.end(), data));
    FUZZ_ASSERT(header.GetHash() == Hash(data, data + CBlock::HEADER_SIZE));
    FUZZ_ASSERT(::GetSerializeSize(header, form.nType, form.nVersion) == CBlock::HEADER_SIZE);
    FUZZ_ASSERT(fuzz::Serialized(header, {SER_GETHASH, PROTOCOL_VERSION}) == bytes);
}

void CheckFullBlock(const uint8_t* data, size_t size, const fuzz::StreamForm& form)
{
    CBlock block;
    std::vector<uint8_t> bytes;
    if (!fuzz::ReadWritesBack(data, size, form, block, bytes)) return;
    const size_t nConsumed = bytes.size();

    // The hash covers the header only.
    FUZZ_ASSERT(block.GetHash() == Hash(data, data + CBlock::HEADER_SIZE));

    // Every transaction of the block lies in it byte for byte, after the
    // header and the transaction count.
    size_t nPos = CBlock::HEADER_SIZE + GetSizeOfCompactSize(block.vtx.size());
    for (const CTransaction& tx : block.vtx) {
        const std::vector<uint8_t> txBytes = fuzz::Serialized(tx, form);
        FUZZ_ASSERT(nPos + txBytes.size() <= nConsumed);
        FUZZ_ASSERT(std::equal(txBytes.begin(), txBytes.end(), data + nPos));
        nPos += txBytes.size();
    }
    FUZZ_ASSERT(nPos + GetSizeOfCompactSize(block.vchBlockSig.size()) + block.vchBlockSig.size() == nConsumed);

    // Each branch leads from its transaction to the root.
    const uint256 root = block.BuildMerkleTree();
    if (block.vtx.empty()) FUZZ_ASSERT(root == 0);
    for (size_t i = 0; i < std::min(block.vtx.size(), MAX_BRANCHES_CHECKED); i++) {
        const int nIndex = static_cast<int>(i);
        FUZZ_ASSERT(CBlock::CheckMerkleBranch(block.vtx[i].GetHash(), block.GetMerkleBranch(nIndex), nIndex) == root);
    }

    const auto stake = block.GetProofOfStake();
    if (!block.IsProofOfStake()) FUZZ_ASSERT(stake.first.IsNull() && stake.second == 0);
    int64_t nMaxTime = 0;
    for (const CTransaction& tx : block.vtx) nMaxTime = std::max<int64_t>(nMaxTime, tx.nTime);
    FUZZ_ASSERT(block.GetMaxTransactionTime() == nMaxTime);
    (void)block.ToString();

    // The context-free checks answer for any block; the proof of work is left
    // out, since almost no input would get past it.
    CBlock checked(block);
    if (checked.CheckBlock(/*fCheckPOW=*/false)) FUZZ_ASSERT(checked.nDoS == 0);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CheckHeaderOnly(data, size);
    for (const fuzz::StreamForm& form : fuzz::STREAM_FORMS) CheckFullBlock(data, size, form);
    return 0;
}
