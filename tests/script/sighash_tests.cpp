// Tests of the signature hash: its exact bytes, every hash type against a
// straightforward copy-and-blank model, what each type covers, and the value one.
#include "script/sighash.h"

#include "chain/transaction.h"
#include "common/logcapture.h"
#include "util/hash.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Log lines go to standard output, where the tests can read them, and never
// into a data directory.
const auto* const consoleLogEnv = ::testing::AddGlobalTestEnvironment(new ConsoleLogEnvironment);

uint256 HashOfByte(unsigned char c)
{
    uint256 h;
    for (unsigned char& b : h) b = c;
    return h;
}

// Three inputs and three outputs, every field distinct, signature scripts that
// the hash must ignore.
CTransaction MakeTx(unsigned int nOutputs = 3)
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 1'500'000'000;
    for (unsigned int i = 0; i < 3; i++)
        tx.vin.emplace_back(HashOfByte(0x10 + i), i + 5, CScript() << OP_1 << OP_2, 1000 + i);
    for (unsigned int j = 0; j < nOutputs; j++)
        tx.vout.emplace_back(COIN * (j + 1), CScript() << OP_DUP << std::vector<unsigned char>(20, 0x30 + j));
    tx.nLockTime = 77;
    tx.strTxComment = "rent for March";
    return tx;
}

// The signature hash computed the plain way: copy the transaction, blank it as
// the hash type says, serialize the copy and the hash type.
uint256 ModelSignatureHash(CScript scriptCode, const CTransaction& txTo, unsigned int nIn, int nHashType)
{
    if (nIn >= txTo.vin.size()) return uint256(1);
    CTransaction txTmp(txTo);
    scriptCode.FindAndDelete(CScript() << OP_CODESEPARATOR);
    for (CTxIn& txin : txTmp.vin) txin.scriptSig = CScript();
    txTmp.vin[nIn].scriptSig = scriptCode;
    if ((nHashType & 0x1f) == HASHTYPE_NONE) {
        txTmp.vout.clear();
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn) txTmp.vin[i].nSequence = 0;
    } else if ((nHashType & 0x1f) == HASHTYPE_SINGLE) {
        if (nIn >= txTmp.vout.size()) return uint256(1);
        txTmp.vout.resize(nIn + 1);
        for (unsigned int j = 0; j < nIn; j++) txTmp.vout[j].SetNull();
        for (unsigned int i = 0; i < txTmp.vin.size(); i++)
            if (i != nIn) txTmp.vin[i].nSequence = 0;
    }
    if (nHashType & HASHTYPE_ANYONECANPAY) {
        txTmp.vin[0] = txTmp.vin[nIn];
        txTmp.vin.resize(1);
    }
    CHashWriter ss(SER_GETHASH, 0);
    ss << txTmp << nHashType;
    return ss.GetHash();
}

} // namespace

TEST(SignatureHash, ExactBytesOfOneInputTransaction)
{
    CTransaction tx;
    tx.nVersion = 1;
    tx.nTime = 0x5f5e1000;
    tx.vin.emplace_back(HashOfByte(0x11), 2, CScript() << OP_5, 0xfffffffe);
    tx.vout.emplace_back(1'000'000, CScript());
    tx.nLockTime = 0x01020304;
    tx.strTxComment = "hi";

    const std::vector<unsigned char> prefix = {
        0x01, 0x00, 0x00, 0x00,                          // nVersion
        0x00, 0x10, 0x5e, 0x5f,                          // nTime
        0x01,                                            // one input
    };
    std::vector<unsigned char> bytes = prefix;
    bytes.insert(bytes.end(), 32, 0x11);                 // previous transaction
    const std::vector<unsigned char> rest = {
        0x02, 0x00, 0x00, 0x00,                          // output index
        0x02, 0x51, 0xac,                                // the script code, separators removed
        0xfe, 0xff, 0xff, 0xff,                          // nSequence
        0x01,                                            // one output
        0x40, 0x42, 0x0f, 0x00, 0x00, 0x00, 0x00, 0x00,  // nValue
        0x00,                                            // empty output script
        0x04, 0x03, 0x02, 0x01,                          // nLockTime
        0x02, 'h', 'i',                                  // comment
        0x01, 0x00, 0x00, 0x00,                          // hash type
    };
    bytes.insert(bytes.end(), rest.begin(), rest.end());

    const CScript scriptCode = CScript() << OP_CODESEPARATOR << OP_1 << OP_CODESEPARATOR << OP_CHECKSIG;
    EXPECT_EQ(SignatureHash(scriptCode, tx, 0, HASHTYPE_ALL), Hash(bytes.begin(), bytes.end()));
}

