// CSV reading and zip extraction.
#include "DataFiles.h"

#include "CDS_Grid.h"
#include "Console.h"
#include "DsSlots.h"
#include "FileAreas.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <zip.h>

#include <string>
#include <vector>

namespace {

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

// A name that stays inside the destination: relative, no "..", no backslash or
// drive.
bool SafeEntryName(const std::string& name)
{
    if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos ||
        (name.size() >= 2 && name[1] == ':'))
        return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos)
            end = name.size();
        if (name.compare(start, end - start, "..") == 0 && end - start == 2)
            return false;
        start = end + 1;
    }
    return true;
}

} // namespace

int32_t LoadCSV(const char* name)
{
    int64_t length = 0;
    uint8_t* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &length) : nullptr;
    if (!bytes && LoadSave_BundleFileExists(name))
        bytes = LoadSave_ReadBundleFile(name, &length);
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

int32_t ZipExtract(const char* zipPath, const char* destination)
{
    int error = 0;
    zip_t* archive = zip_open(zipPath, ZIP_RDONLY, &error);
    if (!archive) {
        DebugConsole->Output("Unable to open %s for decompression\n", zipPath);
        return 0;
    }
    const zip_int64_t entries = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* entryName = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_UNCHANGED);
        zip_stat_t info;
        if (!entryName || zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &info) != 0 ||
            !(info.valid & ZIP_STAT_SIZE) || info.size == 0)
            continue;
        const std::string name = entryName;
        if (!SafeEntryName(name)) {
            DebugConsole->Output("UNZIP: Skipping entry %s, which would be written outside %s\n", name.c_str(),
                                 destination);
            continue;
        }
        if (info.size > 0x7FFFFC00u)
            continue;
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file)
            continue;
        std::vector<uint8_t> data(static_cast<size_t>(info.size));
        zip_uint64_t done = 0;
        while (done < info.size) {
            const zip_int64_t n = zip_fread(file, data.data() + done, info.size - done);
            if (n <= 0) {
                DebugConsole->Output("read underflow detected\n");
                break;
            }
            done += static_cast<zip_uint64_t>(n);
        }
        zip_fclose(file);
        const std::string path = std::string(destination) + "/" + name;
        if (done != info.size ||
            !FileAreas_WriteWholeFile(path.c_str(), data.data(), static_cast<int64_t>(data.size())))
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o");
    }
    zip_close(archive);
    return static_cast<int32_t>(entries);
}
