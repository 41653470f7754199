// Message processing: framing checks and the handler of every command.
#include "net/processmessages.h"

#include "chain/block.h"
#include "chain/blockaccept.h"
#include "chain/blockimport.h"
#include "chain/blockindex.h"
#include "chain/chainparams.h"
#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/syncpoints.h"
#include "chain/transaction.h"
#include "chain/txaccept.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "net/addrman.h"
#include "net/alert.h"
#include "net/localaddress.h"
#include "net/netaddress.h"
#include "net/node.h"
#include "net/protocol.h"
#include "net/relay.h"
#include "net/sendmessages.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/random.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "util/timedata.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <vector>

namespace {

// Addresses fresher than this (seconds) are relayed.
constexpr int64_t ADDR_FRESH_SECONDS = 10 * 60;
// An address time that cannot be right is replaced by one this old (seconds).
constexpr int64_t ADDR_UNKNOWN_AGE = 5 * 24 * 60 * 60;
// Only "addr" messages this small are relayed (self-announcements, not answers).
constexpr size_t ADDR_RELAY_MAX_ENTRIES = 10;
// The time penalty of addresses learnt from "addr" (seconds).
constexpr int64_t ADDR_TIME_PENALTY = 2 * 60 * 60;

// The salt of the address-relay choice, drawn once; guarded by cs_vNodes.
uint256 hashAddrRelaySalt;

// An item's text for the log: an unknown type, which a peer may send, cannot
// make the log line throw.
std::string InvText(const CInv& inv)
{
    if (inv.IsKnownType())
        return inv.ToString();
    return strprintf("type%d %s", inv.type, inv.hash.ToString());
}

// The peer's sub-version as the log may show it.
std::string SafeSubVer(CNode* pfrom)
{
    LOCK(pfrom->cs_strSubVer);
    return SanitizeString(pfrom->strSubVer);
}

// Hands a fresh address to the same one peer (two when its network is
// reachable) for one day: peers are ordered by a hash of a daily key of the
// address and their ids. Takes cs_vNodes.
void RelayAddress(const CPeerAddress& addr, bool fReachable)
{
    LOCK(cs_vNodes);
    if (hashAddrRelaySalt == 0)
        hashAddrRelaySalt = GetRandHash();
    const uint64_t hashAddr = addr.GetHash();
    // The address's hash is added to the clock before the division, so the day number steps at a
    // different moment for different addresses instead of at midnight for them together. With a
    // hash of 3600 it steps at 23:00 UTC, because 82800 + 3600 makes a full 86400. Until then the
    // same peers are chosen again, however often the address arrives.
    uint256 hashRand = hashAddrRelaySalt ^ uint256(hashAddr << 32) ^
                       uint256((static_cast<uint64_t>(GetTime()) + hashAddr) / (24 * 60 * 60));
    hashRand = Hash(hashRand.begin(), hashRand.end());

    // Sorted by key, so the loop below takes the peers with the smallest hashes. A multimap keeps
    // two peers even if their keys were equal.
    std::multimap<uint256, CNode*> mapMix;
    for (CNode* pnode : vNodes) {
        if (pnode->nVersion < ADDRESS_TIME_VERSION)
            continue;
        uint256 hashKey = hashRand ^ uint256(static_cast<uint64_t>(pnode->nId));
        hashKey = Hash(hashKey.begin(), hashKey.end());
        mapMix.insert(std::make_pair(hashKey, pnode));
    }
    int nRelayNodes = fReachable ? 2 : 1;
    for (std::multimap<uint256, CNode*>::iterator mi = mapMix.begin(); mi != mapMix.end() && nRelayNodes-- > 0; ++mi)
        mi->second->PushAddress(addr);
}

// False for a refused "version"; fSelf is set when it was our own.
bool ProcessVersion(CNode* pfrom, CDataStream& vRecv, bool& fSelf)
{
    // nVersion stays 0 until the end of an accepted handshake, so a non-zero value means a second
    // "version", which costs a point and leaves the fields as they were.
    if (pfrom->nVersion != 0) {
        pfrom->Misbehaving(1);
        return false;
    }

    // Read into locals first: the peer's fields change only once the message
    // has been read and accepted.
    int32_t nVersion = 0;
    uint64_t nServices = 0;
    int64_t nTime = 0;
    CPeerAddress addrMe;
    vRecv >> nVersion >> nServices >> nTime >> addrMe;
    // Two floors apply here. A peer at 209 that is below MIN_PEER_PROTO_VERSION passes while the
    // adjusted time is at most 1415750400 and is refused afterwards, whereas one at 208 is refused
    // on both sides of that moment.
    if (nVersion < MIN_PEER_PROTO_VERSION && (GetAdjustedTime() > VERSION_SWITCH_TIME || nVersion < MIN_ANY_PEER_VERSION)) {
        LogPrintf("partner %s using obsolete version %i; disconnecting\n", pfrom->addr.ToString(), nVersion);
        pfrom->fDisconnect = true;
        return false;
    }
    // The check above has already seen 10300. From here on the peer counts as 300, both for the
    // send stream and for every later comparison with pfrom->nVersion.
    if (nVersion == 10300)
        nVersion = 300;

    CPeerAddress addrFrom;
    // The default of 1 stands for "no nonce sent". The self-connection test below asks for more
    // than 1, so a message that ends after addrMe cannot be mistaken for our own.
    uint64_t nNonce = 1;
    std::string strSubVer;
    int32_t nStartingHeight = -1;
    // The remaining fields are optional from the end backwards: each read happens only if bytes
    // are left. addrFrom and nNonce go together, so a payload that stops between them throws, and
    // the peer's fields are still untouched at that point.
    if (!vRecv.empty())
        vRecv >> addrFrom >> nNonce;
    if (!vRecv.empty())
        vRecv >> strSubVer;
    if (!vRecv.empty())
        vRecv >> nStartingHeight;

    // The nonce this node put into its own "version": we reached ourselves.
    if (nNonce == nLocalHostNonce && nNonce > 1) {
        LogPrintf("connected to self at %s, disconnecting\n", pfrom->addr.ToString());
        pfrom->fDisconnect = true;
        // Returning true with fSelf set makes ProcessMessage stop at once: the message is not
        // logged as failed, and the address is not refreshed as that of a live peer.
        fSelf = true;
        return true;
    }

    pfrom->nServices = nServices;
    pfrom->nStartingHeight = nStartingHeight;
    {
        LOCK(pfrom->cs_strSubVer);
        pfrom->strSubVer = strSubVer;
        pfrom->addrLocal = addrMe;
    }

    // An inbound peer gets our "version" only here, after its own was accepted, so a refused peer
    // or a connection to ourselves ends without this reply.
    if (pfrom->fInbound) {
        if (addrMe.IsRoutable())
            SeenLocal(addrMe);
        pfrom->PushVersion();
    }

    pfrom->fClient = !(pfrom->nServices & NODE_NETWORK);

    pfrom->PushMessage("verack");
    {
        LOCK(pfrom->cs_vSend);
        // Sending switches to the lower of the two versions here, after "verack" has been queued.
        // Receiving switches separately, when the peer's own "verack" reaches ProcessMessage.
        pfrom->ssSend.SetVersion(std::min<int>(nVersion, PROTOCOL_VERSION));
    }
    // Only now, with our "version" and "verack" queued: other threads (an
    // alert sent over RPC) send to a peer once its version is known, and the
    // peer listens to nothing before those two.
    pfrom->nVersion = nVersion;

    if (!pfrom->fInbound) {
        // Our own address, as we know it or as the peer sees it.
        if (!fNoListen && !IsInitialBlockDownload()) {
            CPeerAddress addr = GetLocalAddress(&pfrom->addr);
            if (addr.IsRoutable()) {
                pfrom->PushAddress(addr);
            } else if (IsPeerLocalAddressGood(pfrom)) {
                // cs_strSubVer guards addrLocal as well as strSubVer, as in the assignment above.
                // Only the IP comes from the peer's view of us; the rest of addr stays as
                // GetLocalAddress returned it.
                LOCK(pfrom->cs_strSubVer);
                addr.SetIP(pfrom->addrLocal);
                pfrom->PushAddress(addr);
            }
        }
        if (pfrom->fOneShot || pfrom->nVersion >= ADDRESS_TIME_VERSION || addrman.size() < 1000) {
            pfrom->PushMessage("getaddr");
            // While fGetAddr is set, ProcessAddr treats incoming addresses as the answer to this
            // request and does not relay them. It clears the flag at the first "addr" with fewer
            // than MAX_ADDR_ENTRIES entries.
            pfrom->fGetAddr = true;
        }
        addrman.Good(pfrom->addr);
    } else if (static_cast<const CNetAddress&>(pfrom->addr) == static_cast<const CNetAddress&>(addrFrom)) {
        // An inbound peer reachable at the address it connected from.
        addrman.Add(addrFrom, addrFrom);
        // The casts in the condition compare the network addresses without the port, since an
        // inbound connection usually comes from another port than the one the peer listens on.
        // What is stored is addrFrom, with the port the peer states.
        addrman.Good(addrFrom);
    }

    {
        LOCK(cs_mapAlerts);
        for (const std::pair<const uint256, CAlert>& item : mapAlerts) item.second.RelayTo(pfrom);
    }
    {
        // cs_main is named first, which keeps the order used elsewhere: it is the outer lock. The
        // alert lock of the block above is already released here, so the two are not held
        // together.
        LOCK2(cs_main, Checkpoints::cs_hashSyncCheckpoint);
        if (!Checkpoints::checkpointMessage.IsNull())
            Checkpoints::checkpointMessage.RelayTo(pfrom);
    }

    pfrom->fSuccessfullyConnected = true;
    LogPrintf("receive version message: version %d, blocks=%d, us=%s, them=%s, peer=%s\n", int(pfrom->nVersion),
              int(pfrom->nStartingHeight), addrMe.ToString(), addrFrom.ToString(), pfrom->addr.ToString());

    {
        LOCK(cs_main);
        if (!IsInitialBlockDownload())
            Checkpoints::AskForPendingSyncCheckpoint(pfrom);
    }

    // The peer's clock is taken as a sample only at the very end, so refused peers and connections
    // to ourselves contribute none. Setting -synctime=0 turns the sampling off.
    if (GetBoolArg("-synctime", true))
        AddTimeData(pfrom->addr, nTime);
    return true;
}

// Each address passes two independent tests: whether it is relayed to other peers and whether it
// is kept. One on a network this node cannot reach may still be relayed, to a single peer, but is
// not handed to the address manager.
bool ProcessAddr(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CPeerAddress> vAddr;
    vRecv >> vAddr;

    // Old peers only while the manager still wants addresses.
    if (pfrom->nVersion < ADDRESS_TIME_VERSION && addrman.size() > 1000)
        return true;
    if (vAddr.size() > MAX_ADDR_ENTRIES) {
        pfrom->Misbehaving(20);
        return error("message addr size() = %u", vAddr.size());
    }

    std::vector<CPeerAddress> vAddrOk;
    const int64_t nNow = GetAdjustedTime();
    const int64_t nSince = nNow - ADDR_FRESH_SECONDS;
    for (CPeerAddress& addr : vAddr) {
        boost::this_thread::interruption_point();
        // A time at or below 100000000, or more than ten minutes ahead, is replaced. With nNow at
        // 1500000000, a time of 1500000601 becomes 1499568000, five days back. The replacement is
        // older than nSince, so such an address also fails the freshness test for relaying.
        if (addr.nTime <= 100000000 || addr.nTime > nNow + ADDR_FRESH_SECONDS)
            addr.nTime = static_cast<uint32_t>(nNow - ADDR_UNKNOWN_AGE);
        pfrom->setAddrKnown.insert(addr);
        const bool fReachable = IsReachable(addr);
        if (addr.nTime > nSince && !pfrom->fGetAddr && vAddr.size() <= ADDR_RELAY_MAX_ENTRIES && addr.IsRoutable())
            RelayAddress(addr, fReachable);
        if (fReachable)
            vAddrOk.push_back(addr);
    }
    addrman.Add(vAddrOk, pfrom->addr, ADDR_TIME_PENALTY);
    // A full message may be followed by more of the answer.
    if (vAddr.size() < MAX_ADDR_ENTRIES)
        pfrom->fGetAddr = false;
    // A one-shot peer is dropped after its first handled "addr", even a full one that more entries
    // might follow.
    if (pfrom->fOneShot)
        pfrom->fDisconnect = true;
    return true;
}

bool ProcessInv(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INVENTORY_ENTRIES) {
        pfrom->Misbehaving(20);
        return error("message inv size() = %u", vInv.size());
    }

