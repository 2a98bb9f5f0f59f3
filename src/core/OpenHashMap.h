// The open-addressing hash map with Robin Hood displacement: a power-of-two array
// of {value, key, stored hash}, stored hash 0 marking a free entry, load kept at
// or below 0.6, backward-shift removal (no tombstones). The key kind supplies the
// hash and the match rule.
#pragma once

#include "Hash.h"
#include "MemoryManager.h"

#include <cassert>
#include <cstdint>

// Integer ids (slot ids, object indices). The stored hash alone identifies keys
// 0..2^31-1; the key is compared too so that negative keys stay apart.
struct IntKey {
    using Type = int32_t;
    static uint32_t Hash(Type key) { return HashIntKey(key); }
    static bool Matches(Type stored, Type key) { return stored == key; }
};

// Object addresses (remembered sets); the whole 64-bit key is compared.
struct PointerKey {
    using Type = const void*;
    static uint32_t Hash(Type key) { return HashPointerKey(key); }
    static bool Matches(Type stored, Type key) { return stored == key; }
};

// Names compared by text once the hashes agree (variable names).
struct StringKey {
    using Type = const char*;
    static uint32_t Hash(Type key) { return Hash_String(key); }
    static bool Matches(Type stored, Type key) { return Hash_StringEquals(stored, key) == 1; }
};

// Names told apart by their 31-bit hash alone (the built-in variable and sprite
// name maps, whose lookups never compare the texts).
struct StringHashKey {
    using Type = const char*;
    static uint32_t Hash(Type key) { return Hash_String(key); }
    static bool Matches(Type, Type) { return true; }
};

template <class KeyKind, class T = void>
class OpenHashMap {
public:
    using Key = typename KeyKind::Type;
    struct Entry {
        T* value;
        Key key;
        int32_t hash; // 0: free
    };
    struct Cursor {
        int32_t position = 0;
        int32_t visited = 0;
    };

    constexpr OpenHashMap() = default;
    explicit OpenHashMap(int32_t capacity) { Init(capacity); }
    ~OpenHashMap() { Free(); }
    OpenHashMap(const OpenHashMap&) = delete;
    OpenHashMap& operator=(const OpenHashMap&) = delete;

    // An empty map of that capacity (a power of two); a previous array is freed.
    void Init(int32_t capacity)
    {
        assert(capacity > 0 && (capacity & (capacity - 1)) == 0);
        Free();
        Allocate(capacity);
    }

    // An empty map on an entry array its owner lays out (a power-of-two count,
    // never freed here): the map starts and restarts there, and moves to the heap
    // only to grow.
    void InitAt(Entry* home, int32_t capacity)
    {
        assert(capacity > 0 && (capacity & (capacity - 1)) == 0);
        Free();
        m_home = home;
        ResetToHome(capacity);
    }

    // Empty again on the owner's array of that capacity, a heap array freed (not
    // the values).
    void ResetToHome(int32_t capacity)
    {
        assert(m_home);
        Free();
        for (int32_t i = 0; i < capacity; ++i)
            m_home[i] = Entry{};
        m_entries = m_home;
        SetCapacity(capacity);
    }

    bool OnHome() const { return m_entries && m_entries == m_home; }

    // Frees the entry array (not the values).
    void Free()
    {
        if (m_entries != m_home)
            MEM_FREE(m_entries);
        m_entries = nullptr;
        m_capacity = m_count = m_mask = m_growThreshold = 0;
    }

    // Inserting a key already present replaces its value.
    void Insert(Key key, T* value)
    {
        assert(m_entries && "OpenHashMap used before Init");
        if (m_count > m_growThreshold)
            Grow();
        ++m_count;
        Place(Entry{value, key, StoredHash(KeyKind::Hash(key))});
    }

    // The position of the key's entry, or -1.
    int32_t Find(Key key) const
    {
        if (!m_entries)
            return -1;
        const int32_t hash = StoredHash(KeyKind::Hash(key));
        int32_t i = hash & m_mask;
        for (int32_t walked = 0; m_entries[i].hash != 0; ++walked) {
            if (m_entries[i].hash == hash && KeyKind::Matches(m_entries[i].key, key))
                return i;
            if (walked > ProbeDistance(i))
                return -1;
            i = (i + 1) & m_mask;
        }
        return -1;
    }

    // The entry of a key; null when absent.
    Entry* FindEntry(Key key)
    {
        const int32_t i = Find(key);
        return i < 0 ? nullptr : &m_entries[i];
    }

    // The key's value, or null when absent.
    T* FindValue(Key key) const
    {
        int32_t i = Find(key);
        return i < 0 ? nullptr : m_entries[i].value;
    }

    // FindValue for hot paths: the key's home entry is tried inline, the probe
    // walk (which starts again there) is kept out of line.
    T* FindValueAtHome(Key key) const
    {
        if (!m_entries)
            return nullptr;
        const int32_t hash = StoredHash(KeyKind::Hash(key));
        const Entry& home = m_entries[hash & m_mask];
        if (home.hash == hash && KeyKind::Matches(home.key, key))
            return home.value;
        return home.hash == 0 ? nullptr : FindValueOutOfLine(key);
    }

