// The primitive operations on a room's layers and elements: adding, finding,
// ordering, moving and removing, and the instance elements' upkeep.
#include "LayerInternal.h"

#include "CInstance.h"
#include "CRoom.h"
#include "Console.h"
#include "DeactivationStamp.h"
#include "EventDispatch.h"
#include "JSException.h"
#include "KeptSelection.h"
#include "MemoryManager.h"
#include "RoomInstances.h"
#include "RunnerHooks.h"
#include "SelectionStamp.h"
#include "VMSupport.h"

#include <cstring>
#include <limits>
#include <vector>

#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

namespace LayerDetail {

// Room_Layers sizes the three id maps once, when it makes the set. A map whose capacity is 0 here
// has lost that storage since, so Init has to come before Insert.
void MapInsert(OpenHashMap<IntKey, CLayer>& map, int32_t key, CLayer* value)
{
    if (map.Capacity() == 0)
        map.Init(kMapCapacity);
    map.Insert(key, value);
}

void MapInsert(OpenHashMap<IntKey, CLayerElement>& map, int32_t key, CLayerElement* value)
{
    if (map.Capacity() == 0)
        map.Init(kMapCapacity);
    map.Insert(key, value);
}

// The copy belongs to whoever takes it: a layer that holds one has ownsName set, and SetLayerName
// gives it back with MEM_FREE.
char* CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    // One byte more than strlen counts, so the terminator is copied too: "abc" takes 4 bytes.
    auto* copy = static_cast<char*>(MEM_ALLOC(length + 1));
    std::memcpy(copy, text, length + 1);
    return copy;
}

// Folds A-Z alone, so other bytes must match exactly. Neither argument may be null.
bool EqualsIgnoringAsciiCase(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        unsigned char ca = static_cast<unsigned char>(*a);
        unsigned char cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z')
            ca = static_cast<unsigned char>(ca + 32);
        if (cb >= 'A' && cb <= 'Z')
            cb = static_cast<unsigned char>(cb + 32);
        // A shorter text stops the loop here, before anything past its end is read: "Ab" against
        // "abc" fails at the third byte, 0 against 'c'.
        if (ca != cb)
            return false;
        if (ca == 0)
            return true;
    }
}

// False for other kinds of element and for an instance element with nothing bound.
// BoundDeactivated is false for those as well, so the two are not opposites of each other.
bool BoundActive(const CLayerElement* element)
{
    if (element->kind != kLayerElementInstance)
        return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->instance;
    return instance && !instance->IsDeactivated();
}

bool BoundDeactivated(const CLayerElement* element)
{
    if (element->kind != kLayerElementInstance)
        return false;
    const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->instance;
    return instance && instance->IsDeactivated();
}

namespace {

// What a layer remembers of its shape (runEnd, runWhole, tailParted) counts just while its stamp
// equals DeactivationStamp. A new DeactivationStamp thus outdates the layers stamped before it
// without visiting them.
bool ShapeKnown(const CLayer* layer)
{
    return layer->shapeStamp == DeactivationStamp;
}

// Known from now on, with no active instance known at the front yet.
void StartShape(CLayer* layer, bool tailParted)
{
    layer->shapeStamp = DeactivationStamp;
    layer->runEnd = nullptr;
    layer->runWhole = false;
    layer->tailParted = tailParted;
}

#ifdef ENGINE_FUZZ_CHECKS
[[noreturn]] void ShapeFail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

// What the layer keeps of its shape, against a walk.
void CheckShape(const CLayer* layer)
{
    if (!ShapeKnown(layer))
        return;
    const CLayerElement* e = layer->elements.first;
    // With a runEnd, each element from the first up to it must be an active instance. Without one,
    // e stays at the first element, which the next check then looks at.
    if (layer->runEnd) {
        for (;; e = e->next) {
            if (!e || !BoundActive(e))
                ShapeFail("a layer's known run of active instances holds another element");
            if (e == layer->runEnd)
                break;
        }
        e = e->next;
    }
    // runWhole promises that the element after the run, or the first one when the run is empty, is
    // not an active instance.
    if (layer->runWhole && e && BoundActive(e))
        ShapeFail("a layer's run of active instances goes on past its known end");
    if (!layer->tailParted)
        return;
    bool parked = false;
    // Once one deactivated instance has been met, each element after it must be deactivated too.
    for (e = layer->elements.first; e; e = e->next) {
        if (BoundDeactivated(e))
            parked = true;
        else if (parked)
            ShapeFail("a layer known to keep its deactivated instances at the tail does not");
    }
}
#else
void CheckShape(const CLayer*) {}
#endif

// The end of the leading run of active instances, walked only past what is known.
CLayerElement* LeadingRunEnd(CLayer* layer)
{
    if (!ShapeKnown(layer))
        StartShape(layer, false);
    if (!layer->runWhole) {
        for (CLayerElement* e = layer->runEnd ? layer->runEnd->next : layer->elements.first; e && BoundActive(e);
             e = e->next) {
            LAYER_ELEMENT_STEP();
            layer->runEnd = e;
        }
        layer->runWhole = true;
    }
    return layer->runEnd;
}

} // namespace

