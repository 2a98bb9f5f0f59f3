// A headless run that crashes prints the headless lines and exits with 1.
#include "HeadlessHandlers.h"
#include "StackTrace.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

using testing::HasSubstr;

namespace {

struct ChildRun {
    int exitCode = -1;
    std::string out;
};

// Runs body in a forked child with its standard output in a pipe.
template <class Body>
ChildRun InChild(Body body)
{
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        InstallHeadlessHandlers();
        body();
        // Reached only if body returns. It ends the child without running the test program's own
        // exit work, and its 0 differs from the 1 expected after a crash.
        _exit(0);
    }
    // Unless the parent closes its copy of the write end, the read loop below never sees the end
    // of the data.
    close(out[1]);
    ChildRun run;
    char buffer[4096];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        run.out.append(buffer, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child killed by a signal gives 128 plus its number, so an unhandled SIGSEGV shows as 139
    // and not as 1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

TEST(HeadlessHandlers, ACrashPrintsTheScriptStackAndExitsWithOne)
{
    const ChildRun run = InChild([] {
        static StackTraceFrame frame{nullptr, "kzl_Script_jump", 3};
        *StackTraceHeadAddress = &frame;
        raise(SIGSEGV);
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("\nException detected during headless!\nKZL stack frame is!\nkzl_Script_jump\n"));
    // Hexadecimal b is 11, the number of SIGSEGV.
    EXPECT_THAT(run.out, HasSubstr("Exception happened code=0000000b"));
}

TEST(HeadlessHandlers, AnUncaughtExceptionExitsWithOne)
{
    // The runtime calls std::terminate for an exception nobody catches, so calling it directly
    // takes the same path.
    const ChildRun run = InChild([] { std::terminate(); });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("Exception detected during headless!\n"));
}

} // namespace
