// Start-up's loading step through the headless node program: wallet files
// made record by record with db5.3_load that load corrupt, too new, needing a
// rewrite or with unreadable records; a refused downgrade; a damaged index
// database; the diagnostic prints on a stored chain of the test network; and
// the rescan of a wallet whose best block lies below the tip, whose stored
// locator is rewritten between two runs.
#include "common/chain/stored_chain.h"
#include "common/files.h"
#include "common/logcapture.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wholenode.h"

#include "chain/blockindex.h"
#include "script/crypter.h"
#include "script/key.h"
#include "util/hash.h"
#include "util/serialize.h"
#include "util/version.h"
#include "wallet/walletdb.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// The stored chain the prints and rescans run on: 110 proof-of-work blocks,
// then 3 proof-of-stake blocks, built once.
const stored_chain::StoredChain& Chain()
{
    // Destroyed at exit, which removes its kept directory.
    static const std::unique_ptr<stored_chain::StoredChain> chain = [] {
        auto p = std::make_unique<stored_chain::StoredChain>();
        stored_chain::ChainSpec spec;
        spec.nProofOfWork = 110;
        spec.nProofOfStake = 3;
        stored_chain::BuildStoredChain(spec, *p);
        return p;
    }();
    return *chain;
}

// A data directory holding the stored chain on the test network.
void CopyChainInto(const fs::path& dir) { stored_chain::CopyTree(Chain().dirStored, dir / "testnet"); }

const WholeNode::Settings TESTNET = {.fRPC = false, .fTestNet = true};
const WholeNode::Settings MAINNET = {.fRPC = false};

template <typename T>
std::string Ser(const T& value)
{
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    ss << value;
    return ss.str();
}

DbRecord Version(int n) { return {SerString("version"), Le32(n)}; }

// Stops a node that started and returns its exit status.
int StopNode(WholeNode& node)
{
    node.Process().CommandLine("stop");
    return node.Wait();
}

// Each load result sorted as start-up sorts it: collected for the box after
// the peer addresses (the import thread is running by then), shown at once
// (a rewrite), or a warning after which the node runs.
TEST(InitLoad, WalletLoadResults)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const std::string strPub(pub.begin(), pub.end());
    CMasterKey mkey;
    mkey.vchCryptedKey.assign(48, 1);
    mkey.vchSalt.assign(8, 2);

    struct Case {
        const char* name;
        std::vector<DbRecord> records;
        std::string strFirstLine;
        bool fWarning;      // a warning box, and the node runs
        bool fPeersRead;    // the peer addresses were read before the end
    };
    const Case cases[] = {
        {"corrupt: a key record of an invalid public key",
         {Version(60000), {SerString("key") + SerString(std::string(33, '\x05')), "x"}},
         "error: Error loading wallet.dat: Wallet corrupted", false, true},
        {"too new: a minimum version above the client's",
         {Version(60000), {SerString("minversion"), Le32(CLIENT_VERSION + 1)}},
         "error: Error loading wallet.dat: Wallet requires newer version of Zelvo", false, true},
        {"rewrite: an encrypted file of version 40000",
         {Version(40000),
          {SerString("mkey") + Le32(1), Ser(mkey)},
          {SerString("ckey") + SerString(strPub), Ser(std::vector<unsigned char>(48, 0x5c))},
          {SerString("pool") + Ser(int64_t{1}), Ser(CKeyPool(pub))}},
         "error: Wallet needed to be rewritten: restart Zelvo to complete", false, false},
        {"noncritical: a label record that does not read",
         {Version(60000), {SerString("name") + SerString("x"), ""}},
         "ready", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir("zelvo-load");
        LoadDbFile(dir.Path() / "wallet.dat", c.records);
        const std::string strFileBefore = ReadFile(dir.Path() / "wallet.dat");
        const uint256 hashBefore = Hash(strFileBefore.begin(), strFileBefore.end());
        WholeNode node({}, MAINNET, dir.Path());
        EXPECT_EQ(node.Started(), c.strFirstLine) << node.Errors();
        EXPECT_EQ(c.fWarning ? StopNode(node) : node.Wait(), c.fWarning ? 0 : 1);
        // A refused wallet is never written, not even by the stop.
        if (c.fPeersRead && !c.fWarning) {
            const std::string strFileAfter = ReadFile(dir.Path() / "wallet.dat");
            EXPECT_EQ(Hash(strFileAfter.begin(), strFileAfter.end()), hashBefore);
        }
        const std::string log = node.Log();
        const std::string strBox = c.strFirstLine.substr(c.strFirstLine.find(' ') + 1);
        if (c.fWarning) {
            EXPECT_TRUE(Contains(node.Errors(), "Warning: Warning: error reading wallet.dat! All keys read correctly, "
                                                "but transaction data or address book entries might be missing or "
                                                "incorrect.\n"))
                << node.Errors();
        } else if (c.fPeersRead) {
            EXPECT_TRUE(InOrder(log, {"Loaded 0 addresses from peers.dat", ": " + strBox + "\n"})) << log;
            EXPECT_TRUE(Contains(log, "loadblk thread start\n")) << log;
        } else {
            EXPECT_TRUE(Contains(log, ": " + strBox + "\n")) << log;
            EXPECT_FALSE(Contains(log, "Loading addresses...")) << log;
            EXPECT_FALSE(Contains(log, "loadblk thread start")) << log;
            size_t nPool = 0;
            for (const DbRecord& r : DumpDbFile(dir.Path() / "wallet.dat"))
                nPool += r.first.rfind(SerString("pool"), 0) == 0;
            EXPECT_EQ(nPool, 0u);
        }
    }
}

