// Instance and room commands, the shape queries and contact motion.
#include "Commands.h"

#include "JSException.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CCode.h"
#include "CodeTable.h"
#include "CollisionIndex.h"
#include "Console.h"
#include "DebugMessages.h"
#include "GameHeader.h"
#include "RunnerHooks.h"
#include "EventDispatch.h"
#include "GameData.h"
#include "GlobalTables.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "KeptSelection.h"
#include "ObjectAlloc.h"
#include "ObjectRegistry.h"
#include "RoomFlow.h"
#include "RoomGameVariables.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SelectionStamp.h"
#include "VMSupport.h"
#include "WaitingSelection.h"
#include "WaitingWalk.h"
#include "WithIterator.h"
#include "WorldHooks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

constexpr float kDegreesToRadians = 3.1415927f / 180.0f;

bool g_gameEnding = false;

std::string WithNumber(const char* text, int64_t number)
{
    return std::string(text) + std::to_string(number);
}

bool Live(const CInstance* instance)
{
    return instance && !instance->IsMarked() && !instance->IsDeactivated();
}

double NearestEven(double value)
{
    return std::nearbyint(value);
}

// The object's list, then the waiting instances it did not yield, each live one
// visited until visit answers false. The list's own index tells which it holds: a
// question asked again and again costs no sort of the waiting instances.
template <class Visit>
void WalkWithWaiting(CObjectType* type, const std::vector<CInstance*>& waiting, Visit visit)
{
    for (auto* node = type->allInstances.Head(); node;) {
        auto* next = node->next;
        if (Live(node->element) && !visit(node->element))
            return;
        node = next;
    }
    for (CInstance* instance : waiting) {
        if (Live(instance) && !type->allInstances.Find(instance) && !visit(instance))
            return;
    }
}

#ifdef ENGINE_FUZZ_CHECKS
// A walk of an object steps over the object-change list only when the summary says
// the object may take one of its instances, and over the activation list's entries of
// the object, and those appended since the last walk (filed once): never over the
// rest again.
struct WaitingSeen {
    uint32_t reshapes = 0;
    uint32_t changed = 0;
    int32_t count = 0;
};
WaitingSeen s_seen;

class WaitingStepsCheck {
public:
    explicit WaitingStepsCheck(int32_t selector) : m_selector(selector), m_before(CollisionPendingSteps)
    {
        const IndexedPointerList<CInstance>& list = ActivationChangeList;
        const bool grown = s_seen.reshapes == list.Reshapes() && s_seen.changed == ChangedInstancesList.Reshapes()
                           && s_seen.count <= list.Count();
        m_bound = static_cast<uint64_t>(list.Count() - (grown ? s_seen.count : 0));
        // An entry filed under the object whose instance was changed since is read
        // (and passed) until the lists are brought up to date: it is one of the
        // object-change list's, not another object's.
        for (int32_t i = 0; i < list.Count(); ++i)
            m_bound += list.At(i)->objectIndex == selector || ChangedInstancesList.Contains(list.At(i)) ? 1u : 0u;
        if (CollisionTree_PendingSelects(selector))
            m_bound += static_cast<uint64_t>(ChangedInstancesList.Count());
        s_seen = {list.Reshapes(), ChangedInstancesList.Reshapes(), list.Count()};
    }

    void Check() const
    {
        const uint64_t steps = CollisionPendingSteps - m_before;
        if (steps > m_bound) {
            std::fprintf(stderr, "fuzz: a walk over %d stepped over %llu waiting entries where it may take %llu\n",
                         m_selector, static_cast<unsigned long long>(steps), static_cast<unsigned long long>(m_bound));
            std::abort();
        }
    }

private:
    int32_t m_selector;
    uint64_t m_before;
    uint64_t m_bound = 0;
};
#else
struct WaitingStepsCheck {
    explicit WaitingStepsCheck(int32_t) {}
    void Check() const {}
};
#endif

// Calls visit for each selected live instance until it answers false.
template <class Visit>
void ForEachSelected(int32_t selector, Visit visit)
{
    if (selector == kSelectAll) {
        if (!CurrentRoomInstances)
            return;
        CInstance* next = nullptr;
        for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
            next = instance->next;
            ++CollisionActiveSteps;
            if (Live(instance) && !visit(instance))
                return;
        }
    } else if (selector >= kFirstInstanceId) {
        CInstance* instance = GetInstanceById(selector);
        if (Live(instance))
            visit(instance);
    } else if (selector >= 0) {
        CObjectType* type = ObjectType_Find(selector);
        if (!type)
            return;
        // Instances changed into the object, or brought back, since the lists were
        // last brought up to date are taken as with takes them: after the object's
        // list, each at its first place.
        if ((ChangedInstancesList.Count() | ActivationChangeList.Count()) != 0
            && (CollisionTree_PendingSelects(selector) || WaitingSelection_BroughtBackAs(selector))) [[unlikely]] {
            WaitingStepsCheck steps(selector);
            std::vector<CInstance*> waiting;
            WaitingWalk_Candidates(selector, &waiting);
            steps.Check();
            if (!waiting.empty()) {
                WalkWithWaiting(type, waiting, visit);
                return;
            }
        }
        for (auto* node = type->allInstances.Head(); node;) {
            auto* next = node->next;
            if (Live(node->element) && !visit(node->element))
                return;
            node = next;
        }
    }
}

// The selection walk: the first hit, or every hit appended to the list.
template <class Test>
CInstance* SelectWalk(int32_t selector, CInstance* caller, bool notme, QueryResults* list, Test test)
{
    CInstance* found = nullptr;
    ForEachSelected(selector, [&](CInstance* instance) {
        if (notme && instance == caller)
            return true;
        if (!test(instance))
            return true;
        if (list) {
            list->push_back(instance);
            return true;
        }
        found = instance;
        return false;
    });
    return found;
}

