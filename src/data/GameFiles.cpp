// Path resolution and whole-file reads for the game load.
#include "GameFiles.h"

#include "MemoryManager.h"
#include "RefString.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// stat follows symbolic links, so a link to a regular file passes while a folder fails.
bool IsRegularFile(const char* path)
{
    struct stat info;
    return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool SameIgnoringCase(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        if (LowerAscii(*a) != LowerAscii(*b))
            return false;
    }
    // Equal only if both strings ended together: "ab" against "abc" compares NUL with 'c' and
    // fails.
    return *a == *b;
}

// The matching name of a folder's entries, or empty.
std::string MatchInFolder(const std::string& folder, const char* name)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return std::string();
    std::string best;
    while (const dirent* entry = readdir(dir)) {
        if (!SameIgnoringCase(entry->d_name, name))
            continue;
        const std::string candidate = folder + entry->d_name;
        // readdir gives no fixed order, so the smallest name in byte order wins: "Data" beats
        // "data", as 'D' is 68 and 'd' 100.
        if (IsRegularFile(candidate.c_str()) && (best.empty() || candidate < best))
            best = candidate;
    }
    closedir(dir);
    return best;
}

} // namespace

char* GamePath_Resolve(const char* path)
{
    if (!path)
        return nullptr;
    std::string resolved(path);
    for (char& c : resolved) {
        if (c == '\\')
            c = '/';
    }
    // Runs after the slash conversion, so a leading backslash also counts as absolute. In /home,
    // "a\b" becomes "/home/a/b"; if getcwd fails, the path stays relative.
    if (!resolved.empty() && resolved[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd))
            resolved = std::string(cwd) + "/" + resolved;
    }
    return DuplicateString(resolved.c_str());
}

// The exact spelling wins; otherwise only the last path component is matched without regard to
// case, so the folders must be spelled exactly.
char* GamePath_FindFile(const char* path)
{
    if (!path || !*path)
        return nullptr;
    if (IsRegularFile(path))
        return DuplicateString(path);
    const char* slash = std::strrchr(path, '/');
    // The folder keeps its slash, since MatchInFolder appends entry names directly: "dir/Game.dat"
    // splits into "dir/" and "Game.dat".
    const std::string folder = slash ? std::string(path, slash + 1) : std::string();
    const std::string match = MatchInFolder(folder, slash ? slash + 1 : path);
    return match.empty() ? nullptr : DuplicateString(match.c_str());
}

int64_t GameFile_Size(const char* path)
{
    struct stat info;
    // -1 marks failure, because 0 is the size of an empty file.
    if (!path || stat(path, &info) != 0 || !S_ISREG(info.st_mode))
        return -1;
    return static_cast<int64_t>(info.st_size);
}

// The caller owns the buffer, which comes from MEM_ALLOC. An empty file gives a non-null buffer
// with size 0, so test the pointer for failure.
uint8_t* GameFile_ReadWhole(const char* path, int64_t* size)
{
    *size = 0;
    FILE* file = path ? std::fopen(path, "rb") : nullptr;
    if (!file)
        return nullptr;
    struct stat info;
    // Asks the open handle rather than the path, so the length belongs to the very file being
    // read.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        std::fclose(file);
        return nullptr;
    }
    const auto length = static_cast<size_t>(info.st_size);
    // The extra byte holds a closing NUL that the reported size leaves out.
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(length + 1));
    const size_t read = std::fread(bytes, 1, length, file);
    std::fclose(file);
    if (read != length) {
        MEM_FREE(bytes);
        return nullptr;
    }
    bytes[length] = 0;
    *size = static_cast<int64_t>(length);
    return bytes;
}
