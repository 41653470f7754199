// Transactions and scripts as JSON, checked against python3 decoding the
// same raw bytes on its own, and the commands getrawtransaction,
// decoderawtransaction and decodescript on a stored chain.
#include "rpc/rawtransaction.h"

#include "chain/base58.h"
#include "chain/txmempool.h"
#include "script/standard.h"

#include "common/chain/chain_fixture.h"
#include "common/python.h"
#include "common/rpc.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Decodes raw transactions from their bytes and builds the object the node
// should show for each: input lines of the two address prefixes, then pairs
// of lines (raw hex, the node's JSON). Prints "same" or both forms per pair.
const char* const PYTHON_DECODER = R"PY(
import hashlib, json, sys

NAMES = {0x00: '0', 0x4f: '-1', 0x6a: 'OP_RETURN', 0x75: 'OP_DROP', 0x76: 'OP_DUP', 0x87: 'OP_EQUAL',
         0x88: 'OP_EQUALVERIFY', 0xa9: 'OP_HASH160', 0xac: 'OP_CHECKSIG', 0xae: 'OP_CHECKMULTISIG'}
for n in range(1, 17):
    NAMES[0x50 + n] = str(n)
from base58check import encode_check as base58check

def sha256d(b): return hashlib.sha256(hashlib.sha256(b).digest()).digest()
def hash160(b): return hashlib.new('ripemd160', hashlib.sha256(b).digest()).digest()

class Reader:
    def __init__(self, b): self.b, self.i = b, 0
    def take(self, n):
        v = self.b[self.i:self.i + n]
        assert len(v) == n
        self.i += n
        return v
    def u(self, n): return int.from_bytes(self.take(n), 'little')
    def size(self):
        n = self.u(1)
        return self.u({0xfd: 2, 0xfe: 4, 0xff: 8}[n]) if n >= 0xfd else n
    def data(self): return self.take(self.size())

def ops(script):
    r, out = Reader(script), []
    while r.i < len(script):
        op = r.u(1)
        if op <= 0x4e:
            out.append((op, r.take(op if op < 0x4c else r.u({0x4c: 1, 0x4d: 2, 0x4e: 4}[op]))))
        else:
            out.append((op, None))
    return out

def number(d):
    n = int.from_bytes(d, 'little')
    return -(n & ~(0x80 << 8 * (len(d) - 1))) if d and d[-1] & 0x80 else n

def asm(script):
    return ' '.join(NAMES[op] if d is None else str(number(d)) if len(d) <= 4 else d.hex() for op, d in ops(script))

def script_object(script, pub, p2sh):
    o = ops(script)
    codes = [op for op, d in o]
    key = lambda d: d is not None and len(d) in (33, 65)
    result = [['asm', asm(script)]]
    if len(o) == 5 and codes[:2] == [0x76, 0xa9] and o[2][1] is not None and len(o[2][1]) == 20 and codes[3:] == [0x88, 0xac]:
        return result + [['reqSigs', 1], ['type', 'pubkeyhash'], ['addresses', [base58check(bytes([pub]) + o[2][1])]]]
    if len(script) == 23 and script[:2] == b'\xa9\x14' and script[22] == 0x87:
        return result + [['reqSigs', 1], ['type', 'scripthash'], ['addresses', [base58check(bytes([p2sh]) + script[2:22])]]]
    if len(o) == 2 and key(o[0][1]) and codes[1] == 0xac:
        return result + [['reqSigs', 1], ['type', 'pubkey'], ['addresses', [base58check(bytes([pub]) + hash160(o[0][1]))]]]
    if len(o) >= 4 and codes[-1] == 0xae and 0x51 <= codes[0] <= codes[-2] <= 0x60 and \
            all(key(d) for op, d in o[1:-2]) and len(o) - 3 == codes[-2] - 0x50:
        return result + [['reqSigs', codes[0] - 0x50], ['type', 'multisig'],
                         ['addresses', [base58check(bytes([pub]) + hash160(d)) for op, d in o[1:-2]]]]
    if codes and codes[0] == 0x6a and all(d is not None for op, d in o[1:]):
        return result + [['type', 'nulldata']]
    return result + [['type', 'nonstandard']]

