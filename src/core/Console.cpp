// TConsole writes each line at once: no buffering of its own, the log file opened
// and closed per line so a crash loses nothing.
#include "Console.h"

#include "MemoryManager.h"
#include "RunnerHooks.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// Formats diagnostics and sends them on. A file console copies each text to standard output and,
// where set, to standard error, the capture hook and its log file, while an error-stream console
// appends to a block of its own. The file path is looked up on each call, so Console_SetFile takes
// effect from the next line.
TConsole g_debugConsole(1);
TConsole g_releaseConsole(0);
DummyConsole g_silentConsole;

std::string g_files[2];

constexpr int32_t kErrStreamStartCapacity = 102400;
// Staging for the error-stream consoles; reports are built on the main thread only.
char g_errStreamStaging[16384];
std::atomic<bool> g_debuggerOutput{false};

// CR LF and LF CR pairs become one LF.
std::string FoldLineEnds(const char* text)
{
    std::string out;
    for (const char* p = text; *p; ++p) {
        // Reading p[1] is in bounds, since at worst it is the terminator. A lone CR is kept.
        if ((p[0] == '\r' && p[1] == '\n') || (p[0] == '\n' && p[1] == '\r')) {
            out += '\n';
            ++p;
        } else {
            out += *p;
        }
    }
    return out;
}

} // namespace

void (*Console_CaptureHook)(const char* text) = nullptr;
tagIConsole* const DebugConsole = &g_debugConsole;
tagIConsole* const OutputConsole = &g_releaseConsole;
tagIConsole* const SilentConsole = &g_silentConsole;

void Console_SetFile(int fileSelector, const std::string& path)
{
    if (fileSelector == 0 || fileSelector == 1)
        g_files[fileSelector] = path;
}

void Console_SetDebuggerOutput(bool on)
{
    // Relaxed order is enough because the flag publishes no other data.
    g_debuggerOutput.store(on, std::memory_order_relaxed);
}

void TConsole::Output(const char* format, ...)
{
    if (!format)
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    if (!Format2Game) {
        va_list whole;
        // Formatting uses up an argument list, so this pass takes a copy and leaves the original
        // for the one below. Only this output escapes the 4095-character limit of the local
        // buffer.
        va_copy(whole, args);
        std::vfprintf(stdout, format, whole);
        va_end(whole);
    }
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);

    if (g_debuggerOutput.load(std::memory_order_relaxed))
        std::fputs(text, stderr);
    if (Console_CaptureHook)
        Console_CaptureHook(text);
    const std::string& file = g_files[m_fileSelector];
    if (!file.empty()) {
        // Mode "a+" creates a missing file; if opening fails, the file copy is skipped.
        if (FILE* f = std::fopen(file.c_str(), "a+")) {
            std::fputs(text, f);
            std::fclose(f);
        }
    }
    if (Format2Game)
        std::fputs(FoldLineEnds(text).c_str(), stdout);
    std::fflush(stdout);
}

TErrStreamConsole::TErrStreamConsole() : m_capacity(kErrStreamStartCapacity), m_length(0), m_text(nullptr)
{
    m_text = static_cast<char*>(MEM_ALLOC(static_cast<size_t>(m_capacity)));
    m_text[0] = '\0';
}

TErrStreamConsole::~TErrStreamConsole()
{
    MEM_FREE(m_text);
}

void TErrStreamConsole::Output(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_errStreamStaging, sizeof g_errStreamStaging, format, args);
    va_end(args);
    // Measured from the buffer because vsnprintf returns the untruncated length, which may exceed
    // what was stored.
    const auto added = static_cast<int32_t>(std::strlen(g_errStreamStaging));
    // Keeps room for the terminator: at length 102000, adding 398 reaches 102400 and grows the
    // block to 103822.
    if (m_length + 2 + added >= m_capacity) {
        const int32_t capacity = m_capacity + added + 1024;
        // The block may move, so a pointer taken from Text() earlier must not be kept across a
        // write.
        m_text = static_cast<char*>(MemoryManager::ReAllocPtr(m_text, static_cast<size_t>(capacity), __FILE__, __LINE__));
        m_capacity = capacity;
    }
    // Copies the terminator too; m_length leaves it out, so the next text overwrites it.
    std::memcpy(m_text + m_length, g_errStreamStaging, static_cast<size_t>(added) + 1);
    m_length += added;
}
