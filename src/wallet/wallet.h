// The wallet: its keys (an encrypted-capable key store), its transactions and
// how they follow the chain, its address book, and the wallet transaction
// record (CWalletTx) with its spent flags and cached amounts.
//
// CWallet is declared whole here; its members are defined by the work they do:
//   wallet.cpp       construction, versions, ownership and amounts, tracking of
//                    transactions, the chain's notifications, the globals
//   wallettx.cpp     CWalletTx
//   addressbook.cpp  the address book
//   rescan.cpp       writing a wallet transaction, undoing a disconnected coin
//                    stake's spends, rescans and re-acceptance, the supporting
//                    transactions, relaying and rebroadcasting, the spent-flag
//                    repair, request counts
//   send.cpp         creating, committing and sending payments
//   keypool.cpp      making and storing keys, the key pool, CReserveKey, key
//                    birth times
//   crypt.cpp        encryption, unlocking and the passphrase change
//   walletload.cpp   loading the wallet file (CWallet::LoadWallet)
//   balance.cpp      the balance totals, the spendable coins, the address queries
//   coinselect.cpp   coin selection: the classic and the coin-age-minimizing selector
//   coinstake.cpp    staking: the coins it may stake, its stake weight, the coin stake
#ifndef ZELVO_WALLET_WALLET_H
#define ZELVO_WALLET_WALLET_H

#include "chain/chainstate.h"
#include "chain/coinage.h"
#include "chain/merkletx.h"
#include "chain/transaction.h"
#include "chain/walletinterface.h"
#include "script/crypter.h"
#include "script/key.h"
#include "script/script.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/sync.h"
#include "util/ui_interface.h"
#include "util/uint256.h"
#include "wallet/walletdb.h"

#include <boost/signals2/signal.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <optional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CBlock;
class CBlockIndex;
class CBlockLocator;
class CCoinControl;
class CReserveKey;
class CTxDB;
class CWallet;

// Wallet settings read across the wallet, by any thread without a lock. The
// start-up sets them from the options before the wallet is used; the desktop
// settings and RPC commands may change the first two and
// fWalletUnlockStakingOnly later.
extern std::atomic<int64_t> nTransactionFee;      // fee rate per 1000 bytes ("-paytxfee"); 1000 units at start
extern std::atomic<int64_t> nReserveBalance;      // what staking never uses ("-reservebalance"); 0
extern std::atomic<int64_t> nMinimumInputValue;   // smallest output that counts as the wallet's coin ("-mininput"); 0
extern std::atomic<bool> fMinimizeCoinAge;        // select coins with the coin-age-minimizing selector
extern std::atomic<bool> fConfChange;             // trust no own unconfirmed transaction ("-confchange"); off
extern std::atomic<bool> fWalletUnlockStakingOnly; // unlocked for staking only: spending is refused
// The staking thread's pause in milliseconds after an attempt that signed no
// block ("-minersleep"); 500.
extern std::atomic<unsigned int> nMinerSleep;

// The most bytes of comment a transaction made here carries.
static constexpr size_t MAX_TX_COMMENT_LEN = 140;

// The schedule of the rebroadcast of unconfirmed wallet transactions, shared
// by every wallet of the process: the GetTime from which the next resend may
// run (0 until the first call has set it) and the GetTime of the last one.
// Read and written without a lock by the message thread and "resendtx".
extern std::atomic<int64_t> nNextResend;
extern std::atomic<int64_t> nLastResend;

// The feature levels of a wallet file: the lowest software version that can
// read a file using the feature.
enum WalletFeature {
    FEATURE_BASE = 10500,         // the first versioned files
    FEATURE_WALLETCRYPT = 40000,  // encrypted keys
    FEATURE_COMPRPUBKEY = 60000,  // compressed public keys
    FEATURE_LATEST = 60000,
};

// The notes and packed fields of a wallet transaction.
typedef std::map<std::string, std::string> mapValue_t;

// One transaction as the wallet keeps it: the merkle transaction plus what only
// the wallet knows about it. No lock of its own: it is read and changed under
// its wallet's cs_wallet (the const getters too, since they fill the caches),
// and the depth questions need cs_main before that.
//
// The "tx" record's value, in order: the transaction, hashBlock,
// vMerkleBranch, nIndex; vtxPrev (each in the same four fields); mapValue;
// vOrderForm; fTimeReceivedIsTxTime (4); nTimeReceived (4); fFromMe (1);
// fSpent (1: whether any entry of vfSpent is set). strFromAccount, vfSpent,
// nOrderPos and nTimeSmart travel inside the stored mapValue:
//   "fromaccount"  always, strFromAccount (also when empty)
//   "spent"        always, one '1' or '0' per vfSpent entry
//   "n"            when nOrderPos is not -1, its decimal text
//   "timesmart"    when nTimeSmart is not 0, its decimal text
// Reading takes them out again, together with a stored "version" entry, so
// that mapValue only ever holds the notes. A record without "spent" gives one
// flag per output, each the fSpent byte; with it, one flag per character, set
// unless the character is '0'.
class CWalletTx : public CMerkleTx
{
public:
    const CWallet* pwallet;  // the wallet it belongs to (not owned, not stored); may be null

    std::vector<CMerkleTx> vtxPrev;  // supporting unconfirmed ancestors, relayed with it
    mapValue_t mapValue;             // free-form notes ("comment", "to", "from", "message", ...)
    std::vector<std::pair<std::string, std::string>> vOrderForm;
    uint32_t fTimeReceivedIsTxTime;  // stored and loaded unchanged; marks old records
    uint32_t nTimeReceived;          // adjusted time the wallet first stored it
    uint32_t nTimeSmart;             // display time computed then; 0 = none
    bool fFromMe;                    // made by this wallet
    std::string strFromAccount;      // the account that sent it; empty = the default account
    std::vector<char> vfSpent;       // per output, nonzero = known spent; may be short (missing = unspent)
    int64_t nOrderPos;               // position in the wallet's order; -1 = none

    // The four cached sums and whether each is valid.
    mutable bool fDebitCached;
    mutable bool fCreditCached;
    mutable bool fAvailableCreditCached;
    mutable bool fChangeCached;
    mutable int64_t nDebitCached;
    mutable int64_t nCreditCached;
    mutable int64_t nAvailableCreditCached;
    mutable int64_t nChangeCached;
    // IsTrusted's answer for a transaction it found in a main-chain block,
    // valid while the tip and the block and place the transaction names
    // are the ones it was found under; cleared with the sums.
    mutable bool fTrustedCached;
    mutable const CBlockIndex* pindexTrustedTip;
    mutable uint256 hashTrustedBlock;
    mutable int nTrustedIndex;
    // Where the wallet's kept balance totals count this entry: in the settled
    // sum with nKeptShare, or among the pending. Meaningful only while
    // pKeptAt is this very object, so that a copy is counted nowhere.
    mutable const CWalletTx* pKeptAt = nullptr;
    mutable bool fKeptSettled = false;
    mutable int64_t nKeptShare = 0;

