// Keys match when their hashes are equal and they compare equal within
// DsPrecision: the number 5 and the int32 5 are one key, 0.0 and -0.0 two.
#include "CDS_Map.h"

#include "Crc32.h"
#include "DsNested.h"
#include "DsSlots.h"
#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"
#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

namespace {

// Maps script values to script values through a hash table whose nodes point at separately
// allocated key and value pairs. Lookups hash the key, pick a bucket and compare there; the
// stepping searches instead walk the whole table in its own order. The map owns the pairs and the
// table only links them, so a pair has to be freed along with its node's removal. Text is read in
// a current form or an older one of hex tokens, chosen by the second character.
uint32_t HashReal(double real)
{
    return Crc32_Bytes(&real, sizeof real);
}

int32_t BucketsFor(int32_t requested)
{
    if (requested < 1)
        return kDsMapDefaultBuckets;
    // Rounds up to a power of two, 100 giving 128, because FindNode masks the hash with the bucket
    // count minus one. Doubling stops once kDsMapMaxBuckets is reached.
    int32_t buckets = 1;
    while (buckets < requested && buckets < kDsMapMaxBuckets)
        buckets <<= 1;
    return buckets;
}

DsMapPair* NewPair(const ScriptValue* key, const ScriptValue* value)
{
    auto* pair = static_cast<DsMapPair*>(MEM_ALLOC(sizeof(DsMapPair)));
    // CopyValue fills raw memory here; DsStore is for slots that already hold a value.
    CopyValue(&pair->key, key);
    CopyValue(&pair->value, value);
    return pair;
}

void FreePair(DsMapPair* pair)
{
    FreeValuePayload(&pair->key);
    FreeValuePayload(&pair->value);
    MEM_FREE(pair);
}

} // namespace

uint32_t DsMap_KeyHash(const ScriptValue* key)
{
    // Numeric kinds must hash alike to meet as one key, so integers are converted to double first.
    // Large int64 values that round to the same double share a hash and are told apart only by
    // DsEqual. Strings hash by their text.
    switch (ValueKindOf(key)) {
    case VALUE_STRING:
        return Crc32_String(ValueStringText(key));
    case VALUE_NUMBER:
    case VALUE_ARRAY:
    case VALUE_PTR:
    case VALUE_VEC3:
    case VALUE_OBJECT:
    case VALUE_VEC4:
    case VALUE_VEC44:
    case VALUE_ACCESSOR:
        return Crc32_Bytes(&key->v64, 8);
    case VALUE_INT32:
        return HashReal(key->v32);
    case VALUE_INT64:
        return HashReal(static_cast<double>(key->v64));
    case VALUE_BOOL:
        return HashReal(key->real);
    case VALUE_NULL:
    case VALUE_ITERATOR:
        // No number of their own: they hash as the number 0.
        return HashReal(0.0);
    default:
        return 0;
    }
}

CDS_Map::CDS_Map(int32_t buckets) : m_table(new HashTable<DsMapPair>(BucketsFor(buckets))) {}

CDS_Map::~CDS_Map()
{
    Clear();
    delete m_table;
}

HashNode* CDS_Map::FindNode(const ScriptValue* key, uint32_t hash) const
{
    const HashBucket& bucket = m_table->Buckets()[hash & static_cast<uint32_t>(m_table->BucketCount() - 1)];
    for (HashNode* node = bucket.first; node; node = node->next) {
        // The hash test means two numbers within the comparison precision but with different bits
        // are still separate keys here.
        if (static_cast<uint32_t>(node->key) == hash && DsEqual(&static_cast<DsMapPair*>(node->value)->key, key))
            return node;
    }
    return nullptr;
}

void CDS_Map::Insert(uint32_t hash, const ScriptValue* key, const ScriptValue* value)
{
    // No search for an existing key: a caller that needs keys to stay unique calls FindNode first.
    m_table->Insert(static_cast<int32_t>(hash), NewPair(key, value));
}

bool CDS_Map::Add(const ScriptValue* key, const ScriptValue* value)
{
    const uint32_t hash = DsMap_KeyHash(key);
    if (FindNode(key, hash))
        return false;
    Insert(hash, key, value);
    return true;
}

bool CDS_Map::AddTextKey(const char* key, double number, const char* text)
{
    ScriptValue k;
    ScriptValue v;
    MakeStringValue(&k, key);
    // A non-null text wins over number. Add stores copies, so both temporaries are released
    // whether or not the key was new.
    if (text)
        MakeStringValue(&v, text);
    else
        SetReal(&v, number);
    const bool added = Add(&k, &v);
    DsRelease(&k);
    DsRelease(&v);
    return added;
}

