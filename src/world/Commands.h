// The back ends of the gameplay built-ins: instance creation, change, destruction,
// counting and distance, room and game changes, single-instance commands, the
// shape queries (through the collision index or the room's lists) and contact
// motion. The built-ins check their arguments and convert the results.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class CInstance;

constexpr int32_t kSelectAll = -3;
constexpr int32_t kFirstInstanceId = 100000;

// Every instance a list query found, in the order found.
using QueryResults = std::vector<CInstance*>;

// The creation events of an instance made or changed by any creator: Pre-Create, the
// room's pre-creation code for it, Create and its creation code (code indices, -1
// none), then the created flag. Once an exception is pending for the creating code's
// catch none of them runs.
void Command_PerformCreation(CInstance* instance, int32_t preCreationCode = -1, int32_t creationCode = -1);
CInstance* Command_CreateInstance(int32_t objectIndex, float x, float y);
CInstance* Command_CreateInstanceAtDepth(int32_t objectIndex, float x, float y, float depth);
// A missing layer id is a debug line, a missing layer name a fatal error; null then.
CInstance* Command_CreateInstanceOnLayerId(int32_t objectIndex, float x, float y, int32_t layerId);
CInstance* Command_CreateInstanceOnLayerName(int32_t objectIndex, float x, float y, const char* layerName);
void Command_ChangeInstance(CInstance* instance, int32_t objectIndex, bool performEvents);
void Command_PositionChange(float x, float y, int32_t objectIndex, bool performEvents);
void Command_DestroyInstance(CInstance* instance);
void Command_PositionDestroy(float x, float y);
int32_t Command_InstanceNumber(int32_t selector);
CInstance* Command_InstanceNearest(float x, float y, int32_t selector);
CInstance* Command_InstanceFurthest(float x, float y, int32_t selector);
// Calls visit for each live instance the selector (-3, an object index or an id)
// takes, in with()'s order, until visit answers false. visit must not change the
// instance lists.
void Command_ForEachSelected(int32_t selector, const std::function<bool(CInstance*)>& visit);

void Command_RoomGoto(int32_t room);
void Command_RoomRestart();
void Command_RoomGotoNext();
void Command_RoomGotoPrevious();
void Command_GameRestart();
// The game-end routine: the game-end code list runs at most once per run.
void Command_GameEnd();
bool GameEnd_Running();

void Command_Snap(CInstance* instance, float hsnap, float vsnap);
void Command_Wrap(CInstance* instance, bool horizontal, bool vertical);
void Command_SetSprite(CInstance* instance, int32_t sprite);
void Command_MoveTowardsPoint(CInstance* instance, float x, float y, float speed);

// With a result list every hit is appended and the query answers null.
CInstance* Command_CollisionRectangle(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                      bool precise, bool notme, QueryResults* list);
CInstance* Command_CollisionLine(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                 bool precise, bool notme, QueryResults* list);
CInstance* Command_CollisionEllipse(CInstance* caller, float x1, float y1, float x2, float y2, int32_t selector,
                                    bool precise, bool notme, QueryResults* list);
CInstance* Command_CollisionPoint(CInstance* caller, float x, float y, int32_t selector, bool precise, bool notme,
                                  QueryResults* list);
CInstance* Command_InstancePosition(float x, float y, int32_t selector, QueryResults* list);
CInstance* Command_InstancePlace(CInstance* caller, float x, float y, int32_t selector, QueryResults* list);
bool Command_PlaceEmpty(CInstance* caller, float x, float y, int32_t selector);
bool Command_PlaceFree(CInstance* caller, float x, float y);

// The number of entries of the archive (0 when it cannot be opened); entries are
// written as destination/name (destination already mapped), as ZipExtract does.
int32_t Command_Unzip(const char* zipPath, const char* destinationDirectory);
// The window's pixels as a PNG file.
void Command_ScreenSave(const char* fileName);

// What the commands ask of the subsystems above: the window size, the screen read-back (R, G, B, A bytes,
// rows top to bottom) and the PNG writer. Null: absent.
struct CommandHookTable {
    void (*windowSize)(int32_t* width, int32_t* height) = nullptr;
    uint8_t* (*readScreen)(int32_t x, int32_t y, int32_t width, int32_t height) = nullptr;
    void (*freePixels)(uint8_t* pixels) = nullptr;
    bool (*writePng)(const char* fileName, const uint8_t* rgba, int32_t width, int32_t height) = nullptr;
};
extern CommandHookTable CommandHooks;

void Command_MoveContact(CInstance* caller, float direction, float maxDistance, bool all);
void Command_MoveOutside(CInstance* caller, float direction, float maxDistance, bool all);
void Command_Bounce(CInstance* caller, bool advanced, bool all);
