// The game group: each built-in reads its arguments, resolves ids and hands the
// work to the commands, the instance setters or the motion code.
#include "GameBuiltins.h"
#include "GameSave.h"

#include "ActivationChanges.h"
#include "ActiveListAt.h"
#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "CDS_List.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CodeFunction.h"
#include "CollisionIndex.h"
#include "Commands.h"
#include "DsSlots.h"
#include "EventDispatch.h"
#include "GameHeader.h"
#include "GlobalTables.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "JSException.h"
#include "KeptSelection.h"
#include "Motion.h"
#include "MotionGrid.h"
#include "ObjectRegistry.h"
#include "Random.h"
#include "RefArray.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "Timing.h"
#include "ValueConvert.h"
#include "ValueHooks.h"
#include "WithIterator.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <utility>

namespace {

// Turns script calls into engine commands: a row table binds script names to functions that read
// arguments, resolve self and other, and write a real, bool or object into the result. Some return
// early and leave the result as it came in. Activation built-ins change an instance's flag and
// note the change; the active and deactivated caches are rebuilt from the room's lists when stale.
// Finding and counting by object go through the kept selection. RegisterGameBuiltins makes the
// names known, and GameBuiltins_Free drops the cached pointers.
constexpr int32_t kSelf = -1;
constexpr int32_t kOther = -2;
constexpr int32_t kNoone = -4;
// The distance answered when there is nothing to measure to. F_DistanceToObject starts from it, so
// it is also the largest distance that function reports.
constexpr float kFarAway = 1000000.0f;
// In microseconds: Sleep_Microseconds cuts longer requests to three seconds.
constexpr int64_t kLongestSleep = 3000000;

using Args = ScriptValue*;

// The built-ins that act on self open with self = InstanceOrNull(self): a struct's
// method has no instance to move, place or measure, as when there is none.
#define GAME_BUILTIN(name)                                                                                          \
    void name([[maybe_unused]] ScriptValue* result, [[maybe_unused]] CInstance* self,                              \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] Args args)

// Null counts as not live, so a lookup's answer can be passed straight in. A marked instance is
// destroyed but can still be linked in a list, which is why the walks have to test for it.
bool Live(const CInstance* instance)
{
    return instance && !instance->IsMarked() && !instance->IsDeactivated();
}

// An object index: its walk takes the instances waiting in the lists without
// stepping over the others (Command_ForEachSelected).
bool IsObjectIndex(int32_t selector)
{
    return selector >= 0 && selector < kFirstInstanceId;
}

// Turns a failed lookup into the number scripts compare with, noone (-4).
int32_t IdOf(const CInstance* instance)
{
    return instance ? instance->id : kNoone;
}

void ReturnBool(ScriptValue* result, bool truth)
{
    result->real = truth ? 1.0 : 0.0;
    result->flags = 0;
    result->kind = VALUE_BOOL;
}

// Gives a real 1 or 0 where ReturnBool gives the bool kind; the value's kind differs, so the two
// are not interchangeable.
void ReturnTruth(ScriptValue* result, bool truth)
{
    SetReal(result, truth ? 1.0 : 0.0);
}

// The instance as an object value when the collector runs the game, else its id
// (or the failure number).
void ReturnInstance(ScriptValue* result, CInstance* instance, double failure)
{
    if (!GameHeader.collectorEnabled) {
        SetReal(result, instance ? instance->id : failure);
        return;
    }
    // With the collector on, a null instance gives an object value holding null, and the failure
    // number goes unused.
    result->obj = instance;
    result->flags = 0;
    result->kind = VALUE_OBJECT;
    // Tells the collector's hook about the reference just written; skipped for null and while no
    // hook is installed.
    if (instance && g_ValueWriteBarrier)
        g_ValueWriteBarrier(instance);
}

