// The global built-in variables of the current room's eight legacy backgrounds and
// eight views, its background colour, and the view being drawn.
#pragma once

#include <cstdint>

// The view the room drawing pass is drawing (`view_current`); it keeps it here.
extern int32_t RoomViewCurrent;

// Installs the room_views variable group.
void RoomViewVariables_Install();
void RoomViewVariables_Remove();
