// CSV reading and zip extraction.
#include "DataFiles.h"

#include "CDS_Grid.h"
#include "Console.h"
#include "DsSlots.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

// libzip, and the crypto library it brings (1.4 MB resident), are loaded at the
// first extraction instead of at every start; kept to the process's end.
struct ZipLibrary {
    decltype(&zip_open) open = nullptr;
    decltype(&zip_get_num_entries) numEntries = nullptr;
    decltype(&zip_get_name) getName = nullptr;
    decltype(&zip_stat_init) statInit = nullptr;
    decltype(&zip_stat_index) statIndex = nullptr;
    decltype(&zip_fopen_index) fopenIndex = nullptr;
    decltype(&zip_fread) fread = nullptr;
    decltype(&zip_fclose) fclose = nullptr;
    decltype(&zip_close) close = nullptr;
    std::string failure; // empty when every function was found
};

template <typename Function>
void Resolve(void* library, const char* name, Function* function, std::string* failure)
{
    *function = reinterpret_cast<Function>(dlsym(library, name));
    if (!*function && failure->empty())
        *failure = std::string("libzip has no ") + name;
}

const ZipLibrary& Zip()
{
    static const ZipLibrary library = [] {
        ZipLibrary loaded;
        void* handle = dlopen("libzip.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* why = dlerror();
            loaded.failure = std::string("libzip could not be loaded: ") + (why ? why : "libzip.so.4");
            return loaded;
        }
        Resolve(handle, "zip_open", &loaded.open, &loaded.failure);
        Resolve(handle, "zip_get_num_entries", &loaded.numEntries, &loaded.failure);
        Resolve(handle, "zip_get_name", &loaded.getName, &loaded.failure);
        Resolve(handle, "zip_stat_init", &loaded.statInit, &loaded.failure);
        Resolve(handle, "zip_stat_index", &loaded.statIndex, &loaded.failure);
        Resolve(handle, "zip_fopen_index", &loaded.fopenIndex, &loaded.failure);
        Resolve(handle, "zip_fread", &loaded.fread, &loaded.failure);
        Resolve(handle, "zip_fclose", &loaded.fclose, &loaded.failure);
        Resolve(handle, "zip_close", &loaded.close, &loaded.failure);
        return loaded;
    }();
    return library;
}

bool IsBreak(char c)
{
    return c == '\r' || c == '\n';
}

// The line count: a CR, an LF or the pair ends a line; a last line without an
// end counts.
int32_t CountLines(const char* text, int64_t length)
{
    int32_t lines = 0;
    bool afterCR = false;
    for (int64_t i = 0; i < length; ++i) {
        if (text[i] == '\r') {
            if (!afterCR)
                ++lines;
            afterCR = true;
        } else if (text[i] == '\n') {
            if (!afterCR)
                ++lines;
        } else {
            afterCR = false;
        }
    }
    return afterCR ? lines : lines + 1;
}

// The non-empty lines, at most count of them, and an empty last one when the
// text ends with a line break and there is room.
std::vector<std::string> SplitLines(const char* text, int64_t length, int32_t count)
{
    std::vector<std::string> lines;
    int64_t i = 0;
    while (i < length && static_cast<int32_t>(lines.size()) < count) {
        if (IsBreak(text[i])) {
            ++i;
            continue;
        }
        const int64_t start = i;
        while (i < length && !IsBreak(text[i]))
            ++i;
        lines.emplace_back(text + start, static_cast<size_t>(i - start));
    }
    if (length > 0 && IsBreak(text[length - 1]) && static_cast<int32_t>(lines.size()) < count)
        lines.emplace_back();
    return lines;
}

int32_t CountFields(const std::string& line)
{
    int32_t fields = 1;
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (!quoted && (i == 0 || line[i - 1] == ','))
                quoted = true;
            else if (quoted && (i + 1 == line.size() || line[i + 1] == ','))
                quoted = false;
        } else if (c == ',' && !quoted) {
            ++fields;
        }
    }
    return fields;
}

std::vector<std::string> ParseFields(const std::string& line)
{
    std::vector<std::string> fields(1);
    bool quoted = false;
    bool held = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        const bool fieldStart = i == 0 || line[i - 1] == ',';
        if (c == ',' && !quoted) {
            fields.emplace_back();
        } else if (c == '"' && !quoted && fieldStart) {
            quoted = true;
        } else if (c == '"' && quoted && (i + 1 == line.size() || line[i + 1] == ',')) {
            quoted = false;
        } else if (c == '"') {
            if (held)
                fields.back() += '"';
            held = !held;
        } else {
            fields.back() += c;
        }
    }
    return fields;
}

constexpr int64_t kCsvCellsPerByte = 4;
constexpr int64_t kCsvCellAllowance = int64_t{1} << 20;

constexpr size_t kEntryNameLimit = 1023;
constexpr size_t kZipChunk = 64 * 1024;

ZipLimits g_zipLimits;

// Why the entry's name may not be written under the destination, or null when it
// may: it must stay inside it (relative, no "..", no backslash, no drive) and name
// a file.
const char* EntryNameFault(const char* name)
{
    const size_t length = std::strlen(name);
    if (length == 0)
        return "an empty name";
    if (length > kEntryNameLimit)
        return "a name longer than 1023 bytes";
    if (name[0] == '/')
        return "an absolute name";
    if (std::strchr(name, '\\'))
        return "a backslash in the name";
    if (name[length - 1] == '/')
        return "a directory entry";
    if (length >= 2 && name[1] == ':')
        return "a drive letter";
    for (const char* start = name;;) {
        const char* end = std::strchr(start, '/');
        const size_t size = end ? static_cast<size_t>(end - start) : std::strlen(start);
        if (size == 2 && start[0] == '.' && start[1] == '.')
            return "a \"..\" component";
        if (!end)
            break;
        start = end + 1;
    }
    return nullptr;
}

} // namespace

