// The file group's built-ins over the file areas: file tests, deletes, renames
// and copies, directories, the file search, attributes, file-name splitting,
// programs, command-line tokens and the environment.
#include "LibBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "PlatformSupport.h"
#include "ProgramArguments.h"
#include "Programs.h"
#include "RuntimeError.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Answers script calls that name files and directories by mapping each name, on every call, to a
// save-area path, a bundle path or both. Lookups accept either area, while deletes, renames,
// directory changes and copy targets use the save area alone. Most functions keep nothing between
// calls; the file search is the exception, with g_found and g_searchActive carrying its list from
// find_first through find_next to find_close. Arguments are read from args by index and answers go
// into result. The registration functions at the end fill the built-in table, end a running search
// and call the other file groups.
#define BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// One search is shared by all scripts: a new find_first discards the list of the one before it.
FoundFileList g_found;
bool g_searchActive = false;

// The empty test comes first because the mapping functions can hand back "" for a name, which then
// counts as not there.
bool PathExists(const std::string& path)
{
    struct stat info {};
    return !path.empty() && stat(path.c_str(), &info) == 0;
}

BUILTIN(F_FileExists)
{
    (void)argc;
    const char* name = ArgAsString(args, 0);
    ReturnReal(result, LoadSave_BundleFileExists(name) || LoadSave_SaveFileExists(name) ? 1.0 : 0.0);
}

BUILTIN(F_FileDelete)
{
    (void)argc;
    const char* name = ArgAsString(args, 0);
    // The delete is tried only when the save area has the file, so a name found just in the bundle
    // answers 0.
    ReturnReal(result, LoadSave_SaveFileExists(name) && LoadSave_DeleteSaveFile(name) ? 1.0 : 0.0);
}

BUILTIN(F_FileRename)
{
    (void)argc;
    const char* from = ArgAsString(args, 0);
    const char* to = ArgAsString(args, 1);
    // Only the save area is asked, so a bundle-only file is not renamed.
    if (!LoadSave_SaveFileExists(from))
        return;
    const std::string target = FileAreas_SavePath(to);
    ReturnReal(result, !target.empty() && std::rename(FileAreas_SavePath(from).c_str(), target.c_str()) == 0);
}

// Copies source through the writes' own writer, so a copy onto itself or an
// interrupted copy never leaves a cut file. A source that fails to read part-way
// puts nothing in place: *readError is its error, else 0.
bool CopyInto(FILE* source, const uint8_t* whole, int64_t wholeSize, const std::string& destination,
              int* readError)
{
    *readError = 0;
    FileAreaWriter out(destination.c_str());
    if (source) {
        char block[4096];
        size_t n;
        while (out.Ok() && (n = std::fread(block, 1, sizeof block, source)) > 0)
            out.Write(block, static_cast<int64_t>(n));
        // fread gives a short count both at the end and on an error, so ferror tells them apart.
        // EIO stands in when errno is 0, because F_FileCopy takes a zero readError to mean that
        // the source was read well. Returning before Commit is what keeps the partial copy from
        // being put in place.
        if (std::ferror(source)) {
            *readError = errno ? errno : EIO;
            return false;
        }
    } else if (wholeSize > 0) {
        out.Write(whole, wholeSize);
    }
    return out.Commit();
}

