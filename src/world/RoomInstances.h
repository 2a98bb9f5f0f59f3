// Instances in a running room: creation into the room, the move between its active
// and deactivated lists, unlinking and deleting, the Clean Up of persistent
// instances at game end, and the sweep of destroyed instances.
#pragma once

#include <cstdint>

class CInstance;
class CRoom;
struct RoomInstanceLists;

// Instances marked destroyed since the last sweep.
extern int32_t DestroyedInstanceCount;

// Moves instances between the room's active and deactivated lists by their flag.
void RoomRun_UpdateActive(CRoom* room);
void RoomLists_UpdateActive(RoomInstanceLists* lists);
