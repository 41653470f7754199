// Block import: external files with junk, bad lengths, short files and blocks out
// of order, files beyond 4 GiB, and the import thread with "bootstrap.dat".
#include "chain/blockimport.h"

#include "common/chain/stored_chain.h"

#include "common/logcapture.h"

#include "chain/blockload.h"
#include "chain/walletinterface.h"

#include <gtest/gtest.h>

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstring>
#include <functional>
#include <random>

using namespace stored_chain;

namespace {

size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) n++;
    return n;
}

uint256 TipHash()
{
    LOCK(cs_main);
    return hashBestChain;
}

// Writes the lowest byte first whatever the machine's own byte order: 100 becomes 64 00 00 00. The
// value is not checked, so the tests can ask for lengths that the importer must refuse.
std::string LengthField(uint32_t n)
{
    std::string s;
    for (int i = 0; i < 4; i++) s += static_cast<char>((n >> (8 * i)) & 0xff);
    return s;
}

std::string MessageStart() { return std::string(reinterpret_cast<const char*>(Params().MessageStart()), 4); }

} // namespace

// Imports into a fresh data directory that holds only the genesis block.
class BlockImport : public ::testing::Test
{
protected:
    // Built once per suite and only read by the tests. BlockImportThread inherits the set-up and
    // tear-down, so it gets a chain of its own.
    static StoredChain* chain;

    static void SetUpTestSuite()
    {
        chain = new StoredChain;
        ChainSpec spec;
        spec.fKeepDataDir = false;
        BuildStoredChain(spec, *chain);
    }
    static void TearDownTestSuite()
    {
        delete chain;
        chain = nullptr;
    }

    void SetUp() override { Fresh(); }
    void TearDown() override { dir.reset(); }

    // Starts over in a new data directory with only the genesis block.
    void Fresh()
    {
        // The old directory has to be gone before the new one is made. With the assignment alone,
        // the old destructor would run after the new directory had been set up.
        dir.reset();
        dir = std::make_unique<ScratchDataDir>();
        ASSERT_TRUE(LoadBlockIndex());
    }

    static int Tip() { return chain->TipHeight(); }

    // The records of blocks [nFrom, nTo], in that order.
    static std::string Records(int nFrom, int nTo)
    {
        std::string bytes;
        for (int h = nFrom; h <= nTo; h++) bytes += BlockRecord(chain->vBlocks[h]);
        return bytes;
    }

    // Writes bytes to a file and imports it with LoadExternalBlockFile.
    bool Import(const std::string& bytes, std::string& log)
    {
        const boost::filesystem::path path = dir->Dir() / "import.dat";
        WriteFileBytes(path, bytes);
        bool fResult = false;
        // Replaces log instead of appending to it, so after two imports the checks and counts see
        // only the latest one.
        log = Logged([&] { fResult = LoadExternalBlockFile(fopen(path.string().c_str(), "rb")); });
        return fResult;
    }

    std::unique_ptr<ScratchDataDir> dir;
};

StoredChain* BlockImport::chain = nullptr;

