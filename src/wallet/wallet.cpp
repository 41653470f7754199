// The wallet object and the node's pointer to it, its versions, what in a
// transaction is the wallet's, and how transactions enter the wallet as the
// chain reports them.
#include "wallet/wallet.h"

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/chainstate.h"
#include "chain/txmempool.h"
#include "script/standard.h"
#include "util/args.h"
#include "util/log.h"
#include "util/money.h"
#include "util/runcommand.h"
#include "util/timedata.h"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

// Connected transactions run from SyncTransaction through AddToWalletIfInvolvingMe, which picks
// those that concern the wallet, to AddToWallet, which stores or merges the record, and on to
// WalletUpdateSpent, which sets the spent flags. mapWallet holds the records; mapTxSpends and
// setOrderedTx index it by spent outpoint and by order position, so a change to its entries must
// reach them too. While a rescan has pwalletdbScan set, order positions and accounting reads go
// through that handle, and a record is written after its own outputs are marked. cs_main is taken
// before cs_wallet throughout.
CWallet* pwalletMain = nullptr;

std::atomic<int64_t> nTransactionFee{1000};
std::atomic<int64_t> nReserveBalance{0};
std::atomic<int64_t> nMinimumInputValue{0};
std::atomic<bool> fMinimizeCoinAge{false};
std::atomic<bool> fConfChange{false};
std::atomic<unsigned int> nMinerSleep{500};
std::atomic<bool> fWalletUnlockStakingOnly{false};

CWallet::CWallet()
{
    SetNull();
}

CWallet::CWallet(const std::string& strWalletFileIn)
{
    // Has to come before the two assignments, since SetNull clears fFileBacked.
    SetNull();
    strWalletFile = strWalletFileIn;
    fFileBacked = true;
}

// Covers the members of plain type that have no initializer in the class; the containers and
// strings start empty by themselves. A new plain member needs a line here or an initializer of its
// own.
void CWallet::SetNull()
{
    pwalletdbEncryption = nullptr;
    nWalletVersion = FEATURE_BASE;
    nWalletMaxVersion = FEATURE_BASE;
    fFileBacked = false;
    nMasterKeyMaxID = 0;
    nOrderPosNext = 0;
    nTimeFirstKey = 0;
}

int CWallet::GetVersion() const
{
    LOCK(cs_wallet);
    return nWalletVersion;
}

bool CWallet::SetMinVersion(WalletFeature nVersion, CWalletDB* pwalletdbIn, bool fExplicit)
{
    LOCK(cs_wallet);
    // The version only ever rises here; asking for a lower or equal one changes nothing.
    if (nWalletVersion >= nVersion) return true;

    // An explicit upgrade beyond what the wallet may use goes all the way.
    int nNewVersion = nVersion;
    // With version and maximum both at 10500, a request for 40000 gives 40000 when it is not
    // explicit, but 60000 when it is.
    if (fExplicit && nNewVersion > nWalletMaxVersion) nNewVersion = FEATURE_LATEST;

    nWalletVersion = nNewVersion;
    // Keeps the maximum from falling below the version, the rule SetMaxVersion guards from the
    // other side.
    if (nNewVersion > nWalletMaxVersion) nWalletMaxVersion = nNewVersion;

    // Files up to the encryption level are read by every version; the record
    // keeps older software from opening a file that uses newer features.
    if (fFileBacked && nWalletVersion > FEATURE_WALLETCRYPT) {
        if (pwalletdbIn) {
            pwalletdbIn->WriteMinVersion(nWalletVersion);
        } else {
            CWalletDB walletdb(strWalletFile);
            walletdb.WriteMinVersion(nWalletVersion);
        }
    }
    return true;
}

bool CWallet::SetMaxVersion(int nVersion)
{
    LOCK(cs_wallet);
    // Equal is accepted: that maximum freezes the wallet at the features it already uses.
    if (nWalletVersion > nVersion) return false;
    nWalletMaxVersion = nVersion;
    return true;
}

