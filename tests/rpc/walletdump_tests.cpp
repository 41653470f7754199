// dumpprivkey, importprivkey, dumpwallet and importwallet through
// tableRPC.execute on a wallet on a real chain: the failure table, the key
// texts, dump files read by python3 (each address recomputed from its secret
// with the curve arithmetic written there) and read back into a fresh wallet,
// the line forms the reader takes, the targets a dump refuses, and a dump
// that fails while it writes.
#include "rpc/walletdump.h"

#include "chain/base58.h"
#include "chain/chainparams.h"
#include "util/args.h"
#include "util/clientversion.h"
#include "util/clock.h"
#include "util/strencodings.h"
#include "wallet/db.h"
#include "wallet/walletdb.h"

#include "common/files.h"
#include "common/logcapture.h"
#include "common/python.h"
#include "common/rpc.h"
#include "common/rpcwallet.h"
#include "common/wallet/dbtesting.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = boost::filesystem;

namespace {

// Reads a dump file: the first input line holds the pubkey-address and
// secret-key prefixes, the rest is the file. For each key line prints the
// address made from the secret (own curve arithmetic, hashlib's SHA-256 and
// RIPEMD-160), the address of its comment, the time in seconds by
// calendar.timegm, and the marker field; other lines as "line <text>".
// Lines "time <pattern>|<text>" print calendar.timegm of the text.
const char* const PYTHON_DUMP_READER = R"PY(
import calendar, hashlib, sys, time

P = 2**256 - 2**32 - 977
G = (0x79BE667EF9DCBBAC55A06295CE870B07029BFCDB2DCE28D959F2815B16F81798,
     0x483ADA7726A3C4655DA4FBFC0E1108A8FD17B448A68554199C47D08FFB10D4B8)
from base58check import decode_check as b58decode, encode_check as b58encode

def add(p, q):
    if p is None: return q
    if q is None: return p
    if p[0] == q[0] and (p[1] + q[1]) % P == 0: return None
    if p == q: s = 3 * p[0] * p[0] * pow(2 * p[1], -1, P) % P
    else: s = (q[1] - p[1]) * pow(q[0] - p[0], -1, P) % P
    x = (s * s - p[0] - q[0]) % P
    return (x, (s * (p[0] - x) - p[1]) % P)

def mul(k, p):
    r = None
    while k:
        if k & 1: r = add(r, p)
        p = add(p, p)
        k >>= 1
    return r

def sha256d(b): return hashlib.sha256(hashlib.sha256(b).digest()).digest()

text = sys.stdin.read()
lines = (text[:-1] if text.endswith('\n') else text).split('\n')
pub, secret = map(int, lines[0].split())
for line in lines[1:]:
    if line.startswith('time '):
        pattern, text = line[5:].split('|')
        print(calendar.timegm(time.strptime(text, pattern)))
        continue
    if not line or line.startswith('#'):
        print('line ' + line)
        continue
    fields = line.split(' ')
    raw = b58decode(fields[0])
    assert raw[0] == secret and (len(raw) == 33 or (len(raw) == 34 and raw[33] == 1))
    point = mul(int.from_bytes(raw[1:33], 'big'), G)
    if len(raw) == 34:
        key = bytes([2 + (point[1] & 1)]) + point[0].to_bytes(32, 'big')
    else:
        key = b'\4' + point[0].to_bytes(32, 'big') + point[1].to_bytes(32, 'big')
    address = b58encode(bytes([pub]) + hashlib.new('ripemd160', hashlib.sha256(key).digest()).digest())
    assert fields[3] == '#' and fields[4].startswith('addr=')
    seconds = calendar.timegm(time.strptime(fields[1], '%Y-%m-%dT%H:%M:%SZ'))
    print(address, fields[4][5:], seconds, fields[2])
)PY";

// Puts a line with the two address prefixes in front of the input, because the script checks each
// secret's first byte against one and builds addresses with the other. Exactly one output line
// comes back for each line of strInput, blank and comment lines included, so callers can match the
// two by index.
std::string RunDumpReader(const std::string& strInput)
{
    return RunPython(PYTHON_DUMP_READER,
                     std::to_string(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0]) + " " +
                         std::to_string(Params().Base58Prefix(CChainParams::SECRET_KEY)[0]) + "\n" + strInput);
}

// Splits at line feeds and keeps empty lines in the middle, but a final line feed adds no empty
// element: "a\n\nb\n" gives "a", "" and "b". The index and size checks on dump files count on
// this.
std::vector<std::string> Lines(const std::string& str)
{
    std::vector<std::string> vLines;
    std::istringstream stream(str);
    for (std::string strLine; std::getline(stream, strLine);) vLines.push_back(strLine);
    return vLines;
}

// The key is made outside the wallet, so a test decides whether and when the wallet learns of it.
// The flag matters beyond the secret: the public key is serialised differently when uncompressed,
// which gives another key id and address.
CKey FreshKey(bool fCompressed = true)
{
    CKey key;
    key.MakeNewKey(fCompressed);
    return key;
}

CKeyID IdOf(const CKey& key) { return key.GetPubKey().GetID(); }

// Compares what the paths resolve to, not their spelling, so a symbolic link or a path through
// ".." counts as the same file. The error code overload makes a missing path answer false instead
// of throwing.
bool SameFile(const fs::path& a, const fs::path& b)
{
    boost::system::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

// The mask drops the file type bits, so the result compares directly with literals such as 0600. A
// symbolic link is followed to its target.
mode_t ModeOf(const fs::path& path)
{
    struct stat st;
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 0777;
}

// The files of a directory whose names end in ".tmp".
std::vector<std::string> TemporaryFiles(const fs::path& dir)
{
    std::vector<std::string> vNames;
    // Looks at the direct entries of the directory only, so a caller interested in several folders
    // has to ask for each one.
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        if (it->path().extension() == ".tmp") vNames.push_back(it->path().string());
    return vNames;
}

} // namespace

