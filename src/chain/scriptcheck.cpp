// The signature-check pool and the per-block check lists.
#include "chain/scriptcheck.h"

#include "chain/chainstate.h"
#include "chain/transaction.h"
#include "script/interpreter.h"
#include "util/log.h"
#include "util/loghold.h"
#include "util/sync.h"
#include "util/threads.h"

#include <algorithm>
#include <atomic>
#include <memory>

namespace {

// A worker takes at most this many checks at once: enough to keep the lock
// out of the way, few enough that the others get their share of a block.
constexpr size_t MAX_BATCH = 32;
// The collecting thread hands checks over in groups of this many while every
// worker is busy; a check is handed over at once when one waits for work, so
// that the signatures of a small block run while its other checks go on.
constexpr size_t SUBMIT_BATCH = 8;

std::atomic<CScriptCheckPool*> g_pool{nullptr};
thread_local CScriptCheckList* tlsCheckList = nullptr;
std::mutex g_poolStartStop;

// VerifySignature's own checks before the script runs.
bool SpendsOutputOf(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn)
{
    const CTxIn& txin = txTo.vin[nIn];
    return txin.prevout.n < txFrom.vout.size() && txin.prevout.hash == txFrom.GetHash();
}

} // namespace

CScriptCheckPool::CScriptCheckPool(int nThreads)
{
    const int n = std::max(1, nThreads);
    vThreads.reserve(n);
    for (int i = 0; i < n; i++)
        vThreads.emplace_back([this] {
            RenameThread("zelvo-scriptch");
            WorkerMain();
        });
}

CScriptCheckPool::~CScriptCheckPool()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        fStop = true;
    }
    cvWork.notify_all();
    for (std::thread& t : vThreads) t.join();
}

void CScriptCheckPool::Submit(const std::vector<CScriptCheck*>& vChecks)
{
    if (vChecks.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (CScriptCheck* pcheck : vChecks) {
            queue.push_back(pcheck);
            pcheck->plist->nPending++;
        }
    }
    cvWork.notify_one();
}

void CScriptCheckPool::TakeBatch(std::vector<CScriptCheck*>& vBatch)
{
    const size_t nShare = std::clamp<size_t>(queue.size() / (vThreads.size() + 1), 1, MAX_BATCH);
    vBatch.assign(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(nShare));
    queue.erase(queue.begin(), queue.begin() + static_cast<std::ptrdiff_t>(nShare));
}

void CScriptCheckPool::RunBatch(std::vector<CScriptCheck*>& vBatch, std::unique_lock<std::mutex>& lock)
{
    lock.unlock();
    for (CScriptCheck* pcheck : vBatch) {
        CScriptCheckList* plist = pcheck->plist;
        // Once a check of the list failed, the later ones cannot change what
        // the block's connection reports.
        if (pcheck->nIndex > plist->nFirstInvalid) {
            pcheck->nState = CScriptCheck::SKIPPED;
            continue;
        }
        const CTxIn& txin = pcheck->ptxTo->vin[pcheck->nIn];
        bool fValid = false;
        bool fLogged = false;
        try {
            CLogHold hold;
            fValid = VerifyScript(txin.scriptSig, pcheck->scriptPubKey, *pcheck->ptxTo, pcheck->nIn, pcheck->flags, 0);
            fLogged = !hold.Empty();
            hold.Discard();
        } catch (...) {
            fLogged = true;
        }
        if (fLogged) {
            // A check that logged or threw is left to the walk that replays
            // the block: it runs it in place, so its lines and its exception
            // come where the serial order has them.
            pcheck->nState = CScriptCheck::SKIPPED;
            continue;
        }
        pcheck->nState = fValid ? CScriptCheck::VALID : CScriptCheck::INVALID;
        if (!fValid)
            plist->NoteInvalid(pcheck->nIndex);
    }
    lock.lock();
    bool fDone = false;
    for (CScriptCheck* pcheck : vBatch) {
        if (--pcheck->plist->nPending == 0)
            fDone = true;
    }
    vBatch.clear();
    if (fDone)
        cvDone.notify_all();
}

