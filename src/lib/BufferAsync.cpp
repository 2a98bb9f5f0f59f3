// Asynchronous buffer saves and loads in named groups. The file work runs once
// in the request pump on the main thread; the completion delivers other event 72
// with {"id", "status", "error"}.
#include "BufferAsync.h"

#include "ArgGetters.h"
#include "BufferHooks.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

// The buffer as it was when the load was asked for: one that takes its index
// after it went is neither loaded into nor loses a hold of its own.
struct LoadEntry {
    BufferRef buffer;
    std::string file;
    int32_t size;
    int32_t offset;
};

struct SaveEntry {
    std::string file;
    std::vector<uint8_t> bytes;
};

struct GroupOptions {
    std::string subtitle;
    std::string slotTitle;
    bool showDialog = false;
    int32_t savePadIndex = 0;
    int32_t saveSlotSize = 0;
    int32_t outOfSpaceMessage = 0;
    int32_t accountIndex = -1;
};

std::optional<std::string> g_group;
std::vector<LoadEntry> g_loads;
std::vector<SaveEntry> g_saves;
GroupOptions g_options;

// Lowers the hold a load entry took on its buffer, with the lines for the cases
// that should not happen.
void ReleaseHold(const BufferRef& ref)
{
    const int32_t index = ref.index;
    Buffer_Standard* buffer = Buffer_GetByRef(ref);
    if (!buffer) {
        if (index < 0 || index >= Buffer_TableCapacity())
            DebugConsole->Output("Attempting to dec buffer ref count on buffer with invalid index %d\n", index);
        else
            DebugConsole->Output("Attempting to dec buffer ref count on buffer that doesn't exist index: %d\n", index);
        return;
    }
    if (--buffer->inUseCount < 0) {
        DebugConsole->Output("Decrementing buffer ref count to less than zero\n");
        buffer->inUseCount = 0;
    }
}

class AsyncSaveLoadJob final : public AsyncJob {
public:
    AsyncSaveLoadJob(std::vector<LoadEntry> loads, std::vector<SaveEntry> saves, std::string group)
        : m_loads(std::move(loads)), m_saves(std::move(saves)), m_group(std::move(group))
    {
    }

    ~AsyncSaveLoadJob() override
    {
        // Dropped at shutdown before its completion: the holds go too.
        if (!m_completed)
            for (const LoadEntry& entry : m_loads)
                if (Buffer_Standard* buffer = Buffer_GetByRef(entry.buffer))
                    buffer->inUseCount = std::max(0, buffer->inUseCount - 1);
    }

    void Process() override
    {
        if (m_saves.empty())
            ProcessLoads();
        else
            ProcessSaves();
    }

    int32_t Complete(int32_t requestId, int32_t* asyncLoad) override
    {
        m_completed = true;
        for (const LoadEntry& entry : m_loads)
            ReleaseHold(entry.buffer);
        const DsMapTriple triples[] = {
            {"id", static_cast<double>(requestId), nullptr},
            {"status", static_cast<double>(m_status), nullptr},
            {"error", static_cast<double>(m_error), nullptr},
        };
        *asyncLoad = DsMap_CreateFromTriples(3, triples);
        return 72;
    }

private:
    // The job's own holds must not stop its loads from growing their buffers.
    void SetOwnHolds(int32_t change)
    {
        for (const LoadEntry& entry : m_loads)
            if (Buffer_Standard* buffer = Buffer_GetByRef(entry.buffer))
                buffer->inUseCount += change;
    }

    void ProcessLoads()
    {
        SetOwnHolds(-1);
        for (const LoadEntry& entry : m_loads) {
            // Gone since it was asked for (by a way past its hold): nothing loaded.
            Buffer_Standard* buffer = Buffer_GetByRef(entry.buffer);
            if (!buffer) {
                m_status = 0;
                continue;
            }
            int64_t length = 0;
            // The group's file, else the plain name; a file there that cannot be
            // read ends the search (the next one would stand in for it).
            bool unreadable = false;
            const std::string grouped = m_group + "/" + entry.file;
            uint8_t* bytes = LoadSave_ReadSaveOrBundleFile(grouped.c_str(), &length, &unreadable);
            if (!bytes && !unreadable)
                bytes = LoadSave_ReadSaveOrBundleFile(entry.file.c_str(), &length);
            if (!bytes || length > INT32_MAX - 1024) {
                MEM_FREE(bytes);
                m_status = 0;
                continue;
            }
            Buffer_CopyMemory(buffer, bytes, static_cast<int32_t>(length), 0, entry.size, entry.offset, true, false,
                              false);
            MEM_FREE(bytes);
        }
        SetOwnHolds(1);
    }

