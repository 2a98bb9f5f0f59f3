// Mesh transform and emission. The shapes come triangulated: drawing is a
// transform into static work buffers and a copy into the batch in runs as long as
// it takes.
#include "VectorMeshes.h"

#include "Console.h"
#include "DrawBatch.h"
#include "SpriteFrames.h"
#include "VectorRender.h"

#include <algorithm>
#include <vector>

namespace {

// Transforms the meshes of a shape item and writes them to the draw batch as triangle lists.
// VectorMeshes_Draw walks the subshapes and, for a mesh that fits, draws the fill and then the
// lines. Both fill in a Part with texture mapping and colours, transform the points into the
// shared Work buffers, and pass it to Emit, which writes the fringe quads and then the interior
// triangles through Reserve and Write. The buffers are overwritten by the next mesh, so a part
// must be emitted before another of its kind is prepared.
constexpr int32_t kBatchLimit = 16384;
// Whole primitives per reservation: 5461 triangles make 16383 vertices and 2730 quads make 16380,
// both within the limit, so no primitive is split between two runs.
constexpr size_t kTrianglesPerRun = kBatchLimit / 3;
constexpr size_t kQuadsPerRun = kBatchLimit / 6;

// Nothing skips the fill but still lets the mesh's lines draw; EndSubshape drops those lines and
// the remaining meshes of the subshape as well.
enum class FillResult { Drawn, Nothing, EndSubshape };

// Texture coordinates from untransformed points: through a 2x3 matrix, then
// scaled and moved per axis.
struct TexMap {
    Matrix44 m{};
    float su = 1, sv = 1, tu = 0, tv = 0;

    void At(VectorPoint p, float* u, float* v) const
    {
        *u = (p.x * m.m[0] + p.y * m.m[4] + m.m[12]) * su + tu;
        *v = (p.x * m.m[1] + p.y * m.m[5] + m.m[13]) * sv + tv;
    }
};

// What one fill or line part writes.
struct Part {
    // Untransformed points, kept beside the transformed ones because texture coordinates are
    // computed in item space.
    const VectorPoint* raw = nullptr;
    const VectorPoint* pos = nullptr;
    const VectorPoint* offsets = nullptr;
    const VectorPoint* fringePos = nullptr;
    float fringe = 0;
    uint32_t colour = 0;
    uint32_t fringeColour = 0;
    bool textured = false;
    int32_t page = kBatchNoTexture;
    TexMap tex;
    float z = 0;
};

std::vector<VectorPoint>& Work(int which)
{
    static std::vector<VectorPoint> buffers[4] = {
        std::vector<VectorPoint>(kVectorMaxVertices), std::vector<VectorPoint>(kVectorMaxVertices),
        std::vector<VectorPoint>(kVectorMaxVertices), std::vector<VectorPoint>(kVectorMaxVertices)};
    return buffers[which];
}

VectorPoint Transform(const Matrix44& m, VectorPoint p)
{
    return {p.x * m.m[0] + p.y * m.m[4] + m.m[12], p.x * m.m[1] + p.y * m.m[5] + m.m[13]};
}

void TransformInto(const Matrix44& m, const std::vector<VectorPoint>& in, std::vector<VectorPoint>& out)
{
    const size_t count = std::min(in.size(), kVectorMaxVertices);
    for (size_t i = 0; i < count; ++i)
        out[i] = Transform(m, in[i]);
}

// Fringe vertex i: the transformed vertex plus its offset turned and scaled by the
// transform's 2x2 part.
void FringeInto(const Matrix44& m, const std::vector<VectorPoint>& vertices, const std::vector<VectorPoint>& offsets,
                const std::vector<VectorPoint>& transformed, float fringe, std::vector<VectorPoint>& out)
{
    // Bounded by the shortest of the inputs and the buffer, so entries beyond that keep what an
    // earlier mesh left there.
    const size_t count = std::min({vertices.size(), offsets.size(), kVectorMaxVertices});
    for (size_t i = 0; i < count; ++i) {
        // Scaled in item units first, then turned by the 2x2 part without the translation, which
        // the transformed vertex already contains.
        const float ox = offsets[i].x * fringe, oy = offsets[i].y * fringe;
        out[i] = {transformed[i].x + ox * m.m[0] + oy * m.m[4], transformed[i].y + ox * m.m[1] + oy * m.m[5]};
    }
}

// A multiplier of 256 leaves the base unchanged. Base 200, multiply 128 and add 30 give (200 * 128
// >> 8) + 30 = 130. The 64-bit arithmetic keeps large factors from the data from overflowing
// before the clamp.
uint8_t Channel(int32_t base, int32_t multiply, int32_t add)
{
    return static_cast<uint8_t>(std::clamp<int64_t>(int64_t{add} + (int64_t{base} * multiply >> 8), 0, 255));
}

// Solid fills and lines weigh their style colour by the draw colour; textured
// fills take the draw colour as it is.
uint32_t PartColour(const VectorColours& c, bool edge, bool styled, uint32_t style)
{
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        const int32_t draw = edge ? c.edge[i] : c.draw[i];
        // The product is shifted right by 8, so two full channels of 255 give 254. An edge alpha
        // of 0 makes this product 0 whatever the style's alpha is, leaving the edge addition to
        // decide the rim's opacity.
        const int32_t base = styled ? static_cast<int32_t>((style >> (i * 8) & 0xFF) * static_cast<uint32_t>(draw) >> 8)
                                    : draw;
        out |= uint32_t{Channel(base, c.multiply[i], edge ? c.edgeAdd[i] : c.add[i])} << (i * 8);
    }
    return out;
}

