// What the wallet commands share: the unlock test made before a command
// touches private keys, the passphrase note of their usage texts, passphrase
// and account parameters, the accounts gate, one account's balance and
// receiving address, the "address" member of listing entries, and the timed
// unlock with the relock that ends it.
//
// Every routine that touches the wallet expects pwalletMain to exist (the
// dispatch refuses wallet commands without one); HelpRequiringPassphrase also
// copes with a missing wallet. Failures are thrown as the handlers' own are.
#ifndef ZELVO_RPC_WALLETCOMMON_H
#define ZELVO_RPC_WALLETCOMMON_H

#include "chain/base58.h"
#include "rpc/jsonvalue.h"
#include "script/script.h"
#include "util/allocators.h"
#include "util/sync.h"

#include <cstdint>
#include <string>

class CWallet;
class CWalletDB;

// The timed unlock: the GetTime second at which the current unlock ends; 0
// at start and again after walletlock or the relock. Written and read only
// under cs_nWalletUnlockTime, which orders a relock against a new unlock.
// Lock order: cs_main, cs_wallet, cs_nWalletUnlockTime, cs_KeyStore.
extern CCriticalSection cs_nWalletUnlockTime;
extern int64_t nWalletUnlockTime;

// Throws RPC_WALLET_UNLOCK_NEEDED "Error: Please enter the wallet passphrase
// with walletpassphrase first." for an encrypted, locked wallet, else
// RPC_WALLET_UNLOCK_NEEDED "Error: Wallet is unlocked for staking only." while
// fWalletUnlockStakingOnly is set (whatever the encryption state).
void EnsureWalletIsUnlocked();

// "\nrequires wallet passphrase to be set with walletpassphrase first" while
// pwalletMain exists and is encrypted, else "". Read at the moment a usage
// text is built.
std::string HelpRequiringPassphrase();

// The account name of a parameter, unchanged (the empty name included).
// Throws the type error for a value that is not a string and
// RPC_WALLET_INVALID_ACCOUNT_NAME "Invalid account name" for "*".
std::string AccountFromValue(const Value& value);

// The address of a parameter. Throws the type error for a value that is not
// a string and RPC_INVALID_ADDRESS_OR_KEY "Invalid Zelvo address" unless the
// text is a valid key or script address.
CVexalonAddress AddressFromValue(const Value& value);

// The passphrase of a parameter, copied from the parsed string straight into
// page-locked storage. Throws the type error for a value that is not a string
// and RPC_INVALID_PARAMETER "Invalid parameter, passphrase contains a NUL
// character" for a text holding a NUL, which would otherwise be cut there.
// An empty text is returned empty: each command answers it with its usage.
SecureString PassphraseFromValue(const Value& value);

// The gate in front of the account commands: throws std::runtime_error with
// the deprecation notice unless "-enableaccounts" is set, then with the
// staking notice while "-staking" (default on) is set.
void EnsureAccountsEnabled();

// The balance of an account (may be negative): over the final wallet
// transactions in a main-chain block or the memory pool, what the account
// received at a depth of at least nMinDepth once mature, less what it sent
// and paid in fees at any depth; plus its accounting entries. Requires
// cs_main and cs_wallet. The second form opens the wallet file for the call.
// Throws as CWalletDB::GetAccountCreditDebit does.
int64_t GetAccountBalance(CWalletDB& walletdb, const std::string& strAccount, int nMinDepth);
int64_t GetAccountBalance(const std::string& strAccount, int nMinDepth);

// The account's receiving address: the key of its "acc" record while that is
// valid, not paid to by any wallet transaction and fForceNew is off; else a
// key taken from the pool for good, labelled with the account and written as
// its new record. Throws RPC_WALLET_KEYPOOL_RAN_OUT "Error: Keypool ran out,
// please call keypoolrefill first" (writing nothing) when no key can be taken.
// Requires cs_main and cs_wallet.
CVexalonAddress GetAccountAddress(const std::string& strAccount, bool fForceNew = false);

// Appends "address" with the address text to entry for a key or script
// destination; nothing for no destination.
void MaybePushAddress(Object& entry, const CTxDestination& dest);

// The relock that walletpassphrase schedules, and walletlock's lock: under
// cs_nWalletUnlockTime, nWalletUnlockTime becomes 0 and the key store is
// locked. The staking-only flag stays as it is. Takes no other lock (the
// timer runs it on an RPC worker).
void LockWallet(CWallet* pWallet);

#endif // ZELVO_RPC_WALLETCOMMON_H
