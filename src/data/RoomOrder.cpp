// Storage of the room order.
#include "RoomOrder.h"

#include "MemoryManager.h"

// Holds the one shared order list and owns its block. Resizing frees the old block first, so
// earlier entries are not kept.
constinit RoomOrderList RoomOrder;

void RoomOrder_Free()
{
    MEM_FREE(RoomOrder.rooms);
    RoomOrder.rooms = nullptr;
    RoomOrder.count = 0;
}

void RoomOrder_Resize(int32_t count)
{
    RoomOrder_Free();
    if (count <= 0)
        return;
    RoomOrder.rooms = static_cast<int32_t*>(MEM_ALLOC_CLEAR(sizeof(int32_t) * static_cast<size_t>(count)));
    RoomOrder.count = count;
}
