// Reading vector data. Every count is checked against the bytes left before
// anything is allocated for it, sizes are computed in 64 bits, and indices are
// checked against the arrays they index once the mesh is read.
#include "VectorData.h"

#include "CSprite.h"
#include "DoubleToInteger.h"
#include "DrawTextures.h"
#include "InstanceServices.h"
#include "ResourceServices.h"
#include "SpriteFrames.h"
#include "SpriteMasks.h"
#include "VectorReader.h"
#include "GameBuiltins.h"

#include <algorithm>
#include <cmath>

namespace {

// The 2x3 part in the stored order m00, m10, m30, m01, m11, m31.
Matrix44 ReadMatrix(VectorReader& r)
{
    // Just six slots are read; the identity supplies the others, without which the matrix could
    // not be multiplied with others.
    Matrix44 m;
    Matrix_Identity(&m);
    // Slots 0, 4 and 12 make the new x and slots 1, 5 and 13 the new y, with 12 and 13 as the
    // translation.
    static constexpr int kSlots[6] = {0, 4, 12, 1, 5, 13};
    for (int slot : kSlots)
        m.m[slot] = r.Float();
    return m;
}

// Each index takes a whole 4-byte word in the data, of which the low 16 bits are kept: 0x00010005
// becomes 5. Ten triangles at 3 per item need 120 bytes and give 30 values.
template <class T>
bool ReadIndices(VectorReader& r, uint32_t count, uint32_t perItem, std::vector<T>* out)
{
    if (!r.Holds(count, uint64_t{perItem} * 4))
        return false;
    out->resize(static_cast<size_t>(count) * perItem);
    for (T& value : *out)
        value = static_cast<T>(r.Word() & 0xFFFF);
    return r.Ok();
}

bool ReadPoints(VectorReader& r, uint32_t count, std::vector<VectorPoint>* out)
{
    if (!r.Holds(count, 8))
        return false;
    out->resize(count);
    for (VectorPoint& p : *out) {
        p.x = r.Float();
        p.y = r.Float();
    }
    return r.Ok();
}

// An empty list passes whatever the limit, while a limit of 0 fails any list that has entries.
bool IndicesBelow(const std::vector<uint16_t>& indices, size_t limit)
{
    return std::all_of(indices.begin(), indices.end(), [limit](uint16_t i) { return i < limit; });
}

// An edge pair names a vertex and its fringe offset at once.
bool MeshIndicesSound(const VectorMesh& m)
{
    // With 10 vertices and 6 offsets, an edge pair index must be below 6. pairsA is not part of
    // the test, so the sound flag says nothing about it.
    return IndicesBelow(m.triangles, m.vertices.size()) &&
           IndicesBelow(m.edgePairs, std::min(m.vertices.size(), m.edgeOffsets.size())) &&
           IndicesBelow(m.lineTriangles, m.lineVertices.size()) &&
           IndicesBelow(m.lineEdgePairs, std::min(m.lineVertices.size(), m.lineEdgeOffsets.size()));
}

// All the counts come first, then the arrays in a fixed order, so the chain of reads below must
// keep its sequence.
bool ReadMesh(VectorReader& r, int32_t version, VectorMesh* mesh)
{
    r.Word();
    mesh->fillStyle = r.Int();
    mesh->lineStyle = r.Int();
    uint32_t counts[10] = {};
    for (int i = 0; i < 5; ++i)
        counts[i] = r.Word();
    // Older versions don't store these counts. They stay 0, so the matching arrays come out empty
    // and no bytes are taken for them.
    if (version >= 5) {
        counts[5] = r.Word();
        counts[6] = r.Word();
    }
    if (version >= 6) {
        counts[7] = r.Word();
        counts[8] = r.Word();
    }
    const bool read = ReadPoints(r, counts[0], &mesh->vertices) && ReadIndices(r, counts[1], 2, &mesh->pairsA) &&
                      ReadIndices(r, counts[2], 3, &mesh->triangles) && ReadPoints(r, counts[3], &mesh->lineVertices) &&
                      ReadIndices(r, counts[4], 3, &mesh->lineTriangles) &&
                      ReadIndices(r, counts[5], 2, &mesh->edgePairs) && ReadPoints(r, counts[6], &mesh->edgeOffsets) &&
                      ReadIndices(r, counts[7], 2, &mesh->lineEdgePairs) &&
                      ReadPoints(r, counts[8], &mesh->lineEdgeOffsets);
    // A bad index does not fail the load: the mesh is kept but marked unsound, and users of its
    // indices must check the flag. Only data that runs out makes the read return false.
    mesh->sound = read && MeshIndicesSound(*mesh);
    return read;
}

// Matches on the id alone and returns the first hit, so the item found need not be a bitmap.
int32_t BitmapItemBefore(const std::vector<VectorItem>& items, int32_t id)
{
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i].id == id)
            return static_cast<int32_t>(i);
    return -1;
}