    CWalletTx() { Init(nullptr); }
    // The transaction, not yet tied to a block, belonging to pwalletIn.
    CWalletTx(const CWallet* pwalletIn, const CTransaction& txIn) : CMerkleTx(txIn) { Init(pwalletIn); }

    // Resets every wallet field to its start value (nOrderPos -1, the rest
    // empty, zero or false) and binds the wallet.
    void Init(const CWallet* pwalletIn);

    template <typename Stream>
    void Serialize(Stream& s, int nType, int nVersion) const;
    // Declared here so that the merkle transaction's own size is not taken
    // for the record's.
    unsigned int GetSerializeSize(int nType, int nVersion) const
    {
        CSizeComputer sizer(nType, nVersion);
        Serialize(sizer, nType, nVersion);
        return static_cast<unsigned int>(sizer.size());
    }
    // Init(nullptr), then the record: the entry is bound to no wallet until
    // its loader binds it. Throws the stream's failure on short or bad bytes.
    template <typename Stream>
    void Unserialize(Stream& s, int nType, int nVersion);

    // Sets pwallet and marks the cached sums stale.
    void BindWallet(const CWallet* pwalletIn)
    {
        pwallet = pwalletIn;
        MarkDirty();
    }
    // Also tells the bound wallet that its balance totals need counting again.
    void MarkDirty()
    {
        fDebitCached = false;
        fCreditCached = false;
        fAvailableCreditCached = false;
        fChangeCached = false;
        fTrustedCached = false;
        NoteBalanceChange();
    }
    // Tells the bound wallet (if any) that what this transaction adds to the
    // balance totals may have changed.
    void NoteBalanceChange() const;

    // Spent flags. MarkSpent and MarkUnspent resize vfSpent to the outputs
    // first; a change clears the available-credit cache only (and tells the
    // wallet, as MarkDirty does). Each throws
    // std::runtime_error "CWalletTx::MarkSpent() : nOut out of range" (and
    // likewise MarkUnspent, IsSpent) when nOut is not below the outputs.
    void MarkSpent(unsigned int nOut);
    void MarkUnspent(unsigned int nOut);
    bool IsSpent(unsigned int nOut) const;
    // Sets every flag that vfNewSpent sets and this copy does not (over the
    // shorter of the two); never clears one. True when a flag was set.
    bool UpdateSpent(const std::vector<char>& vfNewSpent);

    // What the transaction takes from the wallet: 0 without inputs (nothing
    // cached), else the wallet's GetDebit, cached. Throws as that does.
    int64_t GetDebit() const;
    // What it pays to the wallet: 0 for a coinbase or coin stake that is not
    // mature (GetBlocksToMaturity, which needs cs_main; nothing cached), else
    // the wallet's GetCredit, cached; fUseCache false recomputes and caches.
    int64_t GetCredit(bool fUseCache = true) const;
    // The same over the outputs not marked spent. Throws std::runtime_error
    // "CWallet::GetCredit() : value out of range" for any such output outside
    // the money range, and "CWalletTx::GetAvailableCredit() : value out of
    // range" when the sum leaves it.
    int64_t GetAvailableCredit(bool fUseCache = true) const;
    // What it pays to the wallet's change addresses, cached.
    int64_t GetChange() const;
    // GetDebit above 0.
    bool IsFromMe() const { return GetDebit() > 0; }

    // Whether its outputs may be counted and spent before it is confirmed: a
    // final transaction in a main-chain block; or one in the memory pool,
    // without "-confchange", that spends the wallet's coins and whose every
    // unconfirmed ancestor does too and is carried in vtxPrev (direct parents,
    // confirmed or not, must be carried there as well). Requires cs_main.
    bool IsTrusted() const;

    // nTimeSmart when set, else nTimeReceived.
    int64_t GetTxTime() const;

    // Splits the outputs into what the wallet received and what it sent, with
    // the fee (when it spends the wallet's coins) and the sending account.
    // Empty outputs are skipped; when it spends the wallet's coins, change
    // outputs are too. An output without a destination is listed with
    // CNoDestination (and logged).
    void GetAmounts(std::list<std::pair<CTxDestination, int64_t>>& listReceived,
                    std::list<std::pair<CTxDestination, int64_t>>& listSent, int64_t& nFee,
                    std::string& strSentAccount) const;
    // One account's share: its sends and fee when it is the sending account,
    // and what its labelled addresses received (the default account "" also
    // gets what unlabelled addresses received). Takes cs_wallet.
    void GetAccountAmounts(const std::string& strAccount, int64_t& nReceived, int64_t& nSent, int64_t& nFee) const;

    // Writes its "tx" record through a handle on the bound wallet's file
    // (which must exist). True when written.
    bool WriteToDisk();

    // Relay and re-acceptance (rescan.cpp).
    //
    // Fills vtxPrev with the ancestors that must travel with a new
    // transaction, deepest first: unless it is itself 3 or more blocks deep,
    // the transactions its inputs spend, and theirs in turn as long as they are
    // fewer than 3 blocks deep, each tied to its block by SetMerkleBranch. An
    // ancestor is taken from the wallet (which also offers that entry's own
    // vtxPrev), from what was gathered so far, or from the block files;
    // one found nowhere is logged and left out. The result is then put
    // parents first (ParentsFirstOrder), which changes it only where an
    // ancestor is reached by paths of different lengths. Requires cs_main;
    // takes the bound wallet's cs_wallet.
    void AddSupportingTransactions(CTxDB& txdb);
    // Offers vtxPrev, then the transaction itself, to the memory pool (see
    // AcceptWalletTransaction in chain/merkletx.h); the result is the
    // transaction's own acceptance. The form without txdb opens the index
    // database read-only. Requires cs_main.
    bool AcceptWalletTransaction(CTxDB& txdb);
    bool AcceptWalletTransaction();
    // Relays (RelayTransaction) each transaction of vtxPrev in order, then
    // this one (logged "Relaying wtx <hash>"), skipping coinbases, coin stakes
    // and whatever the transaction index holds (a block has it already). The
    // form without txdb opens the index database read-only. Takes the relay's
    // locks (after cs_main and cs_wallet when the caller holds them).
    void RelayWalletTransaction(CTxDB& txdb);
    void RelayWalletTransaction();
    // How many peers asked for it (mapRequestCount): for a coinbase or coin
    // stake its block's count, -1 when it has no block or the block is not
    // tracked; otherwise -1 when the wallet does not track it, its count when
    // nonzero, and for a count of 0: 0 while in no block, its block's count
    // when that is tracked, else 1. Takes the bound wallet's cs_wallet.
    int GetRequestCount() const;
};

