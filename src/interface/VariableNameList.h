// A growable list of owned names addressed by slot, in which an empty entry
// below the count is reused before the list grows.
#pragma once

#include <cstdint>
#include <string_view>
#include <unordered_map>

// Names are indexed, and the list grows geometrically, so that tens of thousands
// of names load in linear time.
class VariableNameList {
public:
    // Constant-initialised; storage comes with Reset and goes with Reset(0).
    constexpr explicit VariableNameList(int32_t growStep) : m_growStep(growStep) {}
    VariableNameList(const VariableNameList&) = delete;
    VariableNameList& operator=(const VariableNameList&) = delete;

    // No names, room for capacity of them.
    void Reset(int32_t capacity);
    // A copy of the name in the first empty entry, or appended; answers its slot.
    int32_t Add(const char* name);
    // A copy of the name at the slot, which must lie below the capacity (others
    // are ignored); the count covers the slot afterwards.
    void SetAt(int32_t slot, const char* name);
    // The name of a slot, null when empty or outside the count.
    const char* Get(int32_t slot) const;
    // The first slot holding an equal name, or -1.
    int32_t Find(const char* name) const;

    int32_t Count() const { return m_count; }
    int32_t Capacity() const { return m_capacity; }

    // A memory-manager copy of a text.
    static char* Copy(const char* text);

private:
    void Grow(int32_t capacity);
    void Index(int32_t slot);
    void Unindex(int32_t slot);

    char** m_names = nullptr;
    int32_t m_capacity = 0;
    int32_t m_count = 0;
    int32_t m_growStep;
    // No empty entry lies below this slot.
    int32_t m_firstHole = 0;
    // Each name's lowest slot; the views point into the owned names. Made on first use.
    std::unordered_map<std::string_view, int32_t>* m_slots = nullptr;
};
