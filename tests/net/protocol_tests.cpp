// The message header and the inventory item: byte forms, validity, order and texts.
#include "net/protocol.h"

#include "chain/chainparams.h"
#include "common/logcapture.h"
#include "util/log.h"
#include "util/serialize.h"
#include "util/strencodings.h"
#include "util/hash.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

// Takes the stream by const reference and reads none of it off, so a test can compare the bytes
// first and still deserialize them afterwards.
std::string Bytes(const CDataStream& ss)
{
    return HexStr(ss.begin(), ss.end());
}

// Taken from the active chain parameters, so the expected bytes follow whichever network is
// selected.
std::string MessageStartHex()
{
    return HexStr(Params().MessageStart(), Params().MessageStart() + MESSAGE_START_SIZE);
}

} // namespace

TEST(MessageHeader, ByteForm)
{
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << CMessageHeader("version", 100);
    // 4 start bytes + 12 command bytes + 4 size bytes + 4 checksum bytes.
    EXPECT_EQ(ss.size(), 24u);
    // The seven letters of the command are padded with five NULs. The size 100 is 0x64 and goes
    // out low byte first. The checksum stays zero because the constructor does not compute it.
    EXPECT_EQ(Bytes(ss), MessageStartHex() + "76657273696f6e0000000000" + "64000000" + "00000000");

    CMessageHeader hdr;
    ss >> hdr;
    EXPECT_EQ(hdr.GetCommand(), "version");
    EXPECT_EQ(hdr.nMessageSize, 100u);
    EXPECT_TRUE(hdr.IsValid());

    const CMessageHeader blank;
    // This default is far above MAX_SIZE, so a header whose size was never set cannot pass the
    // size check.
    EXPECT_EQ(blank.nMessageSize, 0xFFFFFFFFu);
    EXPECT_EQ(blank.nChecksum, 0u);
    EXPECT_EQ(blank.GetCommand(), "");
}

TEST(MessageHeader, CommandOfTwelveCharactersOrMore)
{
    // Twelve characters fill the field and leave no terminating NUL, so GetCommand has to stop at
    // the field's end. For the same reason the raw bytes are compared with memcmp, not as a C
    // string.
    const CMessageHeader twelve("abcdefghijkl", 0);
    EXPECT_EQ(twelve.GetCommand(), "abcdefghijkl");
    EXPECT_EQ(std::memcmp(twelve.pchCommand, "abcdefghijkl", 12), 0);
    EXPECT_EQ(CMessageHeader("abcdefghijklmnop", 0).GetCommand(), "abcdefghijkl");
}

TEST(MessageHeader, Validity)
{
    struct Case {
        std::string command;  // the 12 command bytes, NUL padded
        uint32_t nSize;
        bool fValid;
    };
    const Case cases[] = {
        {std::string("ver\0x", 5), 0, false},          // a byte after the terminating NUL
        {std::string(), 0, true},                      // all NUL
        {"ping", 0x2000000, true},                     // exactly MAX_SIZE
        {"ping", 0x2000001, false},
        {"pi\x7fng", 0, false},
        {"pi\x80ng", 0, false},
        {"pi\x1fng", 0, false},
        {"~ !", 10, true},
    };
    for (const Case& c : cases) {
        // The empty command leaves the field all NUL, and the raw copy then puts in bytes behind a
        // NUL as well. Commands in the table must not exceed 12 bytes.
        CMessageHeader hdr("", c.nSize);
        std::memcpy(hdr.pchCommand, c.command.data(), c.command.size());
        EXPECT_EQ(hdr.IsValid(), c.fValid) << HexStr(c.command) << " " << c.nSize;
    }

    CMessageHeader oversized("block", 0x2000001);
    const std::string log = Logged([&] { EXPECT_FALSE(oversized.IsValid()); });
    EXPECT_EQ(log, "CMessageHeader::IsValid() : (block, 33554433 bytes) nMessageSize > MAX_SIZE\n");

    CMessageHeader foreign("ping", 0);
    // Inverting every bit guarantees a mismatch whatever the network's start bytes are. Unlike an
    // excessive size, this is rejected without a log line.
    foreign.pchMessageStart[0] ^= 0xff;
    EXPECT_EQ(Logged([&] { EXPECT_FALSE(foreign.IsValid()); }), "");
}

TEST(Inv, ByteFormOrderAndText)
{
    const uint256 hash = uint256("0x00000000000000000000000000000000000000000000000000000000000000ff");
    CDataStream ss(SER_NETWORK, PROTOCOL_VERSION);
    ss << CInv(MSG_BLOCK, hash);
    // The type takes four bytes, low byte first. The hash also starts with its lowest byte, so ff
    // is followed by 31 zero bytes.
    EXPECT_EQ(Bytes(ss), "02000000ff" + std::string(62, '0'));
    CInv read;
    ss >> read;
    EXPECT_TRUE(read == CInv(MSG_BLOCK, hash));

    const CInv block(MSG_BLOCK, hash);
    const CInv blockHigher(MSG_BLOCK, hash + uint256(1));
    const CInv tx(MSG_TX, ~uint256());
    EXPECT_TRUE(block < blockHigher);
    EXPECT_FALSE(blockHigher < block);
    // The type is compared before the hash: tx sorts first although its hash is the largest
    // possible.
    EXPECT_TRUE(tx < block);
    // The order is that of 256-bit numbers, not of their bytes in memory.
    const uint256 topBit = ~(~uint256() >> 1);
    // With the lowest byte first, 0x100 is stored as 00 01 and topBit as 00 00 up to a final 80,
    // so a bytewise comparison would give the opposite result.
    EXPECT_TRUE(CInv(MSG_TX, uint256(0x100)) < CInv(MSG_TX, topBit));
    EXPECT_FALSE(CInv(MSG_TX, topBit) < CInv(MSG_TX, uint256(0x100)));

    EXPECT_EQ(block.ToString(), "block " + hash.GetHex());
    EXPECT_EQ(std::string(tx.GetCommand()), "tx");

    const CInv none;
    EXPECT_EQ(none.type, 0);
    EXPECT_TRUE(none.hash == 0);
}

TEST(Inv, TypeNames)
{
    EXPECT_EQ(CInv("tx", uint256()).type, MSG_TX);
    EXPECT_EQ(CInv("block", uint256()).type, MSG_BLOCK);
    try {
        CInv("ERROR", uint256());
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "CInv::CInv(string, uint256) : unknown type 'ERROR'");
    }
    // 0 is the type of a default-constructed item, 3 lies just above MSG_BLOCK, and -1 covers the
    // signed range.
    for (int type : {0, 3, -1}) {
        const CInv inv(type, uint256());
        EXPECT_FALSE(inv.IsKnownType()) << type;
        try {
            inv.GetCommand();
            FAIL() << type;
        } catch (const std::out_of_range& e) {
            EXPECT_EQ(std::string(e.what()), "CInv::GetCommand() : type=" + std::to_string(type) + " unknown type");
        }
        // The text begins with the command name, so an unknown type has no text form either.
        EXPECT_THROW(inv.ToString(), std::out_of_range) << type;
    }
    EXPECT_TRUE(CInv(MSG_TX, uint256()).IsKnownType());
}