// The box is computed lazily: the dirty flag marks it as out of date and readers call this first.
// Reading bbox without it can give an outdated box.
void RefreshBox(CInstance* instance)
{
    if (instance->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(instance, true);
}

bool HasSpriteOrMask(const CInstance* instance)
{
    // Filled in by the call and thrown away; just the yes or no matters here.
    CollisionSprite sprite;
    return instance->GetCollisionSprite(&sprite);
}

// Knows self and other alone. Another id gives null, so callers test for these two before relying
// on the answer.
CInstance* Selected(CInstance* self, CInstance* other, int32_t id)
{
    if (id == kSelf)
        return SelectableInstance(self);
    if (id == kOther)
        return SelectableInstance(other);
    return nullptr;
}

// ---- the instance caches and activation ----

struct InstanceCache {
    std::vector<CInstance*> items;
    // Tells a gathered but empty result from a cache that was not built yet, which items alone
    // cannot do.
    bool made = false;
};
// The caches own none of their pointers. Each is good until its stale flag is set or
// GameBuiltins_Free drops it.
InstanceCache g_activeCache;
InstanceCache g_deactivatedCache;

bool DeactivatedNotDestroyed(const CInstance* instance)
{
    return instance->IsDeactivated() && !instance->IsMarked();
}

template <class Take>
void WalkList(CInstance* first, Take take, InstanceVisitor visitor, std::vector<CInstance*>* into)
{
    CInstance* next = nullptr;
    for (CInstance* instance = first; instance; instance = next) {
        // Read before the visitor runs, so the walk does not depend on the instance's links after
        // the visitor has changed it.
        next = instance->next;
        if (!take(instance))
            continue;
        into->push_back(instance);
        if (visitor)
            visitor(instance);
    }
}

// The order depends on the direction: going to sleep sets the flag and then notes the change,
// waking notes the change and then sets the flag. An instance already asleep that is put to sleep
// again takes the second path.
void SetActivation(CInstance* instance, bool deactivated)
{
    // Put to sleep, it tells the selections itself.
    if (deactivated && !instance->IsDeactivated()) {
        instance->SetDeactivated(true);
        ActivationChanges_Note(instance, true);
        return;
    }
    ActivationChanges_Note(instance);
    instance->SetDeactivated(deactivated);
}

// Region state of the region built-ins and their visitors.
struct RegionState {
    // True picks the instances that touch the region, false those outside it.
    bool inside = false;
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;
    // The two arrays of the special form, held for the length of one call.
    ScriptValue keep{};
    ScriptValue deactivate{};
};
// Shared because an InstanceVisitor receives nothing but the instance. A region built-in has to
// fill this through StoreRegion before it starts a walk.
RegionState g_region;

bool BoxOutsideRegion(CInstance* instance)
{
    RefreshBox(instance);
    const InstanceBBox& box = instance->bbox;
    // Strict comparisons, so a box that just touches an edge is not outside: region right 150 and
    // box left 150 still meet.
    return static_cast<float>(box.left) > g_region.right || g_region.left > static_cast<float>(box.right)
           || static_cast<float>(box.top) > g_region.bottom || g_region.top > static_cast<float>(box.bottom);
}

void DeactivateRegion_Visit(CInstance* instance)
{
    if (!Live(instance))
        return;
    // The two differ exactly when the instance is on the chosen side. With inside true, a box in
    // the region gives false != true and goes to sleep, while one outside gives true != true and
    // stays awake.
    if (BoxOutsideRegion(instance) != g_region.inside)
        SetActivation(instance, true);
}

void ActivateRegion_Visit(CInstance* instance)
{
    bool outside;
    // Without a sprite or mask there is no box to test, so the position stands in as a point.
    if (!HasSpriteOrMask(instance)) {
        outside = g_region.top > instance->y || instance->x > g_region.right || g_region.left > instance->x
                  || instance->y > g_region.bottom;
    } else {
        outside = BoxOutsideRegion(instance);
    }
    if (outside != g_region.inside && DeactivatedNotDestroyed(instance))
        SetActivation(instance, false);
}

// Matches an object index, an instance id or an ancestor object, reading the array's first row
// alone. A value that is no array, or an array without rows, matches nothing.
bool IdArrayMatchesInstance(const ScriptValue* array, const CInstance* instance)
{
    if (ValueKindOf(array) != VALUE_ARRAY || !array->arr || array->arr->rowCount < 1)
        return false;
    const ArrayRow& row = array->arr->rows[0];
    for (int32_t i = 0; i < row.length; ++i) {
        const double element = ValueToReal(&row.elements[i]);
        if (element == instance->objectIndex || element == instance->id)
            return true;
        const int32_t index = static_cast<int32_t>(element);
        // An element can also be an instance id, so it must name an existing object before the
        // ancestry is asked.
        if (ObjectType_Find(index) && instance->objectType && instance->objectType->IsChildOf(index))
            return true;
    }
    return false;
}

// The deactivate array wins over the keep array, and both win over the region: an instance named
// in both goes to sleep. The region test is left to DeactivateRegion_Visit for those named in
// neither.
void DeactivateRegionSpecial_Visit(CInstance* instance)
{
    if (!Live(instance))
        return;
    if (IdArrayMatchesInstance(&g_region.deactivate, instance)) {
        SetActivation(instance, true);
        return;
    }
    if (!IdArrayMatchesInstance(&g_region.keep, instance))
        DeactivateRegion_Visit(instance);
}

// The arguments are x, y, width and height, stored as edges: x 100 and width 50 give left 100 and
// right 150.
void StoreRegion(Args args, bool inside)
{
    g_region.inside = inside;
    g_region.left = ArgAsFloat(args, 0);
    g_region.top = ArgAsFloat(args, 1);
    g_region.right = g_region.left + ArgAsFloat(args, 2);
    g_region.bottom = g_region.top + ArgAsFloat(args, 3);
}

// Runs after the walk and undoes it for the caller, so the visitors need not know who called. A
// destroyed self is left as it is.
void KeepSelfActive(CInstance* self, bool notme)
{
    self = InstanceOrNull(self);
    if (self && notme && !self->IsMarked() && self->IsDeactivated())
        SetActivation(self, false);
}

// ---- list queries ----

// Appends the ids to the list, sorted by distance from (x, y) when ordered; the
// number found, or undefined when the handle names no list.
template <class Query>
void ListQuery(ScriptValue* result, int32_t handle, bool ordered, float x, float y, Query query)
{
    // Checked before the query, so a bad handle costs no search and leaves the result as it came
    // in.
    if (!DsList_Lookup(handle))
        return;
    QueryResults found;
    query(&found);
    if (ordered) {
        std::vector<std::pair<float, CInstance*>> keyed;
        keyed.reserve(found.size());
        for (CInstance* instance : found) {
            const float dx = instance->x - x;
            const float dy = instance->y - y;
            // Squared distances sort the same way as real ones and save the root.
            keyed.emplace_back(dx * dx + dy * dy, instance);
        }
        // Stable, so instances at equal distance keep the order in which the query found them.
        std::stable_sort(keyed.begin(), keyed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        for (size_t i = 0; i < keyed.size(); ++i)
            found[i] = keyed[i].second;
    }
    {
        // Covers the lookup and the adds together, so a thread that takes the same lock cannot
        // remove the list halfway through.
        DsMutexLock hold;
        // The list may have gone while the query ran code; look it up again.
        if (CDS_List* list = DsList_Lookup(handle)) {
            for (CInstance* instance : found) {
                ScriptValue id;
                SetReal(&id, instance->id);
                list->Add(&id);
            }
        }
    }
    // Counts what the query found, even when the list was gone by then and nothing could be added.
    SetReal(result, static_cast<double>(found.size()));
}

// ---- instances ----

GAME_BUILTIN(F_InstanceCreate)
{
    CInstance* made = Command_CreateInstance(ArgAsInt32(args, 2), ArgAsFloat(args, 0), ArgAsFloat(args, 1));
    ReturnInstance(result, made, -1.0);
}

GAME_BUILTIN(F_InstanceCreateDepth)
{
    // Scripts pass x, y, depth, object, while the command takes the object first. The depth is
    // read as a whole number, so a fraction is lost.
    CInstance* made = Command_CreateInstanceAtDepth(ArgAsInt32(args, 3), ArgAsFloat(args, 0), ArgAsFloat(args, 1),
                                                    static_cast<float>(ArgAsInt32(args, 2)));
    ReturnInstance(result, made, -1.0);
}

GAME_BUILTIN(F_InstanceCreateLayer)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ArgAsInt32(args, 3);
    // The layer comes as a name or as an id, told apart by the value's kind.
    CInstance* made = ValueKindOf(&args[2]) == VALUE_STRING
                          ? Command_CreateInstanceOnLayerName(object, x, y, ArgAsString(args, 2))
                          : Command_CreateInstanceOnLayerId(object, x, y, ArgAsInt32(args, 2));
    ReturnInstance(result, made, kNoone);
}

// Adds a copy of self to the current room under a fresh id. It answers that id as a number even
// when the collector runs, unlike the create functions.
GAME_BUILTIN(F_InstanceCopy)
{
    self = InstanceOrNull(self);
    const bool perform = ArgAsBool(args, 0);
    if (!self || !Runner.currentRoom)
        return;
    // Has to be taken before the copy joins the room: KeptSelection_Made is given how things stood
    // without it.
    const KeptStanding kept = KeptSelection_Standing();
    const int32_t id = Instance_NextId();
    auto* copy = new CInstance(self->x, self->y, id, self->objectIndex, false);
    copy->CopyFrom(self, true);
    // Set again in case CopyFrom brought self's id along; two instances must not share one.
    copy->id = id;
    // These flags tell where an instance is linked. The copy is not yet on a layer, in the
    // collision tree or in the inactive list, so keeping them would claim links it does not have.
    copy->instanceFlags &= ~(kInstanceOnLayer | kInstanceInCollisionTree | kInstanceListedInactive);
    RoomRun_AddInstance(Runner.currentRoom, copy);
    KeptSelection_Made(kept, copy);
    // Runs after the copy is in the room and noted, so that script code run by the creation can
    // already find it.
    if (perform)
        Command_PerformCreation(copy);
    SetReal(result, id);
}

GAME_BUILTIN(F_InstanceChange)
{
    self = InstanceOrNull(self);
    Command_ChangeInstance(self, ArgAsInt32(args, 0), ArgAsBool(args, 1));
}

GAME_BUILTIN(F_InstanceDestroy)
{
    // Without arguments self is destroyed, and the destroy events run unless the second argument
    // says otherwise.
    const int32_t id = argc >= 1 ? ArgAsInt32(args, 0) : kSelf;
    const bool perform = argc >= 2 ? ArgAsBool(args, 1) : true;
    DestroyInstancesById(self, other, id, perform);
}

GAME_BUILTIN(F_InstanceExists)
{
    ReturnTruth(result, Instance_Exists(self, other, ArgAsInt32(args, 0)));
}

// The n-th live instance the selector takes, walking from its start.
CInstance* WalkToLive(int32_t object, CInstance* self, CInstance* other, int32_t n)
{
    int32_t count = 0;
    CInstance* found = nullptr;
    if (IsObjectIndex(object)) {
        // The callback answers true to go on and false to stop. With n = 2 the counter reads 0, 1
        // and then 2 at the third instance, which ends the walk.
        Command_ForEachSelected(object, [&](CInstance* instance) {
            LIST_SCAN_STEP();
            if (count++ != n)
                return true;
            found = instance;
            return false;
        });
        return found;
    }
    for (WithIterator walk(object, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        LIST_SCAN_STEP();
        // Live comes first so that the instances passed over do not advance the count.
        if (Live(instance) && count++ == n)
            return instance;
    }
    return nullptr;
}

// An object index or all: what they select is kept between calls (KeptSelection).
bool IsKeptSelector(int32_t selector)
{
    return IsObjectIndex(selector) || selector == kSelectAll;
}

CInstance* FindInstance(int32_t object, CInstance* self, CInstance* other, int32_t n)
{
    if (n < 0)
        return nullptr;
    // Self, other and ids select one instance at most.
    if (!IsKeptSelector(object))
        return WalkToLive(object, self, other, n);
    // The kept selection is given Command_ForEachSelected to gather with, so it must agree with
    // WalkToLive; the fuzz build aborts when the two differ.
    CInstance* kept = KeptSelection_Find(object, n, &Command_ForEachSelected);
#ifdef ENGINE_FUZZ_CHECKS
    if (kept != WalkToLive(object, self, other, n)) {
        std::fprintf(stderr, "fuzz: instance_find's kept selection differs from a walk (object %d, n %d)\n", object,
                     n);
        std::abort();
    }
#endif
    return kept;
}

GAME_BUILTIN(F_InstanceFind)
{
    ReturnInstance(result, FindInstance(ArgAsInt32(args, 0), self, other, ArgAsInt32(args, 1)), kNoone);
}

GAME_BUILTIN(F_InstanceNumber)
{
    const int32_t object = ArgAsInt32(args, 0);
    // Self and other stand for one instance, so the count is 1 or 0.
    if (object == kSelf || object == kOther) {
        ReturnTruth(result, Live(Selected(self, other, object)));
        return;
    }
    if (!IsKeptSelector(object)) {
        SetReal(result, Command_InstanceNumber(object));
        return;
    }
    // Has to equal Command_InstanceNumber's count for the same object, which the fuzz build checks
    // on the spot.
    const int32_t kept = KeptSelection_Count(object, &Command_ForEachSelected);
#ifdef ENGINE_FUZZ_CHECKS
    if (kept != Command_InstanceNumber(object)) {
        std::fprintf(stderr, "fuzz: instance_number's kept selection differs from a walk (object %d)\n", object);
        std::abort();
    }
#endif
    SetReal(result, kept);
}

#ifdef ENGINE_FUZZ_CHECKS
// The fuzz build checks the answer against the with() walk of the same selector
// (self and other included): the first live instance at the least (or greatest)
// distance; an id selects nothing.
void CheckNearestIsWith(CInstance* self, CInstance* other, int32_t object, float x, float y, bool furthest,
                        double answer)
{
    CInstance* best = nullptr;
    // The furthest starts at -1 so that an instance at distance 0 can still win.
    double bestDistance = furthest ? -1.0 : 3.4028235e38;
    if (object < kFirstInstanceId) {
        for (WithIterator walk(object, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
            if (!Live(instance))
                continue;
            const double dx = static_cast<double>(instance->x) - x;
            const double dy = static_cast<double>(instance->y) - y;
            const double distance = dx * dx + dy * dy;
            // Strict, so on a tie the first instance of the walk stays the answer.
            if (furthest ? distance > bestDistance : distance < bestDistance) {
                bestDistance = distance;
                best = instance;
            }
        }
    }
    if (answer != static_cast<double>(best ? best->id : kNoone)) {
        std::fprintf(stderr, "fuzz: %s over %d answered %.0f where with() finds %d\n",
                     furthest ? "instance_furthest" : "instance_nearest", object, answer, best ? best->id : kNoone);
        std::abort();
    }
}
#else
void CheckNearestIsWith(CInstance*, CInstance*, int32_t, float, float, bool, double) {}
#endif

// Self and other select one instance, as with() takes them: the nearest and the
// furthest of one are that one. An id selects nothing here.
template <bool Furthest>
GAME_BUILTIN(F_InstanceNearestOrFurthest)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ArgAsInt32(args, 2);
    if (object == kSelf || object == kOther) {
        CInstance* instance = Selected(self, other, object);
        SetReal(result, Live(instance) ? instance->id : kNoone);
    } else {
        SetReal(result, IdOf(Furthest ? Command_InstanceFurthest(x, y, object) : Command_InstanceNearest(x, y, object)));
    }
    // Reads the answer back from the result, so it has to come after the result is written.
    CheckNearestIsWith(self, other, object, x, y, Furthest, result->real);
}

GAME_BUILTIN(F_InstanceIdGet)
{
    SetReal(result, IdOf(ActiveList_At(ArgAsInt32(args, 0))));
}

GAME_BUILTIN(F_InstanceDeactivateAll)
{
    self = InstanceOrNull(self);
    const bool notme = ArgAsBool(args, 0);
    // A copy and not a reference to the cache: SetActivation makes the cache out of date, and a
    // rebuild during the loop would clear the vector being walked.
    const std::vector<CInstance*> active = CollectActiveInstances(nullptr);
    for (CInstance* instance : active) {
        if (Live(instance))
            SetActivation(instance, true);
    }
    // Self went to sleep with the rest and is woken afterwards, provided it was not destroyed.
    if (self && !self->IsMarked() && notme)
        SetActivation(self, false);
}

GAME_BUILTIN(F_InstanceDeactivateObject)
{
    const int32_t object = ArgAsInt32(args, 0);
    std::vector<CInstance*> changed;
    for (WithIterator walk(object, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        if (!Live(instance))
            continue;
        // Only the flag changes during the walk. Noting the changes waits in the second loop until
        // the iterator is done with the instances.
        instance->SetDeactivated(true);
        changed.push_back(instance);
    }
    for (CInstance* instance : changed)
        ActivationChanges_Note(instance, true);
}

void ActivateObject(CInstance* self, CInstance* other, int32_t object)
{
    if (object == kSelf || object == kOther) {
        CInstance* instance = Selected(self, other, object);
        if (instance && !instance->IsMarked())
            SetActivation(instance, false);
        return;
    }
    if (object >= kFirstInstanceId) {
        // An id names one instance; nothing happens when it is gone, destroyed or already awake.
        CInstance* instance = GetInstanceById(object);
        if (instance && DeactivatedNotDestroyed(instance))
            SetActivation(instance, false);
        return;
    }
    // A copy, for the same reason as in F_InstanceDeactivateAll: waking instances changes what the
    // cache stands for.
    const std::vector<CInstance*> deactivated = CollectDeactivatedInstances(nullptr);
    for (CInstance* instance : deactivated) {
        if (!DeactivatedNotDestroyed(instance))
            continue;
        // Takes the instances of the object itself and of its descendants, or the whole set for
        // kSelectAll. The object >= 0 test keeps negative selectors away from the ancestry
        // question.
        if (object == kSelectAll || instance->objectIndex == object
            || (object >= 0 && instance->objectType && instance->objectType->IsChildOf(object)))
            SetActivation(instance, false);
    }
}

GAME_BUILTIN(F_InstanceActivateAll)
{
    const std::vector<CInstance*> deactivated = CollectDeactivatedInstances(nullptr);
    for (CInstance* instance : deactivated) {
        if (DeactivatedNotDestroyed(instance))
            SetActivation(instance, false);
    }
}

GAME_BUILTIN(F_InstanceActivateObject)
{
    ActivateObject(self, other, ArgAsInt32(args, 0));
}

GAME_BUILTIN(F_InstanceDeactivateRegion)
{
    StoreRegion(args, ArgAsBool(args, 4));
    const bool notme = ArgAsBool(args, 5);
    // The visitor does the work, so the returned vector is ignored. Passing a visitor also forces
    // a fresh walk past the cache. Self may go to sleep here and is woken by the next line when
    // notme is set.
    CollectActiveInstances(&DeactivateRegion_Visit);
    KeepSelfActive(self, notme);
}

GAME_BUILTIN(F_InstanceActivateRegion)
{
    StoreRegion(args, ArgAsBool(args, 4));
    CollectDeactivatedInstances(&ActivateRegion_Visit);
}

GAME_BUILTIN(F_InstanceDeactivateRegionSpecial)
{
    StoreRegion(args, ArgAsBool(args, 4));
    const bool notme = ArgAsBool(args, 5);
    // Cleared first, so an argument that is no array leaves its list matching nothing.
    SetUnset(&g_region.keep);
    SetUnset(&g_region.deactivate);
    if (ValueKindOf(&args[6]) == VALUE_ARRAY)
        CopyValue(&g_region.keep, &args[6]);
    if (ValueKindOf(&args[7]) == VALUE_ARRAY)
        CopyValue(&g_region.deactivate, &args[7]);
    CollectActiveInstances(&DeactivateRegionSpecial_Visit);
    KeepSelfActive(self, notme);
    // Released after the walk, since the visitor reads both arrays. Left in the global state, they
    // would keep the script's arrays referenced until the next call.
    for (ScriptValue* copy : {&g_region.keep, &g_region.deactivate}) {
        if (IsReleasingKind(copy->kind))
            FreeValuePayload(copy);
        SetUnset(copy);
    }
}

// ---- rooms and the game ----

GAME_BUILTIN(F_RoomGoto)
{
    Command_RoomGoto(ArgAsInt32(args, 0));
}

GAME_BUILTIN(F_RoomGotoPrevious)
{
    Command_RoomGotoPrevious();
}

GAME_BUILTIN(F_RoomGotoNext)
{
    Command_RoomGotoNext();
}

GAME_BUILTIN(F_RoomPrevious)
{
    const int32_t room = ArgAsInt32(args, 0);
    // Answers -1 for a room that does not exist and for the first one; Room_Previous is asked only
    // when there is a room before.
    SetReal(result, !Room_Exists(room) || room == Room_First() ? -1 : Room_Previous(room));
}

GAME_BUILTIN(F_RoomNext)
{
    const int32_t room = ArgAsInt32(args, 0);
    // As in F_RoomPrevious, with the last room as the end that gives -1.
    SetReal(result, !Room_Exists(room) || room == Room_Last() ? -1 : Room_Next(room));
}

GAME_BUILTIN(F_RoomRestart)
{
    Command_RoomRestart();
}

void GameEnd(int32_t argc, const ScriptValue* firstValue)
{
    // The exit code is taken even when the game is already ending; the end itself is not started a
    // second time.
    if (argc >= 1)
        ErrorState.exitCode = ArgAsInt32(firstValue, 0);
    if (!GameEnd_Running())
        Command_GameEnd();
}

GAME_BUILTIN(F_GameEnd)
{
    GameEnd(argc, args);
}

GAME_BUILTIN(F_GameRestart)
{
    Command_GameRestart();
}

// Answers -1 whatever the arguments are; transition_define and transition_exists share it.
GAME_BUILTIN(F_Transition)
{
    SetReal(result, -1.0);
}

GAME_BUILTIN(F_Sleep)
{
    // Zero and negative times come back as 0 and skip the sleep altogether.
    const int64_t microseconds = Sleep_Microseconds(ArgAsInt32(args, 0));
    if (microseconds > 0)
        Timing_Sleep(microseconds);
}

// ---- motion, placement and collision queries ----

void RandomPlace(CInstance* self, float hsnap, float vsnap, int32_t attempts)
{
    if (!Runner.currentRoom)
        return;
    const float width = static_cast<float>(Runner.currentRoom->width);
    const float height = static_cast<float>(Runner.currentRoom->height);
    int32_t xmin = 0;
    // Without a sprite or mask, the position is drawn from the whole room.
    int32_t xmax = static_cast<int32_t>(width);
    int32_t ymin = 0;
    int32_t ymax = static_cast<int32_t>(height);
    if (HasSpriteOrMask(self)) {
        RefreshBox(self);
        // The range of positions that keeps the box within the room, from the box's offsets to the
        // position. With x 100, a box from 84 to 116 and a room 640 wide, xmin is 100 - 84 = 16
        // and xmax is 640 + 100 - 116 = 624.
        xmin = static_cast<int32_t>(self->x - static_cast<float>(self->bbox.left));
        xmax = static_cast<int32_t>(width + self->x - static_cast<float>(self->bbox.right));
        ymin = static_cast<int32_t>(self->y - static_cast<float>(self->bbox.top));
        ymax = static_cast<int32_t>(height + self->y - static_cast<float>(self->bbox.bottom));
    }
    // An empty range has no position to draw from: no move.
    if (xmax == xmin || ymax == ymin)
        return;
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        int32_t nx = xmin + static_cast<int32_t>(Random_Below(std::abs(xmax - xmin)));
        int32_t ny = ymin + static_cast<int32_t>(Random_Below(std::abs(ymax - ymin)));
        // Snapping rounds down after the draw: 47 with a snap of 32 becomes 32. A snap of 0 or
        // less leaves the axis as drawn.
        if (hsnap > 0.0f)
            nx = static_cast<int32_t>(std::floor(static_cast<float>(nx) / hsnap) * hsnap);
        if (vsnap > 0.0f)
            ny = static_cast<int32_t>(std::floor(static_cast<float>(ny) / vsnap) * vsnap);
        // The first free place is taken. When no attempt finds one, the instance stays where it
        // was.
        if (Command_PlaceFree(self, static_cast<float>(nx), static_cast<float>(ny))) {
            self->SetPosition(static_cast<float>(nx), static_cast<float>(ny));
            return;
        }
    }
}

GAME_BUILTIN(F_MoveRandom)
{
    self = InstanceOrNull(self);
    // Gives up after 100 draws, so a crowded room cannot hold the game in a loop.
    if (self)
        RandomPlace(self, ArgAsFloat(args, 0), ArgAsFloat(args, 1), 100);
}

GAME_BUILTIN(F_PlaceFree)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    if (self)
        ReturnTruth(result, Command_PlaceFree(self, x, y));
}

GAME_BUILTIN(F_PlaceEmpty)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = argc == 3 ? ResolveSelfOther(self, other, ArgAsInt32(args, 2)) : kSelectAll;
    if (self)
        ReturnTruth(result, Command_PlaceEmpty(self, x, y, object));
}

