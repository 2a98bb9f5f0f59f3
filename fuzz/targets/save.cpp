// Bytes as a saved game through game_load_buffer, carried out as the next step
// carries it out. A load that went through is undone with the game's own save.
#include "FuzzSupport.h"

#include "Buffer.h"
#include "BufferTable.h"
#include "GameSave.h"

#include <cstring>
#include <vector>

namespace {

std::vector<uint8_t> g_start; // the game as it started, saved

bool LoadBytes(const uint8_t* data, size_t size)
{
    const int32_t index = Buffer_Create(size ? static_cast<int32_t>(size) : 1, buffer_fixed, 1);
    if (size)
        std::memcpy(Buffer_GetByIndex(index)->data, data, size);
    fuzz::CallNumber("game_load_buffer", {static_cast<double>(index)});
    const bool loaded = GameSave_ProcessQueuedLoad();
    Buffer_Destroy(index);
    return loaded;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::Start("world_save");
    if (g_start.empty()) {
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        GameSave_SaveToBuffer(index);
        const Buffer_Standard* buffer = Buffer_GetByIndex(index);
        g_start.assign(buffer->data, buffer->data + buffer->position);
        Buffer_Destroy(index);
    }
    if (size > (1u << 24))
        return 0;
    if (LoadBytes(data, size))
        LoadBytes(g_start.data(), g_start.size());
    return 0;
}
