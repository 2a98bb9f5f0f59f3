// The two path mappings and the whole-file operations over them.
#include "FileAreas.h"

#include "Console.h"
#include "FileSupport.h"
#include "GameFiles.h"
#include "GameHeader.h"
#include "MemoryManager.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

FileWhitelistHooks FileWhitelists;

namespace {

std::string g_gameDirectory;
std::string g_workingDirectory;
std::string g_savePrePend;
std::string g_parentSaveArea;

constexpr int64_t kLargestFile = (int64_t{1} << 31) - 1;

std::string WithSlash(std::string directory)
{
    for (char& c : directory) {
        if (c == '\\')
            c = '/';
    }
    if (!directory.empty() && directory.back() != '/')
        directory += '/';
    return directory;
}

std::string CurrentDirectory()
{
    char buffer[PATH_MAX];
    if (!getcwd(buffer, sizeof buffer))
        return "/";
    return buffer;
}

// "dir/" inside which path lies, on a separator boundary: path equals the directory
// or continues after its "/". Byte for byte, letter case included.
bool IsInside(const std::string& path, const std::string& directory)
{
    if (directory.empty())
        return false;
    std::string bare = directory;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    if (bare == "/")
        return !path.empty() && path[0] == '/';
    if (path.compare(0, bare.size(), bare) != 0)
        return false;
    return path.size() == bare.size() || path[bare.size()] == '/';
}

// What follows the directory and its separator.
std::string RestAfter(const std::string& path, const std::string& directory)
{
    std::string bare = directory;
    while (bare.size() > 1 && bare.back() == '/')
        bare.pop_back();
    if (bare == "/")
        return path.substr(1);
    std::string rest = path.substr(bare.size());
    if (!rest.empty() && rest[0] == '/')
        rest.erase(0, 1);
    return rest;
}

std::string DefaultSavePrePend()
{
    const char* name = GameHeader.projectName;
    if (!name || !*name)
        return "";
    const bool roaming = (GameHeader.windowFlags & 0x2000u) != 0;
    const char* variable = roaming ? "XDG_CONFIG_HOME" : "XDG_DATA_HOME";
    const char* value = std::getenv(variable);
    std::string base;
    if (value && value[0] == '/') {
        base = value;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || !*home)
            return "";
        base = std::string(home) + (roaming ? "/.config" : "/.local/share");
    }
    return WithSlash(base) + name + "/";
}

bool CopyOut(char* out, size_t capacity, const std::string& path)
{
    if (!out || capacity == 0)
        return false;
    if (path.size() + 1 > capacity) {
        out[0] = 0;
        return false;
    }
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

std::string BundleMapping(const char* name)
{
    const std::string cwd = CurrentDirectory();
    const std::string full = FileAreas_FullPath(name);
    const std::string game = FileAreas_GameDirectory();
    const std::string working = FileAreas_WorkingDirectory();
    if (IsInside(full, cwd))
        return IsInside(full, game) ? full : game + RestAfter(full, cwd);
    if (!working.empty() && IsInside(full, working))
        return game + RestAfter(full, working);
    const bool allowed = FileWhitelists.readMatch && FileWhitelists.readMatch(full.c_str());
    return FileSandboxDisabled() || allowed ? full : std::string();
}

std::string SaveMapping(const char* name)
{
    const std::string cwd = CurrentDirectory();
    const std::string full = FileAreas_FullPath(name);
    const std::string save = FileAreas_SavePrePend();
    const std::string working = FileAreas_WorkingDirectory();
    const std::string game = FileAreas_GameDirectory();
    const bool allowed = FileWhitelists.writeMatch && FileWhitelists.writeMatch(full.c_str());
    std::string out;
    // A name inside the game's folder lands in the same place whatever the current
    // directory: the game's folder is its base, as when the game runs from there.
    if (!save.empty() && IsInside(full, game) && !IsInside(full, save)) {
        out = save + RestAfter(full, game);
    } else if (!save.empty() && IsInside(full, cwd)) {
        out = save + RestAfter(full, cwd);
    } else if (!save.empty() && !working.empty() && IsInside(full, working)) {
        out = save + RestAfter(full, working);
    } else if (!save.empty() && IsInside(full, save)) {
        out = full;
    } else if (!g_parentSaveArea.empty() && IsInside(full, g_parentSaveArea)) {
        if (allowed)
            DebugConsole->Output("Warning! Save location - redirected to  parent app working dir: '%s'\n", save.c_str());
        return full;
    }
    if (!out.empty()) {
        if (allowed)
            DebugConsole->Output("Warning! Save location - redirected to: '%s'\n", out.c_str());
        return out;
    }
    if (FileSandboxDisabled() || allowed)
        return full;
    DebugConsole->Output("Error! not allowing file operation with filename '%s'.\n", full.c_str());
    return std::string();
}

bool IsRegularFile(int fd, int64_t* size)
{
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    if (size)
        *size = static_cast<int64_t>(info.st_size);
    return true;
}

void* ReadSaveForStream(const char* name, int64_t* size)
{
    // Before the game's header names the save area (a game file looked for at
    // start-up) there is nothing to find there, and no operation to refuse.
    if (FileAreas_SavePrePend().empty()) {
        *size = 0;
        return nullptr;
    }
    return LoadSave_ReadSaveFile(name, size);
}

void* ReadBundleForStream(const char* name, int64_t* size)
{
    return LoadSave_ReadBundleFile(name, size);
}

} // namespace