GAME_BUILTIN(F_PlaceMeeting)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 2));
    // noone, or no self to place, meets nothing; this is answered without a query.
    if (object == kNoone || !self) {
        SetReal(result, 0.0);
        return;
    }
    ReturnTruth(result, Command_InstancePlace(self, x, y, object, nullptr) != nullptr);
}

GAME_BUILTIN(F_PlaceSnapped)
{
    self = InstanceOrNull(self);
    const double hsnap = ArgAsReal(args, 0);
    const double vsnap = ArgAsReal(args, 1);
    if (!self)
        return;
    const auto snapped = [](double position, double step) {
        // A step of 0 or less leaves its axis out. Otherwise the position may exceed the multiple
        // towards zero by less than 0.001: 64.0005 with a step of 32 leaves 0.0005 and passes.
        return step <= 0.0 || std::fabs(position - std::trunc(position / step) * step) < 0.001;
    };
    ReturnTruth(result, snapped(self->x, hsnap) && snapped(self->y, vsnap));
}

GAME_BUILTIN(F_MoveSnap)
{
    self = InstanceOrNull(self);
    const float hsnap = ArgAsFloat(args, 0);
    const float vsnap = ArgAsFloat(args, 1);
    if (self)
        Command_Snap(self, hsnap, vsnap);
}

