// The game save stream and the queued load. A save file can be cut short or
// edited, so the load reads the whole stream into staging first (every count
// checked against the bytes left, every read failing at the end of the data) and
// replaces the world only when all of it was read.
#include "GameSave.h"

#include "GameSaveInternal.h"

#include "ArgGetters.h"
#include "Buffer.h"
#include "BufferRecord.h"
#include "BufferTable.h"
#include "BuiltinResults.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CollisionIndex.h"
#include "Console.h"
#include "DebugMessages.h"
#include "FileAreas.h"
#include "GameHeader.h"
#include "GameIds.h"
#include "GlobalVariables.h"
#include "InstanceList.h"
#include "MemoryManager.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "ValueBuffer.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

GameSaveHookTable GameSaveHooks;

namespace {

using Writer = BufferRecordWriter;
using Reader = BufferRecordReader;

constexpr int32_t kDebugMessageGame = 2;
constexpr int32_t kFileSaveStartSize = 131072;

// The queued load: a script buffer's index, looked up when the load runs, or the
// bytes of a file load, kept out of the scripts' buffer table so that no script
// can delete or replace them before the load (freed after it).
// The buffer a queued load reads, by identity: one deleted before the step
// begins is not loaded, nor one that took its index since.
BufferRef g_queuedBuffer;
std::unique_ptr<Buffer_Standard> g_fileLoad;

bool DebugMessagesOn()
{
    return Format2Game && GameHeader.debuggerDisabled == 0;
}

struct SavedGlobals {
    int32_t gameId = 0;
    int32_t room = -1;
    int32_t pendingRoomChange = kRoomChangeNone;
    int32_t transitionKind = 0;
    int32_t score = 0;
    bool showScore = false;
    bool showScoreSet = false;
    std::string captionScore;
    int32_t lives = 0;
    bool showLives = false;
    std::string captionLives;
    double health = 0.0;
    bool showHealth = false;
    std::string captionHealth;
    int32_t cursorSprite = -1;
    int32_t frameCounter = 0;
    bool drawEventsEnabled = true;
};

std::string TakeText(Reader& r)
{
    char* text = r.Text();
    std::string kept = text ? text : "";
    MEM_FREE(text);
    return kept;
}

// False at once, before anything else is read, for another version.
bool ReadGlobals(Reader& r, SavedGlobals* g)
{
    if (r.S32() != kGameSaveVersion || !r.Ok())
        return false;
    g->gameId = r.S32();
    g->room = r.S32();
    g->pendingRoomChange = r.S32();
    g->transitionKind = r.S32();
    g->score = r.S32();
    g->showScore = r.Bool();
    g->showScoreSet = r.Bool();
    g->captionScore = TakeText(r);
    g->lives = r.S32();
    g->showLives = r.Bool();
    g->captionLives = TakeText(r);
    g->health = r.F64();
    g->showHealth = r.Bool();
    g->captionHealth = TakeText(r);
    g->cursorSprite = r.S32();
    g->frameCounter = r.S32();
    g->drawEventsEnabled = r.Bool();
    return r.Ok();
}

void ApplyGlobals(const SavedGlobals& g)
{
    GameHeader.gameId = g.gameId;
    PendingRoomChange = g.pendingRoomChange;
    Runner.transitionKind = g.transitionKind;
    Runner.score = g.score;
    Runner.showScore = g.showScore;
    Runner.showScoreSet = g.showScoreSet;
    ReplaceOwnedText(Runner.captionScore, g.captionScore.c_str());
    Runner.lives = g.lives;
    Runner.showLives = g.showLives;
    ReplaceOwnedText(Runner.captionLives, g.captionLives.c_str());
    Runner.health = g.health;
    Runner.showHealth = g.showHealth;
    ReplaceOwnedText(Runner.captionHealth, g.captionHealth.c_str());
    Runner.cursorSprite = g.cursorSprite;
    FrameCounter = g.frameCounter;
    Runner.drawEventsEnabled = g.drawEventsEnabled;
}

// Everything a load read, waiting to replace the world; freed unless committed.
struct StagedWorld {
    SavedGlobals globals;
    SavedGlobalVariables* variables = nullptr;
    void* cameras = nullptr;
    std::vector<CRoom*> rooms;
    int32_t instanceCounter = 0;
    int32_t tileCounter = 0;
    void* input = nullptr;