// A type other than the three handled here takes just its own word and leaves the fill as
// constructed; that is not an error.
bool ReadFill(VectorReader& r, int32_t version, const std::vector<VectorItem>& before, VectorFill* fill)
{
    const uint32_t type = r.Word();
    if (type == kVectorFillSolid) {
        fill->type = kVectorFillSolid;
        fill->colour = r.Word();
    } else if (type == kVectorFillGradient) {
        fill->type = kVectorFillGradient;
        fill->gradientKind = r.Int();
        fill->entryIndex = version >= 8 ? r.Int() : -1;
        fill->matrix = ReadMatrix(r);
        const uint32_t stops = r.Word();
        if (!r.Holds(stops, 8))
            return false;
        // A stop is two words, so 3 stops fill 6 entries.
        fill->stops.resize(uint64_t{stops} * 2);
        for (uint32_t& word : fill->stops)
            word = r.Word();
        // The texture is made only once all the stops have been read. It belongs to the fill and
        // is freed by the VectorData destructor.
        if (r.Ok())
            VectorSprite_CreateGradientTexture(fill);
    } else if (type == kVectorFillBitmap) {
        fill->type = kVectorFillBitmap;
        fill->bitmapKind = r.Int();
        fill->bitmapId = r.Int();
        fill->matrix = ReadMatrix(r);
        r.Skip(12);
        fill->bitmapItem = BitmapItemBefore(before, fill->bitmapId);
    }
    return r.Ok();
}

bool ReadSubshape(VectorReader& r, int32_t version, const std::vector<VectorItem>& before, VectorSubshape* sub)
{
    // The declarators run left to right, which matches the stored order of the three counts.
    const uint32_t fills = r.Word(), lines = r.Word(), meshes = r.Word();
    // Every fill takes a word, every line one, every mesh at least eight.
    if (!r.Holds(fills, 4) || !r.Holds(lines, 4) || !r.Holds(meshes, 32))
        return false;
    sub->fills.resize(fills);
    for (VectorFill& fill : sub->fills)
        if (!ReadFill(r, version, before, &fill))
            return false;
    // Checked again because the fills have since used up bytes: a gradient takes far more than the
    // one word the first check assumed.
    if (!r.Holds(lines, 4))
        return false;
    sub->lineColours.resize(lines);
    for (uint32_t& colour : sub->lineColours)
        colour = r.Word();
    if (!r.Holds(meshes, 32))
        return false;
    sub->meshes.resize(meshes);
    for (VectorMesh& mesh : sub->meshes)
        if (!ReadMesh(r, version, &mesh))
            return false;
    return r.Ok();
}

bool ReadShape(VectorReader& r, int32_t version, const std::vector<VectorItem>& before, VectorItem* item)
{
    for (int32_t& bound : item->bounds)
        bound = r.Int();
    // A subshape opens with three counts, so it takes at least 12 bytes.
    const uint32_t count = r.Word();
    if (!r.Holds(count, 12))
        return false;
    item->subshapes.resize(count);
    for (VectorSubshape& sub : item->subshapes)
        if (!ReadSubshape(r, version, before, &sub))
            return false;
    return true;
}

// Points into the caller's data rather than owning a copy, so it is valid only while the load
// runs. Null and 0 mean the data has no tables.
struct JpegTables {
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
};

