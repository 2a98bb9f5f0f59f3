// The file choosers through zenity: the Windows-style filter becomes --file-filter
// arguments, the save dialog proposes the name with the default extension and asks
// before overwriting; the answer is read from the chooser's standard output.
#include "FileDialogs.h"

#include "Dialogs.h"
#include "Window.h"

#include "GraphicsDisplay.h"
#include "MemoryManager.h"
#include "Programs.h"
#include "RunnerHooks.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kChooser = "zenity";
// The game-file chooser's field holds 2,048 UTF-16 units: UTF-8 needs at most 3 bytes each.
constexpr size_t kGamePathSize = 2048 * 3 + 1;

char g_path[kDialogPathSize];

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

std::string Trim(const std::string& text)
{
    const size_t begin = text.find_first_not_of(' ');
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(' ') - begin + 1);
}

// "*.txt;*.log" -> "*.txt *.log"; "*.*" matches every file here as it does there.
std::string Patterns(const std::string& list)
{
    std::string out;
    for (const std::string& part : Split(list, ';')) {
        std::string pattern = Trim(part);
        if (pattern.empty())
            continue;
        if (pattern == "*.*")
            pattern = "*";
        out += (out.empty() ? "" : " ") + pattern;
    }
    return out;
}

bool HasExtension(const std::string& name)
{
    const size_t slash = name.find_last_of('/');
    const size_t dot = name.find_last_of('.');
    return dot != std::string::npos && (slash == std::string::npos || dot > slash);
}

// Runs the chooser, pumping the window meanwhile; its first output line on
// success. A quit asked before it starts starts none; a run that ends while the
// chooser is open ends the chooser too, however the run ends (it is tied to the
// process).
bool RunChooser(const std::vector<std::string>& words, std::string* chosen)
{
    if (Window_QuitAsked())
        return false;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    pid_t pid = 0;
    const bool started = Programs_StartTied(words, fds[1], &pid);
    close(fds[1]);
    if (!started) {
        close(fds[0]);
        return false;
    }
    std::string out;
    int status = 0;
    bool open = true;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (open && poll(&p, 1, 50) > 0) {
            char chunk[512];
            const ssize_t n = read(fds[0], chunk, sizeof chunk);
            if (n > 0)
                out.append(chunk, static_cast<size_t>(n));
            else if (n == 0 || errno != EINTR)
                open = false;
            continue;
        }
        if (!open)
            usleep(50000);
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR))
            break;
        ProcessMessages();
        if (Window_QuitAsked())
            kill(pid, SIGTERM);
    }
    close(fds[0]);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || Window_QuitAsked())
        return false;
    *chosen = out.substr(0, out.find('\n'));
    return !chosen->empty();
}

const char* Choose(bool save, const char* filter, const char* fileName, const char* directory, const char* title)
{
    GR_D3D_BeforeDialog();
    if (RunnerHeadless)
        return nullptr;
    std::string chosen;
    if (!RunChooser(FileDialog_Arguments(save, filter, fileName, directory, title), &chosen))
        return nullptr;
    const std::string extension = save ? FileDialog_DefaultExtension(filter) : "";
    if (!extension.empty() && !HasExtension(chosen))
        chosen += "." + extension;
    Utf8_CutCopy(g_path, sizeof g_path, chosen.c_str());
    return g_path;
}

} // namespace

std::string FileDialog_DefaultExtension(const char* filter)
{
    const char* bar = filter ? std::strchr(filter, '|') : nullptr;
    const char* dot = bar ? std::strchr(bar, '.') : nullptr;
    if (!dot)
        return "";
    // A pattern list ("*.txt;*.log") gives its first pattern's extension.
    const size_t length = std::strcspn(dot + 1, "|;");
    return std::string(dot + 1, length);
}

std::vector<std::string> FileDialog_Arguments(bool save, const char* filter, const char* fileName,
                                              const char* directory, const char* title)
{
    std::vector<std::string> words = {kChooser, "--file-selection"};
    if (save) {
        words.push_back("--save");
        words.push_back("--confirm-overwrite");
    }
    if (title && *title)
        words.push_back(std::string("--title=") + title);
    // The default name, cut as the dialog's field would hold it.
    char name[kDialogPathSize];
    Utf8_CutCopy(name, sizeof name, fileName ? fileName : "");
    std::string proposed = name;
    const std::string extension = save ? FileDialog_DefaultExtension(filter) : "";
    if (!proposed.empty() && !extension.empty() && !HasExtension(proposed))
        proposed += "." + extension;
    if (directory && *directory)
        proposed = std::string(directory) + (directory[std::strlen(directory) - 1] == '/' ? "" : "/") + proposed;
    if (!proposed.empty())
        words.push_back("--filename=" + proposed);
    if (filter && *filter) {
        const std::vector<std::string> parts = Split(filter, '|');
        for (size_t i = 0; i + 1 < parts.size(); i += 2) {
            const std::string patterns = Patterns(parts[i + 1]);
            if (!patterns.empty())
                words.push_back("--file-filter=" + parts[i] + " | " + patterns);
        }
    }
    return words;
}

const char* GetOpenFileNameDialog(const char* filter, const char* fileName, const char* directory,
                                  const char* title)
{
    return Choose(false, filter, fileName, directory, title);
}

const char* GetSaveFileNameDialog(const char* filter, const char* fileName, const char* directory,
                                  const char* title)
{
    return Choose(true, filter, fileName, directory, title);
}

char* OpenFileDialogForGame()
{
    GR_D3D_BeforeDialog();
    std::string chosen;
    if (!RunChooser({kChooser, "--file-selection", "--file-filter=All Files (*.*) | *"}, &chosen))
        return nullptr;
    char path[kGamePathSize];
    const size_t length = Utf8_CutCopy(path, sizeof path, chosen.c_str());
    auto* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, path, length + 1);
    return copy;
}
