// A count that moves whenever the instances any object selects may have changed: the
// activation and object-change lists, a deactivation, an object change, a copy's
// flags, an instance deleted. A type's instance list is watched on its own: a
// creation or a removal there moves only the selections kept of that list's type,
// so a loop over one object that makes instances of another keeps what it walked.
#pragma once

#include <cstdint>

class CInstance;

inline uint64_t SelectionStamp = 0;

inline void SelectionStamp_Bump()
{
    ++SelectionStamp;
}

// Set by the kept selections when they keep one: an instance put to sleep only leaves
// what every object selects, so they drop it where they keep it rather than walk again.
inline void (*SelectionStamp_LeftHook)(const CInstance*) = nullptr;

// The type instance lists the kept selections read, one a selection (null: none).
struct SelectionWatch {
    const void* list = nullptr;
    bool stale = false;
};
inline constexpr int kSelectionWatches = 4;
inline SelectionWatch SelectionWatches[kSelectionWatches];

inline void SelectionStamp_ListChanged(const void* list)
{
    for (SelectionWatch& watch : SelectionWatches) {
        if (watch.list == list)
            watch.stale = true;
    }
}
