// A locale that writes numbers with a decimal comma and names days in German,
// for tests that show an output does not depend on the user's locale.
#ifndef ZELVO_TESTS_COMMON_LOCALE_H
#define ZELVO_TESTS_COMMON_LOCALE_H

#include "common/leaks.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>

// "de_DE.UTF-8", compiled once per program with localedef into a temporary
// directory that LOCPATH then names, so that no system locale needs to be
// installed (only the locale sources of Debian's "locales"). False, after
// failing the test, when it cannot be made.
inline bool MakeGermanLocale()
{
    static TempDir dir("zelvo-locale");
    static const bool fMade = [] {
        const std::string strCommand = "localedef -i de_DE -f UTF-8 '" + (dir.Path() / "de_DE.UTF-8").string() +
                                       "' > /dev/null 2>&1";
        // localedef exits 1 for mere warnings; the locale is usable when setlocale takes it.
        (void)std::system(strCommand.c_str());
        setenv("LOCPATH", dir.Path().c_str(), 1);
        const std::string strOld = std::setlocale(LC_ALL, nullptr);
        const bool fOk = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
        std::setlocale(LC_ALL, strOld.c_str());
        return fOk;
    }();
    if (!fMade)
        ADD_FAILURE() << "cannot make the de_DE.UTF-8 locale with localedef";
    return fMade;
}

// Makes name the C library's locale (all categories) and the C++ global
// locale for the object's lifetime, then puts the previous ones back. For
// "de_DE.UTF-8" call MakeGermanLocale first. Fails the test when the locale
// does not exist.
class ScopedLocale
{
public:
    explicit ScopedLocale(const char* name) : strOldC(std::setlocale(LC_ALL, nullptr)), oldCpp(std::locale())
    {
        if (std::setlocale(LC_ALL, name) == nullptr)
            ADD_FAILURE() << "no locale " << name;
        else
            std::locale::global(NamedLocale(name));
    }
    ~ScopedLocale()
    {
        std::locale::global(oldCpp);
        std::setlocale(LC_ALL, strOldC.c_str());
    }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

private:
    std::string strOldC;
    std::locale oldCpp;

    // glibc's newlocale (2.36) loses the LOCPATH search path it builds for
    // every named locale.
    static std::locale NamedLocale(const char* name)
    {
        LibraryLeaksIgnored leaks;
        return std::locale(name);
    }
};

#endif // ZELVO_TESTS_COMMON_LOCALE_H