def tx_object(raw, pub, p2sh):
    r = Reader(raw)
    version = r.u(4)
    version -= 1 << 32 if version >= 1 << 31 else 0
    time = r.u(4)
    vin = [(r.take(32), r.u(4), r.data(), r.u(4)) for _ in range(r.size())]
    vout = [(r.u(8), r.data()) for _ in range(r.size())]
    locktime, comment = r.u(4), r.data().decode()
    assert r.i == len(raw)
    coinbase = len(vin) == 1 and vin[0][0] == bytes(32) and vin[0][1] == 0xffffffff and len(vout) > 0
    ins = []
    for h, n, sig, seq in vin:
        if coinbase:
            ins.append([['coinbase', sig.hex()], ['sequence', seq]])
        else:
            ins.append([['txid', h[::-1].hex()], ['vout', n], ['scriptSig', [['asm', asm(sig)], ['hex', sig.hex()]]],
                        ['sequence', seq]])
    outs = [[['value', v / 1000000], ['n', i], ['scriptPubKey', script_object(s, pub, p2sh)]]
            for i, (v, s) in enumerate(vout)]
    return [['txid', sha256d(raw)[::-1].hex()], ['version', version], ['time', time], ['locktime', locktime],
            ['vin', ins], ['vout', outs], ['tx-comment', comment]]

lines = sys.stdin.read().split('\n')
pub, p2sh = map(int, lines[0].split())
for raw, ours in zip(lines[1::2], lines[2::2]):
    expected = tx_object(bytes.fromhex(raw), pub, p2sh)
    got = json.loads(ours, object_pairs_hook=lambda pairs: [list(p) for p in pairs])
    print('same' if got == expected else 'expected %s\ngot      %s' % (expected, got))
)PY";

// Builds the script from the hash of the key, not the key itself, so the decoder reports it as
// "pubkeyhash" with the address made straight from the 20 bytes in the script.
CScript PayToKeyHash(const CKey& key)
{
    CScript script;
    script.SetDestination(key.GetPubKey().GetID());
    return script;
}

// A chain of the genesis block, a block B1 whose coinbase pays to a key, a
// block B2 holding a payment from that coinbase to five kinds of output,
// with a comment, and a pooled transaction spending the payment's first output.
class RPCRawTransaction : public ::testing::Test
{
protected:
    // Built once for the whole suite and shared by the tests, so a test that changes chain state
    // has to put it back before it ends.
    static ChainFixture* fixture;
    // Copies the tests compare the node's answers with. They are filled in this order because each
    // of the later two spends an output of the one before and needs its final hash.
    static CTransaction txCoinBase, txPayment, txPooled;
    static CScript scriptHashed;  // the redeem script the pay-to-script-hash output names

