// Tests of the version texts by which the node names itself.
#include "util/clientversion.h"

#include <gtest/gtest.h>

// Pins the node's name and version texts to literal strings, so that changing a version constant
// means changing the wanted texts here as well.
TEST(ClientVersion, Constants)
{
    EXPECT_EQ(CLIENT_NAME, "Zelvo");
    EXPECT_EQ(CLIENT_BUILD, "v1.3.2.0");
    EXPECT_EQ(CLIENT_DATE, "09.10.2015");
    EXPECT_EQ(FormatFullVersion(), "v1.3.2.0");
}

TEST(ClientVersion, FormatVersion)
{
    struct Case { int version; const char* text; };
    const Case cases[] = {
        {CLIENT_VERSION, "1.3.2"},
        {CLIENT_VERSION + 1, "1.3.2.1"},
        {0, "0.0.0"},
        {1'000'000, "1.0.0"},
        {99'99'99'99, "99.99.99.99"},
        {12'34'56'78, "12.34.56.78"},
        {10'00'00'00, "10.0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatVersion(c.version), c.text) << c.version;
}

TEST(ClientVersion, FormatSubVersion)
{
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION, {}), "/Zelvo:1.3.2/");
    EXPECT_EQ(FormatSubVersion(CLIENT_NAME, CLIENT_VERSION + 3, {"linux"}), "/Zelvo:1.3.2.3(linux)/");
    // An empty comment keeps its place between the separators.
    EXPECT_EQ(FormatSubVersion("X", 2'000'000, {"a", "", "b c"}), "/X:2.0.0(a; ; b c)/");
}
