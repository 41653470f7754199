// Encrypting, unlocking and locking the wallet, changing its passphrase,
// refilling its key pool, copying its file, checking and repairing its spent
// marks and sending its unconfirmed transactions again.
#include "rpc/walletupkeep.h"

#include "chain/walletinterface.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/server.h"
#include "rpc/walletcommon.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/shutdown.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace {

// The relock runs on the server's timers, so an unlock needs them.
void EnsureServerRuns()
{
    // Either condition missing is enough to refuse. Passing here does not promise that the timer
    // can still be set later, so walletpassphrase also handles a failure at the scheduling itself.
    if (!fServer || !IsRPCRunning())
        throw JSONRPCError(RPC_SERVER_NOT_STARTED, "Error: RPC server was not started, use server=1 to change this.");
}

// Works only on a wallet that is not yet encrypted, and a success ends with the node shutting
// down. A failed encryption throws before the shutdown is asked for, so the node keeps running.
Value encryptwallet(const Array& params, bool fHelp)
{
    // The parameter count is tested only while the wallet is unencrypted. An encrypted one is
    // turned away by the state test below, so params[0] is never read without having been counted.
    if (!pwalletMain->IsCrypted() && (fHelp || params.size() != 1))
        throw std::runtime_error("encryptwallet <passphrase>\n"
                                 "Encrypts the wallet with <passphrase>.");
    // Reached with help only when the wallet is encrypted already; the answer is then a plain true
    // in place of the usage text.
    if (fHelp)
        return true;
    if (pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                           "Error: running with an encrypted wallet, but encryptwallet was called.");

    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    if (strWalletPass.empty())
        throw std::runtime_error("encryptwallet <passphrase>\n"
                                 "Encrypts the wallet with <passphrase>.");
    if (!pwalletMain->EncryptWallet(strWalletPass))
        throw JSONRPCError(RPC_WALLET_ENCRYPTION_FAILED, "Error: Failed to encrypt the wallet.");

    // The node stops, so that the file's logs, which still hold the plain
    // keys, go with the environment's clean shutdown.
    StartShutdown();
    return "wallet encrypted; Zelvo server stopping, restart to run with encrypted wallet. The keypool has been "
           "flushed, you need to make a new backup.";
}

// Unlocks in a fixed order: test the state, read the parameters, unlock, top up the key pool,
// schedule the relock, then publish the unlock time and the staking flag. A failure after the
// unlock locks the wallet again before the error leaves.
Value walletpassphrase(const Array& params, bool fHelp)
{
    if (pwalletMain->IsCrypted() && (fHelp || params.size() < 2 || params.size() > 3))
        throw std::runtime_error("walletpassphrase <passphrase> <timeout> [stakingonly]\n"
                                 "Stores the wallet decryption key in memory for <timeout> seconds.\n"
                                 "if [stakingonly] is true sending functions are disabled.");
    if (fHelp)
        return true;
    // Comes before the encryption test, so with no server running even an unencrypted wallet gets
    // the server error.
    EnsureServerRuns();
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                           "Error: running with an unencrypted wallet, but walletpassphrase was called.");

    // Every parameter is read before the unlock, so that a bad one leaves the
    // wallet as it was.
    const SecureString strWalletPass = PassphraseFromValue(params[0]);
    if (strWalletPass.empty())
        throw std::runtime_error("walletpassphrase <passphrase> <timeout>\n"
                                 "Stores the wallet decryption key in memory for <timeout> seconds.");
    // Only longer timeouts are changed: 10,000,000,000 becomes 2,147,483,647, while 60 stays 60.
    const int64_t nSleepTime = std::min(params[1].GetInt64(), MAX_UNLOCK_SECONDS);
    // Left out, the third parameter means a full unlock, not one for staking only.
    const bool fStakingOnly = params.size() > 2 ? params[2].GetBool() : false;

    // A wrong passphrase throws here, before this command has touched the relock timer, the unlock
    // time or the staking flag.
    if (!pwalletMain->Unlock(strWalletPass))
        throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");

    // A failed step locks again: no unlock outlives its command without a relock.
    try {
        // Done while the key is at hand, since new keys need an unlocked wallet.
        pwalletMain->TopUpKeyPool();
    } catch (...) {
        LockWallet(pwalletMain);
        // Passes on the original exception, so the caller learns why the top-up failed.
        throw;
    }

    // Held from the scheduling to the last write, so that another holder of this lock sees an
    // unlock time and a staking flag that belong to the same unlock.
    LOCK(cs_nWalletUnlockTime);
    try {
        // A local copy for the lambda to capture by value: the timer locks the wallet unlocked
        // here, whatever the global points to by then.
        CWallet* pwallet = pwalletMain;
        RPCRunLater("lockwallet", [pwallet] { LockWallet(pwallet); }, nSleepTime);
    } catch (const std::runtime_error&) {
        // The server stopped meanwhile: nothing would lock the wallet again.
        LockWallet(pwalletMain);
        throw JSONRPCError(RPC_SERVER_NOT_STARTED, "Error: RPC server was not started, use server=1 to change this.");
    }
    // Absolute time in seconds: an unlock at 1,700,000,000 for 60 seconds gives 1,700,000,060.
    // Written only once the relock is scheduled.
    nWalletUnlockTime = GetTime() + nSleepTime;
    // Overwrites the flag of an earlier unlock, so repeating the command without the third
    // parameter lifts a staking-only limit.
    fWalletUnlockStakingOnly = fStakingOnly;
    return Value();
}

