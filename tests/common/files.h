// Whole-file reads and writes, for tests that check or prepare what the node
// keeps on disk, and running as an ordinary user would for its permissions.
#ifndef ZELVO_TESTS_COMMON_FILES_H
#define ZELVO_TESTS_COMMON_FILES_H

#include <boost/filesystem.hpp>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// The bytes of the file; "" when it cannot be read.
inline std::string ReadFile(const boost::filesystem::path& path)
{
    std::ifstream file(path.string(), std::ios::binary);
    std::ostringstream ss;
    ss << file.rdbuf();
    return ss.str();
}

// Replaces the file's contents by exactly these bytes, creating it if needed.
inline void WriteFile(const boost::filesystem::path& path, const std::string& content)
{
    std::ofstream file(path.string(), std::ios::binary | std::ios::trunc);
    file << content;
}

// Waits up to nMillis for the file (written by another process) to hold the
// text; its content then, or at the time-out.
inline std::string WaitForFileText(const boost::filesystem::path& path, const std::string& strText, int nMillis = 30000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nMillis);
    std::string content;
    while ((content = ReadFile(path)).find(strText) == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return content;
}

// The calling process (with every thread it makes from here on) no longer
// passes by file permissions, as an ordinary user and not root: its
// CAP_DAC_OVERRIDE and CAP_DAC_READ_SEARCH are dropped from the effective set.
// Returns false when the system refused.
inline bool DropFileAccessOverride()
{
    __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    data[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
    return syscall(SYS_capset, &header, data) == 0;
}

#endif // ZELVO_TESTS_COMMON_FILES_H
