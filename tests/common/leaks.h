// Memory that a library loses of its own, kept out of LeakSanitizer's report.
#ifndef ZELVO_TESTS_COMMON_LEAKS_H
#define ZELVO_TESTS_COMMON_LEAKS_H

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// Hold one of these over a library call that loses memory on its own (Berkeley
// DB on a few failure paths, glibc's newlocale with LOCPATH set) so that the
// leak checker does not count it as ours. Does nothing without the sanitizer.
#if defined(__SANITIZE_ADDRESS__)
using LibraryLeaksIgnored = __lsan::ScopedDisabler;
#else
struct LibraryLeaksIgnored {
    LibraryLeaksIgnored() {}
    ~LibraryLeaksIgnored() {}
};
#endif

#endif // ZELVO_TESTS_COMMON_LEAKS_H