// Needs the old passphrase itself, whether or not the wallet is unlocked at the time, and leaves
// the relock timer and unlock time alone.
Value walletpassphrasechange(const Array& params, bool fHelp)
{
    if (pwalletMain->IsCrypted() && (fHelp || params.size() != 2))
        throw std::runtime_error("walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
                                 "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.");
    if (fHelp)
        return true;
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                           "Error: running with an unencrypted wallet, but walletpassphrasechange was called.");

    const SecureString strOldWalletPass = PassphraseFromValue(params[0]);
    const SecureString strNewWalletPass = PassphraseFromValue(params[1]);
    // One empty passphrase of the two is enough for a refusal, before the wallet is asked to
    // change anything.
    if (strOldWalletPass.empty() || strNewWalletPass.empty())
        throw std::runtime_error("walletpassphrasechange <oldpassphrase> <newpassphrase>\n"
                                 "Changes the wallet passphrase from <oldpassphrase> to <newpassphrase>.");
    if (!pwalletMain->ChangeWalletPassphrase(strOldWalletPass, strNewWalletPass))
        throw JSONRPCError(RPC_WALLET_PASSPHRASE_INCORRECT, "Error: The wallet passphrase entered was incorrect.");
    return Value();
}

Value walletlock(const Array& params, bool fHelp)
{
    if (pwalletMain->IsCrypted() && (fHelp || !params.empty()))
        throw std::runtime_error("walletlock\n"
                                 "Removes the wallet encryption key from memory, locking the wallet.\n"
                                 "After calling this method, you will need to call walletpassphrase again\n"
                                 "before being able to call any methods which require the wallet to be unlocked.");
    if (fHelp)
        return true;
    if (!pwalletMain->IsCrypted())
        throw JSONRPCError(RPC_WALLET_WRONG_ENC_STATE,
                           "Error: running with an unencrypted wallet, but walletlock was called.");

    // A pending relock is left to run; it finds the wallet locked already.
    LockWallet(pwalletMain);
    return Value();
}

