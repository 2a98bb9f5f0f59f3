#include "Programs.h"

#include "RunnerHooks.h"

#include <cerrno>
#include <cstring>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

namespace {

std::vector<pid_t> g_children;

bool Spawn(const std::vector<std::string>& words, const char* directory, pid_t* pid)
{
    if (words.empty() || words[0].empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& word : words)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (directory && *directory)
        posix_spawn_file_actions_addchdir_np(&actions, directory);
    const int error = posix_spawnp(pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return error == 0;
}

void SleepMs(long ms)
{
    timespec delay{0, ms * 1000000L};
    while (nanosleep(&delay, &delay) != 0 && errno == EINTR) {
    }
}

bool IsExecutableFile(const char* path)
{
    struct stat info {};
    return std::strchr(path, '/') && stat(path, &info) == 0 && S_ISREG(info.st_mode) && access(path, X_OK) == 0;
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
        while (*p && (quoted || (*p != ' ' && *p != '\t'))) {
            if (*p == '\\') {
                size_t slashes = 0;
                while (*p == '\\') {
                    ++slashes;
                    ++p;
                }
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
    for (;;) {
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        ProcessMessages();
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
        words = {"xdg-open", file};
    }
    pid_t pid = 0;
    if (!Spawn(words, directory, &pid))
        return false;
    g_children.push_back(pid);
    return true;
}

void Programs_ReapChildren()
{
    for (size_t i = 0; i < g_children.size();) {
        int status = 0;
        const pid_t done = waitpid(g_children[i], &status, WNOHANG);
        if (done == g_children[i] || (done < 0 && errno == ECHILD))
            g_children.erase(g_children.begin() + static_cast<std::ptrdiff_t>(i));
        else
            ++i;
    }
}