    // The last block listed; when it is known, the peer has more to tell.
    size_t nLastBlock = vInv.size();
    // The condition tests n before lowering it, so the unsigned index reaches 0 and the loop still
    // ends. Without a block in the list nLastBlock keeps vInv.size(), which no nInv below can
    // equal.
    for (size_t n = vInv.size(); n-- > 0;) {
        if (vInv[n].type == MSG_BLOCK) {
            nLastBlock = n;
            break;
        }
    }

    LOCK(cs_main);
    CTxDB txdb("r");
    for (size_t nInv = 0; nInv < vInv.size(); nInv++) {
        const CInv& inv = vInv[nInv];
        boost::this_thread::interruption_point();
        pfrom->AddInventoryKnown(inv);

        const bool fAlreadyHave = AlreadyHave(txdb, inv);
        LogPrint("net", "  got inventory: %s  %s\n", InvText(inv), fAlreadyHave ? "have" : "new");

        // The order of the cases matters. A new item is requested; a block held as an orphan needs
        // its missing ancestors, wherever it stands in the list; and only a block that is neither,
        // and is the last one listed, leads to a request for what follows it.
        if (!fAlreadyHave) {
            if (!fImporting)
                pfrom->AskFor(inv);
        } else if (inv.type == MSG_BLOCK && mapOrphanBlocks.count(inv.hash)) {
            // The gap lies between our best block and the earliest orphan of this chain, so the
            // request starts at pindexBest and names that orphan root as its stop.
            pfrom->PushGetBlocks(pindexBest, GetOrphanRoot(inv.hash));
        } else if (nInv == nLastBlock) {
            BlockMap::const_iterator mi = mapBlockIndex.find(inv.hash);
            if (mi != mapBlockIndex.end()) {
                // The null hash names no stop block, so the peer may answer with a full batch
                // beyond this one. This keeps a synchronisation going when the peer announces
                // something we already have.
                pfrom->PushGetBlocks(mi->second, uint256());
                if (fDebug)
                    LogPrintf("force request: %s\n", inv.ToString());
            }
        }

        // The wallet counts the announcements of what it made.
        g_signals.Inventory(inv.hash);
    }
    return true;
}

