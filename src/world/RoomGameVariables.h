// The global built-in variables of the current room and the game (room ..
// room_persistent): the room index and its change, the old score, lives and health,
// the game's identity and directories, the room's instances and settings.
#pragma once

#include <cstdint>

// Asks for a change to the room: the transition kind becomes 0; an index that names
// no room is a fatal error and ends the program at the next room change.
void Room_Goto(int32_t room);

void RoomGameVariables_Install();
void RoomGameVariables_Remove();
