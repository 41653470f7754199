// The wallet transaction: its "tx" record against bytes that python3 builds
// from the record's layout, how stored records unpack, spent flags, cached
// sums (a coin stake maturing on a real chain), trust of unconfirmed
// transactions in the real memory pool, and the split into sent and received.
#include "wallet/wallet.h"

#include "chain/chainstate.h"
#include "chain/txinputs.h"
#include "script/standard.h"
#include "util/strencodings.h"
#include "util/version.h"

#include "common/hex.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/tempdatadir.h"
#include "common/wallet/dbtesting.h"
#include "common/wallet/wallet_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

// gtest runs and owns the environment registered here. The initializer runs before main, so the
// registration is in place when the tests start. The pointer exists to give that call a place at
// namespace scope, and no test reads it.
const auto* const consoleLog = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

// With all 32 bytes equal, the hash reads the same in either byte order, so Filled(0x11) matches
// b'\x11' * 32 in the script without any reversal.
uint256 Filled(unsigned char c)
{
    uint256 h;
    std::fill(h.begin(), h.end(), c);
    return h;
}

CScript ScriptOf(std::initializer_list<unsigned char> bytes) { return CScript(bytes.begin(), bytes.end()); }

// The record's layout written out from its two tables, apart from the node's
// serializers. Prints one record per line in hex: the first with every packed
// field present, the second with none of the optional ones.
const char* const RECORD_SCRIPT = R"PY(
import struct

def cs(n):
    assert n < 253
    return bytes([n])

def s(b):
    return cs(len(b)) + b

def tx(version, time, vin, vout, locktime, comment):
    out = struct.pack('<iI', version, time) + cs(len(vin))
    for h, n, script, seq in vin:
        out += h + struct.pack('<I', n) + s(script) + struct.pack('<I', seq)
    out += cs(len(vout))
    for value, script in vout:
        out += struct.pack('<q', value) + s(script)
    return out + struct.pack('<I', locktime) + s(comment)

def merkle(txbytes, hashblock, branch, index):
    return txbytes + hashblock + cs(len(branch)) + b''.join(branch) + struct.pack('<i', index)

def record(mapvalue, fspent):
    main = merkle(tx(1, 1400000000, [(b'\x11' * 32, 2, b'\x51\x52', 0xffffffff)],
                     [(5000000, b'\x51'), (7, b'\x76\xa9')], 0, b'note'),
                  b'\x22' * 32, [b'\x33' * 32], 3)
    prev = merkle(tx(1, 1399999000, [(b'\x44' * 32, 0, b'', 0xffffffff)], [(9, b'\x51')], 0, b''),
                  b'\x00' * 32, [], -1)
    out = main + cs(1) + prev
    out += cs(len(mapvalue)) + b''.join(s(k) + s(v) for k, v in sorted(mapvalue.items()))
    out += cs(1) + s(b'Message') + s(b'hello')
    out += struct.pack('<IIBB', 5, 1400000100, 1, fspent)
    return out

print(record({b'comment': b'paid', b'fromaccount': b'', b'n': b'7', b'spent': b'01', b'timesmart': b'1234'}, 1).hex())
print(record({b'comment': b'paid', b'fromaccount': b'acct', b'spent': b''}, 0).hex())
)PY";

