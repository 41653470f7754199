// Debug categories for tests that read categorised log lines.
#ifndef ZELVO_TESTS_COMMON_DEBUGCATEGORIES_H
#define ZELVO_TESTS_COMMON_DEBUGCATEGORIES_H

#include "util/args.h"
#include "util/log.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

// Sets the "-debug" categories and fDebug before the first test. Each thread
// reads the categories once, at its first categorised call made with fDebug
// on, and keeps that view; so they must be in place before any test logs.
// Register it once per program with ::testing::AddGlobalTestEnvironment.
class DebugCategoriesEnvironment : public ::testing::Environment
{
public:
    DebugCategoriesEnvironment(std::vector<std::string> vCategoriesIn, bool fDebugIn)
        : vCategories(std::move(vCategoriesIn)), fDebugAtStart(fDebugIn)
    {
    }

    void SetUp() override
    {
        mapMultiArgs["-debug"] = vCategories;
        fDebug = fDebugAtStart;
    }

private:
    std::vector<std::string> vCategories;
    bool fDebugAtStart;
};

// Turns fDebug on for one scope and puts the previous value back.
class DebugOn
{
public:
    DebugOn() : fOld(fDebug) { fDebug = true; }
    ~DebugOn() { fDebug = fOld; }
    DebugOn(const DebugOn&) = delete;
    DebugOn& operator=(const DebugOn&) = delete;

private:
    bool fOld;
};

// Turns fDebug off for one scope (a loop that would log every step) and puts
// the previous value back.
class DebugOff
{
public:
    DebugOff() : fOld(fDebug) { fDebug = false; }
    ~DebugOff() { fDebug = fOld; }
    DebugOff(const DebugOff&) = delete;
    DebugOff& operator=(const DebugOff&) = delete;

private:
    bool fOld;
};

#endif // ZELVO_TESTS_COMMON_DEBUGCATEGORIES_H
