// The map behind map handles: any value may be a key or a value. Keys hash by
// kind (CRC-32 without the final inversion) into a fixed number of buckets; walks
// go bucket by bucket, each bucket in insertion order.
#pragma once

#include "HashTable.h"
#include "ScriptValue.h"

#include <cstdint>

class DsNestedDestroy;
struct GCGeneration;

struct DsMapPair {
    ScriptValue key;
    ScriptValue value;
};

uint32_t DsMap_KeyHash(const ScriptValue* key);

constexpr int32_t kDsMapDefaultBuckets = 256;
// The most buckets a map is made with: a script's count beyond it is cut.
constexpr int32_t kDsMapMaxBuckets = 1 << 20;

class CDS_Map {
public:
    CDS_Map() : CDS_Map(kDsMapDefaultBuckets) {}
    // Below 1: 256 buckets; otherwise the next power of two (at most kDsMapMaxBuckets).
    explicit CDS_Map(int32_t buckets);
    // Clears (destroying what the marks of its values name) and frees everything.
    ~CDS_Map();
    CDS_Map(const CDS_Map&) = delete;
    CDS_Map& operator=(const CDS_Map&) = delete;

    // False and no change when a matching key is present.
    bool Add(const ScriptValue* key, const ScriptValue* value);
    // A string key with the text as its value, or the number when the text is null.
    bool AddTextKey(const char* key, double number, const char* text);
    void Set(const ScriptValue* key, const ScriptValue* value, ScriptValue* previous = nullptr);
    // True when an existing value was replaced; otherwise the pair is added.
    bool Replace(const ScriptValue* key, const ScriptValue* value);
    bool Delete(const ScriptValue* key);
    DsMapPair* Find(const ScriptValue* key) const;
    bool Exists(const ScriptValue* key) const { return Find(key) != nullptr; }
    DsMapPair* FindFirst() const;
    DsMapPair* FindLast() const;
    DsMapPair* FindNext(const ScriptValue* key) const;
    DsMapPair* FindPrevious(const ScriptValue* key) const;
    int32_t Size() const { return m_table->Count(); }
    bool Empty() const { return m_table->Count() == 0; }
    int32_t BucketCount() const { return m_table->BucketCount(); }
    void Clear();
    void Assign(const CDS_Map* source);

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);

    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;
    void ReleaseEntries(DsNestedDestroy* nested);

    // Every pair in iteration order.
    template <class Visit>
    void ForEach(Visit visit) const
    {
        const HashBucket* buckets = m_table->Buckets();
        for (int32_t b = 0; b < m_table->BucketCount(); ++b)
            for (HashNode* node = buckets[b].first; node; node = node->next)
                visit(static_cast<DsMapPair*>(node->value));
    }

private:
    HashNode* FindNode(const ScriptValue* key, uint32_t hash) const;
    // Appends a pair of copies under a hash, without looking for the key.
    void Insert(uint32_t hash, const ScriptValue* key, const ScriptValue* value);
    bool ReadOlderText(const char* text);

    HashTable<DsMapPair>* m_table;
};
