/*
 * Translates between the game's values and the byte layout the debugger speaks. Writers append to
 * a reply buffer at its current position; arrays, objects and pointers are sent as 64-bit ids from
 * a registry, and later requests turn array and object ids back into the things themselves. The
 * registry holds a reference on each array it knows, so DebugRefs_Prune or DebugRefs_Clear must
 * run for unused arrays to be freed. Bytecode positions are packed into addresses that can be
 * looked up again, and DebugRequest reads arguments with a failure that sticks.
 */
#include "DebugRecords.h"

#include "Buffer.h"
#include "CCode.h"
#include "MemoryManager.h"
#include "ObjectTable.h"
#include "QZObjectBase.h"
#include "RefArray.h"
#include "ScriptValue.h"
#include "VMBuffer.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace {

// The sort decides how an entry stays valid: an array is kept alive by a counted reference, an
// object is checked against the object table at each lookup, and a pointer is just a number to
// show.
enum class RefSort : uint8_t { Array, Object, Pointer };

struct RefEntry {
    RefSort sort;
    const void* target;
    // Objects: where the table holds it and which life of the object it is.
    int32_t tableIndex = -1;
    // Tells apart two objects that used the same address and table slot one after the other.
    uint32_t creationMark = 0;
};

// Pointer ids are never followed; past this many they are forgotten and
// handed out afresh, so a game full of pointers cannot grow the table forever.
constexpr size_t kMaxPointerIds = 65536;

// The two maps mirror each other and must change together. An address has one id at a time,
// whatever its sort. Ids start at 1 because 0 stands for null.
struct RefRegistry {
    std::unordered_map<uint64_t, RefEntry> byId;
    std::unordered_map<const void*, uint64_t> byTarget;
    uint64_t next = 1;
    // The number of Pointer entries, kept so that the limit can be tested without a walk.
    size_t pointers = 0;
};
RefRegistry Refs;
// The link is served by the main thread or, during a dialog, by the debugger
// thread, never both at once; the lock only keeps the maps whole if that slips.
std::mutex RefsLock;

// Returns the id already given to this very target, or retires a stale entry at the same address
// and hands out a new one. If an object with mark 10 had id 3 and another with mark 11 now sits at
// its address, that one gets a new id and 3 is no longer found. The caller holds RefsLock and, for
// a new entry, has already taken the array reference or counted the pointer.
uint64_t Remember(RefSort sort, const void* target, int32_t tableIndex, uint32_t creationMark)
{
    auto found = Refs.byTarget.find(target);
    if (found != Refs.byTarget.end()) {
        RefEntry& entry = Refs.byId[found->second];
        if (entry.sort == sort && entry.tableIndex == tableIndex && entry.creationMark == creationMark)
            return found->second;
        // The same address now holds something else: the old id stays unknown.
        if (entry.sort == RefSort::Array)
            ReleaseRefArray(static_cast<RefArray*>(const_cast<void*>(entry.target)), nullptr);
        if (entry.sort == RefSort::Pointer)
            --Refs.pointers;
        // byId goes first, because erasing from byTarget ends the life of found.
        Refs.byId.erase(found->second);
        Refs.byTarget.erase(found);
    }
    const uint64_t id = Refs.next++;
    Refs.byId.emplace(id, RefEntry{sort, target, tableIndex, creationMark});
    Refs.byTarget.emplace(target, id);
    return id;
}

// The stored address is only compared, never followed; the mark is read through the table's slot,
// so an object that is already freed is not touched.
bool ObjectAlive(const RefEntry& entry)
{
    const int32_t index = entry.tableIndex;
    if (index < 0 || index >= ObjectTable.capacity || !ObjectTable.slots || ObjectTable.slots[index] != entry.target)
        return false;
    return ObjectTable.slots[index]->creationMark == entry.creationMark;
}

// Leaves the byId entry to the caller, whose loop needs the iterator that erase returns.
void Forget(std::unordered_map<uint64_t, RefEntry>::iterator at)
{
    if (at->second.sort == RefSort::Array)
        ReleaseRefArray(static_cast<RefArray*>(const_cast<void*>(at->second.target)), nullptr);
    if (at->second.sort == RefSort::Pointer)
        --Refs.pointers;
    Refs.byTarget.erase(at->second.target);
}

} // namespace