// Takes null. runWhole and tailParted may keep old values, since they are read here behind
// ShapeKnown, and StartShape writes both again.
void ForgetShape(CLayer* layer)
{
    if (layer) {
        layer->shapeStamp = kLayerShapeUnknown;
        layer->runEnd = nullptr;
    }
}

// Compares element pointers and does not ask whether the element is bound, so
// RemoveElementFromLayer may clear the binding with UndoSetUp first.
void UnlinkElement(CLayer* layer, CLayerElement* element)
{
    if (ShapeKnown(layer)) {
        // The run gets one shorter; prev is null if this was its sole member. It has to be read
        // before Unlink. runWhole still holds, because the element after the run is the same as
        // before.
        if (element == layer->runEnd)
            layer->runEnd = element->prev;
        else if (layer->runWhole && element == (layer->runEnd ? layer->runEnd->next : layer->elements.first))
            layer->runWhole = false; // the run may go on past it now
    }
    layer->elements.Unlink(element);
}

// An active instance lengthens the run at its front, so a runEnd that is set stays right. Anything
// else at the front makes the run empty, and known to be so.
void PushElementFront(CLayer* layer, CLayerElement* element)
{
    layer->elements.PushFront(element);
    if (!ShapeKnown(layer))
        return;
    if (BoundActive(element)) {
        if (!layer->runEnd)
            layer->runEnd = element;
        return;
    }
    layer->runEnd = nullptr;
    layer->runWhole = true;
    // A deactivated instance now stands before other elements, so the tail is no longer known to
    // be parted. Alone in the list it is the tail itself, and the mark stays.
    if (element->next && BoundDeactivated(element))
        layer->tailParted = false;
}

void AppendElement(CLayer* layer, CLayerElement* element)
{
    CLayerElement* before = layer->elements.last;
    layer->elements.Append(element);
    if (!ShapeKnown(layer))
        return;
    // The run grows at its end just when it was known to reach the whole list. An empty list fits
    // too: runEnd and before are both null, and the new element becomes the run.
    if (layer->runWhole && layer->runEnd == before && BoundActive(element))
        layer->runEnd = element;
    // Something other than a deactivated instance now follows a deactivated one, which breaks the
    // parted tail.
    if (before && BoundDeactivated(before) && !BoundDeactivated(element))
        layer->tailParted = false;
}

// Clears the instance's own two records of its layer, the flag and layerId. The element and the
// room's maps are left to the caller.
void Unbind(CInstance* instance)
{
    if (!instance)
        return;
    instance->instanceFlags &= ~kInstanceOnLayer;
    instance->layerId = -1;
}

// Undoes an element's run-time set-up.
void UndoSetUp(CLayerElement* element)
{
    if (element->kind == kLayerElementInstance) {
        auto* e = static_cast<CLayerInstanceElement*>(element);
        CInstance* named = GetInstanceById(e->instanceId);
        if (named && named == e->instance)
            Unbind(named);
        else if (e->instance)
            Unbind(e->instance);
        e->instance = nullptr;
    } else if (element->kind == kLayerElementLegacyTiles) {
        auto* e = static_cast<CLayerLegacyTilesElement*>(element);
        LegacyTileBlock* next = nullptr;
        for (LegacyTileBlock* block = e->blocks.first; block; block = next) {
            // Read before the block goes back to the pool, after which its links are not to be
            // relied on.
            next = block->next;
            LayerPools::GiveBack(block);
        }
        // The list is emptied because its blocks now belong to the pool.
        e->blocks = DLinkedList<LegacyTileBlock>{};
    }
    element->runtimeReady = false;
}

namespace {

// Names compare with ASCII letters folded, as the lookups always did.
std::string NameKey(const char* name)
{
    std::string key(name);
    for (char& c : key) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return key;
}

} // namespace

// Layers may share a name: each key holds a map of its own, ordered by (depth, order). A layer
// with no name has no entry.
void IndexName(RoomLayerSet* set, CLayer* layer)
{
    if (layer->name)
        set->byName[NameKey(layer->name)][LayerPlace{layer->depth, layer->order}] = layer;
}

// Finds the entry by the layer's present name, depth and order, so it has to run before any of
// them changes.
void UnindexName(RoomLayerSet* set, CLayer* layer)
{
    if (!layer->name)
        return;
    const auto named = set->byName.find(NameKey(layer->name));
    if (named == set->byName.end())
        return;
    const auto at = named->second.find(LayerPlace{layer->depth, layer->order});
    // The entry goes just when it names this layer; one for another layer at the same place stays.
    if (at != named->second.end() && at->second == layer)
        named->second.erase(at);
    // A name left without layers is dropped whole. CheckLayerIndex counts an empty group as a
    // failure.
    if (named->second.empty())
        set->byName.erase(named);
}

// Files the layer under its present (depth, order) in byDepth, in dynamicByDepth if it is dynamic,
// and by name. The order must be given beforehand, as LinkLayer does.
void IndexLayer(RoomLayerSet* set, CLayer* layer)
{
    const LayerPlace place{layer->depth, layer->order};
    set->byDepth[place] = layer;
    if (layer->dynamic)
        set->dynamicByDepth[place] = layer;
    IndexName(set, layer);
}

