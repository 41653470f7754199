// Running python3 as an independent reference: a test hands it a program and
// an input and compares what it prints with the node's own output.
#ifndef ZELVO_TESTS_COMMON_PYTHON_H
#define ZELVO_TESTS_COMMON_PYTHON_H

#include "common/files.h"
#include "common/process.h"
#include "common/tempdatadir.h"

#include <gtest/gtest.h>

#include <string>

// The folder of the python3 modules the references share (base58check.py):
// this header's own. __FILE__ may be relative to the build folder, so the
// tests' source folder is preferred where the program knows it.
inline std::string PythonModulesDir()
{
#ifdef ZELVO_TESTS_SOURCE_DIR
    return std::string(ZELVO_TESTS_SOURCE_DIR) + "/common";
#else
    return boost::filesystem::absolute(boost::filesystem::path(__FILE__).parent_path()).string();
#endif
}

// Runs "python3 <program>" with strInput on standard input and returns what
// it writes to standard output; the program can import the shared modules. When python3 fails, the test fails with its
// standard error and "" is returned.
inline std::string RunPython(const std::string& strProgram, const std::string& strInput = "")
{
    TempDir dir("zelvo-python");
    const boost::filesystem::path program = dir.Path() / "program.py";
    const boost::filesystem::path input = dir.Path() / "input";
    const boost::filesystem::path errors = dir.Path() / "errors";
    WriteFile(program, strProgram);
    WriteFile(input, strInput);
    std::string strOut;
    if (!RunAndRead("PYTHONPATH='" + PythonModulesDir() + "' python3 '" + program.string() + "' < '" + input.string() + "' 2> '" + errors.string() + "'",
                    strOut)) {
        ADD_FAILURE() << "python3 failed:\n" << ReadFile(errors);
        return "";
    }
    return strOut;
}

#endif // ZELVO_TESTS_COMMON_PYTHON_H