class RPCWalletDump : public RPCWalletTest
{
protected:
    fs::path dirOut;

    void SetUp() override
    {
        RPCWalletTest::SetUp();
        // Lies inside the data directory but apart from the node's own files; the tests expect
        // dumps to new names here to be accepted while the node's files beside it are refused.
        dirOut = GetDataDir() / "out";
        fs::create_directory(dirOut);
    }

    std::string Label(const CKeyID& keyID)
    {
        LOCK(wallet->cs_wallet);
        // Uses find, since operator[] would insert an empty entry for an unknown key and spoil
        // later checks of the book's size.
        const auto mi = wallet->mapAddressBook.find(keyID);
        return mi == wallet->mapAddressBook.end() ? "<none>" : mi->second;
    }

    // Takes the wallet as a parameter because DumpAndImport asks both the fixture's wallet and the
    // one it imports into.
    int64_t CreateTime(const CWallet& w, const CKeyID& keyID)
    {
        LOCK(w.cs_wallet);
        const auto mi = w.mapKeyMetadata.find(keyID);
        return mi == w.mapKeyMetadata.end() ? -1 : mi->second.nCreateTime;
    }

    // The "name" records of the wallet file, as db5.3_dump reads them.
    size_t NameRecords() { return CountPrefix(Records(), SerString("name")); }
    // Matches on the serialised type name, which starts with its length. That byte keeps "key"
    // (length 3) from also counting "keymeta" records (length 7). A record key shorter than the
    // prefix compares unequal and is not counted.
    static size_t CountPrefix(const std::vector<DbRecord>& records, const std::string& strPrefix)
    {
        size_t n = 0;
        for (const DbRecord& r : records) n += r.first.compare(0, strPrefix.size(), strPrefix) == 0;
        return n;
    }
};

TEST_F(RPCWalletDump, Codings)
{
    // Each pair is checked in both directions. The rows fix which bytes are escaped: the space,
    // control bytes below it, "%" and bytes with the high bit set, in lower-case hex. 0x7f passes
    // unescaped, and the NUL row needs the explicit length to keep its last byte.
    const std::vector<std::pair<std::string, std::string>> vLabels = {
        {"", ""},
        {"plain", "plain"},
        {"a b", "a%20b"},
        {"100%", "100%25"},
        {"tab\there", "tab%09here"},
        {"\xc3\xa9t\xc3\xa9", "%c3%a9t%c3%a9"},
        {"del\x7f", "del\x7f"},
        {std::string("nul\0", 4), "nul%00"},
        {"!~#=", "!~#="},
    };
    for (const auto& [strLabel, strCoded] : vLabels) {
        EXPECT_EQ(EncodeDumpLabel(strLabel), strCoded) << strLabel;
        EXPECT_EQ(DecodeDumpLabel(strCoded), strLabel) << strCoded;
    }
    // Upper-case digits read too; a "%" among the last two bytes stays; other
    // bytes after "%" give what their low bits and the letter lift make.
    EXPECT_EQ(DecodeDumpLabel("%4A%4a"), "JJ");
    // An escape needs two characters after the "%". Here only one follows, and in the next case
    // none, so the text is copied as it stands instead of being read past its end.
    EXPECT_EQ(DecodeDumpLabel("x%4"), "x%4");
    EXPECT_EQ(DecodeDumpLabel("x%"), "x%");
    // "z" is 0x7a: its low four bits give 10, and the lift of 9 for letters makes 19. Shifting 19
    // left by four and OR-ing in 19 gives 0x133, whose low byte 0x33 is "3".
    EXPECT_EQ(DecodeDumpLabel("%zz"), "3");

    // The five forms, each as python3's calendar.timegm reads it.
    const std::vector<std::pair<std::string, std::string>> vTimes = {
        {"%Y-%m-%dT%H:%M:%SZ", "2015-10-09T12:00:00Z"}, {"%Y-%m-%d %H:%M:%S", "2015-10-09 12:00:00"},
        {"%Y/%m/%d %H:%M:%S", "2015/10/09 12:00:00"},   {"%d.%m.%Y %H:%M:%S", "09.10.2015 12:00:00"},
        {"%Y-%m-%d", "2015-10-09"},                      {"%Y-%m-%dT%H:%M:%SZ", "2016-02-29T23:59:59Z"},
        {"%Y-%m-%d", "1969-12-31"},                      {"%Y-%m-%d %H:%M:%S", "2038-01-19 03:14:08"},
    };
    // The texts go through the script's "time" branch, so the expected seconds come from Python
    // and not from the code under test. Two rows probe the range: 1969-12-31 is -86400, and
    // 2038-01-19 03:14:08 is 2147483648, one more than a signed 32-bit integer holds.
    std::string strInput;
    for (const auto& [strPattern, strText] : vTimes) strInput += "time " + strPattern + "|" + strText + "\n";
    const std::vector<std::string> vSeconds = Lines(RunDumpReader(strInput));
    // Must stop the test on a mismatch, because the loop below indexes vSeconds by the positions
    // of vTimes.
    ASSERT_EQ(vSeconds.size(), vTimes.size());
    for (size_t i = 0; i < vTimes.size(); i++)
        EXPECT_EQ(std::to_string(DecodeDumpTime(vTimes[i].second)), vSeconds[i]) << vTimes[i].second;
    EXPECT_EQ(DecodeDumpTime("2015-10-09T12:00:00Z"), 1444392000);
    // A date without a time means midnight UTC: 1444348800 is 43200 seconds, twelve hours, before
    // the noon value above.
    EXPECT_EQ(DecodeDumpTime("2015-10-09"), 1444348800);
    EXPECT_EQ(EncodeDumpTime(1444392000), "2015-10-09T12:00:00Z");

    // Texts no form reads: not recorded.
    for (const char* psz : {"", "x", "2015-02-29", "2015-13-01", "2015-10-09T12:00:00", "2015-10-09T24:00:00Z",
                            "2015-10-09 12:00", " 2015-10-09", "2015-10-09 ", "15-10-09", "2015-1O-09"})
        EXPECT_EQ(DecodeDumpTime(psz), 0) << psz;
}

