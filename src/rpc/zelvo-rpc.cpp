// zelvo-rpc: the command-line client. Reads the options and the configuration
// file, makes one call to a running node and exits with its status.
#include "rpc/client.h"
#include "util/args.h"
#include "util/log.h"

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cstdio>
#include <exception>

int main(int argc, char* argv[])
{
    // The client writes nothing into the node's debug log.
    fPrintToDebugLog = false;
    try {
        ParseParameters(argc, argv);
        if (!boost::filesystem::is_directory(GetDataDir(false))) {
            std::fprintf(stderr, "Error: Specified data directory \"%s\" does not exist.\n",
                         mapArgs["-datadir"].c_str());
            return 1;
        }
        ReadConfigFile(mapArgs, mapMultiArgs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Error reading configuration file: %s\n", e.what());
        return 1;
    }
    try {
        // The system keeps only 8 bits of an exit status: a status of 256
        // and up would read as something else, 32601 even as 89, so every
        // larger one is 255.
        return std::min(CommandLineRPC(argc, argv), 255);
    } catch (...) {
        return 87;
    }
}