template <typename Stream>
void CWalletTx::Serialize(Stream& s, int nType, int nVersion) const
{
    // The packed fields go into a copy of the notes, so writing changes nothing.
    mapValue_t mapStored = mapValue;
    mapStored["fromaccount"] = strFromAccount;
    std::string strSpent;
    char fSpent = 0;
    for (char f : vfSpent) {
        strSpent += f ? '1' : '0';
        if (f) fSpent = 1;
    }
    mapStored["spent"] = strSpent;
    WriteOrderPos(nOrderPos, mapStored);
    if (nTimeSmart) mapStored["timesmart"] = std::to_string(nTimeSmart);

    ::Serialize(s, *static_cast<const CMerkleTx*>(this), nType, nVersion);
    ::Serialize(s, vtxPrev, nType, nVersion);
    ::Serialize(s, mapStored, nType, nVersion);
    ::Serialize(s, vOrderForm, nType, nVersion);
    ::Serialize(s, fTimeReceivedIsTxTime, nType, nVersion);
    ::Serialize(s, nTimeReceived, nType, nVersion);
    ::Serialize(s, fFromMe, nType, nVersion);
    ::Serialize(s, fSpent, nType, nVersion);
}

template <typename Stream>
void CWalletTx::Unserialize(Stream& s, int nType, int nVersion)
{
    Init(nullptr);
    char fSpent = 0;
    ::Unserialize(s, *static_cast<CMerkleTx*>(this), nType, nVersion);
    ::Unserialize(s, vtxPrev, nType, nVersion);
    ::Unserialize(s, mapValue, nType, nVersion);
    ::Unserialize(s, vOrderForm, nType, nVersion);
    ::Unserialize(s, fTimeReceivedIsTxTime, nType, nVersion);
    ::Unserialize(s, nTimeReceived, nType, nVersion);
    ::Unserialize(s, fFromMe, nType, nVersion);
    ::Unserialize(s, fSpent, nType, nVersion);

    strFromAccount = mapValue["fromaccount"];
    const auto itSpent = mapValue.find("spent");
    if (itSpent != mapValue.end()) {
        for (char c : itSpent->second) vfSpent.push_back(c != '0');
    } else {
        vfSpent.assign(vout.size(), fSpent);
    }
    ReadOrderPos(nOrderPos, mapValue);
    const auto itTimeSmart = mapValue.find("timesmart");
    nTimeSmart = itTimeSmart != mapValue.end() ? static_cast<uint32_t>(ReadInteger(itTimeSmart->second)) : 0;

    for (const char* pszKey : {"fromaccount", "version", "spent", "n", "timesmart"}) mapValue.erase(pszKey);
}

// One spendable output of a wallet transaction, as the coin selectors take
// it: output i of tx, whose depth was nDepth when the list was made (0: in the
// memory pool and in no block). tx points into the wallet's mapWallet and is
// valid while cs_wallet stays held (or the entry stays); the amount is read
// through it.
class COutput
{
public:
    const CWalletTx* tx;
    int i;
    int nDepth;

    COutput(const CWalletTx* txIn, int iIn, int nDepthIn) : tx(txIn), i(iIn), nDepth(nDepthIn) {}
};

// Order positions of the wallet's history: a wallet transaction or an
// accounting entry (exactly one of the two is set), by position.
typedef std::pair<CWalletTx*, CAccountingEntry*> TxPair;
typedef std::multimap<int64_t, TxPair> TxItems;

// The wallet. Its file (when it has one) is written as things change, each
// write through a short-lived CWalletDB handle.
//
// Lock order: cs_main, then cs_wallet, then the key store's cs_KeyStore;
// cs_wallet before bitdb.cs_db (handles are opened under it) and before
// mempool.cs. cs_wallet guards every member below except the settings set
// before the wallet is shared (fFileBacked, strWalletFile) and the signals,
// which lock their own slot lists; NotifyTransactionChanged is raised with
// cs_wallet held, in the thread that made the change. The members marked
// GUARDED_BY are checked by clang; mapKeyMetadata, vchDefaultKey and
// nTimeFirstKey carry no mark, since the loader, the start-up and the key
// store's overrides reach them with the lock held only by their callers'
// convention.
class CWallet : public CCryptoKeyStore, public CWalletInterface, public CStakeWallet
{
public:
    CWalletDB* pwalletdbEncryption GUARDED_BY(cs_wallet);  // the handle of an encryption in progress, else null
    // The handle of a key-pool refill in progress, else null: new keys and
    // their records are written through it, inside its one transaction.
    CWalletDB* pwalletdbRefill GUARDED_BY(cs_wallet) = nullptr;
    // The handle of a rescan in progress, else null: the records the rescan
    // makes (transactions, the next order position) and the reads it needs
    // go through it instead of a handle each, whose close would sync the file.
    CWalletDB* pwalletdbScan GUARDED_BY(cs_wallet) = nullptr;
    // Of the rescan's open transaction on pwalletdbScan: the records written
    // in it so far, and whether "orderposnext" is owed to it (written once,
    // just before the commit, instead of once per new transaction).
    mutable int nScanWrites GUARDED_BY(cs_wallet) = 0;
    bool fScanOrderPosNextOwed GUARDED_BY(cs_wallet) = false;
    // The accounting entries of the account "" as ComputeTimeSmart reads
    // them, kept for the rest of a rescan's batch: entries are written only
    // under cs_wallet, which the rescan holds throughout.
    std::optional<std::list<CAccountingEntry>> scanAcentries GUARDED_BY(cs_wallet);
    int nWalletVersion GUARDED_BY(cs_wallet);              // the file's version: the lowest feature level needed to read it
    int nWalletMaxVersion GUARDED_BY(cs_wallet);           // the highest feature level the wallet may use
    mutable CCriticalSection cs_wallet ACQUIRED_AFTER(cs_main) ACQUIRED_BEFORE(cs_KeyStore);
    bool fFileBacked;                // the wallet has a file
    std::string strWalletFile;       // its name in the data directory
    std::set<int64_t> setKeyPool GUARDED_BY(cs_wallet);    // indexes of the key-pool entries
    std::map<CKeyID, CKeyMetadata> mapKeyMetadata;  // creation time per key
    typedef std::map<unsigned int, CMasterKey> MasterKeyMap;
    MasterKeyMap mapMasterKeys GUARDED_BY(cs_wallet);      // the master-key records by id
    unsigned int nMasterKeyMaxID GUARDED_BY(cs_wallet);    // the highest master-key id in use
    std::map<uint256, CWalletTx> mapWallet GUARDED_BY(cs_wallet);  // the transactions by hash
    // The hashes of the wallet transactions that spend each outpoint, so that
    // asking for a coin's spenders is a look-up and not a walk of mapWallet.
    // Filled by AddToSpends wherever a transaction enters mapWallet (adding
    // and loading); an entry whose hash has left mapWallet is passed over.
    std::multimap<COutPoint, uint256> mapTxSpends GUARDED_BY(cs_wallet);
    // The wallet transactions by order position, equal positions by hash as
    // mapWallet holds them, so that the newest ones are reached without
    // sorting the wallet. Kept by AddToWallet and the erases, rebuilt after a
    // load and whenever its size and mapWallet's differ (a caller that filled
    // mapWallet by hand).
    std::set<std::pair<int64_t, uint256>> setOrderedTx GUARDED_BY(cs_wallet);
    int64_t nOrderPosNext GUARDED_BY(cs_wallet);           // the next free order position (transactions and accounting entries)
    std::map<uint256, int> mapRequestCount GUARDED_BY(cs_wallet);  // getdata requests per hash of what the wallet made
    std::map<CTxDestination, std::string> mapAddressBook GUARDED_BY(cs_wallet);  // labels
    CPubKey vchDefaultKey;           // the default receiving key; invalid when unset
    int64_t nTimeFirstKey;           // creation time of the oldest key; 0 = none known

