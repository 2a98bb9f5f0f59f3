// The chained hash table: buckets chosen by key AND mask, no mixing.
#include "HashTable.h"

#include <cassert>

// Keeps entries in an array of doubly linked chains. A null bucket array stands for a table that
// is not set up: lookups, walks and clears accept it, while Insert and Rehash need Init first.
// Insert appends, so FindNode and Delete meet the oldest entry of a key first, and both deletes
// end in Unlink. Values are touched only by a release function handed to ClearWith.
void HashTableBase::Init(int32_t bucketCount)
{
    assert(bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0);
    Free();
    m_buckets = static_cast<HashBucket*>(MEM_ALLOC_CLEAR(sizeof(HashBucket) * static_cast<size_t>(bucketCount)));
    m_mask = bucketCount - 1;
    m_count = 0;
}

void HashTableBase::Free()
{
    if (!m_buckets)
        return;
    // Has to run while the bucket array still exists, since the chains are reached through it; it
    // also counts m_count down to 0.
    ClearWith(nullptr);
    MEM_FREE(m_buckets);
    m_buckets = nullptr;
    m_mask = 0;
}

void HashTableBase::Rehash(int32_t bucketCount)
{
    assert(m_buckets && bucketCount > 0 && (bucketCount & (bucketCount - 1)) == 0);
    HashBucket* old = m_buckets;
    const int32_t oldCount = m_mask + 1;
    m_buckets = static_cast<HashBucket*>(MEM_ALLOC_CLEAR(sizeof(HashBucket) * static_cast<size_t>(bucketCount)));
    m_mask = bucketCount - 1;
    for (int32_t b = 0; b < oldCount; ++b) {
        // Walking each chain from its head and appending keeps the order of equal keys. Going from
        // 512 to 1024 buckets moves key 513 from bucket 1 to bucket 513.
        for (HashNode* node = old[b].first; node;) {
            HashNode* next = node->next;
            HashBucket& bucket = m_buckets[node->key & m_mask];
            node->prev = bucket.last;
            node->next = nullptr;
            (bucket.last ? bucket.last->next : bucket.first) = node;
            bucket.last = node;
            node = next;
        }
    }
    MEM_FREE(old);
}

HashNode* HashTableBase::Insert(int32_t key, void* value)
{
    assert(m_buckets && "HashTable used before Init");
    auto* node = static_cast<HashNode*>(MEM_ALLOC(sizeof(HashNode)));
    // The mask is never negative, so neither is the index: with 512 buckets key 513 goes to bucket
    // 1 and key -1 to bucket 511.
    HashBucket& bucket = m_buckets[key & m_mask];
    node->prev = bucket.last;
    node->next = nullptr;
    node->key = key;
    node->value = value;
    if (bucket.last)
        bucket.last->next = node;
    else
        bucket.first = node;
    bucket.last = node;
    ++m_count;
    return node;
}

HashNode* HashTableBase::FindNode(int32_t key) const
{
    if (!m_buckets)
        return nullptr;
    for (HashNode* node = m_buckets[key & m_mask].first; node; node = node->next) {
        if (node->key == key)
            return node;
    }
    return nullptr;
}

bool HashTableBase::Delete(int32_t key)
{
    HashNode* node = FindNode(key);
    if (!node)
        return false;
    Unlink(node);
    return true;
}

bool HashTableBase::DeleteEntry(int32_t key, const void* value)
{
    if (!m_buckets)
        return false;
    for (HashNode* node = m_buckets[key & m_mask].first; node; node = node->next) {
        if (node->key == key && node->value == value) {
            Unlink(node);
            return true;
        }
    }
    return false;
}

void HashTableBase::Unlink(HashNode* node)
{
    HashBucket& bucket = m_buckets[node->key & m_mask];
    (node->prev ? node->prev->next : bucket.first) = node->next;
    (node->next ? node->next->prev : bucket.last) = node->prev;
    MEM_FREE(node);
    --m_count;
}

void* HashTableBase::IteratorNext(Cursor& cursor) const
{
    // Reads the link of the node returned last, so that node must not be deleted during a walk.
    HashNode* node = cursor.node ? cursor.node->next : nullptr;
    while (!node && m_buckets && ++cursor.bucket <= m_mask)
        node = m_buckets[cursor.bucket].first;
    if (!node) {
        cursor = Cursor{};
        return nullptr;
    }
    cursor.node = node;
    return node->value;
}

void HashTableBase::ClearWith(ReleaseFn release)
{
    if (!m_buckets)
        return;
    for (int32_t b = m_mask; b >= 0; --b) {
        HashNode* node = m_buckets[b].first;
        // Detached before the first release, so a lookup made from inside release finds an empty
        // bucket and no freed node.
        m_buckets[b] = HashBucket{nullptr, nullptr};
        while (node) {
            HashNode* next = node->next;
            if (release)
                release(node->value);
            MEM_FREE(node);
            --m_count;
            node = next;
        }
    }
}
