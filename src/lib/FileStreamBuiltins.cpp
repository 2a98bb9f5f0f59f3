// Binary, text and legacy files: the handle tables over file streams and their
// built-ins. Every name goes through the file areas, the legacy ones included.
#include "FileStream.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RuntimeError.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace {

// Gives scripts numbered handles to open files and keeps the stream behind each one. An open
// function maps the name to a path, loads it with FileStream_Open and stores the stream in
// g_binary or g_text; reads and writes then look the handle up, check its mode or state, and work
// on the stream's buffer. Changes reach the disk when a stream is closed, by a close, a rewrite or
// File_CloseAll. The legacy functions take no handle and share entry 0 of g_text, so one such file
// is open at a time.
#define FILE_BUILTIN(name) void name(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// Scripts get handles 1 to 31, so at most 31 files of each kind are open at once; 0 is refused as
// a handle in both tables.
constexpr int32_t kFileHandles = 32;

// While open is true the stream is set; the handle checks rely on that and test open alone.
struct BinaryFile {
    // Where the file is read from (mode 0) and where it is written (the save
    // area, whatever mode).
    std::string path;
    // Kept apart from path because a file read from the bundle may later be rewritten, and that
    // has to go to the save area.
    std::string savePath;
    // The name as the script gave it, used in the message when a rewrite fails.
    std::string name;
    // 0 reads, 1 writes and 2 does both. Reading a byte is refused in mode 1, and writing one is
    // ignored in mode 0.
    int32_t mode = 0;
    FileStream* stream = nullptr;
    bool open = false;
};

// A closed entry is a free handle. Reading and writing exclude each other: a text handle serves
// only the direction it was opened for.
enum TextState : int32_t { kTextClosed = 0, kTextReading = 1, kTextWriting = 2 };

struct TextFile {
    std::string path;
    FileStream* stream = nullptr;
    int32_t state = kTextClosed;
};

BinaryFile g_binary[kFileHandles];
// Entry 0 is the legacy file.
TextFile g_text[kFileHandles];

// Callers still return by themselves after the message and do not count on it to end the call.
void Report(const char* message)
{
    ShowRuntimeError(message, false);
}

// Takes the pointer by reference so that the table entry itself is cleared and cannot be closed
// twice. Closing is also what writes a writable stream to disk.
void CloseStream(FileStream*& stream)
{
    FileStream_Close(stream);
    stream = nullptr;
}

// The save-area path when the file is there, else the bundle's, else "" (or the
// save-area path when newIsSave). "" for a save-area file that cannot be opened:
// read in its place, the bundle's file would be written back over it.
std::string ExistingPath(const char* name, bool newIsSave)
{
    // The order matters: a readable save file first, then a save file that is there but fails to
    // open, and the bundle only when neither applies.
    if (LoadSave_SaveFileExists(name))
        return FileAreas_SavePath(name);
    if (const int error = LoadSave_SaveFileOpenError(name)) {
        DebugConsole->Output("Cannot read %s: %s\n", FileAreas_SavePath(name).c_str(), std::strerror(error));
        return std::string();
    }
    if (LoadSave_BundleFileExists(name))
        return FileAreas_FindBundleFile(name);
    // With newIsSave the returned path names a file that was found in neither area, so the open
    // that follows must still handle a missing file.
    return newIsSave ? FileAreas_SavePath(name) : std::string();
}

// Whether something is at the path, readable or not: a file there that cannot be
// read is not replaced by the bundle's copy.
bool Occupied(const std::string& path)
{
    struct stat info {};
    // lstat looks at the entry itself, so a symbolic link whose target is gone still counts as
    // something there.
    return lstat(path.c_str(), &info) == 0;
}