// Every row of the failure tables of the four commands, each leaving the
// keys and the address book as they were.
TEST_F(RPCWalletDump, FailureTable)
{
    // Gives an address that is valid but names a script, so dumpprivkey gets past the address
    // check and has to refuse it with -3 because there is no key id in it.
    const std::string strScriptAddress = CallRPC("addredeemscript", {"51"}).GetStr();
    const std::string strForeign = ForeignAddress();
    const std::string strWalletAddress = AddressOf(NewWalletKey());
    const std::string strNewKey = KeyText(FreshKey());
    const fs::path pathFifo = dirOut / "fifo";
    // Opening a FIFO for reading normally blocks until a writer appears. The importwallet row that
    // names it therefore also shows that the command answers at once instead of hanging.
    ASSERT_EQ(mkfifo(pathFifo.c_str(), 0600), 0);
    const std::string strMissing = (dirOut / "missing" / "x.dump").string();
    // The out-of-range secrets have the key text's form, and make no key.
    for (const std::string& strText : {ZeroSecretText(), OrderSecretText()}) {
        CVexalonSecret secret;
        // The text itself is accepted and only the key made from it is invalid, so a command that
        // checked SetString alone would let these two through. The importprivkey rows below expect
        // the same -5 for them as for plain nonsense.
        ASSERT_TRUE(secret.SetString(strText));
        EXPECT_FALSE(secret.GetKey().IsValid());
    }

    // The order is the order in which the states are run. Locked comes last because entering it
    // encrypts the wallet, which the test does not undo.
    enum class State { Plain, StakingOnly, Locked };
    // A row is run only while the wallet is in its state, and error is the exact code and message
    // expected there.
    struct Row {
        std::string strMethod;
        Array params;
        State state;
        RPCError error;
    };
    const std::string strLocked = "Error: Please enter the wallet passphrase with walletpassphrase first.";
    const std::string strStaking = "Error: Wallet is unlocked for staking only.";
    // Some rows differ in ways that are easy to miss. The foreign address is passed with a leading
    // space, which the address reader accepts and the message echoes, hence two blanks after
    // "address". Only importprivkey words the staking-only refusal without "Error: ", and when
    // locked it fails with -4 at adding the key, where the other three commands report -13 from
    // the unlock test.
    const std::vector<Row> vRows = {
        {"dumpprivkey", {}, State::Plain, {-1, "dumpprivkey <Zelvoaddress>"}},
        {"dumpprivkey", {"x0"}, State::Plain, {-5, "Invalid Zelvo address"}},
        {"dumpprivkey", {strScriptAddress}, State::Plain, {-3, "Address does not refer to a key"}},
        {"dumpprivkey", {" " + strForeign}, State::Plain,
         {-4, "Private key for address  " + strForeign + " is not known"}},
        {"dumpprivkey", {strWalletAddress}, State::StakingOnly, {-13, strStaking}},
        {"dumpprivkey", {strWalletAddress}, State::Locked, {-13, strLocked}},
        {"importprivkey", {}, State::Plain, {-1, "importprivkey <Zelvoprivkey> [label] [rescan=true]"}},
        {"importprivkey", {strNewKey, "", true, 1}, State::Plain, {-1, "importprivkey <Zelvoprivkey> [label] [rescan=true]"}},
        {"importprivkey", {"x0"}, State::Plain, {-5, "Invalid private key"}},
        {"importprivkey", {strForeign}, State::Plain, {-5, "Invalid private key"}},
        {"importprivkey", {ZeroSecretText()}, State::Plain, {-5, "Invalid private key"}},
        {"importprivkey", {OrderSecretText()}, State::Plain, {-5, "Invalid private key"}},
        {"importprivkey", {strNewKey, 5}, State::Plain, {-1, "value is type int, expected str"}},
        {"importprivkey", {strNewKey, "", "x"}, State::Plain, {-1, "value is type str, expected bool"}},
        {"importprivkey", {strNewKey, "label"}, State::StakingOnly, {-13, "Wallet is unlocked for staking only."}},
        {"importprivkey", {strNewKey, "label"}, State::Locked, {-4, "Error adding key to wallet"}},
        {"dumpwallet", {}, State::Plain, {-1, "dumpwallet <filename>"}},
        {"dumpwallet", {strMissing}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"dumpwallet", {dirOut.string()}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"dumpwallet", {(dirOut / "x.dump").string()}, State::StakingOnly, {-13, strStaking}},
        {"dumpwallet", {(dirOut / "x.dump").string()}, State::Locked, {-13, strLocked}},
        {"importwallet", {}, State::Plain, {-1, "importwallet <filename>"}},
        {"importwallet", {strMissing}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"importwallet", {dirOut.string()}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"importwallet", {pathFifo.string()}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"importwallet", {"/dev/null"}, State::Plain, {-8, "Cannot open wallet dump file"}},
        {"importwallet", {(dirOut / "x.dump").string()}, State::StakingOnly, {-13, strStaking}},
        {"importwallet", {(dirOut / "x.dump").string()}, State::Locked, {-13, strLocked}},
    };
    // A readable file with an importable key must exist, so that the importwallet refusals in the
    // staking-only and locked states come from the wallet's state and not from the file. If a
    // refusal came too late, this key would show up in setAfter.
    WriteFile(dirOut / "x.dump", KeyText(FreshKey()) + " 2015-10-09T12:00:00Z label=x\n");
    for (const State state : {State::Plain, State::StakingOnly, State::Locked}) {
        if (state == State::StakingOnly) fWalletUnlockStakingOnly = true;
        if (state == State::Locked) {
            fWalletUnlockStakingOnly = false;
            Encrypt();
        }
        // The snapshot is taken anew after each state change, so whatever encryption does to the
        // keys and records is not blamed on the rows.
        std::set<CKeyID> setBefore;
        wallet->GetKeys(setBefore);
        const size_t nBook = wallet->mapAddressBook.size();
        const size_t nNames = NameRecords();
        for (const Row& row : vRows) {
            if (row.state != state) continue;
            RPCError error = CallRPCError(row.strMethod, row.params);
            // Usage errors carry the whole help text, while the table holds only its first line,
            // so the actual message is cut at the first line feed. The type errors share code -1
            // but contain "value is"; they are left whole and compared in full.
            if (row.error.strMessage.find(' ') != std::string::npos && row.error.nCode == -1 &&
                row.error.strMessage.find("value is") == std::string::npos)
                error.strMessage = error.strMessage.substr(0, error.strMessage.find('\n'));
            EXPECT_EQ(error, row.error) << row.strMethod << " " << WriteJSON(row.params);
            std::set<CKeyID> setAfter;
            wallet->GetKeys(setAfter);
            EXPECT_EQ(setAfter, setBefore) << row.strMethod;
            EXPECT_EQ(wallet->mapAddressBook.size(), nBook) << row.strMethod;
        }
        // The locked wallet's refused import left no stray label in the file.
        EXPECT_EQ(NameRecords(), nNames);
    }
    // The refused dump into a directory that does not exist must not create that directory on the
    // way.
    EXPECT_FALSE(fs::exists(dirOut / "missing"));
    EXPECT_TRUE(TemporaryFiles(dirOut).empty());
}

