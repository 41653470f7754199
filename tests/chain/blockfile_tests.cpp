// Block files: record layout of the first block, whole, header-only and
// single-transaction reads, the append limit, failed writes leaving no partial
// record, and the free-disk-space check.
#include "chain/blockfile.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "util/args.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The block in its disk format as raw bytes. Comparing these covers all that is stored, while the
// block hash covers just the header.
std::string Serialized(const CBlock& block)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << block;
    return ss.str();
}

// A block whose second transaction is a coin stake; its header has nBits 0,
// so it would fail any proof-of-work check.
CBlock MakeProofOfStakeBlock()
{
    CTransaction coinbase;
    coinbase.nTime = 1400000000;
    // The null outpoint is what marks a coinbase.
    coinbase.vin.push_back(CTxIn(COutPoint(), CScript() << OP_0 << OP_0));
    coinbase.vout.push_back(CTxOut(0, CScript()));
    CTransaction coinstake;
    coinstake.nTime = 1400000000;
    coinstake.vin.push_back(CTxIn(uint256(7), 1, CScript() << OP_1));
    // An empty first output, together with an input that spends a real outpoint, is what makes
    // this transaction a coin stake. The payment therefore stands in the second output.
    coinstake.vout.push_back(CTxOut(0, CScript()));
    coinstake.vout.push_back(CTxOut(5 * COIN, CScript() << OP_1));
    // A comment and, below, a signature are filled in so that a lost or shifted field shows up
    // when the bytes are compared after reading.
    coinstake.strTxComment = "stake";

    CBlock block;
    block.nTime = 1400000000;
    block.nBits = 0;
    block.vtx = {coinbase, coinstake};
    block.hashMerkleRoot = block.BuildMerkleTree();
    // Arbitrary bytes, not a real signature: the reads tested here succeed without verifying it.
    block.vchBlockSig = {0x30, 0x01, 0x02};
    return block;
}

// Gives each test its own temporary data directory, so block files from one test are not there in
// the next.
class BlockFileTest : public ::testing::Test
{
protected:
    // Must stay declared before dir, because members are initialized in this order and dir takes
    // its path from here.
    TempDataDir dataDir{"zelvo-blockfile"};
    const fs::path dir = dataDir.Path();

    void SetUp() override
    {
        // The number of the file to append to is a global guarded by cs_main and outlives a test.
        // AppendLimit leaves it at 2, for example, so it is set back to match the empty directory.
        LOCK(cs_main);
        nCurrentBlockFile = 1;
    }

    // Writes the block under cs_main; returns (ok, file, position).
    static std::tuple<bool, unsigned int, unsigned int> Write(CBlock block)
    {
        LOCK(cs_main);
        unsigned int nFile = 0, nBlockPos = 0;
        bool fOk = block.WriteToDisk(nFile, nBlockPos);
        return {fOk, nFile, nBlockPos};
    }

    // A sparse block file of exactly nSize bytes.
    void MakeFile(unsigned int nFile, uint64_t nSize)
    {
        // Opening for output creates the file or empties an old one, and resize_file needs a file
        // that exists. Growing it from zero avoids writing gigabytes for the limit tests.
        std::ofstream(GetBlockFilePath(nFile).string(), std::ios::binary).close();
        fs::resize_file(GetBlockFilePath(nFile), nSize);
    }
};

} // namespace

TEST_F(BlockFileTest, GenesisBlockIsTheFirstRecordOfTheFirstFile)
{
    const CBlock& genesis = Params().GenesisBlock();
    const std::string blockBytes = Serialized(genesis);

    auto [fOk, nFile, nBlockPos] = Write(genesis);
    ASSERT_TRUE(fOk);
    EXPECT_EQ(nFile, 1u);
    // The returned position is that of the block, not of its record: four bytes of message start
    // and four of length come first.
    EXPECT_EQ(nBlockPos, 8u);
    EXPECT_EQ(GetBlockFilePath(1), dir / "blk0001.dat");

    // Puts the record together by hand, so the file is compared with the intended layout and not
    // with the writer's own output.
    CDataStream expected(SER_DISK, CLIENT_VERSION);
    expected << Params().MessageStart() << static_cast<uint32_t>(blockBytes.size());
    // Written raw, because streaming the string with << would put its length in front a second
    // time.
    expected.write(blockBytes.data(), blockBytes.size());
    EXPECT_EQ(ReadFile(dir / "blk0001.dat"), expected.str());

    // The next record follows with no gap.
    auto [fOk2, nFile2, nBlockPos2] = Write(genesis);
    ASSERT_TRUE(fOk2);
    EXPECT_EQ(nFile2, 1u);
    // The first record takes 8 bytes plus the block, and the second has its own 8 bytes before its
    // block starts.
    EXPECT_EQ(nBlockPos2, 8 + blockBytes.size() + 8);
}

