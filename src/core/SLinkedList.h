// The engine's doubly linked list of pointers {head, tail, count}: one pooled node
// per element, appended at the tail. A long list also keeps an index from element
// to the first node holding it, so that taking an element out costs the same
// wherever it stands; walks in progress register a cursor that a removal carries on.
#pragma once

#include "MemoryManager.h"
#include "SelectionStamp.h"
#include "OpenHashMap.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <type_traits>

class CInstance;

// A walk's place in a list: the node it takes next. Removing that node moves the
// cursor to the node after it and keeps, in left, the element it stood on (the
// first, when several leave in turn), for the walk to hand out before going on.
struct SListCursor {
    const void* node = nullptr;
    void* left = nullptr;
    SListCursor* outer = nullptr;
    SListCursor* inner = nullptr;
};

// The cursors registered, innermost first.
inline SListCursor* SListCursors = nullptr;

inline void SListCursor_Register(SListCursor* cursor)
{
    cursor->outer = SListCursors;
    cursor->inner = nullptr;
    if (SListCursors)
        SListCursors->inner = cursor;
    SListCursors = cursor;
}

inline void SListCursor_Unregister(SListCursor* cursor)
{
    (cursor->inner ? cursor->inner->outer : SListCursors) = cursor->outer;
    if (cursor->outer)
        cursor->outer->inner = cursor->inner;
    cursor->outer = cursor->inner = nullptr;
}

#ifndef NDEBUG
// Nodes the lists stepped through to find or index an element: debug (test) builds
// count them, for tests that a removal's cost does not grow with the list.
#define SLIST_VISIT_COUNTER 1
inline uint64_t SLinkedList_Visits = 0;
#define SLIST_COUNT_VISIT() (++SLinkedList_Visits)
#else
#define SLIST_COUNT_VISIT() ((void)0)
#endif

// Element addresses: their low bits say little (pooled, aligned blocks), so the
// whole address is mixed.
struct SListElementKey {
    using Type = const void*;
    static uint32_t Hash(Type key)
    {
        return static_cast<uint32_t>((reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull) >> 32);
    }
    static bool Matches(Type stored, Type key) { return stored == key; }
};

template <class T>
class SLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* element;
    };

    // Lists this long keep the index; it goes again below a quarter of that. The fuzz
    // build indexes almost every list, so that its small inputs reach the index.
#ifdef ENGINE_FUZZ_CHECKS
    static constexpr int32_t kIndexFrom = 2;
#else
    static constexpr int32_t kIndexFrom = 16;
