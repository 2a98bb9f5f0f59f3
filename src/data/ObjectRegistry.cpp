// The object registry over ObjectTypeTable. The registry owns the object types and
// the code units of their events.
#include "ObjectRegistry.h"

#include "AssetLookup.h"
#include "CCode.h"
#include "CObjectType.h"
#include "GameHeader.h"
#include "GlobalTables.h"
#include "LoadBudget.h"
#include "ObjectInstanceWalk.h"
#include "PlatformSupport.h"
#include "ResourceList.h"
#include "Timing.h"

#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

constexpr int32_t kTableBuckets = 512;

// At least the usual 512 buckets, and about one per type for a large game.
int32_t BucketsFor(uint32_t count)
{
    return count <= kTableBuckets ? kTableBuckets : static_cast<int32_t>(NextPowerOfTwo(count));
}

int32_t g_objectCount = 0;
// Types deleted while the game runs: their instances, and the event code that
// deleted them, still use them. They go with every other type.
std::vector<CObjectType*> g_deletedTypes;

CCode* MakeEventCode(int32_t codeIndex)
{
    return new CCode(codeIndex, 0);
}

// Every type in table order: buckets 0 to 511, each chain first to last.
template <class F>
void ForEachType(F&& visit)
{
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor))
        visit(type);
}

// Takes the type's events out of every other type's map (they were inherited or
// expanded from it), and its links out of its parent and children.
void Unlink(CObjectType* gone)
{
    ForEachType([gone](CObjectType* type) {
        if (type->parent == gone)
            type->parent = nullptr;
        const int32_t at = type->children.Find(gone->objectIndex);
        if (at >= 0 && type->children.At(at).value == gone)
            type->children.RemoveAt(at);
        if (type == gone)
            return;
        for (bool removed = true; removed;) {
            removed = false;
            for (int32_t i = 0; i < type->events.Capacity(); ++i) {
                const EventMap::Entry& entry = type->events.At(i);
                if (entry.hash != 0 && entry.value->objectIndex == gone->objectIndex) {
                    type->events.RemoveAt(i--);
                    removed = true;
                }
            }
        }
    });
}

void DestroyType(CObjectType* type)
{
    for (int32_t i = 0; i < type->OwnedEventCount(); ++i)
        delete type->OwnedEvents()[i].code;
    delete type;
}

void DestroyAll()
{
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor))
        DestroyType(type);
    for (CObjectType* type : g_deletedTypes)
        DestroyType(type);
    g_deletedTypes.clear();
    ObjectTypeTable.Free();
    ++ObjectTypes_Changes;
    g_objectCount = 0;
}

// Every type once, each after its parent; false when the parents loop. Each type's
// depth is found once (a walk stops at the first type whose depth is known), so a
// chain thousands deep costs one step per type.
bool ParentFirstOrder(std::vector<CObjectType*>& order)
{
    std::vector<CObjectType*> types;
    types.reserve(static_cast<size_t>(ObjectTypeTable.Count()));
    ForEachType([&](CObjectType* type) { types.push_back(type); });
    // Depth 0: not yet known; -1: on the walk in progress.
    std::unordered_map<const CObjectType*, int32_t> depth;
    depth.reserve(types.size());
    std::vector<CObjectType*> walk;
    int32_t deepest = 0;
    for (CObjectType* type : types) {
        walk.clear();
        CObjectType* at = type;
        while (at && depth[at] == 0) {
            depth[at] = -1;
            walk.push_back(at);
            at = at->parent;
        }
        if (at && depth[at] < 0)
            return false;
        int32_t known = at ? depth[at] : 0;
        for (auto step = walk.rbegin(); step != walk.rend(); ++step)
            depth[*step] = ++known;
        deepest = known > deepest ? known : deepest;
    }
    std::vector<std::vector<CObjectType*>> levels(static_cast<size_t>(deepest) + 1);
    for (CObjectType* type : types)
        levels[static_cast<size_t>(depth[type])].push_back(type);
    order.clear();
    order.reserve(types.size());
    for (const auto& level : levels)
        order.insert(order.end(), level.begin(), level.end());
    return true;
}

} // namespace

int32_t Object_Number()
{
    return g_objectCount;
}

void Object_Init()
{
    DestroyAll();
    ObjectTypeTable.Init(kTableBuckets);
    AssetLookup_SetFinder(AssetKind::Object, &Object_Find);
}

