// The bounded, randomly evicting cache of valid signatures.
#include "script/sigcache.h"

#include "util/args.h"
#include "util/random.h"

#include <mutex>

bool CSignatureCache::SigDataLess::operator()(const sigdata_type& a, const sigdata_type& b) const
{
    const uint256& hashA = std::get<0>(a);
    const uint256& hashB = std::get<0>(b);
    if (hashA != hashB) return hashA < hashB;
    const std::vector<unsigned char>& sigA = std::get<1>(a);
    const std::vector<unsigned char>& sigB = std::get<1>(b);
    if (sigA != sigB) return sigA < sigB;
    return std::get<2>(a) < std::get<2>(b);
}

bool CSignatureCache::Get(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey) const
{
    std::shared_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.count(sigdata_type(hash, vchSig, pubKey)) != 0;
}

void CSignatureCache::Set(const uint256& hash, const std::vector<unsigned char>& vchSig, const CPubKey& pubKey)
{
    const int64_t nMaxCacheSize = GetArg("-maxsigcachesize", DEFAULT_MAX_SIG_CACHE_SIZE);
    if (nMaxCacheSize <= 0) return;

    // Built before the lock is taken: copying the signature allocates.
    sigdata_type entry(hash, vchSig, pubKey);

    std::unique_lock<std::shared_mutex> lock(cs_sigcache);
    while (setValid.size() > static_cast<uint64_t>(nMaxCacheSize)) {
        // A random point of the order picks the victim, so an attacker cannot
        // choose which valid signatures are pushed out. The probe carries a
        // random hash, an empty signature and an invalid key.
        const sigdata_type probe(GetRandHash(), std::vector<unsigned char>(), CPubKey());
        auto it = setValid.lower_bound(probe);
        if (it == setValid.end()) it = setValid.begin();
        setValid.erase(it);
    }
    setValid.insert(std::move(entry));
}

size_t CSignatureCache::size() const
{
    std::shared_lock<std::shared_mutex> lock(cs_sigcache);
    return setValid.size();
}

CSignatureCache& SignatureCache()
{
    // Function-local static: initialised once even when several threads make
    // the first call together. Deliberately leaked; see the header.
    static CSignatureCache* const pcache = new CSignatureCache();
    return *pcache;
}