// The save-area path of a file opened to be read and written (appended to, or
// binary mode 2): a bundle-only file is first copied whole into the save area;
// "" when it cannot be read or copied (the copy would stand for the file without
// its bytes).
std::string SaveCopyPath(const char* name)
{
    const std::string path = FileAreas_SavePath(name);
    if (path.empty())
        return path;
    EnsureFileDirectory(path.c_str());
    // The bundle is searched only when the save path is free; a file already there is used as it
    // stands and never overwritten by the bundle's copy.
    const std::string bundle = Occupied(path) ? std::string() : FileAreas_FindBundleFile(name);
    if (!bundle.empty()) {
        uint8_t* bytes = nullptr;
        int64_t length = 0;
        // The size limit is the one FileStream_Open uses, so a file that is copied can also be
        // loaded.
        const FileRead read = FileAreas_ReadForUpdate(bundle.c_str(), &bytes, &length, INT32_MAX - 1024);
        const bool copied = read == FileRead::read && FileAreas_WriteWholeFile(path.c_str(), bytes, length);
        MEM_FREE(bytes);
        // Three outcomes: read and written gives the path; read but not written, or not readable,
        // gives ""; a bundle file that turns out to be missing gives the path too, and the open
        // then starts an empty file.
        if (read != FileRead::missing && !copied)
            return std::string();
    }
    return path;
}

// ---- binary files ----

BinaryFile* OpenBinary(ScriptValue* args)
{
    const int32_t handle = ArgAsInt32(args, 0);
    // The range is tested before the table is indexed, so any number from a script can be passed
    // in.
    if (handle < 1 || handle >= kFileHandles || !g_binary[handle].open) {
        Report("File is not opened.");
        return nullptr;
    }
    return &g_binary[handle];
}

FILE_BUILTIN(F_FileBinOpen)
{
    (void)argc;
    // Stored first so that each failure below answers -1; the handle replaces it only once the
    // stream is open.
    ReturnReal(result, -1);
    const char* name = ArgAsString(args, 0);
    const int32_t mode = ArgAsInt32(args, 1);
    int32_t handle = 1;
    while (handle < kFileHandles && g_binary[handle].open)
        ++handle;
    // Reaching 32 means that handles 1 to 31 are all open. Otherwise the lowest free one is used,
    // so closed numbers come back.
    if (handle == kFileHandles) {
        Report("Cannot open another file (maximum exceeded).");
        return;
    }
    BinaryFile& file = g_binary[handle];
    if (file.stream)
        CloseStream(file.stream);
    // A write never lands in the bundle: a bundle-only file read and written
    // goes to the save area first.
    file.name = name;
    file.savePath = FileAreas_SavePath(name);
    // Mode 1 needs its directory made here, while SaveCopyPath makes its own for mode 2 and mode 0
    // writes nothing.
    if (mode == 1)
        EnsureFileDirectory(file.savePath.c_str());
    file.path = mode == 0 ? ExistingPath(name, true) : mode == 1 ? file.savePath : SaveCopyPath(name);
    const char* modes[] = {"rb", "wb", "rw"};
    // The mode is checked before it indexes modes. "rw" loads the file and leaves the position at
    // the start, so mode 2 overwrites from byte 0 unless the script seeks.
    file.stream = mode >= 0 && mode <= 2 && !file.path.empty() ? FileStream_Open(file.path.c_str(), modes[mode])
                                                               : nullptr;
    if (!file.stream) {
        DebugConsole->Output("Error opening binary file %s\n", name);
        return;
    }
    file.mode = mode;
    // Set last: after a failed open the entry still counts as free, and the next open overwrites
    // the names left in it.
    file.open = true;
    ReturnReal(result, handle);
}

FILE_BUILTIN(F_FileBinRewrite)
{
    (void)argc;
    (void)result;
    const int32_t handle = ArgAsInt32(args, 0);
    if (handle < 1 || handle >= kFileHandles || !g_binary[handle].open) {
        Report("Trying to rewrite unopened file.");
        return;
    }
    BinaryFile& file = g_binary[handle];
    // The old stream is closed, and written back if writable, before the new one opens. "wb+"
    // holds neither r nor a, so nothing is loaded and the file starts empty.
    CloseStream(file.stream);
    // Switches a file that was being read from the bundle over to the save area, so the rewrite
    // does not touch the bundle.
    file.path = file.savePath;
    EnsureFileDirectory(file.path.c_str());
    file.stream = file.path.empty() ? nullptr : FileStream_Open(file.path.c_str(), "wb+");
    if (!file.stream) {
        // Nothing to write to: the handle is closed rather than left dangling.
        DebugConsole->Output("Error opening binary file %s\n", file.name.c_str());
        file = BinaryFile{};
        return;
    }
    // From here on the handle is write-only, whatever mode it was opened in, and reading a byte
    // from it is refused.
    file.mode = 1;
}

