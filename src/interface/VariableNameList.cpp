// Owned name lists of the variable registries.
#include "VariableNameList.h"

#include "MemoryManager.h"
#include "RefString.h"

#include <cstring>

char* VariableNameList::Copy(const char* text)
{
    return DuplicateString(text);
}

void VariableNameList::Reset(int32_t capacity)
{
    for (int32_t i = 0; i < m_count; ++i)
        MEM_FREE(m_names[i]);
    MEM_FREE(m_names);
    m_names = nullptr;
    m_capacity = m_count = 0;
    if (capacity > 0)
        Grow(capacity);
}

void VariableNameList::Grow(int32_t capacity)
{
    void* block = MEM_REALLOC(m_names, sizeof(char*) * static_cast<size_t>(capacity));
    if (!block)
        OutOfMemoryHandler(sizeof(char*) * static_cast<size_t>(capacity));
    m_names = static_cast<char**>(block);
    for (int32_t i = m_capacity; i < capacity; ++i)
        m_names[i] = nullptr;
    m_capacity = capacity;
}

int32_t VariableNameList::Add(const char* name)
{
    for (int32_t i = 0; i < m_count; ++i) {
        if (!m_names[i]) {
            m_names[i] = Copy(name);
            return i;
        }
    }
    if (m_count == m_capacity)
        Grow(m_capacity + m_growStep);
    m_names[m_count] = Copy(name);
    return m_count++;
}

void VariableNameList::SetAt(int32_t slot, const char* name)
{
    if (slot < 0 || slot >= m_capacity)
        return;
    MEM_FREE(m_names[slot]);
    m_names[slot] = Copy(name);
    if (m_count < slot + 1)
        m_count = slot + 1;
}

const char* VariableNameList::Get(int32_t slot) const
{
    return slot >= 0 && slot < m_count ? m_names[slot] : nullptr;
}

int32_t VariableNameList::Find(const char* name) const
{
    if (!name)
        return -1;
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_names[i] && std::strcmp(m_names[i], name) == 0)
            return i;
    }
    return -1;
}
