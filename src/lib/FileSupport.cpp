/*
 * Wraps POSIX file calls for paths that may use either slash, and answers with booleans, attribute
 * bits or newly allocated strings. Searches and wildcard attribute lookups share one folder scan,
 * which filters names through the mask matcher and hands them to a callback in sorted order.
 * Deletion works on directory descriptors and recurses between two helpers. The temporary
 * directory is the one piece of shared state here, filled at start-up or on first use.
 */
#include "FileSupport.h"

#include "FileAreas.h"
#include "MemoryManager.h"
#include "Programs.h"
#include "RefString.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Empty means not set yet. InitTempDirectory leaves at least "/" in it, so TempDirectory can test
// for emptiness.
std::string g_tempDirectory;

char* Copy(const std::string& text)
{
    return DuplicateString(text.c_str());
}

const char* LastSeparator(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    const char* backslash = std::strrchr(path, '\\');
    return slash > backslash ? slash : backslash;
}

int32_t AttributesOf(const std::string& path, const char* name)
{
    // lstat sees the link itself, so a dangling link still gets past this check, where stat would
    // fail and give 0.
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0)
        return 0;
    // A link counts as what it points to; a dangling one as a file.
    struct stat target {};
    if (S_ISLNK(info.st_mode) && stat(path.c_str(), &target) == 0)
        info = target;
    int32_t bits = 0;
    if (S_ISDIR(info.st_mode))
        bits |= kFileAttrDirectory;
    else if (S_ISREG(info.st_mode))
        bits |= kFileAttrArchive;
    if (access(path.c_str(), W_OK) != 0)
        bits |= kFileAttrReadOnly;
    if (name[0] == '.')
        bits |= kFileAttrHidden;
    return bits & 0x37;
}

// Calls visit(name, attributes) for every entry of pattern's folder matching its mask.
template <typename Visit>
void ScanPattern(const char* pattern, Visit visit)
{
    // A null or empty pattern visits nothing, so a caller may leave one out.
    if (!pattern || !*pattern)
        return;
    std::string text = pattern;
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    const size_t cut = text.rfind('/');
    // "a/b*.txt" scans "a" with mask "b*.txt", "*.txt" scans ".", and "/x*" scans "/". Only the
    // last part is a mask; wildcards in the folder part are taken literally.
    const std::string folder = cut == std::string::npos ? "." : cut == 0 ? "/" : text.substr(0, cut);
    const std::string mask = cut == std::string::npos ? text : text.substr(cut + 1);
    DIR* dir = opendir(folder.c_str());
    if (!dir)
        return;
    // The names are gathered and the folder closed before the first visit, so a callback runs with
    // no directory stream open.
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir)) {
        if (FileMask_Match(mask.c_str(), entry->d_name))
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    // In byte order, so that a search lists the same folder the same way every time.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string path = folder == "/" ? "/" + name : folder + "/" + name;
        // A visitor returns false to end the scan early.
        if (!visit(name.c_str(), AttributesOf(path, name.c_str())))
            break;
    }
}

int Lower(int c)
{
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

} // namespace

bool FileExists(const char* path)
{
    // stat follows links, so a link to a file counts and a dangling one does not.
    struct stat info {};
    return path && *path && stat(path, &info) == 0 && !S_ISDIR(info.st_mode) && !S_ISCHR(info.st_mode) &&
           !S_ISBLK(info.st_mode);
}

bool DirectoryExists(const char* path)
{
    struct stat info {};
    return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

bool CreateSingleDirectory(const char* path)
{
    return path && mkdir(path, 0777) == 0;
}

bool CreateDirectoryRecursive(const char* path)
{
    if (!path || !*path)
        return false;
    std::string text = path;
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    if (DirectoryExists(text.c_str()))
        return true;
    // For "a/b/c" this recurses with "a/b", then "a". A cut at 0 means the parent is the root,
    // which needs no creating.
    const size_t cut = text.rfind('/');
    if (cut != std::string::npos && cut > 0) {
        if (!CreateDirectoryRecursive(text.substr(0, cut).c_str()))
            return false;
    }
    // mkdir also fails when something else made the directory since the test above, hence the
    // second look.
    return CreateSingleDirectory(text.c_str()) || DirectoryExists(text.c_str());
}

void EnsureFileDirectory(const char* path)
{
    if (!path)
        return;
    const char* cut = LastSeparator(path);
    if (!cut || cut == path)
        return;
    CreateDirectoryRecursive(std::string(path, static_cast<size_t>(cut - path)).c_str());
}

namespace {

// Declared ahead because EmptyFolder and RemoveEntry call each other, one level of folders at a
// time.
bool RemoveEntry(int parent, const char* name);

// Removes everything in the folder open at fd, and closes it. Names are taken
// relative to the folder's descriptor, so nothing below it is reached through a
// link, even one put in place of a folder while this runs.
bool EmptyFolder(int fd)
{
    DIR* dir = fdopendir(fd);
    if (!dir) {
        // fdopendir takes over the descriptor only on success, after which closedir closes it; on
        // failure it must be closed here.
        close(fd);
        return false;
    }
    bool ok = true;
    while (ok) {
        // readdir returns null both at the end and on an error, and only errno tells them apart,
        // so it is cleared before each call.
        errno = 0;
        const dirent* entry = readdir(dir);
        if (!entry) {
            ok = errno == 0;
            break;
        }
        // The first entry that can't be removed ends the loop; what was removed before it stays
        // removed.
        if (!IsDotOrDotDot(entry->d_name))
            ok = RemoveEntry(dirfd(dir), entry->d_name);
    }
    closedir(dir);
    return ok;
}

// A link goes as a name, whatever it points to; a folder with all it holds.
bool RemoveEntry(int parent, const char* name)
{
    struct stat info {};
    if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!S_ISDIR(info.st_mode))
        return unlinkat(parent, name, 0) == 0;
    // If a link replaced the folder after fstatat, O_NOFOLLOW makes the open fail instead of
    // entering its target. The folder must be emptied before AT_REMOVEDIR can succeed.
    const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd >= 0 && EmptyFolder(fd) && unlinkat(parent, name, AT_REMOVEDIR) == 0;
}

} // namespace

