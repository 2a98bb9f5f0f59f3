// File-system operations of the file areas on POSIX: file and directory tests,
// recursive directory creation and deletion, file-name splitting, directory
// scans with Windows-style masks, attributes and the temporary directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

bool FileExists(const char* path);      // exists and is neither a directory nor a device
bool DirectoryExists(const char* path);
bool CreateSingleDirectory(const char* path);
// Creates the missing directories of path, parents first; true when the
// directory exists afterwards.
bool CreateDirectoryRecursive(const char* path);
// Creates the directories a file path needs (the part before its last separator).
void EnsureFileDirectory(const char* path);
// Deletes a directory tree; a symbolic link, at path or anywhere below it, is
// removed itself, never followed (as rm -r does). Any other file at path stays.
bool DeleteDirectoryRecursive(const char* path);
bool IsDotOrDotDot(const char* name);

// New memory-manager strings: after the last separator; before it (no separator,
// "" when none or at the first byte); from the last dot; the drive (always "").
char* FileName_GetName(const char* path);
char* FileName_GetDir(const char* path);
char* FileName_GetExt(const char* path);
char* FileName_GetDrive(const char* path);
// New memory-manager string: the process's current directory.
char* GetWorkingDirectory();

// "temp", "tmp", TMPDIR, else the system's ("/tmp"), with a trailing "/".
const char* InitTempDirectory();
// New memory-manager copy.
char* GetTempDirectory();
// The directory set at start-up (set then if it was not).
const char* TempDirectory();

// Attribute bits as scripts see them.
constexpr int32_t kFileAttrReadOnly = 0x01;  // not writable by this process
constexpr int32_t kFileAttrHidden = 0x02;    // the name starts with "."
constexpr int32_t kFileAttrDirectory = 0x10;
constexpr int32_t kFileAttrArchive = 0x20;   // a regular file
// The bits of the first entry matching path (masks allowed), within 0x37; 0 for none.
int32_t File_GetAttributes(const char* path);
// Windows-style mask match: "*" and "?", ASCII letter case ignored, a trailing
// ".*" also matching a name without a dot.
bool FileMask_Match(const char* mask, const char* name);

// The names a file search found.
struct FoundFileList {
    int32_t readIndex = 0;
    std::vector<std::string> names;
    // Adds a copy unless it is "." or ".." or already in the list (byte for byte).
    void Add(const char* name);
    void Clear();
};
void FileFind_AddName(FoundFileList* list, const char* name);
// The save pattern's matches, then the bundle pattern's, under the attribute rule.
void FindFiles(FoundFileList* list, const char* savePattern, const char* bundlePattern, double attributes);

// Start-up and shutdown of the file areas: the temporary directory and the readers
// of CStream::LoadFromFile; File_Quit reaps children started without waiting.
void File_Init();
void File_Quit();
