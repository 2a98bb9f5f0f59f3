// The with-list keeps its order in a pointer list and finds an instance's entry
// through a map, so moving an instance to the end costs no search: the old entry
// is left empty and skipped.
#include "WithList.h"

#include "ActivationChanges.h"
#include "CInstance.h"
#include "GlobalTables.h"
#include "OpenHashMap.h"
#include "PointerList.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int32_t kPositionMapCapacity = 16;

// Instances lie at regular strides in their pools: the address's bits are mixed so
// that their homes spread over the map instead of piling into long probe runs.
struct InstanceKey {
    using Type = const void*;
    static uint32_t Hash(Type key)
    {
        uint64_t x = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(key));
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 33;
        return static_cast<uint32_t>(x);
    }
    static bool Matches(Type stored, Type key) { return stored == key; }
};

constinit PointerList<CInstance> Entries;
constinit OpenHashMap<InstanceKey> Positions;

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

void WithList_ByLatestChange(int32_t objectIndex)
{
    if (!ActivationChanges_Repeated())
        return;
    int32_t from = Entries.Count();
    for (; from > 0; --from) {
        const CInstance* instance = Entries.At(from - 1);
        if (instance && (instance->objectIndex != objectIndex || !ActivationChangeList.Contains(instance)))
            break;
    }
    const auto earlier = [](const CInstance* a, const CInstance* b) {
        return ActivationChanges_Latest(a) < ActivationChanges_Latest(b);
    };
    std::vector<CInstance*> listed;
    for (int32_t i = from; i < Entries.Count(); ++i) {
        if (CInstance* instance = Entries.At(i))
            listed.push_back(instance);
    }
    if (std::is_sorted(listed.begin(), listed.end(), earlier))
        return;
    std::sort(listed.begin(), listed.end(), earlier);
    auto next = listed.begin();
    for (int32_t i = from; i < Entries.Count(); ++i) {
        if (Entries.At(i)) {
            Entries.Data()[i] = *next++;
            Positions.At(Positions.Find(Entries.At(i))).value = PositionValue(i);
        }
    }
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
