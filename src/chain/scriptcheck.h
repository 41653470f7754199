// The signature checks of a block on every core: a pool of worker threads and,
// per block, the list of its deferred input checks in block order.
//
// Threads and locks. The pool's mutex guards its queue, its stop flag and the
// pending counts of every list; it is a leaf lock. Workers take no other lock
// than the ones the script interpreter takes itself (the signature cache's),
// so a list may be filled and waited for with cs_main held.
#ifndef ZELVO_CHAIN_SCRIPTCHECK_H
#define ZELVO_CHAIN_SCRIPTCHECK_H

#include "script/script.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CTransaction;
class CScriptCheckList;

// One input's signature check: input nIn of *ptxTo against the script of the
// output it spends. nState tells what is known of it.
struct CScriptCheck {
    enum State : unsigned char { PENDING, VALID, INVALID, SKIPPED };

    CScript scriptPubKey;
    const CTransaction* ptxTo = nullptr;
    unsigned int nIn = 0;
    unsigned int flags = 0;
    size_t nIndex = 0;                   // its place in the list
    CScriptCheckList* plist = nullptr;   // the list it belongs to
    State nState = PENDING;              // written by the thread that runs it
};

// The worker threads. Each check handed over runs on one of them (or on the
// thread waiting for its list, which helps); checks run in the order they
// were handed over.
class CScriptCheckPool
{
public:
    // Starts nThreads workers (at least one).
    explicit CScriptCheckPool(int nThreads);
    // Lets the workers finish what is queued and joins them.
    ~CScriptCheckPool();
    CScriptCheckPool(const CScriptCheckPool&) = delete;
    CScriptCheckPool& operator=(const CScriptCheckPool&) = delete;

    int Size() const { return static_cast<int>(vThreads.size()); }
    // Whether a worker waits for work; a hint, read without the lock.
    bool HasIdleWorker() const { return nIdle.load(std::memory_order_relaxed) > 0; }

private:
    friend class CScriptCheckList;

    // Queues the checks and counts them as pending for their lists.
    void Submit(const std::vector<CScriptCheck*>& vChecks);
    // Runs queued checks on the calling thread until plist has none pending.
    void WaitFor(CScriptCheckList* plist);
    // Takes up to a fair share of the queue; the lock is held.
    void TakeBatch(std::vector<CScriptCheck*>& vBatch);
    // Runs the batch without the lock, then counts it done under it.
    void RunBatch(std::vector<CScriptCheck*>& vBatch, std::unique_lock<std::mutex>& lock);
    void WorkerMain();

    std::mutex mutex;
    std::condition_variable cvWork;  // checks queued, or stop
    std::condition_variable cvDone;  // a list's pending count reached zero
    std::deque<CScriptCheck*> queue; // guarded by mutex
    bool fStop = false;              // guarded by mutex
    std::atomic<int> nIdle{0};       // workers waiting for work; written under mutex
    std::vector<std::thread> vThreads;
};

// The signature checks of one block in block order. Filled by one thread
// (the one connecting the block), which then waits for them; the checks stay
// readable afterwards, so a second walk over the same block can take each
// result instead of verifying again (Replay).
class CScriptCheckList
{
public:
    // Checks go to pool; with a null pool the list only replays (every
    // Check verifies at once).
    explicit CScriptCheckList(CScriptCheckPool* poolIn) : pool(poolIn) {}
    // Waits for every check handed over: the transactions they point to must
    // outlive the list.
    ~CScriptCheckList();
    CScriptCheckList(const CScriptCheckList&) = delete;
    CScriptCheckList& operator=(const CScriptCheckList&) = delete;

    // What VerifySignature(txFrom, txTo, nIn, flags, 0) answers, in two
    // modes. Collecting (the start): the cheap parts are checked here and a
    // failure there is kept as a failed check; the script then runs later on
    // the pool, and the answer here is true. Replaying (after Replay): the
    // result of the same check of the collecting walk, counted in the same
    // order; a check that walk did not run or skipped is verified here.
    // txTo must stay where it is until the list is gone.
    bool Check(const CTransaction& txFrom, const CTransaction& txTo, unsigned int nIn, unsigned int flags);

    // Waits until every collected check has run (or was skipped: once a check
    // failed, the later ones need not run). True when all ran and passed.
    bool Wait();

    // Switches to replaying, from the first check on. Waits first.
    void Replay();

    size_t size() const { return checks.size(); }

private:
    friend class CScriptCheckPool;

    void Flush();
    // Lowers nFirstInvalid to nIndex; any thread.
    void NoteInvalid(size_t nIndex);

    CScriptCheckPool* pool;
    std::deque<CScriptCheck> checks;     // stable addresses while the list grows
    std::vector<CScriptCheck*> vBatch;   // collected, not yet handed over
    size_t nPending = 0;                 // handed over, not yet run; the pool's mutex
    std::atomic<size_t> nFirstInvalid{SIZE_MAX};  // the first failed check's index
    bool fReplaying = false;
    size_t nReplayNext = 0;
};

// While it lives, ConnectInputs on this thread asks each signature of a block
// (fBlock) of list instead of verifying it (CScriptCheckList::Check); a null
// list, or none set, verifies in place. Scopes nest.
class CScriptCheckScope
{
public:
    explicit CScriptCheckScope(CScriptCheckList* plist);
    ~CScriptCheckScope();
    CScriptCheckScope(const CScriptCheckScope&) = delete;
    CScriptCheckScope& operator=(const CScriptCheckScope&) = delete;

    // The list of the innermost scope of the calling thread, or null.
    static CScriptCheckList* Current();

private:
    CScriptCheckList* pOuter;
};

// The pool of the process, or null when none was started (every check then
// runs at its place, as it always did).
CScriptCheckPool* ScriptCheckPool();

// Starts the pool of the process with one worker per hardware thread less one
// (at least one), unless it runs already. Start-up, before blocks are loaded
// or imported.
void StartScriptCheckPool();
// Joins the workers and forgets the pool (logs "StopScriptCheckPool : %d
// signature check threads joined"); takes cs_main, so no block is being
// connected meanwhile. Shutdown, after the threads that connect blocks.
void StopScriptCheckPool();

// The worker count StartScriptCheckPool uses.
int DefaultScriptCheckThreads();

#endif // ZELVO_CHAIN_SCRIPTCHECK_H
