// Particles drawn with a sprite frame: one textured quad each, straight into the
// renderer's vertex batch.
#include "PhysicsParticles.h"

#include "CPhysicsWorld.h"

#include "CSprite.h"
#include "DrawBatch.h"
#include "SpriteFrames.h"
#include "TextureEmitters.h"
#include "VertexBuilder.h"

#include <algorithm>
#include <cmath>

namespace {

// The frame's entry as a copy of its own: the crop fix must not reach the sprite
// data other draws use. False when there is nothing to draw.
bool FrameEntry(CSprite* sprite, int32_t subimage, TPageEntry* entry)
{
    // A frame count of zero must stop here, since the remainder below would divide by it.
    if (!sprite || sprite->frameCount <= 0)
        return false;
    // Subimages wrap in both directions. With 4 frames, 5 becomes 1, while -1 keeps its sign
    // through the remainder and becomes 3 after the correction.
    int32_t frame = subimage % sprite->frameCount;
    if (frame < 0)
        frame += sprite->frameCount;
    // A sprite with page entries has its entry copied out. One without them has a texture per
    // frame instead, so an entry covering the whole texture is built from the sprite's size.
    if (SpriteFrames_HasEntries(sprite)) {
        if (!SpriteFrames_Entry(sprite, frame, entry))
            return false;
    } else {
        const SpriteRuntime* rt = SpriteFrames_Of(static_cast<const CSprite*>(sprite));
        if (!rt || frame >= rt->textureCount)
            return false;
        // Clamped before the narrowing, because a width of 40000 would turn into -25536 in 16
        // bits.
        const auto w = static_cast<int16_t>(std::clamp(sprite->width, 0, 32767));
        const auto h = static_cast<int16_t>(std::clamp(sprite->height, 0, 32767));
        *entry = TPageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(rt->textures[frame])};
    }
    if (!DrawBatch_PageExists(entry->page))
        return false;
    // A crop of zero width or height is drawn one unit wide or high, so the quad still has an
    // area.
    if (entry->targetWidth == 0)
        entry->targetWidth = 1;
    if (entry->targetHeight == 0)
        entry->targetHeight = 1;
    return true;
}

// The frame's left, top, right and bottom edges as fractions of its texture page.
struct Quad {
    float u0, v0, u1, v1;
};

Quad QuadOf(const TPageEntry& entry)
{
    float w = 1.0f;
    float h = 1.0f;
    // A missing hook, a failed query or a size that is not positive falls back to 1 by 1, which
    // keeps the divisions below finite.
    if (!DrawBatch.pageSize || !DrawBatch.pageSize(entry.page, &w, &h) || w <= 0.0f || h <= 0.0f)
        w = h = 1.0f;
    // On a page of 1024 by 512, an entry at 256, 128 that is 64 wide and 32 high gives u from 0.25
    // to 0.3125 and v from 0.25 to 0.3125.
    const float tw = 1.0f / w;
    const float th = 1.0f / h;
    return {entry.x * tw, entry.y * th, (entry.x + entry.width) * tw, (entry.y + entry.height) * th};
}

// Two triangles: (left, top), (right, top), (right, bottom), (right, bottom),
// (left, bottom), (left, top); corners in that order of x and y below.
void WriteQuad(BatchVertex24* v, const b2Vec2 corners[4], const Quad& q, uint32_t colour, float depth)
{
    // Indexed by corner, in step with the corners array: corner 1, the top right, takes u1 and v0.
    // The caller must have six vertices free at v.
    const float us[4] = {q.u0, q.u1, q.u1, q.u0};
    const float vs[4] = {q.v0, q.v0, q.v1, q.v1};
    const int32_t order[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t k = 0; k < 6; ++k) {
        const int32_t c = order[k];
        v[k] = BatchVertex24{us[c], vs[c], colour, corners[c].x, corners[c].y, depth};
    }
}

// Dead particles are left out whatever the mask says. A particle without flags passes any mask,
// and one with flags needs a shared bit: flags 6 pass mask 4 but not mask 8. A wanted category of
// 0 accepts all.
bool Drawn(uint32_t flags, int32_t category, uint32_t typeMask, int32_t wanted)
{
    if (flags & kParticleZombie)
        return false;
    return (flags == 0 || (flags & typeMask) != 0) && (wanted == 0 || category == wanted);
}

} // namespace