bool ProcessGetDataMessage(CNode* pfrom, CDataStream& vRecv)
{
    std::vector<CInv> vInv;
    vRecv >> vInv;
    if (vInv.size() > MAX_INVENTORY_ENTRIES) {
        pfrom->Misbehaving(20);
        return error("message getdata size() = %u", vInv.size());
    }

    if (fDebug || vInv.size() != 1)
        LogPrint("net", "received getdata (%u invsz)\n", vInv.size());
    if ((fDebug && !vInv.empty()) || vInv.size() == 1)
        LogPrint("net", "received getdata for: %s\n", InvText(vInv[0]));

    // Requests are appended behind those still waiting, and ProcessGetData serves what it can now.
    // What it leaves stays in vRecvGetData, and ProcessMessages tries again before it reads
    // another message from this peer.
    pfrom->vRecvGetData.insert(pfrom->vRecvGetData.end(), vInv.begin(), vInv.end());
    ProcessGetData(pfrom);
    return true;
}

bool ProcessGetBlocks(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    LOCK(cs_main);
    // From the block after the last one the peer has on our main chain.
    CBlockIndex* pindex = locator.GetBlockIndex();
    if (pindex)
        pindex = pindex->pnext;
    int nLimit = GETBLOCKS_LIMIT;
    LogPrint("net", "getblocks %d to %s limit %d\n", (pindex ? pindex->nHeight : -1), hashStop.ToString(), nLimit);
    for (; pindex; pindex = pindex->pnext) {
        // The test comes before the push, so the stop block itself is not announced.
        // ProcessGetHeaders differs: there the stop block's header is part of the answer.
        if (pindex->GetBlockHash() == hashStop) {
            LogPrint("net", "  getblocks stopping at %d %s\n", pindex->nHeight, pindex->GetBlockHash().ToString());
            break;
        }
        pfrom->PushInventory(CInv(MSG_BLOCK, pindex->GetBlockHash()));
        if (--nLimit <= 0) {
            // Served with the block itself: then the peer hears of the tip
            // and asks for the next batch.
            LogPrint("net", "  getblocks stopping at limit %d %s\n", pindex->nHeight,
                     pindex->GetBlockHash().ToString());
            // A peer whose last common block is at height 1000 is told of 1001 to 1500, and block
            // 1500 is remembered here. If the stop hash or the tip is reached first, hashContinue
            // is left as it was.
            pfrom->hashContinue = pindex->GetBlockHash();
            break;
        }
    }
    return true;
}