void UnindexLayer(RoomLayerSet* set, CLayer* layer)
{
    const LayerPlace place{layer->depth, layer->order};
    const auto at = set->byDepth.find(place);
    if (at != set->byDepth.end() && at->second == layer)
        set->byDepth.erase(at);
    // Looked up whatever the dynamic mark says, so an entry made while it was set is still found.
    const auto dynamicAt = set->dynamicByDepth.find(place);
    if (dynamicAt != set->dynamicByDepth.end() && dynamicAt->second == layer)
        set->dynamicByDepth.erase(dynamicAt);
    UnindexName(set, layer);
}

// The smallest order makes the key sort before each other layer of that depth. With layers at 0,
// 100, 100 and 200, a depth of 100 gives the first of the two at 100, and 150 gives the one at
// 200.
CLayer* FirstLayerFrom(const std::map<LayerPlace, CLayer*>& index, int32_t depth)
{
    const auto at = index.lower_bound(LayerPlace{depth, std::numeric_limits<int64_t>::min()});
    return at != index.end() ? at->second : nullptr;
}

// The largest order makes the key sort after the layers of that depth: with layers at 0, 100, 100
// and 200, a depth of 100 gives the one at 200.
CLayer* FirstLayerAbove(const std::map<LayerPlace, CLayer*>& index, int32_t depth)
{
    const auto at = index.upper_bound(LayerPlace{depth, std::numeric_limits<int64_t>::max()});
    return at != index.end() ? at->second : nullptr;
}

#ifdef ENGINE_FUZZ_CHECKS
namespace {

[[noreturn]] void FuzzFail(const char* what)
{
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

} // namespace

void CheckLayerIndex(const RoomLayerSet* set)
{
    if (!set)
        return;
    auto all = set->byDepth.begin();
    auto dynamic = set->dynamicByDepth.begin();
    int32_t count = 0;
    // The list and both depth indexes are walked in step. The list must rise strictly in (depth,
    // order), so no two layers may share a place.
    for (const CLayer* layer = set->layers.first; layer; layer = layer->next, ++count) {
        if (layer->next && LayerPlace{layer->depth, layer->order} >= LayerPlace{layer->next->depth, layer->next->order})
            FuzzFail("the layer list is out of (depth, order)");
        if (all == set->byDepth.end() || all->second != layer ||
            all->first != LayerPlace{layer->depth, layer->order})
            FuzzFail("the layer depth index disagrees with the layer list");
        ++all;
        if (layer->dynamic) {
            if (dynamic == set->dynamicByDepth.end() || dynamic->second != layer ||
                dynamic->first != LayerPlace{layer->depth, layer->order})
                FuzzFail("the dynamic layer index disagrees with the layer list");
            ++dynamic;
        }
    }
    if (all != set->byDepth.end() || dynamic != set->dynamicByDepth.end() || count != set->layers.count)
        FuzzFail("the layer depth index names a layer the list does not hold");
    size_t named = 0;
    for (const CLayer* layer = set->layers.first; layer; layer = layer->next) {
        if (!layer->name)
            continue;
        ++named;
        const auto entries = set->byName.find(NameKey(layer->name));
        if (entries == set->byName.end())
            FuzzFail("a named layer is missing from the name index");
        const auto at = entries->second.find(LayerPlace{layer->depth, layer->order});
        if (at == entries->second.end() || at->second != layer)
            FuzzFail("the name index disagrees with the layer list");
    }
    size_t indexed = 0;
    for (const auto& [key, entries] : set->byName)
        indexed += entries.empty() ? named + 1 : entries.size();
    if (indexed != named)
        FuzzFail("the name index names a layer the list does not hold");
}
#else
void CheckLayerIndex(const RoomLayerSet*) {}
#endif

} // namespace LayerDetail

using namespace LayerDetail;

// Makes the set on first use, so null comes back for a null room alone. The lookups that must not
// make one read room->layerSet themselves.
RoomLayerSet* Room_Layers(CRoom* room)
{
    if (!room)
        return nullptr;
    if (!room->layerSet) {
        room->layerSet = new RoomLayerSet();
        room->layerSet->layerIds.Init(kMapCapacity);
        room->layerSet->elementIds.Init(kMapCapacity);
        room->layerSet->instanceElements.Init(kMapCapacity);
    }
    return room->layerSet;
}

// Runs Destroy and then Clean Up on the instance. It stays marked afterwards, except when a quit
// stopped its Destroy. Null and an already marked instance are passed over.
void Layer_DestroyInstance(CInstance* instance)
{
    if (!instance || instance->IsMarked())
        return;
    // Marked first, so that its own events cannot destroy it a second time.
    instance->instanceFlags |= kInstanceMarked;
    ++DestroyedInstanceCount;
    KeptSelection_Destroyed(instance);
    PerformInstanceEvent(instance, instance, kEventDestroy, 0);
    // A Destroy a quit stopped: the instance stays alive (its element is already gone),
    // so the game's end runs its Clean Up whole; its Destroy is not run again.
    if (VM_QuitUnwinding() && !JSException.pending) {
        // The mark comes off, and kInstanceDestroyEventsDone records that Destroy has had its run.
        // The count goes back down to match.
        instance->instanceFlags = (instance->instanceFlags & ~kInstanceMarked) | kInstanceDestroyEventsDone;
        --DestroyedInstanceCount;
        // The count may now equal one taken while it was marked and others were not.
        SelectionStamp_Bump();
        InstanceCaches_MarkStale();
        return;
    }
    // A Destroy that threw: the destroying code's catch comes before any more code.
    if (!VM_CallerStops())
        PerformInstanceEvent(instance, instance, kEventCleanUp, 0);
    InstanceCaches_MarkStale();
}