// Every hash type value, every input, with and without a matching SINGLE
// output, against the copy-and-blank model.
TEST(SignatureHash, EveryHashTypeMatchesTheModel)
{
    const CScript scriptCode = CScript() << OP_DUP << OP_CODESEPARATOR << std::vector<unsigned char>{0xab, 0xab}
                                         << OP_CHECKSIG;
    testing::internal::CaptureStdout();  // the value-one cases log; that is tested below
    for (unsigned int nOutputs : {3u, 2u, 0u}) {
        const CTransaction tx = MakeTx(nOutputs);
        for (unsigned int nIn = 0; nIn < tx.vin.size(); nIn++) {
            for (int nHashType = 0; nHashType < 256; nHashType++) {
                EXPECT_EQ(SignatureHash(scriptCode, tx, nIn, nHashType),
                          ModelSignatureHash(scriptCode, tx, nIn, nHashType))
                    << "outputs " << nOutputs << " input " << nIn << " type " << nHashType;
            }
        }
    }
    testing::internal::GetCapturedStdout();
}

TEST(SignatureHash, ValueOneWithItsLogLine)
{
    struct Case {
        unsigned int nOutputs;
        unsigned int nIn;
        int nHashType;
        const char* log;
    };
    const Case cases[] = {
        {3, 3, HASHTYPE_ALL, "ERROR: SignatureHash() : nIn=3 out of range\n"},
        {3, 7, HASHTYPE_SINGLE, "ERROR: SignatureHash() : nIn=7 out of range\n"},
        {2, 2, HASHTYPE_SINGLE, "ERROR: SignatureHash() : nOut=2 out of range\n"},
        {2, 2, HASHTYPE_SINGLE | HASHTYPE_ANYONECANPAY, "ERROR: SignatureHash() : nOut=2 out of range\n"},
        {0, 0, 0x23, "ERROR: SignatureHash() : nOut=0 out of range\n"},  // low five bits say SINGLE
    };
    for (const Case& c : cases) {
        const CTransaction tx = MakeTx(c.nOutputs);
        testing::internal::CaptureStdout();
        const uint256 h = SignatureHash(CScript() << OP_1, tx, c.nIn, c.nHashType);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.log);
        EXPECT_EQ(h, uint256(1));
        EXPECT_EQ(h.GetHex(), "0000000000000000000000000000000000000000000000000000000000000001");
    }

    // With a matching output, SINGLE is an ordinary hash and logs nothing.
    const CTransaction tx = MakeTx(3);
    testing::internal::CaptureStdout();
    const uint256 h = SignatureHash(CScript() << OP_1, tx, 2, HASHTYPE_SINGLE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(h, uint256(1));
}