    static void SetUpTestSuite()
    {
        fixture = new ChainFixture;
        const CKey key = fixture->NewKey();
        // The times are spread out from here: the payment is 60 seconds after B1, B2 is 120
        // seconds after it, and the pooled transaction 10 seconds after B2. The payment's time
        // therefore differs from its block's, which lets GetRawTransaction tell the two "time"
        // members apart.
        CBlockIndex* pindex1 = fixture->AddProofOfWorkBlock(fixture->Tip()->nTime + 120, ChainFixture::PayToKey(key));
        CBlock block1;
        {
            LOCK(cs_main);
            // The block index entry has no transactions in it, so the coinbase is taken from the
            // stored block. A failed ASSERT leaves only this function.
            ASSERT_TRUE(block1.ReadFromDisk(pindex1));
        }
        txCoinBase = block1.vtx[0];

        const CKey key1 = fixture->NewKey(), key2 = fixture->NewKey();
        CScript multisig;
        // One signature of two keys: DecodeScript expects "reqSigs" 1 and two addresses from it.
        multisig.SetMultisig(1, {key1.GetPubKey(), key2.GetPubKey()});
        scriptHashed = CScript() << OP_2 << OP_DROP << OP_1;
        CScript p2sh;
        p2sh.SetDestination(CScriptID(scriptHashed));
        // One output for each script type the python decoder tells apart, except a plain public
        // key, which the coinbase covers. The order matters: the pooled transaction spends index
        // 0, and DecodeScript takes the multisig from index 1 and the script hash from index 3.
        // The first value uses all six decimals: 12,345,678 / 1,000,000 is shown as 12.345678. The
        // last script has two opcodes like a pay-to-key script, but no key in front, so it falls
        // through to "nonstandard".
        const std::vector<CTxOut> vout = {
            CTxOut(12'345'678, PayToKeyHash(fixture->NewKey())),
            CTxOut(COIN, multisig),
            CTxOut(0, CScript() << OP_RETURN << std::vector<unsigned char>{1, 2, 3, 4}),
            CTxOut(2 * COIN, p2sh),
            CTxOut(3 * COIN, CScript() << OP_1 << OP_DROP),
        };
        txPayment = fixture->MakeSpend({COutPoint(txCoinBase.GetHash(), 0)}, pindex1->nTime + 60, vout);
        txPayment.strTxComment = "thanks for the fish";
        // Signed again: the comment is covered by the signature hash.
        txPayment = [&] {
            CTransaction tx = txPayment;
            LOCK(cs_main);
            EXPECT_TRUE(SignSignature(fixture->KeyStore(), txCoinBase, tx, 0, HASHTYPE_ALL));
            return tx;
        }();
        // B2 becomes the tip, which is why the tests expect one confirmation and read the
        // payment's block hash and time from fixture->Tip().
        fixture->AddProofOfWorkBlock(pindex1->nTime + 120, ChainFixture::PayToKey(fixture->NewKey()),
                                     ChainFixture::POW_REWARD, {txPayment});

        txPooled.nTime = fixture->Tip()->nTime + 10;
        // The input carries no signature. That is enough here, because addUnchecked puts the
        // transaction in the pool without validating it and the tests only look at how it is
        // shown.
        txPooled.vin.push_back(CTxIn(COutPoint(txPayment.GetHash(), 0)));
        txPooled.vout.push_back(CTxOut(12'000'000, PayToKeyHash(key)));
        mempool.addUnchecked(txPooled.GetHash(), txPooled);
    }

    static void TearDownTestSuite()
    {
        // The pool is global and outlives this suite, so the entry is removed here; otherwise
        // later suites in the same program would find a transaction spending from a chain that is
        // gone.
        mempool.clear();
        delete fixture;
        fixture = nullptr;
    }

    // First input line of the python decoder: the two address version bytes as decimal numbers.
    // Only the first byte of each prefix is passed, so this relies on prefixes one byte long. The
    // newline ends the line before the pairs begin.
    static std::string Prefixes()
    {
        return std::to_string(Params().Base58Prefix(CChainParams::PUBKEY_ADDRESS)[0]) + " " +
               std::to_string(Params().Base58Prefix(CChainParams::SCRIPT_ADDRESS)[0]) + "\n";
    }
};

ChainFixture* RPCRawTransaction::fixture = nullptr;
CTransaction RPCRawTransaction::txCoinBase;
CTransaction RPCRawTransaction::txPayment;
CTransaction RPCRawTransaction::txPooled;
CScript RPCRawTransaction::scriptHashed;

} // namespace