FILE_BUILTIN(F_FileBinClose)
{
    (void)argc;
    (void)result;
    const int32_t handle = ArgAsInt32(args, 0);
    if (handle < 1 || handle >= kFileHandles || !g_binary[handle].open) {
        Report("Trying to close unopened file.");
        return;
    }
    BinaryFile& file = g_binary[handle];
    CloseStream(file.stream);
    // Resetting the entry frees the handle. It has to follow CloseStream, because clearing the
    // pointer first would lose both the stream and its unwritten data.
    file = BinaryFile{};
}

FILE_BUILTIN(F_FileBinPosition)
{
    (void)argc;
    if (BinaryFile* file = OpenBinary(args))
        ReturnReal(result, FileStream_Tell(file->stream));
}

FILE_BUILTIN(F_FileBinSize)
{
    (void)argc;
    if (BinaryFile* file = OpenBinary(args)) {
        // The size is found by moving to the end and back: at position 5 of a 20-byte file the
        // first seek returns 20 and the second restores 5.
        const int32_t position = FileStream_Tell(file->stream);
        const int32_t size = FileStream_Seek(file->stream, 0, 2);
        FileStream_Seek(file->stream, position, 0);
        ReturnReal(result, size);
    }
}

FILE_BUILTIN(F_FileBinSeek)
{
    (void)argc;
    (void)result;
    if (BinaryFile* file = OpenBinary(args))
        FileStream_Seek(file->stream, ArgAsInt32(args, 1), 0);
}

FILE_BUILTIN(F_FileBinReadByte)
{
    (void)argc;
    BinaryFile* file = OpenBinary(args);
    if (!file)
        return;
    uint8_t byte = 0;
    // The mode is tested first, so a refused read does not move the position. At the end of the
    // file no byte is read, which gives the same message and a 0.
    if (file->mode == 1 || FileStream_Read(file->stream, &byte, 1, 1) != 1) {
        Report("Error reading byte.");
        ReturnReal(result, 0);
        return;
    }
    ReturnReal(result, byte);
}

FILE_BUILTIN(F_FileBinWriteByte)
{
    (void)argc;
    (void)result;
    BinaryFile* file = OpenBinary(args);
    if (!file || file->mode == 0)
        return;
    // Only the low 8 bits are kept: 300 is written as 44 and -1 as 255.
    const auto byte = static_cast<uint8_t>(ArgAsInt32(args, 1));
    FileStream_Write(file->stream, &byte, 1, 1);
}

// ---- text files ----

// A free text handle in 1..31, or 0 after the message.
int32_t FreeTextHandle()
{
    // Starts at 1 because entry 0 belongs to the legacy file and must not be given to a script as
    // a handle.
    for (int32_t handle = 1; handle < kFileHandles; ++handle)
        if (g_text[handle].state == kTextClosed)
            return handle;
    Report("Cannot open another file (maximum exceeded).");
    return 0;
}

// Shared by the three opens by name. It leaves result alone on failure, so callers must have
// stored -1 before calling it.
void OpenText(ScriptValue* result, const std::string& path, const char* mode, int32_t state)
{
    const int32_t handle = FreeTextHandle();
    if (!handle)
        return;
    TextFile& file = g_text[handle];
    if (file.stream)
        CloseStream(file.stream);
    file.stream = FileStream_Open(path.c_str(), mode);
    if (!file.stream) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    file.path = path;
    // The state is what marks the handle as taken, so it is set only after the stream has opened;
    // a failed open leaves the handle free.
    file.state = state;
    ReturnReal(result, handle);
}

