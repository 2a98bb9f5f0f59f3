// The file-access whitelist. The candidate path is put in canonical form first,
// so ".." cannot climb out of an admitted folder and "/g/123" admits "/g/123/f"
// but not "/g/1234".
#include "FileWhitelist.h"

#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>
#include <string>
#include <vector>

// Holds the read and write lists and answers whether one of them admits a path. Adding pushes an
// owned copy at a list's head. Matching walks the list, comparing file entries as spelled and
// directory entries after both sides are made canonical. Freeing leaves the list empty.
FileWhitelistEntry* FileReadWhitelist = nullptr;
FileWhitelistEntry* FileWriteWhitelist = nullptr;

namespace {

// "." and empty segments dropped, ".." takes the previous segment away; false when
// it would climb above the start.
bool Canonical(const char* path, std::string* out)
{
    // The leading "/" is remembered here because splitting drops the separators: "/a/./b//../c"
    // comes out as "/a/c".
    const bool absolute = path[0] == '/';
    std::vector<std::string> segments;
    const char* p = path;
    while (*p) {
        while (*p == '/')
            ++p;
        const char* start = p;
        while (*p && *p != '/')
            ++p;
        const std::string segment(start, static_cast<size_t>(p - start));
        if (segment.empty() || segment == ".")
            continue;
        if (segment == "..") {
            // Must come before pop_back, which is undefined on an empty vector.
            if (segments.empty())
                return false;
            segments.pop_back();
            continue;
        }
        segments.push_back(segment);
    }
    out->clear();
    if (absolute)
        out->push_back('/');
    for (size_t i = 0; i < segments.size(); ++i) {
        if (i)
            *out += '/';
        *out += segments[i];
    }
    return true;
}

bool DirectoryHolds(const char* entry, const std::string& candidate)
{
    std::string folder;
    if (!Canonical(entry, &folder))
        return false;
    if (candidate.compare(0, folder.size(), folder) != 0)
        return false;
    // The prefix matched, so the candidate is at least as long as the folder. The next character
    // must be a separator, and the root needs its own case because it already ends in one.
    return candidate.size() == folder.size() || candidate[folder.size()] == '/' || folder == "/";
}

} // namespace

const char* FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool isDirectory)
{
    auto* entry = static_cast<FileWhitelistEntry*>(MEM_ALLOC(sizeof(FileWhitelistEntry)));
    entry->path = DuplicateString(path ? path : "");
    entry->isDirectory = isDirectory;
    entry->next = *list;
    *list = entry;
    // The list owns this copy; it is good until FileWhitelist_Free.
    return entry->path;
}

bool FileWhitelist_MatchDirectory(const FileWhitelistEntry* list, const char* path)
{
    std::string candidate;
    if (!path || !Canonical(path, &candidate))
        return false;
    for (const FileWhitelistEntry* entry = list; entry; entry = entry->next)
        if (entry->isDirectory && DirectoryHolds(entry->path, candidate))
            return true;
    return false;
}

bool FileWhitelist_Match(const FileWhitelistEntry* list, const char* path)
{
    if (!path)
        return false;
    // Compared without canonicalising: "/g/./f" does not match a file entry "/g/f".
    for (const FileWhitelistEntry* entry = list; entry; entry = entry->next)
        if (!entry->isDirectory && std::strcmp(entry->path, path) == 0)
            return true;
    return FileWhitelist_MatchDirectory(list, path);
}

void FileWhitelist_Free(FileWhitelistEntry** list)
{
    // The head moves on before its entry is freed, so the list ends null and can be filled again.
    while (FileWhitelistEntry* entry = *list) {
        *list = entry->next;
        MEM_FREE(entry->path);
        MEM_FREE(entry);
    }
}
