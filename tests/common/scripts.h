// Scripts for the tests: raw bytes from hex, and the standard forms built
// through the CScript members.
#ifndef ZELVO_TESTS_COMMON_SCRIPTS_H
#define ZELVO_TESTS_COMMON_SCRIPTS_H

#include "script/script.h"
#include "util/strencodings.h"

#include <string>
#include <vector>

// The script made of exactly the bytes of the hex text (ParseHex), without
// reading it as pushes.
inline CScript ScriptFromHex(const std::string& hex)
{
    const std::vector<unsigned char> bytes = ParseHex(hex);
    return CScript(bytes.begin(), bytes.end());
}

// The standard script paying to dest (SetDestination).
inline CScript PayTo(const CTxDestination& dest)
{
    CScript s;
    s.SetDestination(dest);
    return s;
}

// An m-of-n multisig script over keys (SetMultisig).
inline CScript Multisig(int m, const std::vector<CPubKey>& keys)
{
    CScript s;
    s.SetMultisig(m, keys);
    return s;
}

#endif // ZELVO_TESTS_COMMON_SCRIPTS_H