TEST_F(RPCWalletDump, DumpPrivKey)
{
    // The text of a compressed key has an extra byte 1 after the 32 secret bytes. If that mark
    // were lost, the secret would still match but the public key and address would not, so both
    // forms are dumped and read back.
    for (const bool fCompressed : {true, false}) {
        const CKey key = FreshKey(fCompressed);
        wallet->AddKey(key);
        const std::string strText = CallRPC("dumpprivkey", {AddressOf(key)}).GetStr();
        EXPECT_EQ(strText, KeyText(key));
        CVexalonSecret secret;
        ASSERT_TRUE(secret.SetString(strText));
        EXPECT_EQ(secret.GetKey().IsCompressed(), fCompressed);
        EXPECT_EQ(secret.GetKey().GetPubKey(), key.GetPubKey());
    }
    // The second round is on an encrypted, unlocked wallet with a key added after encryption; the
    // text must still be that of the plain key.
    Encrypt();
    UnlockDirectly();
    const CKey key = NewWalletKey();
    EXPECT_EQ(CallRPC("dumpprivkey", {AddressOf(key)}), Value(KeyText(key)));
}

TEST_F(RPCWalletDump, ImportPrivKey)
{
    // A key already held: the label is set, nothing is scanned.
    const CKey keyHeld = FreshKey();
    // The payment is mined before the wallet holds the key, so the wallet has not stored it. It
    // stays unknown until something scans the chain, which makes IsStored a test for whether a
    // rescan took place. The next two payments are set up in the same order.
    const CTransaction txToHeld = Fund({CTxOut(2 * COIN, PayToKeyHash(keyHeld))});
    wallet->AddKey(keyHeld);
    EXPECT_EQ(CallRPC("importprivkey", {KeyText(keyHeld), "held"}), Value());
    EXPECT_EQ(Label(IdOf(keyHeld)), "held");
    EXPECT_FALSE(IsStored(txToHeld.GetHash()));

    // rescan false: added with creation time 1 and the label, nothing scanned.
    const CKey keyQuiet = FreshKey();
    const CTransaction txToQuiet = Fund({CTxOut(3 * COIN, PayToKeyHash(keyQuiet))});
    EXPECT_EQ(CallRPC("importprivkey", {KeyText(keyQuiet), "quiet", false}), Value());
    EXPECT_TRUE(wallet->HaveKey(IdOf(keyQuiet)));
    // A creation time of 1 lies before any block, so the key is treated as possibly used from the
    // start of the chain. The wallet's nTimeFirstKey has to drop to 1 with it, or a later scan
    // based on that time could pass over the key's payments.
    EXPECT_EQ(CreateTime(*wallet, IdOf(keyQuiet)), 1);
    EXPECT_EQ(Label(IdOf(keyQuiet)), "quiet");
    EXPECT_FALSE(IsStored(txToQuiet.GetHash()));
    EXPECT_EQ(wallet->nTimeFirstKey, 1);

    // The default rescans the whole chain, finding both payments.
    const CKey keyScanned = FreshKey(false);
    const CTransaction txToScanned = Fund({CTxOut(4 * COIN, PayToKeyHash(keyScanned))});
    EXPECT_EQ(CallRPC("importprivkey", {KeyText(keyScanned)}), Value());
    EXPECT_EQ(Label(IdOf(keyScanned)), "");
    // The rescan is not limited to the key just imported: the payments to the held and the quiet
    // key, skipped by the earlier calls, are picked up now as well.
    for (const uint256& hash : {txToHeld.GetHash(), txToQuiet.GetHash(), txToScanned.GetHash()})
        EXPECT_TRUE(IsStored(hash));
    EXPECT_EQ(CallRPC("dumpprivkey", {AddressOf(keyScanned)}), Value(KeyText(keyScanned)));

    // The records: the key and its label are in the file.
    const std::map<std::string, std::string> records = DumpDbFileByKey(GetDataDir() / TEST_WALLET_FILE);
    // A label record has the type name followed by the address text as its key, and the label as
    // its value.
    const std::string strName = SerString("name") + SerString(AddressOf(keyQuiet));
    ASSERT_TRUE(records.count(strName));
    EXPECT_EQ(records.at(strName), SerString("quiet"));

    // Locked: refused with no address-book change, in memory or in the file.
    Encrypt();
    const CKey keyLocked = FreshKey();
    const size_t nNames = NameRecords();
    EXPECT_EQ(CallRPCError("importprivkey", {KeyText(keyLocked), "locked"}), (RPCError{-4, "Error adding key to wallet"}));
    EXPECT_EQ(Label(IdOf(keyLocked)), "<none>");
    EXPECT_EQ(NameRecords(), nNames);
    // The refused key must leave no metadata behind either, since a creation time for a key that
    // the wallet lacks would outlive the failed import.
    EXPECT_EQ(CreateTime(*wallet, IdOf(keyLocked)), -1);
}

