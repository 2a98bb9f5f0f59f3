// The instance at a place of the current room's active list (instance_id_get and
// instance_id[n]), reached from the nearest of the list's ends and the place asked
// for last: a loop over every place steps over each instance once.
#pragma once

#include <cstdint>

class CInstance;

// Null when the place is outside the list or there is no room.
CInstance* ActiveList_At(int32_t index);
// Forgets the place asked for last (tests).
void ActiveList_ForgetPlace();