bool PassesFilter(const CInstance* candidate, int32_t selector)
{
    if (!Live(candidate))
        return false;
    if (selector >= kFirstInstanceId)
        return candidate->id == selector;
    // Brought back since the lists were updated: in neither the active list nor its
    // types' lists yet, with() takes it by its own object only.
    if (candidate->instanceFlags & kInstanceListedInactive) [[unlikely]]
        return candidate->objectIndex == selector;
    if (selector == kSelectAll)
        return true;
    return candidate->objectIndex == selector || (candidate->objectType && candidate->objectType->IsChildOf(selector));
}

// What an index search found, in search order. Most searches find a few entries:
// they are kept without allocating.
class Candidates {
public:
    Candidates() = default;
    Candidates(const Candidates&) = delete;
    Candidates& operator=(const Candidates&) = delete;

    void push_back(CInstance* candidate)
    {
        if (m_count < kInline && m_more.empty()) {
            m_inline[m_count++] = candidate;
            return;
        }
        if (m_more.empty())
            m_more.assign(m_inline, m_inline + m_count);
        m_more.push_back(candidate);
    }
    bool empty() const { return m_count == 0 && m_more.empty(); }
    CInstance* const* begin() const { return m_more.empty() ? m_inline : m_more.data(); }
    CInstance* const* end() const { return m_more.empty() ? m_inline + m_count : m_more.data() + m_more.size(); }

private:
    // The fuzz build's queries find a few entries: it overflows from two.
#ifdef ENGINE_FUZZ_CHECKS
    static constexpr int32_t kInline = 2;
#else
    static constexpr int32_t kInline = 16;
#endif
    CInstance* m_inline[kInline];
    int32_t m_count = 0;
    std::vector<CInstance*> m_more;
};

bool Collect(CInstance* candidate, void* context)
{
    static_cast<Candidates*>(context)->push_back(candidate);
    return true;
}

// The index's entries that overlap the rectangle, in search order. The tests run
// after the search, so that a box they refresh cannot change the tree under it.
void SearchIndex(const TreeRect& rect, Candidates* candidates)
{
    InstanceTree* tree = CollisionTree_Get();
    if (!tree)
        return;
    IndexQueryScope query;
    auto collect = [candidates](CInstance* candidate) {
        candidates->push_back(candidate);
        return true;
    };
    tree->ForEachOverlap(tree->Root(), rect, collect);
}

void SearchIndexLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2, Candidates* candidates)
{
    InstanceTree* tree = CollisionTree_Get();
    if (!tree)
        return;
    IndexQueryScope query;
    tree->SearchLine(x1, y1, x2, y2, &Collect, candidates);
}

template <class Test>
CInstance* TestCandidates(const Candidates& candidates, int32_t selector, QueryResults* list, Test test)
{
    for (CInstance* candidate : candidates) {
        if (!PassesFilter(candidate, selector) || !test(candidate))
            continue;
        if (!list)
            return candidate;
        list->push_back(candidate);
    }
    return nullptr;
}

// Down to the whole pixel, not toward zero: a box is met by a coordinate that
// lies anywhere in its last pixel, negative coordinates included.
int32_t Truncate(float value)
{
    if (!(std::fabs(value) < 2147483520.0f))
        return value < 0.0f ? INT32_MIN : INT32_MAX;
    return static_cast<int32_t>(std::floor(value));
}

[[gnu::always_inline]] inline TreeRect BoxRect(const InstanceBBox& box)
{
    return TreeRect_Sorted(box.left, box.top, box.right, box.bottom);
}

// The box a trial move to (x, y) gives the caller, worked out without moving it.
struct TrialBox {
    InstanceBBox box;
    bool precise;
    bool computed; // false: the caller stays where it is and keeps its box
};

TrialBox TrialBoxAt(const CInstance* caller, float x, float y)
{
    TrialBox trial{caller->bbox, (caller->instanceFlags & kInstancePrecise) != 0, false};
    if (caller->x != x || caller->y != y || (caller->instanceFlags & kInstanceBBoxDirty)) {
        trial.box = Compute_BoundingBoxAt(caller, x, y, &trial.precise);
        trial.computed = true;
    }
    return trial;
}

// Moves the caller for a test and puts it back as it was, box and flags included.
class TrialMove {
public:
    TrialMove(CInstance* instance, float x, float y)
        : m_instance(instance), m_x(instance->x), m_y(instance->y), m_box(instance->bbox),
          m_flags(instance->instanceFlags)
    {
        if (instance->x != x || instance->y != y) {
            instance->x = x;
            instance->y = y;
            instance->instanceFlags |= kInstanceBBoxDirty;
        }
        if (instance->instanceFlags & kInstanceBBoxDirty)
            Compute_BoundingBox(instance, false);
    }
    // The same move with its box already worked out (TrialBoxAt).
    TrialMove(CInstance* instance, float x, float y, const TrialBox& trial)
        : m_instance(instance), m_x(instance->x), m_y(instance->y), m_box(instance->bbox),
          m_flags(instance->instanceFlags)
    {
        if (!trial.computed)
            return;
        if (instance->x != x || instance->y != y) {
            instance->x = x;
            instance->y = y;
        }
        instance->bbox = trial.box;
        instance->SetFlag(kInstancePrecise, trial.precise);
        instance->instanceFlags &= ~kInstanceBBoxDirty;
    }
    ~TrialMove()
    {
        m_instance->x = m_x;
        m_instance->y = m_y;
        m_instance->bbox = m_box;
        m_instance->instanceFlags = (m_instance->instanceFlags & ~(kInstanceBBoxDirty | kInstancePrecise))
                                    | (m_flags & (kInstanceBBoxDirty | kInstancePrecise));
    }
    TrialMove(const TrialMove&) = delete;
    TrialMove& operator=(const TrialMove&) = delete;

private:
    CInstance* m_instance;
    float m_x;
    float m_y;
    InstanceBBox m_box;
    uint32_t m_flags;
};