// A dump read into a fresh wallet restores every key with its birth time as
// creation time, the labels, and no label for reserve and change keys.
TEST_F(RPCWalletDump, DumpAndImport)
{
    const std::vector<std::pair<std::string, std::string>> vLabels = {
        {"plain", "plain"}, {"a b", "a%20b"}, {"100%", "100%25"}, {"tab\there", "tab%09here"},
        {"\xc3\xa9t\xc3\xa9", "%c3%a9t%c3%a9"}, {"del\x7f", "del\x7f"}, {"", ""}};
    std::map<std::string, std::string> mapExpectedMarker;  // by address
    std::map<std::string, int64_t> mapExpectedTime;
    // Times run downwards from 1400000000 in steps of 1000, so the seventh label gets 1399994000.
    int64_t nTime = 1400000000;
    for (const auto& [strLabel, strCoded] : vLabels) {
        const CKey key = NewWalletKey();
        wallet->SetAddressBookName(IdOf(key), strLabel);
        wallet->mapKeyMetadata[IdOf(key)].nCreateTime = nTime;
        mapExpectedMarker[AddressOf(key)] = "label=" + strCoded;
        mapExpectedTime[AddressOf(key)] = nTime;
        nTime -= 1000;  // later labels are older: the dump sorts by time
    }
    // This key gets no address-book entry and is not expected in the pool, which is what marks it
    // as change. The entry decides, not its text: the key labelled "" above is still written as
    // "label=". Its time is the oldest one set here.
    const CKey keyChange = NewWalletKey();
    wallet->mapKeyMetadata[IdOf(keyChange)].nCreateTime = 1300000000;
    mapExpectedMarker[AddressOf(keyChange)] = "change=1";
    mapExpectedTime[AddressOf(keyChange)] = 1300000000;
    std::set<CKeyID> setPool;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        wallet->GetAllReserveKeyHashes(setPool);
    }
    ASSERT_EQ(setPool.size(), KEYPOOL + 1u);
    // Only the marker is recorded for pool keys. Their times are not set by the test, so the check
    // below compares the time only where mapExpectedTime has the address.
    for (const CKeyID& keyID : setPool) mapExpectedMarker[CVexalonAddress(keyID).ToString()] = "reserve=1";

    const fs::path pathDump = dirOut / "wallet.dump";
    EXPECT_EQ(CallRPC("dumpwallet", {pathDump.string()}), Value());
    // Each key line holds a secret in readable form, so the file must be open to its owner alone.
    EXPECT_EQ(ModeOf(pathDump), 0600u);
    const std::string strDump = ReadFile(pathDump);
    ASSERT_EQ(strDump.back(), '\n');
    const std::vector<std::string> vLines = Lines(strDump);
    // Seven lines are there whatever the wallet holds: four comments and a blank line at the top,
    // a blank line and the end mark at the bottom. The fixed indices below need them.
    ASSERT_GE(vLines.size(), 7u);
    EXPECT_EQ(vLines[0], "# Wallet dump created by Zelvo " + CLIENT_BUILD + " (" + CLIENT_DATE + ")");
    // The line before builds its expectation from the build constants; this one pins the resulting
    // text, so a change in the constants shows up too.
    EXPECT_EQ(vLines[0], "# Wallet dump created by Zelvo v1.3.2.0 (09.10.2015)");
    EXPECT_EQ(vLines[1], "# * Created on " + EncodeDumpTime(GetTime()));
    EXPECT_EQ(vLines[2], "# * Best block at time of backup was " + std::to_string(nBestHeight) + " (" +
                             hashBestChain.GetHex() + "),");
    EXPECT_EQ(vLines[3], "#   mined on " + EncodeDumpTime(pindexBest->nTime));
    EXPECT_EQ(vLines[4], "");
    EXPECT_EQ(vLines[vLines.size() - 2], "");
    EXPECT_EQ(vLines.back(), "# End of dump");

    // python3: every address from its secret, the times, the markers, and
    // the order by time, then by key id.
    const std::vector<std::string> vRead = Lines(RunDumpReader(strDump));
    ASSERT_EQ(vRead.size(), vLines.size());
    std::set<CKeyID> setKeys;
    wallet->GetKeys(setKeys);
    EXPECT_EQ(vRead.size(), setKeys.size() + 7);
    // Starts below any real time, so the first key passes. The comparison is strict, so it proves
    // the order and also that no key is listed twice.
    std::pair<int64_t, CKeyID> last{INT64_MIN, CKeyID()};
    std::set<std::string> setSeen;
    // Skips the five lines at the top and the two at the bottom, leaving only key lines.
    for (size_t i = 5; i + 2 < vRead.size(); i++) {
        std::istringstream fields(vRead[i]);
        std::string strFromSecret, strAddress, strMarker;
        int64_t nSeconds = 0;
        fields >> strFromSecret >> strAddress >> nSeconds >> strMarker;
        // The first address was computed by the script from the secret, the second was written by
        // the dump in its comment; equality ties each secret to the address it is listed under.
        EXPECT_EQ(strFromSecret, strAddress) << vRead[i];
        ASSERT_TRUE(mapExpectedMarker.count(strAddress)) << vRead[i];
        EXPECT_EQ(strMarker, mapExpectedMarker[strAddress]);
        if (mapExpectedTime.count(strAddress)) {
            EXPECT_EQ(nSeconds, mapExpectedTime[strAddress]);
        }
        CKeyID keyID;
        ASSERT_TRUE(CVexalonAddress(strAddress).GetKeyID(keyID));
        const std::pair<int64_t, CKeyID> current{nSeconds, keyID};
        EXPECT_TRUE(last < current) << vRead[i];
        last = current;
        setSeen.insert(strAddress);
    }
    // Each address seen was already required to be in mapExpectedMarker, so equal sizes mean that
    // no expected key is missing from the dump.
    EXPECT_EQ(setSeen.size(), mapExpectedMarker.size());

    // Into a fresh wallet.
    { CWalletDB create("fresh.dat", "cr+"); }
    // The database file was created and its handle closed in the block above, before this wallet
    // is opened on it.
    auto fresh = std::make_unique<CWallet>("fresh.dat");
    // The commands act on the global wallet pointer, so it is turned to the fresh wallet for the
    // one call and back right after, well before the fresh wallet is destroyed.
    pwalletMain = fresh.get();
    EXPECT_EQ(CallRPC("importwallet", {pathDump.string()}), Value());
    pwalletMain = wallet.get();
    std::map<CKeyID, int64_t> mapBirth;
    {
        LOCK2(cs_main, wallet->cs_wallet);
        // Serves as the expected creation time for each key, including the pool keys whose times
        // the test did not choose.
        wallet->GetKeyBirthTimes(mapBirth);
    }
    size_t nLabelled = 0;
    for (const CKeyID& keyID : setKeys) {
        const std::string strAddress = CVexalonAddress(keyID).ToString();
        EXPECT_TRUE(fresh->HaveKey(keyID)) << strAddress;
        EXPECT_EQ(CreateTime(*fresh, keyID), mapBirth[keyID]) << strAddress;
        const auto mi = fresh->mapAddressBook.find(keyID);
        // Labelled keys must come back with the decoded label. Reserve and change keys must have
        // no entry at all, not an empty one, or they would turn into labelled addresses.
        if (mapExpectedMarker[strAddress].rfind("label=", 0) == 0) {
            ASSERT_NE(mi, fresh->mapAddressBook.end()) << strAddress;
            EXPECT_EQ(mi->second, Label(keyID));
            nLabelled++;
        } else {
            EXPECT_EQ(mi, fresh->mapAddressBook.end()) << strAddress;
        }
    }
    EXPECT_EQ(nLabelled, vLabels.size());
    // What the import wrote, by db5.3_dump: a key, its metadata with the
    // birth time, and the labels.
    bitdb.Flush(false);
    // Read after the flush, so that the dump tool finds the imported records in the file itself.
    const std::vector<DbRecord> records = DumpDbFile(GetDataDir() / "fresh.dat");
    EXPECT_EQ(CountPrefix(records, SerString("key")), setKeys.size());
    EXPECT_EQ(CountPrefix(records, SerString("name")), vLabels.size());
    for (const DbRecord& r : records) {
        if (r.first.compare(0, 8, SerString("keymeta")) != 0) continue;
        // The type name takes 8 bytes, one for the length and seven for "keymeta"; what follows is
        // the serialised public key, which leads to the key id used in mapBirth.
        const CPubKey pubkey = FromRecordBytes<CPubKey>(r.first.substr(8));
        EXPECT_EQ(FromRecordBytes<CKeyMetadata>(r.second).nCreateTime, mapBirth[pubkey.GetID()]);
    }
    EXPECT_EQ(CountPrefix(records, SerString("keymeta")), setKeys.size());
    fresh.reset();
}

