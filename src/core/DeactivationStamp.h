// A count that moves whenever an instance's deactivated mark changes: what the
// layers keep of their element lists' shape (the leading run of active instances,
// the deactivated tail) stands while it does not.
#pragma once

#include <cstdint>

inline uint64_t DeactivationStamp = 0;