bool CWallet::CanSupportFeature(WalletFeature wf) const
{
    LOCK(cs_wallet);
    // Compares with the maximum and not the current version, so it tells whether a feature may be
    // used, not whether the file uses it already. Taking it into use is what SetMinVersion
    // records.
    return nWalletMaxVersion >= wf;
}

bool CWallet::IsMine(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(txin.prevout.hash);
    if (mi == mapWallet.end()) return false;
    const CWalletTx& prev = mi->second;
    // The index comes from the spending transaction and may lie beyond the stored outputs, so it
    // is checked before vout is read.
    return txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n]);
}

bool CWallet::IsMine(const CTxOut& txout) const
{
    return ::IsMine(*this, txout.scriptPubKey);
}

bool CWallet::IsMine(const CTransaction& tx) const
{
    // The minimum is applied to each output alone: with nMinimumInputValue at 100, two outputs of
    // 60 do not make the transaction the wallet's, one of 100 does. GetCredit has no such minimum
    // and counts the small ones too.
    for (const CTxOut& txout : tx.vout)
        if (IsMine(txout) && txout.nValue >= nMinimumInputValue) return true;
    return false;
}

int64_t CWallet::GetDebit(const CTxIn& txin) const
{
    LOCK(cs_wallet);
    const auto mi = mapWallet.find(txin.prevout.hash);
    // An input whose previous transaction the wallet does not hold counts as 0, so a debit is only
    // complete once the wallet's own parents are in mapWallet.
    if (mi == mapWallet.end()) return 0;
    const CWalletTx& prev = mi->second;
    if (txin.prevout.n < prev.vout.size() && IsMine(prev.vout[txin.prevout.n]))
        return prev.vout[txin.prevout.n].nValue;
    return 0;
}

int64_t CWallet::GetDebit(const CTransaction& tx) const
{
    int64_t nDebit = 0;
    for (const CTxIn& txin : tx.vin) {
        nDebit += GetDebit(txin);
        if (!MoneyRange(nDebit)) throw std::runtime_error("CWallet::GetDebit() : value out of range");
    }
    return nDebit;
}

int64_t CWallet::GetCredit(const CTxOut& txout) const
{
    // Tested before ownership, so an output out of range throws even when it pays somebody else.
    // It also means the summing overload adds two amounts that are both in range, which cannot
    // overflow.
    if (!MoneyRange(txout.nValue)) throw std::runtime_error("CWallet::GetCredit() : value out of range");
    return IsMine(txout) ? txout.nValue : 0;
}

int64_t CWallet::GetCredit(const CTransaction& tx) const
{
    int64_t nCredit = 0;
    for (const CTxOut& txout : tx.vout) {
        nCredit += GetCredit(txout);
        if (!MoneyRange(nCredit)) throw std::runtime_error("CWallet::GetCredit() : value out of range");
    }
    return nCredit;
}

bool CWallet::IsChange(const CTxOut& txout) const
{
    // A payment to one of our own addresses that the user never labelled can
    // only be change; labelled ones are payments to ourselves.
    CTxDestination address;
    // A script from which no destination can be extracted is never change, even if the wallet can
    // spend it.
    if (!ExtractDestination(txout.scriptPubKey, address) || !::IsMine(*this, address)) return false;
    LOCK(cs_wallet);
    return !mapAddressBook.count(address);
}

int64_t CWallet::GetChange(const CTransaction& tx) const
{
    int64_t nChange = 0;
    for (const CTxOut& txout : tx.vout) {
        // Every output is checked, change or not, so one bad value makes the whole call throw.
        if (!MoneyRange(txout.nValue)) throw std::runtime_error("CWallet::GetChange() : value out of range");
        if (IsChange(txout)) nChange += txout.nValue;
        if (!MoneyRange(nChange)) throw std::runtime_error("CWallet::GetChange() : value out of range");
    }
    return nChange;
}