TEST_F(BlockImport, EveryRecordIsFoundAndConnected)
{
    // A fixed seed repeats the junk from run to run. The shuffle draws from the same generator, so
    // changing the amount of junk also changes the shuffled order.
    std::mt19937 rng(42);
    auto junk = [&](size_t n) {
        std::string s;
        for (size_t i = 0; i < n; i++) s += static_cast<char>(rng() & 0xff);
        return s;
    };
    const std::string strStart = MessageStart();
    struct Case {
        const char* name;
        std::function<std::string()> layout;
    };
    // After IMPORT_SCAN_WINDOW - 2 zeros, two bytes of the message start lie inside the first
    // window and two beyond it. After IMPORT_SCAN_WINDOW - 4 zeros, all four fit exactly up to its
    // edge. Both records must be found.
    const Case cases[] = {
        {"in order", [] { return Records(0, Tip()); }},
        {"junk between the records",
         [&] {
             std::string bytes = junk(100);
             for (int h = 0; h <= Tip(); h++) {
                 // Junk, the first byte of the message start alone, three of its four bytes.
                 bytes += junk(h * 7) + strStart.substr(0, 1) + junk(3) + strStart.substr(0, 3) + "x";
                 bytes += BlockRecord(chain->vBlocks[h]);
             }
             return bytes + junk(50);
         }},
        {"zero-length and over-size records first",
         [&] {
             // None of the three lengths may be used to skip ahead. A scan that jumped over the
             // claimed size would pass the real records, so it has to go on searching right behind
             // the bad header.
             return strStart + LengthField(0) + strStart + LengthField(MAX_IMPORT_RECORD_SIZE + 1) +
                    strStart + LengthField(0xffffffff) + Records(0, Tip());
         }},
        {"an over-size record holding the real ones",
         [&] { return strStart + LengthField(MAX_IMPORT_RECORD_SIZE + 1) + Records(0, Tip()); }},
        {"a message start across the first scan window's end",
         [&] { return std::string(IMPORT_SCAN_WINDOW - 2, '\0') + Records(1, Tip()); }},
        {"a message start just inside the first scan window's end",
         [&] { return std::string(IMPORT_SCAN_WINDOW - 4, '\0') + Records(1, Tip()); }},
        {"in reverse order",
         [&] {
             std::string bytes;
             // Every block except block 1 comes before its parent, so nothing can connect until
             // the end of the file.
             for (int h = Tip(); h >= 1; h--) bytes += BlockRecord(chain->vBlocks[h]);
             return bytes;
         }},
        {"shuffled",
         [&] {
             std::vector<int> vHeights;
             for (int h = 1; h <= Tip(); h++) vHeights.push_back(h);
             std::shuffle(vHeights.begin(), vHeights.end(), rng);
             std::string bytes;
             for (int h : vHeights) bytes += BlockRecord(chain->vBlocks[h]);
             return bytes;
         }},
    };
    for (const Case& c : cases) {
        // Blocks left from the case before would be refused as duplicates and spoil the counts
        // below.
        Fresh();
        std::string log;
        EXPECT_TRUE(Import(c.layout(), log)) << c.name << ": " << log;
        EXPECT_EQ(TipHash(), chain->Hash(Tip())) << c.name;
        {
            LOCK(cs_main);
            EXPECT_EQ(nBestChainTrust, chain->nChainTrust) << c.name;
            // Both sides include the genesis block, but the "Loaded" line below does not count it:
            // a chain up to height 27 has 28 entries and 27 loaded blocks.
            EXPECT_EQ(mapBlockIndex.size(), chain->vBlocks.size()) << c.name;
            EXPECT_TRUE(mapOrphanBlocks.empty()) << c.name;
        }
        EXPECT_TRUE(Contains(log, strprintf("Loaded %i blocks from external file in ", Tip()))) << c.name << ": " << log;
        EXPECT_FALSE(Contains(log, "Deserialize or I/O error")) << c.name << ": " << log;
        EXPECT_FALSE(Contains(log, "skipped")) << c.name << ": " << log;
    }
}

TEST_F(BlockImport, ShortFilesLoadNothing)
{
    const std::string strStart = MessageStart();
    // The sizes are 0, 1, 4, 8 and 8 bytes, at most a message start and a length. Such a file ends
    // without an error message, but the result is false because no block was loaded.
    const std::string cases[] = {"", "x", strStart, strStart + LengthField(100), std::string(8, '\xe4')};
    for (const std::string& bytes : cases) {
        std::string log;
        EXPECT_FALSE(Import(bytes, log)) << bytes.size();
        EXPECT_TRUE(Contains(log, "Loaded 0 blocks from external file in ")) << bytes.size() << ": " << log;
        EXPECT_FALSE(Contains(log, "Deserialize or I/O error")) << bytes.size() << ": " << log;
    }
    // Nine bytes are enough to be read as a record, which then ends too soon.
    std::string log;
    EXPECT_FALSE(Import(strStart + LengthField(100) + "x", log));
    EXPECT_TRUE(Contains(log, "bool LoadExternalBlockFile(FILE*)() : Deserialize or I/O error caught during load\n"))
        << log;
    EXPECT_TRUE(Contains(log, "Loaded 0 blocks from external file in ")) << log;
}

