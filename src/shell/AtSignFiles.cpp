// Folder names come from files anyone may drop into the working directory: each
// part must be a plain name, the folders are walked without following links, and
// nothing that exists is replaced.
#include "AtSignFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Moves files of the working directory into the folders spelled out in their names.
// UnpackAtSignFiles lists the candidates and hands each name to UnpackAtSignFile, which cuts it at
// every "@", checks the parts, walks or makes the folders and renames the file into the last one.
// The walk keeps one folder descriptor open at a time, and the rename is made relative to it.
constexpr size_t kNameLimit = 2048;

bool PlainPart(const std::string& part)
{
    return !part.empty() && part != "." && part != "..";
}

std::vector<std::string> Parts(const char* name)
{
    // There is one part from the outset, and "a@@b" gives "a", "" and "b"; the empty one makes the
    // caller refuse the name.
    std::vector<std::string> parts(1);
    for (const char* c = name; *c; ++c) {
        if (*c == '@')
            parts.emplace_back();
        else
            parts.back().push_back(*c);
    }
    return parts;
}

// The folder for parts[0 .. n-2], made where missing; -1 when one cannot be had.
int OpenFolders(const std::vector<std::string>& parts)
{
    int folder = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (size_t i = 0; folder >= 0 && i + 1 < parts.size(); ++i) {
        // A name that already exists is accepted here; the open below fails if it is a link or no
        // folder, and that ends the loop with -1.
        if (mkdirat(folder, parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
            close(folder);
            return -1;
        }
        const int inner = openat(folder, parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(folder);
        folder = inner;
    }
    return folder;
}

bool Movable(const struct dirent* entry)
{
    if (entry->d_name[0] == '.')
        return false;
    struct stat info {};
    // A link is judged as itself, so it is not a regular file and stays put.
    if (fstatat(AT_FDCWD, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode))
        return false;
    return (info.st_mode & S_IWUSR) != 0;
}

} // namespace

bool UnpackAtSignFile(const char* name)
{
    if (!name || !std::strchr(name, '@') || std::strlen(name) >= kNameLimit)
        return false;
    const std::vector<std::string> parts = Parts(name);
    for (const std::string& part : parts)
        if (!PlainPart(part))
            return false;
    const int folder = OpenFolders(parts);
    if (folder < 0)
        return false;
    // Fails when the target exists; folders made on the way remain.
    const bool moved = renameat2(AT_FDCWD, name, folder, parts.back().c_str(), RENAME_NOREPLACE) == 0;
    close(folder);
    return moved;
}

void UnpackAtSignFiles()
{
    DIR* directory = opendir(".");
    if (!directory)
        return;
    // Names are gathered before any move, so renames do not disturb the directory being read.
    std::vector<std::string> names;
    while (const struct dirent* entry = readdir(directory))
        if (std::strchr(entry->d_name, '@') && Movable(entry))
            names.emplace_back(entry->d_name);
    closedir(directory);
    for (const std::string& name : names)
        UnpackAtSignFile(name.c_str());
}