void FileAreas_SetGameDirectory(const char* directory)
{
    g_gameDirectory = directory ? WithSlash(directory) : std::string();
}

void FileAreas_SetWorkingDirectory(const char* directory)
{
    g_workingDirectory = directory ? WithSlash(directory) : std::string();
}

void FileAreas_SetSavePrePend(const char* prefix)
{
    g_savePrePend = prefix ? WithSlash(prefix) : std::string();
}

void FileAreas_SetParentSaveArea(const char* directory)
{
    g_parentSaveArea = directory ? WithSlash(directory) : std::string();
}

std::string FileAreas_GameDirectory()
{
    if (!g_gameDirectory.empty())
        return g_gameDirectory;
    if (Runner.gameDirectory && *Runner.gameDirectory)
        return WithSlash(FileAreas_FullPath(Runner.gameDirectory));
    return WithSlash(CurrentDirectory());
}

std::string FileAreas_WorkingDirectory()
{
    return g_workingDirectory.empty() ? FileAreas_GameDirectory() : g_workingDirectory;
}

std::string FileAreas_SavePrePend()
{
    return g_savePrePend.empty() ? DefaultSavePrePend() : g_savePrePend;
}

bool FileSandboxDisabled()
{
    return FileWhitelists.sandboxDisabled && FileWhitelists.sandboxDisabled();
}

std::string FileAreas_FullPath(const char* name)
{
    std::string text = name ? name : "";
    for (char& c : text) {
        if (c == '\\')
            c = '/';
    }
    // A Windows drive ("C:/...") is another root: never inside an area.
    const bool drive = text.size() >= 3 && ((text[0] | 32) >= 'a' && (text[0] | 32) <= 'z') && text[1] == ':' &&
                       text[2] == '/';
    std::string joined = text.empty() || text[0] == '/' || drive ? text : CurrentDirectory() + "/" + text;
    std::string out = drive ? joined.substr(0, 2) : std::string();
    size_t start = drive ? 2 : 0;
    std::string parts;
    std::vector<size_t> marks;
    while (start <= joined.size()) {
        size_t end = joined.find('/', start);
        if (end == std::string::npos)
            end = joined.size();
        const std::string part = joined.substr(start, end - start);
        start = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..") {
            if (!marks.empty()) {
                parts.resize(marks.back());
                marks.pop_back();
            }
            continue;
        }
        marks.push_back(parts.size());
        parts += "/" + part;
    }
    out += parts.empty() ? "/" : parts;
    if (!parts.empty() && !text.empty() && text.back() == '/')
        out += '/';
    return out;
}

