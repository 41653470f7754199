// Synchronized checkpoints signed with a master key made at run time: the
// message, pending and current checkpoints, validation against the chain,
// relay to peers, the checkpoint rule for new blocks and the signing node.
#include "chain/syncpoints.h"

#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/checkpoints.h"
#include "chain/orphanblocks.h"
#include "chain/txdb.h"
#include "chain/warnings.h"
#include "common/chain/blockindex_fixture.h"
#include "common/logcapture.h"
#include "common/peers.h"
#include "common/tempdatadir.h"
#include "net/node.h"
#include "script/key.h"
#include "util/args.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/ui_interface.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

using namespace Checkpoints;

namespace {

// Only the serialized content in vchMsg carries the hash; the returned object's own hashCheckpoint
// is not set here. The signature covers the hash of exactly those bytes, so a test that alters
// vchMsg has to sign again or it only tests a bad signature.
CSyncCheckpoint Signed(const uint256& hash, const CKey& key)
{
    CSyncCheckpoint checkpoint;
    CUnsignedSyncCheckpoint content;
    content.hashCheckpoint = hash;
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << content;
    checkpoint.vchMsg.assign(ss.begin(), ss.end());
    // EXPECT rather than ASSERT, since gtest's fatal assertions return without a value and so do
    // not compile in a function that returns one.
    EXPECT_TRUE(key.Sign(Hash(checkpoint.vchMsg.begin(), checkpoint.vchMsg.end()), checkpoint.vchSig));
    return checkpoint;
}

// A checkpoint as it arrives: only vchMsg and vchSig, nothing read from them yet.
CSyncCheckpoint Received(const CSyncCheckpoint& sent)
{
    // The round trip through the network form leaves behind whatever else the sender's object
    // holds. A test that later finds hashCheckpoint filled in therefore knows that CheckSignature
    // read it from the signed bytes.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << sent;
    CSyncCheckpoint received;
    ss >> received;
    return received;
}

// The commands of the messages queued on a peer.
std::vector<std::string> Commands(const CNode& node)
{
    std::vector<std::string> commands;
    for (const CSerializeData& msg : node.vSendMsg) {
        // Each queued entry is one whole message with its header in front. The stream works on a
        // copy of the bytes, so reading the header from it leaves the peer's queue as it was.
        CDataStream ss(msg.begin(), msg.end(), SER_NETWORK, PROTOCOL_VERSION);
        CMessageHeader hdr;
        ss >> hdr;
        commands.push_back(hdr.GetCommand());
    }
    return commands;
}

// The payload of the last message queued on a peer.
std::string LastPayload(const CNode& node)
{
    // The queue must not be empty, because back() on an empty container is undefined. The tests
    // look at Commands for the same peer before they call this.
    const CSerializeData& msg = node.vSendMsg.back();
    return std::string(msg.begin() + CMessageHeader::HEADER_SIZE, msg.end());
}

// Every test starts with an eleven-block main chain, heights 0 to 10, the genesis block as current
// checkpoint, and a master key whose private half the test holds. The code under test keeps its
// state in globals, so SetUp installs test values in them and TearDown puts them back. Tests feed
// checkpoints in through Process, then compare the globals, the database record and the peers'
// queues.
class SyncCheckpointTest : public ::testing::Test
{
protected:
    // Everything here runs under cs_main, as the node's callers do.
    CMutexLock lockMain{cs_main, "cs_main", __FILE__, __LINE__};

    TempDataDir dataDir{"zelvo-syncpoints"};
    // Saved by SetUp before it installs the test key. During a test
    // CSyncCheckpoint::strMasterPubKey is the test key, so a check of the built-in one has to use
    // this copy.
    std::string strBuiltInMasterPubKey;
    CKey keyMaster;
    TestChain chain;
    std::vector<CBlockIndex*> vMain;  // the main chain by height, genesis to tip
    // The peers have no socket, so what is queued for them stays in vSendMsg, where Commands and
    // LastPayload find it.
    CNode peerA{INVALID_SOCKET, PeerAt("10.0.0.1")};
    CNode peerB{INVALID_SOCKET, PeerAt("10.0.0.2")};
    CNode peerNew{INVALID_SOCKET, PeerAt("10.0.0.3")};  // has not sent "version" yet