bool ReadBitmap(VectorReader& r, int32_t version, const JpegTables& tables, VectorItem* item)
{
    const int32_t format = r.Int();
    item->width = r.Int();
    item->height = r.Int();
    // From version 8 on, a bitmap names an entry and has no bytes of its own, so the record ends
    // here.
    if (version >= 8) {
        item->entryIndex = r.Int();
        return r.Ok();
    }
    // Braced initialisers are evaluated left to right, so the three lengths arrive in stored
    // order.
    const uint32_t lengths[3] = {r.Word(), r.Word(), r.Word()};
    // Summed in 64 bits, as three 32-bit lengths can exceed 32 bits.
    const uint64_t total = uint64_t{lengths[0]} + lengths[1] + lengths[2];
    const uint8_t* data = r.Bytes(total);
    // Pads to a multiple of 4: a total of 10 skips 2 bytes and a total of 8 skips none, thanks to
    // the outer remainder.
    r.Skip((4 - total % 4) % 4);
    // Must come before the pointer sums below, which need all the bytes to be there.
    if (!r.Ok())
        return false;
    VectorSprite_DecodeBitmap(item, format, item->width, item->height, data, lengths[0], data + lengths[0], lengths[1],
                              data + lengths[0] + lengths[1], lengths[2], tables.bytes, tables.length);
    return true;
}

// Reads the items in order, and a shape looks up its bitmaps among the items already stored. A
// bitmap that comes after the shape using it is therefore not found.
bool ReadItems(VectorReader& r, VectorData* vd, const JpegTables& tables)
{
    const uint32_t count = r.Word();
    if (!r.Holds(count, 8))
        return false;
    vd->items.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        VectorItem item;
        const int32_t type = r.Int();
        item.id = r.Int();
        bool read = r.Ok();
        if (type == kVectorItemShape) {
            item.type = type;
            read = read && ReadShape(r, vd->version, vd->items, &item);
        } else if (type == kVectorItemBitmap) {
            item.type = type;
            read = read && ReadBitmap(r, vd->version, tables, &item);
        } else {
            // An unknown type keeps its place in the list, so item indices still match the data,
            // but it loses its id. Nothing past its two words is skipped.
            item.id = 0;
        }
        // Stored even when its read failed: the destructor of VectorData walks this list, and
        // textures the item already made would leak if it were dropped.
        vd->items.push_back(std::move(item));
        if (!read)
            return false;
    }
    return true;
}

// Takes exactly 25 words: 4 fields, 8 colour terms, 4 box sides, 6 matrix values and 3 skipped.
// That is the 100 bytes per object ReadFrames checks for, so the two must change together.
void ReadObject(VectorReader& r, VectorObject* o)
{
    o->kind = r.Int();
    o->item = r.Int();
    o->depth = r.Int();
    o->clipDepth = r.Int();
    // The stored channels go to slots 2, 1, 0 and 3, so the first and third trade places.
    static constexpr int kChannel[4] = {2, 1, 0, 3};
    for (int i = 0; i < 4; ++i)
        o->multiply[kChannel[i]] = r.Int();
    for (int i = 0; i < 4; ++i)
        o->add[kChannel[i]] = r.Int();
    o->edgeAdd[0] = 0;
    o->edgeAdd[1] = o->add[1];
    o->edgeAdd[2] = o->add[2];
    o->edgeAdd[3] = o->add[3];
    for (float& f : o->box)
        f = r.Float() * kVectorScale;
    o->transform = ReadMatrix(r);
    r.Skip(12);
}

// The mask count and size stand in this header, but the masks themselves follow the frames, so the
// count is handed back for ReadMasks.
bool ReadFrames(VectorReader& r, VectorData* vd, uint32_t* maskCount)
{
    vd->frameHeaderWord = r.Int();
    const uint32_t frames = r.Word();
    // Stored as min x, max x, min y, max y, which is not the left, top, right, bottom order used
    // for boxes elsewhere.
    vd->minX = r.Float() * kVectorScale;
    vd->maxX = r.Float() * kVectorScale;
    vd->minY = r.Float() * kVectorScale;
    vd->maxY = r.Float() * kVectorScale;
    *maskCount = r.Word();
    vd->maskWidth = r.Int();
    vd->maskHeight = r.Int();
    // A frame opens with an object count and four floats, which makes 20 bytes.
    if (!r.Holds(frames, 20))
        return false;
    vd->frames.resize(frames);
    for (VectorFrame& frame : vd->frames) {
        const uint32_t objects = r.Word();
        frame.minX = r.Float() * kVectorScale;
        frame.maxX = r.Float() * kVectorScale;
        frame.minY = r.Float() * kVectorScale;
        frame.maxY = r.Float() * kVectorScale;
        if (!r.Holds(objects, 100))
            return false;
        frame.objects.resize(objects);
        for (VectorObject& o : frame.objects)
            ReadObject(r, &o);
    }
    return r.Ok();
}

