// Transactions as the chain stores, relays and hashes them: outpoints, inputs,
// outputs, the transaction record with its byte format, and block-file positions.
#ifndef ZELVO_CHAIN_TRANSACTION_H
#define ZELVO_CHAIN_TRANSACTION_H

#include "script/script.h"
#include "util/serialize.h"
#include "util/uint256.h"

#include <cstdint>
#include <cstdio>
#include <limits>
#include <map>
#include <string>
#include <utility>
#include <vector>

// Amounts are signed 64-bit counts of base units.
static constexpr int64_t COIN = 1'000'000;
static constexpr int64_t CENT = 10'000;
// No amount, and no sum of amounts in one transaction, lies above this.
static constexpr int64_t MAX_MONEY = 210'000'000'000'000;

// True when 0 <= nValue <= MAX_MONEY.
inline bool MoneyRange(int64_t nValue) { return nValue >= 0 && nValue <= MAX_MONEY; }

// A reference to output n of the transaction with id hash. The null outpoint
// (hash 0, n 0xffffffff) is what a coinbase input spends. Ordered by hash (as a
// number) and then n: the key order of the memory pool's spend map.
class COutPoint
{
public:
    uint256 hash;
    uint32_t n;

    COutPoint() { SetNull(); }
    COutPoint(const uint256& hashIn, uint32_t nIn) : hash(hashIn), n(nIn) {}

    IMPLEMENT_SERIALIZE(READWRITE(hash, n);)

    void SetNull()
    {
        hash = 0;
        n = std::numeric_limits<uint32_t>::max();
    }
    bool IsNull() const { return hash == 0 && n == std::numeric_limits<uint32_t>::max(); }

    friend bool operator<(const COutPoint& a, const COutPoint& b)
    {
        return a.hash < b.hash || (a.hash == b.hash && a.n < b.n);
    }
    friend bool operator==(const COutPoint& a, const COutPoint& b) { return a.hash == b.hash && a.n == b.n; }
    friend bool operator!=(const COutPoint& a, const COutPoint& b) { return !(a == b); }

    // "COutPoint(<first 10 hex digits of hash>, <n>)".
    std::string ToString() const;
};

// A transaction input: the output it spends, the script that satisfies that
// output's script, and a sequence number (0xffffffff: final).
class CTxIn
{
public:
    COutPoint prevout;
    CScript scriptSig;
    uint32_t nSequence;

    CTxIn() : nSequence(std::numeric_limits<uint32_t>::max()) {}
    explicit CTxIn(const COutPoint& prevoutIn, const CScript& scriptSigIn = CScript(),
                   uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max())
        : prevout(prevoutIn), scriptSig(scriptSigIn), nSequence(nSequenceIn) {}
    CTxIn(const uint256& hashPrevTx, uint32_t nOut, const CScript& scriptSigIn = CScript(),
          uint32_t nSequenceIn = std::numeric_limits<uint32_t>::max())
        : prevout(hashPrevTx, nOut), scriptSig(scriptSigIn), nSequence(nSequenceIn) {}

    IMPLEMENT_SERIALIZE(READWRITE(prevout, scriptSig, nSequence);)

    bool IsFinal() const { return nSequence == std::numeric_limits<uint32_t>::max(); }

    friend bool operator==(const CTxIn& a, const CTxIn& b)
    {
        return a.prevout == b.prevout && a.scriptSig == b.scriptSig && a.nSequence == b.nSequence;
    }
    friend bool operator!=(const CTxIn& a, const CTxIn& b) { return !(a == b); }

    // "CTxIn(<outpoint>, coinbase <hex of scriptSig>)" for a null prevout, else
    // "CTxIn(<outpoint>, scriptSig=<first 24 characters of the script text>)";
    // ", nSequence=<n>" is added before ")" when the input is not final.
    std::string ToString() const;
};

// A transaction output: an amount and the script that must be satisfied to
// spend it. Three forms: null (nValue -1, empty script: the placeholder of a
// vector being read), empty (nValue 0, empty script: the marker that opens a
// coin stake), and every other output, an ordinary payment.
class CTxOut
{
public:
    int64_t nValue;
    CScript scriptPubKey;

    CTxOut() { SetNull(); }
    CTxOut(int64_t nValueIn, const CScript& scriptPubKeyIn) : nValue(nValueIn), scriptPubKey(scriptPubKeyIn) {}