GAME_BUILTIN(F_MoveTowardsPoint)
{
    self = InstanceOrNull(self);
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const float speed = ArgAsFloat(args, 2);
    if (self)
        Command_MoveTowardsPoint(self, x, y, speed);
}

GAME_BUILTIN(F_MoveContact)
{
    self = InstanceOrNull(self);
    const float direction = ArgAsFloat(args, 0);
    if (!self)
        return;
    // The starting place decides the direction of work: a free one is moved up to contact, a
    // blocked one is moved out. Both pass -1 where F_MoveBounded passes the script's distance.
    if (Command_PlaceFree(self, self->x, self->y))
        Command_MoveContact(self, direction, -1.0f, false);
    else
        Command_MoveOutside(self, direction, -1.0f, false);
}

// One body for four script names: Contact chooses between moving up to contact and moving out, and
// All, set for the "_all" names, is handed on to the command.
template <bool Contact, bool All>
GAME_BUILTIN(F_MoveBounded)
{
    self = InstanceOrNull(self);
    const float direction = ArgAsFloat(args, 0);
    const float distance = ArgAsFloat(args, 1);
    if (!self)
        return;
    if (Contact)
        Command_MoveContact(self, direction, distance, All);
    else
        Command_MoveOutside(self, direction, distance, All);
}

