// Property cells of the object base: the slot map and slot array, the setters by
// name, copying and freeing of properties.
#include "QZObjectBase.h"

#include "GarbageCollector.h"
#include "ObjectHooks.h"
#include "ObjectTable.h"

namespace {

void SetCellValue(ScriptValue* cell, uint32_t kind, uint32_t propertyFlags)
{
    cell->kind = kind;
    cell->flags = propertyFlags;
}

} // namespace

void ReleaseValue(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    // Leaves the cell undefined so that it no longer refers to a payload just freed.
    SetUndefined(value);
}

QZObjectBase::QZObjectBase(int32_t slotCount, uint32_t defaultKind)
    : slotCount(slotCount), slotCapacity(slotCount), gcMark(GCCollectionCounter), creationMark(GCCollectionCounter),
      defaultKind(defaultKind)
{
    ResetForNewLife(slotCount, defaultKind);
}

QZObjectBase::~QZObjectBase()
{
    ReleaseSlotMap();
    ReleaseSlotArray();
    ReleaseInternalSlots();
    Object_ReleaseRegex(regex, regexExtra);
}

// Leaves the slot map, slot array and regex pointers alone; an object being reused must have had
// them dealt with by FreeSlots.
void QZObjectBase::ResetForNewLife(int32_t count, uint32_t kindOfNewValues)
{
    slotCount = count;
    defaultKind = kindOfNewValues;
    flags = kObjectFlagExtensible;
    kind = OBJECT_KIND_PLAIN;
    generation = 0;
    gcMark = creationMark = GCCollectionCounter;
    renderMark = 0;
    freeNext = scopeNext = prototype = nullptr;
    className = nullptr;
    getOwnProperty = nullptr;
    deleteProperty = nullptr;
    defineOwnProperty = nullptr;
    // These cells are overwritten without a release, so values they held must be released
    // beforehand.
    for (ScriptValue& cell : internalSlots) {
        cell.v64 = 0;
        SetCellValue(&cell, kindOfNewValues, 0);
    }
}

// Needs an existing map with no entry for this slot: Insert would replace the cell pointer and the
// earlier cell would be lost.
ScriptValue* QZObjectBase::NewCell(int32_t slot)
{
    ScriptValue* cell = nullptr;
    // An inline map's own cells go first and the pool serves the rest, so one map can hold both
    // sorts. DrainSlotMap tells them apart again.
    if (InlineSlotMap* own = Inline())
        cell = own->TakeCell();
    if (!cell)
        cell = ValueCell_Alloc();
    // A reused pool cell still carries its free-list link in the first word, hence the clearing.
    cell->v64 = 0;
    SetCellValue(cell, defaultKind, 0);
    slotMap->Insert(slot, cell);
    return cell;
}

ScriptValue* QZObjectBase::SlotForId(int32_t slot, bool create)
{
    // Even a plain find creates the map; only the cell depends on the create flag.
    EnsureSlotMap();
    if (ScriptValue* cell = slotMap->FindValue(slot))
        return cell;
    return create ? NewCell(slot) : nullptr;
}

ScriptValue* QZObjectBase::GetSlotRef(int32_t slot)
{
    return SlotForId(slot, true);
}

ScriptValue* QZObjectBase::GetOrAllocSlot(int32_t slot)
{
    return SlotForId(slot, true);
}

ScriptValue* QZObjectBase::FindSlot(int32_t slot)
{
    return SlotForId(slot, false);
}

void QZObjectBase::EnsureSlotMap()
{
    if (!slotMap)
        slotMap = new SlotMap(kSlotMapCapacity);
}

void QZObjectBase::UseInlineSlotMap(InlineSlotMap* map)
{
    // Comes before the pointer and flag change, because ReleaseSlotMap chooses between resetting
    // and deleting by the map currently in place.
    ReleaseSlotMap();
    slotMap = map;
    flags |= kObjectFlagInlineSlotMap;
}

void QZObjectBase::DropInlineSlotMap()
{
    if (!Inline())
        return;
    // Runs while the map still counts as inline, so it is drained and reset, not deleted. That
    // path keeps the pointer, which is why it is cleared by hand below.
    ReleaseSlotMap();
    flags &= ~kObjectFlagInlineSlotMap;
    slotMap = nullptr;
}

// An id beyond the slot array goes to the slot map: the array is never indexed
// past its end.
ScriptValue* QZObjectBase::GetSlotByName(const char* name)
{
    int32_t slot = Object_GetOrAddSlotId(this, name);
    if (slot < 0)
        return nullptr;
    // With a slotCount of 4, id 3 is slots[3] and id 4 goes to the map.
    if (slots && slot < slotCount)
        return &slots[slot];
    return GetOrAllocSlot(slot);
}

ScriptValue* QZObjectBase::FindSlotByName(const char* name)
{
    int32_t slot = Object_FindSlotId(this, name);
    if (slot < 0)
        return nullptr;
    if (slots && slot < slotCount)
        return &slots[slot];
    return GetOrAllocSlot(slot);
}

bool QZObjectBase::HasVariable(const char* name)
{
    int32_t slot = Object_FindSlotId(this, name);
    if (slot < 0 || !slotMap)
        return false;
    // Asks the map directly, since FindSlot would create one just to answer. A cell of the unset
    // kind counts as absent.
    const ScriptValue* cell = slotMap->FindValue(slot);
    return cell && ValueKindOf(cell) != VALUE_UNSET;
}

