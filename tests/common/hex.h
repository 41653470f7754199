// Hex text of bytes and back, written here rather than taken from
// util/strencodings so that tests of the byte forms do not check the node's
// code with itself.
#ifndef ZELVO_TESTS_COMMON_HEX_H
#define ZELVO_TESTS_COMMON_HEX_H

#include <string>
#include <vector>

// Lower-case hex of a range of bytes (std::string, std::vector<unsigned char>,
// CScript, ...), two digits per byte.
template <typename Bytes>
std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The bytes of hex text, two digits each; a last odd digit is ignored. The
// text must be hex (std::stoi throws otherwise).
inline std::vector<unsigned char> Unhex(const std::string& hex)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

#endif // ZELVO_TESTS_COMMON_HEX_H