bool ProcessCheckpoint(CNode* pfrom, CDataStream& vRecv)
{
    CSyncCheckpoint checkpoint;
    vRecv >> checkpoint;

    LOCK(cs_main);
    // A checkpoint that is not accepted is neither recorded for the peer nor relayed, and costs
    // the peer no points here. After an accepted one the loop runs over the whole of vNodes, the
    // sender included, which is why the sender's known hash is set first.
    if (checkpoint.ProcessSyncCheckpoint(pfrom)) {
        pfrom->hashCheckpointKnown = checkpoint.hashCheckpoint;
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) checkpoint.RelayTo(pnode);
    }
    return true;
}

bool ProcessGetHeaders(CNode* pfrom, CDataStream& vRecv)
{
    CBlockLocator locator;
    uint256 hashStop;
    vRecv >> locator >> hashStop;

    LOCK(cs_main);
    CBlockIndex* pindex = nullptr;
    // With an empty locator pindex starts at hashStop itself, so the loop below stops after one
    // header. An unknown hash gets no answer, whereas a locator that ends at our tip gets an empty
    // "headers".
    if (locator.IsNull()) {
        // Just the block asked for by hash.
        BlockMap::const_iterator mi = mapBlockIndex.find(hashStop);
        if (mi == mapBlockIndex.end())
            return true;
        pindex = mi->second;
    } else {
        pindex = locator.GetBlockIndex();
        if (pindex)
            pindex = pindex->pnext;
    }

    std::vector<CBlock> vHeaders;
    int nLimit = GETHEADERS_LIMIT;
    LogPrint("net", "getheaders %d to %s\n", (pindex ? pindex->nHeight : -1), hashStop.ToString());
    for (; pindex; pindex = pindex->pnext) {
        // The header is rebuilt from the index entry, without reading the block from disk, and
        // carries no transactions. The first block has no pprev and gets a null previous hash.
        CBlock header;
        header.nVersion = pindex->nVersion;
        header.hashPrevBlock = pindex->pprev ? pindex->pprev->GetBlockHash() : uint256();
        header.hashMerkleRoot = pindex->hashMerkleRoot;
        header.nTime = pindex->nTime;
        header.nBits = pindex->nBits;
        header.nNonce = pindex->nNonce;
        vHeaders.push_back(header);
        if (--nLimit <= 0 || pindex->GetBlockHash() == hashStop)
            break;
    }
    pfrom->PushMessage("headers", vHeaders);
    return true;
}

