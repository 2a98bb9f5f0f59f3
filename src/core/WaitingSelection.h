// What an instance waiting in the activation or object-change list (GlobalTables.h)
// may be selected through: its object and that object's ancestors, before and after
// a change. Kept as entries arrive, so a collision query learns in constant time
// whether it must walk the lists. It may answer yes for an entry gone since, never
// no for a live one.
#pragma once

#include <cstdint>

class CInstance;

// An instance brought back into the room, or changed to another object.
void WaitingSelection_Note(const CInstance* instance, bool broughtBack);
// A parent changed while changed instances wait: every object answers yes until they go.
void WaitingSelection_ParentsChanged();
// An object a changed instance may be taken through (its lists do not tell).
bool WaitingSelection_MayTake(int32_t selector);
// The exact object of an instance brought back since the lists were updated.
bool WaitingSelection_BroughtBackAs(int32_t selector);
// Called after either list was emptied: forgets what the emptied lists held.
void WaitingSelection_ListsCleared();
