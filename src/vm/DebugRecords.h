// The pieces every debugger reply is built from (numbers, texts, the absent
// marker, counted lists, value records, references) and the reading of request
// arguments. References are opaque ids: no address of this process goes on the
// wire, and every id a debugger sends back is looked up before it is followed.
#pragma once

#include <cstdint>

class Buffer_Standard;
class CCode;
class QZObjectBase;
struct RefArray;
struct ScriptValue;

constexpr uint32_t kDebugAbsent = 0xFFFFFFFFu;

// Little-endian fields at the reply's position, no alignment.
void DebugWrite_U8(Buffer_Standard* reply, uint8_t value);
void DebugWrite_U16(Buffer_Standard* reply, uint16_t value);
void DebugWrite_U32(Buffer_Standard* reply, uint32_t value);
void DebugWrite_S32(Buffer_Standard* reply, int32_t value);
void DebugWrite_F32(Buffer_Standard* reply, float value);
void DebugWrite_F64(Buffer_Standard* reply, double value);
void DebugWrite_U64(Buffer_Standard* reply, uint64_t value);
void DebugWrite_Bytes(Buffer_Standard* reply, const void* bytes, int64_t count);
// u32 length with the zero, the text, its zero; null travels as "<null>".
void DebugWrite_Text(Buffer_Standard* reply, const char* text);
void DebugWrite_Absent(Buffer_Standard* reply);

// A u32 count written as 0 and patched, when the list is finished, with the
// number of items added.
class DebugCountedList {
public:
    explicit DebugCountedList(Buffer_Standard* reply);
    ~DebugCountedList() { Finish(); }
    DebugCountedList(const DebugCountedList&) = delete;
    DebugCountedList& operator=(const DebugCountedList&) = delete;

    void Add() { ++m_count; }
    uint32_t Count() const { return m_count; }
    // Patches the count; later calls do nothing.
    void Finish();

private:
    Buffer_Standard* m_reply;
    int32_t m_at;
    uint32_t m_count = 0;
    bool m_done = false;
};

// The kind word, then the payload its kind carries.
void Debug_WriteValue(const ScriptValue* value, Buffer_Standard* reply);

// Ids for arrays, objects and raw pointers; 0 stands for null. An array stays
// alive while only its id holds it until the next prune, so that a row the
// debugger asks for is never freed memory.
uint64_t DebugRef_Array(RefArray* array);
uint64_t DebugRef_Object(QZObjectBase* object);
uint64_t DebugRef_Pointer(const void* pointer);
// The live array or object an id names; null for 0, an unknown id, an id of
// another sort, or an object that has since been freed.
RefArray* DebugRef_FindArray(uint64_t id);
QZObjectBase* DebugRef_FindObject(uint64_t id);
// Drops arrays that nobody but the ids holds and objects that are gone; run
// before the link serves requests.
void DebugRefs_Prune();
// Forgets every id (the debugger went away).
void DebugRefs_Clear();
int32_t DebugRefs_Count();

// Code addresses: the id of the bytecode block (its owning unit's code index
// + 1) in the top 32 bits, the byte offset inside it below.
uint64_t Debug_CodeAddress(const CCode* unit, int32_t offset = 0);
// The unit that owns the block an address names, with the offset in *offset;
// null when no live unit owns it or the offset lies outside its bytecode.
CCode* Debug_FindCode(uint64_t address, int32_t* offset);

// A request's arguments, read within its bytes: a short request reads as zeros
// and marks itself failed instead of reading past its end.
class DebugRequest {
public:
    DebugRequest(const uint8_t* bytes, int64_t size) : m_bytes(bytes), m_left(size < 0 ? 0 : size) {}

    bool Take(void* out, int64_t count);
    uint8_t U8();
    uint32_t U32();
    int32_t S32() { return static_cast<int32_t>(U32()); }
    uint64_t U64();
    double F64();
    // A count of items of at least itemSize bytes each; 0 (and failed) when the
    // request cannot hold that many, 0 for a negative count.
    int32_t Count(int64_t itemSize);
    int64_t Left() const { return m_left; }
    bool Failed() const { return m_failed; }

private:
    const uint8_t* m_bytes;
    int64_t m_left;
    bool m_failed = false;
};

// A text of the request (u32 n with its zero, n bytes) as a new zero-ended
// memory-manager block for the caller to free; null when the request is short.
char* Debug_ReadString(DebugRequest& request);
