// The node's wallet pointer.
#include "wallet/wallet.h"

CWallet* pwalletMain = nullptr;