void CDS_Map::Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* previous)
{
    const uint32_t hash = DsMap_KeyHash(key);
    HashNode* node = FindNode(key, hash);
    if (!node) {
        // For a new key, previous receives the value being stored.
        if (previous)
            DsStore(previous, value);
        Insert(hash, key, value);
        return;
    }
    auto* pair = static_cast<DsMapPair*>(node->value);
    if (previous)
        DsStore(previous, &pair->value);
    // The stored key is replaced too, so setting int32 5 over the number 5 changes the key's kind.
    // Replace leaves the stored key alone.
    DsStore(&pair->key, key);
    DsStore(&pair->value, value);
}

bool CDS_Map::Replace(const ScriptValue* key, const ScriptValue* value)
{
    const uint32_t hash = DsMap_KeyHash(key);
    if (HashNode* node = FindNode(key, hash)) {
        DsStore(&static_cast<DsMapPair*>(node->value)->value, value);
        return true;
    }
    Insert(hash, key, value);
    return false;
}

bool CDS_Map::Delete(const ScriptValue* key)
{
    const uint32_t hash = DsMap_KeyHash(key);
    HashNode* node = FindNode(key, hash);
    if (!node)
        return false;
    auto* pair = static_cast<DsMapPair*>(node->value);
    // The node goes first, while the pair it is matched by still exists.
    m_table->DeleteEntry(static_cast<int32_t>(hash), pair);
    FreePair(pair);
    return true;
}

DsMapPair* CDS_Map::Find(const ScriptValue* key) const
{
    HashNode* node = FindNode(key, DsMap_KeyHash(key));
    return node ? static_cast<DsMapPair*>(node->value) : nullptr;
}

DsMapPair* CDS_Map::FindFirst() const
{
    // First and last follow bucket order, not the order of insertion.
    const HashBucket* buckets = m_table->Buckets();
    for (int32_t b = 0; b < m_table->BucketCount(); ++b)
        if (buckets[b].first)
            return static_cast<DsMapPair*>(buckets[b].first->value);
    return nullptr;
}

DsMapPair* CDS_Map::FindLast() const
{
    const HashBucket* buckets = m_table->Buckets();
    for (int32_t b = m_table->BucketCount() - 1; b >= 0; --b)
        if (buckets[b].last)
            return static_cast<DsMapPair*>(buckets[b].last->value);
    return nullptr;
}

DsMapPair* CDS_Map::FindNext(const ScriptValue* key) const
{
    bool found = false;
    DsMapPair* next = nullptr;
    ForEach([&](DsMapPair* pair) {
        // ForEach has no early stop, so later visits do nothing once next is set. With pairs A, B,
        // C and key A, A sets found, B becomes next and C is passed over. A missing or last key
        // gives null.
        if (next || (found && (next = pair)))
            return;
        found = DsEqual(&pair->key, key);
    });
    return next;
}

DsMapPair* CDS_Map::FindPrevious(const ScriptValue* key) const
{
    DsMapPair* before = nullptr;
    DsMapPair* result = nullptr;
    bool done = false;
    ForEach([&](DsMapPair* pair) {
        if (done)
            return;
        // The match takes the pair visited just before it; the first pair or a missing key gives
        // null.
        if (DsEqual(&pair->key, key)) {
            result = before;
            done = true;
        }
        before = pair;
    });
    return result;
}

void CDS_Map::ReleaseEntries(DsNestedDestroy* nested)
{
    ForEach([&](DsMapPair* pair) {
        // Only values are handed over, not keys. Assign passes null, so there the old values are
        // released without being collected.
        if (nested)
            nested->Collect(&pair->value);
        FreePair(pair);
    });
    // The nodes still point at freed pairs until this runs.
    m_table->Clear(0);
}

void CDS_Map::Clear()
{
    DsNestedDestroy nested(this);
    ReleaseEntries(&nested);
}

void CDS_Map::Assign(const CDS_Map* source)
{
    // Without this test, releasing the entries would empty the source before it is copied.
    if (source == this)
        return;
    ReleaseEntries(nullptr);
    source->ForEach([&](DsMapPair* pair) { Insert(DsMap_KeyHash(&pair->key), &pair->key, &pair->value); });
}

char* CDS_Map::WriteToString() const
{
    DsTextWriter writer(kDsHeaderMap);
    writer.WriteInteger(Size());
    ForEach([&](DsMapPair* pair) {
        writer.WriteValue(&pair->key);
        writer.WriteValue(&pair->value);
    });
    return writer.Finish();
}

