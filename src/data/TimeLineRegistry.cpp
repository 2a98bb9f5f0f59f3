// The time-line registry.
#include "TimeLineRegistry.h"

#include "AssetLookup.h"
#include "CCode.h"
#include "CTimeLine.h"
#include "GameHeader.h"
#include "ResourceList.h"

#include <cstring>
#include <vector>

namespace {

// Owns the game's time lines and their names in two parallel arrays, where an index is the number
// scripts use. TimeLine_Load fills them from the chunk, TimeLine_Add appends to them, and
// TimeLine_Delete closes the gap and parks the object in g_deleted. TimeLine_Free destroys both
// the listed and the parked ones, and runs before each load and at init. TimeLine_Init also
// registers the name search with the asset lookup.
constexpr const char* kNewTimeLineName = "__newtimeline%d";

ResourceList<CTimeLine> g_timeLines;
// Time lines deleted while the game runs: the moment that deleted one, or the
// walk that runs it, may still be inside it. They go with the others.
std::vector<CTimeLine*> g_deleted;

CCode* MakeMomentCode(int32_t codeIndex)
{
    return new CCode(codeIndex, 0);
}

} // namespace

void TimeLine_Free()
{
    for (int32_t i = 0; i < g_timeLines.count; ++i)
        delete g_timeLines.items[i];
    // The parked time lines are no longer in the list, so the loop above does not reach them.
    for (CTimeLine* line : g_deleted)
        delete line;
    g_deleted.clear();
    g_timeLines.FreeNames();
    g_timeLines.FreeArrays();
}

void TimeLine_Init()
{
    TimeLine_Free();
    AssetLookup_SetFinder(AssetKind::TimeLine, &TimeLine_Find);
}

ChunkStatus TimeLine_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "time line", &count))
        return ChunkStatus::Corrupt;
    TimeLine_Free();
    g_timeLines.SetCapacity(static_cast<int32_t>(count));
    // The count is set before the records are read, so a later TimeLine_Free also reaches what a
    // failed load left behind.
    g_timeLines.count = static_cast<int32_t>(count);
    const ObjectCodeContext context{body.Image(), GameHeader.version, &MakeMomentCode};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // An empty record keeps its index, so the time lines after it still match their numbers in
        // the file.
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* timeLine = new CTimeLine();
        // Stored before it is parsed, so the registry already owns the object if the next step
        // fails.
        g_timeLines.items[i] = timeLine;
        // The order counts: the name has to be read first, because the memory charge is given it.
        if (!Resource_RecordName(body, record, &name) || !Resource_Charge(sizeof(CTimeLine), name) || !timeLine->LoadFromChunk(context, record))
            return Resource_RecordFailed(body, "time line", i);
        g_timeLines.names[i] = Resource_CopyName(name);
    }
    return ChunkStatus::Loaded;
}

int32_t TimeLine_Add()
{
    const int32_t i = g_timeLines.count;
    g_timeLines.SetCapacity(i + 1);
    g_timeLines.count = i + 1;
    g_timeLines.names[i] = Resource_NumberedName(kNewTimeLineName, i);
    g_timeLines.items[i] = new CTimeLine();
    return i;
}

bool TimeLine_Delete(int32_t index)
{
    if (!TimeLine_Exists(index))
        return false;
    g_deleted.push_back(g_timeLines.items[index]);
    MEM_FREE(g_timeLines.names[index]);
    const size_t after = static_cast<size_t>(g_timeLines.count - 1 - index);
    // Both arrays must move together, or names would belong to the wrong time lines. With five
    // time lines and index 1 deleted, the three at 2, 3 and 4 move to 1, 2 and 3.
    std::memmove(g_timeLines.items + index, g_timeLines.items + index + 1, sizeof(CTimeLine*) * after);
    std::memmove(g_timeLines.names + index, g_timeLines.names + index + 1, sizeof(char*) * after);
    // The last pointer now also stands one place lower; left here, TimeLine_Free would delete that
    // object twice.
    g_timeLines.items[g_timeLines.count - 1] = nullptr;
    g_timeLines.names[g_timeLines.count - 1] = nullptr;
    return true;
}

int32_t TimeLine_Find(const char* name)
{
    return g_timeLines.FindFirst(name);
}

CTimeLine* TimeLine_Data(int32_t index)
{
    return g_timeLines.Data(index);
}

bool TimeLine_Exists(int32_t index)
{
    return g_timeLines.Exists(index);
}

const char* TimeLine_Name(int32_t index)
{
    return g_timeLines.Name(index);
}

int32_t TimeLine_Number()
{
    return g_timeLines.count;
}

int32_t TimeLine_CountUsed()
{
    return g_timeLines.CountUsed();
}

bool TimeLine_Prepare()
{
    for (int32_t i = 0; i < g_timeLines.count; ++i) {
        if (g_timeLines.items[i] && !g_timeLines.items[i]->Prepare(i))
            return false;
    }
    return true;
}