bool ProcessTx(CNode* pfrom, CDataStream& vRecv)
{
    CTransaction tx;
    vRecv >> tx;
    const CInv inv(MSG_TX, tx.GetHash());
    pfrom->AddInventoryKnown(inv);

    LOCK(cs_main);
    bool fMissingInputs = false;
    // The request counts as answered whether or not the transaction is accepted below.
    // ProcessBlockMessage differs and clears its entry only when ProcessBlock succeeds.
    mapAlreadyAskedFor.erase(inv);
    if (AcceptToMemoryPool(mempool, tx, true, &fMissingInputs)) {
        RelayTransaction(tx, inv.hash);

        // Orphans that waited for it, and for those accepted on the way.
        std::vector<uint256> vWorkQueue{inv.hash};
        std::vector<uint256> vEraseQueue{inv.hash};
        // Walked by index because the vector grows inside the loop, which could invalidate
        // iterators. If B waits for A and C for B, the arrival of A accepts B and appends it, and
        // the next round finds C through B.
        for (size_t i = 0; i < vWorkQueue.size(); i++) {
            std::map<uint256, std::set<uint256>>::const_iterator itByPrev = mapOrphanTransactionsByPrev.find(vWorkQueue[i]);
            if (itByPrev == mapOrphanTransactionsByPrev.end())
                continue;
            const std::set<uint256> setWaiting = itByPrev->second;
            for (const uint256& hashOrphan : setWaiting) {
                std::map<uint256, CTransaction>::const_iterator itOrphan = mapOrphanTransactions.find(hashOrphan);
                if (itOrphan == mapOrphanTransactions.end())
                    continue;
                CTransaction orphanTx = itOrphan->second;
                bool fMissingInputs2 = false;
                if (AcceptToMemoryPool(mempool, orphanTx, true, &fMissingInputs2)) {
                    LogPrint("mempool", "   accepted orphan tx %s\n", hashOrphan.ToString());
                    RelayTransaction(orphanTx, hashOrphan);
                    vWorkQueue.push_back(hashOrphan);
                    vEraseQueue.push_back(hashOrphan);
                } else if (!fMissingInputs2) {
                    // Invalid for good, not just still waiting.
                    vEraseQueue.push_back(hashOrphan);
                    LogPrint("mempool", "   removed orphan tx %s\n", hashOrphan.ToString());
                }
            }
        }
        // Erasing waits until the walk is over, so the orphan maps being searched are not changed
        // by this function during it. The queue also holds the arrived transaction's own hash, in
        // case it had been stored as an orphan earlier.
        for (const uint256& hash : vEraseQueue) EraseOrphanTx(hash);
    } else if (fMissingInputs) {
        AddOrphanTx(tx);
        // Trimming comes after the insertion, so the new orphan counts towards the limit.
        const unsigned int nEvicted = LimitOrphanTxSize(MAX_ORPHAN_TRANSACTIONS);
        if (nEvicted > 0)
            LogPrint("mempool", "mapOrphan overflow, removed %u tx\n", nEvicted);
    }
    // The points are those of the transaction this peer sent. An orphan refused in the loop above
    // is not charged to it, since another peer may have delivered that one.
    if (tx.nDoS)
        pfrom->Misbehaving(tx.nDoS);
    return true;
}