int32_t LoadSave_BundlePath(char* out, size_t capacity, const char* name)
{
    if (out && capacity)
        out[0] = 0;
    if (!name)
        return -1;
    CopyOut(out, capacity, BundleMapping(name));
    return 0;
}

int32_t LoadSave_SavePath(char* out, size_t capacity, const char* name)
{
    if (out && capacity)
        out[0] = 0;
    if (!name)
        return -1;
    CopyOut(out, capacity, SaveMapping(name));
    return 0;
}

std::string FileAreas_BundlePath(const char* name)
{
    return name ? BundleMapping(name) : std::string();
}

std::string FileAreas_SavePath(const char* name)
{
    return name ? SaveMapping(name) : std::string();
}

namespace {

// The whole file, or null with *error: 0 for a file that is not there, else why
// it could not be read (a directory or other non-file: EISDIR or EINVAL; past
// the largest file read: EFBIG).
uint8_t* ReadWhole(const char* path, int64_t* size, int* error)
{
    *size = 0;
    *error = 0;
    if (!path || !*path)
        return nullptr;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno == ENOENT ? 0 : errno;
        return nullptr;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > kLargestFile) {
        *error = S_ISDIR(info.st_mode) ? EISDIR : S_ISREG(info.st_mode) ? EFBIG : EINVAL;
        close(fd);
        return nullptr;
    }
    const auto length = static_cast<int64_t>(info.st_size);
    auto* block = static_cast<uint8_t*>(MEM_ALLOC(static_cast<size_t>(length) + 1));
    int64_t done = 0;
    while (done < length) {
        const ssize_t n = read(fd, block + done, static_cast<size_t>(length - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A read the disk failed is no file: callers write what they read back.
        if (n < 0) {
            *error = errno;
            close(fd);
            MEM_FREE(block);
            return nullptr;
        }
        if (n == 0)
            break;
        done += n;
    }
    close(fd);
    // A file that shrank while read gives what was there.
    block[done] = 0;
    *size = done;
    return block;
}

} // namespace

uint8_t* LoadSave_ReadWholeFile(const char* path, int64_t* size)
{
    int64_t length = 0;
    int error = 0;
    uint8_t* bytes = ReadWhole(path, &length, &error);
    if (size)
        *size = length;
    if (error)
        errno = error;
    return bytes;
}

FileRead FileAreas_ReadForUpdate(const char* path, uint8_t** bytes, int64_t* size, int64_t limit)
{
    int error = 0;
    *bytes = ReadWhole(path, size, &error);
    if (*bytes && *size > limit) {
        MEM_FREE(*bytes);
        *bytes = nullptr;
        *size = 0;
        error = EFBIG;
    }
    if (*bytes)
        return FileRead::read;
    if (!error)
        return FileRead::missing;
    DebugConsole->Output("Cannot read %s: %s\n", path, std::strerror(error));
    return FileRead::failed;
}

bool LoadSave_FileReadable(const char* path)
{
    if (!path || !*path)
        return false;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool regular = IsRegularFile(fd, nullptr);
    close(fd);
    return regular;
}

std::string FileAreas_FindBundleFile(const char* name)
{
    const std::string path = FileAreas_BundlePath(name);
    if (path.empty())
        return path;
    if (LoadSave_FileReadable(path.c_str()))
        return path;
    // Games name their files without regard to letter case.
    char* found = GamePath_FindFile(path.c_str());
    std::string result = found && LoadSave_FileReadable(found) ? found : "";
    MEM_FREE(found);
    return result;
}

uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* size)
{
    const std::string path = FileAreas_FindBundleFile(name);
    if (path.empty()) {
        if (size)
            *size = 0;
        return nullptr;
    }
    return LoadSave_ReadWholeFile(path.c_str(), size);
}

uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* size)
{
    return LoadSave_ReadWholeFile(FileAreas_SavePath(name).c_str(), size);
}