    // An address-book entry changed: wallet, address, label, whether the
    // wallet can spend to it, and how.
    boost::signals2::signal<void(CWallet* wallet, const CTxDestination& address, const std::string& label,
                                 bool isMine, ChangeType status)>
        NotifyAddressBookChanged;
    // A wallet transaction was added or changed.
    boost::signals2::signal<void(CWallet* wallet, const uint256& hashTx, ChangeType status)>
        NotifyTransactionChanged;

    // A wallet without file (the scratch wallet of a file salvage).
    CWallet();
    // A wallet on the file strWalletFileIn in the data directory.
    explicit CWallet(const std::string& strWalletFileIn);
    // Releases the members; writes nothing.
    ~CWallet() override = default;
    CWallet(const CWallet&) = delete;
    CWallet& operator=(const CWallet&) = delete;

    // Versions. All take cs_wallet.
    int GetVersion() const;
    // Raises the version to nVersion when it is below (an explicit upgrade to
    // beyond the maximum goes to FEATURE_LATEST), raising the maximum along;
    // a file-backed wallet above FEATURE_WALLETCRYPT then writes "minversion"
    // through pwalletdbIn, or a handle of its own. Always true.
    bool SetMinVersion(WalletFeature nVersion, CWalletDB* pwalletdbIn = nullptr, bool fExplicit = false);
    // Sets the maximum; false, changing nothing, when below the version.
    bool SetMaxVersion(int nVersion);
    bool CanSupportFeature(WalletFeature wf) const;

    // Ownership and amounts. An output is mine when this key store can spend
    // its script. The sums throw std::runtime_error "CWallet::GetDebit() :
    // value out of range" (and GetCredit, GetChange likewise) when a value or a
    // running sum leaves the money range. Those that look into mapWallet or
    // the address book take cs_wallet.
    //
    // The input spends an output of a wallet transaction that is mine.
    bool IsMine(const CTxIn& txin) const;
    bool IsMine(const CTxOut& txout) const;
    // Some output is mine and worth at least nMinimumInputValue.
    bool IsMine(const CTransaction& tx) const;
    // The value of the output the input spends when that is mine, else 0.
    int64_t GetDebit(const CTxIn& txin) const;
    int64_t GetDebit(const CTransaction& tx) const;
    int64_t GetCredit(const CTxOut& txout) const;
    int64_t GetCredit(const CTransaction& tx) const;
    // The output pays one of the wallet's addresses that has no label.
    bool IsChange(const CTxOut& txout) const;
    int64_t GetChange(const CTransaction& tx) const;
    bool IsFromMe(const CTransaction& tx) const { return GetDebit(tx) > 0; }

