// Tests of replacing a file by a complete new one.
#include "util/replacefile.h"

#include "common/files.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace fs = boost::filesystem;

namespace {

// Checks that a file is swapped for a complete new one or left alone. Each test works in its own
// temporary directory and hands ReplaceFile a callback that writes the content to a descriptor and
// reports success. Afterwards the test compares the result code, the target's content and the
// directory listing, where a forgotten temporary file would show up as an extra name. The listing
// comes in no particular order, so it must be sorted before several names are compared.
std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (fs::directory_iterator it(dir), end; it != end; ++it)
        names.push_back(it->path().filename().string());
    return names;
}

// The result goes straight back as the callback's verdict, so a failed write makes the replacement
// fail too.
bool Fill(int fd, const std::string& str) { return WriteAll(fd, str.data(), str.size()); }

} // namespace

TEST(ReplaceFile, NewContentTakesThePlaceWithItsMode)
{
    TempDir tmp("replacefile");
    const fs::path target = tmp.Path() / "target";
    WriteFile(target, "old");
    std::string strErr;
    EXPECT_EQ(ReplaceFile(target, S_IRUSR | S_IWUSR, [](int fd) { return Fill(fd, std::string(200000, 'n')); }, strErr),
              ReplaceFileResult::OK);
    EXPECT_EQ(ReadFile(target), std::string(200000, 'n'));
    struct stat st {};
    ASSERT_EQ(stat(target.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(Names(tmp.Path()), std::vector<std::string>{"target"});

    // A target that did not exist yet is made.
    EXPECT_EQ(ReplaceFile(tmp.Path() / "fresh", 0644, [](int fd) { return Fill(fd, "x"); }, strErr), ReplaceFileResult::OK);
    EXPECT_EQ(ReadFile(tmp.Path() / "fresh"), "x");
}

// Each failure leaves the target as it was and no temporary file behind.
TEST(ReplaceFile, FailuresKeepTheTargetAndLeaveNothing)
{
    TempDir tmp("replacefile");
    const fs::path target = tmp.Path() / "target";
    WriteFile(target, "old");
    std::string strErr;

    EXPECT_EQ(ReplaceFile(tmp.Path() / "missing" / "target", 0600, [](int fd) { return Fill(fd, "new"); }, strErr),
              ReplaceFileResult::CANNOT_CREATE);
    EXPECT_FALSE(strErr.empty());

    strErr.clear();
    // errno is set after Fill, whose own calls could change it, and just before the return, so
    // that ReplaceFile can turn it into the error text expected below.
    EXPECT_EQ(ReplaceFile(target, 0600, [](int fd) { Fill(fd, "half"); errno = ENOSPC; return false; }, strErr),
              ReplaceFileResult::CANNOT_WRITE);
    EXPECT_EQ(strErr, std::strerror(ENOSPC));
    EXPECT_EQ(ReadFile(target), "old");

    // A folder in the target's place cannot be renamed over.
    fs::create_directories(tmp.Path() / "folder" / "inside");
    // Cleared so that the text found afterwards must come from this call and not from the failed
    // write above.
    strErr.clear();
    EXPECT_EQ(ReplaceFile(tmp.Path() / "folder", 0600, [](int fd) { return Fill(fd, "new"); }, strErr),
              ReplaceFileResult::CANNOT_RENAME);
    EXPECT_FALSE(strErr.empty());
    EXPECT_TRUE(fs::is_directory(tmp.Path() / "folder" / "inside"));

    std::vector<std::string> names = Names(tmp.Path());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"folder", "target"}));
}