TEST_F(BlockImport, AFileThatEndsOrBreaksInsideARecordKeepsWhatCameBefore)
{
    const std::string strRecord6 = BlockRecord(chain->vBlocks[6]);
    // A length in range over bytes that are no block: a transaction count
    // beyond any limit.
    const std::string strGarbage = MessageStart() + LengthField(100) + std::string(80, '\0') + "\xff\xff\xff\xff\xff";
    struct Case {
        const char* name;
        std::string bytes;
    };
    // Five whole blocks stand before each defect. In the last case blocks 6 to 8 are intact, yet
    // the tip must stay at 5: a record that does not parse ends the import, unlike a bad length.
    const Case cases[] = {
        {"cut inside a block", Records(1, 5) + strRecord6.substr(0, strRecord6.size() / 2)},
        {"cut inside a length", Records(1, 5) + "junk!" + MessageStart() + "\x10\x00"},
        {"a record that does not parse", Records(1, 5) + strGarbage + Records(6, 8)},
    };
    for (const Case& c : cases) {
        Fresh();
        std::string log;
        EXPECT_TRUE(Import(c.bytes, log)) << c.name;
        EXPECT_EQ(TipHash(), chain->Hash(5)) << c.name;
        EXPECT_TRUE(Contains(log, "Deserialize or I/O error caught during load\n")) << c.name << ": " << log;
        EXPECT_TRUE(Contains(log, "Loaded 5 blocks from external file in ")) << c.name << ": " << log;
    }
}

TEST_F(BlockImport, BlocksWithoutAPredecessorAreSkipped)
{
    std::string log;
    EXPECT_FALSE(Import(Records(5, Tip()), log));
    EXPECT_TRUE(Contains(log, strprintf("LoadExternalBlockFile() : %u blocks skipped, their predecessors were not found\n",
                                        Tip() - 4)))
        << log;
    EXPECT_TRUE(Contains(log, "Loaded 0 blocks from external file in ")) << log;
    EXPECT_EQ(TipHash(), Params().HashGenesisBlock());

    // Known blocks are refused as duplicates.
    EXPECT_TRUE(Import(Records(1, 4), log));
    EXPECT_FALSE(Import(Records(1, 4), log));
    EXPECT_EQ(Count(log, "ProcessBlock() : already have block"), 4u) << log;
    EXPECT_TRUE(Contains(log, "Loaded 0 blocks from external file in ")) << log;
    // The blocks from 5 up, skipped in the first import, were not kept. Otherwise they would have
    // connected to block 4 and moved the tip further.
    EXPECT_EQ(TipHash(), chain->Hash(4));
}

