// The process-wide cache of signatures already found valid, so that a signature
// seen at memory-pool acceptance is not verified again when its block arrives.
#ifndef ZELVO_SCRIPT_SIGCACHE_H
#define ZELVO_SCRIPT_SIGCACHE_H

#include "script/key.h"
#include "util/uint256.h"

#include <cstddef>
#include <set>
#include <shared_mutex>
#include <tuple>
#include <vector>

// The default bound on the number of entries ("-maxsigcachesize").
static const int64_t DEFAULT_MAX_SIG_CACHE_SIZE = 50000;

// A set of (signature hash, signature bytes without the hash-type byte, public
// key) triples whose ECDSA check succeeded. Bounded by "-maxsigcachesize"
// (default 50000), read at every insertion; at the bound, random entries are
// evicted. Never cleared otherwise.
//
// Thread-safe: the reader/writer lock cs_sigcache guards setValid; lookups
// share it, insertions take it alone. It is a leaf lock, held only inside Get,
// Set and size, so callers may hold any other lock around them.
class CSignatureCache
{
public:
    // True when exactly this triple was stored. Takes the shared lock.
    bool Get(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey) const;

    // Stores the triple. With "-maxsigcachesize" m <= 0 stores nothing.
    // Otherwise, while more than m entries are held, evicts the first entry at
    // or after a random point of the order; then inserts (an entry already held
    // stays as it is). So at most m + 1 entries are held. Takes the exclusive lock.
    void Set(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey);

    // The number of entries held. Takes the shared lock.
    size_t size() const;

private:
    // Ordered by the hash as a 256-bit number, then the signature bytes
    // (lexicographic, a prefix first), then the public key's order.
    using sigdata_type = std::tuple<uint256, std::vector<unsigned char>, CPubKey>;
    struct SigDataLess {
        bool operator()(const sigdata_type& a, const sigdata_type& b) const;
    };

    mutable std::shared_mutex cs_sigcache;
    std::set<sigdata_type, SigDataLess> setValid; // guarded by cs_sigcache
};

// The one cache of the process: created, thread-safely, by the first call and
// kept until the process ends (never destroyed, so threads still checking
// signatures at exit do not touch a dead object).
CSignatureCache& SignatureCache();

#endif // ZELVO_SCRIPT_SIGCACHE_H
