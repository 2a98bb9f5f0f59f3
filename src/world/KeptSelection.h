// What instance_find and instance_number keep of an object's (or all's) selection
// between calls. A loop over instance_find(obj, i), with instance_number(obj) asked
// each time round, walked the selection once a call. The live instances a walk
// passes are kept, in order, for a few selectors at once, while nothing changes what
// they select; a destroy in between does not end that: a destroyed instance is
// skipped where it is kept, as is one put to sleep; one made or copied is taken where
// a walk would find it; a change of object ends only the selections it leaves or
// joins. So a loop walks about once, even when it destroys, puts to sleep, changes or
// copies what it finds, makes instances, or alternates two objects.
#pragma once

#include <cstdint>
#include <functional>

class CInstance;

// Each live instance the selector takes, in order, until visit answers false.
using SelectionWalk = void (*)(int32_t selector, const std::function<bool(CInstance*)>& visit);

// The n-th (from 0) live instance an object index or all (-3) selects; null when
// there are fewer or n is negative.
CInstance* KeptSelection_Find(int32_t selector, int32_t n, SelectionWalk walk);
// How many live instances an object index or all selects.
int32_t KeptSelection_Count(int32_t selector, SelectionWalk walk);
// Called after each destroyed mark, the destroyed count already moved. An instance put
// to sleep is dropped as one destroyed is (SelectionStamp_LeftHook).
void KeptSelection_Destroyed(const CInstance* instance);

// Which kept selections stood before an instance was made, copied or changed; what
// follows them takes it back, so that no game code runs in between.
struct KeptStanding {
    uint32_t kept = 0;    // a bit a standing selection
    bool ordered = false; // a current room whose filing order places the new instance
};
KeptStanding KeptSelection_Standing();
// After a new instance (made or copied) is in its objects' lists and the room: the
// selections that stood take it where a walk would, rather than walking again.
void KeptSelection_Made(const KeptStanding& before, CInstance* instance);
// After an instance's object changed from the one given: a selection that may lose or
// gain it ends; the rest stand.
void KeptSelection_Changed(const KeptStanding& before, const CInstance* instance, int32_t from);
// Forgets every kept selection (the built-ins' shutdown; tests).
void KeptSelection_Forget();