#ifdef ENGINE_FUZZ_CHECKS
// The walk behind the selection built-ins takes the live instances with() takes, in
// its order.
void CheckWalkIsWith(int32_t selector, const char* name)
{
    std::vector<CInstance*> walked;
    ForEachSelected(selector, [&walked](CInstance* instance) {
        walked.push_back(instance);
        return true;
    });
    std::vector<CInstance*> with;
    for (WithIterator walk(selector, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next()) {
        if (Live(instance))
            with.push_back(instance);
    }
    if (walked != with) {
        std::fprintf(stderr, "fuzz: %s over %d walked %zu instance(s) where with() takes %zu (or in another order)\n",
                     name, selector, walked.size(), with.size());
        std::abort();
    }
}
#else
void CheckWalkIsWith(int32_t, const char*) {}
#endif

#ifdef ENGINE_FUZZ_CHECKS
// The fuzz build checks each query's answer against the selection with() walks
// (the selector's live instances, those waiting in the object-change and
// activation lists included), each instance given the query's own test.
class SelectionCheck {
public:
    SelectionCheck(int32_t selector, const QueryResults* list)
        : m_selector(selector), m_list(list), m_from(list ? list->size() : 0)
    {
        if (selector >= 0 && selector < kFirstInstanceId)
            CheckWalkIsWith(selector, "a query's walk");
    }

    template <class Test>
    void Found(const char* name, CInstance* found, const CInstance* skip, Test test) const
    {
        const std::vector<CInstance*> expected = Expected(skip, test);
        if (m_list) {
            std::vector<CInstance*> got(m_list->begin() + static_cast<std::ptrdiff_t>(m_from), m_list->end());
            std::sort(got.begin(), got.end());
            if (got != expected)
                Fail(name, got.size(), expected.size());
        } else if (found ? !std::binary_search(expected.begin(), expected.end(), found) : !expected.empty()) {
            Fail(name, found ? 1 : 0, expected.size());
        }
    }

    // The caller standing at (x, y) while each instance is tested.
    void FoundMoved(const char* name, CInstance* found, CInstance* caller, float x, float y) const
    {
        TrialMove move(caller, x, y);
        Found(name, found, caller, [caller](CInstance* c) { return CInstance::Collision_Instance(c, caller, true); });
    }

    void EmptyMoved(const char* name, bool empty, CInstance* caller, float x, float y, bool solidOnly) const
    {
        TrialMove move(caller, x, y);
        const std::vector<CInstance*> expected = Expected(nullptr, [&](CInstance* c) {
            return c->id != caller->id && (!solidOnly || (c->instanceFlags & kInstanceSolid))
                   && CInstance::Collision_Instance(c, caller, true);
        });
        if (empty != expected.empty())
            Fail(name, empty ? 0 : 1, expected.size());
    }

private:
    template <class Test>
    std::vector<CInstance*> Expected(const CInstance* skip, Test test) const
    {
        std::vector<CInstance*> expected;
        for (WithIterator walk(m_selector, nullptr, nullptr, false); CInstance* instance = walk.Current(); walk.Next()) {
            if (Live(instance) && instance != skip && test(instance))
                expected.push_back(instance);
        }
        std::sort(expected.begin(), expected.end());
        return expected;
    }

    [[noreturn]] void Fail(const char* name, size_t got, size_t expected) const
    {
        std::fprintf(stderr, "fuzz: %s over %d found %zu instance(s) where the with() selection has %zu\n", name,
                     m_selector, got, expected);
        std::abort();
    }

    int32_t m_selector;
    const QueryResults* m_list;
    size_t m_from;
};
#else
struct SelectionCheck {
    SelectionCheck(int32_t, const QueryResults*) {}
    template <class Test>
    void Found(const char*, CInstance*, const CInstance*, Test) const
    {
    }
    void FoundMoved(const char*, CInstance*, CInstance*, float, float) const {}
    void EmptyMoved(const char*, bool, CInstance*, float, float, bool) const {}
};
#endif

// Coordinates well inside the range where a float holds every integer exactly.
constexpr int32_t kWholeLimit = 1 << 22;

#if !defined(__SSE2__)
bool Small(int32_t value)
{
    return static_cast<uint32_t>(value) + static_cast<uint32_t>(kWholeLimit) < 2u * kWholeLimit;
}

// The whole number a float holds, when it is one and small.
bool SmallWhole(float value, int32_t* whole)
{
    if (!(value > -static_cast<float>(kWholeLimit) && value < static_cast<float>(kWholeLimit)))
        return false;
    *whole = static_cast<int32_t>(value);
    return static_cast<float>(*whole) == value;
}
#endif

static_assert(sizeof(InstanceBBox) == 4 * sizeof(int32_t), "a box is read as one vector of its four corners");

bool ShiftableCaller(const CInstance* caller)
{
    return !(caller->instanceFlags & (kInstanceBBoxDirty | kInstanceHasSkeleton)) && caller->imageAngle == 0.0f &&
           caller->imageXScale == 1.0f && caller->imageYScale == 1.0f;
}

// The trial box of an unturned, unscaled caller (no skeleton, whose box is made
// another way) moved by whole pixels from a whole position, read off its fresh box:
// every sum that makes such a box is exact and both rounding modes keep a whole
// number, so the box moves by the same pixels. False where that does not hold: a
// position that is not whole or not within kWholeLimit of 0, a box corner before or
// after the move not within [-kWholeLimit, kWholeLimit). Every query asks this, so
// the eight checks are made side by side where the processor allows.
bool ShiftedTrialBox(const CInstance* caller, float x, float y, InstanceBBox* out)
{
    if (!ShiftableCaller(caller))
        return false;
    const InstanceBBox& box = caller->bbox;
#if defined(__SSE2__)
    // Lanes: the trial x, y, then the caller's x, y. Truncation is exact within the
    // limit, so a lane is whole exactly when it converts back to itself.
    const __m128 at = _mm_set_ps(caller->y, caller->x, y, x);
    const __m128i whole = _mm_cvttps_epi32(at);
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), at);
    const __m128 wholeAndSmall = _mm_and_ps(_mm_cmplt_ps(magnitude, _mm_set1_ps(static_cast<float>(kWholeLimit))),
                                            _mm_cmpeq_ps(_mm_cvtepi32_ps(whole), at));
    if (_mm_movemask_ps(wholeAndSmall) != 0xF)
        return false;
    // (tx - cx, ty - cy) in each lane pair: left, top, right, bottom.
    const __m128i moved = _mm_sub_epi32(whole, _mm_shuffle_epi32(whole, _MM_SHUFFLE(1, 0, 3, 2)));
    const __m128i shift = _mm_shuffle_epi32(moved, _MM_SHUFFLE(1, 0, 1, 0));
    const __m128i from = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&box));
    const __m128i to = _mm_add_epi32(from, shift);
    const __m128i low = _mm_set1_epi32(-kWholeLimit - 1), high = _mm_set1_epi32(kWholeLimit);
    const __m128i small = _mm_and_si128(_mm_and_si128(_mm_cmpgt_epi32(from, low), _mm_cmplt_epi32(from, high)),
                                        _mm_and_si128(_mm_cmpgt_epi32(to, low), _mm_cmplt_epi32(to, high)));
    if (_mm_movemask_epi8(small) != 0xFFFF)
        return false;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), to);
    return true;