// Counts of 0 or less, or beyond INT32_MAX, write nothing.
void DebugWrite_Bytes(Buffer_Standard* reply, const void* bytes, int64_t count)
{
    if (count <= 0 || count > INT32_MAX)
        return;
    // A grow buffer grows to the exact size: doubling here keeps a large packet
    // from being copied once for every field.
    const int64_t needed = static_cast<int64_t>(reply->position) + count;
    if (reply->type == buffer_grow && needed > reply->size) {
        // With 1000 bytes and position 990, writing 20 needs 1010 but grows to 2000. A single
        // large write takes its exact size when that exceeds the doubling.
        const int64_t doubled = std::max<int64_t>(needed, int64_t{reply->size} * 2);
        reply->Resize(static_cast<int32_t>(std::min<int64_t>(doubled, INT32_MAX - 2048)));
    }
    reply->WriteBytes(bytes, 1, static_cast<int32_t>(count));
}

// The fixed-size writers copy the value's memory, so numbers go out in the machine's own byte
// order.
void DebugWrite_U8(Buffer_Standard* reply, uint8_t value) { DebugWrite_Bytes(reply, &value, 1); }
void DebugWrite_U16(Buffer_Standard* reply, uint16_t value) { DebugWrite_Bytes(reply, &value, 2); }
void DebugWrite_U32(Buffer_Standard* reply, uint32_t value) { DebugWrite_Bytes(reply, &value, 4); }
void DebugWrite_S32(Buffer_Standard* reply, int32_t value) { DebugWrite_Bytes(reply, &value, 4); }
void DebugWrite_F32(Buffer_Standard* reply, float value) { DebugWrite_Bytes(reply, &value, 4); }
void DebugWrite_F64(Buffer_Standard* reply, double value) { DebugWrite_Bytes(reply, &value, 8); }
void DebugWrite_U64(Buffer_Standard* reply, uint64_t value) { DebugWrite_Bytes(reply, &value, 8); }

// The length includes the terminating zero: "abc" is sent as 4 and four bytes. A null text becomes
// the seven bytes of "<null>", so the reader always finds a string.
void DebugWrite_Text(Buffer_Standard* reply, const char* text)
{
    if (!text)
        text = "<null>";
    const size_t length = std::strlen(text);
    DebugWrite_U32(reply, static_cast<uint32_t>(length + 1));
    DebugWrite_Bytes(reply, text, static_cast<int64_t>(length + 1));
}

void DebugWrite_Absent(Buffer_Standard* reply) { DebugWrite_U32(reply, kDebugAbsent); }

// Remembers where the count belongs before the placeholder word is written there.
DebugCountedList::DebugCountedList(Buffer_Standard* reply) : m_reply(reply), m_at(reply->position)
{
    DebugWrite_U32(reply, 0);
}

// Goes back to the placeholder, writes the count and returns to the end; leaving the position at
// the start would let the next field overwrite the list. An offset is kept rather than a pointer,
// so the buffer may move while the list grows. A second call does nothing.
void DebugCountedList::Finish()
{
    if (m_done)
        return;
    m_done = true;
    const int32_t end = m_reply->position;
    m_reply->position = m_at;
    DebugWrite_U32(m_reply, m_count);
    m_reply->position = end;
}

void Debug_WriteValue(const ScriptValue* value, Buffer_Standard* reply)
{
    // The full kind is sent, but the layout is chosen without its top four bits. Kinds with no
    // case below consist of this word alone.
    DebugWrite_U32(reply, value->kind);
    switch (value->kind & 0x0FFFFFFFu) {
    case VALUE_NUMBER:
    case VALUE_BOOL:
        DebugWrite_F64(reply, value->real);
        break;
    case VALUE_STRING:
        DebugWrite_Text(reply, value->str ? value->str->text : nullptr);
        break;
    case VALUE_ARRAY:
        DebugWrite_U64(reply, DebugRef_Array(value->arr));
        break;
    case VALUE_PTR:
        DebugWrite_U64(reply, DebugRef_Pointer(value->ptr));
        break;
    case VALUE_OBJECT:
        DebugWrite_U64(reply, DebugRef_Object(value->obj));
        break;
    case VALUE_INT32:
        DebugWrite_S32(reply, value->v32);
        break;
    case VALUE_INT64:
        // The cast keeps the bit pattern, so a negative number survives the trip.
        DebugWrite_U64(reply, static_cast<uint64_t>(value->v64));
        break;
    default:
        break;
    }
}