bool ProcessBlockMessage(CNode* pfrom, CDataStream& vRecv)
{
    CBlock block;
    vRecv >> block;
    const uint256 hashBlock = block.GetHash();
    LogPrint("net", "received block %s\n", hashBlock.ToString());
    const CInv inv(MSG_BLOCK, hashBlock);
    pfrom->AddInventoryKnown(inv);

    LOCK(cs_main);
    if (ProcessBlock(pfrom, &block))
        mapAlreadyAskedFor.erase(inv);
    if (block.nDoS)
        pfrom->Misbehaving(block.nDoS);
    return true;
}

bool ProcessGetAddr(CNode* pfrom)
{
    // The cast comes first so that the whole product is computed in 64 bits. A lifespan of 7 days,
    // for example, gives a cut-off 604800 seconds back.
    const int64_t nCutOff = GetTime() - static_cast<int64_t>(nAddrLifespan) * 24 * 60 * 60;
    // The answer replaces whatever addresses were still queued for this peer. PushAddress queues
    // the new ones rather than sending a message from here.
    pfrom->vAddrToSend.clear();
    for (const CPeerAddress& addr : addrman.GetAddr()) {
        if (addr.nTime > nCutOff)
            pfrom->PushAddress(addr);
    }
    return true;
}

bool ProcessMempool(CNode* pfrom)
{
    LOCK(cs_main);
    std::vector<uint256> vtxid;
    mempool.queryHashes(vtxid);
    std::vector<CInv> vInv;
    for (const uint256& hash : vtxid) {
        // A larger pool is cut off here, since a receiver with this same limit would penalise a
        // longer "inv". An empty pool gets no reply.
        if (vInv.size() == MAX_INVENTORY_ENTRIES)
            break;
        vInv.push_back(CInv(MSG_TX, hash));
    }
    if (!vInv.empty())
        pfrom->PushMessage("inv", vInv);
    return true;
}

bool ProcessPing(CNode* pfrom, CDataStream& vRecv)
{
    // Older peers send no nonce and expect no answer.
    if (pfrom->nVersion > PONG_VERSION) {
        uint64_t nonce = 0;
        vRecv >> nonce;
        pfrom->PushMessage("pong", nonce);
    }
    return true;
}

// nPingNonceSent is 0 when no ping is outstanding. Problems are only logged and cost no points;
// what differs between them is whether the outstanding ping is closed or goes on waiting.
bool ProcessPong(CNode* pfrom, CDataStream& vRecv, int64_t nTimeReceived)
{
    const size_t nAvail = vRecv.size();
    uint64_t nonce = 0;
    bool fPingFinished = false;
    std::string strProblem;

    if (nAvail >= sizeof(nonce)) {
        vRecv >> nonce;
        if (pfrom->nPingNonceSent != 0) {
            if (nonce == pfrom->nPingNonceSent) {
                fPingFinished = true;
                // Both times are in microseconds, and nTimeReceived is when the message was
                // complete, so time spent waiting in our queue is not counted as latency.
                const int64_t nPingUsecTime = nTimeReceived - pfrom->nPingUsecStart;
                if (nPingUsecTime > 0)
                    pfrom->nPingUsecTime = nPingUsecTime;
                else
                    strProblem = "Timing mishap";
            } else {
                // Any other wrong nonce leaves the ping open: it may answer an earlier ping, and
                // the right one may still arrive.
                strProblem = "Nonce mismatch";
                if (nonce == 0) {
                    // A peer that answers zero will never answer right.
                    fPingFinished = true;
                    strProblem = "Nonce zero";
                }
            }
        } else {
            strProblem = "Unsolicited pong without ping";
        }
    } else {
        fPingFinished = true;
        strProblem = "Short payload";
    }

    if (!strProblem.empty())
        LogPrint("net", "pong %s %s: %s, %x expected, %x received, %u bytes\n", pfrom->addr.ToString(),
                 SafeSubVer(pfrom), strProblem, uint64_t(pfrom->nPingNonceSent), nonce, nAvail);
    if (fPingFinished)
        pfrom->nPingNonceSent = 0;
    return true;
}

