/*
 * Draws the particles of a system as sprite frames or as shapes. ParticleSystem_Draw picks the
 * direction of the walk and DrawRange does the work for each particle: it adds the wiggles, sets
 * the blend mode and chooses between sprite, replacement image and built-in texture. The two shape
 * tables must be filled by Particle_CreateTextures and Particle_FindShapeOverrides beforehand,
 * because a shape with neither image draws nothing.
 */
#include "ParticleDraw.h"

#include "ParticleSystems.h"
#include "ParticleTypes.h"
#include "ParticleUpdate.h"

#include "CSprite.h"
#include "Embedded.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "SpriteDraw.h"
#include "SpriteRegistry.h"
#include "TPageEntryHandles.h"
#include "TextureEmitters.h"
#include "TextureGroups.h"
#include "VertexBuilder.h"

#include <cmath>
#include <cstdlib>

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr int32_t kBlendNormal = 0;
constexpr int32_t kBlendAdditive = 1;

// The position in this list is the shape number that types store, and it also picks the embedded
// image, so the order must not change.
const char* const kShapeNames[kParticleShapeCount] = {
    "pt_shape_pixel", "pt_shape_disk",  "pt_shape_square",    "pt_shape_line",  "pt_shape_star",
    "pt_shape_circle", "pt_shape_ring", "pt_shape_sphere",    "pt_shape_flare", "pt_shape_spark",
    "pt_shape_explosion", "pt_shape_cloud", "pt_shape_smoke", "pt_shape_snow",
};

// These textures belong to this code and are destroyed in Particle_FreeTextures; the override
// pointers below are only borrowed from the game data.
GPUTexture* g_shapeTextures[kParticleShapeCount] = {};
const EmbeddedImage* g_shapeOverrides[kParticleShapeCount] = {};

// Six vertices of the shape's 64 x 64 square about the particle's whole-pixel position.
void DrawShapeQuad(GPUTexture* texture, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                   float alpha)
{
    auto* v = static_cast<VertexTextured*>(
        VertexBuilder_AllocVerts(kPrimTriangleList, texture, kVertexFormatTextured, 6));
    if (v == nullptr)
        return;
    // Truncation goes towards zero, so 3.7 becomes 3 and -3.7 becomes -3.
    const float cx = std::trunc(x);
    const float cy = std::trunc(y);
    // Half of the 64-pixel side: an xscale of 0.5 gives 16, a quad 32 pixels wide.
    const float hx = 32.0f * xscale;
    const float hy = 32.0f * yscale;
    const float dx[4] = {-hx, hx, hx, -hx};
    const float dy[4] = {-hy, -hy, hy, hy};
    const float u[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    const float w[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    float px[4];
    float py[4];
    if (std::fabs(angle) < 0.0001f) {
        for (int i = 0; i < 4; ++i) {
            px[i] = cx + dx[i];
            py[i] = cy + dy[i];
        }
    } else {
        const float a = angle * kDegToRad;
        const float c = std::cos(a);
        const float s = std::sin(a);
        for (int i = 0; i < 4; ++i) {
            // With y pointing down, positive angles turn anticlockwise on screen. At 90 degrees
            // the top-left corner (-32, -32) lands at (-32, 32), the bottom left.
            px[i] = cx + dx[i] * c + dy[i] * s;
            py[i] = cy - dx[i] * s + dy[i] * c;
        }
    }
    const float z = GR_GetDrawDepth();
    const uint32_t word = GR_ColourWord(colour, alpha);
    // Two triangles, 0-1-2 and 2-3-0, share the diagonal between corners 0 and 2.
    static constexpr int kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int k = 0; k < 6; ++k) {
        const int i = kOrder[k];
        v[k] = VertexTextured{u[i], w[i], word, px[i], py[i], z};
    }
}

// Draws particles first, first + step, ... up to (not including) end.
void DrawRange(const CParticleSystem& ps, int32_t first, int32_t end, int32_t step)
{
    bool additive = false;
    // Testing for inequality lets one loop run both ways. An empty system gives 0 to 0 or -1 to
    // -1, and nothing is drawn.
    for (int32_t i = first; i != end; i += step) {
        const CParticle& p = *ps.particles[i];
        // Ends the whole walk, not just this particle, whereas a missing type only skips one. The
        // division by life further down relies on this test.
        if (p.life <= 0)
            break;
        const CParticleType* t = ParticleType_Get(p.type);
        if (t == nullptr)
            continue;
        CSprite* sprite = Sprite_Exists(t->sprite) ? Sprite_Data(t->sprite) : nullptr;
        if (sprite == nullptr && (t->shape < 0 || t->shape >= kParticleShapeCount))
            break;
        if (sprite != nullptr && sprite->frameCount <= 0)
            break;
        // Repeats every 16 steps, and the seed keeps particles out of step with each other. Age 5
        // and seed 3 give 11, so 2.75; the size below counts the seed once and gets 8, so 2.0. The
        // 64-bit sum cannot overflow.
        const auto turn = static_cast<float>((p.age + 2 * int64_t{p.seed}) % 16) * 0.25f;
        float angle = t->orientationWiggle * Particle_Triangle(turn) + p.angle;
        if (t->orientationRelative)
            angle += p.direction;
        const auto swell = static_cast<float>((p.age + int64_t{p.seed}) % 16) * 0.25f;
        const float size = t->sizeWiggle * Particle_Triangle(swell) + p.size;
        const float xscale = t->xScale * size;
        const float yscale = t->yScale * size;
        if (static_cast<bool>(t->additive) != additive) {
            additive = t->additive;
            GR_SetBlendMode(additive ? kBlendAdditive : kBlendNormal);
        }
        const float x = p.x + ps.x;
        const float y = p.y + ps.y;
        if (sprite != nullptr) {
            int64_t frame = p.startFrame;
            // Stretching spreads the frames over the life: at age 10 of 40 with 8 frames it adds
            // 2. Otherwise one frame passes per step of age.
            if (t->animate && t->stretch)
                frame += int64_t{p.age} * sprite->frameCount / p.life;
            else if (t->animate)
                frame += p.age;
            Sprite_Draw(sprite, static_cast<double>(frame), x, y, xscale, yscale, angle, p.colour, p.alpha);
            continue;
        }
        TPageEntry entry{};
        const EmbeddedImage* image = g_shapeOverrides[t->shape];
        // This call takes radians, while Sprite_Draw and DrawShapeQuad are given degrees. If the
        // entry cannot be fetched, the built-in texture is used.
        if (image != nullptr && TPageEntryHandle_Get(image->entry, &entry))
            GR_Texture_DrawEntryExt(&entry, 32.0f, 32.0f, x, y, xscale, yscale, angle * kDegToRad, p.colour, p.alpha);
        else if (g_shapeTextures[t->shape] != nullptr)
            DrawShapeQuad(g_shapeTextures[t->shape], x, y, xscale, yscale, angle, p.colour, p.alpha);
    }
    // Runs after an early break as well, so additive blending never leaks into what is drawn next.
    GR_SetBlendMode(kBlendNormal);
}

} // namespace

