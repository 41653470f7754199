// Reading what the node logs: the log sent to standard output for one call, or
// for the whole program, and looking for a line in it.
#ifndef ZELVO_TESTS_COMMON_LOGCAPTURE_H
#define ZELVO_TESTS_COMMON_LOGCAPTURE_H

#include "util/log.h"

#include <gtest/gtest.h>

#include <string>

// Runs f with the log on standard output and returns what it logged (with
// anything else f printed there). fPrintToConsole is put back as it was, so a
// program that logs to a file keeps doing so after the call.
template <typename F>
std::string Logged(F f)
{
    const bool fOld = fPrintToConsole;
    fPrintToConsole = true;
    testing::internal::CaptureStdout();
    f();
    std::string out = testing::internal::GetCapturedStdout();
    fPrintToConsole = fOld;
    return out;
}

// Whether part occurs anywhere in text (a logged line in what Logged returned).
inline bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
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