bool ProcessAlertMessage(CNode* pfrom, CDataStream& vRecv)
{
    CAlert alert;
    vRecv >> alert;
    const uint256 alertHash = alert.GetHash();
    bool fKnown;
    {
        LOCK(pfrom->cs_inventory);
        fKnown = pfrom->setKnown.count(alertHash) > 0;
    }
    if (fKnown)
        return true;

    if (alert.ProcessAlert()) {
        {
            LOCK(pfrom->cs_inventory);
            // Only an accepted alert is recorded here as known to the peer. The inventory lock is
            // released around ProcessAlert and before cs_vNodes is taken.
            pfrom->setKnown.insert(alertHash);
        }
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) alert.RelayTo(pnode);
    } else {
        // Whatever the reason: a peer that relays refused alerts is either
        // broken or forging them.
        pfrom->Misbehaving(10);
    }
    return true;
}

// Whether the command refreshes the address manager's entry of a peer this
// node connected to.
bool IsSignOfLife(const std::string& strCommand)
{
    return strCommand == "version" || strCommand == "addr" || strCommand == "inv" || strCommand == "getdata" ||
           strCommand == "ping";
}

} // namespace

// A gate comes before the dispatch: "version" is the one command handled while nVersion is 0. A
// handler that returns false or throws skips the refresh of the peer's address at the end, as do
// unknown commands.
bool ProcessMessage(CNode* pfrom, const std::string& strCommand, CDataStream& vRecv, int64_t nTimeReceived)
{
    RandAddSeed();
    LogPrint("net", "received: %s (%u bytes)\n", strCommand, vRecv.size());
    // A test aid: with -dropmessagestest=10 about one message in ten is discarded at random. It is
    // reported as processed, so the caller logs no failure.
    if (mapArgs.count("-dropmessagestest") && GetRand(std::atoi(mapArgs["-dropmessagestest"].c_str())) == 0) {
        LogPrintf("dropmessagestest DROPPING RECV MESSAGE\n");
        return true;
    }

    bool fHandled = true;
    if (strCommand == "version") {
        bool fSelf = false;
        if (!ProcessVersion(pfrom, vRecv, fSelf))
            return false;
        if (fSelf)
            return true;
    } else if (pfrom->nVersion == 0) {
        // Nothing counts before the handshake.
        pfrom->Misbehaving(1);
        return false;
    } else if (strCommand == "verack") {
        pfrom->SetRecvVersion(std::min<int>(pfrom->nVersion, PROTOCOL_VERSION));
    } else if (strCommand == "addr") {
        fHandled = ProcessAddr(pfrom, vRecv);
    } else if (strCommand == "inv") {
        fHandled = ProcessInv(pfrom, vRecv);
    } else if (strCommand == "getdata") {
        fHandled = ProcessGetDataMessage(pfrom, vRecv);
    } else if (strCommand == "getblocks") {
        fHandled = ProcessGetBlocks(pfrom, vRecv);
    } else if (strCommand == "checkpoint") {
        fHandled = ProcessCheckpoint(pfrom, vRecv);
    } else if (strCommand == "getheaders") {
        fHandled = ProcessGetHeaders(pfrom, vRecv);
    } else if (strCommand == "tx") {
        fHandled = ProcessTx(pfrom, vRecv);
    } else if (strCommand == "block") {
        fHandled = ProcessBlockMessage(pfrom, vRecv);
    } else if (strCommand == "getaddr") {
        fHandled = ProcessGetAddr(pfrom);
    } else if (strCommand == "mempool") {
        fHandled = ProcessMempool(pfrom);
    } else if (strCommand == "ping") {
        fHandled = ProcessPing(pfrom, vRecv);
    } else if (strCommand == "pong") {
        fHandled = ProcessPong(pfrom, vRecv, nTimeReceived);
    } else if (strCommand == "alert") {
        fHandled = ProcessAlertMessage(pfrom, vRecv);
    } else {
        // Commands of other versions and other nodes.
        return true;
    }
    if (!fHandled)
        return false;

    // Only peers this node connected to are refreshed. An inbound peer's address carries the port
    // it connected from, which need not be one it can be reached at.
    if (pfrom->fNetworkNode && IsSignOfLife(strCommand))
        AddressCurrentlyConnected(pfrom->addr);
    return true;
}