    IMPLEMENT_SERIALIZE(READWRITE(nValue, scriptPubKey);)

    void SetNull()
    {
        nValue = -1;
        scriptPubKey.clear();
    }
    bool IsNull() const { return nValue == -1; }

    void SetEmpty()
    {
        nValue = 0;
        scriptPubKey.clear();
    }
    bool IsEmpty() const { return nValue == 0 && scriptPubKey.empty(); }

    friend bool operator==(const CTxOut& a, const CTxOut& b)
    {
        return a.nValue == b.nValue && a.scriptPubKey == b.scriptPubKey;
    }
    friend bool operator!=(const CTxOut& a, const CTxOut& b) { return !(a == b); }

    // "CTxOut(empty)", or "CTxOut(nValue=<FormatMoney>, scriptPubKey=<script text>)".
    std::string ToString() const;
};

class CBlockIndex;   // chain/blockindex.h
class CTxDB;         // chain/txdb.h
class CDiskTxPos;    // defined below
class CTxIndex;      // defined below
class CTransaction;  // defined below

// Fetched inputs, used by the checks in txcheck.cpp and the input checks.
// For each previous transaction that some input spends: its index entry and
// the transaction itself; one entry per previous transaction, shared by all
// inputs that spend from it.
using MapPrevTx = std::map<uint256, std::pair<CTxIndex, CTransaction>>;

// A transaction. Unlike the common layout it carries its own time stamp right
// after the version, and a comment that is always serialized (an empty one as
// a single zero byte), so the comment is part of the id. The byte format is
// the same on the wire, in the block files and in the hashed form:
//   nVersion (4) nTime (4) vin vout nLockTime (4) strTxComment.
class CTransaction
{
public:
    static const int CURRENT_VERSION = 1;

    int32_t nVersion;
    uint32_t nTime;
    std::vector<CTxIn> vin;
    std::vector<CTxOut> vout;
    uint32_t nLockTime;          // below 500,000,000 a block height, else a time stamp
    std::string strTxComment;

    // Memory only: misbehaviour points collected by the checks; the peer
    // message handler charges them to the peer that sent the transaction.
    int nDoS;

    // An empty transaction stamped with the adjusted network time (GetAdjustedTime).
    CTransaction() { SetNull(); }

    // The inputs and outputs are read with the transaction's own version as
    // the stream version; a short or malformed stream throws stream_failure.
    IMPLEMENT_SERIALIZE(
        READWRITE(this->nVersion);
        nVersion = this->nVersion;
        READWRITE(nTime, vin, vout, nLockTime, strTxComment);)

    // Version 1, nTime = GetAdjustedTime(), no inputs, outputs or comment,
    // lock time 0, no misbehaviour points.
    void SetNull();

    // The transaction id: double SHA-256 of the serialized form. Computed
    // afresh on every call: keep it in a local when it is needed twice.
    uint256 GetHash() const;

    // Exactly one input, spending the null outpoint, and at least one output.
    bool IsCoinBase() const { return vin.size() == 1 && vin[0].prevout.IsNull() && !vout.empty(); }

    // At least one input, the first spending a real outpoint, at least two
    // outputs, and the first output empty.
    bool IsCoinStake() const
    {
        return !vin.empty() && !vin[0].prevout.IsNull() && vout.size() >= 2 && vout[0].IsEmpty();
    }

    // The sum of the output values. Throws std::runtime_error "CTransaction::
    // GetValueOut() : value out of range" when an output lies outside
    // MoneyRange or the running total passes MAX_MONEY; run it on checked
    // transactions only.
    int64_t GetValueOut() const;

    // Adds nDoSIn points to nDoS and returns fIn: a check fails and scores in
    // one statement, as in `return DoS(10, error("..."))`.
    bool DoS(int nDoSIn, bool fIn)
    {
        nDoS += nDoSIn;
        return fIn;
    }

    // Compares version, time, inputs, outputs and lock time; not the comment
    // (and not nDoS), so two transactions differing only in their comment are
    // equal although their ids differ.
    friend bool operator==(const CTransaction& a, const CTransaction& b)
    {
        return a.nVersion == b.nVersion && a.nTime == b.nTime && a.vin == b.vin && a.vout == b.vout &&
               a.nLockTime == b.nLockTime;
    }
    friend bool operator!=(const CTransaction& a, const CTransaction& b) { return !(a == b); }