#else
    int32_t tx, ty, cx, cy;
    if (!SmallWhole(x, &tx) || !SmallWhole(y, &ty) || !SmallWhole(caller->x, &cx) || !SmallWhole(caller->y, &cy))
        return false;
    if (!Small(box.left) || !Small(box.top) || !Small(box.right) || !Small(box.bottom))
        return false;
    const int32_t dx = tx - cx, dy = ty - cy;
    *out = InstanceBBox{box.left + dx, box.top + dy, box.right + dx, box.bottom + dy};
    return Small(out->left) && Small(out->top) && Small(out->right) && Small(out->bottom);
#endif
}

// A query's path is chosen before the poses it makes (a flush, the caller's own box
// and trial box, a type filed for the first time), whose animation events may change
// an instance's object or (de)activate one: the selection the path stood for is then
// gone, and the lists, walked as they stand, answer as a query asked afterwards.
class PathChoice {
public:
    bool Overtaken() const { return SelectionStamp != m_stamp; }

private:
    uint64_t m_stamp = SelectionStamp;
};

// The caller's box brought up to date (and filed) before it is saved.
void RefreshCallerBox(CInstance* caller)
{
    if (caller->instanceFlags & kInstanceBBoxDirty) {
        Compute_BoundingBox(caller, true);
        // A skeleton's pose runs its animation events: what they move is filed
        // before the search.
        CollisionTree_Flush();
    }
}

// What the index holds at the caller's box moved to (x, y), the caller left where
// it is; the trial box is kept for a TrialMove when there is something to test.
TrialBox SearchAtTrialBox(CInstance* caller, float x, float y, Candidates* candidates)
{
    CollisionTree_Flush();
    RefreshCallerBox(caller);
    const TrialBox trial = TrialBoxAt(caller, x, y);
    CollisionTree_Flush(); // the trial pose's animation events
    SearchIndex(BoxRect(trial.box), candidates);
    return trial;
}

// True when nothing the index holds at the caller's box moved to (x, y) meets test,
// the caller standing there while each one is tested.
template <class Test>
bool NoneAtTrialBox(CInstance* caller, float x, float y, Test test)
{
    Candidates candidates;
    const TrialBox trial = SearchAtTrialBox(caller, x, y, &candidates);
    if (candidates.empty())
        return true;
    TrialMove move(caller, x, y, trial);
    for (CInstance* candidate : candidates) {
        if (test(candidate))
            return false;
    }
    return true;
}

bool FreeAt(CInstance* caller, float x, float y, bool all)
{
    return all ? Command_PlaceEmpty(caller, x, y, kSelectAll) : Command_PlaceFree(caller, x, y);
}

int32_t StepCount(float maxDistance)
{
    if (maxDistance <= 0.0f)
        return 1000;
    const double n = NearestEven(maxDistance);
    return n > 2147483647.0 ? INT32_MAX : static_cast<int32_t>(n);
}

void RunGameEndList()
{
    CInstance* global = reinterpret_cast<CInstance*>(g_GlobalObject);
    const CodeIndexList list = GameEndCodeList;
    GameEndCodeList.count = 0;
    for (uint32_t i = 0; i < list.count; ++i) {
        CCode* unit = new CCode(CodeIndexList_Get(list, i), 0);
        ScriptValue scratch;
        SetUndefined(&scratch);
        Code_ExecuteOrReport(global, global, unit, &scratch, nullptr);
        if (IsReleasingKind(scratch.kind))
            FreeValuePayload(&scratch);
        delete unit;
    }
}

CRoom* CurrentRoom()
{
    return Runner.currentRoom;
}

} // namespace

void Command_PerformCreation(CInstance* instance, int32_t preCreationCode, int32_t creationCode)
{
    // An exception on its way to the creating code's catch (thrown by the Pre-Create,
    // or before the creation began), or a quit that stopped the creating code, runs no
    // more of the game's code.
    const auto run = [instance](int32_t codeIndex) {
        if (CCode* code = VM_CallerStops() ? nullptr : Code_GetEntry(codeIndex))
            Code_ExecuteOrReport(instance, instance, code, nullptr, nullptr);
    };
    const uint32_t quitsBefore = VMQuitTakenCount;
    if (!VM_CallerStops())
        PerformInstanceEvent(instance, instance, kEventPreCreate, 0);
    run(preCreationCode);
    if (!VM_CallerStops())
        PerformInstanceEvent(instance, instance, kEventCreate, 0);
    run(creationCode);
    // A pump in these events took the quit (the run it stopped may have ended
    // already, if nothing started it): what came after the pump never ran.
    if (VMQuitTakenCount != quitsBefore)
        instance->instanceFlags |= kInstanceCreationCut;
    else
        instance->instanceFlags &= ~kInstanceCreationCut;
    instance->instanceFlags |= kInstanceCreationComplete;
}

