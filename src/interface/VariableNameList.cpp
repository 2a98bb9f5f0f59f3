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
    // The index goes before the names, because its keys are views into their text.
    delete m_slots;
    m_slots = nullptr;
    for (int32_t i = 0; i < m_count; ++i)
        MEM_FREE(m_names[i]);
    MEM_FREE(m_names);
    m_names = nullptr;
    // The capacity must be 0 before Grow runs, since Grow nulls entries from the old capacity
    // upward and the new block has none filled yet.
    m_capacity = m_count = m_firstHole = 0;
    if (capacity > 0)
        Grow(capacity);
}

void VariableNameList::Grow(int32_t capacity)
{
    void* block = MEM_REALLOC(m_names, sizeof(char*) * static_cast<size_t>(capacity));
    if (!block)
        OutOfMemoryHandler(sizeof(char*) * static_cast<size_t>(capacity));
    m_names = static_cast<char**>(block);
    // Null marks an empty entry: Add may fill it and SetAt has nothing to free there, so fresh
    // entries can not stay uninitialised.
    for (int32_t i = m_capacity; i < capacity; ++i)
        m_names[i] = nullptr;
    m_capacity = capacity;
}

void VariableNameList::Index(int32_t slot)
{
    if (!m_slots)
        m_slots = new std::unordered_map<std::string_view, int32_t>();
    auto [at, added] = m_slots->try_emplace(std::string_view(m_names[slot]), slot);
    if (!added && at->second > slot)
        at->second = slot;
}

// The name at the slot goes: its index entry moves to the next slot holding it.
void VariableNameList::Unindex(int32_t slot)
{
    const std::string_view name(m_names[slot]);
    const auto at = m_slots->find(name);
    if (at == m_slots->end() || at->second != slot)
        return;
    m_slots->erase(at);
    // The entry held the lowest slot with this name, so only higher slots can take it over.
    for (int32_t i = slot + 1; i < m_count; ++i) {
        if (m_names[i] && name == m_names[i]) {
            m_slots->emplace(std::string_view(m_names[i]), i);
            return;
        }
    }
}

int32_t VariableNameList::Add(const char* name)
{
    // SetAt beyond the count leaves empty entries behind, and these are filled first. After
    // Reset(4) and SetAt(2, ...), three adds answer 0, 1 and 3. The scan resumes where it last
    // stopped, so filled entries are not walked again on each add.
    while (m_firstHole < m_count && m_names[m_firstHole])
        ++m_firstHole;
    int32_t slot = m_firstHole;
    if (slot == m_count) {
        if (m_count == m_capacity) {
            const int32_t doubled = m_capacity > INT32_MAX / 2 ? INT32_MAX : m_capacity * 2;
            // The larger of doubling and one grow step wins. With a step of 16, capacity 0 becomes
            // 16, 10 becomes 26 and 100 becomes 200; doubling alone could never leave 0.
            Grow(doubled > m_capacity + m_growStep ? doubled : m_capacity + m_growStep);
        }
        ++m_count;
    }
    m_names[slot] = Copy(name);
    Index(slot);
    return slot;
}

void VariableNameList::SetAt(int32_t slot, const char* name)
{
    if (slot < 0 || slot >= m_capacity)
        return;
    if (m_names[slot]) {
        // Unindex reads the old name's text, so it must run before that text is freed.
        Unindex(slot);
        MEM_FREE(m_names[slot]);
    }
    m_names[slot] = Copy(name);
    if (m_count < slot + 1)
        m_count = slot + 1;
    Index(slot);
}

const char* VariableNameList::Get(int32_t slot) const
{
    return slot >= 0 && slot < m_count ? m_names[slot] : nullptr;
}

int32_t VariableNameList::Find(const char* name) const
{
    if (!name || !m_slots)
        return -1;
    const auto at = m_slots->find(std::string_view(name));
    return at == m_slots->end() ? -1 : at->second;
}