BUILTIN(F_FileCopy)
{
    (void)argc;
    const char* from = ArgAsString(args, 0);
    const char* to = ArgAsString(args, 1);
    // Failure is stored first, so each early return below answers -1; only the last line changes
    // it to 0.
    ReturnReal(result, -1.0);
    std::string source;
    // The save area wins over the bundle, so a file the game has changed is copied in its changed
    // form.
    if (LoadSave_SaveFileExists(from))
        source = FileAreas_SavePath(from);
    else if (LoadSave_BundleFileExists(from))
        source = FileAreas_FindBundleFile(from);
    const std::string destination = FileAreas_SavePath(to);
    EnsureFileDirectory(destination.c_str());
    FILE* in = source.empty() ? nullptr : std::fopen(source.c_str(), "rb");
    int64_t size = 0;
    // Exactly one source is used: the open file, or the whole bytes when there was no path or it
    // did not open. CopyInto picks by testing the FILE pointer, and MEM_FREE below runs for both
    // cases.
    uint8_t* whole = in ? nullptr : LoadSave_ReadBundleFile(from, &size);
    if (!in && !whole) {
        DebugConsole->Output("Unable to open source file %s\n", from);
        return;
    }
    int readError = 0;
    // An empty destination path skips the copy and leaves readError at 0, so it ends in the
    // destination message below.
    const bool ok = !destination.empty() && CopyInto(in, whole, size, destination, &readError);
    if (in)
        std::fclose(in);
    MEM_FREE(whole);
    // Tested before ok, since CopyInto also returns false for a read error and the destination
    // would be blamed for it.
    if (readError) {
        DebugConsole->Output("Unable to read source file %s: %s\n", from, std::strerror(readError));
        return;
    }
    if (!ok) {
        DebugConsole->Output("Unable to open destination file %s\n", to);
        return;
    }
    ReturnReal(result, 0.0);
}

BUILTIN(F_DirectoryExists)
{
    (void)argc;
    const char* name = ArgAsString(args, 0);
    const bool found = DirectoryExists(FileAreas_SavePath(name).c_str()) || DirectoryExists(FileAreas_BundlePath(name).c_str());
    ReturnReal(result, found ? 1.0 : 0.0);
}

BUILTIN(F_DirectoryCreate)
{
    (void)argc;
    const std::string path = FileAreas_SavePath(ArgAsString(args, 0));
    ReturnReal(result, !path.empty() && CreateDirectoryRecursive(path.c_str()) ? 1.0 : 0.0);
}

BUILTIN(F_DirectoryDestroy)
{
    (void)argc;
    (void)result;
    // Only the save-area path is removed, and an empty one is skipped so that the recursive delete
    // is never started without a path.
    const std::string path = FileAreas_SavePath(ArgAsString(args, 0));
    if (!path.empty())
        DeleteDirectoryRecursive(path.c_str());
}

BUILTIN(F_FileFindFirst)
{
    (void)argc;
    const char* mask = ArgAsString(args, 0);
    const double attributes = ArgAsReal(args, 1);
    // The old list goes before the new search, so a search that finds nothing also ends the
    // previous one.
    g_found.Clear();
    g_searchActive = false;
    const std::string savePattern = FileAreas_SavePath(mask);
    const std::string bundlePattern = FileAreas_BundlePath(mask);
    FindFiles(&g_found, savePattern.c_str(), bundlePattern.c_str(), attributes);
    // Active means that at least one name was found. The first name is returned from index 0 here,
    // and find_next moves the index before reading.
    g_searchActive = !g_found.names.empty();
    ReturnString(result, g_searchActive ? g_found.names[0].c_str() : "");
}

BUILTIN(F_FileFindNext)
{
    (void)argc;
    (void)args;
    const char* name = "";
    if (g_searchActive) {
        // The index moves first because find_first has already given out entry 0. With two names,
        // the first call here reads index 1 and the second reaches 2, which equals the size, so ""
        // is returned. The list stays held after that until a close or a new search.
        ++g_found.readIndex;
        if (g_found.readIndex < static_cast<int32_t>(g_found.names.size()))
            name = g_found.names[static_cast<size_t>(g_found.readIndex)].c_str();
    }
    ReturnString(result, name);
}

BUILTIN(F_FileFindClose)
{
    (void)argc;
    (void)args;
    (void)result;
    if (g_searchActive) {
        g_found.Clear();
        g_searchActive = false;
    }
}

