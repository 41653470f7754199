// Double SHA-256, Hash160, the hashing sink, hex text, HMAC and PBKDF2 on
// OpenSSL's direct digest functions.
#include "util/hash.h"

#include <algorithm>
#include <cstring>

#include <openssl/crypto.h>
#include <openssl/ripemd.h>

namespace {
// Finishes a SHA-256 context that has seen all the data and hashes its digest
// once more: the second round of every double SHA-256.
uint256 FinishDoubleSha256(SHA256_CTX& ctx)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_Final(digest, &ctx);
    uint256 result;
    // Final has used up the context, so it needs a fresh Init before it can take the 32-byte
    // digest. The caller's context is spent once this returns.
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, digest, sizeof(digest));
    SHA256_Final(result.begin(), &ctx);
    return result;
}
} // namespace

namespace hash_detail {

uint256 DoubleSha256(const unsigned char* p1, size_t n1, const unsigned char* p2, size_t n2)
{
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, p1, n1);
    // A one-range Hash passes null and 0 here, so the second pointer is used only when it has
    // bytes behind it.
    if (n2 != 0) SHA256_Update(&ctx, p2, n2);
    return FinishDoubleSha256(ctx);
}

uint160 Sha256Ripemd160(const unsigned char* p, size_t n)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256_CTX ctx;
    SHA256_Init(&ctx);
    SHA256_Update(&ctx, p, n);
    SHA256_Final(digest, &ctx);

    uint160 result;
    RIPEMD160_CTX rctx;
    RIPEMD160_Init(&rctx);
    // Only the 32 digest bytes go into RIPEMD-160, never the input itself; its 20-byte output
    // fills the result.
    RIPEMD160_Update(&rctx, digest, sizeof(digest));
    RIPEMD160_Final(result.begin(), &rctx);
    return result;
}

} // namespace hash_detail

uint256 CHashWriter::GetHash()
{
    return FinishDoubleSha256(ctx);
}

std::string LeftTrim(const std::string& str, char c)
{
    const size_t pos = str.find_first_not_of(c);
    // With c = '0', "0012" finds position 2 and gives "12". "000" finds npos, which substr would
    // reject by throwing, hence the separate empty result.
    return pos == std::string::npos ? std::string() : str.substr(pos);
}

namespace {

// HMAC over one of OpenSSL's direct digests, for both widths. BLOCK is the
// digest's block size, DIGEST its output size.
template <typename HashCtx, size_t BLOCK, size_t DIGEST, int (*Init)(HashCtx*),
          int (*Update)(HashCtx*, const void*, size_t), int (*Final)(unsigned char*, HashCtx*)>
struct Hmac {
    // Leaves each context having absorbed exactly one full block of padded key. Message data then
    // goes to inner alone, while outer waits for Finish.
    static void Start(HashCtx& inner, HashCtx& outer, const void* pkey, size_t len)
    {
        // The zero fill is the padding for short keys. For SHA-256, a 20-byte key is followed by
        // 44 zero bytes, a 64-byte key is used as it is, and a 65-byte key becomes its 32-byte
        // digest plus 32 zeros.
        unsigned char key[BLOCK] = {};
        if (len > BLOCK) {
            HashCtx ctx;
            Init(&ctx);
            Update(&ctx, pkey, len);
            Final(key, &ctx);
            OPENSSL_cleanse(&ctx, sizeof(ctx));
        } else if (len != 0) {
            std::memcpy(key, pkey, len);
        }

        unsigned char pad[BLOCK];
        for (size_t i = 0; i < BLOCK; i++) pad[i] = key[i] ^ 0x5c;
        Init(&outer);
        Update(&outer, pad, BLOCK);
        // The pad is rebuilt from key, not from its previous contents, so key must stay intact
        // until both pads are absorbed.
        for (size_t i = 0; i < BLOCK; i++) pad[i] = key[i] ^ 0x36;
        Init(&inner);
        Update(&inner, pad, BLOCK);

        OPENSSL_cleanse(key, sizeof(key));
        OPENSSL_cleanse(pad, sizeof(pad));
    }

