// Paths outside the file areas that may be opened all the same (the install
// folders of workshop items, files a dialog picked): a list of directory and file
// entries that the file areas consult before refusing a path.
#pragma once

struct FileWhitelistEntry {
    FileWhitelistEntry* next;
    char* path;       // owned UTF-8
    bool isDirectory;
};

// The lists the file dialogs and the platform services fill.
extern FileWhitelistEntry* FileReadWhitelist;
extern FileWhitelistEntry* FileWriteWhitelist;

// Pushes a copy of the path at the head of the list; answers the copy.
const char* FileWhitelist_Add(FileWhitelistEntry** list, const char* path, bool isDirectory);
// True when a directory entry holds the path: after resolving "." and "..",
// and folding repeated "/", the path is the entry's path or continues it with
// "/". A path that climbs above its root is refused. Code points compare exactly.
bool FileWhitelist_MatchDirectory(const FileWhitelistEntry* list, const char* path);
// A directory entry as above, or a file entry equal to the path code point for
// code point.
bool FileWhitelist_Match(const FileWhitelistEntry* list, const char* path);
void FileWhitelist_Free(FileWhitelistEntry** list);