BUILTIN(F_FileAttributes)
{
    (void)argc;
    const char* name = ArgAsString(args, 0);
    const std::string save = FileAreas_SavePath(name);
    const std::string bundle = FileAreas_BundlePath(name);
    // Stays 0 when neither area has the name, so a missing file and one without any of the kept
    // bits give the same answer. The save area is looked at first.
    int32_t bits = 0;
    if (PathExists(save))
        bits = File_GetAttributes(save.c_str());
    else if (PathExists(bundle))
        bits = File_GetAttributes(bundle.c_str());
    // The mask keeps bits 0, 1, 2, 4 and 5 and drops the rest: 0x21 stays 0x21, while 0x80 becomes
    // 0. The second argument is not read.
    ReturnReal(result, bits & 0x37);
}

BUILTIN(F_FilenameName) { (void)argc; ReturnOwnedString(result, FileName_GetName(ArgAsString(args, 0))); }
BUILTIN(F_FilenameExt) { (void)argc; ReturnOwnedString(result, FileName_GetExt(ArgAsString(args, 0))); }
BUILTIN(F_FilenameDrive) { (void)argc; ReturnOwnedString(result, FileName_GetDrive(ArgAsString(args, 0))); }

// The directory part of a name, or of the file it names in the save area or the
// bundle; "" when it has none and is in neither.
std::string DirectoryOf(const char* name)
{
    char* dir = FileName_GetDir(name);
    // The text is copied so that the buffer can be freed at once; each FileName_GetDir result is
    // freed here.
    std::string out = dir;
    MEM_FREE(dir);
    if (!out.empty())
        return out;
    // Reached only when the name has no directory part. A bare name that exists is mapped to its
    // full path, and the directory of that path is the answer.
    std::string mapped;
    if (LoadSave_SaveFileExists(name))
        mapped = FileAreas_SavePath(name);
    else if (LoadSave_BundleFileExists(name))
        mapped = FileAreas_FindBundleFile(name);
    if (mapped.empty())
        return out;
    dir = FileName_GetDir(mapped.c_str());
    out = dir;
    MEM_FREE(dir);
    return out;
}

// A name argument that holds nothing is the fatal report; "" goes on.
const char* NameArgument(const ScriptValue* args, const char* message)
{
    // The kind is looked at before ArgAsString so that an absent value is told apart from an empty
    // string. Callers test for null and answer "" if control comes back from the report.
    const uint32_t kind = ValueKindOf(&args[0]);
    if (kind == VALUE_UNDEFINED || kind == VALUE_UNSET || (kind == VALUE_STRING && !ValueStringText(&args[0]))) {
        RaiseRuntimeError("%s", message);
        return nullptr;
    }
    return ArgAsString(args, 0);
}

BUILTIN(F_FilenameDir)
{
    (void)argc;
    const char* name = NameArgument(args, "null string passed to filename_dir");
    ReturnString(result, name ? DirectoryOf(name).c_str() : "");
}

BUILTIN(F_FilenamePath)
{
    (void)argc;
    const char* name = NameArgument(args, "null string passed to filename_path");
    std::string dir = name ? DirectoryOf(name) : std::string();
    // Adds a separator only where one is missing: "saves" becomes "saves/", and "saves\" stays as
    // it is. An empty directory stays empty, since a lone "/" would mean the root.
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\')
        dir += '/';
    ReturnString(result, dir.c_str());
}

BUILTIN(F_FilenameChangeExt)
{
    (void)argc;
    const std::string name = ArgAsString(args, 0);
    const std::string ext = ArgAsString(args, 1);
    // The last dot decides, so "save.tar.gz" with ".x" gives "save.tar.x". When a dot is there, it
    // is cut off with the old extension and ext must bring its own: "save.txt" with ".bak" gives
    // "save.bak", and with "" gives "save". A name without a dot gets one added if ext lacks it,
    // so "save" with "bak" also gives "save.bak".
    const size_t dot = name.rfind('.');
    std::string out;
    if (dot != std::string::npos)
        out = name.substr(0, dot) + ext;
    else if (!ext.empty() && ext[0] == '.')
        out = name + ext;
    else if (!ext.empty())
        out = name + "." + ext;
    else
        out = name;
    ReturnString(result, out.c_str());
}

