// A count of the links and unlinks made in the rooms' instance lists: a reader that
// remembers a place in a list keeps it while the count stands.
#pragma once

#include <cstdint>

inline uint64_t InstanceLists_Changes = 0;

inline void InstanceLists_Changed()
{
    ++InstanceLists_Changes;
}