    // Stores wtxIn, or merges it into the stored copy: a block hash, a merkle
    // branch, fFromMe and spent flags it brings are taken over, nothing else.
    // A new entry gets its receive time (adjusted time), the next order
    // position and its smart time. New or changed entries are written; then
    // the spent flags it changes are updated, NotifyTransactionChanged is
    // raised (CT_NEW or CT_UPDATED, also when nothing changed) and
    // "-walletnotify" runs with the hash. False only when the record's write
    // failed (the entry stays in mapWallet, nothing else happens). Takes
    // cs_wallet; requires cs_main (depths, maturity and the block index).
    bool AddToWallet(const CWalletTx& wtxIn) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Stores tx (tied to pblock when given) when it is in the wallet already
    // (only with fUpdate), pays the wallet (IsMine) or spends its coins;
    // otherwise only marks the wallet's outputs it spends. True when
    // AddToWallet ran and succeeded. Takes cs_wallet; requires cs_main.
    bool AddToWalletIfInvolvingMe(const CTransaction& tx, const CBlock* pblock, bool fUpdate) EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // Marks spent (written and signalled) every output of the wallet's that tx
    // spends and that was not marked yet. With fBlock (tx is stored and named
    // a block), also marks each of tx's own outputs that are mine unspent,
    // writing and signalling each, except one that is marked spent while a
    // live transaction spends it (one in the memory pool, or a wallet
    // transaction in the pool or a main-chain block). Takes cs_wallet;
    // requires cs_main. fJustWritten: tx's record was just written as it
    // stands in mapWallet, so the pass over its own outputs writes it only
    // when it changes a mark (still signalling each output).
    void WalletUpdateSpent(const CTransaction& tx, bool fBlock = false, bool fJustWritten = false)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The mark the pass of WalletUpdateSpent with fBlock gives output nOut of
    // a stored transaction (of that hash) that is mine: unspent unless marked
    // spent while a live transaction spends it. In memory only. Requires
    // cs_main and cs_wallet.
    void MarkOwnOutputInBlock(CWalletTx& wtx, const uint256& hash, unsigned int nOut)
        EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The same for each of its outputs that are mine.
    void MarkOwnOutputsInBlock(CWalletTx& wtx, const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // Records in mapTxSpends what the entry hash of mapWallet spends (each
    // pair once, however often it is called). Requires cs_wallet.
    void AddToSpends(const uint256& hash) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Whether a live transaction spends the outpoint: one in the memory pool,
    // or a wallet transaction (found through mapTxSpends) in the pool or in a
    // main-chain block. Requires cs_main and cs_wallet.
    bool IsSpentByLiveTransaction(const COutPoint& outpoint) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // Marks the cached sums of every wallet transaction stale. Takes cs_wallet.
    void MarkDirty();
    // Tells the kept balance totals (balanceSums) that what a transaction
    // adds to GetBalance and GetUnconfirmedBalance may have changed: wtx (an
    // entry of mapWallet, or a copy of one, which costs only a look-up), or
    // with no argument any of them (a key or script added, an entry erased),
    // after which the totals are counted afresh. Takes only its own lock,
    // which is taken last of all.
    void NoteBalanceChange() const;
    void NoteBalanceChange(const CWalletTx& wtx) const;
    // Hands out nOrderPosNext and writes the next one as "orderposnext"
    // through pwalletdb (inside its transaction when it has one), or a handle
    // of its own. Without pwalletdb, during a rescan whose handle has a
    // transaction open, the write is left to that transaction's commit
    // (fScanOrderPosNextOwed), which stores the last value with the records
    // that used the positions. The increment in memory stays whatever the
    // write does; the write's result goes to *pfWritten when given (true when
    // left to the commit). Requires cs_wallet.
    int64_t IncOrderPosNext(CWalletDB* pwalletdb = nullptr, bool* pfWritten = nullptr) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Every wallet transaction and the accounting entries of strAccount ("*":
    // all) by order position; the entries are read from the file into
    // acentries, which the caller keeps while it uses the result. Requires
    // cs_wallet; throws as CWalletDB::ListAccountCreditDebit does.
    TxItems OrderedTxItems(std::list<CAccountingEntry>& acentries, std::string strAccount = "") EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The same items newest first, without sorting the wallet: fn is called
    // with each (exactly one of the two set) in the reverse of OrderedTxItems'
    // order until it returns false. acentries are the entries as
    // ListAccountCreditDebit gives them. Requires cs_wallet.
    void WalkOrderedNewestFirst(const std::list<CAccountingEntry>& acentries,
                                const std::function<bool(const CWalletTx*, const CAccountingEntry*)>& fn)
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Appends the accounting entries of strAccount ("*": all) from the file,
    // through the rescan's handle while one is open. Requires cs_wallet;
    // throws as CWalletDB::ListAccountCreditDebit does.
    void ListAccountingEntries(const std::string& strAccount, std::list<CAccountingEntry>& acentries)
        EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // Builds setOrderedTx afresh from mapWallet. Requires cs_wallet.
    void RebuildOrderedTx() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // The chain's notifications (CWalletInterface).
    //
    // Connected (pool or block): AddToWalletIfInvolvingMe with fUpdate;
    // disconnected: DisableTransaction. Raised under cs_main.
    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
        EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // A file-backed wallet forgets the transaction and erases its record; no
    // signal. A wallet without file keeps it.
    void EraseFromWallet(const uint256& hash) override;
    void ResendWalletTransactions(bool fForce) override;
    // Writes "bestblock" (the file must exist). Takes no lock.
    void SetBestChain(const CBlockLocator& loc) override;
    // Raises NotifyTransactionChanged (CT_UPDATED) for a wallet transaction.
    void UpdatedTransaction(const uint256& hashTx) override;
    // Counts a request of a hash in mapRequestCount; other hashes are not recorded.
    void Inventory(const uint256& hash) override;

    // For a coin stake of this wallet's whose block was disconnected: marks
    // the wallet's outputs it spent unspent again and writes them (no signal;
    // the coin stake stays stored). Takes cs_wallet.
    void DisableTransaction(const CTransaction& tx);

    // Bringing the wallet back in step with the chain (rescan.cpp).
    //
    // Hands every transaction of the main-chain blocks from pindexStart to the
    // tip to AddToWalletIfInvolvingMe (with the block and fUpdate), skipping
    // the blocks older than nTimeFirstKey - 7200 s when nTimeFirstKey is set;
    // returns how many it stored or updated. The records are written through
    // one handle (pwalletdbScan), renewed after every 500 blocks and closed at
    // the end, which makes them durable, inside transactions of whole blocks
    // (committed at each renewal and after a block that brings one to 2,000
    // records), so that a crash leaves the file as it was at a commit. Takes
    // cs_main, then cs_wallet, for the whole scan.
    int ScanForWalletTransactions(CBlockIndex* pindexStart, bool fUpdate = false);
    // Marks spent the outputs of the wallet's that the transaction index
    // knows spent (logged and written per transaction), and offers every
    // transaction the index does not hold (but coinbases and coin stakes) to
    // the memory pool again with its vtxPrev, after the index pass and parents
    // first among them (ParentsFirstOrder), so that each finds the inputs the
    // wallet's other unconfirmed transactions give it. When spends were found, rescans
    // from the genesis block and repeats while that stores anything. Each pass
    // takes cs_main, then cs_wallet, and releases both after it.
    void ReacceptWalletTransactions();
    // Finds the outputs of the wallet's whose spent flag disagrees with the
    // transaction index: marked spent with no spender in the index, or not
    // marked with one. nMismatchFound counts them and nBalanceInQuestion sums
    // their values (each line logged), in both modes; unless fCheckOnly, each
    // flag is then set as the index says and the transaction written.
    // Transactions the index does not hold are passed over. Takes cs_wallet.
    void FixSpentCoins(int& nMismatchFound, int64_t& nBalanceInQuestion, bool fCheckOnly = false);

    // The address book. The map changes under cs_wallet; the signal is then
    // raised and the "name" record written (or erased) outside it. The result
    // is the write's; false for a wallet without file (the map and the signal
    // have changed all the same).
    bool SetAddressBookName(const CTxDestination& address, const std::string& strName);
    // Also raises CT_DELETED (with an empty label) for an absent address, and
    // is then true for a file-backed wallet.
    bool DelAddressBookName(const CTxDestination& address);

    // Keys and the key pool (keypool.cpp). The key store takes cs_KeyStore
    // inside; every member here that takes cs_wallet takes it before that.
    //
    // Makes a key (compressed when the maximum version allows
    // FEATURE_COMPRPUBKEY, which then becomes the minimum version), records its
    // creation time in mapKeyMetadata (and nTimeFirstKey) and stores it through
    // AddKeyPubKey. Throws std::runtime_error "CWallet::GenerateNewKey() :
    // AddKey failed" when the store refuses it or its record fails (the key
    // and its metadata then leave memory again). Requires cs_wallet.
    CPubKey GenerateNewKey() EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
    // The key store's three adds, each also writing its record when the wallet
    // has a file: "key" (with the key's metadata, {1, 0} when it has none) for
    // a plain wallet; "ckey" and "keymeta" for an encrypted one, inside the
    // encryption's transaction while one runs. The result is the write's; a
    // new key whose write fails is not kept in memory (a script is). AddCryptedKey
    // takes cs_wallet for its write, and the key store calls it holding
    // cs_KeyStore: add keys to an encrypted wallet with cs_wallet held.
    bool AddKeyPubKey(const CKey& key, const CPubKey& pubkey) override;
    bool AddCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret) override;
    bool AddCScript(const CScript& redeemScript) override;
    // For the loader: the adds without a write. LoadCScript skips (true,
    // logged as a warning) a script over 520 bytes, which no input can redeem.
    // LoadKeyMetadata lowers nTimeFirstKey to a known creation time; always true.
    bool LoadCryptedKey(const CPubKey& vchPubKey, const std::vector<unsigned char>& vchCryptedSecret);
    bool LoadKeyMetadata(const CPubKey& pubkey, const CKeyMetadata& metadata);
    bool LoadCScript(const CScript& redeemScript);
    // Writes "defaultkey" when file-backed, then sets vchDefaultKey; false,
    // keeping the old key, when the write fails.
    bool SetDefaultKey(const CPubKey& vchPubKey);

    // Erases every "pool" record and empties setKeyPool, then (unless locked)
    // fills indices 1 to "-keypool" (default 100) with new keys. False when the
    // wallet is locked (the pool is then empty) and when a write fails (the
    // pool then holds what was written). Takes cs_wallet.
    bool NewKeyPool();
    // Fills the pool to nSize + 1 keys (nSize 0: "-keypool" + 1), each at the
    // highest index + 1, all keys and "pool" records of the refill in one
    // transaction of one handle, on disk before it returns; setKeyPool takes
    // the new indexes only after the commit. False when locked. Throws
    // std::runtime_error "TopUpKeyPool() : writing generated key failed" when
    // a write or the commit fails (the refill is then aborted and the pool as
    // before). Takes cs_wallet.
    bool TopUpKeyPool(unsigned int nSize = 0);
    // Writes a caller-made entry at the highest index + 1 and returns the
    // index. Throws std::runtime_error "AddReserveKey() : writing added key
    // failed". Takes cs_main, then cs_wallet.
    int64_t AddReserveKey(const CKeyPool& keypool);
    // Tops the pool up (unless locked) and takes its lowest index out of
    // setKeyPool into nIndex with its entry; nIndex -1 when the pool is empty.
    // The "pool" record stays until KeepKey. Throws std::runtime_error
    // "ReserveKeyFromKeyPool() : read failed" or "... : unknown key in key
    // pool"; nIndex then already holds the index (a CReserveKey returns it).
    // Takes cs_wallet.
    void ReserveKeyFromKeyPool(int64_t& nIndex, CKeyPool& keypool);
    // Erases the reserved index's "pool" record for good (a failed erase is
    // ignored). Takes no lock.
    void KeepKey(int64_t nIndex);
    // Puts a reserved index back into setKeyPool. Takes cs_wallet.
    void ReturnKey(int64_t nIndex);
    // A key for good: the pool's oldest (kept), else a new key; false when the
    // pool is empty and the wallet locked. Takes cs_wallet. Throws as
    // ReserveKeyFromKeyPool and GenerateNewKey do, and when the erase fails.
    bool GetKeyFromPool(CPubKey& result);
    // The number of keys in the pool (reserved ones not counted). Takes cs_wallet.
    unsigned int GetKeyPoolSize() const;
    // The nTime of the pool's oldest entry (reserved and returned), or
    // GetTime when the pool is empty.
    int64_t GetOldestKeyPoolTime();
    // The key ids of every pool entry. Throws std::runtime_error
    // "GetAllReserveKeyHashes() : read failed", or "... : unknown key in key
    // pool" (also for an entry whose key is invalid). Takes cs_main, then
    // cs_wallet.
    void GetAllReserveKeyHashes(std::set<CKeyID>& setAddress);
    // A creation time for every key: its metadata's when known, else the time
    // of the lowest main-chain block (at most 144 below the tip) paying it,
    // minus 7200 s. Requires cs_main and cs_wallet.
    void GetKeyBirthTimes(std::map<CKeyID, int64_t>& mapKeyBirth) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // Encryption (crypt.cpp). The wallet goes plain -> encrypted and locked ->
    // unlocked -> locked ...; nothing goes back to plain. Each takes cs_wallet
    // (after cs_main when the caller holds it).
    //
    // Encrypts every key under a new random master key, itself stored ("mkey")
    // encrypted under the passphrase, all in one transaction of the file; then
    // makes a new key pool and rewrites the file, leaving the wallet locked.
    // False with nothing changed when already encrypted, when the derivation
    // fails, or when the transaction cannot begin or the "mkey" write fails.
    // Ends the process (status 1) when the keys fail to encrypt part-way or
    // the commit fails: the file then keeps its plain keys, or the new ones.
    // A failed rewrite is logged; the call still succeeds.
    bool EncryptWallet(const SecureString& strWalletPassphrase);
    // True when a master key opens the key store with this passphrase; false
    // (lock state unchanged) otherwise, and always for a plain wallet.
    bool Unlock(const SecureString& strWalletPassphrase);
    // Re-encrypts the first master key that opens with the old passphrase
    // under the new one (same salt, rounds re-timed) and writes it; memory
    // changes only once the write succeeded. True: the wallet is left locked
    // when it was locked before. False (wrong passphrase, or a failed
    // derivation or write): the wallet is locked and the old passphrase still
    // works.
    bool ChangeWalletPassphrase(const SecureString& strOldWalletPassphrase,
                                const SecureString& strNewWalletPassphrase);

    // Loading (walletload.cpp). Opens the file ("cr+": created with only its
    // "version" when missing), reads every record into the wallet and closes
    // it. DB_NEED_REWRITE: the file has been rewritten without its "pool"
    // records (setKeyPool emptied when that worked). fFirstRunRet is set to
    // whether no valid default key was found (left alone for a wallet without
    // file, which returns DB_LOAD_OK at once). Throws the handle's
    // std::runtime_error when the file cannot be opened. Call once, before the
    // wallet is shared.
    DBErrors LoadWallet(bool& fFirstRunRet);

    // Balances and spendable coins (balance.cpp). Read-only walks of mapWallet
    // that fill only the transactions' cached sums. The totals and
    // AvailableCoins take cs_main, then cs_wallet, for the whole walk; they
    // throw as the transactions' sums do when a value leaves the money range.
    //
    // The available credit of the trusted transactions: what may be spent now.
    // Both totals are answered from balanceSums, so a call walks only the
    // transactions whose share may move with the tip or the pool.
    int64_t GetBalance() const;
    // The available credit of the transactions that are not final, and of
    // those that are not trusted and sit in the memory pool (depth 0).
    int64_t GetUnconfirmedBalance() const;
    // The full credit (spent outputs too) of the coinbases of the main chain
    // that are not yet mature. GetNewMint selects the same transactions; the
    // desktop shows this one, "getinfo" the other.
    int64_t GetImmatureBalance() const;
    // The full credit of the coin stakes in main-chain blocks that are not yet mature.
    int64_t GetStake() const;
    // The full credit of the coinbases in main-chain blocks that are not yet mature.
    int64_t GetNewMint() const;
    // Replaces vCoins with the wallet's spendable outputs, in mapWallet order
    // (by hash, then output index). A transaction is skipped, at the first test
    // it fails, unless it is final, trusted (only with fOnlyConfirmed), a
    // mature coinbase or coin stake if it is one, and at depth 0 or more (so
    // in a main-chain block or the memory pool). Its outputs are listed when
    // unspent, mine, worth at least nMinimumInputValue and, when coinControl
    // has a selection, selected.
    void AvailableCoins(std::vector<COutput>& vCoins, bool fOnlyConfirmed = true,
                        const CCoinControl* coinControl = nullptr) const;
    // The unspent value per address of the outputs that are mine and have an
    // address, over the final, trusted, mature transactions that are in a
    // block, or in the pool when the wallet sent them. An address whose
    // outputs are all spent is listed with 0. Takes cs_wallet; requires
    // cs_main (depths and finality).
    std::map<CTxDestination, int64_t> GetAddressBalances() const EXCLUSIVE_LOCKS_REQUIRED(cs_main);
    // The wallet's addresses in groups that are known to belong together: two
    // addresses share a group when a chain of transactions of the wallet
    // spent them together or paid change from one to the other. Each
    // address of an output of the wallet's is in exactly one group. A spend
    // of the wallet's whose inputs and change have no address (multisignature)
    // adds an empty group. An input that spends an output the wallet does not
    // hold adds nothing. Requires cs_wallet (takes no lock).
    std::set<std::set<CTxDestination>> GetAddressGroupings() const EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);

