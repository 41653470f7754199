// Reading what the node logs: the log sent to standard output for one call, or
// for the whole program, and looking for lines in it.
#ifndef ZELVO_TESTS_COMMON_LOGCAPTURE_H
#define ZELVO_TESTS_COMMON_LOGCAPTURE_H

#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Runs f with the log on standard output and returns what it logged (with
// anything else f printed there). fPrintToConsole is put back as it was, so a
// program that logs to a file keeps doing so after the call. The flag is only
// written when it changes: a program whose threads log while f runs turns it
// on once before they start (ConsoleLogEnvironment), so that their reads never
// meet a write.
template <typename F>
std::string Logged(F f)
{
    const bool fOld = fPrintToConsole;
    if (!fOld)
        fPrintToConsole = true;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    if (!fOld)
        fPrintToConsole = false;
    return out;
}

// Whether part occurs anywhere in text (a logged line in what Logged returned).
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// How often part occurs in text (overlapping occurrences count).
inline size_t CountOf(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t pos = text.find(part); pos != std::string::npos; pos = text.find(part, pos + 1)) n++;
    return n;
}

// Whether the parts occur in text in this order, each after the end of the
// one before.
inline bool InOrder(const std::string& text, const std::vector<std::string>& vParts)
{
    size_t pos = 0;
    for (const std::string& part : vParts) {
        pos = text.find(part, pos);
        if (pos == std::string::npos) return false;
        pos += part.size();
    }
    return true;
}

// Sends the whole program's log to standard output, where the tests can read
// it, so that nothing is written into a data directory. Register it once per
// program with ::testing::AddGlobalTestEnvironment.
class ConsoleLogEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { fPrintToConsole = true; }
};

#endif // ZELVO_TESTS_COMMON_LOGCAPTURE_H
