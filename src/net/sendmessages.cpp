// Serving data and each peer's send pass.
#include "net/sendmessages.h"

#include "chain/block.h"
#include "chain/blockimport.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/orphanblocks.h"
#include "chain/transaction.h"
#include "chain/txaccept.h"
#include "chain/txdb.h"
#include "chain/txmempool.h"
#include "chain/walletinterface.h"
#include "net/localaddress.h"
#include "net/node.h"
#include "net/relay.h"
#include "util/clock.h"
#include "util/hash.h"
#include "util/log.h"
#include "util/random.h"
#include "util/sync.h"
#include "util/version.h"

#include <boost/thread/thread.hpp>

#include <vector>

namespace {

// The time of the last address rebroadcast (GetTime); message thread only.
int64_t nLastRebroadcast = 0;

// The salt of the trickle choice, drawn once; message thread only.
uint256 hashTrickleSalt;

// Sends the entries as messages of at most MAX_SEND_ENTRIES each.
template <typename T>
void PushInChunks(CNode* pto, const char* pszCommand, const std::vector<T>& vEntries)
{
    for (size_t nStart = 0; nStart < vEntries.size(); nStart += MAX_SEND_ENTRIES) {
        const size_t nEnd = std::min<size_t>(vEntries.size(), nStart + MAX_SEND_ENTRIES);
        pto->PushMessage(pszCommand, std::vector<T>(vEntries.begin() + nStart, vEntries.begin() + nEnd));
    }
}

// Whether a transaction announcement waits for the peer's trickle turn:
// about three in four do, chosen by a salted hash so that every peer but the
// trickle peer hears of the same quarter at once.
bool WaitsForTrickle(const uint256& hash)
{
    if (hashTrickleSalt == 0)
        hashTrickleSalt = GetRandHash();
    uint256 hashRand = hash ^ hashTrickleSalt;
    hashRand = Hash(hashRand.begin(), hashRand.end());
    return (hashRand.begin()[0] & 3) != 0;
}

} // namespace

void ProcessGetData(CNode* pfrom)
{
    std::deque<CInv>::iterator it = pfrom->vRecvGetData.begin();
    std::vector<CInv> vNotFound;

    LOCK(cs_main);
    while (it != pfrom->vRecvGetData.end()) {
        // The rest waits until the peer has read what it was sent.
        if (pfrom->nSendSize >= SendBufferSize())
            break;
        boost::this_thread::interruption_point();
        const CInv inv = *it++;

        if (inv.type == MSG_BLOCK) {
            BlockMap::const_iterator mi = mapBlockIndex.find(inv.hash);
            if (mi != mapBlockIndex.end()) {
                CBlock block;
                if (block.ReadFromDisk(mi->second))
                    pfrom->PushMessage("block", block);
                // The end of a getblocks batch: the tip alone, so that the
                // peer asks for the next batch.
                if (inv.hash == pfrom->hashContinue) {
                    pfrom->PushMessage("inv", std::vector<CInv>(1, CInv(MSG_BLOCK, hashBestChain)));
                    pfrom->hashContinue = uint256();
                }
            }
        } else if (inv.IsKnownType()) {
            // Copied out, so that nothing else is taken while cs_mapRelay is held.
            bool fRelayed = false;
            CDataStream ssRelayed(SER_NETWORK, PROTOCOL_VERSION);
            {
                LOCK(cs_mapRelay);
                std::map<CInv, CDataStream>::const_iterator mi = mapRelay.find(inv);
                if (mi != mapRelay.end()) {
                    ssRelayed = mi->second;
                    fRelayed = true;
                }
            }
            if (fRelayed) {
                pfrom->PushMessage(inv.GetCommand(), ssRelayed);
            } else {
                CTransaction tx;
                if (inv.type == MSG_TX && mempool.lookup(inv.hash, tx)) {
                    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
                    ss.reserve(1000);
                    ss << tx;
                    pfrom->PushMessage("tx", ss);
                } else {
                    vNotFound.push_back(inv);
                }
            }
        }

        // The wallet counts the requests for what it made.
        g_signals.Inventory(inv.hash);
    }

    pfrom->vRecvGetData.erase(pfrom->vRecvGetData.begin(), it);

    if (!vNotFound.empty())
        pfrom->PushMessage("notfound", vNotFound);
}

