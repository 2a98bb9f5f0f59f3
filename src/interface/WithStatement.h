// The with statement of compiled code. The one shape it is used in:
//   if (WithStatement_Begin(&state, &self, &other, target) > 0)
//       do { body } while (WithIterator_Next(&state, &self));
//   WithIterator_End(&state, &self, &other);
// The body sees each instance as self and the self before the with as other.
#pragma once

#include <cstdint>

class CInstance;

// Lives on the compiled function's stack from Begin to End.
struct WithStatementState {
    CInstance* savedSelf;
    CInstance* savedOther;
    CInstance** instances; // a null sentinel first, then the instances still to visit
    CInstance** position;  // walks from the end toward the sentinel
};
static_assert(sizeof(WithStatementState) == 4 * sizeof(void*));

// The number of instances to visit (the first one is self already), 0 for none,
// -1 for a target that can not be iterated (local, global, noone). Targets:
// self, other, all, an object index (with its descendants) or an instance id.
int32_t WithStatement_Begin(WithStatementState* state, CInstance** self, CInstance** other, int32_t target);
// The next instance into self, or false at the end.
bool WithIterator_Next(WithStatementState* state, CInstance** self);
// Frees the instance array and puts self and other back as they were at Begin.
void WithIterator_End(WithStatementState* state, CInstance** self, CInstance** other);