TEST_F(RPCRawTransaction, AsPythonDecodesThem)
{
    // Not a coinbase: the null previous output is shown as it is.
    CTransaction txNoOutputs;
    // The decoder treats a lone null input as a coinbase only if there are outputs, so leaving
    // vout empty selects the ordinary input form.
    txNoOutputs.nTime = 1'600'000'000;
    // The two kinds of small number in a script: OP_1NEGATE is an opcode shown as "-1", while 1000
    // is pushed as the bytes e8 03, read little-endian as 0x03e8 and shown in decimal because it
    // is at most four bytes long.
    txNoOutputs.vin.push_back(CTxIn(COutPoint(), CScript() << OP_1NEGATE << int64_t{1000}));
    txNoOutputs.nLockTime = 77;
    // Checks that the version is shown signed: python reads the four bytes as 4294967294 and
    // subtracts 2^32 to get -2.
    txNoOutputs.nVersion = -2;

    std::string strInput = Prefixes();
    // The null block hash keeps block members out of the JSON, as python cannot know them from the
    // raw bytes. The lock is released at the end of each round, so it is not held while python
    // runs.
    for (const CTransaction* ptx : {&txCoinBase, &txPayment, &txNoOutputs}) {
        Object entry;
        LOCK(cs_main);
        TxToJSON(*ptx, uint256(), entry);
        strInput += EncodeHexTx(*ptx) + "\n" + WriteJSON(entry) + "\n";
    }
    // One "same" per transaction. Python reads objects as lists of pairs, so the order of members
    // counts as well as their values; on a mismatch the failure shows both forms.
    EXPECT_EQ(RunPython(PYTHON_DECODER, strInput), "same\nsame\nsame\n");

    // What the python decoder compared, in words.
    Object entry;
    TxToJSON(txNoOutputs, uint256(), entry);
    const Object& in = FindValue(entry, "vin").GetArray()[0].GetObj();
    EXPECT_EQ(FindValue(in, "txid"), Value(std::string(64, '0')));
    // The null output index is 0xffffffff, shown as an unsigned number and not as -1.
    EXPECT_EQ(FindValue(in, "vout"), Value(4294967295u));
    EXPECT_EQ(FindValue(FindValue(in, "scriptSig").GetObj(), "asm"), Value("-1 1000"));
}