// The line forms importwallet takes and skips, and what it logs.
TEST_F(RPCWalletDump, ImportLines)
{
    std::vector<CKey> vKeys;
    // Compressed and uncompressed keys alternate, so both text forms pass through the reader.
    for (int i = 0; i < 9; i++) vKeys.push_back(FreshKey(i % 2 == 0));
    const CKey keyHeld = NewWalletKey();
    const int64_t nHeldTime = CreateTime(*wallet, IdOf(keyHeld));
    const std::string T = "2015-10-09T12:00:00Z";
    // Each line tests one rule, and vKeys[i] belongs to vExpected[i]. A later marker overrides an
    // earlier one: "reserve=1 label=..." ends labelled, "label=x change=1" does not, and of two
    // labels the second stays. A "#" field ends the line, so label=y is not read. Two blanks after
    // the key make an empty time field, read as 0. A line with no time, or with the 70000-byte
    // label, is not imported.
    const std::string strFile = "# a comment\n"
                                "\n" +
                                KeyText(vKeys[0]) + " " + T + "\n" +
                                KeyText(vKeys[1]) + " " + T + " reserve=1 label=after%20reserve\n" +
                                KeyText(vKeys[2]) + " " + T + " label=x change=1\n" +
                                KeyText(vKeys[3]) + "\n" +
                                "notakey " + T + " label=x\n" +
                                KeyText(vKeys[4]) + "  " + T + " label=empty%20time\n" +
                                KeyText(vKeys[5]) + " " + T + " # label=y\n" +
                                ZeroSecretText() + " " + T + " label=zero\n" +
                                KeyText(keyHeld) + " " + T + " label=held\n" +
                                KeyText(vKeys[6]) + " " + T + " label=" + std::string(70000, 'x') + "\n" +
                                KeyText(vKeys[7]) + " " + T + " label=a label=b ignored=1 # addr=x\n" +
                                KeyText(vKeys[8]) + " 2015-10-09 label=last";  // no line feed
    const fs::path pathDump = dirOut / "lines.dump";
    WriteFile(pathDump, strFile);

    const std::string strLog = Logged([&] { EXPECT_EQ(CallRPC("importwallet", {pathDump.string()}), Value()); });
    const int64_t nT = 1444392000;
    struct Expect {
        bool fImported;
        std::string strLabel;
        int64_t nTime;
    };
    // A key line without any marker still gets an entry with an empty label, as keys 0 and 5 show.
    // The last key has only a date, hence midnight, and is read although no line feed ends it.
    const std::vector<Expect> vExpected = {
        {true, "", nT},          {true, "after reserve", nT}, {true, "<none>", nT},   {false, "<none>", -1},
        {true, "empty time", 0}, {true, "", nT},              {false, "<none>", -1},  {true, "b", nT},
        {true, "last", 1444348800},
    };
    for (size_t i = 0; i < vKeys.size(); i++) {
        EXPECT_EQ(wallet->HaveKey(IdOf(vKeys[i])), vExpected[i].fImported) << i;
        EXPECT_EQ(Label(IdOf(vKeys[i])), vExpected[i].strLabel) << i;
        EXPECT_EQ(CreateTime(*wallet, IdOf(vKeys[i])), vExpected[i].nTime) << i;
        // The log is checked both ways: a key is announced exactly when it was imported.
        EXPECT_EQ(Contains(strLog, "Importing " + AddressOf(vKeys[i]) + "...\n"), vExpected[i].fImported) << i;
    }
    // The held key keeps its label and time.
    EXPECT_EQ(Label(IdOf(keyHeld)), "<none>");
    EXPECT_EQ(CreateTime(*wallet, IdOf(keyHeld)), nHeldTime);
    EXPECT_TRUE(Contains(strLog, "Skipping import of " + AddressOf(keyHeld) + " (key already present)\n")) << strLog;
    EXPECT_TRUE(Contains(strLog, "Skipping import of line 10: invalid private key\n")) << strLog;
    EXPECT_FALSE(Contains(strLog, "notakey"));
    // The empty time reads as 0: the rescan starts at the genesis block.
    EXPECT_TRUE(Contains(strLog, "Rescanning last " + std::to_string(nBestHeight + 1) + " blocks\n")) << strLog;
    // Comes from the key with the empty time field, whose creation time of 0 is the lowest in the
    // wallet.
    EXPECT_EQ(wallet->nTimeFirstKey, 0);
}

