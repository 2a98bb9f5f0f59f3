/*
 * Answers the debugger's requests to page through data structures and to replace one element in
 * them. Debug_ReadDsPages reads entries of kind, handle and start, echoes them and hands each to
 * the writer for its kind; every writer looks the handle up and sends an absent mark when it names
 * nothing. The writers other than the grid's share one page header, which settles how many
 * elements follow. Debug_ReadDsSet reads a position and a new value, and the setters count
 * positions the same way as the page writers, so a position taken from a page leads back to the
 * same element while the structure is unchanged. Maps are looked up and walked under the data
 * structure lock.
 */
#include "DebugDsDump.h"

#include "CDS_Grid.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "CDS_Priority.h"
#include "CDS_Queue.h"
#include "CDS_Stack.h"
#include "Console.h"
#include "DebugRecords.h"
#include "DsSlots.h"
#include "DsValue.h"
#include "MemoryManager.h"
#include "ScriptValue.h"

#include <cstring>

namespace {

// These numbers arrive in the requests themselves, so they must not be reordered.
enum DebugDsKind : uint32_t { kList = 0, kMap = 1, kStack = 2, kQueue = 3, kPriority = 4, kGrid = 5 };

// The elements of a page, each through the writer.
template <class Write>
void WritePage(Buffer_Standard* reply, int32_t total, int32_t start, Write write)
{
    // The header moves a negative start to 0, so it has to run before the loop uses start.
    const int32_t count = Debug_WritePageHeader(reply, total, &start);
    for (int32_t i = 0; i < count; ++i)
        write(start + i);
}

void WriteColumn(Buffer_Standard* reply, const CDS_Grid* grid, int32_t x)
{
    // The column goes out without its own length; the reader knows it from the height sent earlier
    // in the grid's reply.
    for (int32_t y = 0; y < grid->Height(); ++y)
        Debug_WriteValue(grid->Cell(x, y), reply);
}

bool SetListValue(int32_t handle, int32_t index, const ScriptValue* value)
{
    CDS_List* list = DsLists.Get(handle);
    if (!list || index < 0 || index >= list->Size())
        return false;
    list->Replace(index, value);
    return true;
}

bool SetMapValue(int32_t handle, int32_t position, const ScriptValue* value)
{
    // Held from the lookup to the store, so the pair found cannot go away in between for others
    // that take the same lock.
    DsMutexLock hold;
    CDS_Map* map = DsMaps.Get(handle);
    if (!map || position < 0 || position >= map->Size())
        return false;
    DsMapPair* found = nullptr;
    int32_t at = 0;
    // A pair has no index of its own: position is its place in ForEach's order, the order
    // Debug_WriteDsMap also sends. The walk runs on to the end after the match, and the counter
    // keeps later pairs from matching.
    map->ForEach([&](DsMapPair* pair) {
        if (at++ == position)
            found = pair;
    });
    if (!found)
        return false;
    DsStore(&found->value, value);
    return true;
}

bool SetStackValue(int32_t handle, int32_t position, const ScriptValue* value)
{
    CDS_Stack* stack = DsStacks.Get(handle);
    if (!stack || position < 0 || position >= stack->Size())
        return false;
    // Position 0 is the entry with the highest index, as in the written page. In a stack of 5,
    // position 1 becomes Entry(3).
    DsStore(stack->Entry(stack->Size() - 1 - position), value);
    return true;
}

bool SetQueueValue(int32_t handle, int32_t position, const ScriptValue* value)
{
    CDS_Queue* queue = DsQueues.Get(handle);
    // A null from Entry is taken as no such position, so an absent queue and a refused position
    // both answer false.
    ScriptValue* entry = queue ? queue->Entry(position) : nullptr;
    if (!entry)
        return false;
    DsStore(entry, value);
    return true;
}

bool SetPriorityValue(int32_t handle, int32_t index, const ScriptValue* value)
{
    CDS_Priority* queue = DsPriorities.Get(handle);
    ScriptValue* entry = queue ? queue->ValueAt(index) : nullptr;
    if (!entry)
        return false;
    DsStore(entry, value);
    return true;
}

bool SetGridValue(int32_t handle, int32_t x, int32_t y, const ScriptValue* value)
{
    CDS_Grid* grid = DsGrids.Get(handle);
    if (!grid || !grid->Inside(x, y))
        return false;
    grid->SetCell(x, y, value);
    return true;
}

} // namespace

