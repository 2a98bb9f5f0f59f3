// Sprite and background draws over the renderer's emitters.
#include "SpriteDraw.h"

#include "BackgroundImage.h"
#include "CBackground.h"
#include "CInstance.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "Console.h"
#include "DrawEmitters.h"
#include "InstanceServices.h"
#include "ProfilerProbe.h"
#include "SpriteDrawBuiltins.h"
#include "SpriteFrames.h"
#include "VectorDraw.h"

#include <algorithm>
#include <cmath>

// Turns sprite and background draw requests into calls on this table of renderer hooks. A sprite
// draw typically rejects unusable input, wraps the frame number, tests visibility, finds the
// frame's texture source and hands it to the hook, while skeleton and vector sprites branch off to
// their own drawing code. A hook may be unset, which counts as a refused draw. Sprite draws report
// a refusal on the console, whereas background draws return it to the caller. Skeleton draws on
// behalf of an instance also depend on CurrentDrawInstance being set around them.
DrawEmitterHooks DrawEmitters;

// The emitters take radians, while skeleton and vector drawing receive the angle in degrees, so
// convert only on the way to an emitter. 90 degrees gives about 1.5708.
float DegreesToRadians(float degrees)
{
    return degrees * 3.1415927f / 180.0f;
}

namespace {

// Finds where a frame's pixels are: in an entry if the sprite has entries, otherwise in a texture
// of its own per frame. A page of -1 means nothing was found; the emitter is still called with it
// and decides.
QuadSource SpriteSource(const CSprite* sprite, int32_t frame)
{
    QuadSource source;
    if (SpriteFrames_HasEntries(sprite)) {
        source.hasEntry = SpriteFrames_Entry(sprite, frame, &source.entry);
        source.page = source.hasEntry ? source.entry.page : -1;
        return source;
    }
    const SpriteRuntime* rt = SpriteFrames_Of(sprite);
    // The range check matters for callers of Sprite_FrameSource, whose frame number has not been
    // wrapped here.
    source.page = rt && frame >= 0 && frame < rt->textureCount ? rt->textures[frame] : -1;
    return source;
}

// Falls back to the background's own texture when it has no entry. The background must not be
// null.
QuadSource BackgroundSource(const CBackground* background)
{
    QuadSource source;
    source.hasEntry = BackgroundImage_Entry(background, &source.entry);
    source.page = source.hasEntry ? source.entry.page : background->texture;
    return source;
}

// Drawn is false both when the hook is unset and when the emitter declined. Culled sprites return
// before this point and print nothing.
void Refused(const CSprite* sprite, bool drawn)
{
    if (!drawn)
        OutputConsole->Output("Error attempting to draw sprite %s\n", sprite->name ? sprite->name : "");
}

// Rounds down, so -0.5 becomes frame -1 before wrapping, where TruncFrame makes it 0. Explicit
// frame numbers from Sprite_Draw come through here.
int32_t FloorFrame(double frame, int32_t count)
{
    const double f = std::floor(frame);
    // NaN, infinity and values too large for 32 bits fall back to frame 0, since casting them
    // would be undefined.
    const int32_t n = std::isfinite(f) && std::fabs(f) < 2.0e9 ? static_cast<int32_t>(f) : 0;
    return WrapFrameIndex(n, count);
}

// Rounds towards zero; the instance draws use it for the number from UpdateImageNumber.
int32_t TruncFrame(double frame, int32_t count)
{
    const int32_t n = std::isfinite(frame) && std::fabs(frame) < 2.0e9 ? static_cast<int32_t>(frame) : 0;
    return WrapFrameIndex(n, count);
}

// Step 6 of a culled draw: inside the cull rectangle grown by r, or drawn anyway
// under a perspective camera.
bool Visible(float r, float x, float y)
{
    int32_t cull[4];
    // With no cull rectangle to compare against, everything counts as visible.
    if (!DrawEmitters.cullRect || !DrawEmitters.cullRect(cull))
        return true;
    // The array is read as left, top, right, bottom. With left = 0 and r = 20, a sprite at x = -15
    // is 15 outside and still drawn, while one at x = -25 is culled.
    const bool inside = r >= cull[1] - y && r >= y - cull[3] && r >= cull[0] - x && r >= x - cull[2];
    // The camera is asked only once the rectangle test has failed.
    return inside || (DrawEmitters.perspectiveCamera && DrawEmitters.perspectiveCamera());
}

// An unset query reads as false, so each flag is optional for the renderer.
bool Flag(bool (*query)())
{
    return query && query();
}

// Chooses the drawing code by sprite kind. The frame must already be wrapped and the visibility
// settled, as neither is checked here.
void DrawBitmapExt(CSprite* sprite, int32_t n, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha)
{
    if (sprite->kind == kSpriteKindSkeleton) {
        // A skeleton sprite whose skeleton is missing draws nothing and prints no message.
        if (auto* skeleton = static_cast<CSkeletonSprite*>(sprite->skeleton))
            skeleton->Draw(static_cast<float>(n), x, y, xscale, yscale, angle, colour, alpha);
        return;
    }
    if (sprite->kind == kSpriteKindVector)
        VectorDraw_Frame(sprite, n, static_cast<float>(sprite->xOrigin), static_cast<float>(sprite->yOrigin), x, y,
                         xscale, yscale, angle, colour, alpha);
    // Vector sprites, already drawn above, leave here along with unknown kinds.
    if (sprite->kind != kSpriteKindBitmap)
        return;
    const bool drawn = DrawEmitters.drawExt &&
                       DrawEmitters.drawExt(SpriteSource(sprite, n), static_cast<float>(sprite->xOrigin),
                                            static_cast<float>(sprite->yOrigin), x, y, xscale, yscale,
                                            DegreesToRadians(angle), colour, alpha);
    Refused(sprite, drawn);
}

void DrawBitmapSimple(CSprite* sprite, int32_t n, float x, float y)
{
    if (sprite->kind == kSpriteKindSkeleton) {
        if (auto* skeleton = static_cast<CSkeletonSprite*>(sprite->skeleton))
            skeleton->Draw(static_cast<float>(n), x, y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
        return;
    }
    if (sprite->kind == kSpriteKindVector)
        VectorDraw_Frame(sprite, n, static_cast<float>(sprite->xOrigin), static_cast<float>(sprite->yOrigin), x, y,
                         1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f);
    if (sprite->kind != kSpriteKindBitmap)
        return;
    // The plain emitter has no origin parameter, so the origin is subtracted here: position 100
    // with origin 16 draws from 84. The extended emitter gets the origin separately, because scale
    // and rotation act around it.
    const bool drawn = DrawEmitters.draw && DrawEmitters.draw(SpriteSource(sprite, n), x - sprite->xOrigin,
                                                              y - sprite->yOrigin);
    Refused(sprite, drawn);
}

// Skeleton draws of an instance's sprite pose that instance's own skeleton.
class DrawnInstance {
public:
    // For other sprite kinds the guard does nothing, so CurrentDrawInstance keeps its value
    // through bitmap and vector draws.
    DrawnInstance(const CSprite* sprite, CInstance* instance) : m_set(sprite->kind == kSpriteKindSkeleton)
    {
        if (m_set)
            CurrentDrawInstance = instance;
    }
    // Resets to null instead of restoring an earlier value, so these guards must not be nested.
    ~DrawnInstance()
    {
        if (m_set)
            CurrentDrawInstance = nullptr;
    }
    // A copied guard would clear the current instance while the original was still in use.
    DrawnInstance(const DrawnInstance&) = delete;
    DrawnInstance& operator=(const DrawnInstance&) = delete;

private:
    bool m_set;
};

// Skeleton sprites are never culled here: their pose, not the sprite's cull radius, determines
// what they cover.
bool ScaledVisible(const CSprite* sprite, float x, float y, float xscale, float yscale)
{
    if (Flag(DrawEmitters.mode3D) || Flag(DrawEmitters.noCull) || sprite->kind == kSpriteKindSkeleton)
        return true;
    // The larger magnitude of the two scales gives a radius that holds at any rotation. Radius 10
    // with scales -3 and 1 becomes 30; without the absolute values the mirrored axis would be
    // lost.
    const float r = static_cast<float>(sprite->cullRadius) * std::max(std::fabs(xscale), std::fabs(yscale));
    return Visible(r, x, y);
}

// The variant for draws without scaling. Unlike ScaledVisible, it does not ask for the 3D mode.
bool UnscaledVisible(const CSprite* sprite, float x, float y)
{
    if (Flag(DrawEmitters.noCull) || sprite->kind == kSpriteKindSkeleton)
        return true;
    return Visible(static_cast<float>(sprite->cullRadius), x, y);
}

} // namespace

void Sprite_Draw(CSprite* sprite, double frame, float x, float y, float xscale, float yscale, float angle,
                 uint32_t colour, float alpha)
{
    ProfileScope profile(kProfileEngine, kStageSpriteDraw);
    // Besides skipping empty sprites, this keeps a zero count away from the frame wrapping.
    if (!sprite || sprite->frameCount <= 0)
        return;
    const int32_t n = FloorFrame(frame, sprite->frameCount);
    if (!ScaledVisible(sprite, x, y, xscale, yscale))
        return;
    DrawBitmapExt(sprite, n, x, y, xscale, yscale, angle, colour, alpha);
}

// Lets a caller look up a frame's source once and pass it to Sprite_DrawFrom. The frame is not
// wrapped.
QuadSource Sprite_FrameSource(const CSprite* sprite, int32_t frame)
{
    return SpriteSource(sprite, frame);
}

// Draws a source the caller already has, skipping the frame lookup. Null, frame count and sprite
// kind are not checked, so the caller must pass a bitmap sprite.
void Sprite_DrawFrom(CSprite* sprite, const QuadSource& source, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha)
{
    ProfileScope profile(kProfileEngine, kStageSpriteDraw);
    if (!ScaledVisible(sprite, x, y, xscale, yscale))
        return;
    Refused(sprite, DrawEmitters.drawExt && DrawEmitters.drawExt(source, static_cast<float>(sprite->xOrigin),
                                                                 static_cast<float>(sprite->yOrigin), x, y, xscale,
                                                                 yscale, DegreesToRadians(angle), colour, alpha));
}

void Sprite_DrawInstance(CSprite* sprite, CInstance* instance)
{
    ProfileScope profile(kProfileEngine, kStageSpriteDraw);
    if (!sprite || !instance || sprite->frameCount <= 0)
        return;
    // UpdateImageNumber is called before the visibility test, so it also runs for instances that
    // are then culled. Sprite_DrawInstanceSimple calls it only for visible ones.
    const int32_t n = TruncFrame(instance->UpdateImageNumber(), sprite->frameCount);
    if (!ScaledVisible(sprite, instance->x, instance->y, instance->imageXScale, instance->imageYScale))
        return;
    // Must stay in scope across the draw below, since the skeleton code reads the current instance
    // while posing.
    const DrawnInstance drawn(sprite, instance);
    DrawBitmapExt(sprite, n, instance->x, instance->y, instance->imageXScale, instance->imageYScale,
                  instance->imageAngle, instance->imageBlend, instance->imageAlpha);
}

void Sprite_DrawSimple(CSprite* sprite, int32_t frame, float x, float y)
{
    ProfileScope profile(kProfileEngine, kStageSpriteDrawSimple);
    if (!sprite || sprite->frameCount <= 0)
        return;
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    if (!UnscaledVisible(sprite, x, y))
        return;
    DrawBitmapSimple(sprite, n, x, y);
}

// Uses only the instance's position and frame; its scale, angle, blend and alpha are ignored.
void Sprite_DrawInstanceSimple(CSprite* sprite, CInstance* instance)
{
    ProfileScope profile(kProfileEngine, kStageSpriteDrawSimple);
    if (!sprite || !instance || !UnscaledVisible(sprite, instance->x, instance->y) || sprite->frameCount <= 0)
        return;
    const DrawnInstance drawn(sprite, instance);
    DrawBitmapSimple(sprite, TruncFrame(instance->UpdateImageNumber(), sprite->frameCount), instance->x, instance->y);
}

// Only bitmaps have a rectangle of pixels to cut from, so other kinds are left out silently. There
// is no culling on this path, and the angle is fixed at 0.
void Sprite_DrawPart(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                     float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    if (!sprite || sprite->frameCount <= 0 || sprite->kind != kSpriteKindBitmap)
        return;
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    Refused(sprite, DrawEmitters.drawPart && DrawEmitters.drawPart(SpriteSource(sprite, n), left, top, width, height,
                                                                   x, y, xscale, yscale, 0.0f, colour, alpha));
}

// Does the checks and the frame wrapping that Sprite_DrawGeneralFrom leaves to its caller.
void Sprite_DrawGeneral(CSprite* sprite, int32_t frame, float left, float top, float width, float height, float x,
                        float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                        uint32_t c4, float alpha)
{
    if (!sprite || sprite->frameCount <= 0 || sprite->kind != kSpriteKindBitmap)
        return;
    Sprite_DrawGeneralFrom(sprite, SpriteSource(sprite, WrapFrameIndex(frame, sprite->frameCount)), left, top, width,
                           height, x, y, xscale, yscale, angle, c1, c2, c3, c4, alpha);
}

void Sprite_DrawGeneralFrom(CSprite* sprite, const QuadSource& source, float left, float top, float width,
                            float height, float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                            uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    // Converted once: the same radians serve the culling below and the emitter.
    const float a = DegreesToRadians(angle);
    const float s = std::sin(a);
    const float c = std::cos(a);
    // The centre keeps the signed larger scale; the radius takes the larger
    // magnitude, so mirrored parts are not culled while visible.
    const float m = std::max(xscale, yscale);
    // Finds the centre of the rotated part from its top left corner. A 64 by 32 part at (100, 100)
    // with scale 1 and angle 0 has its centre at (132, 116); at 90 degrees it moves to about (116,
    // 68), because the width then runs upwards.
    const float cx = x + (c * width / 2 + s * height / 2) * m;
    const float cy = y - (s * width / 2 - c * height / 2) * m;
    // Half the diagonal, so the circle encloses the part at any angle. For 64 by 32 at scale 1
    // that is about 35.8.
    const float r = std::sqrt(width * width + height * height) * std::max(std::fabs(xscale), std::fabs(yscale)) / 2;
    if (!Flag(DrawEmitters.noCull) && !Visible(r, cx, cy))
        return;
    Refused(sprite, DrawEmitters.drawGeneral &&
                        DrawEmitters.drawGeneral(source, left, top, width, height, x, y, xscale, yscale, a, c1, c2,
                                                 c3, c4, alpha));
}

void Sprite_DrawStretched(CSprite* sprite, int32_t frame, float x, float y, float width, float height,
                          uint32_t colour, float alpha)
{
    // The sprite's own size must be positive because it is divided by below, and an empty target
    // has nothing to show.
    if (!sprite || sprite->frameCount <= 0 || sprite->kind == kSpriteKindSkeleton || width <= 0 || height <= 0 ||
        sprite->width <= 0 || sprite->height <= 0)
        return;
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    if (sprite->kind == kSpriteKindVector) {
        // The origin is passed as 0, so x and y are the top left corner of the target. A sprite 50
        // wide stretched to 200 gets scale 4.
        VectorDraw_Frame(sprite, n, 0.0f, 0.0f, x, y, width / sprite->width, height / sprite->height, 0.0f, colour,
                         alpha);
        return;
    }
    Refused(sprite, DrawEmitters.drawExt &&
                        DrawEmitters.drawExt(SpriteSource(sprite, n), 0.0f, 0.0f, x, y, width / sprite->width,
                                             height / sprite->height, 0.0f, colour, alpha));
}

// No visibility test is made, because the tiles can cover far more than one sprite's radius.
// Skeleton sprites cannot be tiled and are skipped.
void Sprite_DrawTiled(CSprite* sprite, int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                      bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight, uint32_t colour,
                      float alpha)
{
    if (!sprite || sprite->frameCount <= 0 || sprite->kind == kSpriteKindSkeleton)
        return;
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    if (sprite->kind == kSpriteKindVector) {
        VectorDraw_Tiled(sprite, n, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop, areaWidth, areaHeight,
                         colour, alpha);
        return;
    }
    Refused(sprite, DrawEmitters.drawTiled &&
                        DrawEmitters.drawTiled(SpriteSource(sprite, n), static_cast<float>(sprite->xOrigin),
                                               static_cast<float>(sprite->yOrigin), x, y, xscale, yscale, htiled,
                                               vtiled, areaLeft, areaTop, areaWidth, areaHeight, colour, alpha));
}

// Places the four corners freely. Sprites without entries are skipped before the emitter is
// reached, so they produce no console message.
void Sprite_DrawPos(CSprite* sprite, int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                    float x4, float y4, float alpha)
{
    if (!sprite || sprite->frameCount <= 0 || sprite->kind != kSpriteKindBitmap || !SpriteFrames_HasEntries(sprite))
        return;
    const int32_t n = WrapFrameIndex(frame, sprite->frameCount);
    Refused(sprite, DrawEmitters.drawPos && DrawEmitters.drawPos(SpriteSource(sprite, n), x1, y1, x2, y2, x3, y3, x4,
                                                                 y4, 0xFFFFFF, alpha));
}

// True only if a hook is set and it accepted the draw. The background must not be null, here and
// in the functions below.
bool Background_Draw(const CBackground* background, float x, float y)
{
    return DrawEmitters.draw && DrawEmitters.draw(BackgroundSource(background), x, y);
}

// The origin is passed as 0, 0, so scaling and rotation act around the point x, y.
bool Background_DrawExt(const CBackground* background, float x, float y, float xscale, float yscale, float angle,
                        uint32_t colour, float alpha)
{
    return DrawEmitters.drawExt && DrawEmitters.drawExt(BackgroundSource(background), 0.0f, 0.0f, x, y, xscale,
                                                        yscale, DegreesToRadians(angle), colour, alpha);
}

bool Background_DrawStretched(const CBackground* background, float x, float y, float width, float height,
                              uint32_t colour, float alpha)
{
    // Guards the divisions below. The false returned here looks the same to the caller as a
    // refusal by the emitter.
    if (width <= 0 || height <= 0 || background->width <= 0 || background->height <= 0)
        return false;
    return DrawEmitters.drawExt &&
           DrawEmitters.drawExt(BackgroundSource(background), 0.0f, 0.0f, x, y, width / background->width,
                                height / background->height, 0.0f, colour, alpha);
}

// The part is measured in left, top, width and height and scaled on the way out; rotation is fixed
// at 0.
bool Background_DrawPart(const CBackground* background, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, uint32_t colour, float alpha)
{
    return DrawEmitters.drawPart && DrawEmitters.drawPart(BackgroundSource(background), left, top, width, height, x,
                                                          y, xscale, yscale, 0.0f, colour, alpha);
}

// Unlike the sprite version this does no culling, so the emitter also receives parts outside the
// view.
bool Background_DrawGeneral(const CBackground* background, float left, float top, float width, float height, float x,
                            float y, float xscale, float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3,
                            uint32_t c4, float alpha)
{
    return DrawEmitters.drawGeneral &&
           DrawEmitters.drawGeneral(BackgroundSource(background), left, top, width, height, x, y, xscale, yscale,
                                    DegreesToRadians(angle), c1, c2, c3, c4, alpha);
}

// The tiling itself is left to the emitter; only the texture source and the zero origin are added
// here.
bool Background_DrawTiled(const CBackground* background, float x, float y, float xscale, float yscale, bool htiled,
                          bool vtiled, float areaLeft, float areaTop, float areaWidth, float areaHeight,
                          uint32_t colour, float alpha)
{
    return DrawEmitters.drawTiled &&
           DrawEmitters.drawTiled(BackgroundSource(background), 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled,
                                  areaLeft, areaTop, areaWidth, areaHeight, colour, alpha);
}