BUILTIN(F_ExecuteProgram)
{
    (void)argc;
    const char* program = ArgAsString(args, 0);
    const char* arguments = ArgAsString(args, 1);
    const bool wait = ArgAsBool(args, 2);
    // The directory string belongs to this function and is freed whether or not the program
    // started. The answer is 0 for a start and -1 for a failure.
    char* directory = GetWorkingDirectory();
    const bool started = RunProgram(program, arguments, directory, wait);
    MEM_FREE(directory);
    if (!started)
        DebugConsole->Output("Cannot execute %s\n", program);
    ReturnReal(result, started ? 0.0 : -1.0);
}

BUILTIN(F_ExecuteShell)
{
    (void)argc;
    const char* file = ArgAsString(args, 0);
    const char* parameters = ArgAsString(args, 1);
    char* directory = GetWorkingDirectory();
    const bool started = ShellExecuteOpen(file, parameters, directory);
    MEM_FREE(directory);
    if (!started)
        DebugConsole->Output("Cannot execute %s\n", file);
    ReturnReal(result, started ? 0.0 : -1.0);
}

BUILTIN(F_ParameterCount)
{
    (void)argc;
    (void)args;
    ReturnReal(result, ProgramArguments_Count());
}

BUILTIN(F_ParameterString)
{
    (void)argc;
    // A null token, as for an index without one, becomes "".
    const char* token = ProgramArguments_Get(ArgAsInt32(args, 0));
    ReturnString(result, token ? token : "");
}

BUILTIN(F_EnvironmentGetVariable)
{
    (void)argc;
    char* value = GetEnvironmentVariableUTF8(ArgAsString(args, 0));
    ReturnString(result, value ? value : "");
    // Freed only after ReturnString has read the text; the other order would hand it freed memory.
    MEM_FREE(value);
}

#undef BUILTIN

// The functions ignore argc and index args directly, so the number in a row must cover the highest
// argument its function reads.
const BuiltinTableRow kFileAreaBuiltins[] = {
    {"file_exists", F_FileExists, 1},
    {"file_delete", F_FileDelete, 1},
    {"file_rename", F_FileRename, 2},
    {"file_copy", F_FileCopy, 2},
    {"directory_exists", F_DirectoryExists, 1},
    {"directory_create", F_DirectoryCreate, 1},
    {"directory_destroy", F_DirectoryDestroy, 1},
    {"file_find_first", F_FileFindFirst, 2},
    {"file_find_next", F_FileFindNext, 0},
    {"file_find_close", F_FileFindClose, 0},
    {"file_attributes", F_FileAttributes, 2},
    {"filename_name", F_FilenameName, 1},
    {"filename_path", F_FilenamePath, 1},
    {"filename_dir", F_FilenameDir, 1},
    {"filename_drive", F_FilenameDrive, 1},
    {"filename_ext", F_FilenameExt, 1},
    {"filename_change_ext", F_FilenameChangeExt, 2},
    {"execute_program", F_ExecuteProgram, 3},
    {"execute_shell", F_ExecuteShell, 2},
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
    {"environment_get_variable", F_EnvironmentGetVariable, 1},
};

} // namespace

// Clears without looking at g_searchActive, so code outside this group can call it in any state.
void FileBuiltins_EndSearch()
{
    g_found.Clear();
    g_searchActive = false;
}

void RegisterFileAreaBuiltins()
{
    // Registering again starts without a search left over from before.
    FileBuiltins_EndSearch();
    RegisterBuiltinTable(kFileAreaBuiltins);
}

// The http hook has to be set before RegisterFileBuiltins runs, which tests it once and skips that
// group when it is null.
FileFamilyHooks FileFamilies;

// Calling this again also closes the open file streams and ends the search, because the stream and
// area registrations reset their state first.
void RegisterFileBuiltins()
{
    RegisterFileStreamBuiltins();
    RegisterFileAreaBuiltins();
    RegisterIniBuiltins();
    if (FileFamilies.http)
        FileFamilies.http();
    RegisterDataFileBuiltins();
}