bool ProcessMessages(CNode* pfrom)
{
    // Answers keep their order: nothing new is read while requests wait.
    if (!pfrom->vRecvGetData.empty())
        ProcessGetData(pfrom);
    if (!pfrom->vRecvGetData.empty())
        return true;
    if (pfrom->fDisconnect)
        return true;

    while (!pfrom->vRecvMsg.empty()) {
        // Nothing more while the peer does not read what it was sent.
        if (pfrom->nSendSize >= SendBufferSize())
            break;
        if (!pfrom->vRecvMsg.front().IsComplete())
            break;

        // Out of the queue before anything is done with it: a handler that
        // disconnects the peer empties the queue.
        CNetMessage msg = std::move(pfrom->vRecvMsg.front());
        pfrom->vRecvMsg.pop_front();

        const CMessageHeader& hdr = msg.msgHeader;
        if (std::memcmp(hdr.pchMessageStart, Params().MessageStart(), CMessageHeader::MESSAGE_START_SIZE) != 0) {
            LogPrintf("\n\nPROCESSMESSAGE: INVALID MESSAGESTART\n\n");
            return false;
        }

        if (!hdr.IsValid()) {
            LogPrintf("\n\nPROCESSMESSAGE: ERRORS IN HEADER %s\n\n\n", SanitizeString(hdr.GetCommand()));
            if (pfrom->fDisconnect)
                return true;
            // A skipped message does not use up the one-per-call allowance: the loop goes on, so a
            // single call may discard several bad messages and still process a good one.
            continue;
        }
        const std::string strCommand = hdr.GetCommand();
        const unsigned int nMessageSize = hdr.nMessageSize;

        CDataStream& vRecv = msg.ssPayload;
        // IsComplete was checked before the message left the queue, so the payload holds the
        // nMessageSize bytes hashed here. The checksum is the first four bytes of that hash.
        const uint256 hash = Hash(vRecv.begin(), vRecv.begin() + nMessageSize);
        uint32_t nChecksum = 0;
        std::memcpy(&nChecksum, hash.begin(), sizeof(nChecksum));
        if (nChecksum != hdr.nChecksum) {
            LogPrintf("ProcessMessages(%s, %u bytes) : CHECKSUM ERROR nChecksum=%08x hdr.nChecksum=%08x\n",
                      strCommand, nMessageSize, nChecksum, hdr.nChecksum);
            if (pfrom->fDisconnect)
                return true;
            continue;
        }

        // Starts as false so that a handler that throws is also reported as FAILED below, after
        // the line about the exception itself.
        bool fRet = false;
        try {
            fRet = ProcessMessage(pfrom, strCommand, vRecv, msg.nTime);
            boost::this_thread::interruption_point();
        } catch (const stream_failure& e) {
            // The kind of failure is told apart by the text of the exception, so rewording the
            // stream's messages would send these cases to the general branch.
            if (std::strstr(e.what(), "end of data")) {
                LogPrintf("ProcessMessages(%s, %u bytes) : Exception '%s' caught, normally caused by a message being "
                          "shorter than its stated length\n",
                          strCommand, nMessageSize, e.what());
            } else if (std::strstr(e.what(), "size too large")) {
                LogPrintf("ProcessMessages(%s, %u bytes) : Exception '%s' caught\n", strCommand, nMessageSize, e.what());
            } else {
                PrintExceptionContinue(&e, "ProcessMessages()");
            }
        } catch (const boost::thread_interrupted&) {
            // boost::thread_interrupted does not derive from std::exception. Without this clause
            // the catch-all below would swallow it, and the message thread would miss the request
            // to stop.
            throw;
        } catch (const std::exception& e) {
            PrintExceptionContinue(&e, "ProcessMessages()");
        } catch (...) {
            PrintExceptionContinue(nullptr, "ProcessMessages()");
        }
        if (!fRet)
            LogPrintf("ProcessMessage(%s, %u bytes) FAILED\n", strCommand, nMessageSize);
        // Leaves the loop after one processed message, failed or not. The rest stay queued for a
        // later call, so a peer with a long queue does not hold up the caller.
        break;
    }
    return true;
}

void RegisterNodeSignals(CNodeSignals& nodeSignals)
{
    nodeSignals.ProcessMessages.connect(&ProcessMessages);
    nodeSignals.SendMessages.connect(&SendMessages);
}

void UnregisterNodeSignals(CNodeSignals& nodeSignals)
{
    // The slot is found by comparing function pointers, so these must be the same functions that
    // RegisterNodeSignals connected.
    nodeSignals.ProcessMessages.disconnect(&ProcessMessages);
    nodeSignals.SendMessages.disconnect(&SendMessages);
}
