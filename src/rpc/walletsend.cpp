// The wallet's balances, the fee rate it pays and the amount it keeps out of
// staking.
#include "rpc/walletsend.h"

#include "chain/transaction.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "wallet/wallet.h"

#include <list>
#include <stdexcept>
#include <string>
#include <utility>

int64_t GetAllAccountsBalance(int nMinDepth)
{
    int64_t nBalance = 0;
    for (const auto& [hash, wtx] : pwalletMain->mapWallet) {
        if (!wtx.IsTrusted())
            continue;
        std::list<std::pair<CTxDestination, int64_t>> listReceived, listSent;
        int64_t nFee = 0;
        std::string strSentAccount;
        wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount);
        if (wtx.GetDepthInMainChain() >= nMinDepth && wtx.GetBlocksToMaturity() == 0)
            for (const auto& [dest, nValue] : listReceived) nBalance += nValue;
        for (const auto& [dest, nValue] : listSent) nBalance -= nValue;
        nBalance -= nFee;
    }
    return nBalance;
}

namespace {

Value getbalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("getbalance [account] [minconf=1]\n"
                                 "If [account] is not specified, returns the server's total available balance.\n"
                                 "If [account] is specified, returns the balance in the account.");

    if (params.empty())
        return ValueFromAmount(pwalletMain->GetBalance());

    const int nMinDepth = params.size() > 1 ? params[1].GetInt() : 1;
    if (params[0].GetStr() == "*")
        return ValueFromAmount(GetAllAccountsBalance(nMinDepth));

    EnsureAccountsEnabled();
    const std::string strAccount = AccountFromValue(params[0]);
    return ValueFromAmount(GetAccountBalance(strAccount, nMinDepth));
}

// The smallest fee rate settxfee takes, 0.001 coin.
constexpr int64_t MIN_SETTXFEE = 1'000;

Value settxfee(const Array& params, bool fHelp)
{
    static const char* const pszUsage = "settxfee <amount>\n"
                                        "<amount> is a real and is rounded to the nearest 0.01";
    if (fHelp || params.size() != 1)
        throw std::runtime_error(pszUsage);
    const int64_t nAmount = AmountFromValue(params[0]);
    if (nAmount < MIN_SETTXFEE)
        throw std::runtime_error(pszUsage);

    nTransactionFee = (nAmount / CENT) * CENT;
    return true;
}

Value reservebalance(const Array& params, bool fHelp)
{
    if (fHelp || params.size() > 2)
        throw std::runtime_error("reservebalance [<reserve> [amount]]\n"
                                 "<reserve> is true or false to turn balance reserve on or off.\n"
                                 "<amount> is a real and rounded to cent.\n"
                                 "Set reserve amount not participating in network protection.\n"
                                 "If no parameters provided current setting is printed.\n");

    if (!params.empty()) {
        if (params[0].GetBool()) {
            if (params.size() == 1)
                throw std::runtime_error("must provide amount to reserve balance.\n");
            nReserveBalance = (AmountFromValue(params[1]) / CENT) * CENT;
        } else {
            if (params.size() > 1)
                throw std::runtime_error("cannot specify amount to turn off reserve.\n");
            nReserveBalance = 0;
        }
    }

    // One read, so that both members describe the same value.
    const int64_t nReserve = nReserveBalance;
    Object result;
    result.emplace_back("reserve", nReserve > 0);
    result.emplace_back("amount", ValueFromAmount(nReserve));
    return result;
}

} // namespace

std::span<const CRPCCommand> WalletSendRPCCommands()
{
    static const CRPCCommand vRows[] = {
        //  name             handler           okSafeMode threadSafe reqWallet
        {"getbalance", &getbalance, false, false, true},
        {"settxfee", &settxfee, false, false, true},
        {"reservebalance", &reservebalance, false, true, true},
    };
    return vRows;
}