// Without an importable key the rescan still runs, from the tip back to the
// first block at least two hours older than the tip; failed additions are
// reported after it, the others stay added.
TEST_F(RPCWalletDump, RescanAndFailedAdditions)
{
    // Seventy blocks leave room for the walk back of 7200 / 120 = 60 steps without reaching the
    // start of the chain. The log counts the tip too, which makes 61.
    for (int i = 0; i < 70; i++) AddBlock();
    const fs::path pathEmpty = dirOut / "empty.dump";
    WriteFile(pathEmpty, "# nothing here\n");
    const std::string strLog = Logged([&] { EXPECT_EQ(CallRPC("importwallet", {pathEmpty.string()}), Value()); });
    // Blocks 120 s apart: 60 steps back to a block exactly 7,200 s older.
    EXPECT_TRUE(Contains(strLog, "Rescanning last 61 blocks\n")) << strLog;

    const CKey keyA = FreshKey(), keyB = FreshKey();
    const CTransaction txToA = Fund({CTxOut(2 * COIN, PayToKeyHash(keyA))});
    const fs::path pathTwo = dirOut / "two.dump";
    // Key A's time is that of the tip, which holds its payment, so the rescan is sure to cover
    // that block. It is on the first line and so is also the first key to be written, which the
    // hook below depends on.
    WriteFile(pathTwo, KeyText(keyA) + " " + EncodeDumpTime(chain.Tip()->nTime) + " label=a\n" + KeyText(keyB) +
                           " 2015-10-09T12:00:00Z label=b\n");
    bool fFirst = true;
    // Returning false makes the operation fail. Only writes of "key" records are touched: the
    // first, key A, goes through, and later ones are refused because fFirst stays false.
    SetDbOperationHookForTests([&](const std::string& strOperation, const std::string& strType) {
        if (strOperation != "write" || strType != "key") return true;
        const bool fAllow = fFirst;
        fFirst = false;
        return fAllow;
    });
    EXPECT_EQ(CallRPCError("importwallet", {pathTwo.string()}), (RPCError{-4, "Error adding some keys to wallet"}));
    // Cleared straight after the call, before the hook can refuse further key writes.
    SetDbOperationHookForTests({});
    EXPECT_EQ(Label(IdOf(keyA)), "a");
    // The payment is stored although the call returned an error, which shows that the rescan ran
    // before the failure was reported.
    EXPECT_TRUE(IsStored(txToA.GetHash()));
    EXPECT_EQ(Label(IdOf(keyB)), "<none>");
}