void CWallet::MarkDirty()
{
    LOCK(cs_wallet);
    NoteBalanceChange();  // every entry at once, before each is named
    for (auto& [hash, wtx] : mapWallet) wtx.MarkDirty();
}

int64_t CWallet::IncOrderPosNext(CWalletDB* pwalletdb, bool* pfWritten)
{
    AssertLockHeld(cs_wallet);
    // With nOrderPosNext at 7 the caller gets 7 and 8 is what is stored, so a reloaded wallet goes
    // on after the last position handed out.
    const int64_t nRet = nOrderPosNext++;
    bool fWritten;
    if (pwalletdb) {
        fWritten = pwalletdb->WriteOrderPosNext(nOrderPosNext);
    } else if (pwalletdbScan && pwalletdbScan->IsInTransaction()) {
        // Here true means the write is left to the commit, not that the number is already on disk.
        fScanOrderPosNextOwed = true;
        fWritten = true;
    } else if (pwalletdbScan) {
        fWritten = pwalletdbScan->WriteOrderPosNext(nOrderPosNext);
    } else {
        CWalletDB walletdb(strWalletFile);
        fWritten = walletdb.WriteOrderPosNext(nOrderPosNext);
    }
    if (pfWritten) *pfWritten = fWritten;
    return nRet;
}

TxItems CWallet::OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount)
{
    AssertLockHeld(cs_wallet);
    TxItems txOrdered;
    // Transactions go in before the entries because a multimap keeps equal keys in insertion
    // order: at one position the transactions come first. WalkOrderedNewestFirst reproduces
    // exactly this order in reverse.
    for (auto& [hash, wtx] : mapWallet) txOrdered.insert(std::make_pair(wtx.nOrderPos, TxPair(&wtx, nullptr)));
    // The listing appends, so old content has to go first. The result points into this list and
    // into mapWallet, and holds only while neither loses an element.
    acentries.clear();
    ListAccountingEntries(strAccount, acentries);
    for (CAccountingEntry& entry : acentries)
        txOrdered.insert(std::make_pair(entry.nOrderPos, TxPair(nullptr, &entry)));
    return txOrdered;
}

void CWallet::ListAccountingEntries(const std::string& strAccount, std::list<CAccountingEntry>& acentries)
{
    AssertLockHeld(cs_wallet);
    // A rescan's open transaction is read through, never beside.
    std::optional<CWalletDB> walletdbOwn;
    CWalletDB* pwalletdb = pwalletdbScan;
    // The optional is declared outside this branch so that a handle opened here stays open until
    // the read is done.
    if (!pwalletdb) pwalletdb = &walletdbOwn.emplace(strWalletFile);
    pwalletdb->ListAccountCreditDebit(strAccount, acentries);
}

void CWallet::RebuildOrderedTx()
{
    AssertLockHeld(cs_wallet);
    setOrderedTx.clear();
    // mapWallet runs by hash and not by position, so the end is only a hint; the set sorts each
    // pair wherever it belongs.
    for (const auto& [hash, wtx] : mapWallet) setOrderedTx.emplace_hint(setOrderedTx.end(), wtx.nOrderPos, hash);
}