    // A header line naming the kind ("Coinbase", "Coinstake" or
    // "CTransaction"), id, time, version, counts, lock time and the first 30
    // characters of the comment, then one line per input and per output, each
    // indented by four blanks.
    std::string ToString() const;

    // Block files, defined in blockfile.cpp.
    //
    // Reads the transaction stored at pos. With pfileRet given, the block
    // file is opened for reading and updating and handed out through it,
    // positioned at the transaction (the caller closes it); otherwise it is
    // closed. False (after logging; the file closed, *pfileRet untouched)
    // when the file does not open or position, or the bytes do not parse.
    // Never throws. Any thread.
    bool ReadFromDisk(CDiskTxPos pos, FILE** pfileRet = nullptr);

    // Checks, defined in txcheck.cpp.
    //
    // The context-free validity check that every transaction of a block and
    // every loose transaction must pass: inputs and outputs present, size at
    // most MAX_BLOCK_SIZE, output values and their total in range, no empty
    // output outside a coinbase or coin stake, no duplicate input, a coinbase
    // script of 2 to 100 bytes, no null prevout elsewhere. A failure logs
    // through error() and adds its points to nDoS; duplicate inputs alone fail
    // silently and score nothing. Never throws. Any thread.
    bool CheckTransaction();
    // The output that input spends, taken from the fetched inputs. Throws
    // std::runtime_error "CTransaction::GetOutputFor() : prevout.hash not found"
    // when the previous transaction was not fetched, and "CTransaction::
    // GetOutputFor() : prevout.n out of range" when it has no such output.
    const CTxOut& GetOutputFor(const CTxIn& input, const MapPrevTx& inputs) const;

    // Inputs, defined in txinputs.cpp.
    //
    // A test pool is a map from transaction id to the index entry as changed by
    // the transactions connected before this one in the same block or block
    // template, not yet written to the database. fBlock: the caller connects a
    // block; fMiner: it assembles one; the memory pool passes neither. All of
    // these require cs_main, except the ReadFromDisk forms.
    //
    // Resets the transaction, reads the index entry of prevout's transaction
    // into txindexRet and that transaction from the block files. False (the
    // transaction reset) also when prevout.n is not below its output count.
    bool ReadFromDisk(CTxDB& txdb, COutPoint prevout, CTxIndex& txindexRet);
    bool ReadFromDisk(CTxDB& txdb, COutPoint prevout);
    // As above, opening the index database for reading itself.
    bool ReadFromDisk(COutPoint prevout);
    // Fills inputsRet with the index entry and the transaction of every
    // transaction an input spends (each fetched once), from mapTestPool (with
    // fBlock or fMiner), the database, the block files and, for parents not in
    // a block, the memory pool. A coinbase fetches nothing. On false, fInvalid
    // tells the two failures apart: false means a parent is missing (the
    // transaction may become valid later; with fMiner a parent missing from
    // the index is not even logged), true that an input names an output its
    // parent or its parent's index entry does not have (100 points).
    bool FetchInputs(CTxDB& txdb, const std::map<uint256, CTxIndex>& mapTestPool, bool fBlock, bool fMiner,
                     MapPrevTx& inputsRet, bool& fInvalid);
    // The sum of the values the inputs spend (0 for a coinbase). The inputs
    // must have been fetched; no range check (ConnectInputs makes it).
    int64_t GetValueIn(const MapPrevTx& mapInputs) const;
    // Checks every spend against the fetched inputs and marks the spent
    // outputs with posThisTx: first for every input the output index,
    // coinbase and coin-stake maturity below pindexBlock (when given), time
    // order and value ranges; then for every input double spends and the
    // signature (flags as for VerifySignature; skipped for a block while the
    // chain lies below the last hard checkpoint); then, except for a coin
    // stake, the fee of at least MIN_TX_FEE. With fBlock or fMiner the changed
    // index entries go to mapTestPool, the only way the marks reach the
    // caller. The inputs must have been fetched (asserted). A fee below the
    // minimum without fBlock, and a double spend with fMiner, fail silently;
    // every other failure logs. An output index, time order, value, signature
    // or (with fBlock) fee fault scores 100 points; immaturity and double
    // spends score none.
    bool ConnectInputs(CTxDB& txdb, MapPrevTx inputs, std::map<uint256, CTxIndex>& mapTestPool,
                       const CDiskTxPos& posThisTx, const CBlockIndex* pindexBlock, bool fBlock, bool fMiner,
                       unsigned int flags);
    // For a transaction of a block being disconnected: clears the spent mark
    // of every output its inputs spend and erases its own index entry (a
    // coinbase only the latter), through txdb and so inside the caller's
    // batch. False (after logging) at the first input whose parent's entry is
    // missing, too short or cannot be written; earlier inputs stay released
    // in the batch.
    bool DisconnectInputs(CTxDB& txdb);