// The wallet transaction of the script: vfSpent, nOrderPos, nTimeSmart and
// strFromAccount as given.
CWalletTx ScriptTx(const std::vector<char>& vfSpent, int64_t nOrderPos, uint32_t nTimeSmart,
                   const std::string& strFromAccount)
{
    // These values repeat the literals of record() in RECORD_SCRIPT, so a change on one side needs
    // the same change on the other. The four parameters stand for the fields that travel packed
    // inside the stored map: vfSpent {0, 1} is "spent" = "01", and position 7 is "n" = "7".
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 1'400'000'000;
    tx.vin.push_back(CTxIn(COutPoint(Filled(0x11), 2), ScriptOf({0x51, 0x52})));
    tx.vout.push_back(CTxOut(5'000'000, ScriptOf({0x51})));
    tx.vout.push_back(CTxOut(7, ScriptOf({0x76, 0xa9})));
    tx.nLockTime = 0;
    tx.strTxComment = "note";
    CWalletTx wtx(nullptr, tx);
    wtx.hashBlock = Filled(0x22);
    wtx.vMerkleBranch = {Filled(0x33)};
    wtx.nIndex = 3;

    // What is not set here has to come out of the constructors as the script writes it for prev:
    // version 1, an empty input script, sequence 0xffffffff, a zero block hash, an empty branch
    // and index -1. A changed default shows up as a byte difference in the record.
    CTransaction txPrev;
    txPrev.nTime = 1'399'999'000;
    txPrev.vin.push_back(CTxIn(COutPoint(Filled(0x44), 0)));
    txPrev.vout.push_back(CTxOut(9, ScriptOf({0x51})));
    wtx.vtxPrev.push_back(CMerkleTx(txPrev));

    wtx.mapValue["comment"] = "paid";
    wtx.vOrderForm.emplace_back("Message", "hello");
    // 5 is stored as a full 32-bit number and must come back as 5. A field squeezed to a flag of 0
    // or 1 would fail both the byte comparison and the read below.
    wtx.fTimeReceivedIsTxTime = 5;
    wtx.nTimeReceived = 1'400'000'100;
    wtx.fFromMe = true;
    wtx.vfSpent = vfSpent;
    wtx.nOrderPos = nOrderPos;
    wtx.nTimeSmart = nTimeSmart;
    wtx.strFromAccount = strFromAccount;
    return wtx;
}

using WalletTxFileTest = WalletFileTest;

