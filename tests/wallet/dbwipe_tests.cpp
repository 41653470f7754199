// Record bytes do not outlive their use: every block freed while a secret
// value is read from the wallet file is free of it. This program replaces
// free() to look into each block as it goes back to the C library; the
// sanitizer builds own free() themselves, so there the test is skipped.
#include "wallet/db.h"

#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <db_cxx.h>
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZELVO_OBSERVE_FREE 0
#else
#define ZELVO_OBSERVE_FREE 1
#endif

namespace {

// A value no other data in the program holds by chance.
const unsigned char pchSecret[32] = {0x9d, 0x41, 0xe3, 0x07, 0x5b, 0xc2, 0x88, 0x1f, 0x36, 0xa4, 0xf0,
                                     0x6e, 0x12, 0xd9, 0x7c, 0x55, 0xb8, 0x03, 0x4a, 0xe7, 0x91, 0x2d,
                                     0x6b, 0xfc, 0x30, 0x84, 0x5f, 0xca, 0x17, 0x62, 0xae, 0x09};

std::atomic<bool> fWatching{false};
std::atomic<int> nFreedBlocks{0};
std::atomic<int> nFreedWithSecret{0};

class WatchFrees
{
public:
    WatchFrees()
    {
        nFreedBlocks = 0;
        nFreedWithSecret = 0;
        fWatching = true;
    }
    ~WatchFrees() { fWatching = false; }
};

} // namespace

#if ZELVO_OBSERVE_FREE
extern "C" void __libc_free(void* p);

// Every free() of the program, Berkeley DB's and ours, comes through here.
extern "C" void free(void* p)
{
    if (p && fWatching.load(std::memory_order_relaxed)) {
        const size_t n = malloc_usable_size(p);
        nFreedBlocks.fetch_add(1, std::memory_order_relaxed);
        if (memmem(p, n, pchSecret, sizeof(pchSecret))) nFreedWithSecret.fetch_add(1, std::memory_order_relaxed);
    }
    __libc_free(p);
}
#endif

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

TEST(DbWipe, ReadFreesNoCopyOfTheValue)
{
    if (!ZELVO_OBSERVE_FREE) GTEST_SKIP() << "the sanitizer owns free()";
    TempDir dir("zelvo-walletdb-wipe");
    ScopedDataDirArg datadir(dir.Path());
    const std::vector<unsigned char> vchSecret(pchSecret, pchSecret + sizeof(pchSecret));
    const std::pair<std::string, std::string> key("ckey", "some-public-key");
    {
        CDBProbe db("wallet.dat", "cr+");
        ASSERT_TRUE(db.Write(key, vchSecret));

        // The observer sees a secret in a block Berkeley DB hands out, when
        // nobody wipes it.
        {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            ssKey << key;
            Dbt datKey(ssKey.data(), ssKey.size());
            Dbt datValue;
            datValue.set_flags(DB_DBT_MALLOC);
            ASSERT_EQ(db.GetDb()->get(nullptr, &datKey, &datValue, 0), 0);
            WatchFrees watch;
            std::free(datValue.get_data());
            EXPECT_EQ(nFreedWithSecret, 1);
        }

        std::vector<unsigned char> vchRead;
        vchRead.reserve(64);
        {
            WatchFrees watch;
            ASSERT_TRUE(db.Read(key, vchRead));
            EXPECT_GE(nFreedBlocks, 1);  // Berkeley DB's buffer, at least
            EXPECT_EQ(nFreedWithSecret, 0);
        }
        EXPECT_EQ(vchRead, vchSecret);

        // The same for a cursor.
        Dbc* pcursor = db.GetCursor();
        ASSERT_NE(pcursor, nullptr);
        {
            CDataStream ssKey(SER_DISK, CLIENT_VERSION);
            CDataStream ssValue(SER_DISK, CLIENT_VERSION);
            ssValue.reserve(64);
            WatchFrees watch;
            ASSERT_EQ(db.ReadAtCursor(pcursor, ssKey, ssValue), 0);
            EXPECT_GE(nFreedBlocks, 2);
            EXPECT_EQ(nFreedWithSecret, 0);
        }
        pcursor->close();
    }
    bitdb.Flush(true);
}

} // namespace
