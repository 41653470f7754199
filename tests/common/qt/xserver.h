// A display of the test's own: Xvfb on a free display number (1280 × 800 ×
// 24 at 96 dpi, no TCP), with trayer as its system tray, so that the desktop tests see
// real windows, a real tray and its balloons. No window manager runs.
#ifndef ZELVO_TESTS_COMMON_QT_XSERVER_H
#define ZELVO_TESTS_COMMON_QT_XSERVER_H

#include "common/process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

class XDisplay
{
public:
    static constexpr int WIDTH = 1280;
    static constexpr int HEIGHT = 800;

    // Starts Xvfb and waits until it tells its display number (-displayfd);
    // then sets DISPLAY and starts trayer on it. Empty error on success.
    std::string Start()
    {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return "pipe failed";
        const pid_t parent = getpid();
        xvfb = fork();
        if (xvfb == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent) _exit(127);
            // The number goes to descriptor 3 (kept open across exec);
            // everything else to nothing.
            if (fds[1] == 3)
                fcntl(3, F_SETFD, 0);
            else
                dup2(fds[1], 3);
            const int fdNull = open("/dev/null", O_RDWR | O_CLOEXEC);
            dup2(fdNull, STDIN_FILENO);
            dup2(fdNull, STDOUT_FILENO);
            dup2(fdNull, STDERR_FILENO);
            const std::string size = std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24";
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", size.c_str(), "-dpi", "96", "-nolisten", "tcp", "-noreset",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (xvfb < 0) {
            close(fds[0]);
            return "fork failed";
        }
        std::string number;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (number.empty() || number.back() != '\n') {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
            char c;
            if (read(fds[0], &c, 1) != 1) break;
            number += c;
        }
        close(fds[0]);
        if (number.empty() || number.back() != '\n') return "Xvfb gave no display number";
        number.pop_back();
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
        tray = std::make_unique<ChildProcess>(std::vector<std::string>{"trayer", "--edge", "top", "--align", "right",
                                                                       "--widthtype", "request", "--height", "24"});
        return "";
    }

    ~XDisplay()
    {
        tray.reset();
        if (xvfb > 0) SignalAndReap(xvfb, SIGTERM, 3);
    }

    const std::string& Display() const { return display; }

private:
    pid_t xvfb = -1;
    std::string display;
    std::unique_ptr<ChildProcess> tray;
};

#endif // ZELVO_TESTS_COMMON_QT_XSERVER_H