// All is false for both move_bounce and move_bounce_solid, which therefore behave alike.
template <bool All>
GAME_BUILTIN(F_MoveBounce)
{
    self = InstanceOrNull(self);
    const bool advanced = ArgAsBool(args, 0);
    if (self)
        Command_Bounce(self, advanced, All);
}

GAME_BUILTIN(F_MoveWrap)
{
    self = InstanceOrNull(self);
    const bool horizontal = ArgAsBool(args, 0);
    const bool vertical = ArgAsBool(args, 1);
    const float margin = ArgAsFloat(args, 2);
    if (!self || !Runner.currentRoom)
        return;
    const float width = static_cast<float>(Runner.currentRoom->width);
    const float height = static_cast<float>(Runner.currentRoom->height);
    if (horizontal) {
        // A wrap shifts by the room's size plus both margins. With width 640 and margin 16, x -17
        // goes to 655, just short of the 656 beyond which the next test would send it back.
        if (self->x < -margin)
            self->SetPosition(self->x + width + 2.0f * margin, self->y);
        if (self->x > width + margin)
            self->SetPosition(self->x - width - 2.0f * margin, self->y);
    }
    if (vertical) {
        if (self->y < -margin)
            self->SetPosition(self->x, self->y + height + 2.0f * margin);
        if (self->y > height + margin)
            self->SetPosition(self->x, self->y - height - 2.0f * margin);
    }
}

GAME_BUILTIN(F_MotionSet)
{
    self = InstanceOrNull(self);
    const float direction = ArgAsFloat(args, 0);
    const float speed = ArgAsFloat(args, 1);
    if (!self)
        return;
    self->SetDirection(direction);
    self->SetSpeed(speed);
}

GAME_BUILTIN(F_MotionAdd)
{
    self = InstanceOrNull(self);
    const float direction = ArgAsFloat(args, 0);
    const float speed = ArgAsFloat(args, 1);
    if (self)
        Motion_Add(self, direction, speed);
}

GAME_BUILTIN(F_DistanceToPoint)
{
    self = InstanceOrNull(self);
    const double x = ArgAsReal(args, 0);
    const double y = ArgAsReal(args, 1);
    if (!self)
        return;
    RefreshBox(self);
    const InstanceBBox& box = self->bbox;
    // The signed gap to the nearer side, 0 while the point is within the box's span on this axis.
    // A box from 10 to 20 with x 25 gives 5; the sign goes away in the squares below.
    double dx = 0.0;
    if (box.left > x)
        dx = x - box.left;
    else if (x > box.right)
        dx = x - box.right;
    double dy = 0.0;
    if (box.top > y)
        dy = y - box.top;
    else if (y > box.bottom)
        dy = y - box.bottom;
    SetReal(result, std::sqrt(dx * dx + dy * dy));
}

GAME_BUILTIN(F_DistanceToObject)
{
    const int32_t object = ArgAsInt32(args, 0);
    // Stays at kFarAway when self has no instance or the object has no other live instance.
    float distance = kFarAway;
    CInstance* const me = InstanceOrNull(self);
    // Leaves self out of its own search and answers true throughout, because the nearest is known
    // only after the whole walk.
    const auto take = [&](CInstance* instance) {
        if (instance == me)
            return true;
        const float d = BoundingBoxDistance(instance, me);
        if (d <= distance)
            distance = d;
        return true;
    };
    if (IsObjectIndex(object)) {
        Command_ForEachSelected(object, take);
    } else {
        for (WithIterator walk(object, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
            if (Live(instance))
                take(instance);
        }
    }
    SetReal(result, distance);
}

GAME_BUILTIN(F_PathStart)
{
    self = InstanceOrNull(self);
    const int32_t path = ArgAsInt32(args, 0);
    const float speed = ArgAsFloat(args, 1);
    const int32_t endAction = ArgAsInt32(args, 2);
    const bool absolute = ArgAsBool(args, 3);
    // Motion_StartPath takes the flag in the opposite sense, so the script's absolute is negated.
    if (self)
        Motion_StartPath(self, path, speed, 1.0f, 0.0f, !absolute, endAction);
}

GAME_BUILTIN(F_PathEnd)
{
    self = InstanceOrNull(self);
    // Ends a path through the function that starts one, with -1 as the path and speed 0.
    if (self)
        Motion_StartPath(self, -1, 0.0f, 1.0f, 0.0f, false, 0);
}

// Shape queries: (shape..., object, precise, notme[, list, ordered]).
enum class Shape { kPoint, kRectangle, kCircle, kEllipse, kLine };

// Takes the shape's numbers in c in script order, as many as kShapeArgs says. With a null list the
// caller wants the one instance returned; with a list the hits are gathered there and the return
// value is ignored.
template <Shape S>
CInstance* RunShape(CInstance* self, const float* c, int32_t object, bool precise, bool notme, QueryResults* list)
{
    switch (S) {
    case Shape::kPoint:
        return Command_CollisionPoint(self, c[0], c[1], object, precise, notme, list);
    case Shape::kRectangle:
        return Command_CollisionRectangle(self, c[0], c[1], c[2], c[3], object, precise, notme, list);
    case Shape::kCircle:
        // A circle is asked for as an ellipse given by its bounding box: centre (50, 40) with
        // radius 10 becomes 40, 30, 60, 50.
        return Command_CollisionEllipse(self, c[0] - c[2], c[1] - c[2], c[0] + c[2], c[1] + c[2], object, precise,
                                        notme, list);
    case Shape::kEllipse:
        return Command_CollisionEllipse(self, c[0], c[1], c[2], c[3], object, precise, notme, list);
    case Shape::kLine:
        return Command_CollisionLine(self, c[0], c[1], c[2], c[3], object, precise, notme, list);
    }
    return nullptr;
}

// How many numbers come before the object argument. The counts in kRows must agree with it: a
// circle takes 3 numbers plus object, precise and notme, so 6, and its list form 8.
template <Shape S>
constexpr int32_t kShapeArgs = S == Shape::kPoint ? 2 : (S == Shape::kCircle ? 3 : 4);

template <Shape S>
GAME_BUILTIN(F_Collision)
{
    constexpr int32_t n = kShapeArgs<S>;
    float c[4] = {};
    for (int32_t i = 0; i < n; ++i)
        c[i] = ArgAsFloat(args, i);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, n));
    const bool precise = ArgAsBool(args, n + 1);
    const bool notme = ArgAsBool(args, n + 2);
    SetReal(result, IdOf(RunShape<S>(InstanceOrNull(self), c, object, precise, notme, nullptr)));
}

template <Shape S>
GAME_BUILTIN(F_CollisionList)
{
    constexpr int32_t n = kShapeArgs<S>;
    float c[4] = {};
    for (int32_t i = 0; i < n; ++i)
        c[i] = ArgAsFloat(args, i);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, n));
    const bool precise = ArgAsBool(args, n + 1);
    const bool notme = ArgAsBool(args, n + 2);
    const int32_t handle = ArgAsInt32(args, n + 3);
    const bool ordered = ArgAsBool(args, n + 4);
    // Where distances are measured from when the list is ordered: the point itself, a circle's
    // centre or a line's start. Rectangles and ellipses come as two corners, so the middle is
    // worked out below.
    float rx = c[0];
    float ry = c[1];
    if (S == Shape::kRectangle || S == Shape::kEllipse) {
        rx = (c[0] + c[2]) / 2.0f;
        ry = (c[1] + c[3]) / 2.0f;
    }
    ListQuery(result, handle, ordered, rx, ry,
              [&](QueryResults* found) { RunShape<S>(InstanceOrNull(self), c, object, precise, notme, found); });
}