bool AlreadyHave(CTxDB& txdb, const CInv& inv)
{
    AssertLockHeld(cs_main);
    switch (inv.type) {
    case MSG_TX:
        return mempool.exists(inv.hash) || mapOrphanTransactions.count(inv.hash) || txdb.ContainsTx(inv.hash);
    case MSG_BLOCK:
        return mapBlockIndex.count(inv.hash) || mapOrphanBlocks.count(inv.hash);
    }
    // Nothing else is ever asked for.
    return true;
}

bool SendMessages(CNode* pto, bool fSendTrickle)
{
    TRY_LOCK(cs_main, lockMain);
    if (!lockMain)
        return true;
    // Nothing before the peer's "version".
    if (pto->nVersion == 0)
        return true;

    // Keep-alive ping, or one asked for.
    if (pto->fPingQueued ||
        (pto->nPingNonceSent == 0 && pto->nPingUsecStart + PING_INTERVAL * 1000000 < GetTimeMicros())) {
        uint64_t nonce = 0;
        while (nonce == 0) GetRandBytes(reinterpret_cast<unsigned char*>(&nonce), sizeof(nonce));
        pto->fPingQueued = false;
        pto->nPingUsecStart = GetTimeMicros();
        if (pto->nVersion > PONG_VERSION) {
            pto->nPingNonceSent = nonce;
            pto->PushMessage("ping", nonce);
        } else {
            // Older peers answer nothing, so nothing is awaited.
            pto->nPingNonceSent = 0;
            pto->PushMessage("ping");
        }
    }

    // The block download, from the peer the message thread chose.
    if (pto->fStartSync && !fImporting) {
        pto->fStartSync = false;
        pto->PushGetBlocks(pindexBest, uint256());
    }

    // The wallets decide themselves whether it is time to resend.
    ResendWalletTransactions(false);

    // Once a day every peer hears the own address again; from the second
    // time on they are also told every address again.
    if (!IsInitialBlockDownload() && GetTime() - nLastRebroadcast > 24 * 60 * 60) {
        LOCK(cs_vNodes);
        for (CNode* pnode : vNodes) {
            if (nLastRebroadcast != 0)
                pnode->setAddrKnown.clear();
            AdvertiseLocalAddress(pnode);
        }
        if (!vNodes.empty())
            nLastRebroadcast = GetTime();
    }

    // Addresses, on the peer's trickle turn.
    if (fSendTrickle) {
        std::vector<CPeerAddress> vAddr;
        vAddr.reserve(pto->vAddrToSend.size());
        for (const CPeerAddress& addr : pto->vAddrToSend) {
            if (pto->setAddrKnown.insert(addr).second)
                vAddr.push_back(addr);
        }
        pto->vAddrToSend.clear();
        PushInChunks(pto, "addr", vAddr);
    }

    // Inventory the peer does not know yet; transactions mostly wait for its
    // trickle turn.
    std::vector<CInv> vInv;
    {
        LOCK(pto->cs_inventory);
        std::vector<CInv> vInvWait;
        for (const CInv& inv : pto->vInventoryToSend) {
            if (pto->setInventoryKnown.count(inv))
                continue;
            if (inv.type == MSG_TX && !fSendTrickle && WaitsForTrickle(inv.hash)) {
                vInvWait.push_back(inv);
                continue;
            }
            if (pto->setInventoryKnown.insert(inv).second)
                vInv.push_back(inv);
        }
        pto->vInventoryToSend.swap(vInvWait);
    }
    PushInChunks(pto, "inv", vInv);

    // Requests now due, unless the item arrived meanwhile.
    std::vector<CInv> vGetData;
    const int64_t nNow = GetTime() * 1000000;
    CTxDB txdb("r");
    while (!pto->mapAskFor.empty() && pto->mapAskFor.begin()->first <= nNow) {
        const CInv& inv = pto->mapAskFor.begin()->second;
        if (!AlreadyHave(txdb, inv)) {
            LogPrint("net", "sending getdata: %s\n", inv.ToString());
            vGetData.push_back(inv);
            mapAlreadyAskedFor[inv] = nNow;
        }
        pto->mapAskFor.erase(pto->mapAskFor.begin());
    }
    PushInChunks(pto, "getdata", vGetData);

    return true;
}
