// Thread naming and priority.
#include "util/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

void RenameThread(const char* name)
{
    // The system keeps at most 15 characters and refuses longer names outright.
    std::string strName(name ? name : "");
    strName.resize(std::min<size_t>(strName.size(), 15));
    pthread_setname_np(pthread_self(), strName.c_str());
}

void SetThreadPriority(int nPriority)
{
    // On Linux the nice value belongs to each thread, named by its thread id.
    // A refused raise (no CAP_SYS_NICE) leaves the thread where it was.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nPriority);
}