TEST_F(BlockFileTest, BlockReads)
{
    CBlock workFailing = Params().GenesisBlock();
    workFailing.nBits = 0;  // no valid target: a proof-of-work check must fail
    const CBlock stake = MakeProofOfStakeBlock();

    struct Case {
        const char* name;
        CBlock block;
        bool fReadTransactions;
        bool fOk;
        const char* logged;  // the error that a failed read reports
    };
    // Pairs whole and header-only reads of the same block. The work check belongs to whole reads
    // of proof-of-work blocks, so the block without a target fails in one row and passes in the
    // next.
    const Case cases[] = {
        {"genesis, whole", Params().GenesisBlock(), true, true, ""},
        {"genesis, header", Params().GenesisBlock(), false, true, ""},
        {"bad work, whole", workFailing, true, false, "ERROR: CBlock::ReadFromDisk() : errors in block header\n"},
        {"bad work, header only: no check", workFailing, false, true, ""},
        {"proof of stake, whole: no work check", stake, true, true, ""},
    };
    for (const Case& c : cases) {
        // All rows append to the same file, so each read has to use the position that its own
        // write returned.
        auto [fOk, nFile, nBlockPos] = Write(c.block);
        ASSERT_TRUE(fOk) << c.name;
        CBlock read;
        bool fRead = false;
        std::string log = Logged([&] { fRead = read.ReadFromDisk(nFile, nBlockPos, c.fReadTransactions); });
        EXPECT_EQ(fRead, c.fOk) << c.name;
        if (c.fOk) {
            EXPECT_EQ(log, "") << c.name;
        } else {
            // Searches for the message instead of comparing the whole log, since the failing work
            // check may add lines of its own.
            EXPECT_NE(log.find(c.logged), std::string::npos) << c.name << "\n" << log;
        }
        if (!c.fOk)
            continue;
        // The hash depends on the header alone, so it must match even when the transactions were
        // not read.
        EXPECT_EQ(read.GetHash(), c.block.GetHash()) << c.name;
        if (c.fReadTransactions) {
            EXPECT_EQ(Serialized(read), Serialized(c.block)) << c.name;
        } else {
            EXPECT_TRUE(read.vtx.empty()) << c.name;
            EXPECT_TRUE(read.vchBlockSig.empty()) << c.name;
        }
    }
}

TEST_F(BlockFileTest, DamagedOrMissingBlockData)
{
    const CBlock& genesis = Params().GenesisBlock();
    auto [fOk, nFile, nBlockPos] = Write(genesis);
    ASSERT_TRUE(fOk);
    CBlock read;

    // File 2 was never written, so the read already fails at opening.
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(read.ReadFromDisk(2, 8)); }),
              "ERROR: CBlock::ReadFromDisk() : OpenBlockFile failed\n");
    // A position inside the record's last bytes: the block ends early.
    const unsigned int nEnd = nBlockPos + static_cast<unsigned int>(Serialized(genesis).size());
    // Ten bytes are too few even for a header. The stream's exception must not escape but turn
    // into false and a log line. That line quotes the full signature of the function, so a changed
    // parameter list changes this text too.
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(read.ReadFromDisk(nFile, nEnd - 10)); }),
              "ERROR: bool CBlock::ReadFromDisk(unsigned int, unsigned int, bool)() : deserialize or I/O error\n");
}

TEST_F(BlockFileTest, OpenBlockFile)
{
    // Append mode would create a missing file. Both numbers must be refused before that, which the
    // two checks for leftover files confirm.
    EXPECT_EQ(OpenBlockFile(0, 0, "ab"), nullptr);
    EXPECT_EQ(OpenBlockFile(0xffffffff, 0, "ab"), nullptr);
    EXPECT_FALSE(fs::exists(dir / "blk0000.dat"));
    EXPECT_FALSE(fs::exists(dir / "blk4294967295.dat"));
    EXPECT_EQ(OpenBlockFile(1, 0, "rb"), nullptr);  // missing

    MakeFile(1, 100);
    struct Case {
        unsigned int nBlockPos;
        const char* mode;
        long nExpectedPos;
    };
    const Case cases[] = {{0, "rb", 0}, {40, "rb", 40}, {40, "rb+", 40}, {40, "ab", 100}};  // appending: never sought, at the end
    for (const Case& c : cases) {
        FILE* file = OpenBlockFile(1, c.nBlockPos, c.mode);
        ASSERT_NE(file, nullptr) << c.mode;
        EXPECT_EQ(std::ftell(file), c.nExpectedPos) << c.mode << " " << c.nBlockPos;
        // The caller owns the handle it gets and has to close it.
        std::fclose(file);
    }
}