CInstance* Command_CreateInstance(int32_t objectIndex, float x, float y)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Creating instance for non-existing object: ", objectIndex).c_str(), false);
        return nullptr;
    }
    if (!CurrentRoom())
        return nullptr;
    CInstance* instance = RoomRun_CreateInstance(CurrentRoom(), x, y, objectIndex);
    Command_PerformCreation(instance);
    return instance;
}

CInstance* Command_CreateInstanceAtDepth(int32_t objectIndex, float x, float y, float depth)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Creating instance for non-existing object: ", objectIndex).c_str(), false);
        return nullptr;
    }
    if (!CurrentRoom())
        return nullptr;
    CInstance* instance = RoomRun_CreateInstanceAtDepth(CurrentRoom(), x, y, depth, objectIndex);
    Command_PerformCreation(instance);
    return instance;
}

namespace {

CInstance* CreateOnLayer(int32_t objectIndex, float x, float y, CLayer* layer)
{
    CInstance* instance = RoomRun_CreateInstanceOnLayer(CurrentRoom(), x, y, layer, objectIndex);
    if (!instance)
        return nullptr;
    Command_PerformCreation(instance);
    return instance;
}

} // namespace

CInstance* Command_CreateInstanceOnLayerId(int32_t objectIndex, float x, float y, int32_t layerId)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Creating instance for non-existing object: ", objectIndex).c_str(), false);
        return nullptr;
    }
    CLayer* layer = CurrentRoom() && WorldHooks.layerFromId ? WorldHooks.layerFromId(CurrentRoom(), layerId) : nullptr;
    if (!layer) {
        DebugConsole->Output("Specified layer does not exist\n");
        return nullptr;
    }
    return CreateOnLayer(objectIndex, x, y, layer);
}

CInstance* Command_CreateInstanceOnLayerName(int32_t objectIndex, float x, float y, const char* layerName)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Creating instance for non-existing object: ", objectIndex).c_str(), false);
        return nullptr;
    }
    CLayer* layer = CurrentRoom() && WorldHooks.layerFromName && layerName
                        ? WorldHooks.layerFromName(CurrentRoom(), layerName)
                        : nullptr;
    if (!layer) {
        RaiseRuntimeError("instance_create_layer :: specified layer \"%s\" does not exist", layerName ? layerName : "");
        return nullptr;
    }
    return CreateOnLayer(objectIndex, x, y, layer);
}

void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Asking to change into non-existing object: ", objectIndex).c_str(), false);
        return;
    }
    if (!instance || objectIndex == instance->objectIndex)
        return;
    if (performEvents && !(instance->instanceFlags & kInstanceDestroyEventsDone)) {
        PerformInstanceEvent(instance, instance, kEventDestroy, 0);
        // A Destroy a quit stopped: the instance stays what it was, so the game's end
        // runs its Clean Up whole.
        if (VM_QuitUnwinding() && !JSException.pending)
            return;
        // A Destroy that threw: the changing code's catch comes before any more code.
        if (!VM_CallerStops())
            PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
    }
    const KeptStanding kept = KeptSelection_Standing();
    const int32_t from = instance->objectIndex;
    instance->ChangeObject(objectIndex);
    KeptSelection_Changed(kept, instance, from);
    if (performEvents)
        Command_PerformCreation(instance);
}

void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents)
{
    if (!Object_Exists(objectIndex)) {
        ShowRuntimeError(WithNumber("Asking to change into non-existing object: ", objectIndex).c_str(), false);
        return;
    }
    if (!CurrentRoomInstances)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        next = instance->next;
        // One deactivated earlier in this step is still listed here until the lists are updated.
        if (Live(instance) && instance->Collision_Point(x, y, true))
            Command_ChangeInstance(instance, objectIndex, performEvents);
        // A change whose events threw or were stopped by a quit: the instances not
        // reached stay as they are.
        if (VM_CallerStops())
            return;
    }
}

void Command_DestroyInstance(CInstance* instance)
{
    if (!instance || (instance->instanceFlags & kInstanceDestroyEventsDone))
        return;
    instance->instanceFlags |= kInstanceDestroyEventsDone;
    PerformInstanceEvent(instance, instance, kEventDestroy, 0);
    // A Destroy a quit stopped: the instance stays, so the game's end runs its Clean Up
    // whole (the Destroy is not run again).
    if (VM_QuitUnwinding() && !JSException.pending)
        return;
    // A Destroy that threw: the destroying code's catch comes before any more code.
    // The instance still goes, as it cannot be destroyed with its events again.
    if (!VM_CallerStops())
        PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
    instance->instanceFlags |= kInstanceMarked;
    ++DestroyedInstanceCount;
    KeptSelection_Destroyed(instance);
    if (instance->IsDeactivated())
        DeactivatedInstanceCacheStale = true;
    else
        ActiveInstanceCacheStale = true;
}

void Command_PositionDestroy(float x, float y)
{
    if (!CurrentRoomInstances)
        return;
    CInstance* next = nullptr;
    for (CInstance* instance = CurrentRoomInstances->active.first; instance; instance = next) {
        next = instance->next;
        if (Live(instance) && instance->Collision_Point(x, y, true))
            Command_DestroyInstance(instance);
        // A destroy whose events threw or were stopped by a quit: the instances not
        // reached stay alive with their events.
        if (VM_CallerStops())
            return;
    }
}

int32_t Command_InstanceNumber(int32_t selector)
{
    if (selector < 0 && selector != kSelectAll)
        return 0;
    // The walk takes each live instance once, those waiting in the lists included.
    CheckWalkIsWith(selector, "instance_number");
    int32_t count = 0;
    ForEachSelected(selector, [&](CInstance*) {
        ++count;
        return true;
    });
    return count;
}