// A dump never lands on the node's own files: each target below is refused
// and stays as it was, and no temporary file is left.
TEST_F(RPCWalletDump, RefusedTargets)
{
    const fs::path dir = GetDataDir();
    // Files the fixture did not make are created here, so each of these targets has contents that
    // can be compared afterwards.
    for (const char* pszName : {"peers.dat", "debug.log", ".lock"})
        if (!fs::exists(dir / pszName)) WriteFile(dir / pszName, "node file");
    WriteFile(GetConfigFile(), "rpcuser=x\n");
    // If one of these were missing, its row would test a plain absent path and not a file or
    // folder of the node, so the test stops instead.
    ASSERT_TRUE(fs::exists(dir / "blk0001.dat"));
    ASSERT_TRUE(fs::is_directory(dir / "txleveldb"));
    ASSERT_TRUE(fs::is_directory(dir / "database"));
    // The two links sit in a directory where dumps are allowed and have harmless names. Refusing
    // them takes a look at the file behind the name, and the hard link cannot be resolved by path
    // at all.
    fs::create_symlink(dir / TEST_WALLET_FILE, dirOut / "link.dump");
    fs::create_hard_link(dir / "peers.dat", dirOut / "hard.dump");

    // Some targets do not exist: blk0002.dat and the x.dump names inside the database folders must
    // be refused for where they are and what they are called, not because a file is already there.
    // The second entry reaches the wallet file through "..".
    const std::vector<fs::path> vTargets = {
        dir / TEST_WALLET_FILE,   dir / "database" / ".." / TEST_WALLET_FILE, dir,
        dir / "database",         dir / "database" / "x.dump",               dir / "txleveldb" / "x.dump",
        dir / "blk0001.dat",      dir / "blk0002.dat",                       dir / "peers.dat",
        dir / "debug.log",        dir / ".lock",                             GetConfigFile(),
        dirOut / "link.dump",     dirOut / "hard.dump",
    };
    std::map<fs::path, std::string> mapBefore;
    // The wallet file is compared by its records (a flush rewrites its pages).
    for (const fs::path& target : vTargets)
        if (fs::is_regular_file(target) && !SameFile(target, dir / TEST_WALLET_FILE)) mapBefore[target] = ReadFile(target);
    const std::vector<DbRecord> recordsBefore = Records();
    for (const fs::path& target : vTargets) {
        EXPECT_EQ(CallRPCError("dumpwallet", {target.string()}), (RPCError{-8, "Cannot open wallet dump file"}))
            << target;
        // Directories, absent targets and the wallet file have no saved contents; they are covered
        // by the checks after the loop.
        if (mapBefore.count(target)) {
            EXPECT_EQ(ReadFile(target), mapBefore[target]) << target;
        }
    }
    EXPECT_FALSE(fs::exists(dir / "blk0002.dat"));
    EXPECT_FALSE(fs::exists(dir / "txleveldb" / "x.dump"));
    // The link has to remain a link, since replacing it with a dump would leave the wallet intact
    // and still change the target.
    EXPECT_TRUE(fs::is_symlink(dirOut / "link.dump"));
    for (const fs::path& folder : {dir, dirOut, dir / "database", dir / "txleveldb"})
        EXPECT_TRUE(TemporaryFiles(folder).empty()) << folder;
    EXPECT_EQ(Records(), recordsBefore);
    std::string strVerify;
    EXPECT_TRUE(VerifyDbFile(dir / TEST_WALLET_FILE, &strVerify)) << strVerify;

    // A relative name is taken in the working directory.
    const fs::path cwd = fs::current_path();
    // The working directory belongs to the whole process, so it was saved above and is put back
    // after the two calls.
    fs::current_path(dirOut);
    EXPECT_EQ(CallRPC("dumpwallet", {"relative.dump"}), Value());
    fs::current_path(dir);
    // The bare wallet file name, given from inside the data directory, must be recognised as the
    // node's own file just like its full path.
    EXPECT_EQ(CallRPCError("dumpwallet", {TEST_WALLET_FILE}), (RPCError{-8, "Cannot open wallet dump file"}));
    fs::current_path(cwd);
    EXPECT_TRUE(fs::exists(dirOut / "relative.dump"));
}

// A dump replaces its target only whole: a key-pool error before anything is
// written, or a write that fails, leave the old file as it was and no
// temporary file; a dump that succeeds replaces it with one of mode 0600.
TEST_F(RPCWalletDump, TargetReplacedOnlyWhole)
{
    const fs::path target = dirOut / "old.dump";
    WriteFile(target, "old contents\n");
    // Differs from the 0600 that a finished dump has, so the mode shows later whether the old file
    // was kept or replaced.
    ASSERT_EQ(chmod(target.c_str(), 0644), 0);

    // A pool entry whose key the wallet does not hold.
    const int64_t nBadIndex = 1000;
    {
        LOCK(wallet->cs_wallet);
        // The entry goes into both the wallet file and the set in memory, so the pool is
        // consistent and only the key itself is unknown.
        ASSERT_TRUE(CWalletDB(wallet->strWalletFile).WritePool(nBadIndex, CKeyPool(FreshKey().GetPubKey())));
        wallet->setKeyPool.insert(nBadIndex);
    }
    EXPECT_EQ(CallRPCError("dumpwallet", {target.string()}),
              (RPCError{-1, "GetAllReserveKeyHashes() : unknown key in key pool"}));
    EXPECT_EQ(ReadFile(target), "old contents\n");
    EXPECT_TRUE(TemporaryFiles(dirOut).empty());
    {
        LOCK(wallet->cs_wallet);
        // Both halves are removed again, otherwise the dumps below would stop at the same key-pool
        // error before writing anything.
        wallet->setKeyPool.erase(nBadIndex);
        CWalletDB(wallet->strWalletFile).ErasePool(nBadIndex);
    }

    // Files may not grow beyond 500 bytes: the write fails part-way.
    struct rlimit limitOld;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limitOld), 0);
    // By default SIGXFSZ ends the process when a write passes the size limit. With the signal
    // ignored, the write returns an error instead, and the command has to handle it.
    const auto handlerOld = signal(SIGXFSZ, SIG_IGN);
    struct rlimit limitSmall = limitOld;
    // Only the soft limit is lowered. An unprivileged process cannot raise a hard limit again, so
    // lowering that one would make the restore below fail.
    limitSmall.rlim_cur = 500;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limitSmall), 0);
    // The limit holds for each file the process writes, so it covers this single call; the result
    // is kept and checked only after the limit and the signal handler are back.
    const RPCError error = CallRPCError("dumpwallet", {target.string()});
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limitOld), 0);
    signal(SIGXFSZ, handlerOld);
    EXPECT_EQ(error, (RPCError{-4, "Error writing wallet dump file"}));
    EXPECT_EQ(ReadFile(target), "old contents\n");
    // The old mode as well as the old contents must survive, so the target was neither rewritten
    // nor replaced.
    EXPECT_EQ(ModeOf(target), 0644u);
    EXPECT_TRUE(TemporaryFiles(dirOut).empty());

    EXPECT_EQ(CallRPC("dumpwallet", {target.string()}), Value());
    EXPECT_EQ(ReadFile(target).rfind("# Wallet dump created by Zelvo ", 0), 0u);
    // The mode is that of a newly made file; contents written into the old one would have kept
    // 0644.
    EXPECT_EQ(ModeOf(target), 0600u);
    EXPECT_TRUE(TemporaryFiles(dirOut).empty());
}
