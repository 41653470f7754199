// Timing python3's JSON writer on a reply, for the benchmarks that weigh our
// handlers and writer against it. No GoogleTest inside.
#ifndef ZELVO_TESTS_COMMON_PYTHONTIME_H
#define ZELVO_TESTS_COMMON_PYTHONTIME_H

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

// Seconds per call of json.dumps with compact separators on the reply's
// value, the best of five timeit runs of 20 calls; with fWithLoads,
// json.loads of the text before each dumps. Throws std::runtime_error when
// python3 cannot run or fails.
inline double PythonDumpSeconds(const std::string& strReply, bool fWithLoads)
{
    const std::string strPath = "/tmp/zelvo-bench-reply-" + std::to_string(getpid()) + ".json";
    std::ofstream(strPath, std::ios::binary) << strReply;
    const std::string strStatement = fWithLoads ? "json.dumps(json.loads(text), separators=(',', ':'))"
                                                : "json.dumps(value, separators=(',', ':'))";
    const std::string strCommand =
        "python3 -c \"import json, timeit\n"
        "text = open('" + strPath + "').read()\n"
        "value = json.loads(text)\n"
        "n = 20\n"
        "print(min(timeit.repeat(lambda: " + strStatement + ", number=n, repeat=5)) / n)\"";
    FILE* pipe = popen(strCommand.c_str(), "r");
    if (pipe == nullptr)
        throw std::runtime_error("cannot run python3");
    char buf[64] = {};
    const size_t n = fread(buf, 1, sizeof(buf) - 1, pipe);
    const int status = pclose(pipe);
    std::remove(strPath.c_str());
    if (status != 0 || n == 0)
        throw std::runtime_error("python3 failed");
    return std::stod(buf);
}

#endif // ZELVO_TESTS_COMMON_PYTHONTIME_H
