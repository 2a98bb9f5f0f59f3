// The object base of every script-visible object: property values by slot id in
// a dense slot array or a lazily made slot map, the script runtime's links, and
// the fields the garbage collector keeps on each object.
#pragma once

#include "OpenHashMap.h"
#include "ScriptValue.h"

#include <cstdint>

enum ObjectKind : int32_t {
    OBJECT_KIND_PLAIN = 0,
    OBJECT_KIND_INSTANCE = 1,
    OBJECT_KIND_ACCESSOR = 2, // getter in internal slot 0, setter in internal slot 1
    OBJECT_KIND_CALLABLE = 3, // every CScriptRef
};

constexpr uint32_t kObjectFlagExtensible = 1;
constexpr uint32_t kObjectFlagDisposed = 2;
// slotMap is the object's own InlineSlotMap (game instances): never deleted, and
// its first cells are the object's.
constexpr uint32_t kObjectFlagInlineSlotMap = 4;

// Hidden values of script objects (a function's prototype, an array's element
// store, an accessor's getter and setter) live in these two fields, never under
// a property name.
constexpr int kInternalSlotCount = 2;

class QZObjectBase;

// The script runtime's property hooks; null on objects the engine makes itself.
using GetOwnPropertyHook = void (*)(QZObjectBase* object, ScriptValue* out, const char* name);
using DefineOwnPropertyHook = int (*)(QZObjectBase* object, const char* name, ScriptValue* descriptor, bool throwFlag);
using DeletePropertyHook = void (*)(QZObjectBase* object, ScriptValue* result, const char* name, bool strict);

using SlotMap = OpenHashMap<IntKey, ScriptValue>;

// A new slot map's capacity; a map of it or less stays when an object is reused.
constexpr int32_t kSlotMapCapacity = 8;

// A slot map laid out with its owner: the map, its first entries and the first
// cells at fixed offsets, so that reaching a variable chases no pointer out of the
// owner. Past its capacity the map's entries move to the heap and further cells
// come from the value cells; the inline cells stay the first ones made.
struct alignas(64) InlineSlotMap : SlotMap {
    static constexpr int32_t kCells = 5; // the most a map of capacity 8 holds before it grows
    // Line 0: the map and the first two cells (an object of a few variables reads
    // this line and the line of its home entries).
    ScriptValue cells[2];
    SlotMap::Entry entries[kSlotMapCapacity];
    ScriptValue moreCells[kCells - 2];
    int32_t cellsTaken = 0;

    InlineSlotMap() { InitAt(entries, kSlotMapCapacity); }
    // A free inline cell, or null.
    ScriptValue* TakeCell()
    {
        if (cellsTaken >= kCells)
            return nullptr;
        const int32_t i = cellsTaken++;
        return i < 2 ? &cells[i] : &moreCells[i - 2];
    }
    bool Owns(const ScriptValue* cell) const
    {
        return (cell >= cells && cell < cells + 2) || (cell >= moreCells && cell < moreCells + (kCells - 2));
    }
};
static_assert(sizeof(SlotMap) == 32);
static_assert(sizeof(InlineSlotMap) == 256);

// The abstract root of the object tree; game instances derive through QZObjectBase.
class CInstanceBase {
public:
    virtual ~CInstanceBase() = default;
    // The value cell of a property; never null.
    virtual ScriptValue* GetSlotRef(int32_t slot) = 0;

protected:
    CInstanceBase() = default;
    CInstanceBase(const CInstanceBase&) = default;
    CInstanceBase& operator=(const CInstanceBase&) = default;
};

class QZObjectBase : public CInstanceBase {
public:
    QZObjectBase(int32_t slotCount, uint32_t defaultKind);
    // Releases every value and frees the slot storage; the object-table entry is
    // the caller's to remove first.
    ~QZObjectBase() override;
    QZObjectBase(const QZObjectBase&) = delete;
    QZObjectBase& operator=(const QZObjectBase&) = delete;