ChunkStatus Object_Load(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!Resource_ListCount(body, "object", &count) || count > INT32_MAX)
        return ChunkStatus::Corrupt;
    DestroyAll();
    ObjectTypeTable.Init(BucketsFor(count));
    g_objectCount = static_cast<int32_t>(count);
    const ObjectCodeContext context{body.Image(), GameHeader.version, &MakeEventCode};
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        if (record == 0)
            continue;
        const char* name = nullptr;
        auto* type = new CObjectType(static_cast<int32_t>(i));
        if (!Resource_RecordName(body, record, &name) || !type->LoadFromRecord(record, context)) {
            DestroyType(type);
            return Resource_RecordFailed(body, "object", i);
        }
        type->SetName(name);
        ObjectTypeTable.Insert(static_cast<int32_t>(i), type);
        ++ObjectTypes_Changes;
    }
    if (!Object_LinkParents()) {
        if (LoadBudget_Spent())
            return Resource_BudgetSpent(body, "the objects' inherited events");
        return GameData_Corrupt(body, "the objects' parents loop back on themselves");
    }
    return ChunkStatus::Loaded;
}

bool Object_LinkParents()
{
    ForEachType([](CObjectType* type) {
        CObjectType* parent = static_cast<uint32_t>(type->parentIndex) < kNoParentFrom
                                  ? ObjectType_Find(type->parentIndex)
                                  : nullptr;
        if (!parent)
            return;
        type->parent = parent;
        parent->children.Insert(type->objectIndex, type);
    });
    std::vector<CObjectType*> order;
    if (!ParentFirstOrder(order)) {
        ForEachType([](CObjectType* type) {
            type->parent = nullptr;
            type->children.Init(type->children.Capacity());
        });
        return false;
    }
    // Parents first: each type takes its parent's complete map in one step, and its
    // parent's collision events are already expanded.
    const int64_t start = Timing_Time();
    for (CObjectType* type : order) {
        if (!type->InheritFromParent())
            return false;
    }
    for (CObjectType* type : order) {
        type->SetupCollisionEvents();
        if (LoadBudget_Spent())
            return false;
    }
    GameData_ReleaseLog()->Output("Collision Event time(microsecs)=%ld\n", static_cast<long>(Timing_Time() - start));
    return true;
}

int32_t Object_Add()
{
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", g_objectCount);
    auto* type = new CObjectType(g_objectCount);
    char* name = static_cast<char*>(MEM_ALLOC(std::strlen("__newobject") + std::strlen(digits) + 1));
    std::strcpy(name, "__newobject");
    std::strcat(name, digits);
    type->TakeName(name);
    ObjectTypeTable.Insert(g_objectCount, type);
    ++ObjectTypes_Changes;
    return g_objectCount++;
}

bool Object_Delete(int32_t index)
{
    CObjectType* type = ObjectTypeTable.Find(index);
    if (!type)
        return true;
    ObjectTypeTable.DeleteEntry(index, type);
    ++ObjectTypes_Changes;
    // Its child types lose it and its ancestors: their instances leave those lists,
    // or one destroyed later would stay listed there.
    ForEachType([type](CObjectType* child) {
        if (child->parent != type)
            return;
        std::unordered_set<const CInstance*> leaving;
        for (auto* node = child->allInstances.Head(); node; node = node->next)
            leaving.insert(node->element);
        for (CObjectType* lost = type; lost; lost = lost->parent)
            ObjectInstanceWalk::UnlistAll(lost->allInstances,
                                          [&leaving](const CInstance* instance) { return leaving.count(instance) != 0; });
    });
    Unlink(type);
    g_deletedTypes.push_back(type);
    return true;
}

bool Object_Exists(int32_t index)
{
    return ObjectTypeTable.Find(index) != nullptr;
}

int32_t Object_Find(const char* name)
{
    int32_t found = -1;
    ForEachType([&](const CObjectType* type) {
        if (found < 0 && name && type->name && std::strcmp(type->name, name) == 0)
            found = type->objectIndex;
    });
    return found;
}

const char* Object_Name(int32_t index)
{
    const CObjectType* type = ObjectTypeTable.Find(index);
    return type && type->name ? type->name : kUndefinedResourceName;
}

bool Object_Prepare()
{
    GameData_ProgressLog()->Output("Preparing %d objects:\n", g_objectCount);
    return true;
}

void Object_ClearInstanceLists()
{
    ForEachType([](CObjectType* type) { type->ClearInstanceLists(); });
}

void Object_Free()
{
    DestroyAll();
}