TEST_F(BlockFileTest, TransactionAtItsPosition)
{
    const CBlock stake = MakeProofOfStakeBlock();
    auto [fOk, nFile, nBlockPos] = Write(stake);
    ASSERT_TRUE(fOk);
    // Header, transaction count, then the transactions one after another.
    const unsigned int nTx0 = nBlockPos + CBlock::HEADER_SIZE + 1;
    const unsigned int nTx1 = nTx0 + ::GetSerializeSize(stake.vtx[0], SER_DISK, CLIENT_VERSION);

    CTransaction tx;
    // The last number is an offset from the start of the file, not from the start of the block.
    ASSERT_TRUE(tx.ReadFromDisk(CDiskTxPos(nFile, nBlockPos, nTx1)));
    EXPECT_EQ(tx.GetHash(), stake.vtx[1].GetHash());

    FILE* file = nullptr;
    // With a second argument the file stays open and is handed to the caller, who must close it.
    // It stands at the start of the transaction just read, not behind it, as the position check
    // below shows.
    ASSERT_TRUE(tx.ReadFromDisk(CDiskTxPos(nFile, nBlockPos, nTx0), &file));
    EXPECT_EQ(tx.GetHash(), stake.vtx[0].GetHash());
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(std::ftell(file), static_cast<long>(nTx0));
    std::fclose(file);

    struct Case {
        CDiskTxPos pos;
        const char* logged;
    };
    // File 0 is refused, file 7 does not exist, and offset 1,000,000 lies past the end of the
    // file, so the last one opens but cannot be read.
    const Case failing[] = {
        {CDiskTxPos(0, 8, 8), "ERROR: CTransaction::ReadFromDisk() : OpenBlockFile failed\n"},
        {CDiskTxPos(7, 8, 8), "ERROR: CTransaction::ReadFromDisk() : OpenBlockFile failed\n"},
        {CDiskTxPos(nFile, nBlockPos, 1'000'000),
         "ERROR: bool CTransaction::ReadFromDisk(CDiskTxPos, FILE**)() : deserialize or I/O error\n"},
    };
    for (const Case& c : failing) {
        FILE* untouched = nullptr;
        EXPECT_EQ(Logged([&] { EXPECT_FALSE(tx.ReadFromDisk(c.pos, &untouched)); }), c.logged) << c.pos.ToString();
        // After a failure the caller's pointer is unchanged, so there is no handle to close.
        EXPECT_EQ(untouched, nullptr);
    }
}

TEST_F(BlockFileTest, ReadByIndexEntry)
{
    const CBlock& genesis = Params().GenesisBlock();
    auto [fOk, nFile, nBlockPos] = Write(genesis);
    ASSERT_TRUE(fOk);

    const uint256 hashGenesis = genesis.GetHash();
    CBlockIndex entry(nFile, nBlockPos, genesis);
    // The entry only points to its hash, so hashGenesis has to live as long as the entry and its
    // copies are used.
    entry.phashBlock = &hashGenesis;

    CBlock read;
    ASSERT_TRUE(read.ReadFromDisk(&entry));
    EXPECT_EQ(read.vtx.size(), genesis.vtx.size());

    const uint256 hashOther(42);
    // Same file and position but another hash. The block itself reads well, and only the
    // comparison with the index entry can reject it.
    CBlockIndex wrong = entry;
    wrong.phashBlock = &hashOther;
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(read.ReadFromDisk(&wrong)); }),
              "ERROR: CBlock::ReadFromDisk() : GetHash() doesn't match index\n");

    // Header only: no file is opened (this entry names none) and the previous
    // hash comes from the predecessor, 0 without one.
    CBlockIndex child = entry;
    child.nFile = 0;
    // The previous hash is taken from what the predecessor's phashBlock points to, here
    // hashGenesis.
    child.pprev = &entry;
    child.nNonce = 99;
    ASSERT_TRUE(read.ReadFromDisk(&child, false));
    EXPECT_EQ(read.hashPrevBlock, hashGenesis);
    EXPECT_EQ(read.nNonce, 99u);
    EXPECT_EQ(read.hashMerkleRoot, genesis.hashMerkleRoot);
    EXPECT_TRUE(read.vtx.empty());
    entry.nFile = 0;
    ASSERT_TRUE(read.ReadFromDisk(&entry, false));
    EXPECT_EQ(read.hashPrevBlock, uint256());
    // The header rebuilt from the index alone must give the same hash again, which shows that no
    // header field is lost in the entry.
    EXPECT_EQ(read.GetHash(), hashGenesis);
}