// The reference is taken only for a new entry; taking one per call would leave counts that a
// single release could not undo. Because it keeps the array alive, its address cannot be reused,
// and no index or mark is needed.
uint64_t DebugRef_Array(RefArray* array)
{
    if (!array)
        return 0;
    std::lock_guard hold(RefsLock);
    const auto found = Refs.byTarget.find(array);
    if (found != Refs.byTarget.end() && Refs.byId[found->second].sort == RefSort::Array)
        return found->second;
    array->IncRef();
    return Remember(RefSort::Array, array, -1, 0);
}

// Takes no hold on the object, so the game may destroy it at any time. Its table index and mark
// are stored to notice that later.
uint64_t DebugRef_Object(QZObjectBase* object)
{
    if (!object)
        return 0;
    std::lock_guard hold(RefsLock);
    return Remember(RefSort::Object, object, object->tableIndex, object->creationMark);
}

uint64_t DebugRef_Pointer(const void* pointer)
{
    if (!pointer)
        return 0;
    std::lock_guard hold(RefsLock);
    const auto found = Refs.byTarget.find(pointer);
    if (found != Refs.byTarget.end() && Refs.byId[found->second].sort == RefSort::Pointer)
        return found->second;
    // At 65536 pointers all pointer ids are dropped at once, while arrays and objects keep theirs.
    // The debugger may then see a new id for a pointer it already knew.
    if (Refs.pointers >= kMaxPointerIds) {
        for (auto at = Refs.byId.begin(); at != Refs.byId.end();) {
            if (at->second.sort == RefSort::Pointer) {
                Forget(at);
                at = Refs.byId.erase(at);
            } else {
                ++at;
            }
        }
    }
    ++Refs.pointers;
    return Remember(RefSort::Pointer, pointer, -1, 0);
}

// The result is borrowed: the registry's reference holds it only until the entry is pruned or
// cleared. An id of another sort gives null.
RefArray* DebugRef_FindArray(uint64_t id)
{
    std::lock_guard hold(RefsLock);
    const auto found = Refs.byId.find(id);
    if (found == Refs.byId.end() || found->second.sort != RefSort::Array)
        return nullptr;
    return static_cast<RefArray*>(const_cast<void*>(found->second.target));
}

// Checks for life at each call, so a destroyed object gives null even before the next prune.
QZObjectBase* DebugRef_FindObject(uint64_t id)
{
    std::lock_guard hold(RefsLock);
    const auto found = Refs.byId.find(id);
    if (found == Refs.byId.end() || found->second.sort != RefSort::Object || !ObjectAlive(found->second))
        return nullptr;
    return static_cast<QZObjectBase*>(const_cast<void*>(found->second.target));
}

void DebugRefs_Prune()
{
    std::lock_guard hold(RefsLock);
    for (auto at = Refs.byId.begin(); at != Refs.byId.end();) {
        const RefEntry& entry = at->second;
        // A count of 1 is the registry's own reference, meaning the game has let go of the array.
        // Pointers are never pruned here.
        const bool gone =
            (entry.sort == RefSort::Array &&
             static_cast<const RefArray*>(entry.target)->refCount.load(std::memory_order_acquire) <= 1) ||
            (entry.sort == RefSort::Object && !ObjectAlive(entry));
        if (gone) {
            Forget(at);
            at = Refs.byId.erase(at);
        } else {
            ++at;
        }
    }
}

// Numbering starts over at 1, so an id must not be kept across a clear: it may then name something
// else.
void DebugRefs_Clear()
{
    std::lock_guard hold(RefsLock);
    for (auto at = Refs.byId.begin(); at != Refs.byId.end(); ++at)
        if (at->second.sort == RefSort::Array)
            ReleaseRefArray(static_cast<RefArray*>(const_cast<void*>(at->second.target)), nullptr);
    Refs.byId.clear();
    Refs.byTarget.clear();
    Refs.pointers = 0;
    Refs.next = 1;
}

int32_t DebugRefs_Count()
{
    std::lock_guard hold(RefsLock);
    return static_cast<int32_t>(Refs.byId.size());
}