uint8_t* LoadSave_ReadSaveOrBundleFile(const char* name, int64_t* size, bool* unreadable)
{
    if (unreadable)
        *unreadable = false;
    if (!LoadSave_SaveFileExists(name) && !LoadSave_SaveFileOpenError(name))
        return LoadSave_ReadBundleFile(name, size);
    uint8_t* bytes = nullptr;
    int64_t length = 0;
    const bool read = FileAreas_ReadForUpdate(FileAreas_SavePath(name).c_str(), &bytes, &length) == FileRead::read;
    if (size)
        *size = length;
    if (!read && unreadable)
        *unreadable = true;
    return bytes;
}

bool LoadSave_SaveFileExists(const char* name)
{
    return LoadSave_FileReadable(FileAreas_SavePath(name).c_str());
}

int LoadSave_SaveFileOpenError(const char* name)
{
    const std::string path = FileAreas_SavePath(name);
    if (path.empty())
        return 0;
    // Not blocking on a pipe: only whether it opens matters.
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
        close(fd);
        return 0;
    }
    return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? 0 : errno;
}

bool LoadSave_BundleFileExists(const char* name)
{
    return !FileAreas_FindBundleFile(name).empty();
}

bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t size, bool flag)
{
    (void)flag;
    return FileAreas_WriteWholeFile(FileAreas_SavePath(name).c_str(), data, size);
}

bool FileAreas_WriteWholeFile(const char* mappedPath, const void* data, int64_t size)
{
    if (size < 0 || (size > 0 && !data))
        return false;
    const auto* bytes = static_cast<const uint8_t*>(data);
    int64_t given = 0;
    return FileAreas_WriteFileFrom(mappedPath, [&](uint8_t** chunk) -> int64_t {
        *chunk = const_cast<uint8_t*>(bytes) + given;
        const int64_t n = size - given;
        given = size;
        return n;
    });
}

bool FileAreas_WriteFileFrom(const char* mappedPath, const std::function<int64_t(uint8_t** chunk)>& next)
{
    FileAreaWriter writer(mappedPath);
    while (writer.Ok()) {
        uint8_t* chunk = nullptr;
        const int64_t size = next(&chunk);
        if (size < 0)
            return false;
        if (size == 0)
            return writer.Commit();
        writer.Write(chunk, size);
    }
    return false;
}

namespace {

// How often a name is drawn again when a file already has it.
constexpr int kNameTries = 64;

std::string FolderOf(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// "PATH.~" and 16 random hex digits: no other writer, this program's or another
// copy's in any process-id space, draws it, and a name taken is drawn again.
std::string RandomNameBeside(const std::string& path)
{
    uint64_t bits = 0;
    if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
        static std::atomic<uint64_t> drawn{0};
        const auto now = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        bits = now ^ (static_cast<uint64_t>(getpid()) << 40) ^ (drawn += 0x9E3779B97F4A7C15ull);
    }
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(bits));
    // A target named as long as the file system allows leaves no room for the
    // suffix: its name is cut (not inside a UTF-8 character), the drawn digits
    // keep the name new.
    constexpr size_t kSuffix = 2 + 16;
    const size_t slash = path.rfind('/');
    const size_t leaf = slash == std::string::npos ? 0 : slash + 1;
    size_t keep = path.size() - leaf;
    if (keep + kSuffix > NAME_MAX) {
        keep = NAME_MAX - kSuffix;
        while (keep > 0 && (static_cast<unsigned char>(path[leaf + keep]) & 0xC0) == 0x80)
            --keep;
    }
    return path.substr(0, leaf + keep) + ".~" + digits;
}

// A new file under a random name beside path; its descriptor, or -1 with errno
// (and no name: a name this call did not make is never removed).
int OpenNamedBeside(const std::string& path, std::string* name)
{
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        *name = RandomNameBeside(path);
        const int fd = open(name->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (errno != EEXIST)
            break;
    }
    const int error = errno;
    name->clear();
    errno = error;
    return -1;
}

// Gives the unnamed file open at fd a random name beside path.
bool LinkBeside(int fd, const std::string& path, std::string* name)
{
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        *name = RandomNameBeside(path);
        if (linkat(fd, "", AT_FDCWD, name->c_str(), AT_EMPTY_PATH) == 0 ||
            linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name->c_str(), AT_SYMLINK_FOLLOW) == 0)
            return true;
        if (errno != EEXIST)
            break;
    }
    name->clear();
    return false;
}