    ScriptValue* GetSlotRef(int32_t slot) override;
    // Non-virtual GetSlotRef: a missing cell is made with the default kind and a zero payload.
    ScriptValue* GetOrAllocSlot(int32_t slot);
    // The cell or null; makes an empty slot map when there is none.
    ScriptValue* FindSlot(int32_t slot);
    // Compiled code's slot access: the slot array's element when the object has
    // one and the slot lies in it, else the map's cell (made when missing).
    ScriptValue* GetSlot(int32_t slot)
    {
        if (slots && slot >= 0 && slot < slotCount)
            return &slots[slot];
        return GetOrAllocSlot(slot);
    }
    // By name through the variable-name registry: the cell (added when missing),
    // the slot array's element when the object has one.
    ScriptValue* GetSlotByName(const char* name);
    // Look-up only: null when the name has no slot id.
    ScriptValue* FindSlotByName(const char* name);
    bool HasVariable(const char* name);
    bool IsExtensible() const { return (flags & kObjectFlagExtensible) != 0; }
    void EnsureSlotMap();
    // Makes the owner's map the slot map (a new object, before any slot exists).
    void UseInlineSlotMap(InlineSlotMap* map);
    // The owner's map goes (before the owner's fields are destroyed): its values
    // are released and the slot map is null.
    void DropInlineSlotMap();

    // Property setters: nothing happens unless the object is extensible. The old
    // value is released and the new one stored with the given property flags.
    void AddString(const char* name, const char* text, uint32_t propertyFlags);
    void AddValue(const char* name, const ScriptValue* value, uint32_t propertyFlags);
    void AddInt(const char* name, int32_t number, uint32_t propertyFlags);
    void AddReal(const char* name, double number, uint32_t propertyFlags);
    void AddObject(const char* name, QZObjectBase* object, uint32_t propertyFlags);
    void AddPointer(const char* name, void* pointer, uint32_t propertyFlags);
    void AddBool(const char* name, bool value, uint32_t propertyFlags);

    // A new slot map holding copies of the source's slot-map properties.
    void CopyProperties(QZObjectBase* source);
    // Releases every value. Cells of the slot map go onto the given list (the
    // collector thread's) or, with a null head, onto the value free list; with
    // keepSmallMap a map of capacity 8 or less stays, empty.
    void FreeSlots(bool keepSmallMap, ScriptValue** listHead, ScriptValue** listTail);

    ScriptValue* InternalSlot(int i) { return &internalSlots[i]; }
    // Internal slots and the constructor-time fields, as a new object has them.
    void ResetForNewLife(int32_t slotCount, uint32_t kind);

    // Public so that the script runtime and the collector reach them directly.
    ScriptValue* slots = nullptr;          // slot array, or null for the slot map
    QZObjectBase* freeNext = nullptr;      // object free list / collector thread's list
    QZObjectBase* scopeNext = nullptr;     // next outer scope while serving as a scope
    QZObjectBase* prototype = nullptr;
    void* regex = nullptr;                 // compiled regular expression and its study data
    void* regexExtra = nullptr;
    const char* className = nullptr;       // not owned
    GetOwnPropertyHook getOwnProperty = nullptr;
    DeletePropertyHook deleteProperty = nullptr;
    DefineOwnPropertyHook defineOwnProperty = nullptr;
    SlotMap* slotMap = nullptr;
    int32_t slotCount;
    uint32_t flags = kObjectFlagExtensible;
    int32_t slotCapacity;
    uint32_t gcMark;                       // collection counter of the last collection that reached it
    int32_t generation = 0;
    uint32_t creationMark;                 // collection counter when made
    int32_t tableIndex = -1;
    ObjectKind kind = OBJECT_KIND_PLAIN;
    uint32_t defaultKind;
    int32_t renderMark = 0;                // the value renderer's visit mark (the script runtime keeps it)
    ScriptValue internalSlots[kInternalSlotCount];

private:
    ScriptValue* SlotForId(int32_t slot, bool create);
    ScriptValue* NewCell(int32_t slot);
    InlineSlotMap* Inline() const
    {
        return (flags & kObjectFlagInlineSlotMap) ? static_cast<InlineSlotMap*>(slotMap) : nullptr;
    }
    void DrainSlotMap(ScriptValue** listHead, ScriptValue** listTail);
    void ReleaseSlotMap();
    void ReleaseSlotArray();
    void ReleaseInternalSlots();
};

// Releases a value's payload and leaves it undefined (payload and flags 0).
void ReleaseValue(ScriptValue* value);