    void ProcessSaves()
    {
        if (FileAreas_SavePath(m_group.c_str()).empty()) {
            DebugConsole->Output("Buffer group %s has no place in the save area\n", m_group.c_str());
            m_status = 0;
            return;
        }
        for (const SaveEntry& entry : m_saves) {
            const std::string name = m_group + "/" + entry.file;
            if (!LoadSave_WriteSaveFile(name.c_str(), entry.bytes.data(), static_cast<int64_t>(entry.bytes.size())))
                m_status = 0;
        }
    }

    std::vector<LoadEntry> m_loads;
    std::vector<SaveEntry> m_saves;
    std::string m_group;
    int32_t m_status = 1;
    int32_t m_error = 0;
    bool m_completed = false;
};

// Starts the pending list of one kind under the group's name; both pending lists
// end up empty. The request id, or -1. Whether the group came from a group call
// changes nothing here: the job reads and writes the same files either way.
int32_t AsyncSaveLoad_Start(bool isSave, const std::string& group, bool)
{
    std::vector<LoadEntry> loads = std::move(g_loads);
    std::vector<SaveEntry> saves = std::move(g_saves);
    g_loads.clear();
    g_saves.clear();
    if (isSave)
        loads.clear();
    else
        saves.clear();
    if (!isSave && loads.size() > 1) {
        int32_t inBundle = 0;
        for (const LoadEntry& entry : loads) {
            DebugConsole->Output("LOAD: checking file %s\n", entry.file.c_str());
            const std::string grouped = group + "/" + entry.file;
            if (LoadSave_BundleFileExists(grouped.c_str()) || LoadSave_BundleFileExists(entry.file.c_str()))
                ++inBundle;
        }
        const auto count = static_cast<int32_t>(loads.size());
        DebugConsole->Output("LOAD: numFiles %d, numBundleFiles %d\n", count, inBundle);
        if (inBundle > 0 && inBundle < count) {
            for (const LoadEntry& entry : loads)
                ReleaseHold(entry.buffer);
            RaiseRuntimeError("Do not mix buffer loads from bundle and savedata in one group.");
            return -1;
        }
    }
    return AsyncJob_Start(new AsyncSaveLoadJob(std::move(loads), std::move(saves), group));
}

// Outside a group a request starts at once in the group "default".
int32_t StartUnlessGrouped(bool isSave)
{
    if (g_group)
        return -1;
    return AsyncSaveLoad_Start(isSave, "default", false);
}

bool BadGroupName(const char* name)
{
    return std::strpbrk(name, " \t\r\n\\/") != nullptr;
}

// A directory inside the temporary directory or the save area.
bool AllowedTemporaryLocation(const std::string& full)
{
    char* temp = GetTempDirectory();
    std::string roots[] = {temp ? temp : "", FileAreas_SavePrePend()};
    MEM_FREE(temp);
    for (std::string root : roots) {
        if (root.empty())
            continue;
        root = FileAreas_FullPath(root.c_str());
        if (root.back() != '/')
            root += '/';
        if (full.compare(0, root.size(), root) == 0 || full + "/" == root)
            return true;
    }
    return false;
}

} // namespace

BUFFER_BUILTIN(F_BufferSaveAsync)
{
    (void)argc;
    const int32_t index = ArgAsInt32(args, 0);
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return;
    }
    if (!g_loads.empty()) {
        RaiseRuntimeError("mixing async save and loads in the same group");
        return;
    }
    const char* file = ArgAsString(args, 1);
    // The copy stays inside the buffer's data.
    const int64_t offset = std::clamp<int64_t>(ArgAsInt32(args, 2), 0, buffer->size);
    int64_t size = ArgAsInt32(args, 3);
    if (size < 0 || size > buffer->size - offset)
        size = buffer->size - offset;
    SaveEntry entry{file, std::vector<uint8_t>(buffer->data + offset, buffer->data + offset + size)};
    g_saves.push_back(std::move(entry));
    ReturnReal(result, StartUnlessGrouped(true));
}