    void SetUp() override
    {
        { CTxDB txdb("cr+"); }

        strBuiltInMasterPubKey = CSyncCheckpoint::strMasterPubKey;
        // False asks for an uncompressed key, whose public half is 65 bytes or 130 hex digits, the
        // same form as the built-in master key.
        keyMaster.MakeNewKey(false);
        const CPubKey pubkey = keyMaster.GetPubKey();
        CSyncCheckpoint::strMasterPubKey = HexStr(pubkey.begin(), pubkey.end());

        vMain.push_back(chain.Add(nullptr, 1'500'000'000));
        for (int i = 1; i <= 10; i++)
            vMain.push_back(chain.Add(vMain.back(), vMain.back()->nTime + 60));
        chain.SetTip(vMain.back());
        // Stores the starting point in the database as well as in hashSyncCheckpoint. With genesis
        // current, a checkpoint on any later main-chain block counts as a step forward. A failure
        // here is fatal, so gtest skips the test body.
        ASSERT_TRUE(WriteSyncCheckpoint(Params().HashGenesisBlock()));

        // peerNew keeps the version it was constructed with, which is why relays pass it by until
        // a test sets its nVersion.
        peerA.nVersion = PROTOCOL_VERSION;
        peerB.nVersion = PROTOCOL_VERSION;
        LOCK(cs_vNodes);
        // These are plain pointers to members of the fixture, so the list must be emptied before
        // the fixture is destroyed; TearDown does that.
        vNodes = {&peerA, &peerB, &peerNew};
    }

    void TearDown() override
    {
        {
            LOCK(cs_vNodes);
            vNodes.clear();
        }
        while (!mapOrphanBlocks.empty())
            EraseOrphanBlock(mapOrphanBlocks.begin()->first);
        // The keys, hashes and messages below are process-wide. Left as they are, a pending or
        // invalid checkpoint, or the test master key, would leak into the next test.
        CSyncCheckpoint::strMasterPubKey = strBuiltInMasterPubKey;
        CSyncCheckpoint::strMasterPrivKey.clear();
        hashSyncCheckpoint = uint256();
        hashPendingCheckpoint = uint256();
        hashInvalidCheckpoint = uint256();
        checkpointMessage.SetNull();
        checkpointMessagePending.SetNull();
        RestoreCheckpointsForTests();
        // Closed here, before the directory and the options go with dataDir.
        {
            CTxDB txdb("r");
            txdb.Close();
        }
    }

    // A side branch of n entries from the main-chain block at nHeight.
    std::vector<CBlockIndex*> Branch(int nHeight, int n)
    {
        // The entry at index i has height nHeight + 1 + i, so Branch(2, 6)[2] is at height 5. The
        // tip does not move, which leaves the entries indexed but off the main chain. Each one
        // also uses up the next made-up hash, so a test that predicts a hash with MadeUpHash must
        // count the entries added before.
        std::vector<CBlockIndex*> branch;
        CBlockIndex* pindex = vMain[nHeight];
        for (int i = 0; i < n; i++)
            branch.push_back(pindex = chain.Add(pindex, pindex->nTime + 61));
        return branch;
    }

    bool Process(const CSyncCheckpoint& sent, CNode* pfrom, std::string* pLog = nullptr)
    {
        // Sending the checkpoint through Received first makes the code under test start from the
        // two serialized fields, as it does for a real message. A null pfrom stands for a
        // checkpoint that no peer sent. The text at pLog is replaced on each call, not extended.
        CSyncCheckpoint received = Received(sent);
        bool fResult = false;
        const std::string log = Logged([&] { fResult = received.ProcessSyncCheckpoint(pfrom); });
        if (pLog)
            *pLog = log;
        return fResult;
    }

    // Reads the database record, so that comparing it as well as hashSyncCheckpoint shows that the
    // stored and the in-memory checkpoint moved together.
    static uint256 StoredCheckpoint()
    {
        CTxDB txdb("r");
        uint256 hash;
        EXPECT_TRUE(txdb.ReadSyncCheckpoint(hash));
        return hash;
    }
};

} // namespace

TEST_F(SyncCheckpointTest, BuiltInMasterKeyIsTheMainAlertKey)
{
    const std::vector<unsigned char>& alertKey = Params().AlertKey();
    EXPECT_EQ(strBuiltInMasterPubKey, HexStr(alertKey.begin(), alertKey.end()));
    // 130 hex digits are 65 bytes: one prefix byte and two 32-byte coordinates.
    EXPECT_EQ(strBuiltInMasterPubKey.size(), 130u);
    EXPECT_TRUE(CPubKey(ParseHex(strBuiltInMasterPubKey)).IsFullyValid());
    static_assert(std::is_same_v<decltype(CSyncCheckpoint::strMasterPrivKey), SecureString>,
                  "the master private key lives in locked memory");
}

TEST_F(SyncCheckpointTest, MessageAndSignature)
{
    const uint256 hash = vMain[3]->GetBlockHash();
    const CSyncCheckpoint sent = Signed(hash, keyMaster);
    // The signed message is 36 bytes: the version 1 as four little-endian bytes, 01 00 00 00, then
    // the 32 bytes of the hash in memory order, not in the reversed order that GetHex prints.
    EXPECT_EQ(HexStr(sent.vchMsg), "01000000" + HexStr(hash.begin(), hash.end()));

    CSyncCheckpoint received = Received(sent);
    // The object is null until CheckSignature runs: that call both verifies the signature and
    // unpacks vchMsg into hashCheckpoint and nVersion, so neither field may be relied on before
    // it.
    EXPECT_TRUE(received.IsNull());
    EXPECT_TRUE(received.CheckSignature());
    EXPECT_EQ(received.hashCheckpoint, hash);
    EXPECT_EQ(received.nVersion, 1);

    CKey other;
    other.MakeNewKey(false);
    CSyncCheckpoint forged = Received(Signed(hash, other));
    // Starts as the opposite of the expected result, so the check below cannot pass just because
    // the lambda left the variable alone. Other tests here do the same.
    bool fChecked = true;
    const std::string log = Logged([&] { fChecked = forged.CheckSignature(); });
    EXPECT_FALSE(fChecked);
    EXPECT_EQ(log, "ERROR: CSyncCheckpoint::CheckSignature() : verify signature failed\n");
    EXPECT_FALSE(Process(Signed(hash, other), &peerA));
    EXPECT_EQ(hashSyncCheckpoint, Params().HashGenesisBlock());

    // A signed message one byte short cannot be read; one byte long is fine.
    CSyncCheckpoint shortMsg = sent;
    // 35 of the 36 bytes are left. The new signature matches them, so the check gets past the
    // signature and fails while reading the content.
    shortMsg.vchMsg.pop_back();
    ASSERT_TRUE(keyMaster.Sign(Hash(shortMsg.vchMsg.begin(), shortMsg.vchMsg.end()), shortMsg.vchSig));
    // The read error leaves CheckSignature as an exception rather than a false result, so callers
    // have to be ready for both. FAIL returns from the test instead of throwing, so the handler
    // below cannot swallow it.
    try {
        shortMsg.CheckSignature();
        FAIL() << "no exception";
    } catch (const std::ios_base::failure& e) {
        EXPECT_STREQ(e.what(), "CDataStream::read() : end of data");
    }
    CSyncCheckpoint longMsg = sent;
    // Now 37 bytes, signed again. The content is read from the front and the extra byte is left
    // unread, so the hash still comes out right.
    longMsg.vchMsg.push_back(0x77);
    ASSERT_TRUE(keyMaster.Sign(Hash(longMsg.vchMsg.begin(), longMsg.vchMsg.end()), longMsg.vchSig));
    EXPECT_TRUE(longMsg.CheckSignature());
    EXPECT_EQ(longMsg.hashCheckpoint, hash);
}

TEST_F(SyncCheckpointTest, ReceivedCheckpointBecomesCurrentAndMovesOnlyForward)
{
    std::string log;
    EXPECT_TRUE(Process(Signed(vMain[5]->GetBlockHash(), keyMaster), &peerA, &log));
    EXPECT_EQ(log, "ProcessSyncCheckpoint: sync-checkpoint at " + vMain[5]->GetBlockHash().GetHex() + "\n");
    EXPECT_EQ(hashSyncCheckpoint, vMain[5]->GetBlockHash());
    EXPECT_EQ(StoredCheckpoint(), vMain[5]->GetBlockHash());
    EXPECT_EQ(checkpointMessage.hashCheckpoint, vMain[5]->GetBlockHash());
    EXPECT_EQ(GetSyncCheckpoint(), vMain[5]);

    // An older one on the same chain, or the same one again: ignored without a word.
    for (int nHeight : {3, 5}) {
        // False here does not mean an error. A repeated or older checkpoint on the same chain is
        // normal traffic, so it must neither log anything nor, as checked below, set
        // hashInvalidCheckpoint, which would raise the warning.
        EXPECT_FALSE(Process(Signed(vMain[nHeight]->GetBlockHash(), keyMaster), &peerA, &log)) << nHeight;
        EXPECT_EQ(log, "") << nHeight;
    }
    EXPECT_EQ(hashInvalidCheckpoint, uint256());

    const std::vector<CBlockIndex*> lowBranch = Branch(2, 2);    // heights 3 and 4
    const std::vector<CBlockIndex*> highBranch = Branch(4, 4);   // heights 5 to 8
    struct Case {
        const CBlockIndex* pindex;
        const char* pszError;
    };
    // The current checkpoint is vMain[5]. lowBranch[1] is at height 4, where the checkpoint's
    // ancestor is vMain[4]. highBranch[3] is at height 8, and its ancestor at height 5 is
    // highBranch[0] instead of vMain[5]. highBranch[0] is itself a rival at height 5.
    const Case conflicts[] = {
        {lowBranch[1], "is conflicting with current sync-checkpoint"},
        {highBranch[3], "is not a descendant of current sync-checkpoint"},
        {highBranch[0], "is conflicting with current sync-checkpoint"},  // at the same height
    };
    for (const Case& c : conflicts) {
        // Cleared for each case, so that the mark found afterwards was set by this case and not by
        // the one before.
        hashInvalidCheckpoint = uint256();
        EXPECT_FALSE(Process(Signed(c.pindex->GetBlockHash(), keyMaster), &peerA, &log));
        EXPECT_TRUE(Contains(log, "ERROR: ValidateSyncCheckpoint: new sync-checkpoint " +
                                      c.pindex->GetBlockHash().GetHex() + " " + c.pszError))
            << log;
        EXPECT_EQ(hashInvalidCheckpoint, c.pindex->GetBlockHash());
        EXPECT_EQ(hashSyncCheckpoint, vMain[5]->GetBlockHash());
    }
    // The last conflict has left hashInvalidCheckpoint set, and that is what the warning reports.
    EXPECT_EQ(GetWarnings("statusbar"), _("WARNING: Invalid checkpoint found! Displayed transactions may not be "
                                          "correct! You may need to upgrade, or notify developers."));

    // A newer one on the chain moves it on.
    EXPECT_TRUE(Process(Signed(vMain[8]->GetBlockHash(), keyMaster), &peerA));
    // The earlier refusals do not block a good checkpoint: vMain[8] descends from vMain[5] and is
    // accepted although an invalid one is still on record.
    EXPECT_EQ(hashSyncCheckpoint, vMain[8]->GetBlockHash());
    EXPECT_EQ(StoredCheckpoint(), vMain[8]->GetBlockHash());
}

TEST_F(SyncCheckpointTest, PendingUntilTheBlockArrives)
{
    // The next block the chain will get.
    const uint256 hashNext = TestChain::MadeUpHash(11);
    // Made-up hashes follow the order in which entries are added. SetUp has added eleven, numbers
    // 0 to 10, so the next entry gets number 11. The test can thus sign a checkpoint for a block
    // that the index does not have yet.
    ASSERT_EQ(mapBlockIndex.count(hashNext), 0u);
    std::string log;
    // A false result covers waiting as well as refusal; here the signature is good and the
    // checkpoint is kept as pending. The log line and hashPendingCheckpoint tell the two apart.
    EXPECT_FALSE(Process(Signed(hashNext, keyMaster), &peerA, &log));
    EXPECT_EQ(log, "ProcessSyncCheckpoint: pending for sync-checkpoint " + hashNext.GetHex() + "\n");
    EXPECT_EQ(hashPendingCheckpoint, hashNext);
    EXPECT_EQ(checkpointMessagePending.hashCheckpoint, hashNext);
    EXPECT_EQ(hashSyncCheckpoint, Params().HashGenesisBlock());

    // The sender is asked for the blocks up to it and for the block itself.
    EXPECT_EQ(Commands(peerA), std::vector<std::string>{"getblocks"});
    // A "getblocks" payload ends with the 32-byte hash at which the answer should stop. Here that
    // is the checkpointed block, so the peer is asked for blocks up to it and no further.
    const std::string payload = LastPayload(peerA);
    EXPECT_EQ(payload.substr(payload.size() - 32), std::string(hashNext.begin(), hashNext.end()));
    // Asking for the block only enters it in mapAskFor; no message for it is in the queue yet, as
    // the command list above shows.
    ASSERT_EQ(peerA.mapAskFor.size(), 1u);
    EXPECT_TRUE(peerA.mapAskFor.begin()->second == CInv(MSG_BLOCK, hashNext));
    EXPECT_TRUE(WantedByPendingSyncCheckpoint(hashNext));
    EXPECT_FALSE(WantedByPendingSyncCheckpoint(vMain[10]->GetBlockHash()));

    // Nothing to accept while the block is missing.
    EXPECT_FALSE(AcceptPendingSyncCheckpoint());

    // The block is accepted: the checkpoint becomes current and goes to every
    // peer that has sent "version".
    CBlockIndex* pindexNext = chain.Add(vMain.back(), vMain.back()->nTime + 60);
    ASSERT_EQ(pindexNext->GetBlockHash(), hashNext);
    // With the new block as tip, the checkpoint lies on the main chain. Off the main chain its
    // block would have to be read from a block file, and this fixture writes none.
    chain.SetTip(pindexNext);
    bool fAccepted = false;
    log = Logged([&] { fAccepted = AcceptPendingSyncCheckpoint(); });
    EXPECT_TRUE(fAccepted);
    EXPECT_EQ(log, "AcceptPendingSyncCheckpoint : sync-checkpoint at " + hashNext.GetHex() + "\n");
    EXPECT_EQ(hashSyncCheckpoint, hashNext);
    EXPECT_EQ(StoredCheckpoint(), hashNext);
    EXPECT_EQ(hashPendingCheckpoint, uint256());
    EXPECT_TRUE(checkpointMessagePending.IsNull());
    EXPECT_EQ(checkpointMessage.hashCheckpoint, hashNext);
    // peerA gets the checkpoint back although it sent it, because nothing has set its
    // hashCheckpointKnown while the checkpoint was pending.
    EXPECT_EQ(Commands(peerA), (std::vector<std::string>{"getblocks", "checkpoint"}));
    EXPECT_EQ(Commands(peerB), std::vector<std::string>{"checkpoint"});
    EXPECT_TRUE(peerNew.vSendMsg.empty());
    EXPECT_FALSE(WantedByPendingSyncCheckpoint(hashNext));
}

TEST_F(SyncCheckpointTest, PendingCheckpointThatFailsValidationIsDropped)
{
    ASSERT_TRUE(Process(Signed(vMain[6]->GetBlockHash(), keyMaster), &peerA));
    const uint256 hashNext = TestChain::MadeUpHash(11);
    EXPECT_FALSE(Process(Signed(hashNext, keyMaster), &peerA));
    ASSERT_EQ(hashPendingCheckpoint, hashNext);

    // It arrives on a branch that leaves the checkpointed chain below the checkpoint.
    CBlockIndex* pindex = chain.Add(vMain[4], vMain[4]->nTime + 61);
    // The made-up hash depends on the order of adding, not on the height, so this entry at height
    // 5 still gets number 11. The current checkpoint is at height 6 and its ancestor at height 5
    // is vMain[5], so the two conflict.
    ASSERT_EQ(pindex->GetBlockHash(), hashNext);
    bool fAccepted = true;
    Logged([&] { fAccepted = AcceptPendingSyncCheckpoint(); });
    EXPECT_FALSE(fAccepted);
    // Unlike a checkpoint whose block is still missing, which stays pending, one that fails
    // validation is given up. The current checkpoint stays where it was and the failed hash is
    // recorded as invalid.
    EXPECT_EQ(hashPendingCheckpoint, uint256());
    EXPECT_TRUE(checkpointMessagePending.IsNull());
    EXPECT_EQ(hashSyncCheckpoint, vMain[6]->GetBlockHash());
    EXPECT_EQ(hashInvalidCheckpoint, hashNext);
}

TEST_F(SyncCheckpointTest, PendingCheckpointOfAnOrphanBlock)
{
    // The checkpointed block is parked; its orphan chain misses hashMissing.
    const uint256 hashMissing(0x5eed);
    CBlock first;
    first.hashPrevBlock = hashMissing;
    // The nonce is part of the block's hash, so it must be set before second takes first.GetHash()
    // as its predecessor.
    first.nNonce = 1;
    CBlock second;
    second.hashPrevBlock = first.GetHash();
    second.nNonce = 2;
    AddOrphanBlock(first);
    AddOrphanBlock(second);

    EXPECT_FALSE(Process(Signed(second.GetHash(), keyMaster), &peerA));
    ASSERT_EQ(peerA.mapAskFor.size(), 1u);
    // The checkpointed block is already in the orphan store, so asking for it again would not
    // help. The request goes to the block at the bottom of its chain that nobody has delivered
    // yet.
    EXPECT_TRUE(peerA.mapAskFor.begin()->second == CInv(MSG_BLOCK, hashMissing));
    EXPECT_TRUE(WantedByPendingSyncCheckpoint(second.GetHash()));
    EXPECT_TRUE(WantedByPendingSyncCheckpoint(hashMissing));
    // Only the two ends count as wanted: the checkpointed block and the missing one. The parked
    // block between them does not.
    EXPECT_FALSE(WantedByPendingSyncCheckpoint(first.GetHash()));

    // Block processing does not ask again for a block that is parked already.
    peerB.mapAskFor.clear();
    AskForPendingSyncCheckpoint(&peerB);
    EXPECT_TRUE(peerB.mapAskFor.empty());
}

TEST_F(SyncCheckpointTest, AskForPendingCheckpoint)
{
    AskForPendingSyncCheckpoint(&peerA);  // none pending
    EXPECT_TRUE(peerA.mapAskFor.empty());

    const uint256 hashUnknown(0x7777);
    EXPECT_FALSE(Process(Signed(hashUnknown, keyMaster), nullptr));  // made here: nobody to ask
    EXPECT_EQ(hashPendingCheckpoint, hashUnknown);
    // A null peer has to be accepted here, since blocks can be processed without a sender.
    AskForPendingSyncCheckpoint(nullptr);
    AskForPendingSyncCheckpoint(&peerB);
    ASSERT_EQ(peerB.mapAskFor.size(), 1u);
    EXPECT_TRUE(peerB.mapAskFor.begin()->second == CInv(MSG_BLOCK, hashUnknown));
    // This call asks for the one block only. The "getblocks" message seen in
    // PendingUntilTheBlockArrives comes from processing a checkpoint that a peer sent.
    EXPECT_TRUE(peerB.vSendMsg.empty());
}

TEST_F(SyncCheckpointTest, RelayedAtMostOncePerPeer)
{
    ASSERT_TRUE(Process(Signed(vMain[4]->GetBlockHash(), keyMaster), &peerA));
    // What the "checkpoint" handler does after an accepted checkpoint: the
    // sender knows it, every peer gets it once.
    peerA.hashCheckpointKnown = checkpointMessage.hashCheckpoint;
    // The second round must send nothing: the first has set peerB's hashCheckpointKnown to this
    // checkpoint, and that memory is what limits the relay to once per peer.
    for (int round = 0; round < 2; round++) {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes)
            checkpointMessage.RelayTo(pnode);
    }
    EXPECT_TRUE(peerA.vSendMsg.empty());
    EXPECT_EQ(Commands(peerB), std::vector<std::string>{"checkpoint"});
    EXPECT_EQ(peerB.hashCheckpointKnown, vMain[4]->GetBlockHash());
    EXPECT_TRUE(peerNew.vSendMsg.empty());
    // A peer that was passed over must not be marked as knowing the checkpoint, or the relay after
    // its "version" below would be skipped as a repeat.
    EXPECT_EQ(peerNew.hashCheckpointKnown, uint256());