// A wallet of version 60000 may not be held below it: the refusal is collected
// and shown after the peer addresses. An index database that does not open is
// the index's load error.
TEST(InitLoad, DowngradeAndDamagedIndexEndTheStart)
{
    TempDir dir("zelvo-downgrade");
    {
        WholeNode node({}, MAINNET, dir.Path());
        ASSERT_EQ(node.Started(), "ready") << node.Errors();
        EXPECT_EQ(StopNode(node), 0);
    }
    const size_t nBefore = ReadFile(dir.Path() / "debug.log").size();
    {
        WholeNode node({"-upgradewallet=50000"}, MAINNET, dir.Path());
        EXPECT_EQ(node.Started(), "error: Cannot downgrade wallet");
        EXPECT_EQ(node.Wait(), 1);
        const std::string log = node.Log().substr(nBefore);
        EXPECT_TRUE(InOrder(log, {"Allowing wallet upgrade up to 50000\n", "Loaded 0 addresses from peers.dat",
                                  ": Cannot downgrade wallet\n"}))
            << log;
    }
    WriteFile(dir.Path() / "txleveldb" / "CURRENT", "no manifest here");
    WholeNode node({}, MAINNET, dir.Path());
    EXPECT_EQ(node.Started(), "error: Error loading blkindex.dat");
    EXPECT_EQ(node.Wait(), 1);
}