GAME_BUILTIN(F_InstancePosition)
{
    SetReal(result, IdOf(Command_InstancePosition(ArgAsFloat(args, 0), ArgAsFloat(args, 1),
                                                  ResolveSelfOther(self, other, ArgAsInt32(args, 2)), nullptr)));
}

GAME_BUILTIN(F_InstancePositionList)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 2));
    const int32_t handle = ArgAsInt32(args, 3);
    const bool ordered = ArgAsBool(args, 4);
    ListQuery(result, handle, ordered, x, y,
              [&](QueryResults* found) { Command_InstancePosition(x, y, object, found); });
}

GAME_BUILTIN(F_InstancePlace)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 2));
    // Without a self there is nothing to place, and the answer is noone.
    SetReal(result, self ? IdOf(Command_InstancePlace(self, x, y, object, nullptr)) : kNoone);
}

GAME_BUILTIN(F_InstancePlaceList)
{
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 2));
    const int32_t handle = ArgAsInt32(args, 3);
    const bool ordered = ArgAsBool(args, 4);
    ListQuery(result, handle, ordered, x, y, [&](QueryResults* found) {
        // Without a self the query finds nothing, so a valid list stays as it is and the answer is
        // 0.
        if (self)
            Command_InstancePlace(self, x, y, object, found);
    });
}

GAME_BUILTIN(F_PositionEmpty)
{
    ReturnTruth(result, !Command_InstancePosition(ArgAsFloat(args, 0), ArgAsFloat(args, 1), kSelectAll, nullptr));
}

GAME_BUILTIN(F_PositionMeeting)
{
    // Written first so that the early return below already has its answer. The result is of the
    // bool kind, where place_meeting gives a real.
    ReturnBool(result, false);
    const float x = ArgAsFloat(args, 0);
    const float y = ArgAsFloat(args, 1);
    const int32_t object = ResolveSelfOther(self, other, ArgAsInt32(args, 2));
    CObjectType* type = nullptr;
    // When the preparation reports that there is nothing to test for this object, the position
    // query is skipped.
    if (CollisionTree_Prepare(object, &type) == kPrepareNothing)
        return;
    ReturnBool(result, Command_InstancePosition(x, y, object, nullptr) != nullptr);
}

GAME_BUILTIN(F_PositionDestroy)
{
    Command_PositionDestroy(ArgAsFloat(args, 0), ArgAsFloat(args, 1));
}

GAME_BUILTIN(F_PositionChange)
{
    Command_PositionChange(ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsInt32(args, 2), ArgAsBool(args, 3));
}

// ---- geometry ----

GAME_BUILTIN(F_PointInRectangle)
{
    const float px = ArgAsFloat(args, 0);
    const float py = ArgAsFloat(args, 1);
    const float x1 = ArgAsFloat(args, 2);
    const float y1 = ArgAsFloat(args, 3);
    const float x2 = ArgAsFloat(args, 4);
    const float y2 = ArgAsFloat(args, 5);
    // The edges count as inside. The corners are not sorted, so x1 must be the smaller x and y1
    // the smaller y; the other way round the answer is 0.
    ReturnTruth(result, px >= x1 && px <= x2 && py >= y1 && py <= y2);
}

GAME_BUILTIN(F_PointInTriangle)
{
    float v[8];
    for (int32_t i = 0; i < 8; ++i)
        v[i] = ArgAsFloat(args, i);
    ReturnTruth(result, PointInTriangle(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7]));
}

GAME_BUILTIN(F_PointInCircle)
{
    const float dx = ArgAsFloat(args, 0) - ArgAsFloat(args, 2);
    const float dy = ArgAsFloat(args, 1) - ArgAsFloat(args, 3);
    const float radius = ArgAsFloat(args, 4);
    // The rim counts as inside.
    ReturnTruth(result, radius >= std::sqrt(dx * dx + dy * dy));
}

GAME_BUILTIN(F_RectangleInRectangle)
{
    float v[8];
    for (int32_t i = 0; i < 8; ++i)
        v[i] = ArgAsFloat(args, i);
    // Corners may come in either order, so both rectangles are sorted into sides first: s for the
    // one in the first four arguments, d for the one in the last four.
    const float sl = std::min(v[0], v[2]);
    const float sr = std::max(v[0], v[2]);
    const float st = std::min(v[1], v[3]);
    const float sb = std::max(v[1], v[3]);
    const float dl = std::min(v[4], v[6]);
    const float dr = std::max(v[4], v[6]);
    const float dt = std::min(v[5], v[7]);
    const float db = std::max(v[5], v[7]);
    // 0 when apart, 1 when the first lies wholly in the second, 2 when they overlap or touch.
    // Containment is tested first because a contained rectangle passes the overlap test as well.
    // The second lying strictly within the first gives 2.
    int32_t code = 0;
    if (sl >= dl && sr <= dr && st >= dt && sb <= db)
        code = 1;
    else if (sl <= dr && dl <= sr && st <= db && dt <= sb)
        code = 2;
    SetReal(result, code);
}

GAME_BUILTIN(F_RectangleInTriangle)
{
    float v[10];
    for (int32_t i = 0; i < 10; ++i)
        v[i] = ArgAsFloat(args, i);
    const float x1 = v[0], y1 = v[1], x2 = v[2], y2 = v[3];
    const float tx[3] = {v[4], v[6], v[8]};
    const float ty[3] = {v[5], v[7], v[9]};
    const float cx[4] = {x1, x2, x2, x1};
    const float cy[4] = {y1, y1, y2, y2};
    // Counts the rectangle's corners in the triangle. Four mean it is contained, since a triangle
    // is convex; one to three mean overlap; none leaves the question to the axes below.
    int32_t inside = 0;
    for (int32_t i = 0; i < 4; ++i)
        inside += PointInTriangle(cx[i], cy[i], tx[0], ty[0], tx[1], ty[1], tx[2], ty[2]) ? 1 : 0;
    if (inside == 4) {
        SetReal(result, 1.0);
        return;
    }
    if (inside > 0) {
        SetReal(result, 2.0);
        return;
    }
    // Separating axes: two convex shapes are apart when their projections on the normal of some
    // edge do not overlap. The first two are the rectangle's normals, and the loop adds the
    // triangle's edges turned by 90 degrees. Their length does not matter, since both shapes are
    // projected on the same axis.
    float axes[5][2] = {{0.0f, 1.0f}, {1.0f, 0.0f}};
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t j = (i + 1) % 3;
        axes[2 + i][0] = -(ty[j] - ty[i]);
        axes[2 + i][1] = tx[j] - tx[i];
    }
    for (const auto& axis : axes) {
        float tmin = 0.0f, tmax = 0.0f, rmin = 0.0f, rmax = 0.0f;
        for (int32_t i = 0; i < 3; ++i) {
            const float p = axis[0] * tx[i] + axis[1] * ty[i];
            // The first corner starts the range, so the zeros the variables begin with do not
            // widen it.
            tmin = i == 0 ? p : std::min(tmin, p);
            tmax = i == 0 ? p : std::max(tmax, p);
        }
        for (int32_t i = 0; i < 4; ++i) {
            const float p = axis[0] * cx[i] + axis[1] * cy[i];
            rmin = i == 0 ? p : std::min(rmin, p);
            rmax = i == 0 ? p : std::max(rmax, p);
        }
        // Touching counts as apart. Triangle (0,0), (4,0), (0,4) and rectangle (3,3) to (5,5)
        // overlap on the first two axes, but on (-4,-4) they span -16 to 0 and -40 to -24, so the
        // answer is 0. A triangle with a repeated corner has a zero axis, on which both ranges are
        // 0, and also ends here.
        if (tmin >= rmax || rmin >= tmax) {
            SetReal(result, 0.0);
            return;
        }
    }
    // No axis separates them: they overlap without a corner of the rectangle inside, as when the
    // triangle lies within the rectangle.
    SetReal(result, 2.0);
}