    StagedWorld() = default;
    StagedWorld(const StagedWorld&) = delete;
    StagedWorld& operator=(const StagedWorld&) = delete;
    ~StagedWorld()
    {
        FreeSavedGlobalVariables(variables);
        if (cameras && GameSaveHooks.freeCameras)
            GameSaveHooks.freeCameras(cameras);
        if (input && GameSaveHooks.freeInput)
            GameSaveHooks.freeInput(input);
        for (CRoom* room : rooms)
            delete room;
    }
};

// An empty block stands in for an owner that is not there.
bool ReadEmptyBlock(Reader& r)
{
    return r.S32() == 0 && r.Ok();
}

bool ReadCameras(Reader& r, StagedWorld* staged)
{
    if (!GameSaveHooks.readCameras)
        return ReadEmptyBlock(r);
    staged->cameras = GameSaveHooks.readCameras(r.Buffer());
    return staged->cameras != nullptr;
}

bool ReadInput(Reader& r, StagedWorld* staged)
{
    if (!GameSaveHooks.readInput)
        return r.S32() == kGameSaveVersion && ReadEmptyBlock(r);
    staged->input = GameSaveHooks.readInput(r.Buffer());
    return staged->input != nullptr;
}

bool ReadRooms(Reader& r, StagedWorld* staged)
{
    const int32_t count = r.Count(4);
    staged->instanceCounter = r.S32();
    staged->tileCounter = r.S32();
    if (!r.Ok())
        return false;
    staged->rooms.assign(static_cast<size_t>(count), nullptr);
    for (int32_t i = 0; i < count; ++i) {
        const bool present = r.Bool();
        if (!r.Ok())
            return false;
        if (!present)
            continue;
        CRoom* room = GameSave_ReadRoom(r.Buffer());
        if (!room)
            return false;
        staged->rooms[static_cast<size_t>(i)] = room;
    }
    // A damaged counter below a saved id would give that id out again.
    for (const CRoom* room : staged->rooms) {
        if (!room)
            continue;
        for (const InstanceList* list : {&room->instances.active, &room->instances.inactive}) {
            for (const CInstance* node = list->first; node; node = node->next)
                staged->instanceCounter = std::max(staged->instanceCounter, node->id);
        }
    }
    // The rest of the load needs a current room.
    const int32_t current = staged->globals.room;
    return current >= 0 && current < count && staged->rooms[static_cast<size_t>(current)];
}

bool ReadStream(IBuffer* buffer, StagedWorld* staged)
{
    Reader r(buffer);
    if (!ReadGlobals(r, &staged->globals))
        return false;
    staged->variables = ReadGlobalVariables(buffer);
    return staged->variables && ReadCameras(r, staged) && ReadRooms(r, staged) && ReadInput(r, staged);
}

// The new current room's instances join the id table, their object types' lists,
// their layers and the collision index, as a room's own instances stand in them.
void FileCurrentInstances(CRoom* room)
{
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next) {
        if (instance->id >= 0)
            InstanceById_Add(instance);
        if (!instance->IsDeactivated() && instance->objectType)
            instance->objectType->AddInstance(instance);
    }
    for (CInstance* instance = room->instances.inactive.first; instance; instance = instance->next) {
        if (instance->id >= 0)
            InstanceById_Add(instance);
    }
    if (GameSaveHooks.roomLoaded)
        GameSaveHooks.roomLoaded(room);
    for (CInstance* instance = room->instances.active.first; instance; instance = instance->next)
        CollisionTree_Insert(instance);
    CollisionTree_Rebuild(true);
}

