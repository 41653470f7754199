// Writes the starting corpus of every fuzz target, built by our own code:
//   fuzz_seeds <dir>   writes <dir>/<target>/<seed name> files
// The seeds are well-formed records (and, for the script target, spends that
// verify), so the fuzzer starts from the inside of each format.
#include "common/fuzz.h"

#include "chain/base58.h"
#include "chain/block.h"
#include "chain/blockimport.h"
#include "chain/chainparams.h"
#include "chain/blockindex.h"
#include "net/alert.h"
#include "net/protocol.h"
#include "common/addrman_access.h"
#include "common/messages.h"
#include "common/msgfuzz.h"
#include "net/addrman.h"
#include "rpc/jsonreader.h"
#include "util/strencodings.h"
#include "script/interpreter.h"
#include "script/key.h"
#include "script/sighash.h"
#include "util/hash.h"
#include "wallet/wallet.h"
#include "wallet/walletdb.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using valtype = std::vector<unsigned char>;
namespace fs = std::filesystem;

// Set by main before the first writer runs. WriteSeed joins every target directory to it, so a
// call made earlier would write below the current directory.
fs::path outDir;

// The name must be unique within a target: the file is opened with trunc, so a second seed of the
// same name replaces the first. Missing directories are made on the way.
void WriteSeed(const std::string& target, const std::string& name, const std::vector<uint8_t>& bytes)
{
    const fs::path dir = outDir / target;
    fs::create_directories(dir);
    std::ofstream out(dir / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream in a failed state and the write then does nothing, so this
    // one test also catches a file that could not be opened. The program ends here, and seeds
    // written earlier stay on disk.
    if (!out) {
        std::fprintf(stderr, "fuzz_seeds: cannot write %s\n", (dir / name).c_str());
        std::exit(1);
    }
}

// Gives a value in its disk form, with the same type and version as the streams in
// WriteWalletSeeds, so that records put together by either route have one layout.
template <typename T>
std::vector<uint8_t> Disk(const T& value)
{
    return fuzz::Serialized(value, {SER_DISK, CLIENT_VERSION});
}

// Fixed keys, so the corpus is the same on every run.
CKey Key(unsigned char n, bool fCompressed)
{
    unsigned char secret[32] = {};
    // The secret is a big-endian number: 5a, thirty zero bytes, then n. The leading 5a keeps it
    // above zero even for n = 0 and below the order of secp256k1, which starts with ff, so every n
    // gives a valid key and different n give different keys.
    secret[31] = n;
    secret[0] = 0x5a;
    CKey key;
    key.Set(secret, secret + 32, fCompressed);
    FUZZ_ASSERT(key.IsValid());
    return key;
}

// As a byte vector the key enters a script as one pushed datum, and a stream as a length followed
// by its bytes.
valtype Bytes(const CPubKey& pub) { return valtype(pub.begin(), pub.end()); }

// The script commits to the hash of the key's serialized form, so the compressed and the
// uncompressed form of one secret give different scripts. A spend has to push the same form that
// was hashed here.
CScript PayToKeyHash(const CPubKey& pub)
{
    const CKeyID id = pub.GetID();
    return CScript() << OP_DUP << OP_HASH160 << valtype(id.begin(), id.end()) << OP_EQUALVERIFY << OP_CHECKSIG;
}

// The order of the keys matters to whoever signs: OP_CHECKMULTISIG walks signatures and keys in
// one direction, so signatures must come in the order of their keys. The count behind the keys is
// taken from the vector and cannot disagree with it.
CScript Multisig(int nRequired, const std::vector<CPubKey>& keys)
{
    CScript script;
    script << static_cast<int64_t>(nRequired);
    for (const CPubKey& key : keys) script << Bytes(key);
    script << static_cast<int64_t>(keys.size()) << OP_CHECKMULTISIG;
    return script;
}

// ---- transactions and blocks

CTransaction Coinbase()
{
    CTransaction tx;
    tx.nTime = 1'500'000'000;
    // The default COutPoint is the null previous output that marks a coinbase. The script is seven
    // bytes: 02 d2 04 for the number 1234 (0x04d2, low byte first) and 03 2a 2b 2c for the datum.
    tx.vin.emplace_back(COutPoint(), CScript() << 1234 << valtype{0x2a, 0x2b, 0x2c});
    tx.vout.emplace_back(10 * COIN, PayToKeyHash(Key(1, true).GetPubKey()));
    return tx;
}

CTransaction Coinstake()
{
    CTransaction tx;
    tx.nTime = 1'500'000'060;
    // A coinstake spends a real output, here output 1 of a made-up transaction. The 72 bytes are
    // no valid signature, which the context-free block check in WriteRecordSeeds lets pass, as it
    // has no previous output to verify against.
    tx.vin.emplace_back(uint256(99), 1, CScript() << valtype(72, 0x30));
    // The empty first output is what marks the transaction as a coinstake, so it must stay in
    // front of the paying one.
    tx.vout.emplace_back();
    tx.vout.back().SetEmpty();
    // Pays to Key(2, true) directly. WriteRecordSeeds signs the proof-of-stake block with the same
    // key, so the two must change together.
    tx.vout.emplace_back(1001 * COIN, CScript() << Bytes(Key(2, true).GetPubKey()) << OP_CHECKSIG);
    return tx;
}

// Only the comment differs between calls. Each payment spends the same two outputs, so two of them
// in one block conflict; that is fine for the context-free checks but would not be for connecting
// the block to a chain.
CTransaction Payment(const std::string& comment)
{
    CTransaction tx;
    tx.nTime = 1'500'000'120;
    tx.nLockTime = 123'456;
    // The sequence number 0xfffffffe on this input is one below the final value, which keeps the
    // lock time set above in force. With both inputs final the lock time would be ignored.
    tx.vin.emplace_back(uint256(5), 0, CScript() << valtype(71, 0x30) << Bytes(Key(3, false).GetPubKey()),
                        0xfffffffe);
    tx.vin.emplace_back(uint256(6), 3, CScript() << OP_0 << valtype(72, 0x30) << valtype(72, 0x31));
    tx.vout.emplace_back(3 * COIN, PayToKeyHash(Key(4, true).GetPubKey()));
    tx.vout.emplace_back(CENT, Multisig(1, {Key(5, true).GetPubKey(), Key(6, false).GetPubKey()}));
    tx.strTxComment = comment;
    return tx;
}

CBlock Block(std::vector<CTransaction> vtx, valtype vchSig)
{
    CBlock block;
    block.hashPrevBlock = uint256(0x1234);
    block.nTime = 1'500'000'200;
    block.nBits = 0x1d00ffff;
    block.nNonce = 42;
    block.vtx = std::move(vtx);
    block.vchBlockSig = std::move(vchSig);
    // Must come after the transactions are in place, as the root is computed from them. A caller
    // that changes vtx later has to rebuild it; changing the nonce, as WriteImportSeeds does, or
    // adding the block signature leaves the root right.
    block.hashMerkleRoot = block.BuildMerkleTree();
    return block;
}

void WriteRecordSeeds()
{
    // The comment is there in three sizes: empty, short, and 300 bytes. From 253 bytes on, a
    // length takes the longer compact form, here fd 2c 01, so the last seed takes the reader down
    // another path.
    const std::vector<std::pair<std::string, CTransaction>> txs = {
        {"coinbase", Coinbase()},
        {"coinstake", Coinstake()},
        {"payment", Payment("")},
        {"payment-comment", Payment("thanks for the coffee")},
        {"payment-long-comment", Payment(std::string(300, 'z'))},
    };
    for (const auto& [name, tx] : txs) WriteSeed("transaction", name, Disk(tx));

    // Blocks that pass the context-free checks (but for the proof of work), so
    // the fuzzer starts past them.
    const CBlock genesis = Params().GenesisBlock();
    CBlock pow = Block({Coinbase(), Payment("a")}, {});
    // In a proof-of-stake block the reward is paid by the coinstake, so the coinbase keeps its one
    // output but that output is emptied.
    CTransaction coinbaseStake = Coinbase();
    coinbaseStake.vout[0].SetEmpty();
    // The coinstake has to be the second transaction, right behind the coinbase, for the block to
    // count as proof of stake.
    CBlock pos = Block({coinbaseStake, Coinstake(), Payment(""), Payment("b")}, {});
    // Signed only now, because the block's hash covers the merkle root that Block() has just
    // computed. Storing the signature in the block does not change that hash.
    FUZZ_ASSERT(Key(2, true).Sign(pos.GetHash(), pos.vchBlockSig));
    // Runs before anything is written to the block directory, so a change to the block rules that
    // rejects these two stops the program here. The genesis block and the block without
    // transactions are not put through this check.
    for (CBlock block : {pow, pos}) FUZZ_ASSERT(block.CheckBlock(/*fCheckPOW=*/false));
    const std::vector<std::pair<std::string, CBlock>> blocks = {
        {"genesis", genesis}, {"proof-of-work", pow}, {"proof-of-stake", pos}, {"empty", Block({}, {})}};
    for (const auto& [name, block] : blocks) WriteSeed("block", name, Disk(block));
    std::vector<uint8_t> header = Disk(pos);
    // The header is serialized first, so cutting the block to HEADER_SIZE leaves a record that
    // ends just before the transactions.
    header.resize(CBlock::HEADER_SIZE);
    WriteSeed("block", "header", header);
}

// ---- wallet records

void WriteWalletSeeds()
{
    // A wallet transaction with every packed field, supporting transactions
    // and notes; the same with none of the optional ones.
    CWalletTx wtx(nullptr, Payment("paid"));
    wtx.hashBlock = uint256(0x1234);
    wtx.vMerkleBranch = {uint256(1), uint256(2)};
    // The index is read bit by bit along the branch: 2 is binary 10, so the first branch hash
    // joins on the right and the second on the left. Two hashes mean a tree of up to four leaves,
    // so the index must stay below 4.
    wtx.nIndex = 2;
    wtx.vtxPrev = {CMerkleTx(Coinbase()), CMerkleTx(Payment("parent"))};
    wtx.mapValue = {{"comment", "for the coffee"}, {"to", "a shop"}};
    wtx.vOrderForm = {{"Message", "hello"}};
    wtx.nTimeReceived = 1'600'000'100;
    wtx.fFromMe = true;
    wtx.strFromAccount = "savings";
    // One flag for each output of Payment(), which has two; the second is marked as spent.
    wtx.vfSpent = {0, 1};
    wtx.nOrderPos = 7;
    wtx.nTimeSmart = 1'600'000'000;
    WriteSeed("walletrecords", "tx-full", Disk(wtx));
    WriteSeed("walletrecords", "tx-plain", Disk(CWalletTx(nullptr, Coinstake())));

    // Accounting entries: without a tail, with the order position, with notes
    // and extra bytes behind them.
    CAccountingEntry entry;
    entry.nCreditDebit = -25;
    entry.nTime = 1'600'000'000;
    entry.strOtherAccount = "other";
    entry.strComment = "moved";
    WriteSeed("walletrecords", "acentry-plain", Disk(entry));
    // The same entry grows from seed to seed, so the order of these steps decides what each file
    // holds. Its final state, with position, notes and extra bytes, is used again for the acentry
    // record at the end of this function.
    entry.nOrderPos = 7;
    WriteSeed("walletrecords", "acentry-position", Disk(entry));
    entry.mapValue = {{"a", "b"}};
    entry.vchExtra = "xyz";
    WriteSeed("walletrecords", "acentry-tail", Disk(entry));

    // Whole records for the loader's reader: the key's length, the key, the value.
    auto writeRecord = [](const std::string& name, const CDataStream& ssKey, const CDataStream& ssValue) {
        // The key's length is a single byte, so a key stream must not exceed 255 bytes or the
        // split between key and value would move. For the version record the key is a length byte
        // and seven letters, so this byte is 8.
        std::vector<uint8_t> bytes(1, static_cast<uint8_t>(ssKey.size()));
        bytes.insert(bytes.end(), ssKey.begin(), ssKey.end());
        bytes.insert(bytes.end(), ssValue.begin(), ssValue.end());
        WriteSeed("walletrecords", "record-" + name, bytes);
    };
    auto stream = []() { return CDataStream(SER_DISK, CLIENT_VERSION); };
    const CKey key = Key(7, true);
    const CPubKey pub = key.GetPubKey();
    const CPrivKey priv = key.GetPrivKey();
    const CKey keyOld = Key(8, false);
    {
        CDataStream k = stream(), v = stream();
        k << std::string("key") << pub;
        // The hash runs over the public key and then the private key, in that order. It lets a
        // reader detect a damaged pair without deriving the public key again.
        v << priv << Hash(pub.begin(), pub.end(), priv.begin(), priv.end());
        writeRecord("key-checked", k, v);
        CDataStream v2 = stream();
        // Here the value ends right after the private key, so a reader finds no hash to compare
        // and must cope with the end of the stream.
        v2 << keyOld.GetPrivKey();
        CDataStream k2 = stream();
        k2 << std::string("key") << keyOld.GetPubKey();
        writeRecord("key-unchecked", k2, v2);
        CWalletKey wkey;
        wkey.vchPrivKey = priv;
        CDataStream k3 = stream(), v3 = stream();
        k3 << std::string("wkey") << pub;
        v3 << wkey;
        writeRecord("wkey", k3, v3);
    }
    {
        CDataStream k = stream(), v = stream();
        // The public key goes in as a plain byte vector here, not as a CPubKey as in the records
        // above.
        k << std::string("ckey") << Bytes(pub);
        v << valtype(48, 0x33);
        writeRecord("ckey", k, v);
        CMasterKey mkey;
        mkey.vchCryptedKey = valtype(48, 0x44);
        mkey.vchSalt = valtype(8, 0x55);
        CDataStream k2 = stream(), v2 = stream();
        // The integer's type sets the record's layout: uint32_t adds four bytes, so this key is 5
        // + 4 = 9 bytes long, while the int64_t of the pool record below makes 5 + 8 = 13.
        // Changing a cast changes the format of the seed.
        k2 << std::string("mkey") << uint32_t(1);
        v2 << mkey;
        writeRecord("mkey", k2, v2);
    }
    {
        CDataStream k = stream(), v = stream();
        k << std::string("keymeta") << pub;
        v << CKeyMetadata(1'600'000'000);
        writeRecord("keymeta", k, v);
        CDataStream k2 = stream(), v2 = stream();
        k2 << std::string("pool") << int64_t(3);
        v2 << CKeyPool(pub);
        writeRecord("pool", k2, v2);
        CDataStream k3 = stream(), v3 = stream();
        // The name alone is the key, since a wallet has just one such record; the version and
        // orderposnext records below work the same way.
        k3 << std::string("defaultkey");
        v3 << pub;
        writeRecord("defaultkey", k3, v3);
    }
    {
        const CTransaction tx = Payment("paid");
        CDataStream k = stream(), v = stream();
        k << std::string("tx") << tx.GetHash();
        v << wtx;
        // The key is taken from the very transaction stored in the value, so the hash in the key
        // and the hash of the record agree.
        CDataStream kOwn = stream();
        kOwn << std::string("tx") << wtx.GetHash();
        writeRecord("tx", kOwn, v);
        // An old layout: a received-time flag of 31500 and the account behind the record.
        CWalletTx wtxOld(nullptr, tx);
        wtxOld.fTimeReceivedIsTxTime = 31500;
        CDataStream vOld = stream();
        // Behind the record come two single bytes and the account as a length byte and eleven
        // letters, 14 bytes in all. A reader has to know from the flag above that they are there.
        vOld << wtxOld << uint8_t(1) << uint8_t(0) << std::string("old account");
        writeRecord("tx-old", k, vOld);
    }
    {
        CDataStream k = stream(), v = stream();
        k << std::string("name") << CVexalonAddress(CTxDestination(pub.GetID())).ToString();
        v << std::string("label");
        writeRecord("name", k, v);
        const CScript script = PayToKeyHash(pub);
        CDataStream k2 = stream(), v2 = stream();
        // The key is the hash of the script in the value, so the two have to be built from the
        // same script.
        k2 << std::string("cscript") << Hash160(script.begin(), script.end());
        v2 << script;
        writeRecord("cscript", k2, v2);
        CDataStream k3 = stream(), v3 = stream();
        k3 << std::string("version");
        v3 << int32_t(10300);
        writeRecord("version", k3, v3);
        CDataStream k4 = stream(), v4 = stream();
        k4 << std::string("orderposnext");
        v4 << int64_t(12);
        writeRecord("orderposnext", k4, v4);
        CDataStream k5 = stream(), v5 = stream();
        // The account name comes before the number, which lets one account have many entries under
        // different keys.
        k5 << std::string("acentry") << std::string("savings") << uint64_t(4);
        v5 << entry;
        writeRecord("acentry", k5, v5);
    }
}

// ---- block import

// A block-file record: message start, length, block.
std::vector<uint8_t> Record(const CBlock& block, uint32_t nLength = 0)
{
    const std::vector<uint8_t> bytes = Disk(block);
    // A length of 0 means the block's real size, so a record that announces 0 cannot be had
    // through this parameter. Any other value changes only the announced length; the block behind
    // it stays whole.
    if (nLength == 0) nLength = static_cast<uint32_t>(bytes.size());
    std::vector<uint8_t> out(Params().MessageStart(), Params().MessageStart() + MESSAGE_START_SIZE);
    // The length is written low byte first on any machine: 300, which is 0x12c, becomes 2c 01 00
    // 00.
    for (int i = 0; i < 4; i++) out.push_back(static_cast<uint8_t>(nLength >> (8 * i)));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

void Append(std::vector<uint8_t>& out, const std::vector<uint8_t>& bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

void WriteImportSeeds()
{
    CBlock taken = Block({Coinbase(), Payment("c")}, {});  // even nonce: the target takes it
    CBlock refused = Block({Coinbase(), Coinstake()}, valtype(70, 0x30));
    // Block() sets 42; the odd number makes the target turn this block down. The merkle root does
    // not cover the nonce and stays right.
    refused.nNonce = 43;
    const unsigned char chStart = Params().MessageStart()[0];

    std::vector<uint8_t> records;  // records with junk and a stray first message-start byte between them
    Append(records, Record(taken));
    Append(records, {0x00, 0x11, chStart, 0x22});
    Append(records, Record(refused));
    Append(records, Record(Params().GenesisBlock()));
    Append(records, std::vector<uint8_t>(16, 0x77));
    WriteSeed("blockimport", "records", records);

    std::vector<uint8_t> lengths;  // lengths 0 and 1,000,001 are skipped, the search goes on inside them
    std::vector<uint8_t> zero = Record(taken);
    // Overwrites the four length bytes by hand, right behind the message start, because Record()
    // would replace a length of 0 by the real one.
    std::fill(zero.begin() + MESSAGE_START_SIZE, zero.begin() + MESSAGE_START_SIZE + 4, 0);
    Append(lengths, zero);
    Append(lengths, Record(refused, MAX_IMPORT_RECORD_SIZE + 1));
    Append(lengths, Record(taken));
    WriteSeed("blockimport", "lengths", lengths);

    std::vector<uint8_t> truncated = Record(taken);  // the file ends inside the block
    Append(truncated, Record(refused));
    // The second record still announces its full size, now 20 bytes more than the file holds,
    // while the first record is complete and can be taken.
    truncated.resize(truncated.size() - 20);
    WriteSeed("blockimport", "truncated", truncated);

    // A record whose message start straddles the first scan window's end.
    std::vector<uint8_t> window(IMPORT_SCAN_WINDOW - 2, 0x00);
    // The zeros stop two bytes short of the window's end, so two of the message start's bytes lie
    // inside the first window and the rest in the next. A scan that drops the tail of a window
    // would miss this record.
    Append(window, Record(taken));
    WriteSeed("blockimport", "window", window);
}

// ---- scripts

// Signs input nIn of the case's spend over scriptCode with hash type nHashType.
valtype Sign(const CKey& key, const fuzz::ScriptCase& c, const CScript& scriptCode, int nHashType)
{
    // The spend is built from the case as it stands at this moment, so the caller must set what
    // shapes it, such as shape and scriptPubKey, before signing. The scriptSig can follow, since
    // the signature hash does not cover the signing input's own script.
    const fuzz::Spend s = fuzz::BuildSpend(c);
    valtype vchSig;
    FUZZ_ASSERT(key.Sign(SignatureHash(scriptCode, s.txTo, s.nIn, nHashType), vchSig));
    // The hash type goes behind the DER bytes, where the interpreter reads it back to compute the
    // same hash; it must be the one signed with above.
    vchSig.push_back(static_cast<unsigned char>(nHashType));
    return vchSig;
}

// Runs the case through the real interpreter before writing it. A mismatch either way ends the
// program, so a script that should fail but passes is caught just like the reverse, and a change
// to the script rules shows up here first.
void WriteScriptSeed(const std::string& name, const fuzz::ScriptCase& c, bool fValid)
{
    const fuzz::Spend s = fuzz::BuildSpend(c);
    if (VerifyScript(c.scriptSig, c.scriptPubKey, s.txTo, s.nIn, c.flags, c.nHashType) != fValid) {
        std::fprintf(stderr, "fuzz_seeds: script seed %s does not verify as expected\n", name.c_str());
        std::exit(1);
    }
    WriteSeed("script", name, fuzz::EncodeScriptCase(c));
}

void WriteScriptSeeds()
{
    const CKey k1 = Key(11, true), k2 = Key(12, false), k3 = Key(13, true);
    const CPubKey p1 = k1.GetPubKey(), p2 = k2.GetPubKey(), p3 = k3.GetPubKey();

    // Pay to key hash; hash types ALL, NONE, SINGLE (with and without an
    // output at the input's index) and ANYONECANPAY.
    const struct { const char* name; int nHashType; uint8_t shape; } keyHash[] = {
        {"p2pkh-all", HASHTYPE_ALL, 0x04},
        {"p2pkh-none", HASHTYPE_NONE, 0x19},
        {"p2pkh-single", HASHTYPE_SINGLE, 0x1b},
        {"p2pkh-single-no-output", HASHTYPE_SINGLE, 0x26},
        {"p2pkh-anyonecanpay", HASHTYPE_ALL | HASHTYPE_ANYONECANPAY, 0x0a},
    };
    for (const auto& k : keyHash) {
        fuzz::ScriptCase c;
        c.shape = k.shape;
        c.flags = SCRIPT_FLAG_STRICT;
        c.scriptPubKey = PayToKeyHash(p1);
        // Needs the shape and the scriptPubKey set above. All five hash types are expected to
        // verify, even SINGLE without a matching output: signing and checking arrive at the same
        // hash for that case too.
        c.scriptSig = CScript() << Sign(k1, c, c.scriptPubKey, k.nHashType) << Bytes(p1);
        WriteScriptSeed(k.name, c, true);
    }

    {  // pay to an uncompressed key
        fuzz::ScriptCase c;
        c.shape = 0x05;
        c.scriptPubKey = CScript() << Bytes(p2) << OP_CHECKSIG;
        c.scriptSig = CScript() << Sign(k2, c, c.scriptPubKey, HASHTYPE_ALL);
        WriteScriptSeed("p2pk", c, true);
    }
    {  // bare 2-of-3 multisig
        fuzz::ScriptCase c;
        c.shape = 0x04;
        c.flags = SCRIPT_FLAG_NOCACHE;
        c.scriptPubKey = Multisig(2, {p1, p2, p3});
        // OP_0 feeds the extra element that OP_CHECKMULTISIG takes off the stack beyond its
        // arguments. The signatures follow the order of the keys, first and third; swapped, they
        // would not verify.
        c.scriptSig = CScript() << OP_0 << Sign(k1, c, c.scriptPubKey, HASHTYPE_ALL)
                                << Sign(k3, c, c.scriptPubKey, HASHTYPE_ALL);
        WriteScriptSeed("multisig-2-of-3", c, true);
    }
    {  // 1-of-2 multisig behind pay to script hash
        fuzz::ScriptCase c;
        c.shape = 0x09;
        const CScript redeem = Multisig(1, {p2, p3});
        const uint160 id = Hash160(redeem.begin(), redeem.end());
        c.scriptPubKey = CScript() << OP_HASH160 << valtype(id.begin(), id.end()) << OP_EQUAL;
        // The signature is made over the redeem script, not over the scriptPubKey, which holds
        // only its hash. The redeem script itself must be the last push: it is hashed for the
        // comparison first and then run on what lies below it.
        c.scriptSig = CScript() << OP_0 << Sign(k3, c, redeem, HASHTYPE_ALL) << valtype(redeem.begin(), redeem.end());
        WriteScriptSeed("p2sh-multisig", c, true);
    }
    {  // a signature behind OP_CODESEPARATOR
        fuzz::ScriptCase c;
        c.shape = 0x04;
        c.scriptPubKey = CScript() << OP_NOP << OP_CODESEPARATOR << Bytes(p1) << OP_CHECKSIG;
        // Only the part behind the last executed OP_CODESEPARATOR is signed, so OP_NOP and the
        // separator are missing here. Signing the whole scriptPubKey would give a signature that
        // fails.
        const CScript scriptCode = CScript() << Bytes(p1) << OP_CHECKSIG;
        c.scriptSig = CScript() << Sign(k1, c, scriptCode, HASHTYPE_ALL);
        WriteScriptSeed("codeseparator", c, true);
    }

    // Scripts without signatures: arithmetic, branches, stack and hash opcodes,
    // the largest push, and a few that must fail.
    const struct { const char* name; CScript sig, pub; bool fValid; } plain[] = {
        {"arithmetic", CScript() << 7 << 5, CScript() << OP_2DUP << OP_ADD << 12 << OP_EQUALVERIFY << OP_SUB << 2
                                                     << OP_NUMEQUAL, true},
        {"within", CScript() << 3, CScript() << 1 << 5 << OP_WITHIN, true},
        {"branches", CScript() << OP_1, CScript() << OP_IF << OP_0 << OP_NOTIF << OP_2 << OP_ELSE << OP_RETURN
                                                 << OP_ENDIF << OP_ELSE << OP_RETURN << OP_ENDIF, true},
        {"stack", CScript() << 1 << 2 << 3 << 4 << 5 << 6,
         CScript() << OP_2ROT << OP_2SWAP << OP_3DUP << OP_TOALTSTACK << OP_2OVER << OP_ROT << OP_TUCK << OP_NIP
                   << OP_FROMALTSTACK << OP_DEPTH << OP_1SUB << OP_PICK << OP_SIZE << OP_IFDUP << OP_DROP << OP_2 << OP_ROLL,
         true},
        {"hashes", CScript() << valtype(520, 0xab),
         CScript() << OP_DUP << OP_SHA256 << OP_SWAP << OP_HASH256 << OP_HASH160 << OP_RIPEMD160 << OP_SHA1
                   << OP_2DROP << OP_DEPTH << OP_0NOTEQUAL, false},
        {"disabled", CScript() << 2, CScript() << 3 << OP_MUL, false},
        {"overflow", CScript() << valtype(5, 0x01), CScript() << OP_1ADD, false},
        {"unbalanced", CScript() << OP_1, CScript() << OP_IF << OP_1, false},
    };
    // In the arithmetic case 7 and 5 are copied, their sum 12 is checked, and 7 - 5 = 2 is
    // compared with 2. In the branches case 1 enters the outer branch and 0 the OP_NOTIF, which
    // leaves 2; either OP_ELSE would hit OP_RETURN.
    for (const auto& p : plain) {
        fuzz::ScriptCase c;
        c.scriptSig = p.sig;
        // The stack case ends on 6: OP_DEPTH finds 11 elements, OP_1SUB makes that 10, and OP_PICK
        // copies the bottom one, 3. OP_SIZE adds its length 1, OP_IFDUP and OP_DROP cancel out,
        // and 2 OP_ROLL brings up the 6 that came back from the alt stack.
        c.scriptPubKey = p.pub;
        // The failures have different causes. The hashes case runs to its end but leaves 0, the
        // depth of an emptied stack; the others stop on a disabled opcode, a five-byte operand
        // where arithmetic takes four, and an OP_IF never closed.
        WriteScriptSeed(p.name, c, p.fValid);
    }

    // The limits, at and just past each: script size, pushed datum, counted
    // opcodes, stack size.
    auto ofSize = [](size_t nSize) {
        // Each round adds 524 bytes: three for the push opcode and its length, 520 of data, one
        // for OP_DROP. The strict comparison leaves room for at least one OP_1, so the script ends
        // with true on the stack. For 1100 bytes that is two rounds (1048) and 52 times OP_1.
        CScript script;
        while (script.size() + 524 < nSize) script << valtype(MAX_SCRIPT_ELEMENT_SIZE, 0x42) << OP_DROP;
        while (script.size() < nSize) script << OP_1;
        return script;
    };
    // OP_NOP counts toward the opcode limit and OP_1 does not, so the first serves to reach the
    // opcode limit and the second to fill the stack.
    auto repeated = [](opcodetype opcode, int n) {
        CScript script;
        for (int i = 0; i < n; i++) script << opcode;
        return script;
    };
    const struct { const char* name; CScript sig, pub; bool fValid; } limits[] = {
        {"size-limit", CScript() << OP_1, ofSize(MAX_SCRIPT_SIZE), true},
        {"size-over", CScript() << OP_1, ofSize(MAX_SCRIPT_SIZE + 1), false},
        {"push-limit", CScript() << valtype(MAX_SCRIPT_ELEMENT_SIZE, 1), CScript() << OP_SIZE << OP_NIP, true},
        {"push-over", CScript() << valtype(MAX_SCRIPT_ELEMENT_SIZE + 1, 1), CScript() << OP_SIZE << OP_NIP, false},
        {"ops-limit", CScript() << OP_1, repeated(OP_NOP, MAX_OPS_PER_SCRIPT), true},
        {"ops-over", CScript() << OP_1, repeated(OP_NOP, MAX_OPS_PER_SCRIPT + 1), false},
        {"stack-limit", repeated(OP_1, MAX_STACK_SIZE - 1), CScript() << OP_1, true},
        {"stack-over", repeated(OP_1, MAX_STACK_SIZE), CScript() << OP_1, false},
    };
    // The stack cases count both scripts together: MAX_STACK_SIZE - 1 pushes in the scriptSig and
    // one in the scriptPubKey just fill the stack, and one push more goes over. In the push cases
    // OP_SIZE and OP_NIP replace the datum by its length, which is true as it is not zero.
    for (const auto& l : limits) {
        fuzz::ScriptCase c;
        c.scriptSig = l.sig;
        c.scriptPubKey = l.pub;
        WriteScriptSeed(l.name, c, l.fValid);
    }
}

// ---- JSON texts

// JSON texts as requests and replies carry them: members, repeated names,
// escapes, bytes that are not UTF-8, numbers at the edges of their ranges,
// deep nesting.
void WriteJSONSeeds()
{
    // The integers sit on both sides of a border: 9223372036854775807 is the largest signed 64-bit
    // value, 18446744073709551615 the largest unsigned one, and the next is one past it. The
    // escapes d83d and de00 form one character, U+1F600. The deep text nests 300 + 1 + 200 = 501
    // levels.
    const std::pair<const char*, std::string> texts[] = {
        {"request", "{\"method\":\"getblock\",\"params\":[\"00ff\",true],\"id\":1}"},
        {"batch", "[{\"method\":\"help\",\"id\":null},{\"id\":\"x\",\"id\":2,\"params\":{}}]"},
        {"reply", "{\"result\":1.00000000,\"error\":null,\"id\":[]}\n"},
        {"strings", "[\"\\u00e9\\ud83d\\ude00\\n\\\"\\\\\\/\\b\\f\\r\\t\\u0000\",\"\xc3\xa9\xe9\xff\x7f\"]"},
        {"numbers", "[0,-0,9223372036854775807,-9223372036854775808,18446744073709551615,18446744073709551616,"
                    "1.5,-2.5e-3,1e308,1e-400,123456789012345678901234567890,0.1]"},
        {"indented", "{\n    \"a\" : [\n        1,\n        {}\n    ]\n}"},
        {"deep", std::string(300, '[') + "{\"k\":" + std::string(200, '[') + std::string(200, ']') + "}" +
                     std::string(300, ']')},
    };
    for (const auto& [name, text] : texts) {
        Value value;
        // A text that our reader rejects stops the program, so this list can hold only texts it
        // accepts; malformed JSON has to come from the fuzzer.
        FUZZ_ASSERT(ReadJSON(text, value));
        WriteSeed("json", name, std::vector<uint8_t>(text.begin(), text.end()));
    }
}

// ---- address manager

CNetAddress SeedAddress(const char* text)
{
    struct in6_addr a;
    FUZZ_ASSERT(inet_pton(AF_INET6, text, &a) == 1);
    return CNetAddress(a);
}

CNetAddress SeedIPv4(int a, int b, int c, int d)
{
    // Writing IPv4 in its mapped form lets SeedAddress parse both families with one IPv6 call. The
    // four numbers must each be 0 to 255, or the assertion there fails.
    return SeedAddress(strprintf("::ffff:%d.%d.%d.%d", a, b, c, d).c_str());
}

// The body of a manager with a fixed key: distinct addresses only and no full
// bucket, so that nothing random decides what it holds.
std::vector<uint8_t> ManagerBody(int nNew, int nTried)
{
    CAddressManager m;
    // Must come before the first Add, since the key decides the buckets: entries placed under
    // another key would not be where this one looks for them.
    AddressManagerTestAccess::SetKey(m, std::vector<unsigned char>(32, 0x5a));
    const int64_t nNow = 1'700'000'000;
    for (int i = 0; i < nNew + nTried; i++) {
        CPeerAddress a(CNetEndpoint(SeedIPv4(20 + i % 50, i / 50, 1, 1), static_cast<unsigned short>(5556 + i % 2)));
        // Each address is 50 minutes older than the one before. With the 26 addresses of the
        // largest call the oldest is 75,000 seconds old, still less than a day.
        a.nTime = static_cast<uint32_t>(nNow - 3000 * i);
        a.nServices = i % 3 ? 1 : 3;
        FUZZ_ASSERT(m.Add(a, SeedIPv4(100 + i % 7, 1, 1, 1), i % 2 ? 7200 : 0));
        if (i % 4 == 1) m.Attempt(a, nNow - 100);
        // Runs after Add, because only an address the manager already knows can move to the tried
        // ones. With 20 and 6, the addresses 20 to 25 move and the first 20 stay new.
        if (i >= nNew) m.Good(a, nNow - i);
    }
    // These two come on top of nNew, so a call with 12 ends with 14 new entries, while the empty
    // manager stays empty. The sixteen onion letters carry five bits each, 80 bits or ten bytes.
    if (nNew > 2) {
        CNetAddress tor;
        FUZZ_ASSERT(tor.SetSpecial("abcdefghijklmnop.onion"));
        FUZZ_ASSERT(m.Add(CPeerAddress(CNetEndpoint(tor, 5556)), SeedIPv4(1, 1, 1, 1)));
        FUZZ_ASSERT(m.Add(CPeerAddress(CNetEndpoint(SeedAddress("2001:470:1::5"), 5556)), SeedAddress("2a00:1450::1")));
    }
    FUZZ_ASSERT(AddressManagerTestAccess::Check(m).empty());
    return Disk(m);
}

void WriteAddrmanSeeds()
{
    WriteSeed("addrman", "empty", ManagerBody(0, 0));
    WriteSeed("addrman", "new", ManagerBody(12, 0));
    WriteSeed("addrman", "new-and-tried", ManagerBody(20, 6));
    // The stored bucket count other than 256: entries placed by their own source.
    std::vector<uint8_t> noLists = ManagerBody(12, 3);
    // Offset 42: one byte, the key as a length byte and 32 bytes, then two four-byte numbers. A
    // change to what the manager writes in front of the count must be followed here, or the zeros
    // land in another field.
    const size_t nBucketCountAt = 1 + 33 + 4 + 4;
    std::fill(noLists.begin() + nBucketCountAt, noLists.begin() + nBucketCountAt + 4, 0);
    WriteSeed("addrman", "no-lists", noLists);
}

// HTTP requests as clients send them: right and wrong credentials, other
// paths and methods, lengths at and over the limit, keep-alive pairs.
void WriteHTTPRequestSeeds()
{
    // Built from the same user and password constants in common/fuzz.h that the target can use, so
    // the seed gets past the credentials check without a copy of them here.
    const std::string strAuth =
        "Authorization: Basic " + EncodeBase64(std::string(fuzz::RPC_FUZZ_USER) + ":" + fuzz::RPC_FUZZ_PASSWORD) + "\r\n";
    const std::string strBody = "{\"method\":\"getblockcount\",\"params\":[],\"id\":1}";
    // The length is taken from the content and so matches it; the requests whose length must be
    // wrong or missing are written out below instead.
    auto Post = [&](const std::string& strPath, const std::string& strHeaders, const std::string& strContent) {
        return "POST " + strPath + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + strHeaders +
               "Content-Length: " + std::to_string(strContent.size()) + "\r\n\r\n" + strContent;
    };
    // 33554433 is one byte over 32 MiB. 4294967308 is 2^32 + 12, which a 32-bit variable would
    // hold as a harmless 12. The short request announces 100 bytes and sends 45, so a server waits
    // for more. The http10 request ends its lines with a bare line feed.
    const std::pair<const char*, std::string> requests[] = {
        {"authorized", Post("/", strAuth, strBody)},
        {"keepalive", Post("/", strAuth, strBody) + Post("/", strAuth + "Connection: close\r\n", "[]")},
        {"http10", "GET / HTTP/1.0\n" + strAuth + "Connection: keep-alive\n\n"},
        {"noauth", Post("/", "", strBody)},
        {"wrongauth", Post("/", "Authorization: Basic ZnV6emVyOng=\r\n", strBody)},
        {"lowerbasic", Post("/", "authorization: basic ZnV6emVyOng=\r\n", strBody)},
        {"path", Post("/wallet", strAuth, strBody)},
        {"put", "PUT / HTTP/1.1\r\n\r\n"},
        {"overlimit", "POST / HTTP/1.1\r\n" + strAuth + "Content-Length: 33554433\r\n\r\n"},
        {"wrapped", "POST / HTTP/1.1\r\n" + strAuth + "Content-Length: 4294967308\r\n\r\n" + strBody},
        {"short", "POST / HTTP/1.1\r\n" + strAuth + "Content-Length: 100\r\n\r\n" + strBody},
    };
    for (const auto& [name, text] : requests)
        WriteSeed("httprequest", name, std::vector<uint8_t>(text.begin(), text.end()));
}

} // namespace

// Payment URIs in the forms the parser reads: items, required items, escapes.
void WritePaymentUriSeeds()
{
    // In the escapes case %26 and %3D stand for & and =, which must be decoded only after the
    // query is split, or the label would break into items. Its amount appears twice, once empty
    // and once negative.
    const std::pair<const char*, const char*> uris[] = {
        {"plain", "Zelvo:ZQx3vLd8RkPp2mWyT7sNcHbF4gJuAaE9oK"},
        {"items", "Zelvo:ZQx3vLd8RkPp2mWyT7sNcHbF4gJuAaE9oK?amount=1.5&label=Shop&message=thanks"},
        {"slashes", "Zelvo://ZQx3vLd8RkPp2mWyT7sNcHbF4gJuAaE9oK?amount=0.000001"},
        {"required", "Zelvo:ZQx3vLd8RkPp2mWyT7sNcHbF4gJuAaE9oK?req-amount=210000000&req-label=a+b"},
        {"escapes", "Zelvo:ZQx3%20vLd?label=%C3%A4%26x%3D&amount=&amount=-1"},
    };
    for (const auto& [name, uri] : uris) WriteSeed("paymenturi", name, std::vector<uint8_t>(uri, uri + std::strlen(uri)));
}

// ---- network addresses and proxy answers

std::vector<uint8_t> Bytes(const std::string& hex, const std::string& text = "")
{
    std::vector<uint8_t> v;
    // Two digits make one byte: 15b4 becomes 15 and b4, which is port 5556 with the high byte
    // first. An odd digit at the end is dropped, and std::stoi throws on a pair that does not
    // start with a hex digit.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) v.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    v.insert(v.end(), text.begin(), text.end());
    return v;
}

void WriteNetSeeds()
{
    // 16 address bytes, the port, then a host[:port] text.
    const std::pair<const char*, std::vector<uint8_t>> addresses[] = {
        {"ipv4", Bytes("00000000000000000000ffff0102030415b4", "1.2.3.4:5556")},
        {"ipv6", Bytes("2a001450400100000000000000000001" "0050", "[2a00:1450::1]:80")},
        {"teredo", Bytes("200100004136e3788000" "63bf3ffffdd2" "15b4", "::1")},
        {"6to4", Bytes("20020102030400000000000000000001" "15b4", "[::ffff:1.2.3.4]")},
        {"onion", Bytes("fd87d87eeb43" "0123456789abcdef0123" "15b4", "aaaaaaaaaaaaaaaa.onion:5556")},
        {"i2p", Bytes("fd60db4dddb5" "ffffffffffffffffffff" "0000", "AAAAAAAAAAAAAAAA.oc.b32.i2p")},
        {"unroutable", Bytes("00000000000000000000ffffc0a80101" "0001", "peer:abc")},
    };
    for (const auto& [name, bytes] : addresses) WriteSeed("netaddress", name, bytes);

    // The selector byte (even: SOCKS 5, odd: SOCKS 4), then the proxy's answers.
    const std::pair<const char*, std::vector<uint8_t>> answers[] = {
        {"socks5-ipv4", Bytes("00" "0500" "050000017f000001" "0050")},
        {"socks5-domain", Bytes("00" "0500" "0500000304" "70656572" "0050")},
        {"socks5-ipv6", Bytes("00" "0500" "05000004" "00000000000000000000000000000001" "0050")},
        {"socks5-refused", Bytes("00" "0500" "050500017f0000010050")},
        {"socks4", Bytes("01" "005a000000000000")},
        {"socks4-refused", Bytes("01" "005b000000000000")},
    };
    // A SOCKS 5 answer has two parts: 0500 accepts the method, then the reply gives its status in
    // the second byte and the address type in the fourth. Type 3 puts a length before the name,
    // here 04 and the letters of peer. In SOCKS 4, 5a grants and 5b refuses.
    for (const auto& [name, bytes] : answers) WriteSeed("socks", name, bytes);

    // The cut seed byte, then what a peer sends: whole messages with the main
    // network's message start, a header announcing 32 MiB, one announcing a
    // byte too many, a header cut short.
    const std::string verack = "e4e8e9e5" "76657261636b000000000000" "00000000" "5df6e0e2";
    // The header is the message start, the name padded to twelve bytes, the payload size low byte
    // first and the checksum. 08000000 means 8, and eight bytes follow. The checksum is left zero,
    // as the framing target compares only how the stream is cut.
    const std::string ping = "e4e8e9e5" "70696e670000000000000000" "08000000" "00000000" "0102030405060708";
    const std::pair<const char*, std::vector<uint8_t>> streams[] = {
        {"two-messages", Bytes("00" + verack + ping, "")},
        {"split-often", Bytes("07" + ping + verack + ping, "")},
        {"announces-32mib", Bytes("01" "e4e8e9e5" "626c6f636b00000000000000" "00000002" "00000000" "0a0b0c", "")},
        {"announces-too-much", Bytes("02" + verack + "e4e8e9e5" "626c6f636b00000000000000" "01000002" "00000000", "")},
        {"short-header", Bytes("03" + verack + "e4e8e9e576657261", "")},
    };
    // 00000002 read low byte first is 33,554,432, the largest size taken, with only three bytes of
    // payload behind it; 01000002 is one more and is refused. The short header stops after eight
    // of its 24 bytes.
    for (const auto& [name, bytes] : streams) WriteSeed("framing", name, bytes);
}

// ---- message processing: records of the layout in common/msgfuzz.h, on the
// target's own chain

std::vector<uint8_t> Input(uint8_t nSetup, const std::vector<std::string>& vRecords)
{
    // The records are joined with no separator, so each must carry its own length. They contain
    // zero bytes, which is why sized strings are used and not C strings.
    std::string s(1, static_cast<char>(nSetup));
    for (const std::string& r : vRecords) s += r;
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::string Rec(const std::string& strCommand, const std::string& strPayload, uint8_t nFlags = 0)
{
    // A record holds the command's index in the target's table, not its name, so seeds have to be
    // written again when that table changes its order.
    return msgfuzz::Record(msgfuzz::CommandIndex(strCommand), strPayload, nFlags);
}

void WriteMessageSeeds()
{
    using namespace msgfuzz;
    const FuzzChain chain;
    const int64_t nNow = GetTime();
    const int v = PROTOCOL_VERSION;

    CPeerAddress addrMe(CNetEndpoint("198.51.100.7", 5556)), addrFrom(CNetEndpoint("192.0.2.2", 5556));
    // Written under INIT_PROTO_VERSION, unlike the other payloads, because the peers have not
    // agreed on a version before this message arrives. The casts fix the width of each field on
    // the wire.
    const std::string version = Payload(INIT_PROTO_VERSION, int32_t(v), uint64_t(NODE_NETWORK), nNow, addrMe,
                                        addrFrom, uint64_t(0x1234), std::string("/fuzz:1/"), int32_t(3));
    const std::string nonce = Payload(v, uint64_t(0x0102030405060708));
    // The parent of the first block in vBlocks serves as the genesis hash, so vBlocks itself
    // starts one block above genesis.
    const CBlockLocator genesis(std::vector<uint256>{chain.vBlocks[0].hashPrevBlock});
    const CBlockLocator third(std::vector<uint256>{chain.vBlocks[2].GetHash()});
    std::vector<CPeerAddress> vAddr;
    for (unsigned char n = 1; n <= 3; n++) {
        struct in_addr a;
        const unsigned char octets[4] = {static_cast<unsigned char>(20 + n), 1, 2, 3};
        std::memcpy(&a, octets, 4);
        CPeerAddress addr(CNetEndpoint(a, 5556));
        addr.nTime = static_cast<uint32_t>(nNow - 60);
        vAddr.push_back(addr);
    }
    const CInv invBlock(MSG_BLOCK, chain.vBlocks[2].GetHash()), invTx(MSG_TX, chain.txSpend.GetHash());
    CAlert alert;
    alert.vchMsg = {1, 0, 0, 0, 2};
    // Well-formed DER, so parsing it succeeds: a sequence of six bytes with two integers of one
    // byte, both 1.
    alert.vchSig = {0x30, 0x06, 0x02, 0x01, 0x01, 0x02, 0x01, 0x01};

    const uint8_t HS = SETUP_HANDSHAKEN | SETUP_SECOND_PEER;
    // Order within a seed matters, as the records reach one node in turn: before-version pings
    // first and then sends version twice, and tx-spend offers the transaction before asking for
    // it. The last pong is one byte short of its nonce. The other-command record is built by hand,
    // since its name goes in as text; the explicit lengths 4 and 12 keep the zero bytes that a
    // literal alone would lose.
    const std::pair<const char*, std::vector<uint8_t>> seeds[] = {
        {"inbound-handshake", Input(SETUP_INBOUND, {Rec("version", version), Rec("verack", ""), Rec("ping", nonce),
                                                    Rec("getaddr", ""), Rec("mempool", "")})},
        {"outbound-handshake", Input(SETUP_SECOND_PEER, {Rec("version", version), Rec("verack", "")})},
        {"before-version", Input(SETUP_INBOUND, {Rec("ping", nonce), Rec("version", version), Rec("version", version)})},
        {"requests", Input(HS, {Rec("getblocks", Payload(v, genesis, uint256())),
                               Rec("getheaders", Payload(v, third, uint256())),
                               Rec("getheaders", Payload(v, CBlockLocator(), chain.vBlocks[4].GetHash())),
                               Rec("getdata", Payload(v, std::vector<CInv>{invBlock, invTx, invBlock})),
                               Rec("inv", Payload(v, std::vector<CInv>{invBlock, invTx, CInv(MSG_TX, uint256(5))}))})},
        {"addr", Input(HS, {Rec("addr", Payload(v, vAddr))})},
        {"tx-spend", Input(HS, {Rec("tx", Payload(v, chain.txSpend)), Rec("mempool", ""),
                               Rec("getdata", Payload(v, std::vector<CInv>{invTx}))})},
        {"coinbase-alone", Input(HS, {Rec("tx", Payload(v, chain.vBlocks[3].vtx[0]))})},
        {"block-next", Input(HS, {Rec("block", Payload(v, chain.blockNext))})},
        {"block-known", Input(HS | SETUP_LOCAL, {Rec("block", Payload(v, chain.vBlocks[5]))})},
        {"pong", Input(HS, {Rec("pong", nonce), Rec("pong", nonce.substr(0, 7))})},
        {"bad-framing", Input(HS, {Rec("ping", nonce, RECORD_BAD_CHECKSUM), Rec("ping", nonce),
                                   Rec("ping", nonce, RECORD_BAD_START)})},
        {"incomplete", Input(HS, {Rec("ping", nonce), Rec("ping", nonce, RECORD_INCOMPLETE)})},
        {"alert", Input(HS, {Rec("alert", Payload(v, alert))})},
        {"checkpoint", Input(HS, {Rec("checkpoint", Payload(v, std::vector<unsigned char>(36, 1),
                                                            std::vector<unsigned char>(8, 2)))})},
        {"other-command", Input(HS, {std::string("\xff\x00\x00\x00", 4) + std::string("sendheaders\0", 12)})},
    };
    for (const auto& [name, bytes] : seeds) WriteSeed("messages", name, bytes);
}

// ---- signatures

// The signature target's input (tests/fuzz/ecdsa_fuzz.cpp): a real signature
// of a compressed and an uncompressed key as raw bytes, and keys from scalars
// whose signatures the target builds itself, altered and not.
void WriteEcdsaSeeds()
{
    for (bool fCompressed : {true, false}) {
        CKey key;
        key.MakeNewKey(fCompressed);
        const CPubKey pub = key.GetPubKey();
        uint256 hash;
        // The values run from 1 to 218 without wrapping. The first byte also picks the recovery
        // header in the target: 26 + 1 % 10 = 27.
        for (int i = 0; i < 32; i++) hash.begin()[i] = (unsigned char)(i * 7 + 1);
        valtype sig;
        FUZZ_ASSERT(key.Sign(hash, sig));
        std::vector<uint8_t> seed;
        // The flag must match the key's length, because the target cuts 33 bytes for 0 and 65 for
        // 4. With the wrong one the signature would start in the wrong place. Bit 16 is clear, so
        // the rest is read as the signature as it stands.
        seed.push_back(fCompressed ? 0 : 4);
        seed.insert(seed.end(), hash.begin(), hash.end());
        seed.insert(seed.end(), pub.begin(), pub.end());
        seed.insert(seed.end(), sig.begin(), sig.end());
        WriteSeed("ecdsa", fCompressed ? "raw-compressed" : "raw-uncompressed", seed);
    }
    // 0x33, 0x37 and 0x3B take a key from a scalar in compressed, uncompressed and hybrid form,
    // with a valid signature; 0x73 is the first with one bit flipped. 0x32 and 0x36 start from an
    // x coordinate, which may lie on no point. 0x13 and 0x11 leave r and s as the bytes give them.
    for (int flags : {0x33, 0x37, 0x3B, 0x73, 0x32, 0x36, 0x13, 0x11}) {
        // The flags byte, hash, key material, r with s, and two bytes that only flag 64 reads:
        // what to flip and which bit. For 0x73 they are 18 and 49, so once a signature has been
        // built, bit 49 of r is flipped.
        std::vector<uint8_t> seed(1 + 32 + 32 + 64 + 2);
        seed[0] = (uint8_t)flags;
        for (size_t i = 1; i < seed.size(); i++) seed[i] = (uint8_t)(i * 31 + flags);
        // The name carries the flags in decimal, so 0x33 is written as built-51.
        WriteSeed("ecdsa", "built-" + std::to_string(flags), seed);
    }
}

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus directory>\n", argv[0]);
        return 2;
    }
    fuzz::QuietLog();
    // Has to precede the writers, which all reach the directory through WriteSeed. They do not
    // report back: one that cannot write, or finds a script seed that verifies wrongly, ends the
    // program with status 1, so reaching the return below means the whole corpus was gone through.
    outDir = argv[1];
    WriteRecordSeeds();
    WriteWalletSeeds();
    WriteImportSeeds();
    WriteScriptSeeds();
    WritePaymentUriSeeds();
    WriteNetSeeds();
    WriteJSONSeeds();
    WriteAddrmanSeeds();
    WriteHTTPRequestSeeds();
    WriteMessageSeeds();
    WriteEcdsaSeeds();
    return 0;
}