// Writes one vertex in the layout the part needs, 16 bytes without texture or 24 with it. It
// copies through memcpy because the batch memory is handled as plain bytes.
void Write(const Part& p, uint8_t* at, size_t index, bool fringe)
{
    const VectorPoint pos = fringe ? p.fringePos[index] : p.pos[index];
    const uint32_t colour = fringe ? p.fringeColour : p.colour;
    if (!p.textured) {
        BatchVertex16 v{pos.x, pos.y, p.z, colour};
        std::memcpy(at, &v, sizeof v);
        return;
    }
    // A fringe vertex is sampled at its own shifted position in item space, so the texture
    // continues into the fringe instead of being smeared from the edge.
    VectorPoint source = p.raw[index];
    if (fringe)
        source = {source.x + p.offsets[index].x * p.fringe, source.y + p.offsets[index].y * p.fringe};
    BatchVertex24 v{0, 0, colour, pos.x, pos.y, p.z};
    p.tex.At(source, &v.u, &v.v);
    std::memcpy(at, &v, sizeof v);
}

// Null when the batch gives no room; the emitters then stop and report false. The layout must
// agree with the stride they step by.
uint8_t* Reserve(const Part& p, int32_t count)
{
    return p.textured ? reinterpret_cast<uint8_t*>(DrawBatch_Alloc24(kPrimitiveTriangleList, p.page, count))
                      : reinterpret_cast<uint8_t*>(DrawBatch_Alloc16(kPrimitiveTriangleList, count));
}

// (i, j, fringe i), (fringe i, j, fringe j) for each edge pair.
bool EmitEdges(const Part& p, const std::vector<uint16_t>& pairs)
{
    const size_t stride = p.textured ? 24 : 16;
    const size_t quads = pairs.size() / 2;
    // 3000 quads go out as 2730 and then 270. An odd index left at the end of the list is ignored
    // by the division above.
    for (size_t first = 0; first < quads; first += kQuadsPerRun) {
        const size_t run = std::min(kQuadsPerRun, quads - first);
        uint8_t* at = Reserve(p, static_cast<int32_t>(run * 6));
        if (!at)
            return false;
        for (size_t q = first; q < first + run; ++q) {
            const size_t i = pairs[q * 2], j = pairs[q * 2 + 1];
            // Read together with the flags below: i and j on the edge, then the fringe points of i
            // and of j, forming two triangles that share the diagonal from fringe i to j.
            const size_t corners[6] = {i, j, i, i, j, j};
            const bool fringe[6] = {false, false, true, true, false, true};
            for (int k = 0; k < 6; ++k, at += stride)
                Write(p, at, corners[k], fringe[k]);
        }
    }
    return true;
}

bool EmitTriangles(const Part& p, const std::vector<uint16_t>& triangles)
{
    const size_t stride = p.textured ? 24 : 16;
    const size_t count = triangles.size() / 3;
    // 6000 triangles need two reservations, 5461 and 539; indices that do not complete a triangle
    // are left out.
    for (size_t first = 0; first < count; first += kTrianglesPerRun) {
        const size_t run = std::min(kTrianglesPerRun, count - first);
        uint8_t* at = Reserve(p, static_cast<int32_t>(run * 3));
        if (!at)
            return false;
        for (size_t k = first * 3; k < (first + run) * 3; ++k, at += stride)
            Write(p, at, triangles[k], false);
    }
    return true;
}

void Emit(const Part& p, const std::vector<uint16_t>& triangles, const std::vector<uint16_t>& edgePairs, bool antiAlias)
{
    // The fringe goes in first so that the interior is drawn over it. If the batch has no room for
    // the fringe, the interior is skipped too.
    if (antiAlias && !EmitEdges(p, edgePairs))
        return;
    EmitTriangles(p, triangles);
}

// Mode 1 clamps and 0 repeats, set for both axes of sampler 0.
void SetAddressing(uint32_t mode)
{
    if (VectorRender.setSamplerState) {
        VectorRender.setSamplerState(0, kVectorSamplerAddressU, mode);
        VectorRender.setSamplerState(0, kVectorSamplerAddressV, mode);
    }
}

