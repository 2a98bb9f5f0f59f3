// The engine's doubly linked list of pointers {head, tail, count}: one pooled node
// per element, appended at the tail.
#pragma once

#include "MemoryManager.h"

#include <cstdint>
#include <type_traits>

template <class T>
class SLinkedList {
public:
    struct Node {
        Node* next;
        Node* prev;
        T* element;
    };

    constexpr SLinkedList() = default;
    ~SLinkedList() { Clear(0); }
    SLinkedList(const SLinkedList&) = delete;
    SLinkedList& operator=(const SLinkedList&) = delete;

    Node* Append(T* element)
    {
        auto* node = static_cast<Node*>(MEM_ALLOC(sizeof(Node)));
        node->next = nullptr;
        node->prev = m_tail;
        node->element = element;
        (m_tail ? m_tail->next : m_head) = node;
        m_tail = node;
        ++m_count;
        return node;
    }

    // Unlinks and frees a node of this list; the element is left alone.
    void Remove(Node* node)
    {
        (node->prev ? node->prev->next : m_head) = node->next;
        (node->next ? node->next->prev : m_tail) = node->prev;
        MEM_FREE(node);
        --m_count;
    }

    // Removes the first node holding the element; false when none does.
    bool RemoveElement(const T* element)
    {
        for (Node* node = m_head; node; node = node->next) {
            if (node->element == element) {
                Remove(node);
                return true;
            }
        }
        return false;
    }

    // Mode 0 keeps the elements, 1 deletes them, 2 frees them through the memory manager.
    void Clear(int mode)
    {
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
    }

    Node* Head() const { return m_head; }
    Node* Tail() const { return m_tail; }
    int32_t Count() const { return m_count; }

private:
    static void DeleteElement(T* element)
    {
        if constexpr (!std::is_void_v<T>)
            delete element;
    }

    Node* m_head = nullptr;
    Node* m_tail = nullptr;
    int32_t m_count = 0;
};