namespace CLayerManager {

namespace {

// Makes a layer, fills it in and links it into the room. Linking comes last because the indexes
// are keyed by the id, depth, dynamic mark and name set before it.
CLayer* NewLayer(CRoom* room, int32_t depth, const char* name, bool dynamic)
{
    if (!Room_Layers(room))
        return nullptr;
    if (!LayerPools::Ready())
        InitPools();
    CLayer* layer = LayerPools::TakeLayer();
    // One past the larger of the two counters, so the id is above both the highest data id and the
    // last one given at run time: with 40 and 37 it is 41, and the next layer gets 42.
    const int32_t id = (LayerDataMaxId > LayerRunTimeId ? LayerDataMaxId : LayerRunTimeId) + 1;
    LayerRunTimeId = id;
    layer->id = id;
    layer->depth = depth;
    layer->dynamic = dynamic;
    if (name) {
        layer->name = CopyText(name);
        layer->ownsName = true;
    }
    LinkLayer(room, layer);
    return layer;
}

} // namespace

CLayer* AddLayer(CRoom* room, int32_t depth, const char* name)
{
    return NewLayer(room, depth, name, false);
}

// A dynamic layer starts without a name, so it is found by id or depth and not by
// GetLayerFromName, until SetLayerName gives it one.
CLayer* AddDynamicLayer(CRoom* room, int32_t depth)
{
    return NewLayer(room, depth, nullptr, true);
}

// The layer's id, depth, name and dynamic mark must be set before this. It puts the layer in the
// list, the depth and name indexes and the id map, which have to agree with each other.
void LinkLayer(CRoom* room, CLayer* layer)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer)
        return;
    // After every layer of its depth.
    layer->order = ++set->backOrder;
    CLayer* above = FirstLayerAbove(set->byDepth, layer->depth);
    if (above)
        set->layers.InsertAfter(above->prev, layer);
    else
        set->layers.Append(layer);
    IndexLayer(set, layer);
    MapInsert(set->layerIds, layer->id, layer);
    CheckLayerIndex(set);
}

CLayer* GetLayerFromID(CRoom* room, int32_t id)
{
    if (!room || !room->layerSet)
        return nullptr;
    return room->layerSet->layerIds.FindValue(id);
}

// Of several layers with the name, the one with the lowest depth wins, and at equal depth the one
// with the lowest order.
CLayer* GetLayerFromName(CRoom* room, const char* name)
{
    if (!room || !room->layerSet || !name)
        return nullptr;
    const auto named = room->layerSet->byName.find(NameKey(name));
    return named != room->layerSet->byName.end() && !named->second.empty() ? named->second.begin()->second : nullptr;
}

CLayer* GetLayerAtDepth(CRoom* room, int32_t depth, bool dynamicOnly)
{
    if (!room || !room->layerSet)
        return nullptr;
    const RoomLayerSet* set = room->layerSet;
    CLayer* layer = FirstLayerFrom(dynamicOnly ? set->dynamicByDepth : set->byDepth, depth);
    // The search gives the first layer at the depth or past it, so the depth is compared again:
    // with layers at 100 and 300, asking for 200 finds the one at 300 and returns null.
    return layer && layer->depth == depth ? layer : nullptr;
}

void SetLayerName(CRoom* room, CLayer* layer, const char* name)
{
    if (!layer)
        return;
    // Filed again under the new name when the room's list holds it.
    RoomLayerSet* set = room ? room->layerSet : nullptr;
    const auto at = set ? set->byDepth.find(LayerPlace{layer->depth, layer->order}) : std::map<LayerPlace, CLayer*>::iterator{};
    // A layer that is not in this room's index gets its new name without being filed.
    const bool linked = set && at != set->byDepth.end() && at->second == layer;
    // Must come before the old name is freed, because UnindexName builds its key from that text.
    if (linked)
        UnindexName(set, layer);
    if (layer->ownsName)
        MEM_FREE(const_cast<char*>(layer->name));
    layer->name = CopyText(name);
    // A null name leaves the layer nameless and owning nothing, and IndexName then files nothing.
    layer->ownsName = name != nullptr;
    if (linked) {
        IndexName(set, layer);
        CheckLayerIndex(set);
    }
}