TEST_F(BlockFileTest, AppendLimit)
{
    const uint64_t LIMIT = MAX_BLOCKFILE_SIZE;
    ASSERT_EQ(LIMIT, 2'097'152'000u);
    struct Case {
        std::vector<uint64_t> sizes;  // of blk0001.dat, blk0002.dat, ... before the write
        unsigned int nFile;
        uint64_t nBlockPos;
    };
    const Case cases[] = {
        {{LIMIT - 1}, 1, LIMIT - 1 + 8},      // still below: takes the record
        {{LIMIT}, 2, 8},                      // reached: the next file
        {{LIMIT, LIMIT + 5, LIMIT}, 4, 8},    // after a restart: walks past every full file
    };
    const CBlock& genesis = Params().GenesisBlock();
    for (const Case& c : cases) {
        // Removes the files up to the first gap in the numbers. One left over from an earlier row
        // would be appended to or skipped and shift the expected file.
        for (unsigned int n = 1; fs::exists(GetBlockFilePath(n)); n++)
            fs::remove(GetBlockFilePath(n));
        for (size_t i = 0; i < c.sizes.size(); i++)
            MakeFile(static_cast<unsigned int>(i + 1), c.sizes[i]);
        {
            // Starting from 1 again makes the write find the right file by itself, as in a new
            // process. The braces release the lock before Write takes it.
            LOCK(cs_main);
            nCurrentBlockFile = 1;
        }
        auto [fOk, nFile, nBlockPos] = Write(genesis);
        ASSERT_TRUE(fOk);
        EXPECT_EQ(nFile, c.nFile) << c.sizes[0];
        EXPECT_EQ(nBlockPos, c.nBlockPos) << c.sizes[0];
        // Reads the block back to show that the returned position is right near the limit too; in
        // the first row it is 2,097,152,007.
        CBlock read;
        EXPECT_TRUE(read.ReadFromDisk(nFile, nBlockPos));
        EXPECT_EQ(read.GetHash(), genesis.GetHash());
    }

    // The record that started below the limit has taken the first file over it.
    for (unsigned int n = 1; fs::exists(GetBlockFilePath(n)); n++)
        fs::remove(GetBlockFilePath(n));
    MakeFile(1, LIMIT - 1);
    {
        LOCK(cs_main);
        nCurrentBlockFile = 1;
    }
    // The limit is tested before a record is written, not after. This one starts one byte below it
    // and stays whole in file 1, and the next one finds the file too large and moves on.
    ASSERT_TRUE(std::get<0>(Write(genesis)));
    auto [fOk, nFile, nBlockPos] = Write(genesis);
    ASSERT_TRUE(fOk);
    EXPECT_EQ(nFile, 2u);
    EXPECT_EQ(nBlockPos, 8u);
    LOCK(cs_main);
    EXPECT_EQ(nCurrentBlockFile, 2u);
}

// A write that cannot finish (here: the process's file-size limit) must not
// leave part of a record behind, whether it fails inside the stream (throws) or
// only when the buffer is flushed (false).
TEST_F(BlockFileTest, FailedWriteLeavesNoPartialRecord)
{
    const uint64_t nOldSize = 1'000'000;
    CBlock large = Params().GenesisBlock();
    large.vtx[0].strTxComment.assign(200'000, 'x');  // larger than any standard I/O buffer

    struct Case {
        const char* name;
        CBlock block;
        bool fThrows;
    };
    const Case cases[] = {
        {"buffered record, flush fails", Params().GenesisBlock(), false},
        {"large record, write fails", large, true},
    };
    // The small record fits the I/O buffer, so its error appears only at the flush and is returned
    // as false. The large one overflows the buffer and fails inside the stream, which throws.
    for (const Case& c : cases) {
        MakeFile(1, nOldSize);
        {
            LOCK(cs_main);
            nCurrentBlockFile = 1;
        }
        rlimit old{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
        // Lowers only the soft limit, which a process may raise again up to the unchanged hard
        // limit.
        rlimit tight = old;
        tight.rlim_cur = nOldSize + 10;  // room for part of the record only
        // By default this signal ends the process when a write goes past the limit. Ignored, it
        // lets the write call return an error, which is the case to test.
        auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tight), 0);

        // Starts as true so that only a result from Write can make it false.
        bool fOk = true, fThrew = false;
        try {
            fOk = std::get<0>(Write(c.block));
        } catch (const std::ios_base::failure&) {
            fThrew = true;
        }

        // Limit and handler are put back before the results are checked, so that neither the
        // second write nor other output of the test runs into them.
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old), 0);
        std::signal(SIGXFSZ, oldHandler);

        EXPECT_EQ(fThrew, c.fThrows) << c.name;
        if (!c.fThrows) {
            EXPECT_FALSE(fOk) << c.name;
        }
        // Up to 10 bytes of the record could have reached the file. The old size shows that they
        // were cut off again.
        EXPECT_EQ(fs::file_size(GetBlockFilePath(1)), nOldSize) << c.name;

        // The next block goes exactly where the failed one would have.
        auto [fOk2, nFile, nBlockPos] = Write(c.block);
        ASSERT_TRUE(fOk2) << c.name;
        EXPECT_EQ(nFile, 1u) << c.name;
        EXPECT_EQ(nBlockPos, nOldSize + 8) << c.name;
    }
}