GAME_BUILTIN(F_RectangleInCircle)
{
    const float x1 = ArgAsFloat(args, 0);
    const float y1 = ArgAsFloat(args, 1);
    const float x2 = ArgAsFloat(args, 2);
    const float y2 = ArgAsFloat(args, 3);
    const float cx = ArgAsFloat(args, 4);
    const float cy = ArgAsFloat(args, 5);
    const float radius = ArgAsFloat(args, 6);
    const float r2 = radius * radius;
    const auto squared = [&](float x, float y) {
        const float dx = x - cx;
        const float dy = y - cy;
        return dx * dx + dy * dy;
    };
    // Clamping the centre into the rectangle gives the rectangle's point closest to it; this needs
    // x1 <= x2 and y1 <= y2. If even that point is beyond the radius, the two are apart.
    const float nx = std::min(x2, std::max(x1, cx));
    const float ny = std::min(y2, std::max(y1, cy));
    if (squared(nx, ny) > r2) {
        SetReal(result, 0.0);
        return;
    }
    // A circle is convex, so four corners inside mean the whole rectangle is. Centre (0,0), radius
    // 5 and rectangle (3,3) to (10,10): the closest point gives 18 <= 25, the corner (10,10) gives
    // 200 > 25, so the answer is 2.
    const bool all = squared(x1, y1) <= r2 && squared(x2, y1) <= r2 && squared(x2, y2) <= r2
                     && squared(x1, y2) <= r2;
    SetReal(result, all ? 1.0 : 2.0);
}

struct Row {
    const char* name;
    BuiltinFunction function;
    // -1 goes with the functions that take a varying number of arguments and look at argc
    // themselves.
    int32_t argumentCount;
};

// In registration order; the row without a name stands for the motion-planning
// family, registered from its own table.
const Row kRows[] = {
    {"move_random", F_MoveRandom, 2},
    {"place_free", F_PlaceFree, 2},
    {"place_empty", F_PlaceEmpty, 2},
    {"place_meeting", F_PlaceMeeting, 3},
    {"place_snapped", F_PlaceSnapped, 2},
    {"move_snap", F_MoveSnap, 2},
    {"move_towards_point", F_MoveTowardsPoint, 3},
    {"move_contact", F_MoveContact, 1},
    {"move_contact_solid", F_MoveBounded<true, false>, 2},
    {"move_contact_all", F_MoveBounded<true, true>, 2},
    {"move_outside_solid", F_MoveBounded<false, false>, 2},
    {"move_outside_all", F_MoveBounded<false, true>, 2},
    {"move_bounce", F_MoveBounce<false>, 1},
    {"move_bounce_solid", F_MoveBounce<false>, 1},
    {"move_bounce_all", F_MoveBounce<true>, 1},
    {"move_wrap", F_MoveWrap, 3},
    {"motion_set", F_MotionSet, 2},
    {"motion_add", F_MotionAdd, 2},
    {"distance_to_point", F_DistanceToPoint, 2},
    {"distance_to_object", F_DistanceToObject, 1},
    {"path_start", F_PathStart, 4},
    {"path_end", F_PathEnd, 0},
    {nullptr, nullptr, 0},
    {"collision_point", F_Collision<Shape::kPoint>, 5},
    {"collision_point_list", F_CollisionList<Shape::kPoint>, 7},
    {"collision_rectangle", F_Collision<Shape::kRectangle>, 7},
    {"collision_rectangle_list", F_CollisionList<Shape::kRectangle>, 9},
    {"collision_circle", F_Collision<Shape::kCircle>, 6},
    {"collision_circle_list", F_CollisionList<Shape::kCircle>, 8},
    {"collision_ellipse", F_Collision<Shape::kEllipse>, 7},
    {"collision_ellipse_list", F_CollisionList<Shape::kEllipse>, 9},
    {"collision_line", F_Collision<Shape::kLine>, 7},
    {"collision_line_list", F_CollisionList<Shape::kLine>, 9},
    {"instance_find", F_InstanceFind, 2},
    {"instance_exists", F_InstanceExists, 1},
    {"instance_number", F_InstanceNumber, 1},
    {"instance_position", F_InstancePosition, 3},
    {"instance_position_list", F_InstancePositionList, 5},
    {"instance_nearest", F_InstanceNearestOrFurthest<false>, 3},
    {"instance_furthest", F_InstanceNearestOrFurthest<true>, 3},
    {"instance_place", F_InstancePlace, 3},
    {"instance_place_list", F_InstancePlaceList, 5},
    {"instance_create", F_InstanceCreate, 3},
    {"instance_create_depth", F_InstanceCreateDepth, 4},
    {"instance_create_layer", F_InstanceCreateLayer, 4},
    {"instance_copy", F_InstanceCopy, 1},
    {"instance_change", F_InstanceChange, 2},
    {"instance_destroy", F_InstanceDestroy, -1},
    {"position_empty", F_PositionEmpty, 2},
    {"position_meeting", F_PositionMeeting, 3},
    {"position_destroy", F_PositionDestroy, 2},
    {"position_change", F_PositionChange, 4},
    {"instance_id_get", F_InstanceIdGet, 1},
    {"instance_deactivate_all", F_InstanceDeactivateAll, 1},
    {"instance_deactivate_object", F_InstanceDeactivateObject, 1},
    {"instance_deactivate_region", F_InstanceDeactivateRegion, 6},
    {"instance_activate_all", F_InstanceActivateAll, 0},
    {"instance_activate_object", F_InstanceActivateObject, 1},
    {"instance_activate_region", F_InstanceActivateRegion, 5},
    {"instance_deactivate_region_special", F_InstanceDeactivateRegionSpecial, 8},
    {"room_goto", F_RoomGoto, 1},
    {"room_goto_previous", F_RoomGotoPrevious, 0},
    {"room_goto_next", F_RoomGotoNext, 0},
    {"room_previous", F_RoomPrevious, 1},
    {"room_next", F_RoomNext, 1},
    {"room_restart", F_RoomRestart, 0},
    {"game_end", F_GameEnd, -1},
    {"game_restart", F_GameRestart, 0},
    {"game_load", F_GameLoad, 1},
    {"game_save", F_GameSave, 1},
    {"game_save_buffer", F_GameSaveBuffer, 1},
    {"game_load_buffer", F_GameLoadBuffer, 1},
    {"transition_define", F_Transition, 2},
    {"transition_exists", F_Transition, 1},
    {"sleep", F_Sleep, 1},
    {"point_in_rectangle", F_PointInRectangle, 6},
    {"point_in_triangle", F_PointInTriangle, 8},
    {"point_in_circle", F_PointInCircle, 5},
    {"rectangle_in_rectangle", F_RectangleInRectangle, 8},
    {"rectangle_in_triangle", F_RectangleInTriangle, 10},
    {"rectangle_in_circle", F_RectangleInCircle, 7},
};

} // namespace

void RegisterGameBuiltins()
{
    for (const Row& row : kRows) {
        // Tested before the name is used, since a string_view cannot be made from null.
        // Registering the family here keeps its names at this place in the order.
        if (!row.name) {
            RegisterMotionPlanningBuiltins();
            continue;
        }
        if (Format2Game && std::string_view(row.name) == "instance_create")
            continue;
        Code_Function_Add(row.name, row.function, row.argumentCount);
    }
}