TEST_F(WalletTxFileTest, RecordMatchesTheLayoutBuiltByPython)
{
    const std::string out = RunPython(RECORD_SCRIPT);
    std::vector<std::string> vLines;
    SplitString(out, '\n', vLines);
    // At least two lines are asked for, not exactly two, so a piece after the last newline does no
    // harm. The output is shown on failure because a Python error would leave too few lines to
    // index.
    ASSERT_GE(vLines.size(), 2u) << out;

    struct Case {
        std::vector<char> vfSpent;
        int64_t nOrderPos;
        uint32_t nTimeSmart;
        std::string strFromAccount;
    };
    // The order must follow the two print calls of the script, since vLines[i] is compared with
    // cases[i]. The second case holds the values that leave entries out: position -1 writes no "n"
    // and time 0 writes no "timesmart", while "fromaccount" and "spent" are written even when
    // empty. The last byte of the record is 1 for flags {0, 1} and 0 for no flags.
    const Case cases[] = {
        {{0, 1}, 7, 1234, ""},
        {{}, -1, 0, "acct"},
    };
    for (size_t i = 0; i < 2; i++) {
        const Case& c = cases[i];
        CWalletTx wtx = ScriptTx(c.vfSpent, c.nOrderPos, c.nTimeSmart, c.strFromAccount);
        const uint256 hash = wtx.GetHash();
        {
            // The inner scope destroys the database handle before Records() looks at what was
            // written.
            CWalletDB db(TEST_WALLET_FILE);
            ASSERT_TRUE(db.WriteTx(hash, wtx));
        }
        // Writing leaves only the notes in mapValue.
        EXPECT_EQ(wtx.mapValue, (mapValue_t{{"comment", "paid"}})) << i;

        std::string value;
        // The key is the serialized string "tx" followed by the 32 raw bytes of the transaction
        // hash. If no record has that key, value stays empty and the comparison with the script's
        // line fails.
        for (const DbRecord& record : Records())
            if (record.first == SerString("tx") + std::string(hash.begin(), hash.end())) value = record.second;
        EXPECT_EQ(Hex(value), vLines[i]) << i;
        // The size has to count the packed map entries as well, although mapValue no longer holds
        // them after the write. A size computed from the bare map would come out smaller than the
        // stored value.
        EXPECT_EQ(::GetSerializeSize(wtx, SER_DISK, CLIENT_VERSION), value.size()) << i;

        // Reading gives the fields back and only the notes in mapValue.
        CDataStream ss(value, SER_DISK, CLIENT_VERSION);
        CWalletTx read;
        ss >> read;
        // Nothing may be left over: a field read too short would leave bytes behind even if the
        // fields before it came out right.
        EXPECT_TRUE(ss.empty()) << i;
        EXPECT_EQ(read.GetHash(), hash) << i;
        EXPECT_EQ(read.mapValue, (mapValue_t{{"comment", "paid"}})) << i;
        // In the second case the stored "spent" entry is empty, so the flags must come back as an
        // empty vector and not as one zero for each of the two outputs.
        EXPECT_EQ(read.vfSpent, c.vfSpent) << i;
        EXPECT_EQ(read.nOrderPos, c.nOrderPos) << i;
        EXPECT_EQ(read.nTimeSmart, c.nTimeSmart) << i;
        EXPECT_EQ(read.strFromAccount, c.strFromAccount) << i;
        EXPECT_EQ(read.hashBlock, Filled(0x22)) << i;
        EXPECT_EQ(read.vMerkleBranch, std::vector<uint256>{Filled(0x33)}) << i;
        EXPECT_EQ(read.nIndex, 3) << i;
        ASSERT_EQ(read.vtxPrev.size(), 1u) << i;
        EXPECT_EQ(read.vtxPrev[0].GetHash(), wtx.vtxPrev[0].GetHash()) << i;
        EXPECT_EQ(read.vOrderForm, wtx.vOrderForm) << i;
        EXPECT_EQ(read.fTimeReceivedIsTxTime, 5u) << i;
        EXPECT_EQ(read.nTimeReceived, 1'400'000'100u) << i;
        EXPECT_TRUE(read.fFromMe) << i;
        EXPECT_EQ(read.pwallet, nullptr) << i;
    }
}

// A stored record built field by field (not by CWalletTx's writer): the
// transaction with three outputs, its merkle fields, no supporting
// transactions, the stored map, no order form, the two times, fFromMe 0 and
// the given fSpent byte.
std::string StoredRecord(const mapValue_t& mapStored, char fSpent)
{
    CTransaction tx;
    tx.nTime = 1'000;
    tx.vin.push_back(CTxIn(COutPoint(Filled(0x55), 0)));
    // Three outputs make the expansion of the fSpent byte visible: without a "spent" entry, byte 1
    // has to become {1, 1, 1}.
    for (int64_t v : {1, 2, 3}) tx.vout.push_back(CTxOut(v, ScriptOf({0x51})));
    CDataStream ss(SER_DISK, CLIENT_VERSION);
    // The casts fix the width of each field: four bytes for each of the two numbers and one for
    // each flag. A plain 0 in place of char(0) would be written as a four-byte int and shift what
    // follows.
    ss << CMerkleTx(tx) << std::vector<CMerkleTx>() << mapStored
       << std::vector<std::pair<std::string, std::string>>() << uint32_t(0) << uint32_t(77) << char(0) << fSpent;
    return ss.str();
}

TEST(WalletTxRecord, StoredFieldsUnpack)
{
    struct Case {
        const char* name;
        mapValue_t mapStored;
        char fSpent;
        std::vector<char> vfSpent;
        int64_t nOrderPos;
        uint32_t nTimeSmart;
        std::string strFromAccount;
    };
    // Each flag character is compared with '0', so "0x2" gives {0, 1, 1}. Numbers are parsed
    // leniently: " -5x" skips the space and stops at the x, giving -5. The time is cut to 32 bits,
    // so 4294967297, which is 2^32 + 1, becomes 1. An "n" entry without digits gives 0, whereas a
    // missing one gives -1.
    const Case cases[] = {
        {"no spent entry, byte 1", {}, 1, {1, 1, 1}, -1, 0, ""},
        {"no spent entry, byte 0", {}, 0, {0, 0, 0}, -1, 0, ""},
        {"short spent entry", {{"spent", "1"}}, 0, {1}, -1, 0, ""},
        {"any other character is spent", {{"spent", "0x2"}}, 0, {0, 1, 1}, -1, 0, ""},
        {"empty spent entry wins over the byte", {{"spent", ""}}, 1, {}, -1, 0, ""},
        {"packed numbers", {{"n", " -5x"}, {"timesmart", "4294967297"}, {"fromaccount", "acct"}}, 0, {0, 0, 0}, -5, 1,
         "acct"},
        {"numbers without digits", {{"n", "x"}, {"timesmart", ""}}, 0, {0, 0, 0}, 0, 0, ""},
    };
    for (const Case& c : cases) {
        mapValue_t mapStored = c.mapStored;
        mapStored["version"] = "9";  // dropped on load, never written
        mapStored["to"] = "a note";
        CDataStream ss(StoredRecord(mapStored, c.fSpent), SER_DISK, CLIENT_VERSION);
        CWalletTx wtx;
        ss >> wtx;
        EXPECT_EQ(wtx.vfSpent, c.vfSpent) << c.name;
        EXPECT_EQ(wtx.nOrderPos, c.nOrderPos) << c.name;
        EXPECT_EQ(wtx.nTimeSmart, c.nTimeSmart) << c.name;
        EXPECT_EQ(wtx.strFromAccount, c.strFromAccount) << c.name;
        EXPECT_EQ(wtx.mapValue, (mapValue_t{{"to", "a note"}})) << c.name;
        EXPECT_EQ(wtx.nTimeReceived, 77u) << c.name;
        // A missing flag reads as unspent.
        EXPECT_EQ(wtx.IsSpent(2), c.vfSpent.size() > 2 && c.vfSpent[2]) << c.name;
    }

    // A record cut short throws the stream's failure.
    const std::string record = StoredRecord({}, 0);
    // The byte cut off is fSpent, the last field, so all the fields before it still read well and
    // the failure comes from the very end of the record.
    CDataStream ss(record.substr(0, record.size() - 1), SER_DISK, CLIENT_VERSION);
    CWalletTx wtx;
    EXPECT_THROW(ss >> wtx, std::ios_base::failure);
}

TEST(WalletTxRecord, SpentFlags)
{
    CTransaction tx;
    tx.vout.resize(3, CTxOut(1, ScriptOf({0x51})));
    CWalletTx wtx(nullptr, tx);
    // Both cache marks are set by hand, without computing any sum, so that the next call shows
    // which of them it clears.
    wtx.fAvailableCreditCached = true;
    wtx.fCreditCached = true;

    wtx.MarkSpent(1);
    EXPECT_EQ(wtx.vfSpent, (std::vector<char>{0, 1, 0}));
    EXPECT_FALSE(wtx.fAvailableCreditCached);
    EXPECT_TRUE(wtx.fCreditCached);  // only the available credit depends on the flags
    EXPECT_FALSE(wtx.IsSpent(0));
    EXPECT_TRUE(wtx.IsSpent(1));

    // Merging another copy's flags only ever adds.
    EXPECT_FALSE(wtx.UpdateSpent({0, 1}));
    // Output 0 is newly spent, so the call reports a change. Output 1 stays spent although the
    // other copy has 0 there, and the fourth flag is dropped because the transaction has three
    // outputs. The call before it returned false since its one set flag was known already.
    EXPECT_TRUE(wtx.UpdateSpent({1, 0, 0, 1}));
    EXPECT_EQ(wtx.vfSpent, (std::vector<char>{1, 1, 0}));
    wtx.MarkUnspent(0);
    EXPECT_EQ(wtx.vfSpent, (std::vector<char>{0, 1, 0}));

    // Flags shorter than the outputs read as unspent; beyond the outputs is an error.
    wtx.vfSpent = {1};
    EXPECT_FALSE(wtx.IsSpent(2));
    struct Case {
        const char* text;
        std::function<void()> call;
    };
    // The limit is the number of outputs, three, and not the number of flags, which is one at this
    // point. Index 3 is the first one past the end.
    const Case cases[] = {
        {"CWalletTx::IsSpent() : nOut out of range", [&] { (void)wtx.IsSpent(3); }},
        {"CWalletTx::MarkSpent() : nOut out of range", [&] { wtx.MarkSpent(3); }},
        {"CWalletTx::MarkUnspent() : nOut out of range", [&] { wtx.MarkUnspent(7); }},
    };
    for (const Case& c : cases) {
        // The message is compared as well as the type, because each of the three methods names
        // itself in its text and a plain EXPECT_THROW would not tell them apart.
        try {
            c.call();
            ADD_FAILURE() << c.text << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.text);
        }
    }
    // A rejected index must not touch the flags: the range is checked before the vector is grown
    // or written.
    EXPECT_EQ(wtx.vfSpent, std::vector<char>{1});
}

