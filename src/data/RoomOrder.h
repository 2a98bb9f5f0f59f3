// The room order of the general header: the room indices in play order, which the
// room registry and the room-navigation built-ins walk.
#pragma once

#include <cstdint>

struct RoomOrderList {
    int32_t count = 0;
    int32_t* rooms = nullptr; // memory-manager block of count entries
};

extern RoomOrderList RoomOrder;

// count entries, all 0 (count 0 empties the order).
void RoomOrder_Resize(int32_t count);
void RoomOrder_Free();