// A file read through a handle whose first gigabytes are a hole of zeros, as a
// sparse file would be, and whose records start beyond 4 GiB.
namespace {
struct HugeFile {
    uint64_t nHoleSize;
    std::string strTail;
    uint64_t nPos = 0;
};

// One call can cross from the hole into the tail. With a hole of 10, a tail of 5 and nPos 4, a
// request for 12 bytes gives 6 zeros and 5 tail bytes and returns 11. At or beyond the end it
// returns 0, which means end of file.
ssize_t HugeRead(void* cookie, char* buf, size_t size)
{
    HugeFile* file = static_cast<HugeFile*>(cookie);
    const uint64_t nEnd = file->nHoleSize + file->strTail.size();
    size_t n = 0;
    while (n < size && file->nPos < nEnd) {
        if (file->nPos < file->nHoleSize) {
            // The minimum is taken in 64 bits, since the rest of the hole may not fit a 32-bit
            // size_t. It is at most size, so the cast loses nothing.
            const size_t nZeros = static_cast<size_t>(std::min<uint64_t>(size - n, file->nHoleSize - file->nPos));
            memset(buf + n, 0, nZeros);
            n += nZeros;
            file->nPos += nZeros;
        } else {
            const size_t nOffset = static_cast<size_t>(file->nPos - file->nHoleSize);
            const size_t nBytes = std::min(size - n, file->strTail.size() - nOffset);
            memcpy(buf + n, file->strTail.data() + nOffset, nBytes);
            n += nBytes;
            file->nPos += nBytes;
        }
    }
    return static_cast<ssize_t>(n);
}

// Under the fopencookie contract offset is both input and output: on success it must hold the new
// absolute position. SEEK_SET keeps the base 0. A position beyond the end is accepted.
int HugeSeek(void* cookie, off64_t* offset, int whence)
{
    HugeFile* file = static_cast<HugeFile*>(cookie);
    int64_t nBase = 0;
    if (whence == SEEK_CUR)
        nBase = static_cast<int64_t>(file->nPos);
    else if (whence == SEEK_END)
        nBase = static_cast<int64_t>(file->nHoleSize + file->strTail.size());
    // Checked while the sum is still signed, as a negative position cast to uint64_t would become
    // a huge one.
    if (nBase + *offset < 0)
        return -1;
    file->nPos = static_cast<uint64_t>(nBase + *offset);
    *offset = static_cast<off64_t>(file->nPos);
    return 0;
}
} // namespace

TEST_F(BlockImport, RecordsBeyondFourGiB)
{
    // The first record starts at 4294967296 + 1000 = 4294968296. An offset cut to 32 bits would be
    // 1000, back among the zeros.
    HugeFile huge{(uint64_t{1} << 32) + 1000, Records(1, 3)};
    cookie_io_functions_t functions{HugeRead, nullptr, HugeSeek, nullptr};
    FILE* file = fopencookie(&huge, "rb", functions);
    ASSERT_NE(file, nullptr);
    std::vector<char> vBuffer(IMPORT_SCAN_WINDOW);
    // setvbuf must come before the first read, and vBuffer must stay alive while the stream uses
    // it.
    setvbuf(file, vBuffer.data(), _IOFBF, vBuffer.size());
    bool fResult = false;
    const std::string log = Logged([&] { fResult = LoadExternalBlockFile(file); });
    EXPECT_TRUE(fResult);
    EXPECT_EQ(TipHash(), chain->Hash(3));
    EXPECT_TRUE(Contains(log, "Loaded 3 blocks from external file in ")) << log;
}

// ---------------------------------------------------------------------------
// The import thread

class BlockImportThread : public BlockImport
{
protected:
    // The join happens inside Logged(), so the capture covers the whole run and callers see the
    // state the finished thread left behind.
    void RunImport(const std::vector<boost::filesystem::path>& vFiles, std::string& log)
    {
        log = Logged([&] {
            boost::thread thread(ThreadImport, vFiles);
            thread.join();
        });
    }
};