void CScriptCheckPool::WorkerMain()
{
    std::vector<CScriptCheck*> vBatch;
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
        if (!fStop && queue.empty()) {
            nIdle++;
            cvWork.wait(lock, [this] { return fStop || !queue.empty(); });
            nIdle--;
        }
        if (queue.empty())
            return;
        TakeBatch(vBatch);
        if (!queue.empty())
            cvWork.notify_one();
        RunBatch(vBatch, lock);
    }
}

void CScriptCheckPool::WaitFor(CScriptCheckList* plist)
{
    std::vector<CScriptCheck*> vBatch;
    std::unique_lock<std::mutex> lock(mutex);
    while (plist->nPending > 0) {
        if (!queue.empty()) {
            TakeBatch(vBatch);
            RunBatch(vBatch, lock);
        } else {
            cvDone.wait(lock);
        }
    }
}

CScriptCheckList::~CScriptCheckList()
{
    Wait();
}

bool CScriptCheckList::Check(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn,
                             unsigned int flags)
{
    if (fReplaying || pool == nullptr) {
        const size_t nIndex = nReplayNext++;
        if (nIndex < checks.size()) {
            const CScriptCheck& check = checks[nIndex];
            if (check.ptxTo == &txTo && check.nIn == nIn && check.flags == flags) {
                if (check.nState == CScriptCheck::VALID)
                    return true;
                if (check.nState == CScriptCheck::INVALID)
                    return false;
            }
        }
        return VerifySignature(txFrom, txTo, nIn, flags, 0);
    }

    CScriptCheck& check = checks.emplace_back();
    check.ptxTo = &txTo;
    check.nIn = nIn;
    check.flags = flags;
    check.nIndex = checks.size() - 1;
    check.plist = this;
    if (!SpendsOutputOf(txFrom, txTo, nIn)) {
        check.nState = CScriptCheck::INVALID;
        NoteInvalid(check.nIndex);
        return true;
    }
    check.scriptPubKey = txFrom.vout[txTo.vin[nIn].prevout.n].scriptPubKey;
    vBatch.push_back(&check);
    if (vBatch.size() >= SUBMIT_BATCH || pool->HasIdleWorker())
        Flush();
    return true;
}

void CScriptCheckList::NoteInvalid(size_t nIndex)
{
    size_t nFirst = nFirstInvalid.load();
    while (nIndex < nFirst && !nFirstInvalid.compare_exchange_weak(nFirst, nIndex)) {
    }
}

void CScriptCheckList::Flush()
{
    if (pool != nullptr)
        pool->Submit(vBatch);
    vBatch.clear();
}

bool CScriptCheckList::Wait()
{
    Flush();
    if (pool != nullptr)
        pool->WaitFor(this);
    for (const CScriptCheck& check : checks)
        if (check.nState != CScriptCheck::VALID)
            return false;
    return true;
}

void CScriptCheckList::Replay()
{
    Wait();
    fReplaying = true;
    nReplayNext = 0;
}

CScriptCheckScope::CScriptCheckScope(CScriptCheckList* plist) : pOuter(tlsCheckList)
{
    tlsCheckList = plist;
}

CScriptCheckScope::~CScriptCheckScope()
{
    tlsCheckList = pOuter;
}

CScriptCheckList* CScriptCheckScope::Current()
{
    return tlsCheckList;
}

CScriptCheckPool* ScriptCheckPool()
{
    return g_pool.load();
}

int DefaultScriptCheckThreads()
{
    const int nHardware = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(1, nHardware - 1);
}

void StartScriptCheckPool()
{
    std::lock_guard<std::mutex> lock(g_poolStartStop);
    if (g_pool.load() != nullptr)
        return;
    g_pool = new CScriptCheckPool(DefaultScriptCheckThreads());
    LogPrintf("Using %d threads for signature checks\n", g_pool.load()->Size());
}

void StopScriptCheckPool()
{
    std::lock_guard<std::mutex> lock(g_poolStartStop);
    // Under cs_main no block is half connected, so no list still uses the pool.
    LOCK(cs_main);
    std::unique_ptr<CScriptCheckPool> pool(g_pool.exchange(nullptr));
    if (!pool)
        return;
    const int nThreads = pool->Size();
    pool.reset();
    LogPrintf("StopScriptCheckPool : %d signature check threads joined\n", nThreads);
}