namespace {

#ifdef ENGINE_FUZZ_CHECKS
// The list a walk moving every deactivated instance to the tail gives: the others
// in their order, then the deactivated ones last first.
std::vector<CLayerElement*> TailMoved(const CLayer* target, const CLayer* layer)
{
    std::vector<CLayerElement*> others;
    std::vector<CLayerElement*> parked;
    for (const CLayer* l : {target, layer}) {
        for (CLayerElement* e = l->elements.first; e; e = e->next)
            (BoundDeactivated(e) ? parked : others).push_back(e);
    }
    others.insert(others.end(), parked.rbegin(), parked.rend());
    return others;
}

void CheckMerged(const CLayer* target, const std::vector<CLayerElement*>& expected)
{
    std::vector<CLayerElement*> now;
    for (CLayerElement* e = target->elements.first; e; e = e->next)
        now.push_back(e);
    if (now != expected || target->elements.count != static_cast<int32_t>(expected.size()))
        ShapeFail("a merged layer's elements are not in the order the tail walk gives");
}
#endif

// Every element of layer goes to target; layer leaves the room. The target's
// deactivated instances go to its tail, each moved from the last on (so the tail
// comes out reversed): the target's list is walked only when its shape is not known.
void MergeInto(CRoom* room, CLayer* layer, CLayer* target)
{
    RoomLayerSet* set = room->layerSet;
#ifdef ENGINE_FUZZ_CHECKS
    const std::vector<CLayerElement*> expected = TailMoved(target, layer);
#endif
    // The elements are told of their new layer before any are moved. A bound instance keeps the
    // layer's id as well, so both have to change together.
    for (CLayerElement* element = layer->elements.first; element; element = element->next) {
        LAYER_ELEMENT_STEP();
        element->layer = target;
        if (element->kind == kLayerElementInstance) {
            CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
            if (instance)
                instance->layerId = target->id;
        }
    }
    DLinkedList<CLayerElement>& from = layer->elements;
    DLinkedList<CLayerElement>& to = target->elements;
    // With the tail known to be parted, the target is walked over its deactivated tail alone.
    // Otherwise the lists are joined and the whole of the result is walked.
    if (ShapeKnown(target) && target->tailParted) {
        // The target's deactivated tail comes off, the layer's others follow the
        // target's, then the layer's deactivated ones and the tail, each last first.
        CLayerElement* tailLast = to.last;
        CLayerElement* tailFirst = nullptr;
        int32_t tailCount = 0;
        for (CLayerElement* e = to.last; e && BoundDeactivated(e); e = e->prev) {
            LAYER_ELEMENT_STEP();
            tailFirst = e;
            ++tailCount;
        }
        if (tailFirst) {
            // The tail is cut off by hand, and count is lowered to match. A remembered runEnd
            // stays valid, since the run holds active instances and none of them is in the tail.
            to.last = tailFirst->prev;
            if (to.last)
                to.last->next = nullptr;
            else
                to.first = nullptr;
            to.count -= tailCount;
        }
        CLayerElement* parked = nullptr; // the layer's deactivated ones, last first
        CLayerElement* next = nullptr;
        for (CLayerElement* e = from.first; e; e = next) {
            next = e->next;
            if (BoundDeactivated(e)) {
                // next is used to stack the deactivated ones, each new one on top, which turns q1
                // q2 into q2 q1. The walk read the real next beforehand.
                e->next = parked;
                parked = e;
            } else {
                // AppendElement and not a plain Append: it carries the target's run on when the
                // run reaches the end of what is left.
                AppendElement(target, e);
            }
        }
        for (CLayerElement* e = parked; e; e = next) {
            next = e->next;
            AppendElement(target, e);
        }
        CLayerElement* e = tailLast;
        // Counted and not ended by null: the prev of the tail's first element still points into
        // the target's list, so the walk would run on into elements that have kept their place.
        for (int32_t i = 0; i < tailCount; ++i) {
            LAYER_ELEMENT_STEP();
            CLayerElement* previous = e->prev;
            AppendElement(target, e);
            e = previous;
        }
        // The elements belong to the target now, so the layer must not still hold them when it
        // goes back to the pool.
        from = DLinkedList<CLayerElement>{};
    } else {
        if (from.first) {
            if (to.last) {
                // The two lists are joined by their end links, without visiting elements, so count
                // and DLinkedListInsertions are kept up by hand.
                to.last->next = from.first;
                from.first->prev = to.last;
            } else {
                to.first = from.first;
            }
            to.last = from.last;
            to.count += from.count;
            ++DLinkedListInsertions;
        }
        from = DLinkedList<CLayerElement>{};
        // The join went round AppendElement, so the target's remembered shape may be out of date;
        // this call ends by starting it afresh.
        MoveDeactivatedToTail(target);
    }
#ifdef ENGINE_FUZZ_CHECKS
    CheckMerged(target, expected);
    CheckShape(target);
#endif
    // The caller took it out of the depth index.
    set->layers.Unlink(layer);
    const int32_t at = set->layerIds.Find(layer->id);
    // The id map's entry is removed just when it names this layer, so another layer filed under
    // the same id keeps its own.
    if (at >= 0 && set->layerIds.At(at).value == layer)
        set->layerIds.RemoveAt(at);
    LayerPools::GiveBack(layer);
}

} // namespace

