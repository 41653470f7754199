// The wallet file's records on a real Berkeley DB file: their key and value
// bytes as db5.3_dump reads them, the writers' overwrite rules and change
// count, the accounting entries with their hidden tail, the listing of an
// account's entries and the numbering of unordered items.
#include "wallet/walletdb.h"

#include "chain/blockindex.h"
#include "script/crypter.h"
#include "util/clock.h"
#include "util/version.h"
#include "wallet/wallet.h"

#include "common/logcapture.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

namespace {

// Writes wallet records through CWalletDB, dumps the file and compares the raw bytes with strings
// assembled by hand. The small helpers build those expected strings without the serializer under
// test, so an unintended change of format shows up as a mismatch. Where the writers cannot produce
// a record, CDBProbe puts it in the file directly. Handles that wrote are closed before the dump
// is taken, and the global nWalletDBUpdated is judged by its difference around a call, not by its
// value.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// Shifting the number out byte by byte, lowest first, fixes the order whatever the host's is: 3
// becomes 03 followed by seven zero bytes.
std::string Le64(uint64_t n)
{
    std::string out;
    for (int i = 0; i < 8; i++) out += static_cast<char>((n >> (8 * i)) & 0xff);
    return out;
}

// The explicit length keeps zero bytes, at which a plain C string would end.
std::string Bytes(const unsigned char* p, size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

// The element count is passed on as the byte count, so this fits only contiguous containers of
// one-byte elements, such as scripts, private keys and byte vectors.
template <typename Container>
std::string Bytes(const Container& c)
{
    return Bytes(reinterpret_cast<const unsigned char*>(c.data()), c.size());
}

// A byte string with its CompactSize length (all lengths here are below 253
// unless noted).
std::string SerBytes(const std::string& s)
{
    if (s.size() < 253) return SerString(s);
    // From 253 on, the length is a marker byte and two bytes, low byte first: 279 is 0x0117 and
    // gives fd 17 01. Two bytes carry lengths up to 65535.
    return std::string("\xfd", 1) + static_cast<char>(s.size() & 0xff) + static_cast<char>(s.size() >> 8) + s;
}

// Double SHA-256 through OpenSSL, apart from the node's own hashing.
std::string DoubleSha256(const std::string& data)
{
    unsigned char h1[32], h2[32];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), h1, &n, EVP_sha256(), nullptr);
    // The second pass hashes the 32 raw bytes of the first digest, not their hex text.
    EVP_Digest(h1, sizeof(h1), h2, &n, EVP_sha256(), nullptr);
    return Bytes(h2, 32);
}

// The bare key without a length. Record fields wrap it in SerBytes, while the checksum of a "key"
// record is taken over the bare bytes.
std::string PubKeyBytes(const CPubKey& pub) { return Bytes(pub.begin(), pub.size()); }

using WalletDbTest = WalletFileTest;