TEST(WalletTxRecord, CachedSums)
{
    CWallet wallet;
    CKey key;
    key.MakeNewKey(true);
    wallet.AddKey(key);
    const CScript scriptMine = ChainFixture::PayToKey(key);

    CTransaction txParent;
    txParent.vin.push_back(CTxIn(COutPoint(Filled(0x66), 0)));
    txParent.vout.push_back(CTxOut(40, scriptMine));
    txParent.vout.push_back(CTxOut(60, ScriptOf({0x51})));
    {
        LOCK(wallet.cs_wallet);
        // The parent goes straight into mapWallet, where GetDebit looks up the outputs that the
        // inputs of a transaction spend. One of its outputs pays the wallet's key and the other a
        // script the wallet does not own.
        wallet.mapWallet.emplace(txParent.GetHash(), CWalletTx(&wallet, txParent));
    }

    // Without inputs there is nothing to take from the wallet, and nothing is cached.
    CTransaction txNoInputs;
    txNoInputs.vout.push_back(CTxOut(5, scriptMine));
    CWalletTx wtxNoInputs(&wallet, txNoInputs);
    EXPECT_EQ(wtxNoInputs.GetDebit(), 0);
    EXPECT_FALSE(wtxNoInputs.fDebitCached);

    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txParent.GetHash(), 0)));
    tx.vin.push_back(CTxIn(COutPoint(txParent.GetHash(), 1)));
    tx.vout.push_back(CTxOut(30, scriptMine));
    tx.vout.push_back(CTxOut(8, ScriptOf({0x51})));
    CWalletTx wtx(&wallet, tx);
    // The first input spends the wallet's 40. The second spends the 60 of the foreign script and
    // adds nothing, so the debit is 40 and not 100. A debit above zero is what makes the
    // transaction count as the wallet's own.
    EXPECT_EQ(wtx.GetDebit(), 40);
    EXPECT_TRUE(wtx.IsFromMe());
    EXPECT_EQ(wtx.GetCredit(), 30);
    EXPECT_EQ(wtx.GetAvailableCredit(), 30);
    EXPECT_EQ(wtx.GetChange(), 30);  // an unlabelled own address

    // The sums stay cached until marked dirty; the available credit follows
    // the spent flags.
    {
        LOCK(wallet.cs_wallet);
        wallet.mapWallet.clear();
    }
    // The parent is gone from the wallet, so a fresh computation would give 0. Getting 40 proves
    // that the answer came from the cache.
    EXPECT_EQ(wtx.GetDebit(), 40);
    wtx.MarkSpent(0);
    EXPECT_EQ(wtx.GetAvailableCredit(), 0);
    EXPECT_EQ(wtx.GetCredit(), 30);
    EXPECT_EQ(wtx.GetCredit(false), 30);
    // After this the debit is worked out again, finds no parent in mapWallet and falls to 0.
    wtx.MarkDirty();
    EXPECT_EQ(wtx.GetDebit(), 0);

    // Values outside the money range throw, whoever they belong to.
    CTransaction txBad;
    txBad.vout.push_back(CTxOut(MAX_MONEY + 1, ScriptOf({0x51})));
    CWalletTx wtxBad(&wallet, txBad);
    EXPECT_THROW(wtxBad.GetAvailableCredit(), std::runtime_error);
    CTransaction txSum;
    // Each output is valid by itself, but two of them add up to 2 * MAX_MONEY. The running sum
    // therefore needs its own range check, and the message tells that check from the one on a
    // single output.
    txSum.vout.resize(2, CTxOut(MAX_MONEY, scriptMine));
    CWalletTx wtxSum(&wallet, txSum);
    try {
        (void)wtxSum.GetAvailableCredit();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "CWalletTx::GetAvailableCredit() : value out of range");
    }
}