TEST_F(RPCRawTransaction, GetRawTransaction)
{
    const std::string strTxid = txPayment.GetHash().GetHex();
    // Leaving out the second argument and passing 0 both give the bare hex string, not an object.
    EXPECT_EQ(CallRPC("getrawtransaction", {Value(strTxid)}), Value(EncodeHexTx(txPayment)));
    EXPECT_EQ(CallRPC("getrawtransaction", {Value(strTxid), Value(0)}), Value(EncodeHexTx(txPayment)));

    // Confirmed: "hex" first, the transaction's own members, then the block's, "time" twice.
    const Value verbose = CallRPC("getrawtransaction", {Value(strTxid), Value(1)});
    // Comparing the list of names checks their order and keeps the repeated "time", which a lookup
    // by name could not show.
    EXPECT_EQ(MemberNames(verbose), (std::vector<std::string>{"hex", "txid", "version", "time", "locktime", "vin", "vout",
                                                        "tx-comment", "blockhash", "confirmations", "time",
                                                        "blocktime"}));
    const Object& obj = verbose.GetObj();
    EXPECT_EQ(obj[0].value, Value(EncodeHexTx(txPayment)));
    // Read by position because the name occurs twice: index 3 is the transaction's own time, index
    // 10 the block's.
    EXPECT_EQ(obj[3].value, Value(txPayment.nTime));
    EXPECT_EQ(obj[10].value, Value(fixture->Tip()->nTime));
    EXPECT_EQ(FindValue(obj, "blocktime"), Value(fixture->Tip()->nTime));
    EXPECT_EQ(FindValue(obj, "blockhash"), Value(fixture->Tip()->GetBlockHash().GetHex()));
    EXPECT_EQ(FindValue(obj, "confirmations"), Value(1));
    EXPECT_EQ(FindValue(obj, "tx-comment"), Value("thanks for the fish"));
    // The command's answer should equal "hex" followed by whatever TxToJSON appends, so the same
    // object is built by hand and compared whole.
    Object entry{{"hex", EncodeHexTx(txPayment)}};
    {
        LOCK(cs_main);
        TxToJSON(txPayment, fixture->Tip()->GetBlockHash(), entry);
    }
    EXPECT_EQ(verbose, Value(entry));

    // Pooled: no block members.
    const Value pooled = CallRPC("getrawtransaction", {Value(txPooled.GetHash().GetHex()), Value(1)});
    // "tx-comment" is listed although this transaction never had one set, so the member does not
    // depend on there being a comment.
    EXPECT_EQ(MemberNames(pooled), (std::vector<std::string>{"hex", "txid", "version", "time", "locktime", "vin", "vout",
                                                       "tx-comment"}));

    const RPCError unknown{RPC_INVALID_ADDRESS_OR_KEY, "No information available about transaction"};
    // Text that is not hex is not refused as malformed: it gets the same answer as a well-formed
    // txid nobody knows.
    EXPECT_EQ(CallRPCError("getrawtransaction", {Value("not hex at all")}), unknown);
    EXPECT_EQ(CallRPCError("getrawtransaction", {Value(uint256(5).GetHex())}), unknown);
    // A bool does not pass for the number 1. Wrong types give RPC_MISC_ERROR in this command, but
    // RPC_TYPE_ERROR in decoderawtransaction and decodescript.
    EXPECT_EQ(CallRPCError("getrawtransaction", {Value(strTxid), Value(true)}),
              (RPCError{RPC_MISC_ERROR, "value is type bool, expected int"}));
    EXPECT_EQ(CallRPCError("getrawtransaction", {Value(5)}), (RPCError{RPC_MISC_ERROR, "value is type int, expected str"}));
    // Without arguments the error is the help text; the 36 characters compared are exactly its
    // usage line.
    EXPECT_EQ(CallRPCError("getrawtransaction", {}).strMessage.substr(0, 36), "getrawtransaction <txid> [verbose=0]");
}

// A block hash the index knows off the main chain gives "confirmations" 0
// and no block times; an unknown one only "blockhash".
TEST_F(RPCRawTransaction, BlockMembersOffTheMainChain)
{
    // Held for the whole test, since pindexBest is global and other code taking this lock must not
    // see the shortened chain.
    LOCK(cs_main);
    CBlockIndex* pindexTip = fixture->Tip();
    const uint256 hashTip = pindexTip->GetBlockHash();
    pindexBest = pindexTip->pprev;  // for a moment the tip is off the main chain
    Object entry;
    TxToJSON(txPayment, hashTip, entry);
    // Restored before any check runs, so the later tests find the real tip again whatever the
    // result here.
    pindexBest = pindexTip;
    const std::vector<std::string> names = MemberNames(entry);
    // Looking at the end of the list shows that neither "time" nor "blocktime" follows
    // "confirmations".
    EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
              (std::vector<std::string>{"blockhash", "confirmations"}));
    EXPECT_EQ(FindValue(entry, "confirmations"), Value(0));

    Object unknown;
    TxToJSON(txPayment, uint256(99), unknown);
    // "blockhash" being the last member shows that nothing, not even "confirmations", is added for
    // a block the index does not have.
    EXPECT_EQ(unknown.back().name, "blockhash");
    EXPECT_EQ(unknown.back().value, Value(uint256(99).GetHex()));
}

