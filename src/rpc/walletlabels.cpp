// Labels: an account's receiving address and all its addresses, the label of
// one address and its change, and the groups of addresses whose common
// owner their use made public, with their balances.
#include "rpc/walletlabels.h"

#include "chain/base58.h"
#include "rpc/conversions.h"
#include "rpc/protocol.h"
#include "rpc/walletcommon.h"
#include "wallet/wallet.h"

#include <map>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Reads and edits the account labels that the wallet keeps per address in mapAddressBook, and
// reports which addresses past transactions have tied together. Account names and addresses from
// the caller go through AccountFromValue and AddressFromValue before the book is searched or
// changed. An account is just the label string stored under an address, so listing an account
// means comparing labels. The handlers with lock annotations rely on cs_main and cs_wallet being
// held already, while listaddressgroupings takes them itself. The table at the end binds each
// handler to its command name.
Value getaccountaddress(const Array& params, bool fHelp)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaccountaddress <account>\n"
                                 "Returns the current Zelvo address for receiving payments to this account.");
    const std::string strAccount = AccountFromValue(params[0]);
    return GetAccountAddress(strAccount).ToString();
}

Value getaddressesbyaccount(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaddressesbyaccount <account>\n"
                                 "Returns the list of addresses for the given account.");
    const std::string strAccount = AccountFromValue(params[0]);
    Array ret;
    // The book is keyed by address, so finding an account's addresses takes a full pass. An
    // account without addresses gives an empty array, not an error.
    for (const auto& [dest, strLabel] : pwalletMain->mapAddressBook)
        if (strLabel == strAccount) ret.emplace_back(CVexalonAddress(dest).ToString());
    return ret;
}

Value setaccount(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() < 1 || params.size() > 2)
        throw std::runtime_error("setaccount <ZelvoAddress> <account>\n"
                                 "Sets the account associated with the given address.");
    const CVexalonAddress address = AddressFromValue(params[0]);
    // With one parameter the address is filed under the empty account name instead of being
    // refused.
    const std::string strAccount = params.size() > 1 ? AccountFromValue(params[1]) : std::string();

    // The address may be its old account's receiving address: that account
    // gets a fresh one before this one leaves it.
    const auto mi = pwalletMain->mapAddressBook.find(address.Get());
    if (mi != pwalletMain->mapAddressBook.end()) {
        const std::string strOldAccount = mi->second;
        // The first call asks for the account's current address, the second, with true, for a new
        // one. Both must come before SetAddressBookName, because the old account is known only
        // from the entry that call rewrites.
        if (address == GetAccountAddress(strOldAccount))
            GetAccountAddress(strOldAccount, true);
    }
    pwalletMain->SetAddressBookName(address.Get(), strAccount);
    return Value();
}

Value getaccount(const Array& params, bool fHelp) EXCLUSIVE_LOCKS_REQUIRED(cs_main, pwalletMain->cs_wallet)
{
    if (fHelp || params.size() != 1)
        throw std::runtime_error("getaccount <ZelvoAddress>\n"
                                 "Returns the account associated with the given address.");
    const CVexalonAddress address = AddressFromValue(params[0]);
    // An address outside the book is answered with an empty name, so the caller cannot tell it
    // from one stored under the empty label.
    const auto mi = pwalletMain->mapAddressBook.find(address.Get());
    return mi != pwalletMain->mapAddressBook.end() ? mi->second : std::string();
}

Value listaddressgroupings(const Array& params, bool fHelp)
{
    if (fHelp)
        throw std::runtime_error("listaddressgroupings\n"
                                 "Lists groups of addresses which have had their common ownership\n"
                                 "made public by common use as inputs or as the resulting change\n"
                                 "in past transactions");

    std::map<CTxDestination, int64_t> balances;
    std::set<std::set<CTxDestination>> groupings;
    {
        // Held already where the dispatch runs the command.
        LOCK2(cs_main, pwalletMain->cs_wallet);
        // Both results are taken under one hold of the locks, so that balances and groups describe
        // the same wallet state.
        balances = pwalletMain->GetAddressBalances();
        groupings = pwalletMain->GetAddressGroupings();
    }
    Array ret;
    for (const std::set<CTxDestination>& grouping : groupings) {
        Array group;
        for (const CTxDestination& dest : grouping) {
            // Each address becomes an array of two or three items: the address, its balance and,
            // only when the book has it, its label. A reader must check the length before taking
            // the third.
            Array address;
            address.emplace_back(CVexalonAddress(dest).ToString());
            // The subscript yields 0 for an address that balances lacks, so such a member of the
            // group is still listed, with a zero amount.
            address.emplace_back(ValueFromAmount(balances[dest]));
            {
                LOCK(pwalletMain->cs_wallet);
                const auto mi = pwalletMain->mapAddressBook.find(dest);
                if (mi != pwalletMain->mapAddressBook.end()) address.emplace_back(mi->second);
            }
            group.emplace_back(std::move(address));
        }
        ret.emplace_back(std::move(group));
    }
    return ret;
}

} // namespace

std::span<const CRPCCommand> WalletLabelRPCCommands()
{
    // Static, because the returned span points into this table and must stay valid after the call.
    static const CRPCCommand vRows[] = {
        //  name                    handler                 okSafeMode threadSafe reqWallet
        {"getaccountaddress", &getaccountaddress, true, false, true},
        {"setaccount", &setaccount, true, false, true},
        {"getaccount", &getaccount, false, false, true},
        {"getaddressesbyaccount", &getaddressesbyaccount, true, false, true},
        {"listaddressgroupings", &listaddressgroupings, false, false, true},
    };
    return vRows;
}
