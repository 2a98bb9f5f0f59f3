// The activation list (GlobalTables.h) filed by object: a culling game brings many
// instances back each step and then walks a few objects many times, each of which
// should step over its own entries only. The filing is made once for as long as the
// lists only grow. An entry is filed under the object its instance had when filed; an
// instance changed since is in the object-change list until the lists are brought up
// to date (or the filing is made again), which is how a walk learns of it.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// Every entry the filing and its walks step over, for tests and the walks' bounds.
extern uint64_t WaitingFilingSteps;
// Moves with every object change (the one way an entry leaves its object's chain while
// the lists keep their shape).
extern uint64_t WaitingObjectChanges;

inline constexpr int32_t kWaitingEnd = -1;
// The filing cannot give the order now: an instance changed into the object since it
// was filed still waits in both lists. Only a scan of the list gives the order.
inline constexpr int32_t kWaitingScan = -2;

// Where a walk over one object stands in the filing. A walk may run code between its
// steps that adds entries, changes objects or reshapes the lists: each step checks.
struct WaitingCursor {
    int32_t passed = kWaitingEnd; // the last filed position passed, or none yet
    uint32_t filing = 0;          // the filing that position belongs to
    uint32_t reshapes = 0;        // the activation list's reshapes when the walk began
    uint64_t changes = 0;         // the object changes when changed instances were last looked at
    bool started = false;
    bool scan = false; // only a scan gives the order from here on
};

// The smallest position at or after from whose instance has exactly the object, as a
// scan of the activation list from there would find it; kWaitingEnd when there is
// none, kWaitingScan when only a scan can tell (from then on, for this cursor).
int32_t WaitingFiling_NextOf(int32_t objectIndex, int32_t from, WaitingCursor* cursor);

// The positions, in order, of the entries whose instances select as the object or as
// one of its descendants (by parent links), as a scan would find them now. False when
// only a scan can tell.
bool WaitingFiling_Selected(int32_t objectIndex, std::vector<int32_t>* out);

// The smallest position whose instance selects as the object (or as a descendant) and
// passes take, as a scan of the list would find it; kWaitingEnd when there is none,
// kWaitingScan when only a scan can tell.
int32_t WaitingFiling_FirstSelected(int32_t objectIndex, bool (*take)(const CInstance*));

// Whether an instance changed since it was filed, and now selected through the object
// (exactly, or also through its descendants), still waits in both lists.
bool WaitingFiling_ChangedInto(int32_t objectIndex, bool descendants);

// The filing itself, for walks that take each instance at its first place only (an
// instance changed since it was filed is taken from the object-change list): after
// Update, the first position filed under the object and the next after a filed one,
// kWaitingEnd past the last. Positions stand until the next Update.
void WaitingFiling_Update();
int32_t WaitingFiling_First(int32_t objectIndex);
int32_t WaitingFiling_Next(int32_t position);
// Moves whenever the filing is made again: positions of an earlier one no longer hold.
uint32_t WaitingFiling_Generation();

// Forgets the filing (shutdown, and tests).
void WaitingFiling_Free();