bool CDS_Map::ReadFromString(const char* text, bool)
{
    // Text that is too short or has a refused header empties the map, unlike a failure further
    // down.
    if (!text || !text[0] || !text[1]) {
        Clear();
        return false;
    }
    if (text[1] == ':') {
        Clear();
        return ReadOlderText(text);
    }
    DsTextReader reader(text);
    if (!DsHeaderAccepted(reader.ReadInteger(), kDsHeaderMap)) {
        Clear();
        return false;
    }
    // Read into a map of its own first: a lying count leaves this map as it was.
    CDS_Map read(BucketCount());
    int32_t count = reader.ReadInteger();
    // Asks for at least 8 left per pair: a count of 10 is refused when Left gives 79.
    if (count > 0 && count > reader.Left() / 8)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        ScriptValue key;
        ScriptValue value;
        const bool keyRead = reader.ReadValue(&key, DsLayout::Current);
        const bool valueRead = keyRead && reader.ReadValue(&value, DsLayout::Current);
        if (valueRead)
            read.Add(&key, &value);
        DsRelease(&key);
        // The value was only filled in if the key was read, so it is released only then.
        if (keyRead)
            DsRelease(&value);
        if (!valueRead)
            return false;
    }
    Clear();
    // The emptied old table passes to read, whose destructor deletes it.
    std::swap(m_table, read.m_table);
    return true;
}

namespace {

bool TokenEnd(char c)
{
    return c == ',' || c == ':' || c == '\0';
}

// Digits of this format: below "A" counted from "0", anything else from "A" as 10.
uint32_t OlderDigit(char c)
{
    return static_cast<uint32_t>(c < 'A' ? c - '0' : c - 'A' + 10);
}

uint8_t OlderPair(const char* p)
{
    return static_cast<uint8_t>((OlderDigit(p[0]) << 4) + OlderDigit(p[1]));
}

// A number token: hex pairs, most significant byte first; bytes past the eighth
// are passed over.
const char* ReadOlderNumber(const char* p, ScriptValue* value)
{
    uint64_t bits = 0;
    int32_t bytes = 0;
    // The first pair lands in the top byte. "4014" gives 0x4014000000000000, which is 5.0; bytes
    // not given stay zero.
    while (!TokenEnd(*p) && p[1] != '\0') {
        if (bytes < 8)
            bits |= static_cast<uint64_t>(OlderPair(p)) << (56 - 8 * bytes);
        ++bytes;
        p += 2;
    }
    // Steps over a single digit left before the end of the text.
    if (!TokenEnd(*p))
        ++p;
    double real;
    std::memcpy(&real, &bits, sizeof real);
    SetReal(value, real);
    return p;
}

const char* ReadOlderString(const char* p, ScriptValue* value)
{
    const char* end = p;
    while (!TokenEnd(*end))
        ++end;
    // Two digits make one character, so "4869" becomes "Hi"; an odd last digit is dropped.
    const auto length = static_cast<int32_t>((end - p) / 2);
    auto* holder = new RefString(length);
    for (int32_t i = 0; i < length; ++i)
        holder->text[i] = static_cast<char>(OlderPair(p + 2 * i));
    holder->text[length] = '\0';
    value->str = holder;
    value->flags = 0;
    value->kind = VALUE_STRING;
    return end;
}

} // namespace

bool CDS_Map::ReadOlderText(const char* text)
{
    const char* p = text;
    while (*p) {
        // Bit 0 of the leading digit marks a string key, bit 1 a string value. "2:4014:4869"
        // therefore stores the number 5 with the string "Hi".
        const int32_t d = *p - '0';
        if (!p[1])
            break;
        p += 2;
        ScriptValue key;
        ScriptValue value;
        p = (d & 1) ? ReadOlderString(p, &key) : ReadOlderNumber(p, &key);
        if (*p)
            ++p;
        p = (d & 2) ? ReadOlderString(p, &value) : ReadOlderNumber(p, &value);
        Insert(DsMap_KeyHash(&key), &key, &value);
        DsRelease(&key);
        DsRelease(&value);
        // Stops at the terminator before the step over the separator could pass it.
        if (!*p)
            break;
        ++p;
    }
    return true;
}

void CDS_Map::GatherGCRefs(GCGeneration* generation) const
{
    // Keys are reported as well as values, since a key can also be an array or object.
    ForEach([&](DsMapPair* pair) {
        GC_PushGray(&pair->key, generation);
        GC_PushGray(&pair->value, generation);
    });
}

void CDS_Map::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    ForEach([&](DsMapPair* pair) {
        GC_MarkValue(&pair->key, bitmap, size);
        GC_MarkValue(&pair->value, bitmap, size);
    });
}
