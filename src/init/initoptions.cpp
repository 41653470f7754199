// Start-up's option settings and the implications between options.
#include "init/initoptions.h"

#include "chain/syncpoints.h"
#include "chain/transaction.h"
#include "chain/txdb.h"
#include "init/init.h"
#include "net/node.h"
#include "net/proxy.h"
#include "util/args.h"
#include "util/format.h"
#include "util/log.h"
#include "util/money.h"
#include "util/ui_interface.h"
#include "wallet/wallet.h"

#include <string>
#include <vector>

namespace {

// True for an option present with any value, including "0" or empty text.
bool IsGiven(const char* pszOption)
{
    return mapArgs.count(pszOption) != 0;
}

// Soft-sets the option and logs the implication when the value was stored.
void Imply(const char* pszOption, bool fValue, const char* pszWhy)
{
    if (SoftSetBoolArg(pszOption, fValue))
        LogPrintf("AppInit2 : parameter interaction: %s -> setting %s=%d\n", pszWhy, pszOption, fValue ? 1 : 0);
}

// The order of the rules decides conflicts, because a soft-set never replaces a value already
// stored. With both "-bind" and "-proxy" given, the first rule stores "-listen"=1 and the later
// attempt to store 0 has no effect.
void ApplyParameterInteraction()
{
    if (IsGiven("-bind"))
        Imply("-listen", true, "-bind set");

    const auto itConnect = mapMultiArgs.find("-connect");
    // The option must be in mapArgs and also have at least one value in mapMultiArgs before
    // anything is implied.
    if (IsGiven("-connect") && itConnect != mapMultiArgs.end() && !itConnect->second.empty()) {
        Imply("-dnsseed", false, "-connect set");
        Imply("-listen", false, "-connect set");
    }

    if (IsGiven("-proxy")) {
        Imply("-listen", false, "-proxy set");
        Imply("-discover", false, "-proxy set");
    }

    // Reads "-listen" after the rules above, so an implied 0 counts like one the user gave. With
    // only "-proxy", "-listen" and "-discover" are already 0 here, and just "-upnp" is newly
    // stored.
    if (!GetBoolArg("-listen", true)) {
        Imply("-upnp", false, "-listen=0");
        Imply("-discover", false, "-listen=0");
    }

    if (IsGiven("-externalip"))
        Imply("-discover", false, "-externalip set");

    if (GetBoolArg("-salvagewallet", false))
        Imply("-rescan", true, "-salvagewallet=1");
}

// Debug output needs at least one "-debug" value and no veto. The veto does not depend on
// position: "-debug=net" with "-debug=0" gives false in either order.
bool DebugRequested()
{
    const auto it = mapMultiArgs.find("-debug");
    if (it == mapMultiArgs.end() || it->second.empty())
        return false;
    if (GetBoolArg("-nodebug", false))
        return false;
    for (const std::string& strCategory : it->second) {
        if (strCategory == "0")
            return false;
    }
    return true;
}

// An amount option into a setting; false after the error box (the translated
// format, quoting the text) when the text is no amount, the setting unchanged.
bool ReadAmountOption(const char* pszOption, const std::string& strFormat, int64_t& nAmount)
{
    // The index operator would insert an empty entry for an absent option, so callers test IsGiven
    // first.
    const std::string& strText = mapArgs[pszOption];
    if (!ParseMoney(strText, nAmount))
        return InitError(strprintf(strFormat, strText));
    return true;
}

} // namespace

// Settings are written as they are read, so a failure at "-mininput" leaves the new transaction
// fee and all earlier settings in place.
bool AppInitOptions(bool& fDisableWallet)
{
    nAddrLifespan = static_cast<uint32_t>(GetArg("-addrlifespan", int64_t{7}));
    fFastIndex = GetBoolArg("-fastindex", true);
    nMinerSleep = static_cast<unsigned int>(GetArg("-minersleep", int64_t{500}));
    Checkpoints::nCheckpointPolicy = Checkpoints::CheckpointPolicyFromText(GetArg("-cppolicy", "strict"));

    // Must precede the steps that read the implied options: AppInitNetwork reads "-listen" and
    // "-discover", and the wallet step reads "-rescan".
    ApplyParameterInteraction();

    fDebug = DebugRequested();

    if (GetBoolArg("-debugnet", false))
        InitWarning(_("Warning: Deprecated argument -debugnet ignored, use -debug=net"));

    fServer = GetBoolArg("-server", false);
    // Without a GUI the server flag is forced on, even against "-server=0".
    if (!fHaveGUI)
        fServer = true;
    fPrintToConsole = GetBoolArg("-printtoconsole", false);
    fLogTimestamps = GetBoolArg("-logtimestamps", false);
    fDisableWallet = GetBoolArg("-disablewallet", false);

    if (IsGiven("-timeout")) {
        const int64_t nTimeout = GetArg("-timeout", int64_t{DEFAULT_CONNECT_TIMEOUT});
        // The range is checked on the 64-bit value, before the cast. 599999 is taken, while 0 and
        // 600000 leave the existing timeout without a message.
        if (nTimeout > 0 && nTimeout < 600000)
            nConnectTimeout = static_cast<int>(nTimeout);
    }

    if (IsGiven("-paytxfee")) {
        // A local copy takes the parsed amount, and the global changes only once parsing has
        // succeeded.
        int64_t nFee = nTransactionFee;
        if (!ReadAmountOption("-paytxfee", _("Invalid amount for -paytxfee=<amount>: '%s'"), nFee))
            return false;
        nTransactionFee = nFee;
        // The comparison is strict, so exactly 0.25 coin gives no warning. The fee is already
        // stored, and the warning does not reduce it.
        if (nFee > 0.25 * COIN)
            InitWarning(_("Warning: -paytxfee is set very high! This is the transaction fee you will pay if you "
                          "send a transaction."));
    }

    fConfChange = GetBoolArg("-confchange", false);
    fMinimizeCoinAge = GetBoolArg("-minimizecoinage", false);

    // Follows the same pattern as the fee: parse into a copy, then store.
    if (IsGiven("-mininput")) {
        int64_t nMinimum = nMinimumInputValue;
        if (!ReadAmountOption("-mininput", _("Invalid amount for -mininput=<amount>: '%s'"), nMinimum))
            return false;
        nMinimumInputValue = nMinimum;
    }
    return true;
}