CInstance* Command_InstanceNearest(float x, float y, int32_t selector)
{
    if (selector >= kFirstInstanceId)
        return nullptr;
    CheckWalkIsWith(selector, "instance_nearest");
    CInstance* best = nullptr;
    double bestDistance = 3.4028235e38;
    ForEachSelected(selector, [&](CInstance* instance) {
        const double dx = static_cast<double>(instance->x) - x;
        const double dy = static_cast<double>(instance->y) - y;
        const double distance = dx * dx + dy * dy;
        if (distance < bestDistance) {
            bestDistance = distance;
            best = instance;
        }
        return true;
    });
    return best;
}

CInstance* Command_InstanceFurthest(float x, float y, int32_t selector)
{
    if (selector >= kFirstInstanceId)
        return nullptr;
    CheckWalkIsWith(selector, "instance_furthest");
    CInstance* best = nullptr;
    double bestDistance = -1.0;
    ForEachSelected(selector, [&](CInstance* instance) {
        const double dx = static_cast<double>(instance->x) - x;
        const double dy = static_cast<double>(instance->y) - y;
        const double distance = dx * dx + dy * dy;
        if (distance > bestDistance) {
            bestDistance = distance;
            best = instance;
        }
        return true;
    });
    return best;
}

void Command_ForEachSelected(int32_t selector, const std::function<bool(CInstance*)>& visit)
{
    CheckWalkIsWith(selector, "a selection's walk");
    ForEachSelected(selector, visit);
}

void Command_RoomGoto(int32_t room)
{
    PendingRoomChange = room;
    Room_Goto(room);
}

void Command_RoomRestart()
{
    Command_RoomGoto(CurrentRoomIndex);
}

void Command_RoomGotoNext()
{
    Runner.transitionKind = 0;
    if (CurrentRoomIndex == Room_Last()) {
        ShowRuntimeError("Moving to next room after the last room.", true);
        PendingRoomChange = kRoomChangeQuit;
        return;
    }
    Command_RoomGoto(Room_Next(CurrentRoomIndex));
}

void Command_RoomGotoPrevious()
{
    Runner.transitionKind = 0;
    if (CurrentRoomIndex == Room_First()) {
        ShowRuntimeError("Moving to previous room before the first room.", true);
        PendingRoomChange = kRoomChangeQuit;
        return;
    }
    Command_RoomGoto(Room_Previous(CurrentRoomIndex));
}

void Command_GameRestart()
{
    PendingRoomChange = kRoomChangeRestart;
    if (Format2Game && GameHeader.debuggerDisabled == 0)
        Debug_QueueMessage(2, "Game restarted");
}

void Command_GameEnd()
{
    if (VM_BreakpointsSuspended)
        return;
    g_gameEnding = true;
    RunGameEndList();
    // The list runs at most once per run: a game-end called from the list, or again
    // later, finds it empty.
    GameEndCodeList.count = 0;
    g_gameEnding = false;
    PendingRoomChange = kRoomChangeEndGame;
}

bool GameEnd_Running()
{
    return g_gameEnding;
}

void Command_Snap(CInstance* instance, float hsnap, float vsnap)
{
    double x = instance->x;
    double y = instance->y;
    if (hsnap > 0.0f)
        x = NearestEven(x / hsnap) * hsnap;
    if (vsnap > 0.0f)
        y = NearestEven(y / vsnap) * vsnap;
    instance->SetPosition(static_cast<float>(x), static_cast<float>(y));
}

void Command_Wrap(CInstance* instance, bool horizontal, bool vertical)
{
    CRoom* room = CurrentRoom();
    if (!room)
        return;
    CollisionSprite sprite;
    const bool hasSprite = Sprite_FindCollision(instance->spriteIndex, &sprite);
    const float w = hasSprite ? static_cast<float>(sprite.width) * instance->imageXScale : 0.0f;
    const float h = hasSprite ? static_cast<float>(sprite.height) * instance->imageYScale : 0.0f;
    const auto width = static_cast<float>(room->width);
    const auto height = static_cast<float>(room->height);
    if (horizontal) {
        if (instance->hspeed < 0.0f && instance->x < 0.0f)
            instance->SetPosition(instance->x + width + w, instance->y);
        else if (instance->hspeed > 0.0f && instance->x >= width)
            instance->SetPosition(instance->x - width - w, instance->y);
    }
    if (vertical) {
        if (instance->vspeed < 0.0f && instance->y < 0.0f)
            instance->SetPosition(instance->x, instance->y + height + h);
        else if (instance->vspeed > 0.0f && instance->y >= height)
            instance->SetPosition(instance->x, instance->y - height - h);
    }
}

void Command_SetSprite(CInstance* instance, int32_t sprite)
{
    CollisionSprite found;
    if (!Sprite_FindCollision(sprite, &found)) {
        ShowRuntimeError(WithNumber("Setting instance to non-existing sprite: ", sprite).c_str(), false);
        return;
    }
    instance->SetSpriteIndex(sprite);
}

void Command_MoveTowardsPoint(CInstance* instance, float x, float y, float speed)
{
    instance->SetHSpeed(x - instance->x);
    instance->SetVSpeed(y - instance->y);
    instance->SetSpeed(speed);
}