TEST_F(BlockFileTest, CheckDiskSpace)
{
    std::vector<std::tuple<std::string, std::string, unsigned int>> boxes;
    // The scoped connection ends with the test. That matters because the handler refers to the
    // local list of boxes.
    boost::signals2::scoped_connection connection = uiInterface.ThreadSafeMessageBox.connect(
        [&](const std::string& message, const std::string& caption, unsigned int style) {
            boxes.emplace_back(message, caption, style);
        });
    uint64_t nAvailable = 0;
    fs::path asked;
    // Replaces the real query. The function refers to nAvailable and asked, so each row sets the
    // free space by assignment, and it must be replaced before these locals go away.
    SetFreeDiskSpaceSourceForTests([&](const fs::path& path) {
        asked = path;
        return nAvailable;
    });

    struct Case {
        uint64_t nAvailable;
        uint64_t nAdditional;
        bool fOk;
    };
    // 52,428,800 bytes (50 × 1024 × 1024) must remain on top of what is asked for. With 1,000
    // requested, 52,429,800 free bytes are enough and 52,429,799 are not.
    const Case cases[] = {
        {52'428'800, 0, true},
        {52'428'799, 0, false},
        {52'428'800 + 1'000, 1'000, true},
        {52'428'800 + 999, 1'000, false},
        {0, 0, false},
    };
    for (const Case& c : cases) {
        nAvailable = c.nAvailable;
        boxes.clear();
        // The warning and the shutdown flag are globals that a failing row leaves set, so they are
        // cleared before each row.
        strMiscWarning.clear();
        fRequestShutdown = false;

        std::string log = Logged([&] { EXPECT_EQ(CheckDiskSpace(c.nAdditional), c.fOk) << c.nAvailable; });

        // The space is asked for the data directory, whatever the amount requested.
        EXPECT_EQ(asked, GetDataDir());
        EXPECT_EQ(fRequestShutdown.load(), !c.fOk) << c.nAvailable;
        if (c.fOk) {
            EXPECT_TRUE(boxes.empty());
            EXPECT_EQ(strMiscWarning, "");
            EXPECT_EQ(log, "");
        } else {
            // A failed check has to report in each way: one message box, the lasting warning, the
            // log and the request to shut down.
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0], std::make_tuple(std::string("Error: Disk space is low!"), std::string(),
                                                static_cast<unsigned int>(CClientUIInterface::MSGBOX_ERROR)));
            EXPECT_EQ(strMiscWarning, "Error: Disk space is low!");
            EXPECT_EQ(log, "*** Error: Disk space is low!\n");
        }
    }

    // A failing query passes its exception on.
    SetFreeDiskSpaceSourceForTests([](const fs::path& path) -> uint64_t {
        throw fs::filesystem_error("space", path, boost::system::errc::make_error_code(boost::system::errc::io_error));
    });
    EXPECT_THROW(CheckDiskSpace(), fs::filesystem_error);

    // The file system's own answer for this directory.
    SetFreeDiskSpaceSourceForTests(nullptr);
    // The result depends on the disk of the machine, so the test only asks that the real query
    // works.
    EXPECT_NO_THROW(CheckDiskSpace());
    // The real check may have found too little space. Clearing both globals keeps a shutdown
    // request or warning from reaching later tests in the same process.
    fRequestShutdown = false;
    strMiscWarning.clear();
}