// Each run byte fills at most 128 bytes: a mask larger than its runs can cover
// is not a mask the data could have been made with.
bool ReadMasks(VectorReader& r, VectorData* vd, uint32_t count)
{
    // Without masks the stored mask size is not checked and may be anything.
    if (count == 0)
        return true;
    if (!r.Holds(count, 4) || vd->maskWidth <= 0 || vd->maskHeight <= 0 || vd->maskWidth > kSpriteSideLimit ||
        vd->maskHeight > kSpriteSideLimit)
        return false;
    // A 64 by 64 mask is 4096 bytes and needs at least 32 run bytes; with 31 it could reach only
    // 3968 and the load fails below.
    const uint64_t maskBytes = uint64_t(vd->maskWidth) * uint64_t(vd->maskHeight);
    vd->packedMasks.resize(count);
    for (std::vector<uint8_t>& mask : vd->packedMasks) {
        const uint32_t length = r.Word();
        const uint8_t* bytes = r.Bytes(length);
        r.Skip((4 - length % 4) % 4);
        if (!r.Ok() || maskBytes > uint64_t{length} * 128)
            return false;
        // Copied because the runs are unpacked from here later, possibly after the source data is
        // gone.
        mask.assign(bytes, bytes + length);
    }
    return true;
}

// Follows the stored order of tables, items, frames and masks, stopping at the first part that
// fails.
bool ReadAll(VectorReader& r, VectorData* vd)
{
    const uint32_t header = r.Word();
    uint32_t tablesLength = header;
    // The top bit says a version word follows, and the low 31 bits are then the table length:
    // 0x80000010 means a version and 16 bytes of tables. Without the bit the version keeps its
    // initial value.
    if (header & 0x80000000u) {
        vd->version = r.Int();
        tablesLength = header & 0x7FFFFFFFu;
    }
    JpegTables tables;
    if (tablesLength != 0) {
        tables.bytes = r.Bytes(tablesLength);
        tables.length = tablesLength;
        r.Skip((4 - tablesLength % 4) % 4);
    }
    uint32_t maskCount = 0;
    return r.Ok() && ReadItems(r, vd, tables) && ReadFrames(r, vd, &maskCount) && ReadMasks(r, vd, maskCount);
}

int32_t Trunc(float value)
{
    return DoubleToInt32Trunc(static_cast<double>(value));
}

// The distance is cut to a whole number: 10 and 10 give 14.14, so 14.
int32_t CornerDistance(int32_t a, int32_t b)
{
    const float fa = static_cast<float>(a), fb = static_cast<float>(b);
    return Trunc(std::sqrt(fa * fa + fb * fb));
}

// Size, box, origin and culling radius from the frames (the origin and the box,
// not the size, give the radius).
void SettleSprite(CSprite* sprite, const VectorData& vd, int32_t xOrigin, int32_t yOrigin)
{
    // Expects the data to be attached to the sprite already, because unpacking the masks looks it
    // up there.
    const bool masks = !vd.packedMasks.empty();
    sprite->width = masks ? vd.maskWidth : Trunc(vd.maxX);
    sprite->height = masks ? vd.maskHeight : Trunc(vd.maxY);
    // Has to be settled before the masks are unpacked, since VectorSprite_UnpackMasks does nothing
    // for a sprite that isn't precise.
    if (!sprite->vectorFromData)
        sprite->precise = masks;
    if (masks)
        VectorSprite_UnpackMasks(sprite);
    if (!sprite->vectorFromData) {
        sprite->bboxMode = 0;
        sprite->preload = true;
    }
    // A sprite with vectorFromData set keeps its own box and origin unless it is precise.
    if (!sprite->vectorFromData || sprite->precise) {
        sprite->bboxLeft = Trunc(vd.minX);
        sprite->bboxTop = Trunc(vd.minY);
        sprite->bboxRight = Trunc(vd.maxX);
        sprite->bboxBottom = Trunc(vd.maxY);
        sprite->xOrigin = xOrigin;
        sprite->yOrigin = yOrigin;
    }
    sprite->frameCount = static_cast<int32_t>(vd.frames.size());
    sprite->transparent = true;
    // The differences are taken in 64 bits because two distant 32-bit values could overflow, then
    // clamped so the result of CornerDistance fits its return type.
    const int64_t a = int64_t{sprite->xOrigin} - sprite->bboxLeft, b = int64_t{sprite->yOrigin} - sprite->bboxTop;
    const int64_t c = int64_t{sprite->bboxRight} - sprite->xOrigin, d = int64_t{sprite->bboxBottom} - sprite->yOrigin;
    const auto clampSide = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, -65536, 65536)); };
    // The radius reaches the farthest corner of the box. Origin (10, 10) in a box from (0, 0) to
    // (30, 20) has its farthest corners 20 across and 10 down or up, giving 22.
    sprite->cullRadius = std::max({CornerDistance(clampSide(a), clampSide(b)), CornerDistance(clampSide(c), clampSide(b)),
                                   CornerDistance(clampSide(a), clampSide(d)), CornerDistance(clampSide(c), clampSide(d))});
}

} // namespace