// The list, the depth indexes and the name index must agree again on return. With merge set, a
// dynamic layer moved deeper may be given back to the pool here, so the caller must not go on
// using its pointer.
void ChangeLayerDepth(CRoom* room, CLayer* layer, int32_t depth, bool merge)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || layer->depth == depth)
        return;
    const int32_t old = layer->depth;
    // The index's entries are taken out and put back under the new key, not made
    // again: a layer whose depth follows its instance's y moves every step.
    const LayerPlace was{layer->depth, layer->order};
    // Has to run while layer->depth still holds the old value, which is part of the key it looks
    // for.
    UnindexName(set, layer);
    auto entry = set->byDepth.extract(was);
    // Empty for a layer that is not in this index, which is why both handles are tested before
    // they are put back.
    auto dynamicEntry = set->dynamicByDepth.extract(was);
    layer->depth = depth;
    // Deeper: after the layers already at the depth, or into the first dynamic one
    // there when merging; shallower: before them. A neighbour that still brackets
    // the depth leaves the layer where it is, with no layer at the depth to merge into.
    CLayer* before = nullptr;
    if (depth > old) {
        layer->order = ++set->backOrder;
        // With layers at 100, 200 and 300, moving the one at 200 to 250 leaves it in place, as 300
        // is past 250. Moving the one at 100 to 250 has to pass 200, and the search below finds
        // 300 to stand before.
        if (!layer->next || layer->next->depth > depth) {
            before = layer->next;
        } else {
            if (merge && layer->dynamic) {
                if (CLayer* target = GetLayerAtDepth(room, depth, true)) {
                    // No index names the layer any more: its name entry is gone, and the two
                    // extracted nodes are freed with their handles on return.
                    MergeInto(room, layer, target);
                    CheckLayerIndex(set);
                    return;
                }
            }
            before = FirstLayerAbove(set->byDepth, depth);
        }
    } else {
        layer->order = --set->frontOrder;
        // With layers at 100, 200 and 300, moving the one at 300 to 150 finds 200 as the first
        // from 150 on and goes before it. A layer already at the new depth is found too, and the
        // lower order agrees with standing before it.
        before = !layer->prev || layer->prev->depth < depth ? layer->next : FirstLayerFrom(set->byDepth, depth);
    }
    if (before != layer->next) {
        DLinkedList<CLayer>& list = set->layers;
        list.Unlink(layer);
        if (before)
            list.InsertAfter(before->prev, layer);
        else
            list.Append(layer);
    }
    const LayerPlace now{layer->depth, layer->order};
    if (entry) {
        // The node is used again with its key changed, so moving a layer allocates nothing for the
        // depth indexes.
        entry.key() = now;
        set->byDepth.insert(std::move(entry));
    }
    if (dynamicEntry) {
        dynamicEntry.key() = now;
        set->dynamicByDepth.insert(std::move(dynamicEntry));
    }
    IndexName(set, layer);
    CheckLayerIndex(set);
}

// Takes the layer's elements off one by one, destroying their instances, and then takes the layer
// out of the room. The layer can outlive the call: when it is pinned, or when an event stops the
// destroying code.
void DestroyLayer(CRoom* room, int32_t layerId)
{
    CLayer* layer = GetLayerFromID(room, layerId);
    if (!layer || layer->beingDestroyed)
        return;
    // A walk still has the layer pinned, so it is marked with destroyDeferred and left whole.
    if (layer->walkPins > 0) {
        layer->destroyDeferred = true;
        return;
    }
    // Events run below may empty a dynamic layer and ask for it to be destroyed again. This mark
    // turns that call away, so the layer pointer stays good throughout the loop.
    layer->beingDestroyed = true;
    // Destroy events may take further elements off this layer: the first one is
    // read again after every removal.
    while (layer->elements.first) {
        // A Destroy that threw or that a quit stopped: the destroying code goes no
        // further, and the layer stays with the elements not reached, whose instances
        // have run nothing.
        if (VM_CallerStops()) {
            // Taken back so that a later call can destroy the layer; left set, it would turn each
            // one away.
            layer->beingDestroyed = false;
            return;
        }
        RemoveElementFromLayer(room, layer, layer->elements.first, true);
    }
    RoomLayerSet* set = room->layerSet;
    UnindexLayer(set, layer);
    set->layers.Unlink(layer);
    const int32_t at = set->layerIds.Find(layer->id);
    if (at >= 0 && set->layerIds.At(at).value == layer)
        set->layerIds.RemoveAt(at);
    LayerPools::GiveBack(layer);
    CheckLayerIndex(set);
}

// Gives the element an id and puts it on the layer, then sets it up if asked. A return of -1 means
// an argument was null and the element was not touched.
int32_t AddNewElement(CRoom* room, CLayer* layer, CLayerElement* element, bool runSetUp)
{
    if (!room || !layer || !element)
        return -1;
    // Set before the element is added, because AddElementToLayer files it under this id.
    element->id = LayerElementIdCounter++;
    AddElementToLayer(room, layer, element, false);
    if (runSetUp)
        InitElementRuntime(room, layer, element);
    return element->id;
}

// Makes a layer just when dynamicOnly is set and no dynamic layer stands at the depth. Without
// dynamicOnly, a depth that holds no layer gives -1 and the element is not added.
int32_t AddNewElementAtDepth(CRoom* room, int32_t depth, CLayerElement* element, bool runSetUp, bool dynamicOnly)
{
    if (!room || !element)
        return -1;
    CLayer* layer = GetLayerAtDepth(room, depth, dynamicOnly);
    if (!layer) {
        if (!dynamicOnly)
            return -1;
        layer = AddDynamicLayer(room, depth);
    }
    return AddNewElement(room, layer, element, runSetUp);
}

CLayerParticleSystemElement* NewParticleSystemElement()
{
    if (!LayerPools::Ready())
        InitPools();
    return static_cast<CLayerParticleSystemElement*>(LayerPools::TakeElement(kLayerElementParticleSystem));
}