    // The key's value when it sits in its home entry, else null (it may still be
    // further on): for fast paths that hand a miss to a full look-up.
    T* FindValueIfAtHome(Key key) const
    {
        if (!m_entries)
            return nullptr;
        const int32_t hash = StoredHash(KeyKind::Hash(key));
        const Entry& home = m_entries[hash & m_mask];
        return home.hash == hash && KeyKind::Matches(home.key, key) ? home.value : nullptr;
    }

    // Removes the entry at a position; followers shift back so no chain breaks.
    void RemoveAt(int32_t i)
    {
        assert(i >= 0 && i < m_capacity && m_entries[i].hash != 0);
        for (int32_t j = (i + 1) & m_mask; m_entries[j].hash != 0 && ProbeDistance(j) != 0; j = (j + 1) & m_mask) {
            m_entries[i] = m_entries[j];
            i = j;
        }
        m_entries[i].hash = 0;
        --m_count;
    }

    // The n-th occupied entry in array order (from 0), with its key.
    T* GetNth(int32_t n, Key* outKey) const
    {
        if (n < 0 || n > m_count)
            return nullptr;
        for (int32_t i = 0; i < m_capacity; ++i) {
            if (m_entries[i].hash != 0 && n-- == 0)
                return Found(i, outKey);
        }
        return nullptr;
    }

    // The next occupied entry at or after the cursor; null once every entry was seen.
    T* Next(Cursor& cursor, Key* outKey) const
    {
        if (cursor.visited >= m_count)
            return nullptr;
        for (; cursor.position < m_capacity; ++cursor.position) {
            if (m_entries[cursor.position].hash != 0) {
                ++cursor.visited;
                return Found(cursor.position++, outKey);
            }
        }
        return nullptr;
    }

    // Drains the map: the next occupied entry at or after the position is taken out
    // at once with no re-arrangement, so after the first take the map is only good
    // for further takes.
    T* TakeNext(int32_t& position, Key* outKey)
    {
        for (; position < m_capacity; ++position) {
            if (m_entries[position].hash != 0) {
                m_entries[position].hash = 0;
                --m_count;
                return Found(position++, outKey);
            }
        }
        return nullptr;
    }

    const Entry& At(int32_t position) const { return m_entries[position]; }
    Entry& At(int32_t position) { return m_entries[position]; }
    int32_t Capacity() const { return m_capacity; }
    int32_t Count() const { return m_count; }
    int32_t GrowThreshold() const { return m_growThreshold; }

    // Never negative, never 0 (0 marks a free entry).
    static int32_t StoredHash(uint32_t hash)
    {
        auto stored = static_cast<int32_t>(hash & 0x7FFFFFFFu);
        return stored != 0 ? stored : 1;
    }

private:
    [[gnu::noinline]] T* FindValueOutOfLine(Key key) const { return FindValue(key); }
    void Allocate(int32_t capacity)
    {
        m_entries = static_cast<Entry*>(MEM_ALLOC_CLEAR(sizeof(Entry) * static_cast<size_t>(capacity)));
        SetCapacity(capacity);
    }

    void SetCapacity(int32_t capacity)
    {
        m_capacity = capacity;
        m_mask = capacity - 1;
        m_count = 0;
        // Single precision, truncated: 8 gives 4, 16 gives 9, 32 gives 19.
        m_growThreshold = static_cast<int32_t>(static_cast<float>(capacity) * 0.6f);
    }

    int32_t ProbeDistance(int32_t i) const { return (m_capacity - (m_entries[i].hash & m_mask) + i) & m_mask; }

    T* Found(int32_t i, Key* outKey) const
    {
        if (outKey)
            *outKey = m_entries[i].key;
        return m_entries[i].value;
    }

    void Grow()
    {
        Entry* old = m_entries;
        const int32_t oldCapacity = m_capacity;
        const int32_t count = m_count;
        Allocate(oldCapacity * 2);
        for (int32_t i = 0; i < oldCapacity; ++i) {
            if (old[i].hash != 0)
                Place(old[i]);
        }
        m_count = count;
        if (old != m_home)
            MEM_FREE(old);
    }

    // Robin Hood placement of an entry whose count has been taken already: an
    // entry nearer its home gives way; a tie never displaces the resident.
    void Place(Entry carried)
    {
        int32_t i = carried.hash & m_mask;
        for (int32_t d = 0;; ++d, i = (i + 1) & m_mask) {
            Entry& e = m_entries[i];
            if (e.hash == 0) {
                e = carried;
                return;
            }
            const int32_t de = ProbeDistance(i);
            if (de < d) {
                Entry resident = e;
                e = carried;
                carried = resident;
                d = de;
            } else if (de == d && e.hash == carried.hash && KeyKind::Matches(e.key, carried.key)) {
                e = carried;
                --m_count;
                return;
            }
        }
    }

    Entry* m_entries = nullptr;
    Entry* m_home = nullptr; // the owner's array, or null
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_mask = 0;
    int32_t m_growThreshold = 0;
};