    // Computes outer(inner(message)) and writes DIGEST bytes to pmd. Both contexts are finished
    // afterwards.
    static void Finish(unsigned char* pmd, HashCtx& inner, HashCtx& outer)
    {
        unsigned char digest[DIGEST];
        Final(digest, &inner);
        Update(&outer, digest, DIGEST);
        Final(pmd, &outer);
        OPENSSL_cleanse(digest, sizeof(digest));
    }
};

using HmacSha512 = Hmac<SHA512_CTX, SHA512_CBLOCK, SHA512_DIGEST_LENGTH, SHA512_Init, SHA512_Update, SHA512_Final>;
using HmacSha256 = Hmac<SHA256_CTX, SHA256_CBLOCK, SHA256_DIGEST_LENGTH, SHA256_Init, SHA256_Update, SHA256_Final>;

} // namespace

int HMAC_SHA512_Init(HMAC_SHA512_CTX* pctx, const void* pkey, size_t len)
{
    HmacSha512::Start(pctx->ctxInner, pctx->ctxOuter, pkey, len);
    return 1;
}

int HMAC_SHA512_Update(HMAC_SHA512_CTX* pctx, const void* pdata, size_t len)
{
    SHA512_Update(&pctx->ctxInner, pdata, len);
    return 1;
}

int HMAC_SHA512_Final(unsigned char pmd[64], HMAC_SHA512_CTX* pctx)
{
    HmacSha512::Finish(pmd, pctx->ctxInner, pctx->ctxOuter);
    OPENSSL_cleanse(pctx, sizeof(*pctx));
    return 1;
}

int HMAC_SHA256_Init(HMAC_SHA256_CTX* pctx, const void* pkey, size_t len)
{
    HmacSha256::Start(pctx->ctxInner, pctx->ctxOuter, pkey, len);
    return 1;
}

int HMAC_SHA256_Update(HMAC_SHA256_CTX* pctx, const void* pdata, size_t len)
{
    SHA256_Update(&pctx->ctxInner, pdata, len);
    return 1;
}

int HMAC_SHA256_Final(unsigned char pmd[32], HMAC_SHA256_CTX* pctx)
{
    HmacSha256::Finish(pmd, pctx->ctxInner, pctx->ctxOuter);
    OPENSSL_cleanse(pctx, sizeof(*pctx));
    return 1;
}

void PBKDF2_SHA256(const void* pass, size_t passlen, const void* salt, size_t saltlen, uint64_t c,
                   unsigned char* buf, size_t dkLen)
{
    if (dkLen == 0) return;

    // The password-keyed state and the salted state are built once; every
    // block and every iteration starts from a copy instead of re-keying.
    HMAC_SHA256_CTX keyed, salted, ctx;
    HMAC_SHA256_Init(&keyed, pass, passlen);
    salted = keyed;
    HMAC_SHA256_Update(&salted, salt, saltlen);

    unsigned char U[32], T[32];
    uint32_t block = 1;
    // Each round yields 32 bytes and block numbers count from 1: a dkLen of 80 takes blocks 1, 2
    // and 3, which give 32, 32 and 16 bytes.
    for (size_t done = 0; done < dkLen; done += sizeof(T), block++) {
        // The block number is appended to the salt in big-endian order; the shifts make this
        // independent of the host's byte order.
        const unsigned char ivec[4] = {(unsigned char)(block >> 24), (unsigned char)(block >> 16),
                                       (unsigned char)(block >> 8), (unsigned char)block};
        ctx = salted;
        HMAC_SHA256_Update(&ctx, ivec, sizeof(ivec));
        HMAC_SHA256_Final(U, &ctx);
        std::memcpy(T, U, sizeof(T));

        // The first iteration is already in T, so counting starts at 2 and a c of 0 or 1 skips the
        // loop.
        for (uint64_t j = 2; j <= c; j++) {
            // Final wiped ctx, so every iteration needs a new copy of the keyed state. U can be
            // input and output because Update has consumed it before Final overwrites it.
            ctx = keyed;
            HMAC_SHA256_Update(&ctx, U, sizeof(U));
            HMAC_SHA256_Final(U, &ctx);
            for (size_t k = 0; k < sizeof(T); k++) T[k] ^= U[k];
        }

        const size_t n = std::min(dkLen - done, sizeof(T));
        std::memcpy(buf + done, T, n);
    }

    // ctx is not in this list because its last use was a Final, which wipes it.
    OPENSSL_cleanse(&keyed, sizeof(keyed));
    OPENSSL_cleanse(&salted, sizeof(salted));
    OPENSSL_cleanse(U, sizeof(U));
    OPENSSL_cleanse(T, sizeof(T));
}
