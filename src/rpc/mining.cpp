// The reward key of the mining commands.
#include "rpc/mining.h"

#include "wallet/wallet.h"

CReserveKey* pMiningRewardKey = nullptr;

void InitRPCMining()
{
    if (pwalletMain == nullptr)
        return;
    pMiningRewardKey = new CReserveKey(pwalletMain);
}

void ShutdownRPCMining()
{
    if (pMiningRewardKey == nullptr)
        return;
    pMiningRewardKey->ReturnKey();
    delete pMiningRewardKey;
    pMiningRewardKey = nullptr;
}