    // The payload is the message and the signature, each with its length.
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << checkpointMessage.vchMsg << checkpointMessage.vchSig;
    EXPECT_EQ(LastPayload(peerB), ss.str());
    // The length of vchMsg, 4 bytes of version plus 32 of hash, fits in a single length byte.
    EXPECT_EQ(static_cast<unsigned char>(LastPayload(peerB)[0]), 36);

    // The new peer gets it once it has sent "version".
    peerNew.nVersion = PROTOCOL_VERSION;
    EXPECT_TRUE(checkpointMessage.RelayTo(&peerNew));
    EXPECT_FALSE(checkpointMessage.RelayTo(&peerNew));
    EXPECT_EQ(peerNew.vSendMsg.size(), 1u);
}

TEST_F(SyncCheckpointTest, CheckSyncAdmitsOnlyTheCheckpointedChain)
{
    ASSERT_TRUE(Process(Signed(vMain[5]->GetBlockHash(), keyMaster), &peerA));
    const std::vector<CBlockIndex*> branch = Branch(2, 6);  // heights 3 to 8
    struct Case {
        const char* pszName;
        uint256 hash;
        const CBlockIndex* pindexPrev;
        bool fAllowed;
    };
    // A new block's height is that of pindexPrev plus one. With the checkpoint at height 5, a
    // block on branch[2], itself at height 5, would be at height 6 with branch[2] as its ancestor
    // at the checkpoint's height, so it is refused. Below the checkpoint only blocks already in
    // the index pass, even those on a side branch, so no new branch can start there.
    const Case cases[] = {
        {"above, descending", uint256(0x1001), vMain[10], true},
        {"right above", uint256(0x1002), vMain[5], true},
        {"above, other branch", uint256(0x1003), branch[5], false},
        {"above, other branch at the height", uint256(0x1004), branch[2], false},
        {"at the height, the checkpoint", vMain[5]->GetBlockHash(), vMain[4], true},
        {"at the height, another block", uint256(0x1005), vMain[4], false},
        {"below, indexed", vMain[3]->GetBlockHash(), vMain[2], true},
        {"below, indexed on a branch", branch[0]->GetBlockHash(), vMain[2], true},
        {"below, unknown", uint256(0x1006), vMain[2], false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckSync(c.hash, c.pindexPrev), c.fAllowed) << c.pszName;

    // The test network has no checkpoint rule.
    SelectParams(CChainParams::TESTNET);
    for (const Case& c : cases)
        EXPECT_TRUE(CheckSync(c.hash, c.pindexPrev)) << c.pszName;
    // The selected network is global and TearDown does not restore it, so it must be switched back
    // here or later tests would run on the test network.
    SelectParams(CChainParams::MAIN);
}

TEST_F(SyncCheckpointTest, AutoSelectSignsTheBlock500BelowTheTip)
{
    // 10 + 990 gives a tip at height 1000, and 1000 - 500 is the height expected below.
    CBlockIndex* pindexTip = chain.Extend(vMain.back(), 990, 60);
    chain.SetTip(pindexTip);
    ASSERT_EQ(pindexTip->nHeight, 1000);
    const uint256 hashSelected = AutoSelectSyncCheckpoint();
    // Fatal on purpose: operator[] on a missing hash would insert a null entry, and the next line
    // would dereference it.
    ASSERT_TRUE(mapBlockIndex.count(hashSelected));
    EXPECT_EQ(mapBlockIndex[hashSelected]->nHeight, 500);
    EXPECT_TRUE(mapBlockIndex[hashSelected]->IsInMainChain());

    CBlockIndex* pindex300 = pindexTip;
    while (pindex300->nHeight > 300)
        pindex300 = pindex300->pprev;
    chain.SetTip(pindex300);
    // 300 - 500 lies below the start of the chain, so the choice falls back to the genesis block.
    EXPECT_EQ(AutoSelectSyncCheckpoint(), Params().HashGenesisBlock());
}

TEST_F(SyncCheckpointTest, SigningNode)
{
    // Without a key nothing is signed.
    bool fSent = true;
    std::string log = Logged([&] { fSent = SendSyncCheckpoint(vMain[3]->GetBlockHash()); });
    EXPECT_FALSE(fSent);
    EXPECT_EQ(log, "ERROR: SendSyncCheckpoint: Checkpoint master key unavailable.\n");

    // Empty text, text that is not hex, and hex that holds no complete private key. None of them
    // may leave a key behind, as the check after the loop confirms.
    for (const char* pszBad : {"", "zz", "00", "3082"})
        EXPECT_FALSE(SetCheckpointPrivKey(pszBad)) << pszBad;
    EXPECT_TRUE(CSyncCheckpoint::strMasterPrivKey.empty());

    const CPrivKey der = keyMaster.GetPrivKey();
    const std::string strSecret = HexStr(der.begin(), der.end());
    bool fSet = false;
    // Setting the key is logged together with sending, so that the search for the secret further
    // down covers both steps.
    log = Logged([&] {
        fSet = SetCheckpointPrivKey(strSecret);
        // A short chain selects the genesis block, which is the current checkpoint already.
        fSent = SendSyncCheckpoint(AutoSelectSyncCheckpoint());
    });
    EXPECT_TRUE(fSet);
    EXPECT_FALSE(CSyncCheckpoint::strMasterPrivKey.empty());
    EXPECT_FALSE(fSent);
    EXPECT_TRUE(Contains(log, "WARNING: SendSyncCheckpoint: Failed to process checkpoint.\n")) << log;
    EXPECT_TRUE(peerA.vSendMsg.empty());

    // The tip is now at height 610, so the selected block is at height 110, ahead of the genesis
    // checkpoint. This time processing accepts it.
    CBlockIndex* pindexTip = chain.Extend(vMain.back(), 600, 60);
    chain.SetTip(pindexTip);
    const uint256 hashSelected = AutoSelectSyncCheckpoint();
    // Appended rather than assigned, to keep the output from setting the key for the search below.
    log += Logged([&] { fSent = SendSyncCheckpoint(hashSelected); });
    EXPECT_TRUE(fSent) << log;
    EXPECT_EQ(hashSyncCheckpoint, hashSelected);
    EXPECT_EQ(StoredCheckpoint(), hashSelected);
    EXPECT_EQ(Commands(peerA), std::vector<std::string>{"checkpoint"});
    EXPECT_EQ(Commands(peerB), std::vector<std::string>{"checkpoint"});
    EXPECT_TRUE(peerNew.vSendMsg.empty());

    // What it relays verifies against the master key.
    CDataStream ss(LastPayload(peerB), SER_NETWORK, PROTOCOL_VERSION);
    CSyncCheckpoint relayed;
    ss >> relayed;
    EXPECT_TRUE(relayed.CheckSignature());
    EXPECT_EQ(relayed.hashCheckpoint, hashSelected);

    // The secret never reaches the log.
    EXPECT_FALSE(Contains(log, strSecret.substr(0, 40))) << log;
    // Both ends of the secret are searched for, so a partly printed key is found too. This has to
    // come before log is assigned again below.
    EXPECT_FALSE(Contains(log, strSecret.substr(strSecret.size() - 40))) << log;

    // A key that signs but is not the master key: its checkpoints are refused here.
    CKey other;
    other.MakeNewKey(false);
    const CPrivKey derOther = other.GetPrivKey();
    // Setting a key checks only that it is usable. Whether it matches the master public key shows
    // when the node processes its own checkpoint; the tip is on the main chain and above the
    // current checkpoint, so the signature is the only ground for refusal.
    EXPECT_TRUE(SetCheckpointPrivKey(HexStr(derOther.begin(), derOther.end())));
    log = Logged([&] { fSent = SendSyncCheckpoint(pindexTip->GetBlockHash()); });
    EXPECT_FALSE(fSent);
    EXPECT_TRUE(Contains(log, "WARNING: SendSyncCheckpoint: Failed to process checkpoint.\n")) << log;
    EXPECT_EQ(hashSyncCheckpoint, hashSelected);
}

TEST_F(SyncCheckpointTest, CheckpointOffTheMainChainMustBecomeTheTip)
{
    // A branch from height 3 that grows past the tip: it descends from the
    // current checkpoint but is not the main chain, so its block is read to
    // switch to it; here no block file holds it.
    const std::vector<CBlockIndex*> branch = Branch(3, 9);
    std::string log;
    // Branch(3, 9) covers heights 4 to 12, two above the tip at 10.
    EXPECT_FALSE(Process(Signed(branch.back()->GetBlockHash(), keyMaster), &peerA, &log));
    EXPECT_TRUE(Contains(log, "ERROR: ProcessSyncCheckpoint: ReadFromDisk failed for sync checkpoint " +
                                  branch.back()->GetBlockHash().GetHex() + "\n"))
        << log;
    EXPECT_EQ(hashSyncCheckpoint, Params().HashGenesisBlock());
    // A block that cannot be read says nothing about the checkpoint itself, so the current one
    // stays and no invalid mark or warning follows.
    EXPECT_EQ(hashInvalidCheckpoint, uint256());
}

TEST_F(SyncCheckpointTest, ResetToTheHardCheckpoints)
{
    struct Case {
        const char* pszName;
        MapCheckpoints checkpoints;
        uint256 hashExpected;
        uint256 hashPendingExpected;
        const char* pszLog;
    };
    const uint256 hashGenesis = Params().HashGenesisBlock();
    const uint256 hashUnknown(0x4242);
    // The highest known entry in the table becomes current, and a higher unknown one becomes
    // pending. In the second case height 20 is unknown, so the reset falls back to height 4 and
    // waits for 0x4242. With no known entry, or none at all, the genesis block is used.
    const Case cases[] = {
        {"highest on the main chain", {{0, hashGenesis}, {4, vMain[4]->GetBlockHash()}, {7, vMain[7]->GetBlockHash()}},
         vMain[7]->GetBlockHash(), uint256(), "ResetSyncCheckpoint: sync-checkpoint reset to "},
        {"highest not seen yet", {{0, hashGenesis}, {4, vMain[4]->GetBlockHash()}, {20, hashUnknown}},
         vMain[4]->GetBlockHash(), hashUnknown, "ResetSyncCheckpoint: pending for sync-checkpoint "},
        {"none known", {{5, uint256(0x5151)}}, hashGenesis, uint256(0x5151),
         "ResetSyncCheckpoint: sync-checkpoint reset to genesis block\n"},
        {"empty table", {}, hashGenesis, uint256(), "ResetSyncCheckpoint: sync-checkpoint reset to genesis block\n"},
    };
    for (const Case& c : cases) {
        // Height 2 is not the expected result of any case, so a reset that did nothing would be
        // noticed.
        ASSERT_TRUE(WriteSyncCheckpoint(vMain[2]->GetBlockHash()));
        hashPendingCheckpoint = uint256();
        InstallCheckpointsForTests(CChainParams::MAIN, c.checkpoints);
        bool fReset = false;
        std::string log = Logged([&] { fReset = ResetSyncCheckpoint(); });
        // The reset succeeds even when the highest entry is only pending.
        EXPECT_TRUE(fReset) << c.pszName;
        EXPECT_TRUE(Contains(log, c.pszLog)) << c.pszName << ": " << log;
        EXPECT_EQ(hashSyncCheckpoint, c.hashExpected) << c.pszName;
        EXPECT_EQ(StoredCheckpoint(), c.hashExpected) << c.pszName;
        EXPECT_EQ(hashPendingCheckpoint, c.hashPendingExpected) << c.pszName;
    }

    // The highest hard checkpoint lies on a side branch: the chain must switch
    // to it first, and here its block cannot be read.
    const std::vector<CBlockIndex*> branch = Branch(1, 2);
    // branch[1] is at height 3, known to the index but off the main chain, so it is neither
    // pending nor usable as it is.
    InstallCheckpointsForTests(CChainParams::MAIN, {{0, hashGenesis}, {3, branch[1]->GetBlockHash()}});
    bool fReset = true;
    std::string log = Logged([&] { fReset = ResetSyncCheckpoint(); });
    EXPECT_FALSE(fReset);
    EXPECT_TRUE(Contains(log, "ResetSyncCheckpoint: SetBestChain to hardened checkpoint " +
                                  branch[1]->GetBlockHash().GetHex() + "\n"))
        << log;
    EXPECT_TRUE(Contains(log, "ERROR: ResetSyncCheckpoint: ReadFromDisk failed for hardened checkpoint ")) << log;
}

TEST_F(SyncCheckpointTest, GetSyncCheckpoint)
{
    EXPECT_EQ(GetSyncCheckpoint(), vMain[0]);
    // Changes only the value in memory, to a hash that the index lacks. The result is then null
    // along with the logged error, so callers must check the pointer.
    hashSyncCheckpoint = uint256(0x999);
    CBlockIndex* pindex = nullptr;
    const std::string log = Logged([&] { pindex = GetSyncCheckpoint(); });
    EXPECT_EQ(pindex, nullptr);
    EXPECT_EQ(log, "ERROR: GetSyncCheckpoint: block index missing for current sync-checkpoint " +
                       uint256(0x999).GetHex() + "\n");
}

TEST(CheckpointPolicy, FromOptionText)
{
    struct Case {
        const char* pszText;
        int nPolicy;
    };
    // The match is exact and case-sensitive: "Advisory" is not "advisory". Text that is not
    // recognised, the empty text included, gives the strict policy, so a mistyped option cannot
    // loosen the rule.
    const Case cases[] = {
        {"strict", CPT_STRICT}, {"advisory", CPT_ADVISORY}, {"permissive", CPT_PERMISSIVE},
        {"Advisory", CPT_STRICT}, {"lax", CPT_STRICT},          {"", CPT_STRICT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckpointPolicyFromText(c.pszText), c.nPolicy) << c.pszText;
    EXPECT_EQ(nCheckpointPolicy, CPT_STRICT);
    EXPECT_EQ(CPT_ADVISORY, 1);
    EXPECT_EQ(CPT_PERMISSIVE, 2);
}
