// Private keys out of and into the wallet as text: dumpprivkey and
// importprivkey for one key, dumpwallet and importwallet for every key
// through the wallet dump file, and the codings of times and labels that
// file uses.
//
// The dump file: four header lines starting with "#", an empty line, one line
// per key ("<key text> <birth time> <marker> # addr=<address>", the marker
// "label=<coded label>", "reserve=1" or "change=1"), an empty line and
// "# End of dump". Key texts never reach the log: the readers and writers name
// addresses or line numbers.
#ifndef ZELVO_RPC_WALLETDUMP_H
#define ZELVO_RPC_WALLETDUMP_H

#include "rpc/dispatch.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// Lines of a dump file longer than this (without the line feed) are skipped
// unread, like any other line that holds no key.
inline constexpr size_t MAX_DUMP_LINE = 65536;

// A time in seconds since 1970 as UTC text "%Y-%m-%dT%H:%M:%SZ".
std::string EncodeDumpTime(int64_t nTime);

// The seconds since 1970 (UTC) of the first of these forms that reads the
// whole text: "%Y-%m-%dT%H:%M:%SZ", "%Y-%m-%d %H:%M:%S", "%Y/%m/%d %H:%M:%S",
// "%d.%m.%Y %H:%M:%S", "%Y-%m-%d" (years of four digits, other fields of one
// or two, each in its range and the day within its month). 0 (not recorded)
// for a text that none reads, so that an import from it rescans the whole
// chain.
int64_t DecodeDumpTime(const std::string& str);

// Each byte from 0x21 to 0x7F but "%" as it is, every other byte as "%" and
// two lower-case hex digits: a coded label holds no blank.
std::string EncodeDumpLabel(const std::string& str);

// The reverse: "%" with two more bytes after it becomes the byte of those two
// hex digits (read without checking them), anything else is copied.
std::string DecodeDumpLabel(const std::string& str);

// The rows of dumpprivkey, importprivkey, dumpwallet and importwallet.
std::span<const CRPCCommand> WalletDumpRPCCommands();

#endif // ZELVO_RPC_WALLETDUMP_H