int32_t Debug_WritePageHeader(Buffer_Standard* reply, int32_t total, int32_t* start)
{
    int32_t count = 0;
    if (*start < 0) {
        *start = 0;
        // Sending the whole structure is all or nothing: 30 elements give a count of 30, while 80
        // give total 80 and count 0, which tells the reader to ask page by page.
        count = total <= kDebugDsPage ? total : 0;
    } else {
        // With 120 elements, start 0 gives 50, start 100 gives 20 and start 130 gives -10, which
        // is raised to 0 below.
        count = total - *start;
        if (count > kDebugDsPage)
            count = kDebugDsPage;
    }
    // A start past the end has nothing to send (not a negative count).
    if (count < 0)
        count = 0;
    DebugWrite_U32(reply, static_cast<uint32_t>(total));
    DebugWrite_U32(reply, static_cast<uint32_t>(count));
    return count;
}

void Debug_WriteDsList(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    const CDS_List* list = DsLists.Get(handle);
    if (!list) {
        DebugWrite_Absent(reply);
        return;
    }
    WritePage(reply, list->Size(), start, [&](int32_t i) { Debug_WriteValue(list->GetValue(i), reply); });
}

void Debug_WriteDsMap(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    // The lock covers both the size and the walk, so that the count already sent matches the pairs
    // that follow.
    DsMutexLock hold;
    const CDS_Map* map = DsMaps.Get(handle);
    if (!map) {
        DebugWrite_Absent(reply);
        return;
    }
    const int32_t total = map->Size();
    const int32_t count = Debug_WritePageHeader(reply, total, &start);
    int32_t at = 0;
    int32_t written = 0;
    map->ForEach([&](const DsMapPair* pair) {
        // ForEach cannot start in the middle, so pairs before the page are counted and skipped,
        // and those after it are passed over.
        if (at++ < start || written >= count)
            return;
        Debug_WriteValue(&pair->key, reply);
        Debug_WriteValue(&pair->value, reply);
        ++written;
    });
    for (; written < count; ++written)
        DebugConsole->Output("GetDSMap ERROR: mapSize=%d startIndex=%d count=%d\n", total, start, count);
}

void Debug_WriteDsStack(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    const CDS_Stack* stack = DsStacks.Get(handle);
    if (!stack) {
        DebugWrite_Absent(reply);
        return;
    }
    const int32_t size = stack->Size();
    // Sent from the highest entry down, the order SetStackValue expects.
    WritePage(reply, size, start, [&](int32_t p) { Debug_WriteValue(stack->Entry(size - 1 - p), reply); });
}

void Debug_WriteDsQueue(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    const CDS_Queue* queue = DsQueues.Get(handle);
    if (!queue) {
        DebugWrite_Absent(reply);
        return;
    }
    WritePage(reply, queue->Size(), start, [&](int32_t p) { Debug_WriteValue(queue->Entry(p), reply); });
}

void Debug_WriteDsPriority(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    const CDS_Priority* queue = DsPriorities.Get(handle);
    if (!queue) {
        DebugWrite_Absent(reply);
        return;
    }
    WritePage(reply, queue->Size(), start, [&](int32_t i) {
        Debug_WriteValue(queue->ValueAt(i), reply);
        // The priority's payload as a double, whatever its kind.
        double priority = 0.0;
        // Copies the eight payload bytes without converting them, so a priority that is not stored
        // as a real arrives as its raw bits.
        std::memcpy(&priority, &queue->PriorityAt(i)->real, sizeof priority);
        DebugWrite_F64(reply, priority);
    });
}

