/*
 * Keeps one token list for the whole process and serves it by count and index.
 * ProgramArguments_Set fills it from the caller's list; otherwise the first count or lookup reads
 * the process's own arguments. A pointer from ProgramArguments_Get points into the list, so it
 * lasts only until the list is replaced.
 */
#include "ProgramArguments.h"

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_tokens;
bool g_loaded = false;

// The process's arguments, NUL-separated in /proc/self/cmdline.
void LoadOwnArguments()
{
    g_loaded = true;
    g_tokens.clear();
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t start = 0;
    while (start < text.size() && static_cast<int32_t>(g_tokens.size()) < kMaxProgramArguments) {
        size_t end = text.find('\0', start);
        // A last token without its closing NUL runs to the end of the text.
        if (end == std::string::npos)
            end = text.size();
        g_tokens.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

} // namespace

void ProgramArguments_Set(int32_t count, const char* const* tokens)
{
    g_loaded = true;
    g_tokens.clear();
    for (int32_t i = 0; i < count && i < kMaxProgramArguments; ++i)
        g_tokens.emplace_back(tokens[i] ? tokens[i] : "");
}

int32_t ProgramArguments_Count()
{
    if (!g_loaded)
        LoadOwnArguments();
    return static_cast<int32_t>(g_tokens.size());
}

const char* ProgramArguments_Get(int32_t i)
{
    if (i < 0 || i >= ProgramArguments_Count())
        return nullptr;
    return g_tokens[static_cast<size_t>(i)].c_str();
}