// Unless atTail is set, instance elements go to the front and other kinds go right behind the
// leading active instances. The element must have its id, and an instance element its instanceId,
// since both are keys here.
void AddElementToLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool atTail)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || !element)
        return;
    if (atTail)
        AppendElement(layer, element);
    else if (element->kind == kLayerElementInstance)
        PushElementFront(layer, element);
    else
        layer->elements.InsertAfter(LeadingRunEnd(layer), element); // the run stays whole
    CheckShape(layer);
    element->layer = layer;
    MapInsert(set->elementIds, element->id, element);
    if (element->kind == kLayerElementInstance)
        MapInsert(set->instanceElements, static_cast<CLayerInstanceElement*>(element)->instanceId, element);
}

// lastHit remembers the last element found through the map, so asking for the same id again skips
// the map. Whatever gives an element back to the pool has to clear lastHit if it names that
// element.
CLayerElement* GetElementFromID(CRoom* room, int32_t id, CLayer** outLayer)
{
    if (outLayer)
        *outLayer = nullptr;
    if (!room || !room->layerSet)
        return nullptr;
    RoomLayerSet* set = room->layerSet;
    CLayerElement* element = set->lastHit && set->lastHit->id == id ? set->lastHit : nullptr;
    if (!element) {
        element = set->elementIds.FindValue(id);
        if (element)
            set->lastHit = element;
    }
    if (element && outLayer)
        *outLayer = element->layer;
    return element;
}

CLayerElement* GetElementInLayer(CLayer* layer, int32_t id)
{
    if (!layer)
        return nullptr;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->id == id)
            return e;
    }
    return nullptr;
}

// Walks from the front, so of several elements with the name the foremost is returned. Elements
// without a name are passed over.
CLayerElement* GetElementInLayerByName(CLayer* layer, const char* name)
{
    if (!layer || !name)
        return nullptr;
    for (CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->name && EqualsIgnoringAsciiCase(e->name, name))
            return e;
    }
    return nullptr;
}

// Answers from the room's own map and not from the instance's layerId, so it needs just the id. -1
// means this room has no element for it on a layer.
int32_t GetLayerIdOfInstance(CRoom* room, int32_t instanceId)
{
    if (!room || !room->layerSet)
        return -1;
    CLayerElement* element = room->layerSet->instanceElements.FindValue(instanceId);
    return element && element->layer ? element->layer->id : -1;
}

void RemoveElement(CRoom* room, int32_t elementId, bool destroyEmptyDynamicLayer, bool destroyInstance)
{
    CLayer* layer = nullptr;
    CLayerElement* element = GetElementFromID(room, elementId, &layer);
    if (!element || !layer)
        return;
    // The id is kept because the layer's pointer may be stale once the removal has run events.
    const int32_t layerId = layer->id;
    RemoveElementFromLayer(room, layer, element, destroyInstance);
    // The events of a destroyed instance may have destroyed the layer already.
    layer = GetLayerFromID(room, layerId);
    if (destroyEmptyDynamicLayer && layer && layer->dynamic && layer->elements.count == 0)
        DestroyLayer(room, layerId);
}

// Takes the element out of the maps and off the layer, gives it back to the pool, and then runs
// the instance's events if asked. Those events can change this layer or destroy it, so callers
// have to look it up again, unless they hold it as DestroyLayer does.
void RemoveElementFromLayer(CRoom* room, CLayer* layer, CLayerElement* element, bool destroyInstance)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || !element || element->layer != layer)
        return;
    const int32_t at = set->elementIds.Find(element->id);
    if (at >= 0 && set->elementIds.At(at).value == element)
        set->elementIds.RemoveAt(at);
    if (set->lastHit == element)
        set->lastHit = nullptr;
    // Unbinds the instance before its events run, so by then it no longer counts as being on this
    // layer.
    UndoSetUp(element);
    int32_t destroyId = -1;
    if (element->kind == kLayerElementInstance) {
        const int32_t instanceId = static_cast<CLayerInstanceElement*>(element)->instanceId;
        const int32_t i = set->instanceElements.Find(instanceId);
        if (i >= 0 && set->instanceElements.At(i).value == element)
            set->instanceElements.RemoveAt(i);
        // The id is noted now because the element goes back to the pool before it is used. An
        // instanceId of -14 is not passed on for destruction.
        if (destroyInstance && instanceId != -14)
            destroyId = instanceId;
    }
    UnlinkElement(layer, element);
    element->layer = nullptr;
    LayerPools::GiveBack(element);
    // The events run once the element is gone, so that they never meet it again.
    if (destroyId != -1)
        Layer_DestroyInstance(GetInstanceById(destroyId));
}

// The element keeps its id and is filed again under the same keys. It lands where
// AddElementToLayer puts it, and a bound instance is then placed by whether it is active.
void MoveElement(CRoom* room, CLayerElement* element, CLayer* target)
{
    if (!Room_Layers(room) || !element || !target || element->layer == target)
        return;
    if (element->layer)
        UnlinkElement(element->layer, element);
    CInstance* instance = nullptr;
    if (element->kind == kLayerElementInstance) {
        instance = static_cast<CLayerInstanceElement*>(element)->instance;
        if (instance) {
            // Both have to be set before UpdateInstanceActivation, which returns at once without
            // the flag and looks up the layer by layerId.
            instance->layerId = target->id;
            instance->instanceFlags |= kInstanceOnLayer;
        }
    }
    AddElementToLayer(room, target, element, false);
    if (instance)
        UpdateInstanceActivation(room, instance);
}

