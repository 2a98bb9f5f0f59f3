/*
 * Gathers helpers that work independently, apart from two shared steps: the dialog text conversion
 * ends by counting code points, and the machine id lookup passes its fixed paths to the general
 * reader. Nothing is cached, so each call reads the environment or the files again. The conversion
 * edits the caller's buffer and depends on the game's format flag.
 */
#include "PlatformSupport.h"

#include "MemoryManager.h"
#include "RunnerHooks.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

bool IsContinuationByte(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

int CountCodePoints(const char* text)
{
    // Counts the bytes that start a character: "é" is C3 A9, and A9 is skipped, giving 1.
    int count = 0;
    for (const char* p = text; *p; ++p)
        count += IsContinuationByte(*p) ? 0 : 1;
    return count;
}

} // namespace

char* GetEnvironmentVariableUTF8(const char* name)
{
    if (!name)
        return nullptr;
    const char* value = std::getenv(name);
    if (!value)
        return nullptr;
    size_t length = std::strlen(value);
    auto* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    if (copy)
        std::memcpy(copy, value, length + 1);
    return copy;
}

uint32_t NextPowerOfTwo(uint32_t n)
{
    if (n <= 1)
        return n;
    // Keeps exact powers unchanged: 64 becomes 63, then 64 again, while 37 goes 36, 63, 64. Above
    // 2^31 the final addition wraps to 0.
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}

int ConvertDialogText(char* text)
{
    if (!text)
        return 0;
    if (Format2Game)
        return CountCodePoints(text);
    // The output never overtakes the input, since each step writes one byte and reads one or two.
    char* out = text;
    for (const char* in = text; *in; ++in) {
        if (in[0] == '\\' && in[1] == '#') {
            *out++ = '#';
            ++in;
        } else if (*in == '#') {
            *out++ = '\n';
        } else {
            *out++ = *in;
        }
    }
    *out = '\0';
    return CountCodePoints(text);
}

bool Platform_VertexDataNeedsFixup()
{
    return false;
}

std::string OS_ReadMachineIdFrom(const char* const* paths, int count)
{
    for (int i = 0; i < count; ++i) {
        std::ifstream in(paths[i], std::ios::binary);
        if (!in)
            continue;
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string line = text.substr(0, text.find_first_of("\r\n"));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        // A file whose first line is blank counts as unreadable, so the next path is tried.
        if (!line.empty())
            return line;
    }
    return {};
}

std::string OS_ReadMachineId()
{
    static constexpr const char* kPaths[] = {"/etc/machine-id", "/var/lib/dbus/machine-id"};
    return OS_ReadMachineIdFrom(kPaths, 2);
}
