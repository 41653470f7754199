// The block index and the wallet at start-up.
#include "init/initload.h"

#include "chain/block.h"
#include "chain/blockfile.h"
#include "chain/blockindex.h"
#include "chain/blockload.h"
#include "chain/chainstate.h"
#include "chain/txdb.h"
#include "chain/walletinterface.h"
#include "init/init.h"
#include "util/args.h"
#include "util/clock.h"
#include "util/log.h"
#include "util/random.h"
#include "util/shutdown.h"
#include "util/ui_interface.h"
#include "util/version.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <algorithm>
#include <climits>
#include <exception>

namespace {

// The diagnostic load: nothing is written, and whatever happens start-up ends.
void LoadBlockIndexTest()
{
    try {
        CTxDB txdb("r");
        if (!txdb.LoadBlockIndex())
            LogPrintf("LoadBlockIndex() failed\n");
        PrintBlockTree();
        txdb.Close();
    } catch (const std::exception& e) {
        LogPrintf("LoadBlockIndex() : %s\n", e.what());
    }
}

// Logs every indexed block whose hash starts with strPrefix.
void PrintBlocksMatching(const std::string& strPrefix)
{
    int nFound = 0;
    for (const BlockMap::value_type& item : mapBlockIndex) {
        if (item.first.ToString().compare(0, strPrefix.size(), strPrefix) != 0)
            continue;
        CBlock block;
        block.ReadFromDisk(item.second);
        block.BuildMerkleTree();
        LogPrintf("%s\n", block.ToString());
        nFound++;
    }
    if (nFound == 0)
        LogPrintf("No blocks matching %s were found\n", strPrefix);
}

// The wallet's first run: a default key with an empty label, and the tip as
// the block the wallet has seen.
void SetUpNewWallet(CWallet& wallet, std::ostringstream& strErrors)
{
    RandAddSeed();
    CPubKey newDefaultKey;
    if (wallet.GetKeyFromPool(newDefaultKey)) {
        wallet.SetDefaultKey(newDefaultKey);
        if (!wallet.SetAddressBookName(wallet.vchDefaultKey.GetID(), ""))
            strErrors << _("Cannot write default address") << "\n";
    }
    LOCK(cs_main);
    wallet.SetBestChain(CBlockLocator(pindexBest));
}

// The block from which the wallet must be rescanned to be in step with the
// chain.
CBlockIndex* RescanStart(const std::string& strWalletFileName)
{
    if (GetBoolArg("-rescan", false))
        return pindexGenesisBlock;
    CBlockLocator locator;
    bool fLocator;
    {
        CWalletDB walletdb(strWalletFileName, "r+");
        fLocator = walletdb.ReadBestBlock(locator);
    }
    LOCK(cs_main);
    return fLocator ? locator.GetBlockIndex() : pindexGenesisBlock;
}

} // namespace

bool AppInitBlockIndex()
{
    if (GetBoolArg("-loadblockindextest", false)) {
        LoadBlockIndexTest();
        return false;
    }

    uiInterface.InitMessage(_("Loading block index..."));
    const int64_t nStart = GetTimeMillis();
    bool fLoaded = false;
    try {
        fLoaded = LoadBlockIndex();
    } catch (const std::exception& e) {
        // A record that does not parse, or a database that does not open: the
        // same to the user as an index that does not load.
        LogPrintf("LoadBlockIndex() : %s\n", e.what());
    }
    if (!fLoaded)
        return InitError(_("Error loading blkindex.dat"));

    if (fRequestShutdown) {
        LogPrintf("Shutdown requested. Exiting.\n");
        return false;
    }
    LogPrintf(" block index %15dms\n", GetTimeMillis() - nStart);

    if (GetBoolArg("-printblockindex", false) || GetBoolArg("-printblocktree", false)) {
        PrintBlockTree();
        return false;
    }
    if (mapArgs.count("-printblock")) {
        PrintBlocksMatching(mapArgs["-printblock"]);
        return false;
    }
    return true;
}