    // Coin selection (coinselect.cpp). Every function here requires cs_main
    // and then cs_wallet, held by the caller (transaction creation) for as
    // long as it uses the result: setCoinsRet holds (transaction, output
    // index) pairs that point into mapWallet. On success setCoinsRet holds the
    // chosen outputs and nValueRet their sum, at least nTargetValue (which must
    // not be negative); on failure the caller ignores both. nSpendTime is the
    // time stamp of the transaction being built.
    //
    // Picks coins for nTargetValue from AvailableCoins (fOnlyConfirmed, with
    // coinControl). With a selection in coinControl, every listed output is
    // taken whatever its depth and time stamp, and the result is whether they
    // reach the target. Otherwise the selector (SelectCoinsMinConfByCoinAge
    // while fMinimizeCoinAge is set, else SelectCoinsMinConf) runs with the
    // confirmations (mine, others') (1, 6), then (1, 1), then (0, 1) until one
    // succeeds; false when all three fail.
    bool SelectCoins(int64_t nTargetValue, unsigned int nSpendTime,
                     std::set<std::pair<const CWalletTx*, unsigned int>>& setCoinsRet, int64_t& nValueRet,
                     const CCoinControl* coinControl = nullptr) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The classic selector, over the coins of vCoins that have at least
    // nConfMine confirmations (transactions of the wallet's own) or
    // nConfTheirs (the others) and a time stamp at most nSpendTime. In a
    // random order, the first coin worth exactly the target wins. Otherwise,
    // with the coins below target + CENT summing to the target exactly, all
    // of them; summing to less, the smallest coin of at least target + CENT
    // (false when there is none). Else a randomised search for the smallest
    // subset of them that reaches the target, or failing an exact hit, the
    // target + CENT; the smallest larger coin wins over that subset when the
    // subset misses the target by less than CENT or is worth at least as much.
    // Logs the subset taken under "selectcoins". Reseeds the fast generator.
    bool SelectCoinsMinConf(int64_t nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                            std::vector<COutput> vCoins,
                            std::set<std::pair<const CWalletTx*, unsigned int>>& setCoinsRet,
                            int64_t& nValueRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);
    // The coin-age-minimizing selector: the same filters and contract, and
    // deterministic. A coin costs its value times its age (the local clock
    // less its time stamp, capped at nStakeMaxAge; the magnitude when
    // negative) in days. The coins below target + CENT that reach the target
    // are chosen by a 0/1 knapsack over their values scaled to a few dozen
    // units, so that the coin age they spend is as small as that scale
    // allows (the exact minimum when the values and the target share a
    // divisor of at least their excess x count / 25); coins of equal cost
    // keep their order in vCoins. When they fall short,
    // the cheapest coin of at least target + CENT alone; false when there is
    // none, or when the knapsack's tables cannot be allocated. While fDebug is
    // set, traces its steps to standard error.
    bool SelectCoinsMinConfByCoinAge(int64_t nTargetValue, unsigned int nSpendTime, int nConfMine, int nConfTheirs,
                                     std::vector<COutput> vCoins,
                                     std::set<std::pair<const CWalletTx*, unsigned int>>& setCoinsRet,
                                     int64_t& nValueRet) const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // Making and sending payments (send.cpp).
    //
    // Builds and signs in wtxNew (made by the caller, so its time stamp is
    // set) a transaction paying each (script, amount) of vecSend in order,
    // with the comment cut to MAX_TX_COMMENT_LEN bytes. The coins come from
    // SelectCoins (with coinControl) for the payments plus the fee; change
    // above 0 goes to coinControl's destChange when set, else to a key
    // reserved through reservekey, at a random position before the last
    // payee's output; without change the reserved key is returned. The fee
    // starts at nTransactionFee and is raised to the larger of nTransactionFee
    // and the relay minimum per started 1000 bytes of the signed transaction,
    // selecting anew, until it suffices. Then the unconfirmed ancestors are
    // gathered (AddSupportingTransactions). False, with nFeeRet the last
    // attempt's fee, when vecSend is empty, an amount or the total lies outside
    // the money range (before anything is reserved), the coins do not reach,
    // no change key can be had (logged), a signature fails or the transaction
    // reaches MAX_STANDARD_TX_SIZE bytes. Takes cs_main, then cs_wallet.
    bool CreateTransaction(const std::vector<std::pair<CScript, int64_t>>& vecSend, CWalletTx& wtxNew,
                           CReserveKey& reservekey, int64_t& nFeeRet, const std::string& strTxComment,
                           const CCoinControl* coinControl = nullptr);
    // The same for one payee.
    bool CreateTransaction(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew, CReserveKey& reservekey,
                           int64_t& nFeeRet, const std::string& strTxComment,
                           const CCoinControl* coinControl = nullptr);
    // Keeps the reserved key, stores wtxNew (AddToWallet), marks every coin it
    // spends spent (each written and announced, CT_UPDATED), starts its
    // request count at 0, hands it to the memory pool and relays it. False
    // when the pool refuses it (logged): it then stays in the wallet with its
    // coins spent, for the resend and the repair. False too when the wallet
    // cannot record it (logged): a new entry is then removed again, and
    // nothing is marked, pooled or relayed. Takes cs_main, then cs_wallet.
    bool CommitTransaction(CWalletTx& wtxNew, CReserveKey& reservekey);
    // Creates and commits a payment of nValue to scriptPubKey. Returns "" on
    // success, "ABORTED" when fAskFee is set and the fee question
    // (uiInterface.ThreadSafeAskFee, which must have a slot then) says no,
    // else the translated error text (locked, unlocked for staking only,
    // the fee needed, creation failed, rejected), logged with "SendMoney() :".
    // Takes no lock itself: other threads may run between the creation and
    // the commitment unless the caller holds cs_main and cs_wallet.
    std::string SendMoney(const CScript& scriptPubKey, int64_t nValue, CWalletTx& wtxNew, bool fAskFee = false,
                          const std::string& strTxComment = "");
    // SendMoney to the destination's script, after refusing an amount of 0 or
    // less ("Invalid amount") and one that with nTransactionFee exceeds the
    // balance ("Insufficient funds").
    std::string SendMoneyToDestination(const CTxDestination& address, int64_t nValue, CWalletTx& wtxNew,
                                       bool fAskFee = false, const std::string& strTxComment = "");