Value keypoolrefill(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 1)
        throw std::runtime_error("keypoolrefill [new-size]\n"
                                 "Fills the keypool." +
                                 HelpRequiringPassphrase());

    // A negative setting counts as 0. Cast directly, -1 would turn into 4,294,967,295 keys.
    unsigned int nSize = static_cast<unsigned int>(std::max<int64_t>(GetArg("-keypool", int64_t{100}), 0));
    if (!params.empty()) {
        // A size given in the call replaces the -keypool setting for this call only.
        const int nNewSize = params[0].GetInt();
        if (nNewSize < 0)
            throw JSONRPCError(RPC_INVALID_PARAMETER, "Invalid parameter, expected valid size");
        nSize = static_cast<unsigned int>(nNewSize);
    }

    EnsureWalletIsUnlocked();
    pwalletMain->TopUpKeyPool(nSize);
    // Success is judged by the resulting size. A pool already larger than asked for passes: 150
    // keys satisfy a request for 100.
    if (pwalletMain->GetKeyPoolSize() < nSize)
        throw JSONRPCError(RPC_WALLET_ERROR, "Error refreshing keypool.");
    return Value();
}

Value backupwallet(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error(
            "backupwallet <destination>\n"
            "Safely copies wallet.dat to destination, which can be a directory or a path with filename.");

    const std::string& strDest = params[0].GetStr();
    // Every cause of a failed copy ends in the same error; the reply does not tell them apart.
    if (!BackupWallet(*pwalletMain, strDest))
        throw JSONRPCError(RPC_WALLET_ERROR, "Error: Wallet backup failed!");
    return Value();
}

// The result of a spent-mark comparison; pszAmountName names the value
// ("amount in question" or "amount affected by repair").
Object SpentCoinsResult(int nMismatchSpent, int64_t nBalanceInQuestion, const char* pszAmountName)
{
    Object result;
    if (nMismatchSpent == 0) {
        // With no mismatch the amount is left out of the result altogether.
        result.emplace_back("wallet check passed", true);
    } else {
        result.emplace_back("mismatched spent coins", nMismatchSpent);
        result.emplace_back(pszAmountName, ValueFromAmount(nBalanceInQuestion));
    }
    return result;
}

Value checkwallet(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("checkwallet\n"
                                 "Check wallet for integrity.\n");
    int nMismatchSpent = 0;
    int64_t nBalanceInQuestion = 0;
    // The last argument asks for a comparison only; repairwallet makes the same call without it,
    // to have the marks corrected.
    pwalletMain->FixSpentCoins(nMismatchSpent, nBalanceInQuestion, true);
    return SpentCoinsResult(nMismatchSpent, nBalanceInQuestion, "amount in question");
}

Value repairwallet(const Array& params, bool fHelp)
{
    if (fHelp || !params.empty())
        throw std::runtime_error("repairwallet\n"
                                 "Repair wallet if checkwallet reports any problem.\n");
    int nMismatchSpent = 0;
    int64_t nBalanceInQuestion = 0;
    pwalletMain->FixSpentCoins(nMismatchSpent, nBalanceInQuestion);
    // The counts describe what the pass found, so a repair that corrected 3 coins reports 3
    // mismatches, not a passed check.
    return SpentCoinsResult(nMismatchSpent, nBalanceInQuestion, "amount affected by repair");
}

Value resendtx(const Array& params, bool fHelp)
{
    // A parameter is accepted and not read.
    if (fHelp || params.size() > 1)
        throw std::runtime_error("resendtx\n"
                                 "Re-send unconfirmed transactions.\n");
    ResendWalletTransactions(true);
    // Null says only that the call returned; it does not tell how many transactions were sent.
    return Value();
}

} // namespace

std::span<const CRPCCommand> WalletUpkeepRPCCommands()
{
    // Static because the returned span only points at the rows: an automatic array would be gone
    // once the function returns.
    static const CRPCCommand vRows[] = {
        //  name                     handler                  okSafeMode threadSafe reqWallet
        {"encryptwallet", &encryptwallet, false, false, true},
        {"walletpassphrase", &walletpassphrase, true, false, true},
        {"walletpassphrasechange", &walletpassphrasechange, false, false, true},
        {"walletlock", &walletlock, true, false, true},
        {"keypoolrefill", &keypoolrefill, true, false, true},
        {"backupwallet", &backupwallet, true, false, true},
        {"checkwallet", &checkwallet, false, true, true},
        {"repairwallet", &repairwallet, false, true, true},
        {"resendtx", &resendtx, false, true, true},
    };
    return vRows;
}
