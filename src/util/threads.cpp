// Thread naming.
#include "util/threads.h"

#include <pthread.h>

#include <algorithm>

void RenameThread(const char* name)
{
    // The system keeps at most 15 characters and refuses longer names outright.
    std::string strName(name ? name : "");
    strName.resize(std::min<size_t>(strName.size(), 15));
    pthread_setname_np(pthread_self(), strName.c_str());
}
