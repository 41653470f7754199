// The address book: labels of the wallet's own addresses and of the addresses
// it pays to; a label is also the address's account name.
#include "wallet/wallet.h"

#include "chain/base58.h"
#include "script/standard.h"

bool CWallet::SetAddressBookName(const CTxDestination& address, const std::string& strName)
{
    bool fUpdated;
    {
        LOCK(cs_wallet);
        fUpdated = mapAddressBook.count(address) != 0;
        mapAddressBook[address] = strName;
    }
    NotifyAddressBookChanged(this, address, strName, ::IsMine(*this, address), fUpdated ? CT_UPDATED : CT_NEW);
    if (!fFileBacked) return false;
    CWalletDB walletdb(strWalletFile);
    return walletdb.WriteName(CVexalonAddress(address).ToString(), strName);
}

bool CWallet::DelAddressBookName(const CTxDestination& address)
{
    {
        LOCK(cs_wallet);
        mapAddressBook.erase(address);
    }
    NotifyAddressBookChanged(this, address, "", ::IsMine(*this, address), CT_DELETED);
    if (!fFileBacked) return false;
    CWalletDB walletdb(strWalletFile);
    return walletdb.EraseName(CVexalonAddress(address).ToString());
}
