// Tests of the notify-command runner: the substituted text stays one literal word
// whatever it holds, checked with real shell commands writing into a temporary
// directory.
#include "util/runcommand.h"

#include "util/log.h"
#include "util/strencodings.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

class RunCommandTest : public testing::Test
{
protected:
    fs::path dir;

    void SetUp() override
    {
        fPrintToConsole = true;
        std::string tmpl = (fs::temp_directory_path() / "zelvo_runcommand_XXXXXX").string();
        ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Path(const char* name) const { return (dir / name).string(); }

    static std::string Read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

} // namespace

TEST(FormatNotifyCommand, QuotesForThePlaceOfEachPlaceholder)
{
    struct Case { const char* tmpl; const char* value; const char* command; };
    const Case cases[] = {
        {"notify %s", "00ab", "notify '00ab'"},
        {"notify %s %s", "h", "notify 'h' 'h'"},
        {"notify x%sy", "h", "notify x'h'y"},
        {"notify '%s'", "h", "notify 'h'"},
        {"notify \"%s\"", "h", "notify \"h\""},
        {"notify %s", "it's", "notify 'it'\\''s'"},
        {"notify '%s'", "it's", "notify 'it'\\''s'"},
        {"notify \"%s\"", "$a `b` \"c\" \\d", "notify \"\\$a \\`b\\` \\\"c\\\" \\\\d\""},
        {"notify \\'%s", "h", "notify \\''h'"},          // an escaped quote opens nothing
        {"notify \"\\\"%s\"", "h", "notify \"\\\"h\""},   // nor inside double quotes
        {"notify '\"' %s", "h", "notify '\"' 'h'"},       // a " inside '...' is literal
        {"no placeholder", "h", "no placeholder"},
        {"notify %d %", "h", "notify %d %"},
        {"notify %s", "", "notify ''"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatNotifyCommand(c.tmpl, c.value), c.command) << c.tmpl;
}

// Text from the outside (an alert's status text arrives from the network) must
// never run anything: every hostile value lands literally in the file, and the
// marker file that the injected command would create never appears.
TEST_F(RunCommandTest, SubstitutedTextCannotInject)
{
    const std::string out = Path("out");
    const std::string marker = Path("x");
    const std::string values[] = {
        "; touch " + marker,
        "' ; touch " + marker + " ; '",
        "\" ; touch " + marker + " ; \"",
        "$(touch " + marker + ")",
        "`touch " + marker + "`",
        "&& touch " + marker,
        "| touch " + marker,
        "\ntouch " + marker,
        "a\\' ; touch " + marker + " #",
        "$HOME * ?",
    };
    // Placeholders outside quotes, in single quotes, in double quotes and inside a word.
    struct Template { const char* tmpl; const char* before; const char* after; };
    const Template templates[] = {
        {"/bin/echo %s > ", "", ""},
        {"/bin/echo '%s' > ", "", ""},
        {"/bin/echo \"%s\" > ", "", ""},
        {"/bin/echo pre%spost > ", "pre", "post"},
        {"/bin/echo \"[\"%s']' > ", "[", "]"},
    };
    for (const Template& t : templates) {
        for (const std::string& value : values) {
            fs::remove(out);
            runCommand(FormatNotifyCommand(t.tmpl + out, value));
            EXPECT_FALSE(fs::exists(marker)) << t.tmpl << " with " << value;
            EXPECT_EQ(Read(out), t.before + value + t.after + "\n") << t.tmpl << " with " << value;
        }
    }
}

// The alert caller sanitizes the status text, which keeps ";", "/" and blanks; a
// template that quotes "%s" itself must still not let that text out of its word.
TEST_F(RunCommandTest, SanitizedAlertTextInQuotedTemplate)
{
    const std::string out = Path("alert");
    const std::string marker = Path("x");
    const std::string text = SanitizeString("'; touch " + marker + "; echo '");
    runCommand(FormatNotifyCommand("/bin/echo '%s' > " + out, text));
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(Read(out), text + "\n");
}

TEST_F(RunCommandTest, WaitsAndLogsFailures)
{
    const std::string out = Path("late");
    testing::internal::CaptureStdout();
    runCommand("sleep 0.2; /bin/echo done > " + out);
    runCommand("exit 3");
    runCommand("true");
    std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Read(out), "done\n");   // already there: runCommand waited
    EXPECT_EQ(log, "runCommand error: system(exit 3) returned 768\n");
}

TEST_F(RunCommandTest, CommandGetsNoNodeDescriptorsAndDefaultSignals)
{
    int fd = open(Path("held").c_str(), O_CREAT | O_WRONLY, 0600);   // inheritable
    ASSERT_GT(fd, 2);
    auto oldPipe = std::signal(SIGPIPE, SIG_IGN);

    const std::string out = Path("fds");
    runCommand("test -e /proc/self/fd/" + std::to_string(fd) + " && /bin/echo leaked > " + out +
               "; test -e /proc/self/fd/2 && /bin/echo stderr >> " + out +
               "; grep SigIgn /proc/self/status >> " + out);
    std::signal(SIGPIPE, oldPipe);
    close(fd);

    std::string text = Read(out);
    EXPECT_EQ(text.find("leaked"), std::string::npos) << text;
    EXPECT_NE(text.find("stderr"), std::string::npos) << text;
    // SigIgn is a hex mask; SIGPIPE (13) is bit 12 and must be clear in the child.
    size_t pos = text.find("SigIgn:");
    ASSERT_NE(pos, std::string::npos) << text;
    unsigned long long mask = std::stoull(text.substr(pos + 7), nullptr, 16);
    EXPECT_EQ(mask & (1ULL << (SIGPIPE - 1)), 0u) << text;
}
