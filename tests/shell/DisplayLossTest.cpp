// The line a program ends with when its window is refused, on an X server of the
// test's own: the refusal while the server is there names SDL's reason; once the
// server has gone (killed between the video's start and the window) it is the loss.
#include "DisplayLoss.h"
#include "MainWindow.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Xvfb on a display number it picks itself, ending with its last client; its pid,
// and ":N" in display.
pid_t StartXvfb(std::string* display)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "640x480x24", "-nolisten", "tcp",
               "-terminate", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    std::string number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    *display = ":" + number;
    return number.empty() ? -1 : pid;
}

// Runs in the death test's child: the video started on the server, the server
// killed or not, then the window refused.
[[noreturn]] void RefuseWindow(bool killServer)
{
    std::string display;
    const pid_t server = StartXvfb(&display);
    if (server < 0) {
        std::fprintf(stderr, "no Xvfb\n");
        _exit(2);
    }
    setenv("DISPLAY", display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    if (!MainWindow_InitVideo()) {
        kill(server, SIGKILL);
        _exit(3);
    }
    if (killServer) {
        kill(server, SIGKILL);
        waitpid(server, nullptr, 0);
    }
    DisplayLoss_NoWindow("GLX is not supported");
}

TEST(DisplayLossTest, RefusedWindowNamesTheReasonOrTheLoss)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(RefuseWindow(false), testing::ExitedWithCode(1),
                "Cannot make the game's window on the display :[0-9]+ \\(GLX is not supported\\): the program "
                "ends\\.");
    EXPECT_EXIT(RefuseWindow(true), testing::ExitedWithCode(1),
                "Lost the connection to the display :[0-9]+: the program ends\\.");
}

} // namespace