void CWallet::WalkOrderedNewestFirst(const std::list<CAccountingEntry>& acentries,
                                     const std::function<bool(const CWalletTx*, const CAccountingEntry*)>& fn)
{
    AssertLockHeld(cs_wallet);
    // Differing sizes show that mapWallet was changed without its index.
    if (setOrderedTx.size() != mapWallet.size()) RebuildOrderedTx();

    // The entries by position, equal ones in the order they were read; they
    // are taken from the back, so equal ones come last read first.
    std::vector<const CAccountingEntry*> vEntries;
    vEntries.reserve(acentries.size());
    for (const CAccountingEntry& entry : acentries) vEntries.push_back(&entry);
    std::stable_sort(vEntries.begin(), vEntries.end(),
                     [](const CAccountingEntry* a, const CAccountingEntry* b) { return a->nOrderPos < b->nOrderPos; });

    // At an equal position the entries come before the transactions, as in
    // the reverse walk of one sorted list that holds the transactions first.
    auto itTx = setOrderedTx.rbegin();
    auto itEntry = vEntries.rbegin();
    while (itTx != setOrderedTx.rend() || itEntry != vEntries.rend()) {
        // Takes the entry when its position is at least the transaction's. With transactions at 3
        // and 5 and entries at 4 and 5, the order is entry 5, transaction 5, entry 4, transaction
        // 3.
        if (itEntry != vEntries.rend() && (itTx == setOrderedTx.rend() || (*itEntry)->nOrderPos >= itTx->first)) {
            if (!fn(nullptr, *itEntry)) return;
            ++itEntry;
            continue;
        }
        const auto mi = mapWallet.find(itTx->second);
        // Advanced before the tests below, so that skipping a hash no longer in mapWallet still
        // moves on.
        ++itTx;
        if (mi == mapWallet.end()) continue;
        if (!fn(&mi->second, nullptr)) return;
    }
}

unsigned int CWallet::ComputeTimeSmart(const CWalletTx& wtx, int64_t nBlockTime)
{
    AssertLockHeld(cs_wallet);
    // A block's time may lie, and the wallet's own order says when the user
    // saw things: the display time stays within what was seen around it.
    const int64_t nLatestTolerated = static_cast<int64_t>(wtx.nTimeReceived) + 300;
    int64_t nLatestNow = wtx.nTimeReceived;
    int64_t nLatestEntry = 0;

    std::list<CAccountingEntry> acentriesOwn;
    const std::list<CAccountingEntry>* pacentries = &acentriesOwn;
    if (pwalletdbScan) {
        if (!scanAcentries) {
            std::list<CAccountingEntry> acentries;  // kept only once read whole
            ListAccountingEntries("", acentries);
            scanAcentries = std::move(acentries);
        }
        pacentries = &*scanAcentries;
    } else {
        ListAccountingEntries("", acentriesOwn);
    }

    WalkOrderedNewestFirst(*pacentries, [&](const CWalletTx* pwtx, const CAccountingEntry* pacentry) {
        // The new entry is already in setOrderedTx with its receive time as nTimeSmart. Without
        // this skip the walk would stop at it at once and every result would be the receive time.
        if (pwtx == &wtx) return true;
        const int64_t nSmartTime =
            pwtx ? (pwtx->nTimeSmart ? pwtx->nTimeSmart : pwtx->nTimeReceived) : pacentry->nTime;
        // The first item within the limit ends the walk; one dated further ahead is ignored and
        // the next older one is tried.
        if (nSmartTime <= nLatestTolerated) {
            nLatestEntry = nSmartTime;
            if (nSmartTime > nLatestNow) nLatestNow = nSmartTime;
            return false;
        }
        return true;
    });
    // Say the entry was received at 1000, so the limit is 1300. If the newest earlier item within
    // it has time 1200, a block time of 5000 is cut to 1200 and one of 900 is raised to 1200. If
    // that item has time 800, a block time of 950 stays as it is. With no such item the result is
    // the smaller of block and receive time.
    return static_cast<unsigned int>(std::max(nLatestEntry, std::min(nBlockTime, nLatestNow)));
}

