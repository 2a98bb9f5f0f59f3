// What the resource registries ask of the subsystems above the game data: image
// decoding and textures (drawing), skeletons, HTTP downloads and font files. Each
// owner sets its fields of ResourceServices at start-up; a null field is an absent
// service: no file or download decodes, no texture is made, nothing is released.
#pragma once

#include "GameImage.h"

#include <cstdint>

class CBackground;
class CFontKZ;
class CPhysicsWorld;
class CRoom;
class CSprite;
struct RoomView;

// Which decoder a downloaded body goes to, by its first bytes.
enum class ImageCodec : uint8_t { None, Jpeg, Gif, Png };
ImageCodec ImageCodec_Detect(const uint8_t* bytes, int64_t size);

// An image for a sprite: a file's bytes (from the save area or the game's folder)
// or a downloaded body, with the settings of the add or replace.
struct SpriteImageRequest {
    const char* name = nullptr;  // the file name or the address
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    int32_t frames = 1;
    bool flags[4] = {};
    int32_t xOrigin = 0;
    int32_t yOrigin = 0;
};

struct BackgroundImageRequest {
    const char* name = nullptr;
    const uint8_t* bytes = nullptr;
    int64_t size = 0;
    bool flags[3] = {};
};

// What a finished download hands back to the asynchronous event: the resource
// index and whether data arrived (the HTTP layer adds the address and status).
struct ImageDownloadResult {
    int32_t id = -1;
    int32_t status = -1; // 0 data arrived, -1 the body was empty
};

// The image-loaded asynchronous event's subtype.
constexpr int32_t kAsyncImageLoadedEvent = 60;
// HTTP request kinds of the image downloads.
constexpr int32_t kRequestKindSprite = 5;
constexpr int32_t kRequestKindBackground = 7;

// A started download: done runs on the main thread when the request finishes
// (the answer is the asynchronous event subtype), clean up when the request is
// freed; both receive the context.
struct ImageDownload {
    void* context = nullptr;
    int32_t (*done)(void* context, int32_t httpStatus, const uint8_t* body, int64_t size,
                    ImageDownloadResult* result) = nullptr;
    void (*cleanUp)(void* context) = nullptr;
};

struct ResourceServiceHooks {
    // Skeleton sprites: made from the record's words and the data at dataOffset.
    void* (*makeSkeleton)(const GameImage& image, uint32_t dataOffset, int32_t version, const int32_t* words,
                          int32_t wordCount) = nullptr;
    bool (*skeletonValid)(void* skeleton) = nullptr;
    void (*freeSkeleton)(void* skeleton) = nullptr;
    // Why a skeleton is not valid (the reader's text).
    const char* (*skeletonError)(void* skeleton) = nullptr;
    // A skeleton sprite from a ".json" file (and its ".atlas") named by a script;
    // null when it cannot be made. Freed by freeSkeleton.
    void* (*makeSkeletonFromFile)(const char* name) = nullptr;

    // Sprites: a file (images, or ".json" for a skeleton), a ".qzs" vector sprite
    // file, a downloaded body; the release of textures, bitmaps and masks; a
    // copy's own frames; the textures at start-up; instances showing a sprite that
    // changed.
    bool (*loadSpriteFile)(CSprite* sprite, const SpriteImageRequest& request) = nullptr;
    bool (*loadVectorSpriteFile)(CSprite* sprite, const SpriteImageRequest& request) = nullptr;
    // The vector data of a sprite record at offset (false: damaged data).
    bool (*loadVectorRecord)(CSprite* sprite, const GameImage& image, uint32_t offset) = nullptr;
    bool (*decodeSpriteImage)(CSprite* sprite, ImageCodec codec, const SpriteImageRequest& request) = nullptr;
    void (*releaseSprite)(CSprite* sprite) = nullptr;
    void (*copySpriteFrames)(CSprite* copy, const CSprite& source) = nullptr;
    void (*initSpriteTexture)(CSprite* sprite) = nullptr;
    void (*refreshSpriteInstances)(int32_t spriteIndex) = nullptr;

    // Backgrounds, likewise.
    bool (*loadBackgroundFile)(CBackground* background, const BackgroundImageRequest& request) = nullptr;
    bool (*decodeBackgroundImage)(CBackground* background, ImageCodec codec,
                                  const BackgroundImageRequest& request) = nullptr;
    void (*releaseBackground)(CBackground* background) = nullptr;
    void (*copyBackgroundImage)(CBackground* copy, const CBackground& source) = nullptr;
    void (*initBackgroundTexture)(CBackground* background) = nullptr;

    // Starts an HTTP GET of the address (request kind as above); false when no
    // request could be started.
    bool (*startDownload)(const char* address, int32_t requestKind, const ImageDownload& download) = nullptr;

    // Fonts: a font from a font file or name (the font-file library starts with the
    // first), and the release of a font's textures.
    bool (*loadFontFile)(CFontKZ* font) = nullptr;
    void (*releaseFont)(CFontKZ* font) = nullptr;

    // Rooms (second-format games): a camera for a view record, a clone of a camera
    // (both answer the id, -1 for none), and the step after "ROOM" is loaded.
    int32_t (*createViewCamera)(const RoomView& view) = nullptr;
    int32_t (*cloneCamera)(int32_t cameraId) = nullptr;
    void (*roomsLoaded)() = nullptr;
    // A room resource replaced in the registry: the cameras it owned go with it.
    void (*freeRoomCameras)(const CRoom& room) = nullptr;
    // Room layers (the layer manager): built from a loaded record's layer list,
    // copied from the source when a room is assigned, cleared with the room, and
    // released when it is destroyed.
    void (*buildRoomLayers)(CRoom* room, const GameImage& image) = nullptr;
    void (*copyRoomLayers)(CRoom* room, const CRoom& source) = nullptr;
    void (*clearRoomLayers)(CRoom* room) = nullptr;
    void (*freeRoomLayers)(CRoom* room) = nullptr;
    // A room's physics world: made with the scale, update rate and gravity, copied, freed.
    CPhysicsWorld* (*createPhysicsWorld)(float pixelsToMetres, int32_t updateRate, float gravityX,
                                         float gravityY) = nullptr;
    CPhysicsWorld* (*copyPhysicsWorld)(CPhysicsWorld* world) = nullptr;
    void (*freePhysicsWorld)(CPhysicsWorld* world) = nullptr;
    // Live instances: made from the source's instance records, copied from the
    // source's live ones, and freed (with the collision index reset) when a room
    // is cleared.
    void (*instancesFromRecords)(CRoom* room, const CRoom& source) = nullptr;
    void (*copyLiveInstances)(CRoom* room, const CRoom& source) = nullptr;
    void (*clearLiveInstances)(CRoom* room) = nullptr;
};

extern ResourceServiceHooks ResourceServices;

// A file named by a script: the save area first, then the game's folder. A new
// memory-manager block with its size, or null when neither has it.
uint8_t* Resource_ReadFile(const char* name, int64_t* size);
// True for a name that begins "http://" or "https://" (exactly).
bool Resource_IsAddress(const char* name);