// Textures are the one thing the vectors don't release by themselves, so bitmap items and fills
// are walked here.
VectorData::~VectorData()
{
    for (VectorItem& item : items) {
        DrawTexture_Free(item.texture);
        for (VectorSubshape& sub : item.subshapes)
            for (VectorFill& fill : sub.fills)
                DrawTexture_Free(fill.texture);
    }
}

VectorData* VectorSprite_Data(const CSprite* sprite)
{
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    return rt ? rt->vector : nullptr;
}

// Clears the pointer after the delete, so a second call has nothing left to delete.
void VectorSprite_Free(CSprite* sprite)
{
    SpriteRuntime* rt = SpriteFrames_Of(sprite, false);
    if (!rt)
        return;
    delete rt->vector;
    rt->vector = nullptr;
}

// The old data and masks go first, so a failed load leaves the sprite with neither. New data is
// attached only after it has been read in full.
bool VectorSprite_LoadData(CSprite* sprite, const uint8_t* data, uint64_t size, int32_t xOrigin, int32_t yOrigin)
{
    if (!sprite || !data)
        return false;
    VectorSprite_Free(sprite);
    SpriteMasks_Free(sprite);
    auto* vd = new VectorData();
    VectorReader reader(data, size);
    if (!ReadAll(reader, vd)) {
        // Also frees the textures made before the read failed.
        delete vd;
        return false;
    }
    SpriteFrames_Of(sprite)->vector = vd;
    SettleSprite(sprite, *vd, xOrigin, yOrigin);
    return true;
}

bool VectorSprite_LoadFile(CSprite* sprite, const SpriteImageRequest& request)
{
    if (!request.bytes || request.size <= 0 ||
        !VectorSprite_LoadData(sprite, request.bytes, static_cast<uint64_t>(request.size), request.xOrigin,
                               request.yOrigin))
        return false;
    // Set only on success, so a failed load leaves the sprite's kind as it was.
    sprite->kind = kSpriteKindVector;
    return true;
}

bool VectorSprite_LoadRecord(CSprite* sprite, const GameImage& image, uint32_t offset)
{
    // Tested before the subtraction below, which must not go under zero.
    if (!image.Base() || offset > image.Size())
        return false;
    // Passes the sprite's own origin back in, so settling a precise sprite does not move it.
    return VectorSprite_LoadData(sprite, image.Base() + offset, image.Size() - offset, sprite->xOrigin,
                                 sprite->yOrigin);
}

// Expands the runs into one byte per mask cell, 0 or 1. The old masks are freed even when the
// sprite isn't precise and gets no new ones.
void VectorSprite_UnpackMasks(CSprite* sprite)
{
    VectorData* vd = VectorSprite_Data(sprite);
    if (!vd)
        return;
    SpriteMasks_Free(sprite);
    const int32_t count = static_cast<int32_t>(std::min<size_t>(vd->packedMasks.size(), INT32_MAX));
    if (!sprite->precise || count == 0 || !SpriteMasks_Allocate(sprite, count))
        return;
    SpriteRuntime* rt = SpriteFrames_Of(sprite);
    for (int32_t m = 0; m < count; ++m) {
        uint8_t* out = rt->masks[m].bytes;
        const uint64_t size = rt->masks[m].byteCount;
        uint64_t at = 0;
        for (uint8_t b : vd->packedMasks[static_cast<size_t>(m)]) {
            // The low 7 bits hold the run length less one and the top bit the value: 0x83 writes
            // four ones, 0x02 three zeros. The minimum cuts a run that would pass the end of the
            // mask.
            const uint64_t run = std::min<uint64_t>((b & 127u) + 1u, size - at);
            std::fill_n(out + at, run, static_cast<uint8_t>(b & 0x80 ? 1 : 0));
            at += run;
            if (at == size)
                break;
        }
    }
}