BUFFER_BUILTIN(F_BufferLoadAsync)
{
    (void)argc;
    const int32_t index = ArgAsInt32(args, 0);
    Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        RaiseRuntimeError("Illegal Buffer Index %d", index);
        return;
    }
    if (!g_saves.empty()) {
        RaiseRuntimeError("mixing async save and loads in the same group");
        return;
    }
    const char* file = ArgAsString(args, 1);
    const int32_t offset = ArgAsInt32(args, 2);
    const int32_t size = ArgAsInt32(args, 3);
    ++buffer->inUseCount;
    g_loads.push_back(LoadEntry{Buffer_RefOf(index), file, size, offset});
    ReturnReal(result, StartUnlessGrouped(false));
}

BUFFER_BUILTIN(F_BufferAsyncGroupBegin)
{
    (void)argc;
    (void)result;
    if (g_group) {
        RaiseRuntimeError("only one buffer group at a time");
        return;
    }
    const char* name = ArgAsString(args, 0);
    if (BadGroupName(name)) {
        RaiseRuntimeError("Group name should not contain whitespace or slash characters.");
        return;
    }
    // The name becomes a folder of the save area: never the area itself or its parent.
    if (*name == 0 || IsDotOrDotDot(name) || FileAreas_SavePath(name).empty()) {
        RaiseRuntimeError("Group name \"%s\" can not be a folder of the save area.", name);
        return;
    }
    g_group = name;
}

BUFFER_BUILTIN(F_BufferAsyncGroupEnd)
{
    (void)argc;
    (void)args;
    ReturnReal(result, -1);
    if (!g_group) {
        RaiseRuntimeError("no matching buffer_group_begin");
        return;
    }
    const std::string group = *g_group;
    g_group.reset();
    g_options.accountIndex = -1;
    if (g_loads.empty() && g_saves.empty()) {
        RaiseRuntimeError("no content in group to save");
        return;
    }
    ReturnReal(result, AsyncSaveLoad_Start(g_loads.empty(), group, true));
}

BUFFER_BUILTIN(F_BufferAsyncGroupOption)
{
    (void)argc;
    const std::string option = ArgAsString(args, 0);
    ReturnReal(result, 0);
    if (option == "subtitle") {
        g_options.subtitle = ArgAsString(args, 1);
        ReturnReal(result, 1);
    } else if (option == "slottitle") {
        g_options.slotTitle = ArgAsString(args, 1);
        ReturnReal(result, 1);
    } else if (option == "showdialog") {
        g_options.showDialog = ArgAsBool(args, 1);
        ReturnReal(result, 1);
    } else if (option == "temprloc") {
        const std::string full = FileAreas_FullPath(ArgAsString(args, 1));
        if (!AllowedTemporaryLocation(full)) {
            DebugConsole->Output("temprloc %s is not inside the temporary directory or the save area: ignored\n",
                                 full.c_str());
        } else if (BufferHooks.whitelistWriteDirectory) {
            BufferHooks.whitelistWriteDirectory(full.c_str());
        }
    } else if (option == "savepadindex") {
        g_options.savePadIndex = ArgAsInt32(args, 1);
    } else if (option == "saveslotsize") {
        g_options.saveSlotSize = ArgAsInt32(args, 1);
    } else if (option == "vita_outofspace_msg") {
        g_options.outOfSpaceMessage = ArgAsInt32(args, 1);
    } else if (option == "accountindex") {
        g_options.accountIndex = ArgAsInt32(args, 1);
    } else {
        DebugConsole->Output("unknown option %s passed to F_BUFFER_Async_Group_Option\n", option.c_str());
    }
}

void BufferAsync_Reset()
{
    for (const LoadEntry& entry : g_loads)
        ReleaseHold(entry.buffer);
    g_loads.clear();
    g_saves.clear();
    g_group.reset();
    g_options = GroupOptions{};
}
