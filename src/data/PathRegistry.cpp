// The path registry.
#include "PathRegistry.h"

#include "AssetLookup.h"
#include "CPath.h"
#include "ResourceList.h"
#include "RuntimeError.h"

namespace {

constexpr const char* kNewPathName = "__newpath%d";

ResourceList<CPath> g_paths;

// Appends at the end and never looks for an emptied slot, so a new path doesn't take over the
// index of a deleted one. The capacity must be at least count + 1, or the writes below would leave
// the arrays.
int32_t NewSlot(int32_t capacityWanted)
{
    const int32_t i = g_paths.count;
    if (g_paths.capacity < capacityWanted)
        g_paths.SetCapacity(capacityWanted);
    g_paths.count = i + 1;
    g_paths.names[i] = Resource_NumberedName(kNewPathName, i);
    g_paths.items[i] = new CPath();
    return i;
}

// Capacity x 3 / 2, or the new count + 10 when that falls short of the new count.
int32_t GrownCapacity(int32_t newCount)
{
    const int32_t capacity = g_paths.capacity;
    if (capacity >= newCount)
        return capacity;
    // The product is taken in 64 bits so that a large capacity can't overflow. Capacity 20 with 21
    // wanted grows to 30; capacity 0 with 1 wanted gives 0, which falls short, so it becomes 11.
    const int32_t grown = static_cast<int32_t>(int64_t{capacity} * 3 / 2);
    return grown < newCount ? newCount + 10 : grown;
}

} // namespace

void Path_Init()
{
    g_paths = ResourceList<CPath>();
    AssetLookup_SetFinder(AssetKind::Path, &Path_Find);
}

ChunkStatus Path_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "path", &count))
        return ChunkStatus::Corrupt;
    // Comes after the count check, so a corrupt list leaves the present paths in place.
    Path_Free();
    g_paths.SetCapacity(static_cast<int32_t>(count));
    g_paths.count = static_cast<int32_t>(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // The slot is kept without a path, so later paths still sit at the index the data gives
        // them.
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* path = new CPath();
        // Stored before the record is read: if that fails, the registry already owns the path and
        // Path_Free destroys it.
        g_paths.items[i] = path;
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CPath), name) || !path->LoadFromRecord(body.Image(), record))
            return Resource_RecordFailed(body, "path", i);
        g_paths.names[i] = Resource_CopyName(name);
    }
    return ChunkStatus::Loaded;
}

int32_t Path_Add()
{
    return NewSlot(GrownCapacity(g_paths.count + 1));
}

int32_t Path_Duplicate(int32_t index)
{
    const CPath* source = Path_Data(index);
    if (!source)
        return -1;
    const int32_t count = g_paths.count + 1;
    // Makes room for exactly one more, without the spare slots of Path_Add. The source pointer
    // leads to the path object, not into the array, so moving the array doesn't disturb it.
    g_paths.SetCapacity(count);
    const int32_t i = NewSlot(count);
    // Only the path is copied; the duplicate keeps the numbered name from NewSlot.
    g_paths.items[i]->Assign(*source);
    return i;
}

bool Path_Assign(int32_t destination, int32_t source)
{
    const CPath* from = Path_Data(source);
    if (!from || !g_paths.Valid(destination))
        return false;
    if (destination == source) {
        ShowRuntimeError("ERROR: Can not assign a path to itself!", false);
        return false;
    }
    // A slot whose path is gone can still be a destination; it gets a fresh path, but no name is
    // set here.
    if (!g_paths.items[destination])
        g_paths.items[destination] = new CPath();
    g_paths.items[destination]->Assign(*from);
    return true;
}

bool Path_Delete(int32_t index)
{
    if (!Path_Exists(index))
        return false;
    g_paths.EmptySlot(index);
    return true;
}

int32_t Path_Find(const char* name)
{
    return g_paths.FindFirst(name);
}

CPath* Path_Data(int32_t index)
{
    return g_paths.Data(index);
}

bool Path_Exists(int32_t index)
{
    return g_paths.Exists(index);
}

const char* Path_Name(int32_t index)
{
    return g_paths.Name(index);
}

int32_t Path_Number()
{
    return g_paths.count;
}

int32_t Path_CountUsed()
{
    return g_paths.CountUsed();
}

int32_t Path_Capacity()
{
    return g_paths.capacity;
}

void Path_Free()
{
    for (int32_t i = 0; i < g_paths.count; ++i)
        delete g_paths.items[i];
    // The name strings are reached through the names array, so they go before the arrays do.
    if (g_paths.names)
        g_paths.FreeNames();
    g_paths.FreeArrays();
}
