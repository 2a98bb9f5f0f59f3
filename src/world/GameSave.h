// The game-state save: the whole running world (game globals, global variables,
// cameras, every room with its layers, tiles and instances, the input state) as
// one stream of typed little-endian items, to a file or a byte buffer. A save is
// written at once; a load is queued and carried out at the start of the next step.
#pragma once

#include <cstdint>

class CRoom;
class IBuffer;

constexpr int32_t kGameSaveVersion = 852;

// The blocks of the stream whose owners sit above the game loop. Each read takes
// its whole block into staging (null or false: damaged, nothing changed); the
// load puts everything in place only once every block has been read. A missing
// hook writes an empty block and accepts only an empty one.
struct GameSaveHookTable {
    // The cameras block.
    bool (*writeCameras)(IBuffer* buffer) = nullptr;
    void* (*readCameras)(IBuffer* buffer) = nullptr;
    void (*applyCameras)(void* staged) = nullptr;
    void (*freeCameras)(void* staged) = nullptr;
    // A room's layer count and layer records; the reader fills a room not in play.
    bool (*writeLayers)(CRoom* room, IBuffer* buffer) = nullptr;
    bool (*readLayers)(CRoom* room, IBuffer* buffer) = nullptr;
    // The input block.
    void (*writeInput)(IBuffer* buffer) = nullptr;
    void* (*readInput)(IBuffer* buffer) = nullptr;
    void (*applyInput)(void* staged) = nullptr;
    void (*freeInput)(void* staged) = nullptr;
    // The loaded room is current: its layers' run-time state with its instances
    // placed, the views' cameras, the window size.
    void (*roomLoaded)(CRoom* room) = nullptr;
};
extern GameSaveHookTable GameSaveHooks;

// game_save: the stream written to the name in the save area (through a
// temporary file renamed over it). Nothing is written when the save reported the
// physics error, which ends the game.
void GameSave_SaveFile(const char* name);
// game_save_buffer: the stream at the buffer's position; false for no buffer.
bool GameSave_SaveToBuffer(int32_t bufferIndex);
// game_load: the file's bytes kept (outside the scripts' buffer table) until the
// load, which frees them; false (with a warning) when nothing was queued.
bool GameSave_LoadFile(const char* name);
// game_load_buffer: the buffer's index is kept and looked up when the load runs.
bool GameSave_QueueLoadBuffer(int32_t bufferIndex);
// The step's first stage: carries out a queued load; true when the world was
// replaced. A stream that is short or damaged anywhere changes nothing.
bool GameSave_ProcessQueuedLoad();
// A new run: nothing queued (a file load's buffer is freed).
void GameSave_Reset();

// The two blocks this folder owns, for tests and tools.
bool GameSave_WriteGlobals(IBuffer* buffer);
bool GameSave_WriteRooms(IBuffer* buffer);

// The four built-ins (rows of the game group).
struct ScriptValue;
class CInstance;
void F_GameLoad(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args);
void F_GameSave(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args);
void F_GameSaveBuffer(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args);
void F_GameLoadBuffer(ScriptValue* result, CInstance* self, CInstance* other, int32_t count, ScriptValue* args);
