// What the game loop asks of subsystems built beside or above it: room layers and
// their elements, particle systems. Each owner sets its fields at start-up; a null
// field is an absent service and the loop goes on without it.
#pragma once

#include <cstdint>

class CInstance;
class CLayer;
class CRoom;
class CPhysicsWorld;

struct WorldHookTable {
    // Version-2 games: the instance is filed again on the layer for its depth.
    void (*layerRefileForDepth)(CInstance* instance) = nullptr;
    // The instance's layer element moves among the layer's active (or deactivated)
    // elements.
    void (*layerSetElementActive)(CInstance* instance, bool active) = nullptr;
    // A particle system whose depth changed is filed again on the layer for it.
    void (*particleSystemRefile)(int32_t system) = nullptr;
    // Version-2 games: particle systems leave the room's layers after the room-end
    // events (a non-persistent one is destroyed) and take their places in the next
    // room once its layers exist.
    void (*particleRoomEnd)() = nullptr;
    void (*particleRoomStart)() = nullptr;
    // A new instance on the room's layers: version 2 the layer of its layer id,
    // else the dynamic layer at its depth, else a new dynamic layer.
    void (*layerAddInstance)(CRoom* room, CInstance* instance) = nullptr;
    void (*layerAddInstanceToLayer)(CRoom* room, CLayer* layer, CInstance* instance) = nullptr;
    float (*layerDepth)(CLayer* layer) = nullptr;
    // The room's layer of an id, or of a name (ignoring case); null when none.
    CLayer* (*layerFromId)(CRoom* room, int32_t id) = nullptr;
    CLayer* (*layerFromName)(CRoom* room, const char* name) = nullptr;
    // An instance made from a room record goes on the layer whose element names its id.
    void (*layerPlaceRecordInstance)(CRoom* room, CInstance* instance) = nullptr;
    // Version-2 games: the room's layer elements are set up as the room starts
    // (before the carried instances enter), and reset as it is left.
    void (*layerRoomStart)(CRoom* room) = nullptr;
    void (*layerRoomEnd)(CRoom* room) = nullptr;
    // A running or waiting room is freed (the game restarts or ends): what was
    // made for it alone (its views' cloned cameras) goes with it.
    void (*runningRoomFreed)(const CRoom& room) = nullptr;
    // A new game's first room is starting: what earlier games left on screen goes.
    void (*newGameStarted)() = nullptr;

    // The collision index: whether it is in use, dropped and rebuilt around a large
    // sweep, and reset when a room's live instances are cleared.
    bool (*collisionIndexInUse)() = nullptr;
    void (*collisionIndexDrop)() = nullptr;
    void (*collisionIndexRebuild)(CRoom* room) = nullptr;
    void (*collisionIndexRoomCleared)() = nullptr;

    // Physics: the room's world steps once at the rate, told whether a path is set.
    void (*physicsStep)(CPhysicsWorld* world, int32_t rate, bool anyPath) = nullptr;
    // Version-2 views: the four corners of the camera's view (x, y pairs in order);
    // false for no camera.
    bool (*viewCameraCorners)(int32_t cameraId, float* corners) = nullptr;

    // Carried instances: the name of the layer an instance stands on (null for none
    // or a dynamic layer), and the id of the room's layer of that name (found
    // ignoring case, else made at the depth).
    const char* (*layerNameOf)(CInstance* instance) = nullptr;
    int32_t (*layerIdForName)(CRoom* room, const char* name, float depth) = nullptr;

    // The directories the game variables name: the save area's prefix, the temporary
    // directory and the program's own directory (file areas and the shell). None: "".
    const char* (*saveAreaDirectory)() = nullptr;
    const char* (*tempDirectory)() = nullptr;
    const char* (*programDirectory)() = nullptr;

    // The renderer: the drawing cull rectangle must be recomputed (a view moved).
    void (*markCullRectDirty)() = nullptr;

    // The drawing code: a rectangle with a colour at each corner (motion grids).
    void (*drawRectangleColour)(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2,
                                uint32_t colour3, uint32_t colour4, bool outline) = nullptr;

    // Game end: the draw colour, alpha, font and alignment back to their start.
    void (*resetDrawState)() = nullptr;
};

extern WorldHookTable WorldHooks;
