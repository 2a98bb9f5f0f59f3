// A count that moves whenever the instances an object selects may have changed: a
// type's instance lists, the activation and object-change lists, a deactivation, an
// object change, an instance deleted. What a built-in keeps of a selection stands while it does not
// move (together with the destroyed count, which moves with every destroyed mark).
#pragma once

#include <cstdint>

inline uint64_t SelectionStamp = 0;

inline void SelectionStamp_Bump()
{
    ++SelectionStamp;
}