    // Staking (coinstake.cpp). The coin stake is asked for by block signing
    // (CBlock::SignBlock) in the staking thread; the weight also by the
    // desktop's staking indicator and the RPC commands.
    //
    // Replaces vCoins with the outputs staking may use at nSpendTime, in
    // mapWallet order: of the transactions whose own time is at least the
    // minimum stake age (GetStakeMinAge of nSpendTime, summed in 32 bits)
    // before nSpendTime, that are no immature coinbase or coin stake and are
    // in a main-chain block, every output that is unspent, mine and worth at
    // least nMinimumInputValue. Takes cs_main, then cs_wallet, for the walk.
    void AvailableCoinsForStaking(std::vector<COutput>& vCoins, unsigned int nSpendTime) const;
    // Takes the coins of AvailableCoinsForStaking in list order until their
    // total reaches nTargetValue: a coin worth at least the target is taken
    // and ends the choice, a coin worth less than target + CENT is taken, any
    // other skipped. Always true, also when nothing was chosen. The pairs
    // point into mapWallet: use them while holding cs_wallet. Takes cs_main,
    // then cs_wallet.
    bool SelectCoinsForStaking(int64_t nTargetValue, unsigned int nSpendTime,
                               std::set<std::pair<const CWalletTx*, unsigned int>>& setCoinsRet,
                               int64_t& nValueRet) const;
    // The stake weight in coin-days of the coins staking would use now (the
    // balance above nReserveBalance, chosen by SelectCoinsForStaking at
    // GetTime): per indexed coin, value x min(age - minimum stake age,
    // nStakeMaxAge) / COIN / 86,400, truncated, counted when the age passes
    // the minimum. False, nWeight untouched, when the balance is at most
    // nReserveBalance or no coin is chosen. Takes cs_main, then cs_wallet.
    bool GetStakeWeight(uint64_t& nWeight) const;

