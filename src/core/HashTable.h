// The chained hash table keyed by a 32-bit integer: a power-of-two bucket array,
// each bucket a doubly linked chain in insertion order, one pooled node per entry.
#pragma once

#include "MemoryManager.h"

#include <cstdint>
#include <type_traits>

struct HashNode {
    HashNode* prev;
    HashNode* next;
    int32_t key;
    void* value;
};

struct HashBucket {
    HashNode* first;
    HashNode* last;
};

class HashTableBase {
public:
    // {bucket index, node}; {-1, null} both starts a walk and marks its end.
    struct Cursor {
        int32_t bucket = -1;
        HashNode* node = nullptr;
    };

    constexpr HashTableBase() = default;
    explicit HashTableBase(int32_t bucketCount) { Init(bucketCount); }
    ~HashTableBase() { Free(); }
    HashTableBase(const HashTableBase&) = delete;
    HashTableBase& operator=(const HashTableBase&) = delete;

    // A cleared bucket array of bucketCount (a power of two) buckets; any previous
    // nodes are freed, their values left alone.
    void Init(int32_t bucketCount);
    // Frees every node and the bucket array; values are left alone.
    void Free();
    // Moves every node into a bucket array of bucketCount (a power of two). The
    // nodes of one key keep their order, so every lookup answers as before.
    void Rehash(int32_t bucketCount);

    // Appends at the tail of the key's bucket; an existing key is not looked for.
    HashNode* Insert(int32_t key, void* value);
    // The first node of the key's bucket that has the key, or null.
    HashNode* FindNode(int32_t key) const;
    // Unlinks and frees the first node with the key.
    bool Delete(int32_t key);
    // Unlinks and frees the first node with both the key and the value: the one
    // entry of that value even when other entries share its key.
    bool DeleteEntry(int32_t key, const void* value);
    // Steps the cursor to the next node, bucket by bucket; the node's value, or null
    // (and the cursor back at {-1, null}) past the last bucket.
    void* IteratorNext(Cursor& cursor) const;

    int32_t Count() const { return m_count; }
    int32_t BucketCount() const { return m_buckets ? m_mask + 1 : 0; }
    const HashBucket* Buckets() const { return m_buckets; }

protected:
    using ReleaseFn = void (*)(void* value);
    // Empties the table from the highest bucket down, handing each value to release.
    void ClearWith(ReleaseFn release);

private:
    void Unlink(HashNode* node);

    HashBucket* m_buckets = nullptr;
    int32_t m_mask = 0;
    int32_t m_count = 0;
};

template <class T>
class HashTable final : public HashTableBase {
public:
    using HashTableBase::HashTableBase;

    void Insert(int32_t key, T* value) { HashTableBase::Insert(key, value); }
    T* Find(int32_t key) const
    {
        HashNode* node = FindNode(key);
        return node ? static_cast<T*>(node->value) : nullptr;
    }
    T* IteratorNext(Cursor& cursor) const { return static_cast<T*>(HashTableBase::IteratorNext(cursor)); }

    // Mode 1 deletes each value (virtual destructor), 2 frees it through the memory
    // manager, 3 destroys it in place and then frees it; any other mode leaves values.
    void Clear(int mode)
    {
        switch (mode) {
        case 1:
            ClearWith([](void* v) { DeleteValue(v); });
            break;
        case 2:
            ClearWith([](void* v) { MEM_FREE(v); });
            break;
        case 3:
            ClearWith([](void* v) {
                DestroyValue(v);
                MEM_FREE(v);
            });
            break;
        default:
            ClearWith(nullptr);
        }
    }

private:
    static void DeleteValue(void* v)
    {
        if constexpr (!std::is_void_v<T>)
            delete static_cast<T*>(v);
    }
    static void DestroyValue(void* v)
    {
        if constexpr (!std::is_void_v<T>)
            static_cast<T*>(v)->~T();
    }
};
