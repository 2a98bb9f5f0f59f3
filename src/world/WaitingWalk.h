// The instances waiting in the object-change and activation lists that an object's
// walk takes after the object's own lists, found at a cost that grows with what the
// object may take rather than with the lists: the activation list is filed by
// object once for as long as it only grows.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Appends to out the waiting instances with() takes for the object index after its
// all-instances list (those changed into the object, then those in the activation
// list of the object), in with()'s order, each once. Instances the object's list
// holds as well are in out too: the caller drops them where the list yields them.
// Nothing is filtered for destroyed or deactivated instances.
void WaitingWalk_Candidates(int32_t objectIndex, std::vector<CInstance*>* out);

// Forgets the filing (shutdown, and tests).
void WaitingWalk_Free();