namespace {

// The unit whose bytecode block the given unit runs in: a function inside
// another unit's block belongs to the unit that starts it.
const CCode* BlockOwner(const CCode* unit)
{
    // A unit that starts at offset 0, or has no bytecode to compare, is its own owner.
    if (unit->startOffset == 0 || !unit->bytecode || !unit->bytecode->code)
        return unit;
    for (const CCode* other = CodeList_Head(); other; other = other->next)
        if (other->startOffset == 0 && other->bytecode && other->bytecode->code == unit->bytecode->code)
            return other;
    return unit;
}

} // namespace

// Packs the owner's index plus 1 into the high word and the offset into the low one: index 4,
// offset 0x20 gives 0x0000000500000020. The added 1 keeps address 0 free to mean no code. A
// function inside a block and the block's owner yield the same address for the same offset.
uint64_t Debug_CodeAddress(const CCode* unit, int32_t offset)
{
    if (!unit || unit->index < 0)
        return 0;
    const CCode* owner = BlockOwner(unit);
    return (static_cast<uint64_t>(static_cast<uint32_t>(owner->index) + 1u) << 32) | static_cast<uint32_t>(offset);
}

CCode* Debug_FindCode(uint64_t address, int32_t* offset)
{
    const uint64_t id = address >> 32;
    const uint32_t at = static_cast<uint32_t>(address);
    // The largest id, 0x80000000, still becomes index 0x7FFFFFFF; anything above would not fit an
    // int32_t.
    if (id == 0 || id > 0x80000000ull)
        return nullptr;
    const int32_t index = static_cast<int32_t>(id - 1);
    for (CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        // Only owners match, since Debug_CodeAddress never issues the index of an inner function
        // whose owner is listed.
        if (unit->index != index || BlockOwner(unit) != unit)
            continue;
        const int32_t size = unit->bytecode ? unit->bytecode->size : 0;
        // In 100 bytes of code 99 is the last valid offset. Offset 0 passes even for a unit
        // without code.
        if (at > 0 && at >= static_cast<uint32_t>(size))
            return nullptr;
        if (offset)
            *offset = static_cast<int32_t>(at);
        return unit;
    }
    return nullptr;
}

// After one failure every later read fails and yields zeros, so callers can read all their fields
// and ask Failed once. With 6 bytes left, one U32 works, the next fails, and a U8 after that fails
// too although 2 bytes remain.
bool DebugRequest::Take(void* out, int64_t count)
{
    if (m_failed || count > m_left) {
        m_failed = true;
        std::memset(out, 0, static_cast<size_t>(count));
        return false;
    }
    std::memcpy(out, m_bytes, static_cast<size_t>(count));
    m_bytes += count;
    m_left -= count;
    return true;
}

uint8_t DebugRequest::U8()
{
    // Needs no initial value, as Take fills it on failure too; the same holds for the readers
    // below.
    uint8_t value;
    Take(&value, 1);
    return value;
}

uint32_t DebugRequest::U32()
{
    uint32_t value;
    Take(&value, 4);
    return value;
}

uint64_t DebugRequest::U64()
{
    uint64_t value;
    Take(&value, 8);
    return value;
}

double DebugRequest::F64()
{
    double value;
    Take(&value, 8);
    return value;
}

// itemSize is the least an item can occupy, so a made-up count cannot drive a long loop. With 20
// bytes left, Count(8) accepts 2 and fails on 3. Zero or negative counts give 0 without a failure.
int32_t DebugRequest::Count(int64_t itemSize)
{
    const int32_t n = S32();
    if (n <= 0)
        return 0;
    if (static_cast<int64_t>(n) * itemSize > m_left) {
        m_failed = true;
        return 0;
    }
    return n;
}

// The caller owns the returned memory-manager block. A length beyond the remaining bytes gives
// null without marking the request failed, so the result itself must be tested.
char* Debug_ReadString(DebugRequest& request)
{
    const uint32_t n = request.U32();
    if (request.Failed() || n > request.Left())
        return nullptr;
    // One byte more than sent: a text without its zero still ends.
    auto* text = static_cast<char*>(MemoryManager::Alloc(static_cast<size_t>(n) + 1, __FILE__, __LINE__, true));
    request.Take(text, n);
    return text;
}