bool DeleteDirectoryRecursive(const char* path)
{
    if (!path || !*path)
        return false;
    // "NAME/" would resolve a link named NAME: the name itself is meant.
    std::string name = path;
    while (name.size() > 1 && name.back() == '/')
        name.pop_back();
    struct stat info {};
    if (lstat(name.c_str(), &info) != 0 || !(S_ISDIR(info.st_mode) || S_ISLNK(info.st_mode)))
        return false;
    return RemoveEntry(AT_FDCWD, name.c_str());
}

bool IsDotOrDotDot(const char* name)
{
    return name && (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0);
}

char* FileName_GetName(const char* path)
{
    if (!path)
        return Copy("");
    const char* cut = LastSeparator(path);
    return Copy(cut ? cut + 1 : path);
}

char* FileName_GetDir(const char* path)
{
    if (!path)
        return Copy("");
    const char* cut = LastSeparator(path);
    if (!cut || cut == path)
        return Copy("");
    return Copy(std::string(path, static_cast<size_t>(cut - path)));
}

char* FileName_GetExt(const char* path)
{
    const char* dot = path ? std::strrchr(path, '.') : nullptr;
    return Copy(dot ? dot : "");
}

char* FileName_GetDrive(const char*)
{
    return Copy("");
}

char* GetWorkingDirectory()
{
    char buffer[PATH_MAX];
    return Copy(getcwd(buffer, sizeof buffer) ? buffer : "");
}

const char* InitTempDirectory()
{
    const char* value = nullptr;
    for (const char* name : {"temp", "tmp", "TMPDIR"}) {
        value = std::getenv(name);
        if (value && *value)
            break;
        // An empty variable counts as unset; without this reset, an empty last one would be used
        // instead of "/tmp".
        value = nullptr;
    }
    g_tempDirectory = value ? value : "/tmp";
    for (char& c : g_tempDirectory) {
        if (c == '\\')
            c = '/';
    }
    if (g_tempDirectory.back() != '/')
        g_tempDirectory += '/';
    return g_tempDirectory.c_str();
}

char* GetTempDirectory()
{
    return Copy(TempDirectory());
}

const char* TempDirectory()
{
    if (g_tempDirectory.empty())
        InitTempDirectory();
    return g_tempDirectory.c_str();
}

bool FileMask_Match(const char* mask, const char* name)
{
    if (!mask || !name)
        return false;
    if (*mask == 0)
        return *name == 0;
    // Tested at each step of the recursion, so "*.*" matches "readme": the star consumes the whole
    // name and ".*" then meets the empty rest.
    if (std::strcmp(mask, ".*") == 0 && *name == 0)
        return true;
    if (*mask == '*') {
        // Tries the rest of the mask against every suffix of the name, the empty one included, so
        // "*" can stand for no characters.
        for (const char* n = name;; ++n) {
            if (FileMask_Match(mask + 1, n))
                return true;
            if (*n == 0)
                return false;
        }
    }
    if (*name == 0)
        return false;
    if (*mask == '?' || Lower(static_cast<unsigned char>(*mask)) == Lower(static_cast<unsigned char>(*name)))
        return FileMask_Match(mask + 1, name + 1);
    return false;
}

int32_t File_GetAttributes(const char* path)
{
    if (!path || !*path)
        return 0;
    if (!std::strpbrk(path, "*?")) {
        const char* cut = LastSeparator(path);
        return AttributesOf(path, cut ? cut + 1 : path);
    }
    int32_t found = 0;
    // Returning false keeps the first match in sorted order.
    ScanPattern(path, [&found](const char*, int32_t bits) {
        found = bits;
        return false;
    });
    return found;
}

void FoundFileList::Add(const char* name)
{
    if (!name || IsDotOrDotDot(name))
        return;
    // A name matched by both search patterns is listed once, at its first place.
    for (const std::string& known : names) {
        if (known == name)
            return;
    }
    names.emplace_back(name);
}

void FoundFileList::Clear()
{
    names.clear();
    readIndex = 0;
}

void FileFind_AddName(FoundFileList* list, const char* name)
{
    list->Add(name);
}

void FindFiles(FoundFileList* list, const char* savePattern, const char* bundlePattern, double attributes)
{
    // Converting an out-of-range double is undefined, so such values, and NaN, become 0.
    const auto mask = static_cast<int32_t>(attributes >= -2147483648.0 && attributes < 2147483648.0 ? attributes : 0);
    auto take = [list, mask](const char* name, int32_t bits) {
        const bool directory = (bits & kFileAttrDirectory) != 0;
        bool taken;
        if (directory)
            taken = (mask & kFileAttrDirectory) != 0;
        else
            taken = (mask & ~kFileAttrDirectory) == 0 || (mask & bits & 0x37) != 0;
        if (taken)
            FileFind_AddName(list, name);
        return true;
    };
    ScanPattern(savePattern, take);
    ScanPattern(bundlePattern, take);
}

void File_Init()
{
    InitTempDirectory();
    FileAreas_InstallReaders();
}

void File_Quit()
{
    Programs_ReapChildren();
}
