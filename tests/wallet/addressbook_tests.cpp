// The address book on a real wallet file: labels written as "name" records
// (read back with db5.3_dump), the change signal for each, deletion, and a
// wallet without file.
#include "wallet/wallet.h"

#include "chain/base58.h"
#include "script/script.h"

#include "common/logcapture.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

using AddressChange = WalletNotifications::AddressChange;

std::vector<DbRecord> NameRecords(const std::vector<DbRecord>& records)
{
    std::vector<DbRecord> out;
    for (const DbRecord& record : records)
        if (record.first.compare(0, 5, SerString("name")) == 0) out.push_back(record);
    return out;
}

using AddressBookTest = WalletFileTest;

TEST_F(AddressBookTest, LabelsAreWrittenAndAnnounced)
{
    CKey key;
    key.MakeNewKey(true);
    wallet->AddKey(key);
    const CTxDestination mine = key.GetPubKey().GetID();
    const CTxDestination theirs = CScriptID(CScript() << OP_1);
    const std::string textMine = CVexalonAddress(mine).ToString();
    const std::string textTheirs = CVexalonAddress(theirs).ToString();
    WalletNotifications notes(*wallet);

    EXPECT_TRUE(wallet->SetAddressBookName(mine, "savings"));
    const unsigned int nBefore = nWalletDBUpdated;
    EXPECT_TRUE(wallet->SetAddressBookName(mine, "savings"));  // the same label: an update, written again
    EXPECT_EQ(nWalletDBUpdated, nBefore + 1);
    EXPECT_TRUE(wallet->SetAddressBookName(theirs, ""));       // an empty label is a label
    EXPECT_EQ(notes.vAddress, (std::vector<AddressChange>{{mine, "savings", true, CT_NEW},
                                                          {mine, "savings", true, CT_UPDATED},
                                                          {theirs, "", false, CT_NEW}}));
    EXPECT_EQ(wallet->mapAddressBook, (std::map<CTxDestination, std::string>{{mine, "savings"}, {theirs, ""}}));

    // Key: the type, then the address's Base58Check text as a string.
    ASSERT_LT(textMine.size(), 253u);
    std::vector<DbRecord> expected = {{SerString("name") + SerString(textMine), SerString("savings")},
                                      {SerString("name") + SerString(textTheirs), SerString("")}};
    EXPECT_EQ(NameRecords(Records()), Sorted(expected));

    // Deleting announces an empty label, whether or not the address was there.
    notes.Clear();
    EXPECT_TRUE(wallet->DelAddressBookName(mine));
    EXPECT_TRUE(wallet->DelAddressBookName(mine));
    EXPECT_EQ(notes.vAddress,
              (std::vector<AddressChange>{{mine, "", true, CT_DELETED}, {mine, "", true, CT_DELETED}}));
    EXPECT_EQ(NameRecords(Records()), (std::vector<DbRecord>{{SerString("name") + SerString(textTheirs), SerString("")}}));
    EXPECT_EQ(wallet->mapAddressBook.count(mine), 0u);
}

TEST(AddressBook, WalletWithoutFile)
{
    CWallet wallet;
    WalletNotifications notes(wallet);
    const CTxDestination dest = CScriptID(CScript() << OP_1);
    EXPECT_FALSE(wallet.SetAddressBookName(dest, "label"));
    EXPECT_EQ(wallet.mapAddressBook.at(dest), "label");
    EXPECT_FALSE(wallet.DelAddressBookName(dest));
    EXPECT_TRUE(wallet.mapAddressBook.empty());
    EXPECT_EQ(notes.vAddress, (std::vector<AddressChange>{{dest, "label", false, CT_NEW}, {dest, "", false, CT_DELETED}}));
}

} // namespace