TEST(SignatureHash, WhatEachHashTypeCovers)
{
    const CScript scriptCode = CScript() << OP_1;
    const CTransaction base = MakeTx(3);
    const unsigned int nIn = 1;

    // Each change to the transaction, and for each hash type whether it must
    // change the hash.
    struct Change {
        const char* name;
        void (*apply)(CTransaction&);
        bool all, none, single, allAcp, noneAcp, singleAcp;
    };
    const Change changes[] = {
        {"nTime", [](CTransaction& tx) { tx.nTime++; }, true, true, true, true, true, true},
        {"comment", [](CTransaction& tx) { tx.strTxComment += "!"; }, true, true, true, true, true, true},
        {"nLockTime", [](CTransaction& tx) { tx.nLockTime++; }, true, true, true, true, true, true},
        {"nVersion", [](CTransaction& tx) { tx.nVersion++; }, true, true, true, true, true, true},
        {"own prevout", [](CTransaction& tx) { tx.vin[1].prevout.n++; }, true, true, true, true, true, true},
        {"own nSequence", [](CTransaction& tx) { tx.vin[1].nSequence++; }, true, true, true, true, true, true},
        {"own scriptSig", [](CTransaction& tx) { tx.vin[1].scriptSig << OP_3; }, false, false, false, false, false, false},
        {"other scriptSig", [](CTransaction& tx) { tx.vin[0].scriptSig << OP_3; }, false, false, false, false, false, false},
        {"other prevout", [](CTransaction& tx) { tx.vin[0].prevout.n++; }, true, true, true, false, false, false},
        {"other nSequence", [](CTransaction& tx) { tx.vin[2].nSequence++; }, true, false, false, false, false, false},
        {"extra input", [](CTransaction& tx) { tx.vin.emplace_back(HashOfByte(0x99), 0); }, true, true, true, false, false, false},
        {"output 0 value", [](CTransaction& tx) { tx.vout[0].nValue++; }, true, false, false, true, false, false},
        {"output 1 value", [](CTransaction& tx) { tx.vout[1].nValue++; }, true, false, true, true, false, true},
        {"output 1 script", [](CTransaction& tx) { tx.vout[1].scriptPubKey << OP_1; }, true, false, true, true, false, true},
        {"output 2 value", [](CTransaction& tx) { tx.vout[2].nValue++; }, true, false, false, true, false, false},
        {"extra output", [](CTransaction& tx) { tx.vout.emplace_back(1, CScript()); }, true, false, false, true, false, false},
    };
    const int types[] = {HASHTYPE_ALL,
                         HASHTYPE_NONE,
                         HASHTYPE_SINGLE,
                         HASHTYPE_ALL | HASHTYPE_ANYONECANPAY,
                         HASHTYPE_NONE | HASHTYPE_ANYONECANPAY,
                         HASHTYPE_SINGLE | HASHTYPE_ANYONECANPAY};
    for (const Change& c : changes) {
        CTransaction changed = base;
        c.apply(changed);
        const bool expected[] = {c.all, c.none, c.single, c.allAcp, c.noneAcp, c.singleAcp};
        for (int t = 0; t < 6; t++) {
            EXPECT_EQ(SignatureHash(scriptCode, changed, nIn, types[t]) != SignatureHash(scriptCode, base, nIn, types[t]),
                      expected[t])
                << c.name << ", hash type " << types[t];
        }
    }
}

TEST(SignatureHash, TheWholeHashTypeValueIsHashed)
{
    const CTransaction tx = MakeTx();
    const CScript scriptCode = CScript() << OP_1;
    // Types 0, 1, 4 and 0x21 blank nothing, 2 and 0x22 the same fields, yet all differ.
    const int types[] = {0, 1, 4, 0x21, 2, 0x22, 0x81, 0x01 | 0x40};
    std::vector<uint256> hashes;
    for (int t : types) hashes.push_back(SignatureHash(scriptCode, tx, 0, t));
    for (size_t a = 0; a < hashes.size(); a++)
        for (size_t b = a + 1; b < hashes.size(); b++)
            EXPECT_NE(hashes[a], hashes[b]) << types[a] << " vs " << types[b];
}

TEST(SignatureHash, CodeSeparatorsRemovedOnlyAsOperations)
{
    const CTransaction tx = MakeTx();
    // ab 51 ab hashes as 51.
    const std::vector<unsigned char> bytes = {0xab, 0x51, 0xab};
    const CScript withSeparators(bytes.begin(), bytes.end());
    EXPECT_EQ(SignatureHash(withSeparators, tx, 0, HASHTYPE_ALL), SignatureHash(CScript() << OP_1, tx, 0, HASHTYPE_ALL));

    // A push of the byte ab keeps it: the hash differs from an empty script code
    // and matches the model that keeps the push.
    const CScript pushOfAb = CScript() << std::vector<unsigned char>{0xab};
    EXPECT_NE(SignatureHash(pushOfAb, tx, 0, HASHTYPE_ALL), SignatureHash(CScript(), tx, 0, HASHTYPE_ALL));
    EXPECT_EQ(SignatureHash(pushOfAb, tx, 0, HASHTYPE_ALL), ModelSignatureHash(pushOfAb, tx, 0, HASHTYPE_ALL));
}