// Moves the instance's element to the tail when the instance is deactivated and to the front when
// it is active. In A B C, deactivating B gives A C B, and activating it again gives B A C.
void UpdateInstanceActivation(CRoom* room, CInstance* instance)
{
    if (!Format2Game || !room || !room->layerSet || !instance || !(instance->instanceFlags & kInstanceOnLayer))
        return;
    CLayer* layer = GetLayerFromID(room, instance->layerId);
    CLayerElement* element = room->layerSet->instanceElements.FindValue(instance->id);
    if (!layer || !element || !element->layer)
        return;
    CLayer* home = element->layer;
    UnlinkElement(home, element);
    if (instance->IsDeactivated())
        AppendElement(home, element);
    else
        PushElementFront(home, element);
    CheckShape(home);
}

// Leaves the deactivated instances at the tail in reverse order: a p1 b p2 becomes a b p2 p1. p2
// is last already and stays, then p1 is moved behind it.
void MoveDeactivatedToTail(CLayer* layer)
{
    if (!layer)
        return;
    DLinkedList<CLayerElement>& list = layer->elements;
    // Each moved element lands behind the walk's start, so count the visits.
    CLayerElement* element = list.last;
    for (int32_t left = list.count; left > 0 && element; --left) {
        LAYER_ELEMENT_STEP();
        // Read before the element is moved, since Append changes its links and the walk would lose
        // its place.
        CLayerElement* previous = element->prev;
        if (element->kind == kLayerElementInstance) {
            const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
            if (instance && instance->IsDeactivated() && element != list.last) {
                list.Unlink(element);
                list.Append(element);
            }
        }
        element = previous;
    }
    // The walk has just parted the tail, so that is recorded as known. The leading run is left for
    // LeadingRunEnd to find.
    StartShape(layer, true);
}

// When this room has no layer under the instance's layerId, just the instance's own records are
// cleared.
void RemoveInstance(CRoom* room, CInstance* instance)
{
    if (!instance || !(instance->instanceFlags & kInstanceOnLayer))
        return;
    CLayer* layer = GetLayerFromID(room, instance->layerId);
    if (layer)
        RemoveInstanceElement(room, layer, instance);
    else
        Unbind(instance);
}

// Takes the instance's element away without running events; the instance lives on, bound to no
// layer. A dynamic layer left empty is destroyed, so the caller must not rely on the layer's
// pointer afterwards.
void RemoveInstanceElement(CRoom* room, CLayer* layer, CInstance* instance)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || !instance || !(instance->instanceFlags & kInstanceOnLayer))
        return;
    const int32_t i = set->instanceElements.Find(instance->id);
    CLayerElement* element = i >= 0 ? set->instanceElements.At(i).value : nullptr;
    if (!element) {
        // This room holds no element for it (it stood on another room's layer).
        Unbind(instance);
        return;
    }
    // The map and the caller disagree about the layer. Unlinking from the wrong list would spoil
    // its ends and count, so nothing is changed beyond the message.
    if (element->layer != layer) {
        OutputConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instance->id,
                              layer->id);
        return;
    }
    const int32_t at = set->elementIds.Find(element->id);
    if (at >= 0 && set->elementIds.At(at).value == element)
        set->elementIds.RemoveAt(at);
    // i is still good here, because the removal above was from elementIds, which is another map.
    set->instanceElements.RemoveAt(i);
    UnlinkElement(layer, element);
    element->layer = nullptr;
    LayerPools::GiveBack(element);
    Unbind(instance);
    if (set->lastHit == element)
        set->lastHit = nullptr;
    if (layer->dynamic && layer->elements.count == 0)
        DestroyLayer(room, layer->id);
}

// Works as RemoveInstanceElement does, but from an id, so no instance has to exist. It does not
// touch an instance's flag or layerId, and an id without an element is passed over.
void RemoveInstanceIdFromLayer(CRoom* room, CLayer* layer, int32_t instanceId)
{
    RoomLayerSet* set = Room_Layers(room);
    if (!set || !layer || instanceId == -1)
        return;
    const int32_t i = set->instanceElements.Find(instanceId);
    CLayerElement* element = i >= 0 ? set->instanceElements.At(i).value : nullptr;
    if (!element)
        return;
    if (element->layer != layer) {
        OutputConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n", instanceId,
                              layer->id);
        return;
    }
    const int32_t at = set->elementIds.Find(element->id);
    if (at >= 0 && set->elementIds.At(at).value == element)
        set->elementIds.RemoveAt(at);
    set->instanceElements.RemoveAt(i);
    UnlinkElement(layer, element);
    element->layer = nullptr;
    LayerPools::GiveBack(element);
    // Just the address is compared, as the element is already back in the pool. Left in place,
    // lastHit could answer a later GetElementFromID with an element that is on no layer.
    if (set->lastHit == element)
        set->lastHit = nullptr;
    if (layer->dynamic && layer->elements.count == 0)
        DestroyLayer(room, layer->id);
}

} // namespace CLayerManager