namespace {

[[gnu::always_inline]] inline CInstance* RectangleAnswer(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                      bool precise, bool notme, QueryResults* list)
{
    const auto test = [&](CInstance* candidate) { return candidate->Collision_Rectangle(x1, y1, x2, y2, precise); };
    const PathChoice choice;
    CObjectType* type = nullptr;
    const int32_t path = CollisionTree_Prepare(selector, &type);
    if (path == kPrepareNothing)
        return nullptr;
    if (path == kPrepareWalkLists)
        return SelectWalk(selector, caller, notme, list, test);
    if (notme && caller && selector == caller->id)
        return nullptr;
    CollisionTree_Flush();
    if (choice.Overtaken())
        return SelectWalk(selector, caller, notme, list, test);
    Candidates candidates;
    SearchIndex(TreeRect_Sorted(Truncate(x1), Truncate(y1), Truncate(x2), Truncate(y2)), &candidates);
    return TestCandidates(candidates, selector, list,
                          [&](CInstance* c) { return !(notme && c == caller) && test(c); });
}

[[gnu::always_inline]] inline CInstance* LineAnswer(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                 bool precise, bool notme, QueryResults* list)
{
    const auto test = [&](CInstance* candidate) { return candidate->Collision_Line(x1, y1, x2, y2, precise); };
    const PathChoice choice;
    CObjectType* type = nullptr;
    const int32_t path = CollisionTree_Prepare(selector, &type);
    if (path == kPrepareNothing)
        return nullptr;
    if (path == kPrepareWalkLists)
        return SelectWalk(selector, caller, notme, list, test);
    CollisionTree_Flush();
    if (choice.Overtaken())
        return SelectWalk(selector, caller, notme, list, test);
    Candidates candidates;
    SearchIndexLine(Truncate(x1), Truncate(y1), Truncate(x2), Truncate(y2), &candidates);
    return TestCandidates(candidates, selector, list,
                          [&](CInstance* c) { return !(notme && c == caller) && test(c); });
}

[[gnu::always_inline]] inline CInstance* EllipseAnswer(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                    bool precise, bool notme, QueryResults* list)
{
    return SelectWalk(selector, caller, notme, list,
                      [&](CInstance* candidate) { return candidate->Collision_Ellipse(x1, y1, x2, y2, precise); });
}

[[gnu::always_inline]] inline CInstance* PointAnswer(CInstance* caller, float x, float y, int32_t selector, bool precise, bool notme,
                                  QueryResults* list)
{
    return SelectWalk(selector, caller, notme, list,
                      [&](CInstance* candidate) { return candidate->Collision_Point(x, y, precise); });
}

[[gnu::always_inline]] inline CInstance* PositionAnswer(float x, float y, int32_t selector, QueryResults* list)
{
    return SelectWalk(selector, nullptr, false, list,
                      [&](CInstance* candidate) { return candidate->Collision_Point(x, y, true); });
}

[[gnu::always_inline]] inline CInstance* PlaceAnswer(CInstance* caller, float x, float y, int32_t selector, QueryResults* list)
{
    const auto test = [&](CInstance* candidate) { return CInstance::Collision_Instance(candidate, caller, true); };
    const PathChoice choice;
    CObjectType* type = nullptr;
    const int32_t path = CollisionTree_Prepare(selector, &type);
    if (path == kPrepareNothing)
        return nullptr;
    if (path == kPrepareWalkLists) {
        TrialMove move(caller, x, y);
        return SelectWalk(selector, caller, false, list, test);
    }
    // The caller is moved only when the index finds something at the trial box.
    Candidates candidates;
    CollisionTree_Flush();
    RefreshCallerBox(caller);
    if (choice.Overtaken()) {
        TrialMove move(caller, x, y);
        return SelectWalk(selector, caller, false, list, test);
    }
    InstanceBBox shifted;
    if (ShiftedTrialBox(caller, x, y, &shifted)) {
        SearchIndex(BoxRect(shifted), &candidates);
        if (candidates.empty())
            return nullptr;
    }
    const TrialBox trial = TrialBoxAt(caller, x, y);
    CollisionTree_Flush(); // the trial pose's animation events (a skeleton is never shifted)
    if (choice.Overtaken()) {
        TrialMove move(caller, x, y, trial);
        return SelectWalk(selector, caller, false, list, test);
    }
    if (candidates.empty())
        SearchIndex(BoxRect(trial.box), &candidates);
    if (candidates.empty())
        return nullptr;
    TrialMove move(caller, x, y, trial);
    return TestCandidates(candidates, selector, list, [&](CInstance* c) { return c != caller && test(c); });
}

[[gnu::always_inline]] inline bool EmptyAnswer(CInstance* caller, float x, float y, int32_t selector)
{
    const auto overlaps = [&](CInstance* candidate) { return CInstance::Collision_Instance(candidate, caller, true); };
    const auto noneSelected = [&] {
        bool empty = true;
        ForEachSelected(selector, [&](CInstance* instance) {
            if (overlaps(instance))
                empty = false;
            return empty;
        });
        return empty;
    };
    const PathChoice choice;
    CObjectType* type = nullptr;
    const int32_t path = CollisionTree_Prepare(selector, &type);
    if (path == kPrepareUseIndex) {
        Candidates candidates;
        const TrialBox trial = SearchAtTrialBox(caller, x, y, &candidates);
        if (choice.Overtaken()) {
            TrialMove move(caller, x, y, trial);
            return noneSelected();
        }
        if (candidates.empty())
            return true;
        TrialMove move(caller, x, y, trial);
        for (CInstance* candidate : candidates) {
            if (candidate->id != caller->id && PassesFilter(candidate, selector) && overlaps(candidate))
                return false;
        }
        return true;
    }
    TrialMove move(caller, x, y);
    return noneSelected();
}

[[gnu::always_inline]] inline bool FreeAnswer(CInstance* caller, float x, float y)
{
    const auto blocks = [&](CInstance* candidate) {
        return Live(candidate) && candidate->id != caller->id
               && (candidate->instanceFlags & (kInstanceSolid | kInstanceListedInactive)) == kInstanceSolid
               && CInstance::Collision_Instance(candidate, caller, true);
    };
    if (CollisionTree_On())
        return NoneAtTrialBox(caller, x, y, blocks);
    TrialMove move(caller, x, y);
    bool free = true;
    ForEachSelected(kSelectAll, [&](CInstance* instance) {
        if (blocks(instance))
            free = false;
        return free;
    });
    return free;
}

} // namespace

CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                      bool precise, bool notme, QueryResults* list)
{
    const SelectionCheck check(selector, list);
    CInstance* found = RectangleAnswer(caller, x1, y1, x2, y2, selector, precise, notme, list);
    check.Found("collision_rectangle", found, notme ? caller : nullptr,
                [&](CInstance* c) { return c->Collision_Rectangle(x1, y1, x2, y2, precise); });
    return found;
}

CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                 bool precise, bool notme, QueryResults* list)
{
    const SelectionCheck check(selector, list);
    CInstance* found = LineAnswer(caller, x1, y1, x2, y2, selector, precise, notme, list);
    check.Found("collision_line", found, notme ? caller : nullptr,
                [&](CInstance* c) { return c->Collision_Line(x1, y1, x2, y2, precise); });
    return found;
}

CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                    bool precise, bool notme, QueryResults* list)
{
    const SelectionCheck check(selector, list);
    CInstance* found = EllipseAnswer(caller, x1, y1, x2, y2, selector, precise, notme, list);
    check.Found("collision_ellipse", found, notme ? caller : nullptr,
                [&](CInstance* c) { return c->Collision_Ellipse(x1, y1, x2, y2, precise); });
    return found;
}

CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t selector, bool precise, bool notme,
                                  QueryResults* list)
{
    const SelectionCheck check(selector, list);
    CInstance* found = PointAnswer(caller, x, y, selector, precise, notme, list);
    check.Found("collision_point", found, notme ? caller : nullptr,
                [&](CInstance* c) { return c->Collision_Point(x, y, precise); });
    return found;
}

CInstance* Command_InstancePosition(float x, float y, int32_t selector, QueryResults* list)
{
    const SelectionCheck check(selector, list);
    CInstance* found = PositionAnswer(x, y, selector, list);
    check.Found("instance_position", found, nullptr, [&](CInstance* c) { return c->Collision_Point(x, y, true); });
    return found;
}

CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t selector, QueryResults* list)
{
    // A struct's method has no box to place.
    if (!SelectableInstance(caller))
        return nullptr;
    const SelectionCheck check(selector, list);
    CInstance* found = PlaceAnswer(caller, x, y, selector, list);
    check.FoundMoved("instance_place", found, caller, x, y);
    return found;
}

bool Command_PlaceEmpty(CInstance* caller, float x, float y, int32_t selector)
{
    if (!SelectableInstance(caller))
        return true;
    const SelectionCheck check(selector, nullptr);
    const bool empty = EmptyAnswer(caller, x, y, selector);
    check.EmptyMoved("place_empty", empty, caller, x, y, false);
    return empty;
}

bool Command_PlaceFree(CInstance* caller, float x, float y)
{
    if (!SelectableInstance(caller))
        return true;
    const SelectionCheck check(kSelectAll, nullptr);
    const bool free = FreeAnswer(caller, x, y);
    check.EmptyMoved("place_free", free, caller, x, y, true);
    return free;
}

void Command_MoveContact(CInstance* caller, float direction, float maxDistance, bool all)
{
    const int32_t n = StepCount(maxDistance);
    const float a = direction * kDegreesToRadians;
    const float dx = std::cos(a);
    const float dy = -std::sin(a);
    if (n < 1 || !FreeAt(caller, caller->x, caller->y, all))
        return;
    for (int32_t i = 0; i < n; ++i) {
        const float nx = caller->x + dx;
        const float ny = caller->y + dy;
        if (!FreeAt(caller, nx, ny, all))
            return;
        caller->SetPosition(nx, ny);
    }
}

void Command_MoveOutside(CInstance* caller, float direction, float maxDistance, bool all)
{
    const int32_t n = StepCount(maxDistance);
    const float a = direction * kDegreesToRadians;
    const float dx = std::cos(a);
    const float dy = -std::sin(a);
    if (n < 1 || FreeAt(caller, caller->x, caller->y, all))
        return;
    for (int32_t i = 0; i < n; ++i) {
        caller->SetPosition(caller->x + dx, caller->y + dy);
        if (FreeAt(caller, caller->x, caller->y, all))
            return;
    }
}

void Command_Bounce(CInstance* caller, bool advanced, bool all)
{
    bool changed = false;
    if (!FreeAt(caller, caller->x, caller->y, all)) {
        caller->SetPosition(caller->xprevious, caller->yprevious);
        changed = true;
    }
    const float x = caller->x;
    const float y = caller->y;
    if (!advanced) {
        const bool fh = FreeAt(caller, x + caller->hspeed, y, all);
        const bool fv = FreeAt(caller, x, y + caller->vspeed, all);
        const bool fd = FreeAt(caller, x + caller->hspeed, y + caller->vspeed, all);
        if (fh && fv && fd)
            return;
        if (fh && fv) {
            caller->SetHSpeed(-caller->hspeed);
            caller->SetVSpeed(-caller->vspeed);
        } else if (fh) {
            caller->SetVSpeed(-caller->vspeed);
        } else {
            caller->SetHSpeed(-caller->hspeed);
            if (!fv)
                caller->SetVSpeed(-caller->vspeed);
        }
        return;
    }
    const float a = static_cast<float>(NearestEven(caller->direction / 10.0f) * 10.0);
    const float r = caller->speed;
    const auto freeDirection = [&](float d) {
        const float radians = d * kDegreesToRadians;
        return FreeAt(caller, x + std::cos(radians) * r, y - std::sin(radians) * r, all);
    };
    float c = a;
    for (int32_t k = 1; k <= 35; ++k) {
        c = a - 10.0f * static_cast<float>(k);
        if (freeDirection(c))
            break;
        changed = true;
    }
    float b = a;
    bool counterFree = false;
    for (int32_t k = 1; k <= 35; ++k) {
        b = a + 10.0f * static_cast<float>(k);
        if (freeDirection(b)) {
            counterFree = true;
            break;
        }
        changed = true;
    }
    if (!counterFree || changed)
        caller->SetDirection(b + c + 180.0f - a);
}