FILE_BUILTIN(F_FileTextOpenFromString)
{
    (void)argc;
    ReturnReal(result, -1);
    if (ValueKindOf(&args[0]) != VALUE_STRING) {
        DebugConsole->Output("ERROR!!! :: wrong type for filename\n");
        return;
    }
    const int32_t handle = FreeTextHandle();
    if (!handle)
        return;
    const char* text = ValueStringOrEmpty(&args[0]);
    TextFile& file = g_text[handle];
    if (file.stream)
        CloseStream(file.stream);
    // The stream is built by hand with no file name and no write-back, so closing it just frees
    // the memory. The text goes in as raw bytes, without line-end conversion.
    file.stream = new FileStream();
    file.stream->buffer = new Buffer_Standard();
    file.stream->buffer->WriteBytes(text, 1, static_cast<int32_t>(std::strlen(text)));
    // Writing leaves the position after the text; without going back to 0 the first read would not
    // begin at its start.
    file.stream->buffer->position = 0;
    file.stream->text = true;
    file.path = "FileFromString";
    file.state = kTextReading;
    ReturnReal(result, handle);
}

FILE_BUILTIN(F_FileTextOpenRead)
{
    (void)argc;
    ReturnReal(result, -1);
    const char* name = ArgAsString(args, 0);
    const std::string path = ExistingPath(name, false);
    if (path.empty()) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
        return;
    }
    OpenText(result, path, "rt", kTextReading);
}

FILE_BUILTIN(F_FileTextOpenWrite)
{
    (void)argc;
    // Also the answer when the name maps to no path, the one case here that returns without a
    // message.
    ReturnReal(result, -1);
    const std::string path = FileAreas_SavePath(ArgAsString(args, 0));
    if (path.empty())
        return;
    EnsureFileDirectory(path.c_str());
    // "w" carries no t, and needs none: the flag matters when loading a file, and line feeds are
    // converted in every mode.
    OpenText(result, path, "w", kTextWriting);
}

FILE_BUILTIN(F_FileTextOpenAppend)
{
    (void)argc;
    ReturnReal(result, -1);
    // An empty path means that the existing content could not be brought over; nothing is opened
    // then, as appending to an empty file would lose that content.
    const std::string path = SaveCopyPath(ArgAsString(args, 0));
    if (!path.empty())
        OpenText(result, path, "a+", kTextWriting);
}

FILE_BUILTIN(F_FileTextClose)
{
    (void)argc;
    (void)result;
    const int32_t handle = ArgAsInt32(args, 0);
    if (handle < 1 || handle >= kFileHandles) {
        Report("Trying to close text file that has not been opened.");
        return;
    }
    TextFile& file = g_text[handle];
    // A handle in range that is already closed passes silently, unlike the binary close, which
    // reports it.
    if (file.state != kTextClosed) {
        file.path.clear();
        CloseStream(file.stream);
    }
    file.state = kTextClosed;
}

TextFile* TextFor(ScriptValue* args, int32_t state, const char* message)
{
    const int32_t handle = ArgAsInt32(args, 0);
    // The state must match exactly, so a handle open for writing is refused here when a read asks
    // for it.
    if (handle < 1 || handle >= kFileHandles || g_text[handle].state != state || !g_text[handle].stream) {
        Report(message);
        return nullptr;
    }
    return &g_text[handle];
}

TextFile* Reading(ScriptValue* args)
{
    return TextFor(args, kTextReading, "File is not opened for reading.");
}

TextFile* Writing(ScriptValue* args)
{
    return TextFor(args, kTextWriting, "File not opened for writing.");
}

FILE_BUILTIN(F_FileTextReadString)
{
    (void)argc;
    // The answer for a bad handle. It also means that result already holds a string when the real
    // text is ready.
    ReturnString(result, "");
    TextFile* file = Reading(args);
    if (!file)
        return;
    std::string text;
    text.reserve(1024);
    while (!FileStream_Eof(file->stream)) {
        const int32_t c = FileStream_GetChar(file->stream);
        if (c == '\r' || c == '\n') {
            // Steps back so that the line end stays unread. In "ab\r\ncd" this returns "ab" and
            // stops at position 2, and calling it again returns "" until file_text_readln moves
            // past the line.
            FileStream_Seek(file->stream, -1, 1);
            break;
        }
        // Bytes of value 255 are left out of the text.
        if (c != 255)
            text += static_cast<char>(c);
    }
    // Releases the "" stored at the top before the new string takes its place.
    FreeValuePayload(result);
    ReturnString(result, text.c_str());
}

