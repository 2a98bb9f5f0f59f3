// The with-list keeps its order in a pointer list and finds an instance's entry
// through a map, so moving an instance to the end costs no search: the old entry
// is left empty and skipped.
#include "WithList.h"

#include "OpenHashMap.h"
#include "PointerList.h"

namespace {

constexpr int32_t kPositionMapCapacity = 16;

constinit PointerList<CInstance> Entries;
constinit OpenHashMap<PointerKey> Positions;

void* PositionValue(int32_t position)
{
    return reinterpret_cast<void*>(static_cast<intptr_t>(position));
}

int32_t PositionAt(int32_t mapPosition)
{
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(Positions.At(mapPosition).value));
}

} // namespace

void WithList_Add(CInstance* instance)
{
    if (!Positions.Capacity())
        Positions.Init(kPositionMapCapacity);
    const int32_t found = Positions.Find(instance);
    if (found >= 0) {
        Entries.Data()[PositionAt(found)] = nullptr;
        Positions.At(found).value = PositionValue(Entries.Count());
    } else {
        Positions.Insert(instance, PositionValue(Entries.Count()));
    }
    Entries.Append(instance);
}

void WithList_Clear()
{
    for (int32_t i = 0; i < Entries.Count(); ++i) {
        if (CInstance* instance = Entries.At(i))
            Positions.RemoveAt(Positions.Find(instance));
    }
    Entries.Clear();
}

int32_t WithList_Count()
{
    return Positions.Count();
}

CInstance* WithList_Drain(CInstance** block)
{
    CInstance* last = nullptr;
    int32_t filled = 0;
    for (int32_t i = 0; i < Entries.Count(); ++i) {
        CInstance* instance = Entries.At(i);
        if (!instance)
            continue;
        block[filled++] = last; // the first round writes the sentinel
        last = instance;
    }
    WithList_Clear();
    return last;
}

void WithList_Free()
{
    Entries.Free();
    Positions.Free();
}