void Commit(StagedWorld* staged)
{
    ApplyGlobals(staged->globals);
    CommitGlobalVariables(staged->variables);
    staged->variables = nullptr;
    if (staged->cameras && GameSaveHooks.applyCameras)
        GameSaveHooks.applyCameras(staged->cameras);
    staged->cameras = nullptr;
    RoomFlow_ReplaceRooms(staged->rooms, staged->globals.room);
    InstanceIdCounter = staged->instanceCounter;
    TileIdCounter = staged->tileCounter;
    if (Runner.currentRoom)
        FileCurrentInstances(Runner.currentRoom);
    if (staged->input && GameSaveHooks.applyInput)
        GameSaveHooks.applyInput(staged->input);
    staged->input = nullptr;
}

// The load reads through a fixed view of the buffer's bytes from its position, so
// that every read stops at the end of the data whatever the buffer's type; the
// buffer's position then moves past what was read.
bool LoadFrom(Buffer_Standard* buffer)
{
    Buffer_Standard view(buffer->data, buffer->size, buffer_fixed, buffer->alignment, false);
    view.position = buffer->position;
    view.usedSize = buffer->size;
    StagedWorld staged;
    if (!ReadStream(&view, &staged))
        return false;
    buffer->Seek(buffer_seek_relative, view.position - buffer->position);
    Commit(&staged);
    return true;
}

bool WriteStream(IBuffer* buffer)
{
    bool ok = GameSave_WriteGlobals(buffer) && SaveGlobalVariables(buffer);
    if (ok)
        ok = GameSaveHooks.writeCameras ? GameSaveHooks.writeCameras(buffer) : WriteInt32ToBuffer(buffer, 0);
    ok = ok && GameSave_WriteRooms(buffer);
    if (ok && GameSaveHooks.writeInput) {
        GameSaveHooks.writeInput(buffer);
    } else if (ok) {
        ok = WriteInt32ToBuffer(buffer, kGameSaveVersion) && WriteInt32ToBuffer(buffer, 0);
    }
    return ok;
}

const char* TextArgument(int32_t count, ScriptValue* args)
{
    return count >= 1 && ValueKindOf(&args[0]) == VALUE_STRING ? ValueStringText(&args[0]) : nullptr;
}

} // namespace

bool GameSave_WriteGlobals(IBuffer* buffer)
{
    Writer w(buffer);
    w.S32(kGameSaveVersion);
    w.S32(GameHeader.gameId);
    w.S32(CurrentRoomIndex);
    // A save while the game ends or restarts (an autosave in a Clean Up) is of a
    // game that goes on: loaded, it must not end or restart at once.
    w.S32(RunnerGameEnding ? kRoomChangeNone : PendingRoomChange);
    w.S32(Runner.transitionKind);
    w.S32(Runner.score);
    w.Bool(Runner.showScore);
    w.Bool(Runner.showScoreSet);
    w.Text(Runner.captionScore);
    w.S32(Runner.lives);
    w.Bool(Runner.showLives);
    w.Text(Runner.captionLives);
    w.F64(Runner.health);
    w.Bool(Runner.showHealth);
    w.Text(Runner.captionHealth);
    w.S32(Runner.cursorSprite);
    w.S32(FrameCounter);
    w.Bool(Runner.drawEventsEnabled);
    return w.Ok();
}

bool GameSave_WriteRooms(IBuffer* buffer)
{
    Writer w(buffer);
    const int32_t count = RoomFlow_RoomCount();
    w.S32(count);
    w.S32(InstanceIdCounter);
    w.S32(TileIdCounter);
    bool ok = w.Ok();
    for (int32_t i = 0; i < count && ok; ++i) {
        CRoom* room = RoomFlow_Running(i);
        ok = WriteInt32ToBuffer(buffer, room ? 1 : 0) && (!room || GameSave_WriteRoom(room, buffer));
    }
    return ok;
}

bool GameSave_SaveToBuffer(int32_t bufferIndex)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    if (!buffer)
        return false;
    WriteStream(buffer);
    if (DebugMessagesOn())
        Debug_QueueMessage(kDebugMessageGame, "Save game");
    return true;
}