int32_t LoadCSV(const char* name)
{
    int64_t length = 0;
    uint8_t* bytes = LoadSave_ReadSaveOrBundleFile(name, &length);
    if (!bytes)
        return -1;
    const auto* text = reinterpret_cast<const char*>(bytes);
    const int32_t lineCount = CountLines(text, length);
    const std::vector<std::string> lines = length > 0 ? SplitLines(text, length, lineCount) : std::vector<std::string>{};
    MEM_FREE(bytes);
    if (lines.empty())
        return -1;
    const int32_t width = CountFields(lines[0]);
    if (!CDS_Grid::SizeAllowed(width, lineCount))
        return -1;
    // The grid is the first line's fields by the line count, so a short text can
    // claim a huge one (a long first line over many short ones). A file whose lines
    // are alike has fewer cells than bytes: beyond four a byte and a fixed allowance
    // the text is refused before any cell is made.
    const int64_t cells = static_cast<int64_t>(width) * lineCount;
    if (cells > kCsvCellsPerByte * length + kCsvCellAllowance) {
        DebugConsole->Output("load_csv: %s would make a grid of %d x %d cells from %lld bytes; not loaded\n", name,
                             width, lineCount, static_cast<long long>(length));
        return -1;
    }
    DsMutexLock hold;
    const int32_t handle = DsGrid_Create(width, lineCount);
    CDS_Grid* grid = DsGrids.Get(handle);
    if (!grid)
        return -1;
    for (int32_t row = 0; row < static_cast<int32_t>(lines.size()) && row < lineCount; ++row) {
        const std::vector<std::string> fields = ParseFields(lines[static_cast<size_t>(row)]);
        for (int32_t column = 0; column < static_cast<int32_t>(fields.size()) && column < width; ++column) {
            ScriptValue value;
            MakeStringValue(&value, fields[static_cast<size_t>(column)].c_str());
            grid->SetCell(column, row, &value);
            FreeValuePayload(&value);
        }
    }
    return handle;
}

void ZipExtract_SetLimits(ZipLimits limits)
{
    g_zipLimits = limits;
}

ZipLimits ZipExtract_Limits()
{
    return g_zipLimits;
}

int32_t ZipExtract(const char* zipPath, const char* destination)
{
    int error = 0;
    const ZipLibrary& zip = Zip();
    if (!zip.failure.empty()) {
        DebugConsole->Output("Unable to open %s for decompression: %s\n", zipPath ? zipPath : "", zip.failure.c_str());
        return 0;
    }
    zip_t* archive = zipPath && destination ? zip.open(zipPath, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        DebugConsole->Output("Unable to open %s for decompression\n", zipPath ? zipPath : "");
        return 0;
    }
    const ZipLimits limits = g_zipLimits;
    uint64_t written = 0;
    std::vector<uint8_t> chunk(kZipChunk);
    const zip_int64_t entries = zip.numEntries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* name = zip.getName(archive, index, ZIP_FL_UNCHANGED);
        zip_stat_t info;
        zip.statInit(&info);
        if (!name || zip.statIndex(archive, index, ZIP_FL_UNCHANGED, &info) != 0 || !(info.valid & ZIP_STAT_SIZE))
            continue;
        if (const char* fault = EntryNameFault(name)) {
            DebugConsole->Output("UNZIP: entry \"%.1023s\" not written: %s\n", name, fault);
            continue;
        }
        if (info.size == 0)
            continue;
        // The stated size is only checked here; the bytes are counted as they come.
        const uint64_t room = std::min(limits.entryBytes, limits.totalBytes - std::min(written, limits.totalBytes));
        if (info.size > room) {
            DebugConsole->Output("UNZIP: entry \"%s\" not written: its %llu bytes would pass the limit of %llu "
                                 "bytes per entry or %llu bytes per archive\n",
                                 name, static_cast<unsigned long long>(info.size),
                                 static_cast<unsigned long long>(limits.entryBytes),
                                 static_cast<unsigned long long>(limits.totalBytes));
            continue;
        }
        // Opened by index, not by name: names may differ only in letter case.
        zip_file_t* file = zip.fopenIndex(archive, index, 0);
        if (!file) {
            DebugConsole->Output("UNZIP: entry \"%s\" not written: it cannot be read\n", name);
            continue;
        }
        uint64_t done = 0;
        bool underflow = false;
        const std::string path = std::string(destination) + "/" + name;
        // Streamed through a fixed chunk: memory does not follow the entry's size.
        const bool ok = FileAreas_WriteFileFrom(path.c_str(), [&](uint8_t** piece) -> int64_t {
            if (done == info.size)
                return 0;
            const zip_int64_t n =
                zip.fread(file, chunk.data(), static_cast<zip_uint64_t>(std::min<uint64_t>(kZipChunk, info.size - done)));
            if (n <= 0) {
                underflow = true;
                return -1;
            }
            done += static_cast<uint64_t>(n);
            *piece = chunk.data();
            return n;
        });
        zip.fclose(file);
        if (underflow)
            DebugConsole->Output("read underflow detected\n");
        else if (!ok)
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
        written += done;
    }
    zip.close(archive);
    return static_cast<int32_t>(entries);
}