// The diagnostic options print and end the start without a box: the block
// tree (a line per height with its hash), the blocks whose hash starts with a
// prefix that two of them share, or the line saying that none matched.
TEST(InitLoad, DiagnosticPrintsEndTheStartSilently)
{
    const stored_chain::StoredChain& chain = Chain();
    // The longest hash prefix that two blocks share.
    std::set<std::string> setHashes;
    for (int h = 0; h <= chain.TipHeight(); h++) setHashes.insert(chain.Hash(h).GetHex());
    std::string strPrefix;
    for (auto it = setHashes.begin(); std::next(it) != setHashes.end(); ++it) {
        const std::string &a = *it, &b = *std::next(it);
        size_t n = 0;
        while (a[n] == b[n]) n++;
        if (n > strPrefix.size()) strPrefix = a.substr(0, n);
    }
    ASSERT_FALSE(strPrefix.empty());
    std::set<std::string> setMatching;
    for (const std::string& strHash : setHashes)
        if (strHash.rfind(strPrefix, 0) == 0) setMatching.insert(strHash);
    ASSERT_GE(setMatching.size(), 2u);

    for (const char* pszOption : {"-loadblockindextest", "-printblockindex", "-printblocktree"}) {
        SCOPED_TRACE(pszOption);
        TempDir dir("zelvo-print");
        CopyChainInto(dir.Path());
        WholeNode node({pszOption, "-disablewallet"}, TESTNET, dir.Path());
        EXPECT_EQ(node.Started(), "error: start-up stopped");
        EXPECT_EQ(node.Wait(), 1);
        EXPECT_FALSE(Contains(node.Errors(), "Error")) << node.Errors();
        const std::string log = node.Log();
        for (int h = 0; h <= chain.TipHeight(); h++) {
            const std::regex line("\n" + std::to_string(h) + " \\(1,[0-9]+\\) " + chain.Hash(h).GetHex() + "  ");
            EXPECT_TRUE(std::regex_search(log, line)) << h;
        }
    }

    const std::string strNone = std::string(64 - strPrefix.size(), 'g');  // no hex digit
    for (const std::string& strMatch : {strPrefix, strNone}) {
        SCOPED_TRACE(strMatch);
        TempDir dir("zelvo-print");
        CopyChainInto(dir.Path());
        WholeNode node({"-printblock=" + strMatch, "-disablewallet"}, TESTNET, dir.Path());
        EXPECT_EQ(node.Started(), "error: start-up stopped");
        EXPECT_EQ(node.Wait(), 1);
        const std::string log = node.Log();
        std::set<std::string> setPrinted;
        const std::regex block("CBlock\\(hash=([0-9a-f]{64}),");
        for (std::sregex_iterator it(log.begin(), log.end(), block); it != std::sregex_iterator(); ++it)
            setPrinted.insert((*it)[1].str());
        if (strMatch == strPrefix) {
            EXPECT_EQ(setPrinted, setMatching) << log;
        } else {
            EXPECT_TRUE(setPrinted.empty()) << log;
            EXPECT_TRUE(Contains(log, "No blocks matching " + strNone + " were found\n")) << log;
        }
    }
}

// A wallet whose stored locator names a block 100 below the tip is rescanned
// from there; a clean stop stores the tip, so the next start rescans nothing;
// -rescan scans from the genesis block.
TEST(InitLoad, RescanFromTheWalletsBestBlock)
{
    const stored_chain::StoredChain& chain = Chain();
    const int nFrom = chain.TipHeight() - 100;
    TempDir dir("zelvo-rescan");
    CopyChainInto(dir.Path());
    const fs::path pathWallet = dir.Path() / "testnet" / "wallet.dat";
    const fs::path pathLog = dir.Path() / "testnet" / "debug.log";
    auto run = [&](const std::vector<std::string>& vOptions) {
        const size_t nBefore = ReadFile(pathLog).size();
        WholeNode node(vOptions, TESTNET, dir.Path());
        EXPECT_EQ(node.Started(), "ready") << node.Errors();
        EXPECT_EQ(StopNode(node), 0);
        return node.Log().substr(nBefore);
    };

    // The first start stores the tip as the new wallet's best block.
    EXPECT_FALSE(Contains(run({}), "Rescanning"));

    std::vector<DbRecord> records = DumpDbFile(pathWallet);
    for (DbRecord& r : records)
        if (r.first == SerString("bestblock")) r.second = Ser(CBlockLocator(std::vector<uint256>{chain.Hash(nFrom)}));
    fs::remove(pathWallet);
    LoadDbFile(pathWallet, records);

    std::string log = run({});
    EXPECT_TRUE(InOrder(log, {"init message: Rescanning...\n",
                              "Rescanning last 100 blocks (from block " + std::to_string(nFrom) + ")...\n",
                              " rescan "}))
        << log;
    // The rescan and the clean stop leave the tip as the best block.
    const CBlockLocator locator =
        FromRecordBytes<CBlockLocator>(DumpDbFileByKey(pathWallet)[SerString("bestblock")]);
    ASSERT_FALSE(locator.vHave.empty());
    EXPECT_EQ(locator.vHave[0], chain.Hash(chain.TipHeight()));
    EXPECT_FALSE(Contains(run({}), "Rescanning"));
    log = run({"-rescan"});
    EXPECT_TRUE(Contains(log, "Rescanning last " + std::to_string(chain.TipHeight()) + " blocks (from block 0)...\n"))
        << log;
}

} // namespace
