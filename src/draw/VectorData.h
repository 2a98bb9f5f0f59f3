// The vector data of vector sprites: pre-triangulated shapes with solid, gradient
// and bitmap fills, bitmap items, frames of placed objects with their transforms
// and colour transforms, and the run-length collision masks. Read from the
// sprite record of the data file or from a ".qzs" file; every count and index
// of it is checked before use, so damaged data fails the load or skips the mesh
// or object it names instead of reaching outside an array.
#pragma once

#include "GameImage.h"
#include "Matrix44.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CSprite;
struct SpriteImageRequest;

// One stored unit is a twentieth of a pixel.
constexpr float kVectorScale = 0.05f;
// The most vertices a mesh may have to be drawn or hit.
constexpr size_t kVectorMaxVertices = 65536;

constexpr int32_t kVectorItemShape = 1;
constexpr int32_t kVectorItemBitmap = 2;

constexpr int32_t kVectorFillNone = 0;
constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;

struct VectorPoint {
    float x, y;
};

struct VectorFill {
    int32_t type = kVectorFillNone;
    uint32_t colour = 0;            // solid
    int32_t gradientKind = 0;       // 0 linear, 1 radial
    int32_t entryIndex = -1;        // gradient: the sprite's texture-page entry, -1 none
    Matrix44 matrix{};              // gradient or bitmap matrix (identity but the 2x3 part)
    std::vector<uint32_t> stops;    // gradient: ratio, colour pairs
    int32_t texture = -1;           // gradient: its own texture page
    int32_t bitmapKind = 0;         // bitmap: 0 and 2 repeat, 1 and 3 clamp
    int32_t bitmapId = 0;
    int32_t bitmapItem = -1;        // the bitmap item read before this shape, -1 none
};

struct VectorMesh {
    int32_t fillStyle = -1;
    int32_t lineStyle = -1;
    // False when an index of the mesh lies outside its arrays: never drawn or hit.
    bool sound = true;
    std::vector<VectorPoint> vertices;
    std::vector<uint16_t> pairsA;
    std::vector<uint16_t> triangles;      // three indices a triangle
    std::vector<VectorPoint> lineVertices;
    std::vector<uint16_t> lineTriangles;
    std::vector<uint16_t> edgePairs;      // two indices a pair
    std::vector<VectorPoint> edgeOffsets;
    std::vector<uint16_t> lineEdgePairs;
    std::vector<VectorPoint> lineEdgeOffsets;
};

struct VectorSubshape {
    std::vector<VectorMesh> meshes;
    std::vector<VectorFill> fills;
    std::vector<uint32_t> lineColours;
};

struct VectorItem {
    int32_t type = 0; // 0 for an unknown type
    int32_t id = 0;
    int32_t bounds[4] = {};
    std::vector<VectorSubshape> subshapes;
    // Bitmap items: their own texture, or an entry of the sprite's (from version 8).
    int32_t texture = -1;
    int32_t entryIndex = -1;
    int32_t width = 0;
    int32_t height = 0;
};

struct VectorObject {
    int32_t kind = 0; // 0: nothing is drawn
    int32_t item = 0;
    int32_t depth = 0;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {};
    int32_t add[4] = {};
    int32_t edgeAdd[4] = {};
    float box[4] = {};
    Matrix44 transform{};
};

struct VectorFrame {
    std::vector<VectorObject> objects;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
};

struct VectorData {
    int32_t version = 4;
    std::vector<VectorItem> items;
    int32_t frameHeaderWord = 0;
    std::vector<VectorFrame> frames;
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    // The run-length masks as read (one per frame), until unpacked.
    int32_t maskWidth = 0;
    int32_t maskHeight = 0;
    std::vector<std::vector<uint8_t>> packedMasks;

    ~VectorData();
};

// Reads the vector data into the sprite (replacing any it had) and sets its size,
// box, origin, frame count, culling radius and masks. False for null data and for
// damaged data (counts or lengths past the end, a mask larger than its runs can
// fill); the sprite then keeps no vector data.
bool VectorSprite_LoadData(CSprite* sprite, const uint8_t* data, uint64_t size, int32_t xOrigin, int32_t yOrigin);
// A ".qzs" file's bytes: the data above, and the sprite becomes a vector sprite.
bool VectorSprite_LoadFile(CSprite* sprite, const SpriteImageRequest& request);
// The vector data of a data-file sprite record (at the offset the record gave).
bool VectorSprite_LoadRecord(CSprite* sprite, const GameImage& image, uint32_t offset);
// The sprite's vector data, or null.
VectorData* VectorSprite_Data(const CSprite* sprite);
// Frees the vector data with its textures.
void VectorSprite_Free(CSprite* sprite);
// The packed run-length masks become the sprite's collision masks (when it is
// precise): each byte b is (b & 127) + 1 bytes of 1 when its top bit is set, else
// of 0, clamped to the mask.
void VectorSprite_UnpackMasks(CSprite* sprite);
// The gradient's colour at t (0..255).
uint32_t VectorGradientColour(const VectorFill& fill, int32_t t);
// Linear: 256 x 1; radial: 64 x 64; the fill keeps the texture.
void VectorSprite_CreateGradientTexture(VectorFill* fill);
// A bitmap item's pixels in format 0 .. 9 become its own texture.
void VectorSprite_DecodeBitmap(VectorItem* item, int32_t format, int32_t width, int32_t height, const uint8_t* data,
                               uint32_t dataLength, const uint8_t* alpha, uint32_t alphaLength, const uint8_t* table,
                               uint32_t tableLength, const uint8_t* jpegTables, uint32_t jpegTablesLength);
// The first item with the id, or null.
const VectorItem* VectorSprite_FindItem(const CSprite* sprite, int32_t id);
// collision_shape: (px, py) inside a filled triangle of the shape placed at (x, y).
bool VectorSprite_ShapeContainsPoint(const CSprite* sprite, int32_t id, float x, float y, float angle, float xscale,
                                     float yscale, float px, float py);
// The frame's bounds truncated {left, top, right, bottom}; false without frames.
bool VectorSprite_FrameBox(const CSprite* sprite, int32_t frame, int32_t box[4]);

// Installs the ".qzs" loader and the record loader in the resource services.
void VectorSprite_Install();
void VectorSprite_Remove();