// Each row of the table pairs one writer with the exact records it must leave. The rows run one
// after another on the same file, and their records pile up in one expected list that is compared
// with the whole file at the end, so a stray extra record fails the test too.
TEST_F(WalletDbTest, RecordsByteForByte)
{
    CKey key;
    key.MakeNewKey(true);
    const CPubKey pub = key.GetPubKey();
    const std::string pubField = SerBytes(PubKeyBytes(pub));
    const CPrivKey priv = key.GetPrivKey();

    CKeyPool keypool(pub);
    // A fixed time makes the bytes of the "pool" value predictable.
    keypool.nTime = 1'500'000'000;
    CMasterKey mkey;
    mkey.vchCryptedKey = std::vector<unsigned char>(48, 0xc1);
    mkey.vchSalt = std::vector<unsigned char>(8, 0x5a);
    CScript redeem = CScript() << OP_1 << std::vector<unsigned char>(pub.begin(), pub.end()) << OP_1 << OP_CHECKMULTISIG;
    const CScriptID scriptId(redeem);
    CBlockLocator locator(std::vector<uint256>{uint256(7), uint256(9)});
    CAccount account;
    account.vchPubKey = pub;
    CWalletTx wtx;
    wtx.vout.push_back(CTxOut(5, CScript() << OP_1));

    // These four bytes are the whole value of the "version" record and also lead the "pool",
    // "bestblock" and "acc" values.
    const std::string version = Le32(CLIENT_VERSION);
    struct Case {
        const char* name;
        std::function<bool(CWalletDB&)> write;
        unsigned int nUpdates;  // what the write adds to nWalletDBUpdated
        std::vector<DbRecord> records;
    };
    // Literals holding zero bytes need their length: the "pool" key is 1 + 4 + 8 = 13 bytes.
    // "\x0a" stands apart from "defaultkey" because the d, e, f and a that follow would be read as
    // more hex digits. The "key" row leaves two records but counts as one update, and "minversion"
    // and "acc" are written without being counted.
    const Case cases[] = {
        {"name", [&](CWalletDB& db) { return db.WriteName("ZaddrText", "savings"); }, 1,
         {{SerString("name") + SerString("ZaddrText"), SerString("savings")}}},
        {"pool", [&](CWalletDB& db) { return db.WritePool(5, keypool); }, 1,
         {{std::string("\x04pool\x05\0\0\0\0\0\0\0", 13), version + Le64(1'500'000'000) + pubField}}},
        {"defaultkey", [&](CWalletDB& db) { return db.WriteDefaultKey(pub); }, 1,
         {{"\x0a" "defaultkey", pubField}}},
        {"key", [&](CWalletDB& db) { return db.WriteKey(pub, priv, CKeyMetadata(1'234)); }, 1,
         {{SerString("key") + pubField,
           SerBytes(Bytes(priv)) + DoubleSha256(PubKeyBytes(pub) + Bytes(priv))},
          {SerString("keymeta") + pubField, Le32(1) + Le64(1'234)}}},
        {"mkey", [&](CWalletDB& db) { return db.WriteMasterKey(7, mkey); }, 1,
         {{SerString("mkey") + Le32(7),
           SerBytes(std::string(48, '\xc1')) + SerBytes(std::string(8, '\x5a')) + Le32(0) + Le32(25'000) +
               SerBytes("")}}},
        {"cscript", [&](CWalletDB& db) { return db.WriteCScript(scriptId, redeem); }, 1,
         {{SerString("cscript") + Bytes(scriptId.begin(), 20), SerBytes(Bytes(redeem))}}},
        {"bestblock", [&](CWalletDB& db) { return db.WriteBestBlock(locator); }, 1,
         {{SerString("bestblock"), version + "\x02" + Bytes(uint256(7).begin(), 32) + Bytes(uint256(9).begin(), 32)}}},
        {"orderposnext", [&](CWalletDB& db) { return db.WriteOrderPosNext(3); }, 1,
         {{SerString("orderposnext"), Le64(3)}}},
        {"minversion", [&](CWalletDB& db) { return db.WriteMinVersion(60000); }, 0,
         {{SerString("minversion"), Le32(60000)}}},
        {"acc", [&](CWalletDB& db) { return db.WriteAccount("acct", account); }, 0,
         {{SerString("acc") + SerString("acct"), version + pubField}}},
    };

    std::vector<DbRecord> expected = {{SerString("version"), version}};  // made with the file
    for (const Case& c : cases) {
        CWalletDB db(TEST_WALLET_FILE);
        const unsigned int nBefore = nWalletDBUpdated;
        EXPECT_TRUE(c.write(db)) << c.name;
        EXPECT_EQ(nWalletDBUpdated - nBefore, c.nUpdates) << c.name;
        expected.insert(expected.end(), c.records.begin(), c.records.end());
    }
    {
        // Written outside the table because only its key is checked here; its value is not
        // compared byte for byte.
        CWalletDB db(TEST_WALLET_FILE);
        EXPECT_TRUE(db.WriteTx(uint256(42), wtx));
    }

    // The file holds exactly these records, in the B-tree's key order: by the
    // length of the type name, then by name, so "tx" comes before "key" and
    // "pool" before "keymeta".
    std::vector<DbRecord> records = Records();
    // Stops the test here if the dump is empty, since records[0] is read next.
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].first, SerString("tx") + Bytes(uint256(42).begin(), 32));
    // With the transaction taken out, all that remains must match in both key and value. The
    // expected list is sorted first because the table is not in key order.
    records.erase(records.begin());
    EXPECT_EQ(records, Sorted(expected));
    std::vector<std::string> vTypes;
    // A key's first byte is the length of its type name, so the name is cut out by it: from
    // "\x04pool" and a number, four characters starting at index 1.
    for (const DbRecord& record : Records()) vTypes.push_back(record.first.substr(1, record.first[0]));
    EXPECT_EQ(vTypes, (std::vector<std::string>{"tx", "acc", "key", "mkey", "name", "pool", "cscript", "keymeta",
                                                "version", "bestblock", "defaultkey", "minversion", "orderposnext"}));
    {
        // A cursor of our own meets them in the same order.
        CDBProbe probe(TEST_WALLET_FILE);
        EXPECT_EQ(probe.AllRecords(), Records());
    }

    // The readers give back what was written; an absent account reads as
    // false with no key.
    CWalletDB db(TEST_WALLET_FILE);
    CKeyPool poolRead;
    ASSERT_TRUE(db.ReadPool(5, poolRead));
    EXPECT_EQ(poolRead.nTime, 1'500'000'000);
    EXPECT_EQ(poolRead.vchPubKey, pub);
    EXPECT_FALSE(db.ReadPool(6, poolRead));
    CBlockLocator locatorRead;
    ASSERT_TRUE(db.ReadBestBlock(locatorRead));
    EXPECT_EQ(locatorRead.vHave, locator.vHave);
    CAccount accountRead;
    ASSERT_TRUE(db.ReadAccount("acct", accountRead));
    EXPECT_EQ(accountRead.vchPubKey, pub);
    // accountRead still holds the key from the read before, so the next check shows that a failed
    // read clears it and does not leave the old key behind.
    EXPECT_FALSE(db.ReadAccount("none", accountRead));
    EXPECT_FALSE(accountRead.vchPubKey.IsValid());
}

// A second write for the same public key must fail and leave the file as it was. The metadata
// counts as well: the refused call carries time 2, and the unchanged dump shows that "keymeta"
// still says 1.
TEST_F(WalletDbTest, KeyRecordsAreNotOverwritten)
{
    CKey key, other;
    key.MakeNewKey(false);
    other.MakeNewKey(false);
    const CPubKey pub = key.GetPubKey();
    {
        CWalletDB db(TEST_WALLET_FILE);
        ASSERT_TRUE(db.WriteKey(pub, key.GetPrivKey(), CKeyMetadata(1)));
    }
    const std::vector<DbRecord> before = Records();
    {
        // The uncompressed key's DER form is long enough for a 3-byte length.
        const std::string priv = Bytes(key.GetPrivKey());
        // At 279 bytes the length passes 252, so the expected record below goes through the longer
        // form in SerBytes.
        ASSERT_EQ(priv.size(), 279u);
        EXPECT_TRUE(std::count(before.begin(), before.end(),
                               DbRecord(SerString("key") + SerBytes(PubKeyBytes(pub)),
                                        SerBytes(priv) + DoubleSha256(PubKeyBytes(pub) + priv))));
    }

    CWalletDB db(TEST_WALLET_FILE);
    const unsigned int nBefore = nWalletDBUpdated;
    // The private key belongs to another key pair; if this write went through, the stored key
    // would no longer match its public key.
    EXPECT_FALSE(db.WriteKey(pub, other.GetPrivKey(), CKeyMetadata(2)));
    EXPECT_EQ(nWalletDBUpdated, nBefore + 1);  // counted although refused
    db.Close();
    EXPECT_EQ(Records(), before);
}

// Encrypting one key must remove both of its plain records, "key" and "wkey", and leave the other
// key's records alone.
TEST_F(WalletDbTest, CryptedKeyReplacesThePlainForms)
{
    CKey key, keep;
    key.MakeNewKey(true);
    keep.MakeNewKey(true);
    const std::string pubField = SerBytes(PubKeyBytes(key.GetPubKey()));
    {
        CWalletDB db(TEST_WALLET_FILE);
        ASSERT_TRUE(db.WriteKey(key.GetPubKey(), key.GetPrivKey(), CKeyMetadata(10)));
        ASSERT_TRUE(db.WriteKey(keep.GetPubKey(), keep.GetPrivKey(), CKeyMetadata(11)));
        // The "wkey" record is put in through the probe, giving the key a second plain form that
        // has to go.
        CDBProbe probe(TEST_WALLET_FILE);
        CWalletKey wkey;
        wkey.vchPrivKey = key.GetPrivKey();
        ASSERT_TRUE(probe.Write(std::make_pair(std::string("wkey"), key.GetPubKey()), wkey));
    }
    const std::vector<unsigned char> vchCrypted(48, 0xee);
    {
        CWalletDB db(TEST_WALLET_FILE);
        EXPECT_TRUE(db.WriteCryptedKey(key.GetPubKey(), vchCrypted, CKeyMetadata(12)));
    }

    std::vector<DbRecord> forKey;
    size_t nOthers = 0;
    for (const DbRecord& record : Records()) {
        // Searching for the serialized public key anywhere in the record's key finds that key's
        // records whatever their type, so a plain form left behind would be caught here.
        if (record.first.find(pubField) != std::string::npos)
            forKey.push_back(record);
        else
            nOthers++;
    }
    // Two records remain for the key, and its metadata has been overwritten: the time has gone
    // from 10 to 12.
    EXPECT_EQ(forKey, (std::vector<DbRecord>{{SerString("ckey") + pubField, SerBytes(Bytes(vchCrypted))},
                                             {SerString("keymeta") + pubField, Le32(1) + Le64(12)}}));
    EXPECT_EQ(nOthers, 3u);  // version, and the other key's "key" and "keymeta"

    // "ckey" is never overwritten: a second encryption of the key fails.
    CWalletDB db(TEST_WALLET_FILE);
    EXPECT_FALSE(db.WriteCryptedKey(key.GetPubKey(), std::vector<unsigned char>(48, 0x11), CKeyMetadata(13)));
}

// Builds an entry with a fixed time and counterpart account, so tests give only what matters to
// them. A position of -1 means that none has been assigned.
CAccountingEntry Entry(const std::string& strAccount, int64_t nCreditDebit, const std::string& strComment = "",
                       int64_t nOrderPos = -1)
{
    CAccountingEntry entry;
    entry.strAccount = strAccount;
    entry.nCreditDebit = nCreditDebit;
    entry.nTime = 1'600'000'000;
    entry.strOtherAccount = "other";
    entry.strComment = strComment;
    entry.nOrderPos = nOrderPos;
    return entry;
}

// The account and the entry number are part of the key, not the value. The number is stored low
// byte first, so the file's order is not numeric: 256 (00 01 ...) comes before 1 (01 00 ...).
std::string AcentryKey(const std::string& strAccount, uint64_t nEntryNo)
{
    return SerString("acentry") + SerString(strAccount) + Le64(nEntryNo);
}

// Checks the stored bytes, the entry as read back and a second write of what was read. The
// position and map values have no field of their own: they follow the comment text after a NUL
// byte, and the reader must separate them again.
TEST_F(WalletDbTest, AccountingEntryCarriesItsTailInTheComment)
{
    // Everything in the value ahead of the comment: version, amount, time and the other account,
    // the same for all cases.
    const std::string head = Le32(CLIENT_VERSION) + Le64(25) + Le64(1'600'000'000) + SerString("other");
    struct Case {
        const char* name;
        int64_t nOrderPos;
        std::map<std::string, std::string> mapValue;
        std::string vchExtra;
        std::string storedComment;  // the comment field as stored
    };
    // Position 7 is stored as one more map pair, n with the text "7": "hi", NUL, a count of 1 and
    // two strings of length 1 make 2 + 1 + 1 + 2 + 2 = 8 bytes. With a map of its own the count
    // becomes 2, and the extra bytes follow unprefixed, 15 in all. With nothing to add, not even
    // the NUL is written. Literals are split before 7, a and b, which would extend the hex escape.
    const Case cases[] = {
        {"order position", 7, {}, "", std::string("hi\0\x01\x01n\x01" "7", 8)},
        {"no position", -1, {}, "", "hi"},
        {"map and extra bytes", 7, {{"a", "b"}}, "xyz", std::string("hi\0\x02\x01" "a\x01" "b\x01n\x01" "7xyz", 15)},
    };
    uint64_t nEntryNo = 1;
    for (const Case& c : cases) {
        CAccountingEntry entry = Entry("acct", 25, "hi", c.nOrderPos);
        entry.mapValue = c.mapValue;
        entry.vchExtra = c.vchExtra;
        {
            CWalletDB db(TEST_WALLET_FILE);
            ASSERT_TRUE(db.WriteAccountingEntry(nEntryNo, entry)) << c.name;
        }
        // The entry itself is as before the write.
        EXPECT_EQ(entry.strComment, "hi") << c.name;
        EXPECT_EQ(entry.mapValue, c.mapValue) << c.name;

        const std::vector<DbRecord> records = Records();
        const auto it = std::find_if(records.begin(), records.end(),
                                     [&](const DbRecord& r) { return r.first == AcentryKey("acct", nEntryNo); });
        ASSERT_NE(it, records.end()) << c.name;
        EXPECT_EQ(it->second, head + SerString(c.storedComment)) << c.name;

        CWalletDB db(TEST_WALLET_FILE);
        std::list<CAccountingEntry> entries;
        db.ListAccountCreditDebit("acct", entries);
        // The cases share one account, so entry n sees n entries listed. Numbers 1 to 3 differ in
        // their lowest byte and sort as written, which puts the newest at the back.
        ASSERT_EQ(entries.size(), nEntryNo) << c.name;
        const CAccountingEntry& read = entries.back();
        EXPECT_EQ(read.strComment, "hi") << c.name;
        EXPECT_EQ(read.nOrderPos, c.nOrderPos) << c.name;
        // The map comes back without the pair added for the position, so that pair stays a matter
        // of storage.
        EXPECT_EQ(read.mapValue, c.mapValue) << c.name;
        EXPECT_EQ(read.vchExtra, c.vchExtra) << c.name;
        EXPECT_EQ(read.nEntryNo, nEntryNo) << c.name;
        EXPECT_EQ(read.strAccount, "acct") << c.name;
        EXPECT_EQ(read.nCreditDebit, 25) << c.name;
        EXPECT_EQ(read.strOtherAccount, "other") << c.name;

        // Written back as read, the bytes do not change.
        ASSERT_TRUE(db.WriteAccountingEntry(nEntryNo, read)) << c.name;
        db.Close();
        const std::vector<DbRecord> again = Records();
        EXPECT_TRUE(std::count(again.begin(), again.end(), *it)) << c.name;
        nEntryNo++;
    }

    // A tail that ends inside its map cannot be read.
    {
        CDBProbe probe(TEST_WALLET_FILE);
        CDataStream ssValue(SER_DISK, CLIENT_VERSION);
        ssValue.write(head.data(), head.size());
        // The tail announces two pairs but ends after the first one's key "a", so the reader runs
        // out of data while looking for its value.
        const std::string stored = SerString(std::string("hi\0\x02\x01" "a", 6));
        ssValue.write(stored.data(), stored.size());
        ASSERT_TRUE(probe.Write(std::make_tuple(std::string("acentry"), std::string("bad"), uint64_t(1)), ssValue));
    }
    CWalletDB db(TEST_WALLET_FILE);
    std::list<CAccountingEntry> entries;
    EXPECT_THROW(db.ListAccountCreditDebit("bad", entries), std::ios_base::failure);
}

// A NUL marks where the comment ends and the tail begins, so a comment holding one could not be
// told from a comment with a tail. Both forms of the writer must refuse it, the one that picks the
// next number and the one given a number.
TEST_F(WalletDbTest, CommentWithNulIsRefused)
{
    nAccountingEntryNumber = 9;  // as the loader leaves it after a file whose highest entry is 9
    CWalletDB db(TEST_WALLET_FILE);
    std::string log = Logged([&] {
        EXPECT_FALSE(db.WriteAccountingEntry(Entry("", 1, std::string("a\0b", 3))));
        EXPECT_FALSE(db.WriteAccountingEntry(3, Entry("", 1, std::string("\0", 1))));
    });
    EXPECT_TRUE(Contains(log, "ERROR: WriteAccountingEntry() : comment holds a NUL byte")) << log;
    // The refused write used up no number, so the next good entry gets 10, not 11.
    EXPECT_EQ(nAccountingEntryNumber, 9u);
    EXPECT_TRUE(db.WriteAccountingEntry(Entry("", 1, "fine")));
    EXPECT_EQ(nAccountingEntryNumber, 10u);
    db.Close();

    std::vector<std::string> vAcentryKeys;
    for (const DbRecord& record : Records())
        if (record.first.compare(0, 8, SerString("acentry")) == 0) vAcentryKeys.push_back(record.first);
    // Only the accepted entry is in the file: nothing under number 3, which the second refused
    // call asked for.
    EXPECT_EQ(vAcentryKeys, std::vector<std::string>{AcentryKey("", 10)});
}

TEST_F(WalletDbTest, ListingAndSummingAccounts)
{
    CWalletDB db(TEST_WALLET_FILE);
    std::list<CAccountingEntry> entries;
    // So far the file holds only "version", whose key sorts after any "acentry" key; the listing
    // must not take it for an entry. "*" asks for all accounts, while "" is the account with the
    // empty name.
    db.ListAccountCreditDebit("*", entries);
    EXPECT_TRUE(entries.empty());
    db.ListAccountCreditDebit("", entries);
    EXPECT_TRUE(entries.empty());

    ASSERT_TRUE(db.WriteAccountingEntry(1, Entry("", 5)));
    ASSERT_TRUE(db.WriteAccountingEntry(256, Entry("", -3)));
    ASSERT_TRUE(db.WriteAccountingEntry(2, Entry("a", 7)));
    ASSERT_TRUE(db.WriteAccountingEntry(3, Entry("b", 11)));
    ASSERT_TRUE(db.WriteName("zzz", "after the entries"));

    struct Case {
        const char* account;
        std::vector<std::pair<std::string, uint64_t>> listed;  // in order
        int64_t nSum;
    };
    // Entries come in key order, by account and then by the number's bytes, which is why 256 is
    // listed before 1. The sums follow: 5 - 3 = 2 for "", and 2 + 7 + 11 = 20 for all. An account
    // without entries sums to 0.
    const Case cases[] = {
        {"*", {{"", 256}, {"", 1}, {"a", 2}, {"b", 3}}, 20},
        {"", {{"", 256}, {"", 1}}, 2},
        {"a", {{"a", 2}}, 7},
        {"c", {}, 0},
    };
    for (const Case& c : cases) {
        entries.clear();
        db.ListAccountCreditDebit(c.account, entries);
        std::vector<std::pair<std::string, uint64_t>> listed;
        for (const CAccountingEntry& entry : entries) listed.emplace_back(entry.strAccount, entry.nEntryNo);
        EXPECT_EQ(listed, c.listed) << c.account;
        EXPECT_EQ(db.GetAccountCreditDebit(c.account), c.nSum) << c.account;
    }
}

// The reorder must merge wallet transactions and accounting entries into one sequence by time,
// give the unplaced item a position and move the later ones up.
TEST_F(WalletDbTest, ReorderGivesPositionsByTime)
{
    // In time order: A (no position), B (0), C (1).
    auto addTx = [&](uint32_t nTimeReceived, int64_t nOrderPos) {
        CWalletTx wtx(wallet.get(), CTransaction());
        // The time is part of the hash; with equal times the second emplace would find the first
        // transaction and return that one.
        wtx.nTime = nTimeReceived;  // distinct transactions
        wtx.nTimeReceived = nTimeReceived;
        wtx.nOrderPos = nOrderPos;
        LOCK(wallet->cs_wallet);
        return &wallet->mapWallet.emplace(wtx.GetHash(), wtx).first->second;
    };
    CWalletTx* pA = addTx(100, -1);
    CWalletTx* pC = addTx(300, 1);
    CAccountingEntry entryB = Entry("", 4, "B", 0);
    entryB.nTime = 200;
    {
        CWalletDB db(TEST_WALLET_FILE);
        ASSERT_TRUE(db.WriteAccountingEntry(1, entryB));
        ASSERT_TRUE(db.WriteAccountingEntry(2, Entry("other account", 1, "", -1)));
    }

    const unsigned int nBefore = nWalletDBUpdated;
    {
        CWalletDB db(TEST_WALLET_FILE);
        EXPECT_EQ(db.ReorderTransactions(wallet.get()), DB_LOAD_OK);
    }
    // A is the earliest and takes 0, which moves B from 0 to 1 and C from 1 to 2, leaving 3 as the
    // next free position.
    EXPECT_EQ(pA->nOrderPos, 0);
    EXPECT_EQ(pC->nOrderPos, 2);
    EXPECT_EQ(wallet->nOrderPosNext, 3);
    // B is rewritten as well, as the listing below shows, but writing an accounting entry does not
    // add to this count.
    EXPECT_EQ(nWalletDBUpdated - nBefore, 3u);  // both transactions and "orderposnext"

    std::map<std::string, std::string> mapRecords;
    for (const DbRecord& record : Records()) mapRecords[record.first] = record.second;
    EXPECT_EQ(mapRecords[SerString("orderposnext")], Le64(3));
    for (const auto& [pwtx, strPos] : {std::make_pair(pA, std::string("0")), std::make_pair(pC, std::string("2"))}) {
        // Reads the position back from the file, to show that the change was saved and not only
        // made in memory.
        CDataStream ss(mapRecords[SerString("tx") + Bytes(pwtx->GetHash().begin(), 32)], SER_DISK, CLIENT_VERSION);
        CWalletTx read;
        ss >> read;
        EXPECT_EQ(read.nOrderPos, pwtx->nOrderPos) << strPos;
    }
    {
        CWalletDB db(TEST_WALLET_FILE);
        std::list<CAccountingEntry> entries;
        db.ListAccountCreditDebit("*", entries);
        ASSERT_EQ(entries.size(), 2u);
        // Keys with the empty account name sort before "other account", so B is at the front.
        EXPECT_EQ(entries.front().nOrderPos, 1);  // B
        EXPECT_EQ(entries.back().nOrderPos, -1);  // another account's: not renumbered
    }

    // With every item placed, only "orderposnext" is written again.
    const std::vector<DbRecord> before = Records();
    const unsigned int nBeforeAgain = nWalletDBUpdated;
    {
        CWalletDB db(TEST_WALLET_FILE);
        EXPECT_EQ(db.ReorderTransactions(wallet.get()), DB_LOAD_OK);
    }
    // The one write stores the same value again, so the count rises while the dump stays the same.
    EXPECT_EQ(nWalletDBUpdated - nBeforeAgain, 1u);
    EXPECT_EQ(Records(), before);
    EXPECT_EQ(wallet->nOrderPosNext, 3);
}

} // namespace