bool CWallet::AddToWallet(const CWalletTx& wtxIn)
{
    AssertLockHeld(cs_main);
    const uint256 hash = wtxIn.GetHash();
    LOCK(cs_wallet);

    // Copies wtxIn only when the hash is absent; otherwise the stored entry stays untouched and is
    // merged below.
    const auto [mi, fInsertedNew] = mapWallet.try_emplace(hash, wtxIn);
    CWalletTx& wtx = mi->second;
    // The copy may carry another binding or none, and binding also marks its cached sums stale.
    wtx.BindWallet(this);

    bool fUpdated = false;
    if (fInsertedNew) {
        // Must follow the insertion, since AddToSpends reads the inputs from the mapWallet entry.
        AddToSpends(hash);
        wtx.nTimeReceived = static_cast<uint32_t>(GetAdjustedTime());
        wtx.nOrderPos = IncOrderPosNext();
        // Comes before ComputeTimeSmart: with the index one short of mapWallet, the walk there
        // would rebuild it for each new transaction.
        setOrderedTx.emplace(wtx.nOrderPos, hash);
        // The display time that stays when the transaction names no block or its block is not in
        // the index.
        wtx.nTimeSmart = wtx.nTimeReceived;
        if (wtxIn.hashBlock != 0) {
            const auto miBlock = mapBlockIndex.find(wtxIn.hashBlock);
            if (miBlock != mapBlockIndex.end())
                wtx.nTimeSmart = ComputeTimeSmart(wtx, miBlock->second->GetBlockTime());
            else
                LogPrintf("AddToWallet() : found %s in block %s not in index\n", hash.ToString(),
                          wtxIn.hashBlock.ToString());
        }
    } else {
        // Only what the chain and the wallet's spends tell about the copy is
        // taken over; its notes, times and account are the stored ones.
        if (wtxIn.hashBlock != 0 && wtxIn.hashBlock != wtx.hashBlock) {
            wtx.hashBlock = wtxIn.hashBlock;
            fUpdated = true;
        }
        // An nIndex of -1 means the copy brings no place in a block, so a later unconfirmed copy
        // cannot wipe the stored branch.
        if (wtxIn.nIndex != -1 && (wtxIn.vMerkleBranch != wtx.vMerkleBranch || wtxIn.nIndex != wtx.nIndex)) {
            wtx.vMerkleBranch = wtxIn.vMerkleBranch;
            wtx.nIndex = wtxIn.nIndex;
            fUpdated = true;
        }
        if (wtxIn.fFromMe && !wtx.fFromMe) {
            wtx.fFromMe = true;
            fUpdated = true;
        }
        // Flags are only added here, never cleared; clearing is left to the pass over the
        // transaction's own outputs.
        if (wtx.UpdateSpent(wtxIn.vfSpent)) fUpdated = true;
    }

    LogPrintf("AddToWallet %s  %s%s\n", hash.ToString(), fInsertedNew ? "new" : "", fUpdated ? "update" : "");

    // In a rescan the record is written once: the marks that the pass over
    // its own outputs below makes are made before the write (they depend on
    // nothing the pass over its inputs changes), and the pass then finds the
    // record as written.
    const bool fWrite = fInsertedNew || fUpdated;
    const bool fWriteOnce = fWrite && pwalletdbScan != nullptr && wtxIn.hashBlock != 0;
    if (fWriteOnce) MarkOwnOutputsInBlock(wtx, hash);
    if (fWrite && !wtx.WriteToDisk()) return false;

    // Runs also for a known copy that changed nothing. The block test looks at wtxIn: a copy
    // without a block leaves the marks on its own outputs alone, even when the stored entry names
    // one.
    WalletUpdateSpent(wtx, wtxIn.hashBlock != 0, fWriteOnce);

    NotifyTransactionChanged(this, hash, fInsertedNew ? CT_NEW : CT_UPDATED);

    const std::string strCmd = GetArg("-walletnotify", "");
    if (!strCmd.empty()) {
        // The hash is substituted as a quoted shell word; nobody waits for the command.
        try {
            std::thread(runCommand, FormatNotifyCommand(strCmd, hash.GetHex())).detach();
        } catch (const std::system_error& e) {
            // A thread that cannot be started is only logged, since the transaction is already
            // stored and the caller must still get true.
            LogPrintf("AddToWallet: cannot start -walletnotify thread: %s\n", e.what());
        }
    }
    return true;
}