void CPhysicsWorld::DrawParticles(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t subimage)
{
    TPageEntry entry{};
    if (!FrameEntry(sprite, subimage, &entry))
        return;
    const SoftParticleSystem& system = particles->system;
    // The indices are gathered first so that each batch can be asked for at its exact size.
    std::vector<int32_t> drawn;
    for (int32_t i = 0; i < system.Count(); ++i)
        if (Drawn(system.flags[static_cast<size_t>(i)], system.category[static_cast<size_t>(i)], typeMask, category))
            drawn.push_back(i);
    const Quad q = QuadOf(entry);
    const float depth = DrawBatch_Depth();
    // Six vertices make one quad, so a limit of 100 vertices gives 16 quads a batch. At least one
    // is kept, or the loop below would not advance.
    const int32_t perBatch = std::max(1, VertexBuilder_GetMaxVerts() / 6);
    for (size_t at = 0; at < drawn.size(); at += static_cast<size_t>(perBatch)) {
        // The last batch takes the rest: 40 particles at 16 a batch go out as 16, 16 and 8.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(static_cast<size_t>(perBatch), drawn.size() - at));
        BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, entry.page, n * 6);
        // Stops the drawing here; the quads of earlier batches have already been written.
        if (!v)
            return;
        for (int32_t k = 0; k < n; ++k) {
            const size_t i = static_cast<size_t>(drawn[at + static_cast<size_t>(k)]);
            // Dividing by the scale turns metres into room units, and the offset less the origin
            // puts the sprite's origin on the particle. At 2 m with a scale of 0.1, offset 3 and
            // origin 8, the left edge is 20 + 3 - 8 = 15.
            const float left = system.position[i].x / scale + entry.xOffset - static_cast<float>(sprite->xOrigin);
            const float top = system.position[i].y / scale + entry.yOffset - static_cast<float>(sprite->yOrigin);
            const float right = left + entry.targetWidth;
            const float bottom = top + entry.targetHeight;
            const b2Vec2 corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
            const ParticleColour& c = system.colour[i];
            const float scaled = static_cast<float>(c.a) / 255.0f * 255.0f;
            const uint32_t a = static_cast<uint32_t>(std::clamp(static_cast<int32_t>(scaled), 0, 255));
            // Red is the lowest byte and alpha the highest: r 255, g 128, b 0 and a 255 give
            // 0xFF0080FF.
            const uint32_t colour = c.r | (static_cast<uint32_t>(c.g) << 8) | (static_cast<uint32_t>(c.b) << 16) | (a << 24);
            WriteQuad(v + 6 * k, corners, q, colour, depth);
        }
    }
}

void CPhysicsWorld::DrawParticlesExt(uint32_t typeMask, int32_t category, CSprite* sprite, int32_t subimage,
                                     float xscale, float yscale, float angle, int32_t colour, double alpha)
{
    TPageEntry entry{};
    if (!FrameEntry(sprite, subimage, &entry))
        return;
    const SoftParticleSystem& system = particles->system;
    // Counted first because this form takes all its vertices in one piece. The writing loop must
    // use the same test, or it would write more or fewer quads than were taken.
    int32_t count = 0;
    for (int32_t i = 0; i < system.Count(); ++i)
        count += Drawn(system.flags[static_cast<size_t>(i)], system.category[static_cast<size_t>(i)], typeMask, category);
    if (count == 0)
        return;
    BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, entry.page, count * 6);
    if (!v)
        return;
    const Quad q = QuadOf(entry);
    const float depth = DrawBatch_Depth();
    // One colour and alpha for all the particles, where the plain form uses each particle's own.
    const uint32_t word = GR_ColourWord(static_cast<uint32_t>(colour), static_cast<float>(alpha));
    // The corner offsets from a particle are the same for all, so they are scaled once, about the
    // sprite's origin. A negative scale mirrors the quad.
    const float x0 = (entry.xOffset - static_cast<float>(sprite->xOrigin)) * xscale;
    const float y0 = (entry.yOffset - static_cast<float>(sprite->yOrigin)) * yscale;
    const float x1 = x0 + entry.targetWidth * xscale;
    const float y1 = y0 + entry.targetHeight * yscale;
    const b2Vec2 offsets[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    // Angles under 0.001 radians, about 0.06 degrees, count as none and the offsets are added
    // directly.
    const bool turned = std::fabs(angle) >= 0.001f;
    const float cs = std::cos(angle);
    const float sn = std::sin(angle);
    for (int32_t i = 0; i < system.Count(); ++i) {
        const size_t k = static_cast<size_t>(i);
        if (!Drawn(system.flags[k], system.category[k], typeMask, category))
            continue;
        const float px = system.position[k].x / scale;
        const float py = system.position[k].y / scale;
        b2Vec2 corners[4];
        for (int32_t c = 0; c < 4; ++c) {
            const b2Vec2 d = offsets[c];
            // With y growing downwards, a positive angle turns the quad counter-clockwise: at 90
            // degrees the offset (10, 0) becomes (0, -10), straight up.
            corners[c] = turned ? b2Vec2(px + d.x * cs + d.y * sn, py - d.x * sn + d.y * cs) : b2Vec2(px + d.x, py + d.y);
        }
        WriteQuad(v, corners, q, word, depth);
        v += 6;
    }
}
