// Unpacking a zip archive into a directory through the save-area writer, and the
// screen snapshot. Entry names come from the archive, so each is checked before
// it names a file: no absolute names, no ".." and no backslashes, no directories,
// nothing that would leave the destination; and an entry's stated size is never
// trusted for more than a cap.
#include "Commands.h"

#include "Console.h"
#include "RuntimeError.h"

#include <zip.h>

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

CommandHookTable CommandHooks;

namespace {

constexpr size_t kNameLimit = 1023;
constexpr size_t kChunk = 64 * 1024;
// Beyond this an entry is not unpacked: its stated size decides nothing else.
constexpr uint64_t kEntryCap = uint64_t{1} << 30;

// Why the name may not be written under the destination, or null when it may.
const char* NameFault(const char* name)
{
    const size_t length = std::strlen(name);
    if (length == 0)
        return "an empty name";
    if (length > kNameLimit)
        return "a name longer than 1023 bytes";
    if (name[0] == '/')
        return "an absolute name";
    if (std::strchr(name, '\\'))
        return "a backslash in the name";
    if (name[length - 1] == '/')
        return "a directory entry";
    if (length >= 2 && name[1] == ':')
        return "a drive letter";
    // Component by component: ".." could climb out of the destination.
    const char* start = name;
    while (true) {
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

// The entry's bytes, read in chunks up to what it states (and the cap); false on a
// short read or a read error.
bool ReadEntry(zip_t* archive, const char* name, uint64_t stated, std::vector<uint8_t>* out)
{
    zip_file_t* file = zip_fopen(archive, name, ZIP_FL_NOCASE);
    if (!file)
        return false;
    out->clear();
    bool ok = true;
    while (out->size() < stated) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, stated - out->size()));
        const size_t at = out->size();
        out->resize(at + want);
        const zip_int64_t got = zip_fread(file, out->data() + at, want);
        if (got <= 0) {
            out->resize(at);
            ok = false;
            break;
        }
        out->resize(at + static_cast<size_t>(got));
    }
    zip_fclose(file);
    return ok && out->size() == stated;
}

} // namespace

int32_t Command_Unzip(const char* zipPath, const char* destinationDirectory)
{
    int error = 0;
    zip_t* archive = zipPath ? zip_open(zipPath, 0, &error) : nullptr;
    if (!archive) {
        DebugConsole->Output("Unable to open %s for decompression\n", zipPath ? zipPath : "");
        return 0;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    const std::string destination = destinationDirectory ? destinationDirectory : "";
    std::vector<uint8_t> data;
    for (zip_int64_t i = 0; i < count; ++i) {
        const char* name = zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
        if (!name)
            continue;
        if (const char* fault = NameFault(name)) {
            DebugConsole->Output("UNZIP: entry \"%.1023s\" not written: %s\n", name, fault);
            continue;
        }
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat(archive, name, ZIP_FL_NOCASE, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE))
            continue;
        if (stat.size == 0)
            continue;
        if (stat.size > kEntryCap) {
            DebugConsole->Output("UNZIP: entry \"%s\" not written: it states more bytes than an entry may hold\n",
                                 name);
            continue;
        }
        if (!ReadEntry(archive, name, stat.size, &data)) {
            DebugConsole->Output("read underflow detected\n");
            continue;
        }
        const std::string path = destination + "/" + name;
        if (!CommandHooks.writeSaveFile || !CommandHooks.writeSaveFile(path.c_str(), data.data(), data.size()))
            DebugConsole->Output("UNZIP: Failed to write compressed file entry :o\n");
    }
    zip_close(archive);
    return static_cast<int32_t>(count);
}

void Command_ScreenSave(const char* fileName)
{
    if (!fileName || !*fileName) {
        ShowRuntimeError("Trying to save screen to empty image file name.", false);
        return;
    }
    if (!CommandHooks.windowSize || !CommandHooks.readScreen || !CommandHooks.writePng)
        return;
    int32_t width = 0;
    int32_t height = 0;
    CommandHooks.windowSize(&width, &height);
    if (width <= 0 || height <= 0)
        return;
    // The read-back is R, G, B, A already, as the writer takes it: no swap.
    uint8_t* pixels = CommandHooks.readScreen(0, 0, width, height);
    if (!pixels)
        return;
    CommandHooks.writePng(fileName, pixels, width, height);
    if (CommandHooks.freePixels)
        CommandHooks.freePixels(pixels);
}