void GameSave_SaveFile(const char* name)
{
    Buffer_Standard buffer(kFileSaveStartSize, buffer_grow, 1);
    const bool wasAborting = ErrorState.aborting;
    const bool written = WriteStream(&buffer);
    if (DebugMessagesOn())
        Debug_QueueMessage(kDebugMessageGame, "Save game");
    // The physics error has ended the game: the last good save stays as it was.
    if (ErrorState.aborting && !wasAborting)
        return;
    if (!written || !LoadSave_WriteSaveFile(name ? name : "", buffer.data, buffer.position))
        DebugConsole->Output("WARNING: Game save failed, %s could not be written\n", name ? name : "");
}

bool GameSave_QueueLoadBuffer(int32_t bufferIndex)
{
    if (g_fileLoad) {
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    if (!Buffer_GetByIndex(bufferIndex)) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", bufferIndex);
        return false;
    }
    g_queuedBuffer = Buffer_RefOf(bufferIndex);
    if (DebugMessagesOn())
        Debug_QueueMessage(kDebugMessageGame, "Load game");
    return true;
}

bool GameSave_LoadFile(const char* name)
{
    if (!name) {
        DebugConsole->Output("WARNING: Game load failed, null filename passed\n");
        return false;
    }
    char path[1024] = "";
    if (LoadSave_SaveFileExists(name))
        LoadSave_SavePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_BundlePath(path, sizeof path, name);
    int64_t size = 0;
    uint8_t* bytes = path[0] ? LoadSave_ReadWholeFile(path, &size) : nullptr;
    if (!bytes || size > INT32_MAX) {
        MEM_FREE(bytes);
        DebugConsole->Output("WARNING: Game load failed, %s not found\n", path);
        return false;
    }
    if (g_fileLoad) {
        MEM_FREE(bytes);
        DebugConsole->Output("WARNING: Load game being ignored due to load game already queued\n");
        return false;
    }
    auto buffer = std::make_unique<Buffer_Standard>(static_cast<int32_t>(size), buffer_grow, 1);
    if (size > 0)
        buffer->WriteBytes(bytes, 1, static_cast<int32_t>(size));
    MEM_FREE(bytes);
    buffer->Seek(buffer_seek_start, 0);
    g_fileLoad = std::move(buffer);
    g_queuedBuffer = BufferRef{};
    if (DebugMessagesOn())
        Debug_QueueMessage(kDebugMessageGame, "Load game");
    return true;
}

bool GameSave_ProcessQueuedLoad()
{
    if (g_fileLoad) {
        const std::unique_ptr<Buffer_Standard> file = std::move(g_fileLoad);
        return LoadFrom(file.get());
    }
    if (g_queuedBuffer.index < 0)
        return false;
    const BufferRef queued = g_queuedBuffer;
    g_queuedBuffer = BufferRef{};
    Buffer_Standard* buffer = Buffer_GetByRef(queued);
    if (!buffer) {
        DebugConsole->Output("WARNING: No buffer available for %d\n", queued.index);
        return false;
    }
    return LoadFrom(buffer);
}

void GameSave_Reset()
{
    g_queuedBuffer = BufferRef{};
    g_fileLoad.reset();
}

void F_GameSave(ScriptValue*, CInstance*, CInstance*, int32_t count, ScriptValue* args)
{
    GameSave_SaveFile(TextArgument(count, args));
}

void F_GameLoad(ScriptValue* result, CInstance*, CInstance*, int32_t count, ScriptValue* args)
{
    ReturnBool(result, GameSave_LoadFile(TextArgument(count, args)));
}

void F_GameSaveBuffer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnBool(result, GameSave_SaveToBuffer(ArgAsInt32(args, 0)));
}

void F_GameLoadBuffer(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ReturnBool(result, GameSave_QueueLoadBuffer(ArgAsInt32(args, 0)));
}