    // Coin age, defined in coinage.cpp.
    //
    // The coin age this transaction consumes, in coin-days (a coin held for a
    // day is one): over the inputs whose spent transaction is indexed and
    // whose block is at least the minimum stake age (GetStakeMinAge of this
    // transaction's time) older than this transaction, value times the time
    // since the spent transaction's own nTime, summed in cent-seconds and then
    // truncated to whole coin-days. Inputs whose spent transaction is not
    // indexed count nothing. A coinbase has coin age 0. False when this
    // transaction is older than a transaction it spends, or a block header
    // cannot be read. Requires cs_main.
    bool GetCoinAge(CTxDB& txdb, uint64_t& nCoinAge) const;
};

// Where a transaction lies in the block files: file number, offset of the
// block that holds it and offset of its first byte. Null when nFile is
// 0xffffffff; the position (1, 1, 1) marks a transaction that is in the memory
// pool and not in a block. Serialized as three 4-byte integers (12 bytes).
class CDiskTxPos
{
public:
    uint32_t nFile;
    uint32_t nBlockPos;
    uint32_t nTxPos;

    CDiskTxPos() { SetNull(); }
    CDiskTxPos(uint32_t nFileIn, uint32_t nBlockPosIn, uint32_t nTxPosIn)
        : nFile(nFileIn), nBlockPos(nBlockPosIn), nTxPos(nTxPosIn) {}

    IMPLEMENT_SERIALIZE(READWRITE(nFile, nBlockPos, nTxPos);)

    void SetNull()
    {
        nFile = std::numeric_limits<uint32_t>::max();
        nBlockPos = 0;
        nTxPos = 0;
    }
    bool IsNull() const { return nFile == std::numeric_limits<uint32_t>::max(); }

    friend bool operator==(const CDiskTxPos& a, const CDiskTxPos& b)
    {
        return a.nFile == b.nFile && a.nBlockPos == b.nBlockPos && a.nTxPos == b.nTxPos;
    }
    friend bool operator!=(const CDiskTxPos& a, const CDiskTxPos& b) { return !(a == b); }

    // "null" for a null position, else "(nFile=%u, nBlockPos=%u, nTxPos=%u)".
    std::string ToString() const;
};

// Transaction-index entry (record of the index database), used with MapPrevTx.
// Where a transaction lies in the block files and, for each of its outputs in
// order, where the transaction that spends it lies (null while unspent).
// Entries built in memory for pooled transactions have pos (1, 1, 1). A null
// entry has a null pos and no vSpent. Record: a 4-byte version (the stream's
// version when written, read and ignored), pos, then vSpent as a CompactSize
// count and 12 bytes per element.
class CTxIndex
{
public:
    CDiskTxPos pos;
    std::vector<CDiskTxPos> vSpent;

    CTxIndex() { SetNull(); }
    // At pos with nOutputs unspent outputs.
    CTxIndex(const CDiskTxPos& posIn, unsigned int nOutputs) : pos(posIn), vSpent(nOutputs) {}

    IMPLEMENT_SERIALIZE(
        int nRecordVersion = nVersion;
        READWRITE(nRecordVersion);
        READWRITE(pos, vSpent);)

    void SetNull()
    {
        pos.SetNull();
        vSpent.clear();
    }
    bool IsNull() const { return pos.IsNull(); }

    // Inputs, defined in txinputs.cpp.
    //
    // The depth of the block that holds the transaction: 1 in the tip block,
    // 0 when that block cannot be read or is not on the main chain. Requires
    // cs_main.
    int GetDepthInMainChain() const;

    friend bool operator==(const CTxIndex& a, const CTxIndex& b) { return a.pos == b.pos && a.vSpent == b.vSpent; }
    friend bool operator!=(const CTxIndex& a, const CTxIndex& b) { return !(a == b); }
};

#endif // ZELVO_CHAIN_TRANSACTION_H