void Particle_CreateTextures()
{
    // Only empty slots are loaded, so a repeated call keeps existing textures and tries again
    // where loading gave null.
    for (int32_t n = 0; n < kParticleShapeCount; ++n)
        if (g_shapeTextures[n] == nullptr)
            g_shapeTextures[n] = Embedded_LoadTexture(n + 1);
}

void Particle_FreeTextures()
{
    for (int32_t n = 0; n < kParticleShapeCount; ++n) {
        if (g_shapeTextures[n] != nullptr) {
            // The vertex builder must let go of the texture before it is destroyed, or it could
            // keep a pointer to freed memory.
            VertexBuilder_ForgetTexture(g_shapeTextures[n]);
            GPUTexture_Destroy(g_shapeTextures[n]);
        }
        g_shapeTextures[n] = nullptr;
        // The game file's images go with the game data after this.
        g_shapeOverrides[n] = nullptr;
    }
}

void Particle_FindShapeOverrides()
{
    for (int32_t n = 0; n < kParticleShapeCount; ++n) {
        const EmbeddedImage* image = EmbeddedImage_Find(kShapeNames[n], true);
        // An image without a texture-page entry has nothing to draw: the built-in shape stays.
        g_shapeOverrides[n] = image != nullptr && TPageEntryHandle_Valid(image->entry) ? image : nullptr;
    }
}

GPUTexture* Particle_ShapeTexture(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapeTextures[shape] : nullptr;
}

const EmbeddedImage* Particle_ShapeOverride(int32_t shape)
{
    return shape >= 0 && shape < kParticleShapeCount ? g_shapeOverrides[shape] : nullptr;
}

void ParticleSystem_Draw(int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr)
        return;
    // The backward walk starts at the last particle and uses -1 as its end, so index 0 is still
    // drawn.
    if (ps->drawOldToNew)
        DrawRange(*ps, 0, ps->particleCount, 1);
    else
        DrawRange(*ps, ps->particleCount - 1, -1, -1);
}

void ParticleSystem_DrawElement(int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps != nullptr && ps->automaticDraw)
        ParticleSystem_Draw(system);
}

void ParticleSystem_DrawAtDepth(float depth)
{
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        const CParticleSystem* ps = ParticleSystem_Get(i);
        if (ps != nullptr && ps->automaticDraw && std::fabs(ps->depth - depth) < 0.01f)
            ParticleSystem_Draw(i);
    }
}