bool CWallet::AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate)
{
    AssertLockHeld(cs_main);
    const uint256 hash = tx.GetHash();
    LOCK(cs_wallet);
    const bool fExisted = mapWallet.count(hash) != 0;
    if (fExisted && !fUpdate) return false;
    // IsFromMe finds the wallet's coins through mapWallet, so a spend is recognised only if the
    // transaction it spends was added earlier. A known transaction passes whatever it pays.
    if (fExisted || IsMine(tx) || IsFromMe(tx)) {
        CWalletTx wtx(this, tx);
        if (pblock) wtx.SetMerkleBranch(pblock);
        return AddToWallet(wtx);
    }
    // Reached only when the debit is 0, for instance when the transaction spends a wallet output
    // worth 0; such an output still gets its spent mark.
    WalletUpdateSpent(tx);
    return false;
}

void CWallet::AddToSpends(const uint256& hash)
{
    AssertLockHeld(cs_wallet);
    const auto mi = mapWallet.find(hash);
    if (mi == mapWallet.end()) return;
    for (const CTxIn& txin : mi->second.vin) {
        const auto range = mapTxSpends.equal_range(txin.prevout);
        // The same hash is recorded once per outpoint, but two conflicting transactions each keep
        // an entry, so all candidate spenders can be found.
        const bool fKnown = std::any_of(range.first, range.second, [&](const auto& entry) { return entry.second == hash; });
        if (!fKnown) mapTxSpends.emplace(txin.prevout, hash);
    }
}

bool CWallet::IsSpentByLiveTransaction(const COutPoint& outpoint) const
{
    AssertLockHeld(cs_wallet);
    {
        LOCK(mempool.cs);
        // Catches spenders the wallet itself does not hold, which mapTxSpends cannot know.
        if (mempool.mapNextTx.count(outpoint)) return true;
    }
    const auto range = mapTxSpends.equal_range(outpoint);
    for (auto it = range.first; it != range.second; ++it) {
        const auto mi = mapWallet.find(it->second);
        // Depth 0 is a spender in the pool and above 0 one in the main chain. A negative depth is
        // neither, and such a spender does not hold the coin.
        if (mi != mapWallet.end() && mi->second.GetDepthInMainChain() >= 0) return true;
    }
    return false;
}

void CWallet::WalletUpdateSpent(const CTransaction& tx, bool fBlock, bool fJustWritten)
{
    AssertLockHeld(cs_main);
    LOCK(cs_wallet);
    for (const CTxIn& txin : tx.vin) {
        const auto mi = mapWallet.find(txin.prevout.hash);
        if (mi == mapWallet.end()) continue;
        CWalletTx& wtx = mi->second;
        // Has to precede IsSpent, which throws for an index beyond the outputs.
        if (txin.prevout.n >= wtx.vout.size()) {
            LogPrintf("WalletUpdateSpent: bad wtx %s\n", wtx.GetHash().ToString());
            continue;
        }
        // A coin already marked is neither written nor signalled again, so repeating the call for
        // the same transaction costs no writes here.
        if (!wtx.IsSpent(txin.prevout.n) && IsMine(wtx.vout[txin.prevout.n])) {
            LogPrintf("WalletUpdateSpent found spent coin %s ZVL %s\n", FormatMoney(wtx.GetCredit()),
                      wtx.GetHash().ToString());
            wtx.MarkSpent(txin.prevout.n);
            wtx.WriteToDisk();
            NotifyTransactionChanged(this, txin.prevout.hash, CT_UPDATED);
        }
    }

    if (!fBlock) return;

    // The transaction entered a block: its own outputs of the wallet's read
    // unspent, unless one is marked spent and something live still spends it.
    // A pending spend of its unconfirmed change must keep the change spent, or
    // the coin would be counted and spent twice.
    const uint256 hash = tx.GetHash();
    const auto mi = mapWallet.find(hash);
    if (mi == mapWallet.end()) return;
    CWalletTx& wtx = mi->second;
    for (unsigned int i = 0; i < tx.vout.size(); i++) {
        if (!IsMine(tx.vout[i])) continue;
        // Compared as a whole vector, so a flag list that MarkUnspent merely lengthened counts as
        // changed too.
        const std::vector<char> vfSpentBefore = wtx.vfSpent;
        MarkOwnOutputInBlock(wtx, hash, i);
        // fJustWritten carries over from one output to the next. Starting false with three
        // unchanged outputs, the first writes the record and the other two do not, though all
        // three are signalled. A failed write leaves it false, so the next output tries again.
        if (!fJustWritten || wtx.vfSpent != vfSpentBefore) fJustWritten = wtx.WriteToDisk();
        NotifyTransactionChanged(this, hash, CT_UPDATED);
    }
}

