// Rules that judge one transaction without connecting it to the chain:
// finality, relay standardness, signature-operation counts and the minimum fee.
// The context-free validity check itself is CTransaction::CheckTransaction.
#ifndef ZELVO_CHAIN_TXCHECK_H
#define ZELVO_CHAIN_TXCHECK_H

#include "chain/transaction.h"

#include <cstdint>
#include <string>

// Largest block, and so largest transaction, in serialized bytes.
static const unsigned int MAX_BLOCK_SIZE = 1'000'000;
// A standard transaction is smaller than this many serialized bytes.
static const unsigned int MAX_STANDARD_TX_SIZE = 100'000;
// Largest signature script of a standard transaction's input.
static const unsigned int MAX_STANDARD_SCRIPTSIG_SIZE = 1'650;
// Allowed length of a coinbase signature script.
static const unsigned int MIN_COINBASE_SCRIPT_SIZE = 2;
static const unsigned int MAX_COINBASE_SCRIPT_SIZE = 100;
// Lock times below this are block heights, from it on time stamps.
static const unsigned int LOCKTIME_THRESHOLD = 500'000'000;
// How far a standard transaction's nTime may lie beyond the adjusted time.
static const int64_t MAX_STANDARD_TX_TIME_DRIFT = 7'200;
// Fee per started 1,000 bytes; also the least fee any transaction pays.
static const int64_t MIN_TX_FEE = 1'000;
// Block fill (bytes already in the block plus the transaction) from which the
// minimum fee grows, and from which it is MAX_MONEY.
static const unsigned int MIN_FEE_GROWTH_SIZE = 250'000;
static const unsigned int MIN_FEE_BLOCK_FULL_SIZE = 500'000;

// Who asks GetMinFee; the answer is the same for every caller.
enum GetMinFeeMode {
    GMF_BLOCK = 0,  // the block assembler
    GMF_RELAY = 1,
    GMF_SEND = 2,   // the wallet
};

// Whether tx is final in a block of height nBlockHeight and time nBlockTime:
// lock time 0, or a lock time (a height below LOCKTIME_THRESHOLD, else a time)
// strictly below the reference, or every input's nSequence 0xffffffff. A height
// of 0 stands for nBestHeight and a time of 0 for GetAdjustedTime(); a caller
// that passes height 0 must hold cs_main.
bool IsFinalTx(const CTransaction& tx, int nBlockHeight = 0, int64_t nBlockTime = 0);

// Relay policy for a whole transaction. On false, reason holds the first rule
// broken: "version", "non-final", "time-too-new", "tx-size", "scriptsig-size",
// "scriptsig-not-pushonly", "scriptsig-non-canonical-push", "scriptpubkey",
// "dust", "scriptpubkey-non-canonical-push" or "multi-op-return". Reads
// nBestHeight: requires cs_main. Logs nothing.
bool IsStandardTx(const CTransaction& tx, std::string& reason);

// Whether every input's signature script pushes exactly what a standard
// spend of its previous output needs (for pay-to-script-hash, what the redeem
// script needs besides itself, the redeem script being standard and not
// itself pay-to-script-hash). A coinbase is standard. mapInputs must hold the
// fetched inputs (CTransaction::FetchInputs); an input missing from it throws
// GetOutputFor's std::runtime_error. Logs nothing.
bool AreInputsStandard(const CTransaction& tx, const MapPrevTx& mapInputs);

// Signature operations in the transaction's own scripts (every scriptSig and
// scriptPubKey), a bare multisig counting 20. Any thread.
unsigned int GetLegacySigOpCount(const CTransaction& tx);

// Signature operations of the redeem scripts that the inputs spending
// pay-to-script-hash outputs push, counted accurately; 0 for a coinbase.
// mapInputs must hold the fetched inputs (see AreInputsStandard).
unsigned int GetP2SHSigOpCount(const CTransaction& tx, const MapPrevTx& mapInputs);

// The least fee of a transaction of nBytes bytes joining a block that already
// holds nBlockSize bytes: MIN_TX_FEE per started 1,000 bytes, multiplied by the
// factor 500,000 / (500,000 - fill) once the fill (nBlockSize + nBytes) reaches
// the size 250,000, and MAX_MONEY from a fill of 500,000 on (never more).
// nBlockSize 1 means no block context and turns the growth off. tx and mode
// do not change the result.
int64_t GetMinFee(const CTransaction& tx, unsigned int nBlockSize, GetMinFeeMode mode, unsigned int nBytes);

#endif // ZELVO_CHAIN_TXCHECK_H