void Debug_WriteDsGrid(Buffer_Standard* reply, int32_t handle, int32_t start)
{
    const CDS_Grid* grid = DsGrids.Get(handle);
    if (!grid) {
        DebugWrite_Absent(reply);
        return;
    }
    const int32_t width = grid->Width();
    const int32_t height = grid->Height();
    DebugWrite_U32(reply, static_cast<uint32_t>(width));
    DebugWrite_U32(reply, static_cast<uint32_t>(height));
    // Here start names a column instead of an element: the reply holds a 1 and that single column,
    // or a 0 when the grid is narrower.
    if (start >= 0) {
        // Only an existing column is read.
        const bool inside = start < width;
        DebugWrite_U32(reply, inside ? 1u : 0u);
        if (inside)
            WriteColumn(reply, grid, start);
        return;
    }
    // A negative start asks for the whole grid, sent only up to the cell limit: 20 by 20 is 400
    // and goes out, 21 by 20 is 420 and gives 0 columns. The product is taken in 64 bits so that
    // large sizes cannot overflow.
    const int32_t columns = static_cast<int64_t>(width) * height <= kDebugDsGridCells ? width : 0;
    DebugWrite_U32(reply, static_cast<uint32_t>(columns));
    for (int32_t x = 0; x < columns; ++x)
        WriteColumn(reply, grid, x);
}

void Debug_ReadDsPages(Buffer_Standard* reply, DebugRequest& request)
{
    // 12 is the size of one entry: kind, handle and start at four bytes each.
    const int32_t n = request.Count(12);
    DebugWrite_U32(reply, static_cast<uint32_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        const uint32_t kind = request.U32();
        const int32_t handle = request.S32();
        const int32_t start = request.S32();
        DebugWrite_U32(reply, kind);
        DebugWrite_U32(reply, static_cast<uint32_t>(handle));
        // The echo shows the first element really meant, but the writers get the raw start,
        // because a negative one has its own meaning for them.
        DebugWrite_U32(reply, static_cast<uint32_t>(start < 0 ? 0 : start));
        switch (kind) {
        case kList:
            Debug_WriteDsList(reply, handle, start);
            break;
        case kMap:
            Debug_WriteDsMap(reply, handle, start);
            break;
        case kStack:
            Debug_WriteDsStack(reply, handle, start);
            break;
        case kQueue:
            Debug_WriteDsQueue(reply, handle, start);
            break;
        case kPriority:
            Debug_WriteDsPriority(reply, handle, start);
            break;
        case kGrid:
            Debug_WriteDsGrid(reply, handle, start);
            break;
        // An unknown kind gets the three echoed words and no body.
        default:
            break;
        }
    }
}

void Debug_ReadDsSet(Buffer_Standard* reply, DebugRequest& request)
{
    const uint32_t kind = request.U32();
    const int32_t handle = request.S32();
    const int32_t index = request.S32();
    // Read for every kind to keep the request's layout fixed; only grids use it, with index as
    // their x.
    const int32_t y = request.S32();
    const uint32_t type = request.U32();
    ScriptValue value;
    // Type 1 carries a string, and any other type is read as an eight-byte double.
    if (type == 1) {
        char* text = Debug_ReadString(request);
        MakeStringValue(&value, text ? text : "");
        MemoryManager::Free(text);
    } else {
        SetReal(&value, request.F64());
    }
    bool set = false;
    // Checked only after every field has been read, so a request that ended too early changes
    // nothing and is answered with 0.
    if (!request.Failed()) {
        switch (kind) {
        case kList:
            set = SetListValue(handle, index, &value);
            break;
        case kMap:
            set = SetMapValue(handle, index, &value);
            break;
        case kStack:
            set = SetStackValue(handle, index, &value);
            break;
        case kQueue:
            set = SetQueueValue(handle, index, &value);
            break;
        case kPriority:
            set = SetPriorityValue(handle, index, &value);
            break;
        case kGrid:
            set = SetGridValue(handle, index, y, &value);
            break;
        default:
            break;
        }
    }
    // The local value is released whether or not it was stored.
    FreeValuePayload(&value);
    DebugWrite_U32(reply, set ? 1u : 0u);
}