TEST_F(BlockImportThread, LoadblockFilesThenBootstrap)
{
    const boost::filesystem::path pathA = dir->Dir() / "a.dat", pathB = dir->Dir() / "b.dat";
    const boost::filesystem::path pathBootstrap = dir->Dir() / "bootstrap.dat";
    const boost::filesystem::path pathOld = dir->Dir() / "bootstrap.dat.old";
    // The three files follow on from each other: 1 to 10, 11 to 20, 21 to the tip. In another
    // order, blocks would be skipped for want of a predecessor.
    WriteFileBytes(pathA, Records(1, 10));
    WriteFileBytes(pathB, Records(11, 20));
    const std::string strBootstrap = Records(21, Tip());
    WriteFileBytes(pathBootstrap, strBootstrap);
    WriteFileBytes(pathOld, "an earlier one");

    // Whether the import flag was up while blocks were connected.
    std::vector<bool> vImporting;
    // The slot refers to vImporting, so the connection is declared after it and is cut first when
    // the test ends. The vector is read only after the thread was joined.
    boost::signals2::scoped_connection connection = g_signals.SyncTransaction.connect(
        [&](const CTransaction&, const CBlock*, bool) { vImporting.push_back(fImporting); });

    std::string log;
    RunImport({pathA, dir->Dir() / "missing.dat", pathB}, log);
    EXPECT_EQ(TipHash(), chain->Hash(Tip()));
    EXPECT_FALSE(fImporting);
    // all_of is true for an empty vector, so without this check the next one would pass even if
    // nothing had been signalled.
    ASSERT_FALSE(vImporting.empty());
    EXPECT_TRUE(std::all_of(vImporting.begin(), vImporting.end(), [](bool f) { return f; }));

    // Each file in turn, the missing one without a word.
    const size_t nA = log.find("Loaded 10 blocks"), nB = log.find("Loaded 10 blocks", nA + 1);
    const size_t nBoot = log.find(strprintf("Loaded %i blocks", Tip() - 20));
    EXPECT_NE(nA, std::string::npos) << log;
    EXPECT_NE(nB, std::string::npos) << log;
    EXPECT_NE(nBoot, std::string::npos) << log;
    EXPECT_LT(nB, nBoot);
    EXPECT_FALSE(Contains(log, "missing.dat")) << log;
    EXPECT_FALSE(Contains(log, "thread start")) << log;

    // The bootstrap file moved over the earlier one.
    EXPECT_FALSE(boost::filesystem::exists(pathBootstrap));
    EXPECT_EQ(ReadFileBytes(pathOld), strBootstrap);
    // "-loadblock" files stay where they are.
    EXPECT_TRUE(boost::filesystem::exists(pathA));
}

TEST_F(BlockImportThread, BootstrapMovedAsideWhateverItHeld)
{
    const boost::filesystem::path pathBootstrap = dir->Dir() / "bootstrap.dat";
    WriteFileBytes(pathBootstrap, "nothing to import here");
    std::string log;
    // Even with no "-loadblock" files the bootstrap file is looked for, and it is renamed although
    // no block came out of it.
    RunImport({}, log);
    EXPECT_TRUE(Contains(log, "Loaded 0 blocks from external file in ")) << log;
    EXPECT_FALSE(boost::filesystem::exists(pathBootstrap));
    EXPECT_EQ(ReadFileBytes(dir->Dir() / "bootstrap.dat.old"), "nothing to import here");

    // Without a bootstrap file there is nothing to do.
    RunImport({}, log);
    EXPECT_EQ(log, "");
    EXPECT_FALSE(fImporting);
}

TEST_F(BlockImportThread, InterruptionEndsTheImport)
{
    const boost::filesystem::path pathBootstrap = dir->Dir() / "bootstrap.dat";
    WriteFileBytes(pathBootstrap, Records(1, Tip()));
    std::string log = Logged([&] {
        // Declared outside the inner scope so that it is joined after cs_main is released. A join
        // with the lock held could wait forever for an import that itself waits for the lock.
        boost::thread thread;
        {
            // The import waits for cs_main at its first block at the latest.
            LOCK(cs_main);
            thread = boost::thread(ThreadImport, std::vector<boost::filesystem::path>());
            thread.interrupt();
        }
        thread.join();
    });
    EXPECT_FALSE(fImporting);
    {
        LOCK(cs_main);
        // Height 1 is allowed, because the thread may finish the block it was waiting to process
        // before it notices the interruption.
        EXPECT_LE(nBestHeight, 1);
    }
    // Not imported to its end, so not moved aside: the next start goes on with it.
    EXPECT_TRUE(boost::filesystem::exists(pathBootstrap));
    EXPECT_FALSE(Contains(log, "Loaded ")) << log;
}

TEST(BlockImportDeathTest, ASecondImportThreadStopsTheProgram)
{
    // In this style the child process starts the test program anew and runs this test up to the
    // death statement, so the flag set below is up in the child too.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    fImporting = true;
    EXPECT_DEATH(ThreadImport({}), "fImporting");
    // ThreadImport ran in the child only. In this process the flag is still up and would stop a
    // later import.
    fImporting = false;
}