TEST(WalletTxRecord, SentAndReceivedAmounts)
{
    CWallet wallet;
    CKey keyChange, keyLabelled, keyIn;
    for (CKey* pkey : {&keyChange, &keyLabelled, &keyIn}) {
        pkey->MakeNewKey(true);
        wallet.AddKey(*pkey);
    }
    CKey keyOther;
    keyOther.MakeNewKey(true);
    const CTxDestination destChange = keyChange.GetPubKey().GetID();
    const CTxDestination destLabelled = keyLabelled.GetPubKey().GetID();
    const CTxDestination destOther = keyOther.GetPubKey().GetID();
    wallet.SetAddressBookName(destLabelled, "savings");
    // This address has a label but its key is not in the wallet. A label alone must not turn a
    // payment into a received one.
    wallet.SetAddressBookName(destOther, "shop");

    CTransaction txParent;
    txParent.vout.push_back(CTxOut(100, ChainFixture::PayToKey(keyIn)));
    {
        LOCK(wallet.cs_wallet);
        wallet.mapWallet.emplace(txParent.GetHash(), CWalletTx(&wallet, txParent));
    }

    CScript scriptChange, scriptLabelled, scriptOther;
    scriptChange.SetDestination(destChange);
    scriptLabelled.SetDestination(destLabelled);
    scriptOther.SetDestination(destOther);
    CTransaction tx;
    tx.vin.push_back(CTxIn(COutPoint(txParent.GetHash(), 0)));
    tx.vout.push_back(CTxOut(0, CScript()));  // as a coin stake's first output
    tx.vout.push_back(CTxOut(50, scriptOther));
    tx.vout.push_back(CTxOut(20, scriptLabelled));
    tx.vout.push_back(CTxOut(25, scriptChange));
    // No address can be drawn from this script. The output is still listed as sent, under
    // CNoDestination, and a log line names the transaction.
    tx.vout.push_back(CTxOut(1, ScriptOf({0x51})));
    CWalletTx wtx(&wallet, tx);
    wtx.strFromAccount = "from";

    using Amounts = std::list<std::pair<CTxDestination, int64_t>>;
    Amounts listReceived, listSent;
    int64_t nFee = -1;
    std::string strSentAccount;
    const std::string log = Logged([&] { wtx.GetAmounts(listReceived, listSent, nFee, strSentAccount); });
    // The debit is 100 and the outputs add up to 0 + 50 + 20 + 25 + 1 = 96, which leaves a fee of
    // 4.
    EXPECT_EQ(nFee, 4);
    EXPECT_EQ(strSentAccount, "from");
    // The empty first output is skipped and the 25 is left out as change, since it pays an own
    // address without a label. The labelled own address appears in both lists, because the wallet
    // both sent and received those 20.
    EXPECT_EQ(listSent, (Amounts{{destOther, 50}, {destLabelled, 20}, {CNoDestination(), 1}}));
    EXPECT_EQ(listReceived, (Amounts{{destLabelled, 20}}));
    EXPECT_TRUE(Contains(log, "CWalletTx::GetAmounts: Unknown transaction type found, txid " + tx.GetHash().ToString()))
        << log;

    int64_t nReceived, nSent;
    // The sending account bears the sent outputs, 50 + 20 + 1 = 71, and the fee. Another account
    // sees just what reached addresses labelled with its name, so "savings" gets 20 with no fee.
    // The variables start unset, so the method has to write all three.
    wtx.GetAccountAmounts("from", nReceived, nSent, nFee);
    EXPECT_EQ(std::make_tuple(nReceived, nSent, nFee), std::make_tuple(int64_t(0), int64_t(71), int64_t(4)));
    wtx.GetAccountAmounts("savings", nReceived, nSent, nFee);
    EXPECT_EQ(std::make_tuple(nReceived, nSent, nFee), std::make_tuple(int64_t(20), int64_t(0), int64_t(0)));

    // Received only: the outputs that are ours; unlabelled ones go to the default account.
    CTransaction txIn;
    txIn.vout.push_back(CTxOut(9, scriptChange));
    txIn.vout.push_back(CTxOut(3, scriptOther));
    CWalletTx wtxIn(&wallet, txIn);
    // The lists still hold the entries of the earlier call, so GetAmounts must clear them first.
    // With no inputs the debit is 0, which means nothing was sent and the fee stays 0 instead of
    // turning negative.
    wtxIn.GetAmounts(listReceived, listSent, nFee, strSentAccount);
    EXPECT_EQ(listReceived, (Amounts{{destChange, 9}}));
    EXPECT_TRUE(listSent.empty());
    EXPECT_EQ(nFee, 0);
    wtxIn.GetAccountAmounts("", nReceived, nSent, nFee);
    EXPECT_EQ(nReceived, 9);
}

