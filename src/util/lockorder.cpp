// The lock-order checker: pairs of locks and the places that took them.
#include "util/lockorder.h"

#ifdef ZELVO_DEBUG_LOCKORDER

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct LockPlace {
    const void* pLock;
    const char* pszName;
    const char* pszFile;
    int nLine;
};

// Where a pair (first held, second taken) was first seen.
struct PairPlaces {
    LockPlace held;
    LockPlace taken;
};

using LockPair = std::pair<const void*, const void*>;

// Shared by all threads. Plain std::mutex: the checker must not check itself.
struct LockOrderState {
    std::mutex mutex;
    std::map<LockPair, PairPlaces> pairs;
    // For each lock, the locks it forms pairs with, so a lock that goes away
    // forgets its pairs without a walk of the whole map.
    std::map<const void*, std::set<const void*>> partners;
    // Counts forgotten locks; a thread's cache of known pairs is dropped when
    // it moved, since an address may now be another lock.
    std::atomic<unsigned long> nForgotten{0};
};

// Never destroyed: global locks go away during exit, after other statics.
LockOrderState& State()
{
    static LockOrderState* const state = new LockOrderState();
    return *state;
}

// Set once the thread's record is destroyed. The main thread's goes before
// the static objects whose destructors still take locks during exit; those
// locks then go unchecked. A plain bool has no destructor and stays readable.
thread_local bool fThreadLocksGone = false;

struct ThreadLocks {
    std::vector<LockPlace> held;  // in the order taken
    std::set<LockPair> known;     // pairs this thread already recorded
    unsigned long nForgottenSeen = 0;
    ~ThreadLocks() { fThreadLocksGone = true; }
};

// The thread's record, or null once it is destroyed.
ThreadLocks* Mine()
{
    if (fThreadLocksGone)
        return nullptr;
    thread_local ThreadLocks locks;
    return &locks;
}

std::string Describe(const LockPlace& place)
{
    return std::string(place.pszName) + " at " + place.pszFile + ":" + std::to_string(place.nLine);
}

[[noreturn]] void ReportInversion(const PairPlaces& now, const PairPlaces& before)
{
    std::fprintf(stderr,
                 "Lock order inversion: %s is taken while holding %s,\n"
                 "  but before, %s was taken while holding %s.\n"
                 "Two threads doing both can deadlock.\n",
                 Describe(now.taken).c_str(), Describe(now.held).c_str(),
                 Describe(before.taken).c_str(), Describe(before.held).c_str());
    std::fflush(stderr);
    std::abort();
}

} // namespace

void LockOrderBefore(const void* pLock, const char* pszName, const char* pszFile, int nLine, bool fTry)
{
    ThreadLocks* const pmine = Mine();
    if (fTry || !pmine || pmine->held.empty())
        return;
    ThreadLocks& mine = *pmine;
    LockOrderState& state = State();
    const unsigned long nForgotten = state.nForgotten.load(std::memory_order_acquire);
    if (nForgotten != mine.nForgottenSeen) {
        mine.known.clear();
        mine.nForgottenSeen = nForgotten;
    }
    const LockPlace taken{pLock, pszName, pszFile, nLine};
    for (const LockPlace& held : mine.held) {
        if (held.pLock == pLock)
            continue;
        const LockPair pair(held.pLock, pLock);
        if (mine.known.count(pair))
            continue;
        std::lock_guard<std::mutex> guard(state.mutex);
        const auto reverse = state.pairs.find(LockPair(pLock, held.pLock));
        if (reverse != state.pairs.end())
            ReportInversion(PairPlaces{held, taken}, reverse->second);
        if (state.pairs.emplace(pair, PairPlaces{held, taken}).second) {
            state.partners[held.pLock].insert(pLock);
            state.partners[pLock].insert(held.pLock);
        }
        mine.known.insert(pair);
    }
}

void LockOrderTaken(const void* pLock, const char* pszName, const char* pszFile, int nLine)
{
    if (ThreadLocks* const pmine = Mine())
        pmine->held.push_back(LockPlace{pLock, pszName, pszFile, nLine});
}

void LockOrderReleased(const void* pLock)
{
    ThreadLocks* const pmine = Mine();
    if (!pmine)
        return;
    std::vector<LockPlace>& held = pmine->held;
    for (auto it = held.rbegin(); it != held.rend(); ++it) {
        if (it->pLock == pLock) {
            held.erase(std::next(it).base());
            return;
        }
    }
}

void LockOrderForget(const void* pLock)
{
    LockOrderState& state = State();
    std::lock_guard<std::mutex> guard(state.mutex);
    const auto it = state.partners.find(pLock);
    if (it == state.partners.end())
        return;
    for (const void* pOther : it->second) {
        state.pairs.erase(LockPair(pLock, pOther));
        state.pairs.erase(LockPair(pOther, pLock));
        const auto other = state.partners.find(pOther);
        if (other != state.partners.end()) {
            other->second.erase(pLock);
            if (other->second.empty())
                state.partners.erase(other);
        }
    }
    state.partners.erase(it);
    state.nForgotten.fetch_add(1, std::memory_order_release);
}

#endif // ZELVO_DEBUG_LOCKORDER