bool AppInitWallet(bool fDisableWallet, const std::string& strWalletFileName, std::ostringstream& strErrors)
{
    if (fDisableWallet) {
        pwalletMain = nullptr;
        LogPrintf("Wallet disabled!\n");
        return true;
    }

    uiInterface.InitMessage(_("Loading wallet..."));
    int64_t nStart = GetTimeMillis();
    bool fFirstRun = true;
    pwalletMain = new CWallet(strWalletFileName);
    const DBErrors nLoadWalletRet = pwalletMain->LoadWallet(fFirstRun);
    bool fRefused = false;
    switch (nLoadWalletRet) {
    case DB_LOAD_OK:
        break;
    case DB_CORRUPT:
        strErrors << _("Error loading wallet.dat: Wallet corrupted") << "\n";
        fRefused = true;
        break;
    case DB_NONCRITICAL_ERROR:
        InitWarning(_("Warning: error reading wallet.dat! All keys read correctly, but transaction data or "
                      "address book entries might be missing or incorrect."));
        break;
    case DB_TOO_NEW:
        strErrors << _("Error loading wallet.dat: Wallet requires newer version of Zelvo") << "\n";
        fRefused = true;
        break;
    case DB_NEED_REWRITE:
        strErrors << _("Wallet needed to be rewritten: restart Zelvo to complete") << "\n";
        LogPrintf("%s", strErrors.str());
        return InitError(strErrors.str());
    default:
        strErrors << _("Error loading wallet.dat") << "\n";
        fRefused = true;
    }
    if (fRefused) {
        // A wallet whose load was refused is never written: not upgraded, not
        // set up, not rescanned, and the stop neither stores the tip in it nor
        // flushes it (its database logs stay), so its file is as it was.
        LogPrintf("%s", strErrors.str());
        bitdb.CloseDb(strWalletFileName);
        delete pwalletMain;
        pwalletMain = nullptr;
        return true;
    }

    if (GetBoolArg("-upgradewallet", fFirstRun)) {
        // A version beyond the int range can only mean "anything".
        int nMaxVersion = static_cast<int>(std::clamp<int64_t>(GetArg("-upgradewallet", int64_t(0)), INT_MIN, INT_MAX));
        if (nMaxVersion == 0) {
            LogPrintf("Performing wallet upgrade to %i\n", FEATURE_LATEST);
            nMaxVersion = CLIENT_VERSION;
            pwalletMain->SetMinVersion(FEATURE_LATEST);
        } else {
            LogPrintf("Allowing wallet upgrade up to %i\n", nMaxVersion);
        }
        if (nMaxVersion < pwalletMain->GetVersion())
            strErrors << _("Cannot downgrade wallet") << "\n";
        pwalletMain->SetMaxVersion(nMaxVersion);
    }

    if (fFirstRun)
        SetUpNewWallet(*pwalletMain, strErrors);

    LogPrintf("%s", strErrors.str());
    LogPrintf(" wallet      %15dms\n", GetTimeMillis() - nStart);

    RegisterWallet(pwalletMain);

    CBlockIndex* pindexRescan = RescanStart(strWalletFileName);
    int nTipHeight;
    {
        LOCK(cs_main);
        if (pindexRescan == nullptr || pindexBest == nullptr || pindexBest == pindexRescan ||
            pindexBest->nHeight <= pindexRescan->nHeight)
            return true;
        nTipHeight = pindexBest->nHeight;
    }
    uiInterface.InitMessage(_("Rescanning..."));
    LogPrintf("Rescanning last %i blocks (from block %i)...\n", nTipHeight - pindexRescan->nHeight,
              pindexRescan->nHeight);
    nStart = GetTimeMillis();
    pwalletMain->ScanForWalletTransactions(pindexRescan, true);
    LogPrintf(" rescan      %15dms\n", GetTimeMillis() - nStart);
    {
        LOCK(cs_main);
        pwalletMain->SetBestChain(CBlockLocator(pindexBest));
    }
    nWalletDBUpdated++;
    return true;
}
