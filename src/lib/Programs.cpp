/*
 * Starts other programs from argument vectors and keeps track of those still to be collected.
 * RunProgram and ShellExecuteOpen split their argument text and go through Spawn, while
 * Programs_StartTied forks by itself because it needs steps of its own between fork and exec.
 * Children left running by the first two are listed in g_children, which both sweep before
 * starting another. A tied child is not listed: its pid goes to the caller, who has to wait for
 * it.
 */
#include "Programs.h"

#include "RunnerHooks.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

// Children still to be collected. An ended child keeps its pid until it is waited for, so a listed
// pid cannot meanwhile pass to another process.
std::vector<pid_t> g_children;

bool Spawn(const std::vector<std::string>& words, const char* directory, pid_t* pid)
{
    if (words.empty() || words[0].empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    // The vector borrows the words' own storage, so words must stay unchanged until the spawn
    // returns; exec needs the closing null.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory && *directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    // The program ignores SIGXFSZ for itself; what it starts gets the default.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
    // The error number is the return value, not errno; zero means started.
    const int error = posix_spawnp(pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

void SleepMs(long ms)
{
    // The whole delay goes into the nanoseconds field, so ms must stay below 1000. An interrupted
    // sleep writes the time left back into delay, and the loop sleeps only that remainder.
    timespec delay{0, ms * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool IsExecutableFile(const char* path)
{
    struct stat info {};
    // A bare name without a slash is refused even if such a file exists here, so ShellExecuteOpen
    // hands it to xdg-open.
    return std::strchr(path, '/') && stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
}

// The program's path as execvp would find it; empty when there is none. Looked up
// before the fork: the child may only make system calls.
std::string FindProgram(const std::string& name)
{
    if (name.find('/') != std::string::npos)
        return name;
    const char* list = std::getenv("PATH");
    const std::string path = list && *list ? list : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    for (;;) {
        const size_t end = path.find(':', start);
        std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty PATH entry stands for the current directory: "/bin::/usr/bin" tries ./name
        // second.
        const std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + name;
        struct stat info {};
        if (stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (end == std::string::npos)
            return "";
        start = end + 1;
    }
}

} // namespace

std::vector<std::string> SplitCommandLine(const char* text)
{
    std::vector<std::string> words;
    if (!text)
        return words;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        std::string word;
        bool quoted = false;
        // An unclosed quote runs to the end of the text, blanks included.
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
                // After an even run p stays on the quote, and the next pass toggles it; after an
                // odd run the quote is consumed here as text. So a\\"b c" becomes the single word
                // a\b c, and \" becomes a plain quote.
                if (*p == '"') {
                    word.append(slashes / 2, '\\');
                    if (slashes % 2) {
                        word += '"';
                        ++p;
                    }
                } else {
                    word.append(slashes, '\\');
                }
            } else if (*p == '"') {
                // The pair leaves the quoting on: "a""b c" is one word, a"b c.
                if (quoted && p[1] == '"') {
                    word += '"';
                    p += 2;
                } else {
                    quoted = !quoted;
                    ++p;
                }
            } else {
                word += *p++;
            }
        }
        // Pushed even when empty, so "" passes an empty argument.
        words.push_back(word);
    }
    return words;
}

bool RunProgram(const char* program, const char* arguments, const char* directory, bool wait)
{
    if (!program)
        return false;
    Programs_ReapChildren();
    std::vector<std::string> words = {program};
    for (std::string& word : SplitCommandLine(arguments))
        words.push_back(std::move(word));
    pid_t pid = 0;
    if (!Spawn(words, directory, &pid))
        return false;
    if (!wait) {
        g_children.push_back(pid);
        return true;
    }
    // A quit ends the wait (the program started keeps running, as one started
    // without waiting does): the run must not wait on it to end.
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        // Zero means still running. An error other than an interruption also ends the wait, since
        // polling again could not succeed; the exit status is not passed on.
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        ProcessMessages();
        // Tested after the pump, so a quit asked during it ends the wait without another sleep.
        if (RunnerQuitRequested.load(std::memory_order_relaxed)) {
            g_children.push_back(pid);
            break;
        }
        SleepMs(50);
    }
    return true;
}

bool ShellExecuteOpen(const char* file, const char* parameters, const char* directory)
{
    if (!file)
        return false;
    Programs_ReapChildren();
    std::vector<std::string> words;
    if (IsExecutableFile(file)) {
        words.push_back(file);
        for (std::string& word : SplitCommandLine(parameters))
            words.push_back(std::move(word));
    } else {
        // The parameters are dropped here, and a true result says only that xdg-open started.
        words = {"xdg-open", file};
    }
    pid_t pid = 0;
    if (!Spawn(words, directory, &pid))
        return false;
    g_children.push_back(pid);
    return true;
}

bool Programs_StartTied(const std::vector<std::string>& words, int outFd, pid_t* pid)
{
    if (words.empty() || words[0].empty())
        return false;
    const std::string path = FindProgram(words[0]);
    if (path.empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    // The child writes exec's error here; the pipe closes unread when exec succeeds.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        return false;
    // No handler of ours runs in the child before exec (exec resets them).
    sigset_t all, kept;
    sigfillset(&all);
    // Blocked before the fork so the child is born with signals held back; both sides put the kept
    // mask back, the child just before exec because exec preserves the mask.
    pthread_sigmask(SIG_SETMASK, &all, &kept);
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child == 0) {
        // System calls only until exec: another thread may have held any lock.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The parent went before the tie was made: nothing would end this child.
        if (getppid() != parent)
            _exit(127);
        // With a negative outFd the child keeps the inherited output. A failed dup2 skips exec and
        // is reported like an exec failure.
        if (outFd < 0 || dup2(outFd, STDOUT_FILENO) >= 0) {
            // Ignored by this program, not by what it starts.
            struct sigaction standard {};
            standard.sa_handler = SIG_DFL;
            sigaction(SIGXFSZ, &standard, nullptr);
            sigprocmask(SIG_SETMASK, &kept, nullptr);
            execve(path.c_str(), argv.data(), environ);
        }
        const int error = errno;
        ssize_t written = write(report[1], &error, sizeof error);
        (void)written;
        _exit(127);
    }
    pthread_sigmask(SIG_SETMASK, &kept, nullptr);
    // The parent's write end has to go first, or the read below would never see the end of the
    // pipe.
    close(report[1]);
    if (child < 0) {
        close(report[0]);
        return false;
    }
    int error = 0;
    ssize_t n = 0;
    do {
        n = read(report[0], &error, sizeof error);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    // Bytes in the pipe mean exec was not reached or failed. That child is exiting, so it is
    // collected here and *pid stays untouched.
    if (n > 0) {
        while (waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        return false;
    }
    *pid = child;
    return true;
}

void Programs_ReapChildren()
{
    // Waits on each listed pid rather than on any child, which would also take the status of tied
    // children from their callers. After an erase the next pid sits at i, so i does not advance.
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        const pid_t done = waitpid(g_children[i], &status, WNOHANG);
        if (done == g_children[i] || (done < 0 && errno == ECHILD))
            g_children.erase(g_children.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}