// An entry of the sprite on an existing page: its rectangle and the page size.
bool EntryOnPage(const CSprite* sprite, int32_t index, TPageEntry* entry, float* pageWidth, float* pageHeight)
{
    return index >= 0 && SpriteFrames_Entry(sprite, index, entry) && DrawBatch_PageExists(entry->page) &&
           DrawBatch.pageSize && DrawBatch.pageSize(entry->page, pageWidth, pageHeight) && *pageWidth > 0 &&
           *pageHeight > 0;
}

FillResult GradientPart(const VectorFill& fill, const VectorPass& pass, Part* part)
{
    part->tex.m = fill.matrix;
    // Maps the gradient square of -16384 to 16384 onto 0 to 1: -16384 / 32768 + 0.5 is 0, the
    // centre is 0.5 and 16384 gives 1.
    part->tex.su = part->tex.sv = 1.0f / 32768.0f;
    part->tex.tu = part->tex.tv = 0.5f;
    if (fill.entryIndex >= 0) {
        TPageEntry e;
        float pw = 0, ph = 0;
        if (!EntryOnPage(pass.sprite, fill.entryIndex, &e, &pw, &ph))
            return FillResult::EndSubshape;
        // One less than the size, so the mapping ends on the last texel. A width of 256 at x 100
        // on a page 1024 wide runs from 100 / 1024 to 355 / 1024.
        const float w = static_cast<float>(e.width - 1), h = static_cast<float>(e.height - 1);
        part->tex.su = w / (32768.0f * pw);
        part->tex.sv = h / (32768.0f * ph);
        part->tex.tu = (0.5f * w + static_cast<float>(e.x)) / pw;
        part->tex.tv = (0.5f * h + static_cast<float>(e.y)) / ph;
        part->page = e.page;
    } else if (fill.texture >= 0) {
        part->page = fill.texture;
    } else {
        return FillResult::Nothing;
    }
    // With the fill's own texture, points outside the gradient square take the colour at its
    // border instead of starting the gradient again.
    SetAddressing(1);
    return FillResult::Drawn;
}

FillResult BitmapPart(const VectorFill& fill, const VectorPass& pass, const std::vector<VectorItem>& items, Part* part)
{
    if (fill.bitmapItem < 0 || static_cast<size_t>(fill.bitmapItem) >= items.size())
        return FillResult::Nothing;
    const VectorItem& bitmap = items[static_cast<size_t>(fill.bitmapItem)];
    if (bitmap.type != kVectorItemBitmap)
        return FillResult::Nothing;
    part->tex.m = fill.matrix;
    if (bitmap.entryIndex >= 0) {
        TPageEntry e;
        float pw = 0, ph = 0;
        if (!EntryOnPage(pass.sprite, bitmap.entryIndex, &e, &pw, &ph))
            return FillResult::EndSubshape;
        // Fill coordinates are in pixels of the full frame, while the entry may be stored smaller.
        // A frame 64 wide stored as 32 on a page of 512 gives 32 / 64 / 512, so pixel 64 lands 32
        // texels into the entry. The fallback of 1 avoids a division by zero.
        const float fw = e.frameWidth > 0 ? e.frameWidth : 1, fh = e.frameHeight > 0 ? e.frameHeight : 1;
        part->tex.su = static_cast<float>(e.width) / fw / pw;
        part->tex.sv = static_cast<float>(e.height) / fh / ph;
        part->tex.tu = static_cast<float>(e.x) / pw;
        part->tex.tv = static_cast<float>(e.y) / ph;
        part->page = e.page;
    } else if (bitmap.texture >= 0 && bitmap.width > 0 && bitmap.height > 0) {
        // The texture holds just this bitmap, so pixel 32 of 64 maps to 0.5.
        part->tex.su = 1.0f / static_cast<float>(bitmap.width);
        part->tex.sv = 1.0f / static_cast<float>(bitmap.height);
        part->page = bitmap.texture;
    } else {
        return FillResult::Nothing;
    }
    SetAddressing(fill.bitmapKind == 1 || fill.bitmapKind == 3 ? 1 : 0);
    return FillResult::Drawn;
}

// Solid parts under a game shader read the first entry's top-left texel.
void ShaderTexture(const VectorPass& pass, Part* part)
{
    if (!pass.page.userShader || !pass.page.valid)
        return;
    part->textured = true;
    part->page = pass.page.page;
    Matrix_Identity(&part->tex.m);
    // Zero scales cancel the position, so all vertices of the part, fringe included, share the one
    // coordinate set below. The part also switches to the textured vertex layout.
    part->tex.su = part->tex.sv = 0;
    part->tex.tu = pass.page.u;
    part->tex.tv = pass.page.v;
}