#endif
    static constexpr int32_t kIndexDropBelow = kIndexFrom / 4;

    constexpr SLinkedList() = default;
    ~SLinkedList() { Clear(0); }

    // A type's instance lists are what an object selects.
    void Changed() const
    {
        if constexpr (std::is_same_v<T, CInstance>)
            SelectionStamp_ListChanged(this);
    }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Append(T* element)
    {
        Changed();
        auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        node->next = nullptr;
        node->prev = m_tail;
        node->element = element;
        (m_tail ? m_tail->next : m_head) = node;
        m_tail = node;
        ++m_count;
        if (Indexed())
            IndexAppended(node);
        else if (m_count >= kIndexFrom)
            Reindex();
        return node;
    }

    // Unlinks and frees a node of this list; the element is left alone. Cursors
    // standing on it move to the next node.
    void Remove(Node* node)
    {
        Changed();
        for (SListCursor* cursor = SListCursors; cursor; cursor = cursor->outer) {
            if (cursor->node != node)
                continue;
            if (!cursor->left)
                cursor->left = node->element;
            cursor->node = node->next;
        }
        if (Indexed())
            Unindex(node);
        (node->prev ? node->prev->next : m_head) = node->next;
        (node->next ? node->next->prev : m_tail) = node->prev;
        MEM_FREE(node);
        --m_count;
        if (Indexed() && (m_count < kIndexDropBelow || (m_count * 8 < m_index.Capacity() && m_index.Capacity() > 64)))
            Reindex();
    }

    // The first node holding the element, or null.
    Node* Find(const T* element) const
    {
        if (Indexed())
            return m_index.FindValue(element);
        for (Node* node = m_head; node; node = node->next) {
            SLIST_COUNT_VISIT();
            if (node->element == element)
                return node;
        }
        return nullptr;
    }

    // Removes the first node holding the element; false when none does.
    bool RemoveElement(const T* element)
    {
        Node* node = Find(element);
        if (node)
            Remove(node);
        return node != nullptr;
    }

    // Mode 0 keeps the elements, 1 deletes them, 2 frees them through the memory manager.
    void Clear(int mode)
    {
        Changed();
        for (Node* node = m_head; node;) {
            Node* next = node->next;
            if (mode == 1)
                DeleteElement(node->element);
            else if (mode == 2)
                MEM_FREE(node->element);
            MEM_FREE(node);
            node = next;
        }
        m_head = m_tail = nullptr;
        m_count = 0;
        m_index.Free();
        m_duplicates = 0;
    }

    Node* Head() const { return m_head; }
    Node* Tail() const { return m_tail; }
    int32_t Count() const { return m_count; }
    bool Indexed() const { return m_index.Capacity() > 0; }
    // The index's entry array, in bytes (0 when the list keeps none).
    size_t IndexBytes() const
    {
        return sizeof(typename OpenHashMap<SListElementKey, Node>::Entry) * static_cast<size_t>(m_index.Capacity());
    }

    // Null when the links, the count and the index agree; else what is wrong.
    const char* Inconsistency() const
    {
        int32_t counted = 0;
        int32_t duplicates = 0;
        for (const Node* node = m_head; node; node = node->next) {
            if (++counted > m_count)
                return "more nodes than the count";
            if ((node->prev ? node->prev->next : m_head) != node || (node->next ? node->next->prev : m_tail) != node)
                return "links that do not meet";
            if (!Indexed())
                continue;
            const Node* first = m_index.FindValue(node->element);
            if (!first)
                return "an element missing from the index";
            if (first != node) {
                const Node* earlier = node->prev;
                while (earlier && earlier != first)
                    earlier = earlier->prev;
                if (!earlier || first->element != node->element)
                    return "an index entry that is not the element's first node";
                ++duplicates;
            }
        }
        if (counted != m_count)
            return "fewer nodes than the count";
        if (Indexed() && (duplicates != m_duplicates || m_index.Count() != m_count - duplicates))
            return "an index holding elements the list does not";
        if (!Indexed() && m_count >= kIndexFrom)
            return "a long list without its index";
        return nullptr;
    }

#ifdef ENGINE_FUZZ_CHECKS
    void CheckConsistent(const char* what) const
    {
        if (const char* wrong = Inconsistency()) {
            std::fprintf(stderr, "fuzz: %s: %s\n", what, wrong);
            std::abort();
        }
    }
#endif

private:
    static void DeleteElement(T* element)
    {
        if constexpr (!std::is_void_v<T>)
            delete element;
    }

    // A later node of an element already indexed stays out: the entry names the first.
    void IndexAppended(Node* node)
    {
        if (m_index.Find(node->element) >= 0)
            ++m_duplicates;
        else
            m_index.Insert(node->element, node);
    }

    void Unindex(Node* node)
    {
        const int32_t at = m_index.Find(node->element);
        if (at < 0 || m_index.At(at).value != node) {
            --m_duplicates;
            return;
        }
        if (m_duplicates > 0) {
            for (Node* later = node->next; later; later = later->next) {
                SLIST_COUNT_VISIT();
                if (later->element == node->element) {
                    m_index.At(at).value = later;
                    --m_duplicates;
                    return;
                }
            }
        }
        m_index.RemoveAt(at);
    }

    // Builds the index afresh at a capacity fitting the count, or drops it when
    // the list is short again.
    void Reindex()
    {
        m_index.Free();
        m_duplicates = 0;
        if (m_count == 0 || m_count < kIndexDropBelow)
            return;
        int32_t capacity = 16;
        while (capacity * 3 < m_count * 5) // load at most 0.6, as the map keeps it
            capacity *= 2;
        m_index.Init(capacity);
        for (Node* node = m_head; node; node = node->next) {
            SLIST_COUNT_VISIT();
            IndexAppended(node);
        }
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
    int32_t m_duplicates = 0; // nodes after the first of their element (indexed lists)
    OpenHashMap<SListElementKey, Node> m_index;
};