FILE_BUILTIN(F_FileTextReadReal)
{
    (void)argc;
    ReturnReal(result, 0);
    if (TextFile* file = Reading(args)) {
        double number = 0;
        // Line ends count as white space, so a number on a later line is found too. Without a
        // number the answer is 0.
        FileStream_ReadReal(file->stream, &number);
        ReturnReal(result, number);
    }
}

FILE_BUILTIN(F_FileTextReadln)
{
    (void)argc;
    ReturnString(result, "");
    TextFile* file = Reading(args);
    if (!file)
        return;
    std::string text;
    while (!FileStream_Eof(file->stream)) {
        const int32_t c = FileStream_GetChar(file->stream);
        // The line end is part of the answer: after "ab" has been read from "ab\r\ncd", this
        // returns "\r\n" and leaves the position at 4, on the "c". The end is tested before each
        // read, so no filler 255 is added.
        text += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    FreeValuePayload(result);
    ReturnString(result, text.c_str());
}

FILE_BUILTIN(F_FileTextEof)
{
    (void)argc;
    if (TextFile* file = Reading(args))
        ReturnReal(result, FileStream_Eof(file->stream) ? 1 : 0);
}

FILE_BUILTIN(F_FileTextEoln)
{
    (void)argc;
    if (TextFile* file = Reading(args))
        ReturnReal(result, FileStream_Eoln(file->stream) ? 1 : 0);
}

FILE_BUILTIN(F_FileTextWriteString)
{
    (void)argc;
    (void)result;
    if (TextFile* file = Writing(args))
        FileStream_WriteString(file->stream, ArgAsString(args, 1));
}

FILE_BUILTIN(F_FileTextWriteReal)
{
    (void)argc;
    (void)result;
    if (TextFile* file = Writing(args)) {
        char text[64];
        // %g keeps six significant digits, so 3.14159265 is written as "3.14159 " and 1234567 as
        // "1.23457e+06 ". The trailing space separates numbers written one after another, so that
        // file_text_read_real can read them singly.
        std::snprintf(text, sizeof text, "%g ", ArgAsReal(args, 1));
        FileStream_WriteString(file->stream, text);
    }
}

FILE_BUILTIN(F_FileTextWriteln)
{
    (void)argc;
    (void)result;
    if (TextFile* file = Writing(args))
        FileStream_WriteString(file->stream, "\n");
}

// ---- the legacy file ----
// Mapped like the other files (read: save area, then bundle; write: the save
// area), and kept in a text stream so that its line ends match the text files':
// writes store CR LF, reads take CR LF as LF.

TextFile& Legacy()
{
    return g_text[0];
}

// Does no harm when nothing is open, which lets each legacy open call it first.
void LegacyClose()
{
    TextFile& file = Legacy();
    if (file.state != kTextClosed)
        CloseStream(file.stream);
    file.path.clear();
    file.state = kTextClosed;
}

void LegacyOpen(const std::string& path, const char* mode, int32_t state)
{
    if (path.empty())
        return;
    // Counts on the caller having run LegacyClose. A failed open leaves the entry closed, and the
    // next read or write reports it.
    FileStream* stream = FileStream_Open(path.c_str(), mode);
    if (!stream)
        return;
    Legacy().stream = stream;
    Legacy().path = path;
    Legacy().state = state;
}

FILE_BUILTIN(F_FileOpenRead)
{
    (void)argc;
    (void)result;
    // Closing comes before the path lookup on purpose: a file just written by the legacy calls
    // reaches the disk here, so it can be found and read back at once.
    LegacyClose();
    const char* name = ArgAsString(args, 0);
    LegacyOpen(ExistingPath(name, false), "rt", kTextReading);
}

FILE_BUILTIN(F_FileOpenWrite)
{
    (void)argc;
    (void)result;
    LegacyClose();
    const char* name = ArgAsString(args, 0);
    // An empty name goes straight to the error instead of being mapped to a path.
    const std::string path = *name ? FileAreas_SavePath(name) : std::string();
    if (path.empty()) {
        Report("Error opening file for writing.");
        return;
    }
    EnsureFileDirectory(path.c_str());
    LegacyOpen(path, "w+", kTextWriting);
}

FILE_BUILTIN(F_FileOpenAppend)
{
    (void)argc;
    (void)result;
    // Closing first puts the old file's data on disk before SaveCopyPath looks at the save area,
    // so reopening the same file to append keeps what was just written.
    LegacyClose();
    const char* name = ArgAsString(args, 0);
    const std::string path = *name ? SaveCopyPath(name) : std::string();
    if (path.empty()) {
        Report("Error opening file for appending.");
        return;
    }
    LegacyOpen(path, "a+", kTextWriting);
}

FILE_BUILTIN(F_FileClose)
{
    (void)argc;
    (void)args;
    (void)result;
    LegacyClose();
}

FileStream* LegacyReading()
{
    // The state alone is tested, because LegacyOpen sets the stream and state together and
    // LegacyClose clears both.
    if (Legacy().state != kTextReading) {
        Report("File not opened for reading.");
        return nullptr;
    }
    return Legacy().stream;
}

FileStream* LegacyWriting()
{
    if (Legacy().state != kTextWriting) {
        Report("File not opened for writing.");
        return nullptr;
    }
    return Legacy().stream;
}

// The next character with CR LF read as LF; -1 at the end.
int32_t LegacyGetChar(FileStream* stream)
{
    if (FileStream_Eof(stream))
        return -1;
    const int32_t c = FileStream_GetChar(stream);
    // The end is tested again before peeking at the next byte, since the carriage return may be
    // the last one. A lone carriage return is returned unchanged.
    if (c == '\r' && !FileStream_Eof(stream) && stream->buffer->data[stream->buffer->position] == '\n')
        return FileStream_GetChar(stream);
    return c;
}

FILE_BUILTIN(F_FileReadString)
{
    (void)argc;
    (void)args;
    ReturnString(result, "");
    FileStream* stream = LegacyReading();
    if (!stream)
        return;
    std::string text;
    // The length is tested before a character is taken, so at 1023 the rest stays unread for the
    // next call.
    for (int32_t c; text.size() < 1023 && (c = LegacyGetChar(stream)) >= 0;) {
        // The line end has been consumed by now, unlike in file_text_read_string: "ab\r\ncd" gives
        // "ab" on the first call and "cd" on the second.
        if (c == '\n' || c == '\r')
            break;
        text += static_cast<char>(c);
    }
    FreeValuePayload(result);
    ReturnString(result, text.c_str());
}

FILE_BUILTIN(F_FileReadReal)
{
    (void)argc;
    (void)args;
    ReturnReal(result, 0);
    if (FileStream* stream = LegacyReading()) {
        double number = 0;
        FileStream_ReadReal(stream, &number);
        ReturnReal(result, number);
    }
}

FILE_BUILTIN(F_FileReadln)
{
    (void)argc;
    (void)args;
    ReturnString(result, "");
    FileStream* stream = LegacyReading();
    if (!stream)
        return;
    std::string text;
    for (int32_t c; text.size() < 1023 && (c = LegacyGetChar(stream)) >= 0;) {
        // The line feed is kept, so "ab\r\n" comes back as "ab\n". A lone carriage return is added
        // to the text and does not end the line. The 1023 limit applies here as well.
        text += static_cast<char>(c);
        if (c == '\n')
            break;
    }
    FreeValuePayload(result);
    ReturnString(result, text.c_str());
}

FILE_BUILTIN(F_FileEof)
{
    (void)argc;
    (void)args;
    if (FileStream* stream = LegacyReading())
        ReturnReal(result, FileStream_Eof(stream) ? 1 : 0);
}

FILE_BUILTIN(F_FileWriteString)
{
    (void)argc;
    (void)result;
    if (FileStream* stream = LegacyWriting())
        FileStream_WriteString(stream, ArgAsString(args, 0));
}

FILE_BUILTIN(F_FileWriteReal)
{
    (void)argc;
    (void)result;
    if (FileStream* stream = LegacyWriting()) {
        // The largest double has 309 digits before the point, so with a sign, the point and four
        // decimals it needs 315 characters and fits.
        char text[400];
        // Right-aligned in 10 places with four decimals: 3.14159 becomes four spaces and "3.1416".
        // No separator follows, so a value that fills the width runs into the text before it.
        std::snprintf(text, sizeof text, "%10.4f", ArgAsReal(args, 0));
        FileStream_WriteString(stream, text);
    }
}

FILE_BUILTIN(F_FileWriteln)
{
    (void)argc;
    (void)args;
    (void)result;
    if (FileStream* stream = LegacyWriting())
        FileStream_WriteString(stream, "\n");
}

// As argc goes unchecked in these functions, the number in a row must cover the highest argument
// index its function reads.
const BuiltinTableRow kFileStreamBuiltins[] = {
    {"file_bin_open", F_FileBinOpen, 2},
    {"file_bin_rewrite", F_FileBinRewrite, 1},
    {"file_bin_close", F_FileBinClose, 1},
    {"file_bin_position", F_FileBinPosition, 1},
    {"file_bin_size", F_FileBinSize, 1},
    {"file_bin_seek", F_FileBinSeek, 2},
    {"file_bin_read_byte", F_FileBinReadByte, 1},
    {"file_bin_write_byte", F_FileBinWriteByte, 2},
    {"file_text_open_from_string", F_FileTextOpenFromString, 1},
    {"file_text_open_read", F_FileTextOpenRead, 1},
    {"file_text_open_write", F_FileTextOpenWrite, 1},
    {"file_text_open_append", F_FileTextOpenAppend, 1},
    {"file_text_close", F_FileTextClose, 1},
    {"file_text_read_string", F_FileTextReadString, 1},
    {"file_text_read_real", F_FileTextReadReal, 1},
    {"file_text_readln", F_FileTextReadln, 1},
    {"file_text_eof", F_FileTextEof, 1},
    {"file_text_eoln", F_FileTextEoln, 1},
    {"file_text_write_string", F_FileTextWriteString, 2},
    {"file_text_write_real", F_FileTextWriteReal, 2},
    {"file_text_writeln", F_FileTextWriteln, 1},
    {"file_open_read", F_FileOpenRead, 1},
    {"file_open_write", F_FileOpenWrite, 1},
    {"file_open_append", F_FileOpenAppend, 1},
    {"file_close", F_FileClose, 0},
    {"file_read_string", F_FileReadString, 0},
    {"file_read_real", F_FileReadReal, 0},
    {"file_readln", F_FileReadln, 0},
    {"file_eof", F_FileEof, 0},
    {"file_write_string", F_FileWriteString, 1},
    {"file_write_real", F_FileWriteReal, 1},
    {"file_writeln", F_FileWriteln, 0},
};

} // namespace

void RegisterFileStreamBuiltins()
{
    // Registering again first writes back and closes whatever is open, so handles from before stop
    // being valid.
    File_CloseAll();
    RegisterBuiltinTable(kFileStreamBuiltins);
}

void File_CloseAll()
{
    // Text files are written back as well as binary ones: nothing written is lost.
    for (BinaryFile& file : g_binary) {
        if (file.stream)
            CloseStream(file.stream);
        // Resetting each entry after its close frees all the handles, and numbering starts at 1
        // again.
        file = BinaryFile{};
    }
    // Covers the legacy file too, since it lives in entry 0 of this table.
    for (TextFile& file : g_text) {
        if (file.stream)
            CloseStream(file.stream);
        file = TextFile{};
    }
}