using WalletTxChainTest = WalletChainTest;

TEST_F(WalletTxChainTest, CoinStakeCreditWaitsForMaturity)
{
    const CKey key = NewWalletKey();
    const CTransaction txFund = Fund({CTxOut(10 * COIN, ChainFixture::PayToKey(key))});

    // A coin stake of the wallet's (the fixture's blocks check nothing).
    CTransaction txStake;
    txStake.nTime = chain.Tip()->nTime;
    txStake.vin.push_back(CTxIn(COutPoint(txFund.GetHash(), 0)));
    // An empty first output, followed by at least one more and with a real input, is what marks a
    // transaction as a coin stake.
    txStake.vout.push_back(CTxOut(0, CScript()));
    txStake.vout.push_back(CTxOut(12 * COIN, ChainFixture::PayToKey(key)));
    ASSERT_TRUE(txStake.IsCoinStake());
    AddBlock({txStake});
    ASSERT_TRUE(IsStored(txStake.GetHash()));

    const CWalletTx& wtx = Stored(txStake.GetHash());
    LOCK2(cs_main, wallet->cs_wallet);
    EXPECT_EQ(wtx.GetDepthInMainChain(), 1);
    EXPECT_EQ(wtx.GetCredit(), 0);
    EXPECT_EQ(wtx.GetAvailableCredit(), 0);
    // The zero of an immature stake must not be cached. Otherwise the credit would still read 0
    // once the stake has matured.
    EXPECT_FALSE(wtx.fCreditCached);

    // The maturity and the margin add up to 90 here. The stake starts at depth 1, so 88 more
    // blocks bring it to 89, one short of the limit, and the single block added afterwards reaches
    // it.
    chain.ExtendWork(nCoinbaseMaturity + WALLET_MATURITY_MARGIN - 2, SPACING);
    EXPECT_EQ(wtx.GetDepthInMainChain(), 89);
    EXPECT_EQ(wtx.GetCredit(), 0);

    chain.ExtendWork(1, SPACING);
    EXPECT_EQ(wtx.GetDepthInMainChain(), 90);
    // The whole output counts from this depth on, the staked 10 coins together with the 2 on top.
    EXPECT_EQ(wtx.GetCredit(), 12 * COIN);
    EXPECT_EQ(wtx.GetAvailableCredit(), 12 * COIN);
}