void CWallet::MarkOwnOutputInBlock(CWalletTx& wtx, const uint256& hash, unsigned int nOut)
{
    AssertLockHeld(cs_wallet);
    // An unmarked output goes straight to MarkUnspent without a search for spenders, a marked one
    // without a live spender is cleared, and a marked one with a live spender keeps its mark.
    if (!wtx.IsSpent(nOut) || !IsSpentByLiveTransaction(COutPoint(hash, nOut))) wtx.MarkUnspent(nOut);
}

void CWallet::MarkOwnOutputsInBlock(CWalletTx& wtx, const uint256& hash)
{
    AssertLockHeld(cs_wallet);
    for (unsigned int i = 0; i < wtx.vout.size(); i++)
        if (IsMine(wtx.vout[i])) MarkOwnOutputInBlock(wtx, hash, i);
}

void CWallet::SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect)
{
    // fUpdate is true so that a transaction first stored from the pool takes on its block when one
    // includes it.
    if (fConnect)
        AddToWalletIfInvolvingMe(tx, pblock, true);
    else
        DisableTransaction(tx);
}

void CWallet::EraseFromWallet(const uint256& hash)
{
    if (!fFileBacked) return;
    LOCK(cs_wallet);
    // The kept totals may hold a pointer to this entry in vPending. Reporting a change of
    // everything makes them start afresh from mapWallet instead of following it.
    NoteBalanceChange();
    const auto mi = mapWallet.find(hash);
    if (mi != mapWallet.end()) {
        // Both indexes are cleaned while the entry still exists, because its inputs and its order
        // position are the keys to find them by.
        for (const CTxIn& txin : mi->second.vin) {
            const auto range = mapTxSpends.equal_range(txin.prevout);
            // Only this hash is removed; other spenders of the same outpoint stay. Erasing yields
            // the next iterator, which keeps the loop valid.
            for (auto it = range.first; it != range.second;) it = it->second == hash ? mapTxSpends.erase(it) : std::next(it);
        }
        setOrderedTx.erase(std::make_pair(mi->second.nOrderPos, hash));
    }
    if (mapWallet.erase(hash)) {
        CWalletDB walletdb(strWalletFile);
        walletdb.EraseTx(hash);
    }
}

void CWallet::SetBestChain(const CBlockLocator& loc)
{
    // Uses nothing but the file name, which is fixed before the wallet is shared, so no lock is
    // needed.
    CWalletDB walletdb(strWalletFile);
    walletdb.WriteBestBlock(loc);
}

void CWallet::UpdatedTransaction(const uint256& hashTx)
{
    LOCK(cs_wallet);
    if (mapWallet.count(hashTx)) NotifyTransactionChanged(this, hashTx, CT_UPDATED);
}

void CWallet::Inventory(const uint256& hash)
{
    LOCK(cs_wallet);
    // Looked up with find and not with the index operator, which would create an entry for any
    // hash a peer asks for.
    const auto mi = mapRequestCount.find(hash);
    if (mi != mapRequestCount.end()) mi->second++;
}
