// A wallet interface for the chain tests that records every notification it
// hears, in order, as one line of text each.
#ifndef ZELVO_TESTS_COMMON_CHAIN_WALLET_RECORDER_H
#define ZELVO_TESTS_COMMON_CHAIN_WALLET_RECORDER_H

#include "chain/block.h"
#include "chain/blockindex.h"
#include "chain/transaction.h"
#include "chain/walletinterface.h"

#include <string>
#include <vector>

// Lines: "<name> SyncTransaction <txid> <block hash or null> <0|1>",
// "<name> EraseFromWallet <hash>", "<name> SetBestChain <first locator hash>",
// "<name> UpdatedTransaction <hash>", "<name> Inventory <hash>",
// "<name> ResendWalletTransactions <0|1>". Several recorders may share one log
// to show the order of delivery across wallets.
class RecordingWallet : public CWalletInterface
{
public:
    explicit RecordingWallet(std::string nameIn, std::vector<std::string>* plogIn = nullptr)
        : name(std::move(nameIn)), plog(plogIn ? plogIn : &ownLog) {}

    const std::vector<std::string>& Log() const { return *plog; }

    void SyncTransaction(const CTransaction& tx, const CBlock* pblock, bool fConnect) override
    {
        Record("SyncTransaction " + tx.GetHash().ToString() + " " + (pblock ? pblock->GetHash().ToString() : "null") +
               " " + (fConnect ? "1" : "0"));
    }
    void EraseFromWallet(const uint256& hash) override { Record("EraseFromWallet " + hash.ToString()); }
    void SetBestChain(const CBlockLocator& locator) override
    {
        Record("SetBestChain " + (locator.vHave.empty() ? std::string("empty") : locator.vHave[0].ToString()));
    }
    void UpdatedTransaction(const uint256& hash) override { Record("UpdatedTransaction " + hash.ToString()); }
    void Inventory(const uint256& hash) override { Record("Inventory " + hash.ToString()); }
    void ResendWalletTransactions(bool fForce) override
    {
        Record(std::string("ResendWalletTransactions ") + (fForce ? "1" : "0"));
    }

private:
    std::string name;
    std::vector<std::string> ownLog;
    std::vector<std::string>* plog;

    void Record(const std::string& line) { plog->push_back(name + " " + line); }
};

#endif // ZELVO_TESTS_COMMON_CHAIN_WALLET_RECORDER_H
