// The routines the wallet commands share, and the timed-unlock state.
#include "rpc/walletcommon.h"

#include "chain/txcheck.h"
#include "rpc/protocol.h"
#include "script/script.h"
#include "util/args.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <list>
#include <stdexcept>
#include <utility>
#include <variant>

// Checks and conversions that wallet commands run on their arguments before acting, together with
// the balance and current address of an account and the locking of the wallet. The checks report
// failure by throwing, so a caller that gets past them can go on. The account routines walk the
// wallet's transactions and need cs_main and cs_wallet held by the caller. This mutex guards
// nWalletUnlockTime.
CCriticalSection cs_nWalletUnlockTime;
int64_t nWalletUnlockTime = 0;

void EnsureWalletIsUnlocked()
{
    if (pwalletMain->IsLocked())
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED,
                           "Error: Please enter the wallet passphrase with walletpassphrase first.");
    // A wallet unlocked for staking only passes the IsLocked test above, so it needs this second
    // refusal.
    if (fWalletUnlockStakingOnly)
        throw JSONRPCError(RPC_WALLET_UNLOCK_NEEDED, "Error: Wallet is unlocked for staking only.");
}

std::string HelpRequiringPassphrase()
{
    // The null test comes first because help can be asked for without a wallet.
    return pwalletMain && pwalletMain->IsCrypted()
               ? "\nrequires wallet passphrase to be set with walletpassphrase first"
               : "";
}

std::string AccountFromValue(const Value& value)
{
    std::string strAccount = value.GetStr();
    // "*" is refused because listaccounts uses it to ask for all accounts. The empty name passes:
    // it is a real account.
    if (strAccount == "*")
        throw JSONRPCError(RPC_WALLET_INVALID_ACCOUNT_NAME, "Invalid account name");
    return strAccount;
}

CVexalonAddress AddressFromValue(const Value& value)
{
    CVexalonAddress address(value.GetStr());
    if (!address.IsValid())
        throw JSONRPCError(RPC_INVALID_ADDRESS_OR_KEY, "Invalid Zelvo address");
    return address;
}

SecureString PassphraseFromValue(const Value& value)
{
    const std::string& str = value.GetStr();
    if (str.find('\0') != std::string::npos)
        throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, passphrase contains a NUL character");
    // Room first, so that the copy is made once, into locked pages.
    SecureString strPassphrase;
    // A passphrase of 12 bytes gets room for 100, one of 150 gets 150, so the assign below never
    // has to reallocate.
    strPassphrase.reserve(std::max<size_t>(100, str.size()));
    strPassphrase.assign(str.data(), str.size());
    return strPassphrase;
}

void EnsureAccountsEnabled()
{
    if (!GetBoolArg("-enableaccounts", false))
        throw std::runtime_error(
            "Accounting API is deprecated and will be removed in future.\n"
            "It can easily result in negative or odd balances if misused or misunderstood, which has happened in "
            "the field.\n"
            "If you still want to enable it, add to your config file enableaccounts=1\n");
    // Staking counts as on when not configured, so enableaccounts=1 alone still ends here.
    if (GetBoolArg("-staking", true))
        throw std::runtime_error(
            "If you want to use accounting API, staking must be disabled, add to your config file staking=0\n");
}

int64_t GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    int64_t nBalance = 0;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        if (!IsFinalTx(wtx) || wtx.GetDepthInMainChain() < 0)
            continue;
        int64_t nReceived = 0, nSent = 0, nFee = 0;
        wtx.GetAccountAmounts(strAccount, nReceived, nSent, nFee);
        // Only receipts wait for minconf and maturity; what was sent and the fee are taken off
        // below at any depth from 0 up.
        if (nReceived != 0 && wtx.GetDepthInMainChain() >= nMinDepth && wtx.GetBlocksToMaturity() == 0)
            nBalance += nReceived;
        nBalance -= nSent + nFee;
    }
    return nBalance + walletdb.GetAccountCreditDebit(strAccount);
}

int64_t GetAccountBalance(const std::string& strAccount, int nMinDepth) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    return GetAccountBalance(walletdb, strAccount, nMinDepth);
}

CVexalonAddress GetAccountAddress(const std::string& strAccount, bool fForceNew) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    CWalletDB walletdb(pwalletMain->strWalletFile);
    CAccount account;
    // The result is not tested: the key's validity decides below whether a new one is needed.
    walletdb.ReadAccount(strAccount, account);

    bool fKeyUsed = false;
    if (account.vchPubKey.IsValid()) {
        CScript scriptPubKey;
        scriptPubKey.SetDestination(account.vchPubKey.GetID());
        for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
            // One output paying the key, at any depth, marks it as used.
            for (const CTxOut& txout : wtx.vout)
                if (txout.scriptPubKey == scriptPubKey) fKeyUsed = true;
            if (fKeyUsed) break;
        }
    }

    if (!account.vchPubKey.IsValid() || fForceNew || fKeyUsed) {
        // Throws before the address book or the account record is touched, so an empty pool leaves
        // both as they were.
        if (!pwalletMain->GetKeyFromPool(account.vchPubKey))
            throw JSONRPCError(RPC_WALLET_KEYPOOL_RAN_OUT, "Error: Keypool ran out, please call keypoolrefill first");
        pwalletMain->SetAddressBookName(account.vchPubKey.GetID(), strAccount);
        walletdb.WriteAccount(strAccount, account);
    }
    return CVexalonAddress(account.vchPubKey.GetID());
}

void MaybePushAddress(Object& entry, const CTxDestination& dest)
{
    // Without a destination the entry simply gets no "address" field.
    if (std::holds_alternative<CNoDestination>(dest))
        return;
    entry.emplace_back("address", CVexalonAddress(dest).ToString());
}

void LockWallet(CWallet* pWallet)
{
    // Held across both steps, so that no thread holding this mutex sees the time cleared while the
    // wallet is still to be locked.
    LOCK(cs_nWalletUnlockTime);
    nWalletUnlockTime = 0;
    pWallet->Lock();
}
