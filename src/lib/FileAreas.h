// The two file areas every file name is confined to: the bundle (the game file's
// folder, read only) and the save area ($XDG_DATA_HOME/<game name>/, where every
// write lands). Names use either separator; paths handed out use "/", and
// directory texts end with "/".
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

// Directories the mappings compare against. An empty setting takes its default:
// game directory: the loaded game file's folder, else the current directory;
// working directory: the game directory; save prefix: $XDG_DATA_HOME/<name>/
// (the XDG config home for games with the roaming flag; ~/.local/share and
// ~/.config when unset); parent save area: none.
void FileAreas_SetGameDirectory(const char* directory);
void FileAreas_SetWorkingDirectory(const char* directory);
void FileAreas_SetSavePrePend(const char* prefix);
void FileAreas_SetParentSaveArea(const char* directory);
// The values in force, each ending with "/" ("" when there is none).
std::string FileAreas_GameDirectory();
std::string FileAreas_WorkingDirectory();
std::string FileAreas_SavePrePend();

// The whitelists of files picked in dialogs (read) and of save dialogs and
// workshop folders (write), installed by their owner; none: nothing matches.
struct FileWhitelistHooks {
    bool (*readMatch)(const char* fullPath) = nullptr;
    bool (*writeMatch)(const char* fullPath) = nullptr;
    // The game option that lets every path through unmapped; none: off.
    bool (*sandboxDisabled)() = nullptr;
};
extern FileWhitelistHooks FileWhitelists;
bool FileSandboxDisabled();

// The mapped path in out (capacity bytes with its terminator): 0, or -1 for a
// null name. A refused or too long mapping leaves out empty.
int32_t LoadSave_BundlePath(char* out, size_t capacity, const char* name);
int32_t LoadSave_SavePath(char* out, size_t capacity, const char* name);
std::string FileAreas_BundlePath(const char* name);
std::string FileAreas_SavePath(const char* name);
// A name made absolute against the current directory, lexically ("." and ".."
// and repeated separators folded; links not followed), with "/" separators.
std::string FileAreas_FullPath(const char* name);

// Whole files: a new memory-manager block holding the bytes and a zero byte, its
// size in *size (which may be null); null when the file cannot be read. Regular
// files below 2 GiB only.
uint8_t* LoadSave_ReadWholeFile(const char* path, int64_t* size);
uint8_t* LoadSave_ReadBundleFile(const char* name, int64_t* size);
uint8_t* LoadSave_ReadSaveFile(const char* name, int64_t* size);
bool LoadSave_FileReadable(const char* path);
// The save area's file when one is there, else the bundle's. A save-area file that
// cannot be read gives null (and *unreadable true; the debug console names the file
// and the reason): the bundle's copy never stands in for it, or the game would
// write its defaults over the file.
uint8_t* LoadSave_ReadSaveOrBundleFile(const char* name, int64_t* size, bool* unreadable = nullptr);
// A read for a caller that writes back what it read (an INI, a file opened to
// append): a file that is not there is new, but one that cannot be read (a disk
// error, no right to read it, a folder, more than limit bytes) is not taken for
// an empty one; failed says so on the debug console, naming the file and the
// reason. *bytes (a memory-manager block with a zero byte after *size bytes) is
// set for read only.
enum class FileRead { read, missing, failed };
FileRead FileAreas_ReadForUpdate(const char* path, uint8_t** bytes, int64_t* size, int64_t limit = INT64_MAX);
bool LoadSave_SaveFileExists(const char* name);
// Why a save-area file that is there cannot even be opened to read (no right to
// read it), else 0: unlike a missing file, the bundle's of that name never stands
// in for it.
int LoadSave_SaveFileOpenError(const char* name);
bool LoadSave_BundleFileExists(const char* name);
// The bundle path of a name that a read finds: the mapping, or the file of the
// mapping's folder that matches it ignoring letter case. "" when none.
std::string FileAreas_FindBundleFile(const char* name);
// Writes the bytes to a file with no name beside the target, named and renamed
// over the target once whole, so an interrupted write leaves the old file whole
// and nothing else behind. The new file keeps the permission bits of the file it
// replaces (a symbolic link there is replaced, with the default mode). A write
// that cannot land says so on the debug console, naming the file. The fourth flag
// is accepted and ignored.
bool LoadSave_WriteSaveFile(const char* name, const void* data, int64_t size, bool flag = false);
// The same to a path already mapped (no second mapping).
bool FileAreas_WriteWholeFile(const char* mappedPath, const void* data, int64_t size);
// The same, the bytes coming from next, which points *chunk at its next piece and
// gives its length: 0 at the end, negative to give up (the target stays as it
// was).
bool FileAreas_WriteFileFrom(const char* mappedPath, const std::function<int64_t(uint8_t** chunk)>& next);
// The same for bytes that come as they come (a download): written as they arrive
// and put in place only by Commit. Abandoned (the target as it was) when destroyed
// uncommitted. Any thread.
//
// Where the file system has no unnamed files, the bytes go to "TARGET.~" and 16
// random hex digits, a name no other writer draws; the same name is given to a
// whole unnamed file just before its rename, so a kill between the two leaves a
// whole copy there. Nothing ever removes files by the shape of their names.
class FileAreaWriter {
public:
    explicit FileAreaWriter(const char* mappedPath);
    ~FileAreaWriter();
    FileAreaWriter(const FileAreaWriter&) = delete;
    FileAreaWriter& operator=(const FileAreaWriter&) = delete;

    // False once any write failed (and for a file that could not be made).
    bool Write(const void* bytes, int64_t size);
    bool Ok() const { return m_fd >= 0 && m_ok; }
    // True when the target now holds every byte written.
    bool Commit();
    void Abandon();

private:
    bool NameUnnamed();
    // The console line, once.
    void Refused(int error);

    std::string m_path;
    // The file's name until it is renamed over the target; empty while unnamed.
    std::string m_temporary;
    int m_fd = -1;
    bool m_ok = false;
    bool m_told = false;
};
bool LoadSave_DeleteSaveFile(const char* name);
// No mapping.
FILE* LoadSave_fopen(const char* path, const char* mode);

// The readers CStream::LoadFromFile uses, installed by File_Init.
void FileAreas_InstallReaders();
