// The shutdown request flag.
#include "util/shutdown.h"

std::atomic<bool> fRequestShutdown{false};

void StartShutdown()
{
    fRequestShutdown = true;
}