TEST_F(WalletTxChainTest, TrustOfUnconfirmedTransactions)
{
    const CKey key = NewWalletKey();
    const CKey keyChange = NewWalletKey();
    const CScript scriptAway = ChainFixture::PayToKey(chain.NewKey());
    const CTransaction txF = Fund({CTxOut(10 * COIN, ChainFixture::PayToKey(key))});
    // The 10 coins split into 3 sent away and 7 less one CENT as change, so the fee is one CENT.
    // The change is output 1, which txB spends next with the same fee.
    const CTransaction txA = Spend(txF, 0, {CTxOut(3 * COIN, scriptAway),
                                            CTxOut(7 * COIN - CENT, ChainFixture::PayToKey(keyChange))});
    ASSERT_TRUE(Pool(txA));
    const CTransaction txB = Spend(txA, 1, {CTxOut(7 * COIN - 2 * CENT, scriptAway)});
    ASSERT_TRUE(Pool(txB));
    // Someone else's unconfirmed payment to us.
    const CTransaction txForeignFund = Fund({CTxOut(COIN, scriptAway)});
    const CTransaction txForeign = Spend(txForeignFund, 0, {CTxOut(COIN - CENT, ChainFixture::PayToKey(key))});
    ASSERT_TRUE(Pool(txForeign));
    ASSERT_TRUE(IsStored(txA.GetHash()) && IsStored(txB.GetHash()) && IsStored(txForeign.GetHash()));

    LOCK2(cs_main, wallet->cs_wallet);
    // These are copies cut down to the transaction and its merkle link, the form in which vtxPrev
    // carries supporting transactions.
    const CMerkleTx mF = Stored(txF.GetHash());
    const CMerkleTx mA = Stored(txA.GetHash());
    ASSERT_GE(mF.GetDepthInMainChain(), 1);
    ASSERT_EQ(mA.GetDepthInMainChain(), 0);

    struct Case {
        const char* name;
        uint256 hash;
        std::vector<CMerkleTx> vtxPrev;
        bool fConfChange;
        bool fTrusted;
    };
    // An unconfirmed transaction is trusted when it is the wallet's own, -confchange is off, and
    // its parents can be followed through vtxPrev back to confirmed ones. For txB that takes both
    // txA and txF. Leaving out txF fails even though it is in the chain, because parents are
    // looked up among the carried copies.
    const Case cases[] = {
        {"confirmed", txF.GetHash(), {}, true, true},
        {"own spend of a confirmed coin", txA.GetHash(), {mF}, false, true},
        {"the same with -confchange", txA.GetHash(), {mF}, true, false},
        {"own chain carried along", txB.GetHash(), {mF, mA}, false, true},
        {"the same with -confchange", txB.GetHash(), {mF, mA}, true, false},
        {"unconfirmed parent missing", txB.GetHash(), {mF}, false, false},
        {"confirmed grandparent missing", txB.GetHash(), {mA}, false, false},
        {"someone else's", txForeign.GetHash(), {}, false, false},
    };
    for (const Case& c : cases) {
        // Working on a copy keeps the replaced vtxPrev out of the wallet's record.
        CWalletTx wtx = Stored(c.hash);
        wtx.vtxPrev = c.vtxPrev;
        fConfChange = c.fConfChange;
        EXPECT_EQ(wtx.IsTrusted(), c.fTrusted) << c.name;
    }
    // fConfChange is a global, so it must not stay set for later tests. The loop uses EXPECT
    // rather than ASSERT, so a failed case does not skip this line.
    fConfChange = false;

    // Out of the pool and out of every block: not trusted at all.
    CWalletTx wtxGone = Stored(txB.GetHash());
    // The same supporting set was trusted in the loop above, so the removal from the pool is what
    // changes the answer.
    wtxGone.vtxPrev = {mF, mA};
    mempool.remove(txB);
    EXPECT_FALSE(wtxGone.IsTrusted());
}

