// Whole-file reads and writes, for tests that check or prepare what the node
// keeps on disk.
#ifndef ZELVO_TESTS_COMMON_FILES_H
#define ZELVO_TESTS_COMMON_FILES_H

#include <boost/filesystem.hpp>

#include <fstream>
#include <sstream>
#include <string>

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

#endif // ZELVO_TESTS_COMMON_FILES_H