// Entry for callers outside the table. Self must not be null: F_MoveRandom checks that,
// RandomPlace does not.
void MoveRandom(CInstance* self, float hsnap, float vsnap, int32_t attempts)
{
    RandomPlace(self, hsnap, vsnap, attempts);
}

// The same steps as GameEnd, for callers that hold an array of pointers to values instead of the
// values in a row.
void GameEnd_Direct(int32_t count, ScriptValue** values)
{
    if (count >= 1)
        ErrorState.exitCode = ValueToInt32(values[0]);
    if (!GameEnd_Running())
        Command_GameEnd();
}

void InstanceDestroy_Direct(CInstance* self, CInstance* other, int32_t count, ScriptValue** values)
{
    // The defaults have to match F_InstanceDestroy: no id means self, no second value means that
    // the events run.
    const int32_t id = count >= 1 ? ValueToInt32(values[0]) : kSelf;
    const bool perform = count >= 2 ? ValueToBool(values[1]) : true;
    DestroyInstancesById(self, other, id, perform);
}

void RoomGotoNext_Direct()
{
    Command_RoomGotoNext();
}

void DestroyInstancesById(CInstance* self, CInstance* other, int32_t id, bool performEvent)
{
    for (WithIterator walk(id, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        // Tested at each step, because the events of an earlier destroy may have destroyed or put
        // to sleep an instance still ahead in the walk.
        if (!Live(instance))
            continue;
        if (performEvent) {
            Command_DestroyInstance(instance);
        } else {
            // Without the destroy event the Clean Up event still runs, and before the mark, while
            // the instance still counts as live. The mark, the count, the kept selection and the
            // cache flag are then updated here, as this branch does not go through
            // Command_DestroyInstance.
            PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
            instance->instanceFlags |= kInstanceMarked;
            ++DestroyedInstanceCount;
            KeptSelection_Destroyed(instance);
            ActiveInstanceCacheStale = true;
        }
        // A destroy whose events threw or were stopped by a quit: the instances not
        // reached stay alive with their events (the game's end runs their Clean Up).
        if (VM_CallerStops())
            return;
    }
}

bool Instance_Exists(CInstance* self, CInstance* other, int32_t id)
{
    if (IsObjectIndex(id)) {
        bool found = false;
        // Answering false stops the walk at the first instance, which is enough to know.
        Command_ForEachSelected(id, [&found](CInstance*) {
            found = true;
            return false;
        });
        return found;
    }
    for (WithIterator walk(id, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        if (Live(instance))
            return true;
    }
    return false;
}

// The reference is to the shared cache, which the next rebuild empties, so a caller that changes
// activation in a loop must take a copy.
const std::vector<CInstance*>& CollectActiveInstances(InstanceVisitor visitor)
{
    InstanceCache& cache = g_activeCache;
    // With a visitor the cache is passed over: the visitor has to be called on the instances, not
    // just have them returned.
    if (!visitor && cache.made && !ActiveInstanceCacheStale)
        return cache.items;
    cache.made = true;
    cache.items.clear();
    // Cleared before the walk, so that a visitor whose changes set it again leaves the cache stale
    // for the next call.
    ActiveInstanceCacheStale = false;
    if (!CurrentRoomInstances)
        return cache.items;
    const auto take = [](const CInstance* instance) { return Live(instance); };
    WalkList(CurrentRoomInstances->active.first, take, visitor, &cache.items);
    // While activation changes wait, an instance's flag can disagree with the list it is linked
    // in: one just woken may still sit in the inactive list. This second walk finds those, and
    // take goes by the flag in both walks.
    if (ActivationChangeList.Count() > 0)
        WalkList(CurrentRoomInstances->inactive.first, take, visitor, &cache.items);
    return cache.items;
}

const std::vector<CInstance*>& CollectDeactivatedInstances(InstanceVisitor visitor)
{
    InstanceCache& cache = g_deactivatedCache;
    if (!visitor && cache.made && !DeactivatedInstanceCacheStale)
        return cache.items;
    cache.made = true;
    cache.items.clear();
    DeactivatedInstanceCacheStale = false;
    if (!CurrentRoomInstances)
        return cache.items;
    const auto take = [](const CInstance* instance) { return DeactivatedNotDestroyed(instance); };
    // The opposite case: instances put to sleep that are still linked in the active list. They
    // come ahead of those from the inactive list.
    if (ActivationChangeList.Count() > 0)
        WalkList(CurrentRoomInstances->active.first, take, visitor, &cache.items);
    WalkList(CurrentRoomInstances->inactive.first, take, visitor, &cache.items);
    return cache.items;
}

void GameBuiltins_Free()
{
    // A fresh cache also has made false, so the next call walks the lists whatever the stale flags
    // say.
    g_activeCache = InstanceCache{};
    g_deactivatedCache = InstanceCache{};
    KeptSelection_Forget();
}

int64_t Sleep_Microseconds(int32_t milliseconds)
{
    // In 64 bits: a 32-bit product wraps for long sleeps, to short or negative ones.
    const int64_t microseconds = static_cast<int64_t>(milliseconds) * 1000;
    // Negative times become 0, and 5000 milliseconds, or 5000000 microseconds, are cut to 3000000.
    return std::clamp<int64_t>(microseconds, 0, kLongestSleep);
}

// Writes the point as corner 1 plus v times the edge to corner 2 plus u times the edge to corner
// 3, and tests the two weights. The corners may be given in either winding.
bool PointInTriangle(float px, float py, float x1, float y1, float x2, float y2, float x3, float y3)
{
    const float e0x = x2 - x1;
    const float e0y = y2 - y1;
    const float e1x = x3 - x1;
    const float e1y = y3 - y1;
    const float qx = px - x1;
    const float qy = py - y1;
    const float d00 = e0x * e0x + e0y * e0y;
    const float d01 = e0x * e1x + e0y * e1y;
    const float d11 = e1x * e1x + e1y * e1y;
    const float p0 = qx * e0x + qy * e0y;
    const float p1 = qx * e1x + qy * e1y;
    // The divisor is 0 for a triangle without area. The division then gives infinity, caught
    // below, so that the weights are not tested when they mean nothing.
    const float k = 1.0f / (d00 * d11 - d01 * d01);
    if (std::isinf(k) || std::isnan(k))
        return false;
    const float u = (d00 * p1 - p0 * d01) * k;
    const float v = (d11 * p0 - p1 * d01) * k;
    // The two edges at corner 1 are inside, the edge opposite it is not. With (0,0), (4,0), (0,4)
    // the point (1,1) gives 0.25 for both weights and is inside; (2,2) gives 0.5 for both, a sum
    // of 1, and is out.
    return u >= 0.0f && v >= 0.0f && u + v < 1.0f;
}

float BoundingBoxDistance(CInstance* a, CInstance* b)
{
    // The first must be live, the second need only exist, so a deactivated caller can still
    // measure. An instance against itself gives kFarAway, which keeps it from being its own
    // nearest.
    if (!a || a == b || !Live(a) || !b)
        return kFarAway;
    RefreshBox(a);
    RefreshBox(b);
    // The signed gap between the facing sides, 0 where the spans overlap: a from 10 to 20 and b
    // from 30 to 40 give 20 - 30 = -10. Boxes that overlap on both axes are at distance 0.
    int32_t dx = 0;
    if (a->bbox.left > b->bbox.right)
        dx = a->bbox.left - b->bbox.right;
    if (a->bbox.right < b->bbox.left)
        dx = a->bbox.right - b->bbox.left;
    int32_t dy = 0;
    if (a->bbox.top > b->bbox.bottom)
        dy = a->bbox.top - b->bbox.bottom;
    if (a->bbox.bottom < b->bbox.top)
        dy = a->bbox.bottom - b->bbox.top;
    return std::sqrt(static_cast<float>(dx * dx + dy * dy));
}
