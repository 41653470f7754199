// Hex text of the fixed-width integers.
#include "util/uint256.h"

#include "util/strencodings.h"

namespace uint_detail {

std::string GetHexReversed(const unsigned char* p, size_t n)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string s(n * 2, '0');
    for (size_t i = 0; i < n; i++) {
        const unsigned char b = p[n - 1 - i];
        s[2 * i] = digits[b >> 4];
        s[2 * i + 1] = digits[b & 0x0f];
    }
    return s;
}

void SetHexReversed(unsigned char* p, size_t n, const char* psz)
{
    std::memset(p, 0, n);

    while (IsSpace(*psz)) psz++;
    if (psz[0] == '0' && (psz[1] == 'x' || psz[1] == 'X')) psz += 2;

    // The run of digits ends at the first other character (the terminator
    // included); it is read backwards, from its last digit into byte 0.
    const char* pBegin = psz;
    while (HexDigit(*psz) >= 0) psz++;
    const char* pEnd = psz;

    size_t i = 0;
    while (pEnd > pBegin && i < n) {
        unsigned char b = (unsigned char)HexDigit(*--pEnd);
        if (pEnd > pBegin) b |= (unsigned char)(HexDigit(*--pEnd) << 4);
        p[i++] = b;
    }
}

} // namespace uint_detail
