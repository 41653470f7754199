// A capture on the loopback interface with tshark for tests that read what
// went over the wire: the file, and marks that tell when the capture is live
// and when it has seen everything sent before.
#ifndef ZELVO_TESTS_COMMON_CAPTURE_H
#define ZELVO_TESTS_COMMON_CAPTURE_H

#include "common/files.h"
#include "common/process.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <string>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// tshark capturing on lo into a file, printing a line per packet as well, so
// that datagrams to UDP port 9 can mark what went through: the capture is
// live only some time after tshark reports "Capturing on", and once a last
// mark shows up everything sent before it has been captured.
class LoopbackCapture
{
public:
    LoopbackCapture(const boost::filesystem::path& dir, const std::string& filter)
        : outPath((dir / "tshark.out").string()),
          pcapPath((dir / "capture.pcap").string()),
          tshark({"tshark", "-i", "lo", "-w", pcapPath, "-P", "-l", "-f", "(" + filter + ") or udp port 9"}, outPath)
    {
    }

    const std::string& File() const { return pcapPath; }

    // Sends marks until the capture shows one (15 s at most).
    bool Start() { return Mark("ready", std::chrono::milliseconds(50)); }
    // Waits until a last mark shows (15 s at most), then stops tshark.
    bool Finish()
    {
        const bool fOk = Mark("finished", std::chrono::seconds(20));
        tshark.Stop(SIGINT);
        return fOk;
    }

private:
    bool Mark(const std::string& text, std::chrono::milliseconds every)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        struct sockaddr_in to = {};
        to.sin_family = AF_INET;
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const std::string seen = "Len=" + std::to_string(text.size());
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        auto next = std::chrono::steady_clock::now();
        bool fSeen = false;
        while (!fSeen && std::chrono::steady_clock::now() < deadline) {
            if (std::chrono::steady_clock::now() >= next) {
                sendto(fd, text.data(), text.size(), 0, reinterpret_cast<struct sockaddr*>(&to), sizeof(to));
                next += every;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            fSeen = ReadFile(outPath).find(seen) != std::string::npos;
        }
        close(fd);
        return fSeen;
    }

    std::string outPath, pcapPath;
    ChildProcess tshark;
};

#endif // ZELVO_TESTS_COMMON_CAPTURE_H