void QZObjectBase::AddString(const char* name, const char* text, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        AssignCString(cell, text);
        cell->flags = propertyFlags;
    }
}

void QZObjectBase::AddValue(const char* name, const ScriptValue* value, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        GCContextHold owner(this);
        AssignValue(cell, value);
        cell->flags = propertyFlags;
    }
}

void QZObjectBase::AddInt(const char* name, int32_t number, uint32_t propertyFlags)
{
    AddReal(name, number, propertyFlags);
}

void QZObjectBase::AddReal(const char* name, double number, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        // The old payload must go while the cell's kind still describes it; storing the number
        // first would lose it.
        ReleaseValue(cell);
        cell->real = number;
        SetCellValue(cell, VALUE_NUMBER, propertyFlags);
    }
}

void QZObjectBase::AddObject(const char* name, QZObjectBase* object, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        ReleaseValue(cell);
        cell->obj = object;
        SetCellValue(cell, VALUE_OBJECT, propertyFlags);
        // Reports the new reference from this object to the collector, once the cell holds it.
        GC_WriteBarrier(this, object);
    }
}

void QZObjectBase::AddPointer(const char* name, void* pointer, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        ReleaseValue(cell);
        cell->ptr = pointer;
        SetCellValue(cell, VALUE_PTR, propertyFlags);
    }
}

void QZObjectBase::AddBool(const char* name, bool value, uint32_t propertyFlags)
{
    if (!IsExtensible())
        return;
    if (ScriptValue* cell = GetSlotByName(name)) {
        ReleaseValue(cell);
        cell->real = value ? 1.0 : 0.0;
        SetCellValue(cell, VALUE_BOOL, propertyFlags);
    }
}

// The old map's values are released first, so that nothing it held is lost track of.
void QZObjectBase::CopyProperties(QZObjectBase* source)
{
    if (!source->slotMap)
        return;
    ReleaseSlotMap();
    // An inline map survives the release, emptied, and is filled again; only a heap map was
    // deleted and needs replacing.
    if (!slotMap)
        slotMap = new SlotMap(kSlotMapCapacity);
    GCContextHold owner(this);
    SlotMap::Cursor cursor;
    int32_t slot;
    // NewCell can skip the look-up because the map was just emptied and the source holds each slot
    // id once.
    while (ScriptValue* from = source->slotMap->Next(cursor, &slot))
        CopyValue(NewCell(slot), from);
}

// With a list given, pool cells are chained onto it for the caller to hand back together; with
// null they return to the pool one by one. The object itself stays usable for another life.
void QZObjectBase::FreeSlots(bool keepSmallMap, ScriptValue** listHead, ScriptValue** listTail)
{
    ReleaseSlotArray();
    if (InlineSlotMap* own = Inline()) {
        DrainSlotMap(listHead, listTail);
        own->ResetToHome(kSlotMapCapacity);
    } else if (slotMap) {
        DrainSlotMap(listHead, listTail);
        // A kept heap map is already empty after the drain. One that grew past the starting
        // capacity is deleted even when keeping was asked for.
        if (!keepSmallMap || slotMap->Capacity() > kSlotMapCapacity) {
            delete slotMap;
            slotMap = nullptr;
        }
    }
    ReleaseInternalSlots();
    Object_ReleaseRegex(regex, regexExtra);
    // Cleared so that the destructor does not release the same regex again.
    regex = regexExtra = nullptr;
    prototype = nullptr;
}

// Takes every cell out of the map (which is then empty), releasing its value. The
// owner's own cells are free again, never on a list.
void QZObjectBase::DrainSlotMap(ScriptValue** listHead, ScriptValue** listTail)
{
    InlineSlotMap* own = Inline();
    int32_t position = 0;
    // TakeNext leaves probe chains broken, so the loop must run to the end before the map is
    // searched or filled again.
    while (ScriptValue* cell = slotMap->TakeNext(position, nullptr)) {
        ReleaseValue(cell);
        if (own && own->Owns(cell))
            continue;
        if (!listHead) {
            ValueCell_Free(cell);
            continue;
        }
        // Links only after the value is released, as the link overwrites the payload. Draining A,
        // B, C into an empty list gives C, B, A: the head moves each time, the tail stays at A,
        // and A's link is null.
        cell->ptr = *listHead;
        if (!*listHead)
            *listTail = cell;
        *listHead = cell;
    }
    if (own)
        own->cellsTaken = 0;
}

void QZObjectBase::ReleaseSlotMap()
{
    if (!slotMap)
        return;
    DrainSlotMap(nullptr, nullptr);
    if (InlineSlotMap* own = Inline()) {
        // Gives up a heap array the map grew into; the map object belongs to its owner, so slotMap
        // keeps pointing at it.
        own->ResetToHome(kSlotMapCapacity);
        return;
    }
    delete slotMap;
    slotMap = nullptr;
}

void QZObjectBase::ReleaseSlotArray()
{
    if (slots) {
        for (int32_t i = 0; i < slotCount; ++i)
            ReleaseValue(&slots[i]);
        MEM_FREE(slots);
        slots = nullptr;
    }
    // Zeroed only after the loop above has used it as its bound.
    slotCount = 0;
    slotCapacity = 0;
}

void QZObjectBase::ReleaseInternalSlots()
{
    for (ScriptValue& cell : internalSlots)
        ReleaseValue(&cell);
}