TEST_F(RPCRawTransaction, DecodeRawTransaction)
{
    Object expected;
    {
        LOCK(cs_main);
        // The payment is in a block, but the command sees only its bytes, so the expected object
        // is made with a null block hash and has no block members.
        TxToJSON(txPayment, uint256(), expected);
    }
    const std::string strHex = EncodeHexTx(txPayment);
    EXPECT_EQ(CallRPC("decoderawtransaction", {Value(strHex)}), Value(expected));
    // Bytes after the transaction are ignored.
    EXPECT_EQ(CallRPC("decoderawtransaction", {Value(strHex + "00ff")}), Value(expected));

    const RPCError undecodable{RPC_DESERIALIZATION_ERROR, "TX decode failed"};
    EXPECT_EQ(CallRPCError("decoderawtransaction", {Value("")}), undecodable);
    // Hex stops at the first other character; what is left is cut short.
    EXPECT_EQ(CallRPCError("decoderawtransaction", {Value(strHex.substr(0, 100) + "x" + strHex.substr(100))}),
              undecodable);
    EXPECT_EQ(CallRPCError("decoderawtransaction", {Value(5)}), (RPCError{RPC_TYPE_ERROR, "Expected type str, got int"}));
    EXPECT_EQ(CallRPCError("decoderawtransaction", {Value(strHex), Value(strHex)}).strMessage,
              "decoderawtransaction <hex string>\n"
              "Return a JSON object representing the serialized, hex-encoded transaction.");
}

TEST_F(RPCRawTransaction, DecodeScript)
{
    // Takes the decoder's functions without its main part, which starts at "lines =", and appends
    // a short program that hashes its own script. The expected address thus comes from python and
    // not from the code under test.
    const std::string strOut = RunPython(std::string(PYTHON_DECODER).substr(0, std::string(PYTHON_DECODER).find("lines =")) +
                                             "import sys\n"
                                             "pub, p2sh = map(int, sys.stdin.read().split())\n"
                                             "print(base58check(bytes([p2sh]) + hash160(b'')))\n",
                                         Prefixes());
    const std::string strEmptyScriptAddress = strOut.substr(0, strOut.find('\n'));
    // A nonstandard script has neither "reqSigs" nor "addresses", but still gets a "p2sh" address.
    EXPECT_EQ(CallRPC("decodescript", {Value("")}),
              Value(Object{{"asm", ""}, {"type", "nonstandard"}, {"p2sh", strEmptyScriptAddress}}));

    // The pay-to-script-hash output of the payment.
    const CScript& scriptP2SH = txPayment.vout[3].scriptPubKey;
    const Value decoded = CallRPC("decodescript", {Value(HexStr(scriptP2SH))});
    EXPECT_EQ(MemberNames(decoded), (std::vector<std::string>{"asm", "reqSigs", "type", "addresses", "p2sh"}));
    EXPECT_EQ(FindValue(decoded.GetObj(), "type"), Value("scripthash"));
    // Two different hashes: "addresses" names the redeem script whose hash is inside this output,
    // while "p2sh" below is the address of the output script itself, hashed once more.
    EXPECT_EQ(FindValue(decoded.GetObj(), "addresses"),
              Value(Array{Value(CVexalonAddress(CScriptID(scriptHashed)).ToString())}));
    EXPECT_EQ(FindValue(decoded.GetObj(), "p2sh"), Value(CVexalonAddress(CScriptID(scriptP2SH)).ToString()));

    const Value multisig = CallRPC("decodescript", {Value(HexStr(txPayment.vout[1].scriptPubKey))});
    EXPECT_EQ(FindValue(multisig.GetObj(), "reqSigs"), Value(1));
    EXPECT_EQ(FindValue(multisig.GetObj(), "addresses").GetArray().size(), 2u);

    // Three digits do not make whole bytes, and the argument is refused by name, unlike
    // decoderawtransaction, which reads hex up to the first bad character.
    EXPECT_EQ(CallRPCError("decodescript", {Value("abc")}),
              (RPCError{RPC_INVALID_PARAMETER, "argument must be hexadecimal string (not 'abc')"}));
    EXPECT_EQ(CallRPCError("decodescript", {Value(Array())}), (RPCError{RPC_TYPE_ERROR, "Expected type str, got array"}));
    EXPECT_EQ(CallRPCError("decodescript", {}).strMessage, "decodescript <hex string>\nDecode a hex-encoded script.");
}