    // CStakeWallet: the wallet signs its own coin stakes.
    const CKeyStore& GetStakeKeyStore() const override { return *this; }
    // The coins of SelectCoinsForStaking (for the balance above
    // nReserveBalance, at txNew.nTime) are searched in set order, each whose
    // block is at least the minimum stake age older than txNew.nTime - 60, at
    // the seconds txNew.nTime - k for k below min(nSearchInterval, 60), while
    // the chain tip stays the one at entry. The first kernel whose output pays
    // to a public key or a key hash whose key keystore holds (a public key's
    // key must match it) makes the coin stake: one input spending it, the
    // empty marker output and two outputs to the kernel's public key (its own
    // script for pay-to-public-key), sharing its value plus the stake reward,
    // the first half rounded down to whole CENT; signed with the wallet's
    // keys; its time txNew.nTime - k. nFees is not used. Other kernel types
    // and missing keys are logged under "coinstake" and the next coin is
    // tried. False when nothing is found, the kernel coin is worth more than
    // the balance above the reserve, or the reward is not positive; false
    // after logging through error() when the coin age cannot be computed,
    // signing fails or the coin stake reaches 100,000 bytes. txNew's comment
    // is kept. A pending interruption of the calling thread ends the search
    // by boost::thread_interrupted. Takes cs_main, then cs_wallet, per coin
    // and around the building, releasing them between coins: call it holding
    // neither.
    bool CreateCoinStake(const CKeyStore& keystore, unsigned int nBits, int64_t nSearchInterval, int64_t nFees,
                         CTransaction& txNew, CKey& key) override;

private:
    // The two balance totals kept between calls. A transaction is settled
    // when its share can no longer change while the chain only grows on top
    // of the block hashTip and the transaction itself is not changed: it is
    // final by height (or has no lock), in a main-chain block and, when
    // generated, mature. It is then trusted and adds its available credit to
    // GetBalance and nothing to GetUnconfirmedBalance; nSettled holds the sum
    // of those credits over nSettledCount entries (each entry keeps its own
    // share, see CWalletTx::pKeptAt). Every other entry is in vPending and is
    // judged afresh on each call. A changed entry (vChangedTx) leaves the
    // settled sum for vPending; vPending is judged again when anything
    // changed or the tip grew. Counted afresh from the whole of mapWallet
    // when fAllChanged, when the maturity differs, when hashTip has left the
    // main chain, or when the entries counted do not add up to mapWallet's
    // size (entries added or erased by hand).
    struct BalanceSums {
        bool fValid = false;
        int nMaturity = 0;
        uint256 hashTip;
        int64_t nSettled = 0;
        size_t nSettledCount = 0;
        std::vector<const CWalletTx*> vPending;  // into mapWallet
    };
    // What NoteBalanceChange reported since the last count: the hashes of the
    // changed entries (at most BALANCE_CHANGES_KEPT; beyond that, or for a
    // change of no one entry, fAllChanged).
    static constexpr size_t BALANCE_CHANGES_KEPT = 4'096;
    struct BalanceChanges {
        bool fAllChanged = true;
        std::vector<uint256> vChangedTx;
    };
    // A plain mutex, outside the lock order: nothing is taken while it is held.
    mutable std::mutex mutexBalanceChanges;
    mutable BalanceChanges balanceChanges;  // guarded by mutexBalanceChanges
    mutable BalanceSums balanceSums GUARDED_BY(cs_wallet);
    // Brings balanceSums up to date. Requires cs_main and cs_wallet; throws as
    // the transactions' sums do (balanceSums is then counted afresh next time).
    const BalanceSums& RefreshBalanceSums() const EXCLUSIVE_LOCKS_REQUIRED(cs_main, cs_wallet);

    // Only the constructors call it, before the wallet is shared: no lock.
    void SetNull() NO_THREAD_SAFETY_ANALYSIS;
    // The display time of the new entry wtx whose block has time nBlockTime:
    // the block's time, capped at the later of the receive time and the time
    // of the last earlier item (in wallet order) that is at most 300 s ahead of
    // the receive time, and raised to at least that item's time. Requires
    // cs_wallet.
    unsigned int ComputeTimeSmart(const CWalletTx& wtx, int64_t nBlockTime) EXCLUSIVE_LOCKS_REQUIRED(cs_wallet);
};

// A key taken from the wallet's pool on trial: kept for good with KeepKey,
// put back with ReturnKey or when the object goes. Used by one thread.
class CReserveKey
{
protected:
    CWallet* pwallet;    // not owned
    int64_t nIndex;      // the reserved pool index; -1 = none
    CPubKey vchPubKey;   // the reserved key; invalid when nothing is held

public:
    explicit CReserveKey(CWallet* pwalletIn) : pwallet(pwalletIn), nIndex(-1) {}
    ~CReserveKey() { ReturnKey(); }
    CReserveKey(const CReserveKey&) = delete;
    CReserveKey& operator=(const CReserveKey&) = delete;

    // The reserved key, reserving one first when none is held. With the pool
    // empty, the wallet's default key (logged as a warning; keeping or
    // returning it then changes nothing); false when that is invalid too.
    // Throws as CWallet::ReserveKeyFromKeyPool does.
    bool GetReservedKey(CPubKey& pubkey);
    void KeepKey();
    void ReturnKey();
};

// For tests only: the clock (milliseconds, monotonic) that times the
// passphrase derivations choosing the round count; an empty function restores
// the steady clock. Call it while no encryption or passphrase change runs.
void SetPassphraseClockForTests(std::function<int64_t()> clock);

// For tests only; nothing in the node calls it: a function the kernel search
// of CreateCoinStake calls before each coin, holding no lock (an empty one
// removes it). Call it while no search runs.
void SetStakeSearchHookForTests(std::function<void()> hook);

// The node's wallet; null when the node runs without one (-disablewallet).
// Set by start-up before the RPC server or the console can run a command and
// cleared by shutdown after they stopped; read without a lock.
extern CWallet* pwalletMain;

#endif // ZELVO_WALLET_WALLET_H
