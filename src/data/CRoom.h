// A room resource as the game data and the room registry know it: its settings,
// eight background slots and eight views, creation code, physics settings, the
// instance and tile records it starts with, and its layer records. Running rooms
// (live instances, tiles, layers) are made from it by the room code above.
#pragma once

#include "GameImage.h"
#include "InstanceList.h"
#include "RoomLayers.h"

#include <cstdint>

class CCode;
class CPhysicsWorld;
struct RoomLayerSet;

struct RoomBackground {
    bool visible = false;
    bool foreground = false;
    int32_t index = -1;
    float x = 0.0f;
    float y = 0.0f;
    bool tiledH = true;
    bool tiledV = true;
    float hspeed = 0.0f;
    float vspeed = 0.0f;
    float xscale = 1.0f;
    float yscale = 1.0f;
    uint32_t blend = 0xFFFFFF;
    float alpha = 1.0f;
};

struct RoomView {
    bool visible = false;
    float viewX = 0.0f;
    float viewY = 0.0f;
    float viewWidth = 640.0f;
    float viewHeight = 480.0f;
    int32_t portX = 0;
    int32_t portY = 0;
    int32_t portWidth = 640;
    int32_t portHeight = 480;
    float angle = 0.0f;
    int32_t borderH = 32;
    int32_t borderV = 32;
    int32_t speedH = -1;
    int32_t speedV = -1;
    int32_t object = -1;
    int32_t surfaceId = -1;
    int32_t cameraId = -1;
};

// An instance record as the file holds it (48 bytes); its two code words hold
// code-table positions once the room is loaded.
struct RoomInstanceRecord {
    int32_t x;
    int32_t y;
    int32_t objectIndex;
    int32_t id;
    int32_t creationCode;
    float xscale;
    float yscale;
    float imageSpeed;
    int32_t imageIndex;
    uint32_t colour;   // low 24 bits the blend, top byte the alpha
    float angle;
    int32_t preCreateCode;
};
static_assert(sizeof(RoomInstanceRecord) == 48);

struct RoomTileRecord {
    int32_t x;
    int32_t y;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t depth;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t colour;
};
static_assert(sizeof(RoomTileRecord) == 48);

// A legacy tile of a room made from its records.
struct LegacyTile {
    float x;
    float y;
    float depth;
    int32_t background;
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
    int32_t id;
    float xscale;
    float yscale;
    uint32_t blend;
    float alpha;
    bool visible;
};

template <class T>
struct RecordArray {
    int32_t count = 0;
    T* items = nullptr; // owned
};

class CRoom {
public:
    static constexpr int32_t kSlots = 8;

    CRoom();
    ~CRoom();
    CRoom(const CRoom&) = delete;
    CRoom& operator=(const CRoom&) = delete;

    // Every setting to its default; the instances, tiles and layers go (the records
    // and the name stay).
    void Clear();
    // Reads one "ROOM" record. The instance records' code words are replaced in the
    // image by code-table positions. False (cleared) when the record or anything it
    // lists leaves the image.
    bool LoadFromChunk(const GameImage& image, uint32_t record);
    void SetName(const char* text);
    // Makes this room a copy of source: settings, slots, views, physics, layers and
    // records; with fromRecords the source's records also become this room's
    // instances (by the room code) and tiles. Nothing for a null source.
    void Assign(const CRoom* source, bool clearFirst, bool fromRecords);
    // A room made by room_add: its own empty record.
    void InitRecord();
    // The record edits of the room built-ins (CRoomRecords.cpp). An instance
    // record at (x, y) truncated, with a new instance id, which it answers.
    int32_t AddInstanceRecord(float x, float y, int32_t objectIndex);
    // A tile record with a new tile id, which it answers.
    int32_t AddTile(int32_t background, int32_t left, int32_t top, int32_t width, int32_t height, int32_t x,
                    int32_t y, int32_t depth, float xscale, float yscale, uint32_t colour);
    // An empty tile-record list in place of the old one.
    void ClearTileRecords();
    // Hands over the creation code this room owns (null when it owns none): copies
    // made from it share that code and may outlive the room.
    CCode* TakeOwnedCreationCode();

    int32_t tileLookupCache = -1;
    char* caption = nullptr;              // owned
    int32_t speed = 30;
    int32_t width = 640;
    int32_t height = 480;
    bool persistent = false;
    uint32_t colour = 0xC0C0C0;
    bool showColour = true;
    RoomBackground backgrounds[kSlots];
    bool viewsEnabled = false;
    bool clearWithWindowColour = false;
    bool clearDisplayBuffer = false;
    RoomView views[kSlots];
    char* creationCodeName = nullptr;     // owned
    CCode* creationCode = nullptr;        // shared by copies; the loaded room owns it
    bool physicsEnabled = false;
    int32_t gravityX = 0;
    int32_t gravityY = 0;
    float pixelsToMetres = 0.0f;
    RoomInstanceLists instances;
    int32_t recordVersion = 0;
    bool hasRecord = false;               // loaded from a record, or owns one
    CPhysicsWorld* physicsWorld = nullptr;
    int32_t tileCount = 0;
    int32_t tileCapacity = 0;
    LegacyTile* tiles = nullptr;          // owned
    RecordArray<RoomTileRecord> tileRecords;
    RecordArray<RoomInstanceRecord> instanceRecords;
    char* name = nullptr;                 // owned
    bool ownsRecord = false;              // made while the game runs
    RoomLayerList layers;
    // The layers and elements the layer manager keeps for this room (null: none yet).
    RoomLayerSet* layerSet = nullptr;

private:
    bool ReadSettings(RecordReader& r);
    bool ReadBackgrounds(const GameImage& image, uint32_t list);
    bool ReadViews(const GameImage& image, uint32_t list);
    bool ReadInstances(const GameImage& image, uint32_t list);
    bool ReadTiles(const GameImage& image, uint32_t list);
    void MakePhysicsWorld();
    void CopySettings(const CRoom& source);
    void TilesFromRecords(const RecordArray<RoomTileRecord>& records);
    void FreeRecords();
    void FreeTiles();
    void ReleaseCreationCode();
    bool m_ownsCreationCode = false;
};

#ifdef ENGINE_ASAN
// Rooms alive (the test build): tests tell a registry that keeps what it replaced.
inline int64_t LiveRoomCount = 0;
#endif

// A new load starts: no instance record of its image has been read yet.
void CRoom_ForgetPatchedInstances();