// Returns the first item with the id. The pointer is into the sprite's data and dies with it on
// the next load or free.
const VectorItem* VectorSprite_FindItem(const CSprite* sprite, int32_t id)
{
    const VectorData* vd = VectorSprite_Data(sprite);
    if (!vd)
        return nullptr;
    for (const VectorItem& item : vd->items)
        if (item.id == id)
            return &item;
    return nullptr;
}

// Fills box as left, top, right, bottom, cut to whole numbers. On false the box is left untouched.
bool VectorSprite_FrameBox(const CSprite* sprite, int32_t frame, int32_t box[4])
{
    const VectorData* vd = VectorSprite_Data(sprite);
    if (!vd || frame < 0 || static_cast<size_t>(frame) >= vd->frames.size())
        return false;
    const VectorFrame& f = vd->frames[static_cast<size_t>(frame)];
    box[0] = Trunc(f.minX);
    box[1] = Trunc(f.minY);
    box[2] = Trunc(f.maxX);
    box[3] = Trunc(f.maxY);
    return true;
}

// Moves the shape's fill vertices to where the shape is placed and tests the point against each
// triangle until one contains it. Line triangles take no part.
bool VectorSprite_ShapeContainsPoint(const CSprite* sprite, int32_t id, float x, float y, float angle, float xscale,
                                     float yscale, float px, float py)
{
    const VectorItem* item = VectorSprite_FindItem(sprite, id);
    if (!item || item->type != kVectorItemShape)
        return false;
    Matrix44 scale, rotate, place;
    Matrix_Identity(&scale);
    // Mesh vertices are stored unscaled, unlike the frame boxes, so kVectorScale is applied here.
    scale.m[0] = xscale * kVectorScale;
    scale.m[5] = yscale * kVectorScale;
    Matrix_BuildRotationZ(&rotate, angle);
    Matrix_Multiply(&place, scale, rotate);
    // Added after scale and rotation are combined, so the position itself is neither scaled nor
    // turned.
    place.m[12] += x;
    place.m[13] += y;
    // Scratch space allocated once and shared by all calls, so two calls must not run at the same
    // time.
    static std::vector<VectorPoint> work(kVectorMaxVertices);
    for (const VectorSubshape& sub : item->subshapes) {
        for (const VectorMesh& mesh : sub.meshes) {
            if (!mesh.sound || mesh.fillStyle < 0 || mesh.triangles.empty())
                continue;
            const size_t count = std::min<size_t>(mesh.vertices.size(), kVectorMaxVertices);
            for (size_t i = 0; i < count; ++i) {
                const VectorPoint v = mesh.vertices[i];
                work[i] = {v.x * place.m[0] + v.y * place.m[4] + place.m[12], v.x * place.m[1] + v.y * place.m[5] + place.m[13]};
            }
            for (size_t t = 0; t + 2 < mesh.triangles.size(); t += 3) {
                const size_t a = mesh.triangles[t], b = mesh.triangles[t + 1], c = mesh.triangles[t + 2];
                // Vertices past kVectorMaxVertices were not transformed, so a triangle that uses
                // one is skipped instead of reading beyond work.
                if (a < count && b < count && c < count &&
                    PointInTriangle(px, py, work[a].x, work[a].y, work[b].x, work[b].y, work[c].x, work[c].y))
                    return true;
            }
        }
    }
    return false;
}

// Vector sprites can be loaded through ResourceServices only between this call and
// VectorSprite_Remove, which clears both hooks.
void VectorSprite_Install()
{
    ResourceServices.loadVectorSpriteFile = VectorSprite_LoadFile;
    ResourceServices.loadVectorRecord = VectorSprite_LoadRecord;
}

void VectorSprite_Remove()
{
    ResourceServices.loadVectorRecord = nullptr;
    ResourceServices.loadVectorSpriteFile = nullptr;
}