// The trust of a confirmed transaction is kept between calls, and found
// again once the tip or its own block or place changes.
TEST_F(WalletTxChainTest, TrustOfConfirmedTransactionFollowsTheChain)
{
    const CKey key = NewWalletKey();
    const CTransaction txF = Fund({CTxOut(10 * COIN, ChainFixture::PayToKey(key))});
    const CWalletTx& wtx = Stored(txF.GetHash());
    CBlockIndex* pindexHolder;
    {
        // This scope ends before ForkAround is called, so the locks are not held across the
        // reorganisation. They are taken again afterwards for the second round of checks.
        LOCK2(cs_main, wallet->cs_wallet);
        // At depth 1 the transaction sits in the tip itself, so this is the block that has to be
        // forked away below.
        pindexHolder = pindexBest;
        ASSERT_EQ(wtx.GetDepthInMainChain(), 1);
        EXPECT_TRUE(wtx.IsTrusted());
        EXPECT_TRUE(wtx.IsTrusted());

        // Moved to a block nobody knows, or to another place of its block, as
        // a copy of the record may be: neither in a block nor in the pool.
        CWalletTx wtxMoved = wtx;
        wtxMoved.hashBlock = uint256(0xdead);
        EXPECT_FALSE(wtxMoved.IsTrusted());
        CWalletTx wtxPlaced = wtx;
        wtxPlaced.nIndex = wtx.nIndex + 1;
        // The copy brings along the mark that its merkle branch was already checked. Clearing it
        // forces a new check, which fails because the branch does not lead to the block's merkle
        // root from the next place.
        wtxPlaced.fMerkleVerified = false;
        EXPECT_FALSE(wtxPlaced.IsTrusted());
        EXPECT_TRUE(wtx.IsTrusted());
        EXPECT_EQ(wallet->GetBalance(), 10 * COIN);
    }

    // Its block leaves the main chain.
    ForkAround(pindexHolder);
    LOCK2(cs_main, wallet->cs_wallet);
    ASSERT_NE(pindexBest, pindexHolder);
    // -1 means neither in the main chain nor in the memory pool, whereas 0 would mean waiting in
    // the pool. The trust found earlier must not outlive the change of tip, and the balance drops
    // from 10 coins to 0 with it.
    EXPECT_EQ(wtx.GetDepthInMainChain(), -1);
    EXPECT_FALSE(wtx.IsTrusted());
    EXPECT_EQ(wallet->GetBalance(), 0);
}

} // namespace