FillResult DrawFill(const VectorMesh& mesh, const VectorSubshape& sub, const std::vector<VectorItem>& items,
                    const VectorPass& pass)
{
    // The cast turns a negative style into a huge number, so this one comparison rejects both
    // ends.
    if (static_cast<size_t>(mesh.fillStyle) >= sub.fills.size())
        return FillResult::Nothing;
    const VectorFill& fill = sub.fills[static_cast<size_t>(mesh.fillStyle)];
    Part part;
    part.z = DrawBatch_Depth();
    part.raw = mesh.vertices.data();
    part.pos = Work(0).data();
    part.offsets = mesh.edgeOffsets.data();
    part.fringePos = Work(1).data();
    part.fringe = pass.fringe;
    FillResult result = FillResult::Drawn;
    if (fill.type == kVectorFillSolid) {
        ShaderTexture(pass, &part);
    } else if (fill.type == kVectorFillGradient || fill.type == kVectorFillBitmap) {
        part.textured = true;
        result = fill.type == kVectorFillGradient ? GradientPart(fill, pass, &part)
                                                  : BitmapPart(fill, pass, items, &part);
    } else {
        result = FillResult::Nothing;
    }
    // Returns before anything is transformed or reserved, so a fill that cannot be drawn leaves no
    // vertices in the batch.
    if (result != FillResult::Drawn)
        return result;
    const bool styled = fill.type == kVectorFillSolid;
    part.colour = PartColour(pass.colours, false, styled, fill.colour);
    part.fringeColour = PartColour(pass.colours, true, styled, fill.colour);
    TransformInto(pass.transform, mesh.vertices, Work(0));
    // Must follow TransformInto, because the fringe is built on the transformed points in Work(0).
    if (pass.antiAlias)
        FringeInto(pass.transform, mesh.vertices, mesh.edgeOffsets, Work(0), pass.fringe, Work(1));
    Emit(part, mesh.triangles, mesh.edgePairs, pass.antiAlias);
    return FillResult::Drawn;
}

// Lines come as triangles with one plain colour, so they follow the solid fill path with their own
// vertex, offset and edge arrays.
void DrawLines(const VectorMesh& mesh, const VectorSubshape& sub, const VectorPass& pass)
{
    if (static_cast<size_t>(mesh.lineStyle) >= sub.lineColours.size())
        return;
    const uint32_t style = sub.lineColours[static_cast<size_t>(mesh.lineStyle)];
    Part part;
    part.z = DrawBatch_Depth();
    part.raw = mesh.lineVertices.data();
    part.pos = Work(2).data();
    part.offsets = mesh.lineEdgeOffsets.data();
    part.fringePos = Work(3).data();
    part.fringe = pass.fringe;
    part.colour = PartColour(pass.colours, false, true, style);
    part.fringeColour = PartColour(pass.colours, true, true, style);
    ShaderTexture(pass, &part);
    TransformInto(pass.transform, mesh.lineVertices, Work(2));
    if (pass.antiAlias)
        FringeInto(pass.transform, mesh.lineVertices, mesh.lineEdgeOffsets, Work(2), pass.fringe, Work(3));
    Emit(part, mesh.lineTriangles, mesh.lineEdgePairs, pass.antiAlias);
}

// Rejects a mesh before its arrays are read. Too many vertices or fringe offsets are reported on
// the console each time the mesh is drawn, while an unsound mesh is passed over silently. The
// offset count matters only with anti-aliasing, since nothing reads the offsets otherwise.
bool MeshFits(const VectorMesh& mesh, bool antiAlias)
{
    if (mesh.vertices.size() > kVectorMaxVertices) {
        OutputConsole->Output("SWF subshape has too many verts!!\n");
        return false;
    }
    if (antiAlias && mesh.edgeOffsets.size() > kVectorMaxVertices) {
        OutputConsole->Output("SWF subshape has too many aa verts!!\n");
        return false;
    }
    return mesh.sound;
}

} // namespace

void VectorMeshes_Draw(const VectorItem& shape, const VectorPass& pass)
{
    const VectorData* vd = VectorSprite_Data(pass.sprite);
    if (!vd || shape.type != kVectorItemShape)
        return;
    for (const VectorSubshape& sub : shape.subshapes) {
        for (const VectorMesh& mesh : sub.meshes) {
            if (!MeshFits(mesh, pass.antiAlias))
                continue;
            // The fill comes before the lines so that outlines lie on top of it. The break leaves
            // the mesh loop alone, and the next subshape is still drawn.
            if (mesh.fillStyle >= 0 && !mesh.triangles.empty() &&
                DrawFill(mesh, sub, vd->items, pass) == FillResult::EndSubshape)
                break;
            if (mesh.lineStyle >= 0 && !mesh.lineTriangles.empty())
                DrawLines(mesh, sub, pass);
        }
    }
}