bool CopyAll(int from, int to)
{
    if (lseek(from, 0, SEEK_SET) != 0)
        return false;
    char block[65536];
    for (;;) {
        const ssize_t n = read(from, block, sizeof block);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = write(to, block + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0)
                return false;
            done += w;
        }
    }
}

} // namespace

FileAreaWriter::FileAreaWriter(const char* mappedPath) : m_path(mappedPath ? mappedPath : "")
{
    // An empty path is a refused mapping, which has said so.
    if (m_path.empty())
        return;
    EnsureFileDirectory(m_path.c_str());
    // A file with no name until it is whole: a write cut short leaves nothing any
    // later run could take for its own or for the game's. Readable, for a copy
    // where it cannot be linked.
    m_fd = open(FolderOf(m_path).c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0666);
    // File systems without unnamed files: a name nothing else draws.
    if (m_fd < 0)
        m_fd = OpenNamedBeside(m_path, &m_temporary);
    m_ok = m_fd >= 0;
    if (!m_ok)
        Refused(errno);
}

FileAreaWriter::~FileAreaWriter()
{
    Abandon();
}

void FileAreaWriter::Refused(int error)
{
    if (m_told)
        return;
    m_told = true;
    DebugConsole->Output("Cannot save %s: %s\n", m_path.c_str(), std::strerror(error));
}

bool FileAreaWriter::Write(const void* bytes, int64_t size)
{
    const auto* at = static_cast<const uint8_t*>(bytes);
    int64_t done = 0;
    while (m_ok && done < size) {
        const ssize_t n = write(m_fd, at + done, static_cast<size_t>(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            m_ok = false;
            Refused(n < 0 ? errno : ENOSPC);
        } else {
            done += n;
        }
    }
    return Ok();
}

bool FileAreaWriter::NameUnnamed()
{
    if (LinkBeside(m_fd, m_path, &m_temporary))
        return true;
    // No way to link it here (no /proc, no right to link by descriptor): its bytes
    // go to a named file instead.
    const int error = errno;
    const int named = OpenNamedBeside(m_path, &m_temporary);
    if (named < 0) {
        Refused(error);
        return false;
    }
    if (!CopyAll(m_fd, named)) {
        Refused(errno);
        close(named);
        return false;
    }
    close(m_fd);
    m_fd = named;
    return true;
}

bool FileAreaWriter::Commit()
{
    if (m_fd < 0)
        return false;
    bool ok = m_ok && (!m_temporary.empty() || NameUnnamed());
    // The file it replaces keeps its permissions (a private file stays private);
    // a link is replaced, not followed, so the new file takes the default mode.
    struct stat old {};
    if (ok && lstat(m_path.c_str(), &old) == 0 && S_ISREG(old.st_mode) && fchmod(m_fd, old.st_mode & 0777) != 0) {
        ok = false;
        Refused(errno);
    }
    // A late write error shows at the close.
    if (close(m_fd) != 0 && ok) {
        ok = false;
        Refused(errno);
    }
    m_fd = -1;
    m_ok = false;
    if (ok && rename(m_temporary.c_str(), m_path.c_str()) != 0) {
        ok = false;
        Refused(errno);
    }
    if (!ok && !m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
    return ok;
}

void FileAreaWriter::Abandon()
{
    if (m_fd < 0)
        return;
    close(m_fd);
    m_fd = -1;
    m_ok = false;
    if (!m_temporary.empty())
        unlink(m_temporary.c_str());
    m_temporary.clear();
}

bool LoadSave_DeleteSaveFile(const char* name)
{
    const std::string path = FileAreas_SavePath(name);
    return !path.empty() && FileExists(path.c_str()) && unlink(path.c_str()) == 0;
}

FILE* LoadSave_fopen(const char* path, const char* mode)
{
    return path && mode ? std::fopen(path, mode) : nullptr;
}

void FileAreas_InstallReaders()
{
    SetFileAreaReaders(ReadSaveForStream, ReadBundleForStream);
}
