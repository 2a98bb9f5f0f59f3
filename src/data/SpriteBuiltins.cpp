// The sprite_* built-ins: queries, changes, creation from files and grabs,
// copies, saving and texture residency. Image work goes through the drawing
// code's services; without them the registries' own answers stand.
#include "ArgGetters.h"
#include "CInstance.h"
#include "CSprite.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"
#include "SpriteBuiltins.h"
#include "SpriteRegistry.h"

#include <cstdio>

namespace {

// Carries out the script calls on sprites. A call enters through the row table near the end, turns
// its index into a CSprite through the registry, checks the sprite's kind, and then reads or
// changes the record or hands the image work to an optional hook. Grabbed and rendered images pass
// through small helpers that use them and then release them. Changes that can move a collision box
// finish with Sprite_RefreshInstances, which marks the instances of the current room that show the
// sprite or use it as a mask. Residency calls share one path for prefetch and flush, chosen by an
// enum.
const ResourceBuiltinHooks& Services()
{
    return ResourceBuiltinServices;
}

// Gives null for an index without a sprite, so callers test the pointer before using it.
CSprite* SpriteArg(const ScriptValue* args, int32_t i)
{
    return Sprite_Data(ArgAsInt32(args, i));
}

// Queries: the sprite of argument 0, or -1 for a missing one.
template <class Field>
void Query(ScriptValue* result, ScriptValue* args, Field field)
{
    // The field is read through a callable, so the null test is written once for the whole family
    // of getters.
    const CSprite* sprite = SpriteArg(args, 0);
    // The cast brings integer and floating fields to one type, matching the -1.0 of the other
    // branch.
    Resource_ReturnNumber(result, sprite ? static_cast<double>(field(*sprite)) : -1.0);
}

// Stamps out one built-in with the common signature around Query. The expression sees the sprite
// as s; flags are written as "? 1 : 0" so that scripts get a number. The macro is undefined again
// after the list.
#define SPRITE_QUERY(fn, expression)                                                                       \
    void fn(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)                       \
    {                                                                                                      \
        Query(result, args, [](const CSprite& s) { return expression; });                                 \
    }

SPRITE_QUERY(F_SpriteGetNumber, s.frameCount)
SPRITE_QUERY(F_SpriteGetWidth, s.width)
SPRITE_QUERY(F_SpriteGetHeight, s.height)
SPRITE_QUERY(F_SpriteGetXOffset, s.xOrigin)
SPRITE_QUERY(F_SpriteGetYOffset, s.yOrigin)
SPRITE_QUERY(F_SpriteGetBBoxMode, s.bboxMode)
SPRITE_QUERY(F_SpriteGetBBoxLeft, s.bboxLeft)
SPRITE_QUERY(F_SpriteGetBBoxRight, s.bboxRight)
SPRITE_QUERY(F_SpriteGetBBoxTop, s.bboxTop)
SPRITE_QUERY(F_SpriteGetBBoxBottom, s.bboxBottom)
SPRITE_QUERY(F_SpriteGetPrecise, s.precise ? 1 : 0)
SPRITE_QUERY(F_SpriteGetTransparent, s.transparent ? 1 : 0)
SPRITE_QUERY(F_SpriteGetSmooth, s.smooth ? 1 : 0)
SPRITE_QUERY(F_SpriteGetPreload, s.preload ? 1 : 0)

#undef SPRITE_QUERY

void F_SpriteExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Goes by the registry's own test, so a missing sprite is an ordinary false and nothing is
    // logged.
    Resource_ReturnTruth(result, Sprite_Exists(ArgAsInt32(args, 0)));
}

void F_SpriteName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Sprite_Name(ArgAsInt32(args, 0)));
}

void F_SpriteGetSpeed(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    // A missing sprite is only noted on the debug output; the script goes on and receives -1.
    if (!sprite)
        ResourceDebugLine("Sprite id %d not found\n", index);
    Resource_ReturnNumber(result, sprite ? sprite->playbackSpeed : -1.0);
}

void F_SpriteGetSpeedType(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        ResourceDebugLine("Sprite id %d not found\n", index);
    // The integer type is widened to double by the conditional, because the other branch is -1.0.
    Resource_ReturnNumber(result, sprite ? sprite->speedType : -1.0);
}

void F_SpriteSetSpeed(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    // Both fields stay as they were for a missing sprite. Arguments 1 and 2 are converted only
    // after this test.
    if (!sprite) {
        ResourceDebugLine("Sprite id %d not found\n", index);
        return;
    }
    // Value and type are stored together, since a speed is read back through two separate queries.
    // No instance is refreshed, as neither field is part of the box.
    sprite->playbackSpeed = ArgAsFloat(args, 1);
    sprite->speedType = ArgAsInt32(args, 2);
}

// Answers a constant 0 and reads none of its arguments.
void F_SpriteGetTPE(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, 0.0);
}

// Serves both the two-argument and the three-argument name, which is possible because it ignores
// its arguments and answers 0.
void F_SpriteSetCacheSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, 0.0);
}

void F_SpriteSetOffset(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    sprite->xOrigin = ArgAsInt32(args, 1);
    sprite->yOrigin = ArgAsInt32(args, 2);
    // The origin is where an instance's position falls within the sprite, so moving it shifts the
    // boxes of instances already placed; without this they would keep the old ones.
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBBoxMode(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    const int32_t mode = ArgAsInt32(args, 1);
    // Accepts modes 0, 1 and 2. A mode outside that range or equal to the current one changes
    // nothing: with mode 0 stored, 3 and 0 are both ignored, while 2 is stored and triggers the
    // recomputation.
    if (mode >= 0 && mode < 3 && mode != sprite->bboxMode) {
        sprite->bboxMode = mode;
        // The mode is stored first because the hook receives only the sprite and has to find the
        // new mode there.
        if (Services().spriteRecomputeBoundingBox)
            Services().spriteRecomputeBoundingBox(sprite);
    }
    Sprite_RefreshInstances(index);
}

void F_SpriteSetBBox(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    // The script's order is left, top, right, bottom. The getters and setters use the same four
    // fields, so a manual box reads back as it was set.
    const int32_t left = ArgAsInt32(args, 1);
    const int32_t top = ArgAsInt32(args, 2);
    const int32_t right = ArgAsInt32(args, 3);
    const int32_t bottom = ArgAsInt32(args, 4);
    // Only a manual box takes edges from the game.
    if (sprite->bboxMode == 2) {
        sprite->bboxLeft = left;
        sprite->bboxTop = top;
        sprite->bboxRight = right;
        sprite->bboxBottom = bottom;
    }
    // Reached in the other modes too; the edges are then unchanged and the instances merely work
    // out the same box again.
    Sprite_RefreshInstances(index);
}

void F_SpriteSetPrecise(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const bool precise = Resource_ArgFlag(args, 1);
    CSprite* sprite = Sprite_Data(index);
    if (!sprite)
        return;
    // A sprite that is not a bitmap cannot have masks built here, so it must already bring stored
    // ones before it may become precise. Turning precise off is allowed in any case.
    if (precise && sprite->kind != kSpriteKindBitmap && sprite->storedMaskCount == 0) {
        ReportResourceError(
            "sprite_set_precise: can't set precise collision on vector sprite with no collision masks generated");
        return;
    }
    // Setting the value it already has skips the rebuild. A real change rebuilds masks for bitmaps
    // only; other kinds just switch the flag and go on with their stored masks.
    if (sprite->precise != precise) {
        sprite->precise = precise;
        if (sprite->kind == kSpriteKindBitmap && Services().spriteRebuildMasks)
            Services().spriteRebuildMasks(sprite);
    }
    Sprite_RefreshInstances(index);
}

void F_SpriteCollisionMask(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    // Without a frame there is nothing to build a mask from, so an empty sprite is left alone
    // without a report.
    if (!sprite || sprite->frameCount < 1)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_collision_mask: not supported for vector sprites");
        return;
    }
    // Argument 1 chooses separate masks, 2 is the box mode, 3 to 6 are the edges in the order
    // left, top, right, bottom, 7 is the mask kind and 8 the tolerance, which makes the nine of
    // the row table.
    const bool separate = Resource_ArgFlag(args, 1);
    const int32_t mode = ArgAsInt32(args, 2);
    const int32_t left = ArgAsInt32(args, 3);
    const int32_t top = ArgAsInt32(args, 4);
    const int32_t right = ArgAsInt32(args, 5);
    const int32_t bottom = ArgAsInt32(args, 6);
    const int32_t kind = ArgAsInt32(args, 7);
    // Moves the low eight bits of the argument into the top byte: 1 becomes 0x01000000 and 255
    // becomes 0xFF000000. The cast to unsigned comes first so that the shift cannot overflow a
    // signed value.
    const uint32_t tolerance = static_cast<uint32_t>(ArgAsInt32(args, 8)) << 24;
    // Set before the hook runs, so the hook sees a precise sprite. It stays set even when no hook
    // is installed.
    sprite->precise = true;
    if (Services().spriteGenerateMasks)
        Services().spriteGenerateMasks(sprite, separate, mode, left, top, right, bottom, kind, tolerance);
    Sprite_RefreshInstances(sprite->index);
}

void F_SpriteSetAlphaFromSprite(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    const CSprite* source = SpriteArg(args, 1);
    if (!sprite || !source)
        return;
    // The sprite to change is checked before the source, so when neither is a bitmap the report
    // names the sprite to change. One report is made at most.
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is "
                            "a vector sprite");
        return;
    }
    if (source->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
                            "transparency from is a vector sprite");
        return;
    }
    if (Services().spriteSetAlphaFromSprite)
        Services().spriteSetAlphaFromSprite(sprite, source);
}

// Creation and replacement from files and addresses.

void F_SpriteAdd(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Stands as the answer for argument counts that neither branch takes, such as 7.
    Resource_ReturnNumber(result, -1.0);
    if (argc == 6) {
        // The short form has two flags only: its arguments 2 and 3 fill the middle two of the four
        // flags, and the first and last are fixed to false. The origin therefore sits at 4 and 5,
        // against 6 and 7 in the long form.
        Resource_ReturnNumber(result, Sprite_Add(ArgAsString(args, 0), ArgAsInt32(args, 1), false,
                                                 Resource_ArgFlag(args, 2), Resource_ArgFlag(args, 3), false,
                                                 ArgAsInt32(args, 4), ArgAsInt32(args, 5)));
    } else if (argc >= 8) {
        // Here all four flags come from the script, as arguments 2 to 5. Arguments past the eighth
        // are not read.
        Resource_ReturnNumber(result, Sprite_Add(ArgAsString(args, 0), ArgAsInt32(args, 1), Resource_ArgFlag(args, 2),
                                                 Resource_ArgFlag(args, 3), Resource_ArgFlag(args, 4),
                                                 Resource_ArgFlag(args, 5), ArgAsInt32(args, 6), ArgAsInt32(args, 7)));
    }
}

void F_SpriteReplace(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Three answers are possible: -1 when nothing was tried (no such sprite, or a count other than
    // 7 or 9), otherwise true or false for the outcome of the replacement.
    Resource_ReturnNumber(result, -1.0);
    const int32_t index = ArgAsInt32(args, 0);
    if (!Sprite_Exists(index) || (argc != 7 && argc != 9))
        return;
    bool replaced = false;
    if (argc == 7) {
        // Shares its layout with the short form of adding, one place later because of the leading
        // index. The two fixed flags are true here, where adding passes false.
        replaced = Sprite_Replace(index, ArgAsString(args, 1), ArgAsInt32(args, 2), true, Resource_ArgFlag(args, 3),
                                  Resource_ArgFlag(args, 4), true, ArgAsInt32(args, 5), ArgAsInt32(args, 6));
    } else {
        replaced = Sprite_Replace(index, ArgAsString(args, 1), ArgAsInt32(args, 2), Resource_ArgFlag(args, 3),
                                  Resource_ArgFlag(args, 4), Resource_ArgFlag(args, 5), Resource_ArgFlag(args, 6),
                                  ArgAsInt32(args, 7), ArgAsInt32(args, 8));
    }
    Resource_ReturnTruth(result, replaced);
}

// Shared by the two names that copy from a sprite file; it reads no argument and answers -1.
void F_SpriteUnsupported(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, -1.0);
    ResourceDebugLine("unsupported function");
}

// Creation from grabs of the screen or a surface.

struct FromImageFlags {
    // The settings that the short and long argument forms are brought down to, so that
    // CreateFromGrab need not know which form was called. Members are filled by position, so their
    // order must match the braces in both creators.
    bool precise, transparent, smooth, preload;
    int32_t xOrigin, yOrigin;
    bool exactCopy;
};

// The new sprite keeps its index whether or not anything was grabbed.
void CreateFromGrab(ScriptValue* result, ResourceImage image, const FromImageFlags& flags, int32_t index)
{
    // Written before the image is tested, so a failed grab still hands the script the index of the
    // empty sprite, which it can use or delete.
    Resource_ReturnNumber(result, index);
    if (!image)
        return;
    CSprite* sprite = Sprite_Data(index);
    if (sprite && Services().spriteFromImage)
        Services().spriteFromImage(sprite, image, flags.precise, flags.transparent, flags.smooth, flags.preload,
                                   flags.xOrigin, flags.yOrigin, flags.exactCopy);
    // Comes after the hook has filled the sprite, and runs even if no hook was there to fill it.
    Sprite_Remark(index);
    // The image belongs to this function from the grab onwards. It is released last, once the hook
    // has finished reading it, and by nobody else on this path.
    if (Services().releaseImage)
        Services().releaseImage(image);
}

// Takes four consecutive arguments from the given position. A null image means that no grab was
// made, and callers pass it on unchecked because the receiving helpers test it.
ResourceImage GrabScreen(const ScriptValue* args, int32_t first)
{
    if (!Services().grabScreen)
        return nullptr;
    return Services().grabScreen(ArgAsInt32(args, first), ArgAsInt32(args, first + 1), ArgAsInt32(args, first + 2),
                                 ArgAsInt32(args, first + 3));
}

// Takes five arguments, one more than the screen version, so whatever follows it in a script call
// sits one place further on.
ResourceImage GrabSurface(const ScriptValue* args, int32_t first)
{
    if (!Services().grabSurface)
        return nullptr;
    return Services().grabSurface(ArgAsInt32(args, first), ArgAsInt32(args, first + 1), ArgAsInt32(args, first + 2),
                                  ArgAsInt32(args, first + 3), ArgAsInt32(args, first + 4));
}

void F_SpriteCreateFromScreen(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // Accepts exactly 8, or 10 and more. With 9 it leaves before a sprite is created, so no index
    // is used up and the result is not written.
    if (argc != 8 && argc < 10)
        return;
    // The index is taken before the grab; CreateFromGrab returns it even when the grab gives
    // nothing.
    const int32_t index = Sprite_CreateEmpty();
    FromImageFlags flags;
    if (argc == 8) {
        const bool transparent = Resource_ArgFlag(args, 4);
        // The short form fixes precise and preload to true and derives the exact copy from the
        // transparency: transparent 1 gives exactCopy false, transparent 0 gives true. The long
        // form below always passes false for it.
        flags = {true, transparent, Resource_ArgFlag(args, 5), true, ArgAsInt32(args, 6), ArgAsInt32(args, 7),
                 !transparent};
    } else {
        flags = {Resource_ArgFlag(args, 4), Resource_ArgFlag(args, 5), Resource_ArgFlag(args, 6),
                 Resource_ArgFlag(args, 7), ArgAsInt32(args, 8), ArgAsInt32(args, 9), false};
    }
    CreateFromGrab(result, GrabScreen(args, 0), flags, index);
}

void F_SpriteCreateFromSurface(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    if (argc < 9)
        return;
    const int32_t index = Sprite_CreateEmpty();
    FromImageFlags flags;
    // Only a count of exactly 11 selects the long form. The other accepted counts, 9 among them,
    // read the short layout, which uses arguments 5 to 8.
    if (argc == 11) {
        flags = {Resource_ArgFlag(args, 5), Resource_ArgFlag(args, 6), Resource_ArgFlag(args, 7),
                 Resource_ArgFlag(args, 8), ArgAsInt32(args, 9), ArgAsInt32(args, 10), true};
    } else {
        // As in the short screen form, exactCopy is the opposite of transparent, but preload is
        // fixed to false here.
        const bool transparent = Resource_ArgFlag(args, 5);
        flags = {true, transparent, Resource_ArgFlag(args, 6), false, ArgAsInt32(args, 7), ArgAsInt32(args, 8),
                 !transparent};
    }
    CreateFromGrab(result, GrabSurface(args, 0), flags, index);
}

// The caller has checked the sprite; the image may be null, and then neither the sprite nor its
// instances are touched.
void AddFrameFromGrab(CSprite* sprite, ResourceImage image, bool removeBackground, bool smooth)
{
    if (!image)
        return;
    // The last flag is the opposite of removeBackground, the same rule by which the short creation
    // forms set exactCopy.
    if (Services().spriteAddFrameFromImage)
        Services().spriteAddFrameFromImage(sprite, image, removeBackground, smooth, !removeBackground);
    // The hook must be done with the image by now, as this function owns it and gives it up here.
    if (Services().releaseImage)
        Services().releaseImage(image);
    // The first frame gives the size, and every frame the box.
    Sprite_RefreshInstances(sprite->index);
}

// Answers false when the hook is unset, so adding from a surface and saving a strip then take
// their failure path instead of working on frames that may not be there.
bool HasFrameBitmaps(const CSprite* sprite)
{
    return Services().spriteHasFrameBitmaps && Services().spriteHasFrameBitmaps(sprite);
}

void F_SpriteAddFromScreen(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    if (!sprite)
        return;
    // The kind is checked before the grab, so a refused call leaves no image to release.
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_add_from_screen: not supported with vector sprites");
        return;
    }
    const ResourceImage image = GrabScreen(args, 1);
    // Argument 0 is the sprite and 1 to 4 are the grabbed area, which leaves 5 and 6 for the two
    // flags.
    AddFrameFromGrab(sprite, image, Resource_ArgFlag(args, 5), Resource_ArgFlag(args, 6));
}

void F_SpriteAddFromSurface(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    if (!sprite)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_add_from_surface: not supported with vector sprites");
        return;
    }
    // Checked before the grab for the same reason as the kind: an early return here owns no image.
    if (!HasFrameBitmaps(sprite)) {
        ReportResourceError("sprite_add_from_surface() requires the destination sprite to have been duplicated");
        return;
    }
    const ResourceImage image = GrabSurface(args, 1);
    // The surface grab used arguments 1 to 5, so the flags are at 6 and 7.
    AddFrameFromGrab(sprite, image, Resource_ArgFlag(args, 6), Resource_ArgFlag(args, 7));
}

// Copies and deletion.

void F_SpriteDuplicate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    // A missing sprite answers -1 without a report, while the unsupported kinds below are
    // reported.
    if (!sprite) {
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    if (sprite->kind == kSpriteKindVector) {
        ReportResourceError("sprite_duplicate: not supported for vector sprites");
        return;
    }
    if (sprite->kind == kSpriteKindSkeleton) {
        ReportResourceError("sprite_duplicate: not supported for skeleton based sprites");
        return;
    }
    Resource_ReturnNumber(result, Sprite_Duplicate(index));
}

// The kind checks of assign and merge, in their order; false after a report.
bool KindsSupported(const char* builtin, const CSprite& destination, const CSprite& source)
{
    // Room for the built-in's name, a separator and the longest message. snprintf cuts off
    // anything longer and still ends the text with a zero.
    char text[256];
    const char* message = nullptr;
    // Both sprites are tested for vector before either is tested for skeleton, and only the first
    // match is reported. With a skeleton destination and a vector source, the message is therefore
    // about the vector source.
    if (destination.kind == kSpriteKindVector)
        message = "not supported for vector sprites - destination sprite is a vector sprite";
    else if (source.kind == kSpriteKindVector)
        message = "not supported for vector sprites - source sprite is a vector sprite";
    else if (destination.kind == kSpriteKindSkeleton)
        message = "not supported for skeleton based sprites - destination sprite is a skeleton sprite";
    else if (source.kind == kSpriteKindSkeleton)
        message = "not supported for skeleton based sprites - source sprite is a skeleton sprite";
    if (!message)
        return true;
    std::snprintf(text, sizeof text, "%s: %s", builtin, message);
    ReportResourceError(text);
    return false;
}

void F_SpriteAssign(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t destination = ArgAsInt32(args, 0);
    const int32_t source = ArgAsInt32(args, 1);
    const CSprite* to = Sprite_Data(destination);
    const CSprite* from = Sprite_Data(source);
    // Comes before the kind checks because those take references and read both records.
    if (!to || !from) {
        ReportResourceError("Cannot assign to or from non-existing sprite");
        return;
    }
    if (!KindsSupported("sprite_assign", *to, *from))
        return;
    // The copy goes by index through the registry. On failure the function ends without refreshing
    // the instances.
    if (!Sprite_Assign(destination, source)) {
        ReportResourceError("Error assigning a sprite.");
        return;
    }
    // The instances showing the destination now take their box from the copy.
    Sprite_RefreshInstances(destination);
}

void F_SpriteMerge(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* to = SpriteArg(args, 0);
    const CSprite* from = SpriteArg(args, 1);
    if (!to || !from) {
        ReportResourceError("Cannot merge to or from non-existing sprite");
        return;
    }
    if (!KindsSupported("sprite_merge", *to, *from))
        return;
    if (Services().spriteMerge)
        Services().spriteMerge(to, from);
    // Marking comes after the merge, so it works on the merged frames, and the refresh follows
    // both so that instances take their box from the final state.
    Sprite_Remark(ArgAsInt32(args, 0));
    Sprite_RefreshInstances(ArgAsInt32(args, 0));
}

void F_SpriteDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!Sprite_Exists(index)) {
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    // The answer is kept because the refresh has to run between the deletion and the return value.
    // The refresh compares index numbers only, so it works although the record is gone.
    const bool deleted = Sprite_Delete(index);
    // An instance showing it has no box to take from it any more.
    if (deleted)
        Sprite_RefreshInstances(index);
    // A missing sprite answered -1 above; here the script gets true or false for an attempted
    // deletion.
    Resource_ReturnTruth(result, deleted);
}

// Saving.

void SaveImage(ResourceImage image, const char* name, int32_t width, int32_t height)
{
    // The pixels are reached through the image, so it has to stay alive until the PNG is written.
    // An image without pixels writes no file but is still released.
    const void* pixels = Services().imagePixels ? Services().imagePixels(image) : nullptr;
    if (pixels)
        Resource_SavePng(name, pixels, width, height);
    if (Services().releaseImage)
        Services().releaseImage(image);
}

void F_SpriteSave(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    if (!sprite)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_save: not supported for vector sprites");
        return;
    }
    const int32_t frame = ArgAsInt32(args, 1);
    const char* name = ArgAsString(args, 2);
    // From here on the image is owned, and SaveImage releases it. The null case returns before
    // that with nothing to release.
    const ResourceImage image = Services().spriteFrameImage ? Services().spriteFrameImage(sprite, frame) : nullptr;
    if (!image) {
        ResourceDebugLine("sprite_save() failed - no bitmap data available\n");
        return;
    }
    SaveImage(image, name, sprite->width, sprite->height);
}

void F_SpriteSaveStrip(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CSprite* sprite = SpriteArg(args, 0);
    if (!sprite)
        return;
    if (sprite->kind != kSpriteKindBitmap) {
        ReportResourceError("sprite_save_strip: not supported for vector sprites");
        return;
    }
    // An empty sprite would give a strip of width 0, so it is skipped quietly, without the debug
    // line that missing bitmaps get.
    if (sprite->frameCount <= 0)
        return;
    const char* name = ArgAsString(args, 1);
    // The strip is asked for only if the sprite has frame bitmaps and the hook is set; either lack
    // ends in the same debug line.
    const ResourceImage strip =
        HasFrameBitmaps(sprite) && Services().spriteStripImage ? Services().spriteStripImage(sprite) : nullptr;
    if (!strip) {
        ResourceDebugLine("sprite_save_strip() failed - Missing bitmap data\n");
        return;
    }
    // The strip is one frame high and all frames wide: 4 frames of 32 by 16 are written as 128 by
    // 16.
    SaveImage(strip, name, sprite->frameCount * sprite->width, sprite->height);
}

// Texture residency.

enum class Residency { Prefetch, Flush };

// The names are string literals, so the pointer stays valid for as long as the debug lines need
// it.
const char* BuiltinName(Residency what, bool multi)
{
    if (what == Residency::Prefetch)
        return multi ? "sprite_prefetch_multi" : "sprite_prefetch";
    return multi ? "sprite_flush_multi" : "sprite_flush";
}

void HandlePage(Residency what, int32_t textureId)
{
    if (what == Residency::Prefetch)
        ResourceTexture_Prefetch(textureId);
    else
        ResourceTexture_Flush(textureId);
}

// Works frame by frame without removing repeats: frames that share a texture hand over the same id
// once each.
void HandleBitmapPages(Residency what, const CSprite& sprite)
{
    for (int32_t frame = 0; frame < sprite.frameCount; ++frame)
        HandlePage(what, Sprite_FrameTexture(sprite, frame));
}

void HandleSkeletonPages(Residency what, const CSprite& sprite, const char* builtin, int32_t index)
{
    if (!sprite.skeleton) {
        ResourceDebugLine("%s: spine sprite does not have skeleton (sprite id %d)\n", builtin, index);
        return;
    }
    // With the hook unset the count is 0 and the loop does not run.
    const int32_t pages = Services().skeletonAtlasPageCount ? Services().skeletonAtlasPageCount(&sprite) : 0;
    for (int32_t page = 0; page < pages; ++page) {
        const int32_t textureId = Services().skeletonAtlasTexture ? Services().skeletonAtlasTexture(&sprite, page) : -1;
        // Stands for both an unset hook and a page without a texture. Only that page is skipped;
        // the following ones are still handled.
        if (textureId == -1) {
            ResourceDebugLine("%s: spine sprite atlas texture not valid (sprite id %d)\n", builtin, index);
            continue;
        }
        HandlePage(what, textureId);
    }
}

void Residency1(Residency what, ScriptValue* result, ScriptValue* args)
{
    const char* builtin = BuiltinName(what, false);
    // The starting answer. A missing sprite and a handled bitmap change it to 0; the vector and
    // skeleton branches leave it at -1.
    Resource_ReturnNumber(result, -1.0);
    const int32_t index = ArgAsInt32(args, 0);
    const CSprite* sprite = Sprite_Data(index);
    if (!sprite) {
        ResourceDebugLine("%s: Sprite id %d not found\n", builtin, index);
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    // Comes before the first texture is flushed, and is left out for prefetching. A missing sprite
    // has returned by now, so it causes no batch flush.
    if (what == Residency::Flush)
        ResourceTexture_FlushBatch();
    if (sprite->kind == kSpriteKindVector) {
        ResourceDebugLine("%s: not supported for vector sprites (sprite id %d)\n", builtin, index);
    } else if (sprite->kind == kSpriteKindSkeleton) {
        HandleSkeletonPages(what, *sprite, builtin, index);
    } else {
        HandleBitmapPages(what, *sprite);
        Resource_ReturnNumber(result, 0.0);
    }
}

void ResidencyMulti(Residency what, ScriptValue* result, ScriptValue* args)
{
    const char* builtin = BuiltinName(what, true);
    Resource_ReturnNumber(result, -1.0);
    // The kind is tested before arr is read, because that member is meaningful only for an array
    // value.
    if (args[0].kind != VALUE_ARRAY) {
        ResourceDebugLine("%s: parameter should be array of sprite indices\n", builtin);
        return;
    }
    const RefArray* array = args[0].arr;
    // Takes a single-row array only; an array with two rows is turned down as a whole, before any
    // texture is touched.
    if (!array || !array->rows || array->rowCount != 1) {
        ResourceDebugLine("%s: array parameter invalid\n", builtin);
        return;
    }
    // Done once for the whole list, ahead of the loop, instead of once per sprite.
    if (what == Residency::Flush)
        ResourceTexture_FlushBatch();
    const ArrayRow& row = array->rows[0];
    for (int32_t i = 0; i < row.length; ++i) {
        const ScriptValue& entry = row.elements[i];
        // Entries of another type, and below it numbers without a sprite, are logged and skipped.
        // They do not spoil the final answer of 0.
        if (entry.kind != VALUE_NUMBER) {
            ResourceDebugLine("%s: array entry %d has wrong type\n", builtin, i);
            continue;
        }
        // The entry is passed as if it were an argument list of length one, so array elements are
        // converted by the same rule as direct arguments.
        const int32_t index = ArgAsInt32(&entry, 0);
        const CSprite* sprite = Sprite_Data(index);
        if (!sprite) {
            ResourceDebugLine("%s: Sprite id %d not found\n", builtin, index);
            continue;
        }
        if (sprite->kind == kSpriteKindVector) {
            ResourceDebugLine("%s: not supported for vector sprites (sprite id %d)\n", builtin, index);
            return;
        }
        if (sprite->kind == kSpriteKindSkeleton) {
            HandleSkeletonPages(what, *sprite, builtin, index);
            return;
        }
        HandleBitmapPages(what, *sprite);
    }
    // Reached only when the loop ran to the end of the row, which includes an empty one; an early
    // return leaves the -1.
    Resource_ReturnNumber(result, 0.0);
}

void F_SpritePrefetch(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Residency1(Residency::Prefetch, result, args);
}

void F_SpriteFlush(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Residency1(Residency::Flush, result, args);
}

void F_SpritePrefetchMulti(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ResidencyMulti(Residency::Prefetch, result, args);
}

void F_SpriteFlushMulti(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ResidencyMulti(Residency::Flush, result, args);
}

// Several names share a function, such as sprite_name and sprite_get_name. Each count has to agree
// with the positions its function reads, and the three speed rows alone are limited to
// Format2Only.
constexpr ResourceBuiltinRow kSpriteRows[] = {
    {"sprite_name", F_SpriteName, 1, RowFormat::Always},
    {"sprite_exists", F_SpriteExists, 1, RowFormat::Always},
    {"sprite_get_name", F_SpriteName, 1, RowFormat::Always},
    {"sprite_get_number", F_SpriteGetNumber, 1, RowFormat::Always},
    {"sprite_get_width", F_SpriteGetWidth, 1, RowFormat::Always},
    {"sprite_get_height", F_SpriteGetHeight, 1, RowFormat::Always},
    {"sprite_get_transparent", F_SpriteGetTransparent, 1, RowFormat::Always},
    {"sprite_get_smooth", F_SpriteGetSmooth, 1, RowFormat::Always},
    {"sprite_get_preload", F_SpriteGetPreload, 1, RowFormat::Always},
    {"sprite_get_xoffset", F_SpriteGetXOffset, 1, RowFormat::Always},
    {"sprite_get_yoffset", F_SpriteGetYOffset, 1, RowFormat::Always},
    {"sprite_get_bbox_mode", F_SpriteGetBBoxMode, 1, RowFormat::Always},
    {"sprite_get_bbox_left", F_SpriteGetBBoxLeft, 1, RowFormat::Always},
    {"sprite_get_bbox_right", F_SpriteGetBBoxRight, 1, RowFormat::Always},
    {"sprite_get_bbox_top", F_SpriteGetBBoxTop, 1, RowFormat::Always},
    {"sprite_get_bbox_bottom", F_SpriteGetBBoxBottom, 1, RowFormat::Always},
    {"sprite_get_precise", F_SpriteGetPrecise, 1, RowFormat::Always},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9, RowFormat::Always},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2, RowFormat::Always},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3, RowFormat::Always},
    {"font_set_cache_size", Resource_FontSetCacheSize, 2, RowFormat::Always},
    {"sprite_get_tpe", F_SpriteGetTPE, 2, RowFormat::Always},
    {"sprite_set_offset", F_SpriteSetOffset, 3, RowFormat::Always},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2, RowFormat::Always},
    {"sprite_set_bbox", F_SpriteSetBBox, 5, RowFormat::Always},
    {"sprite_set_precise", F_SpriteSetPrecise, 2, RowFormat::Always},
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2, RowFormat::Always},
    {"sprite_add", F_SpriteAdd, 6, RowFormat::Always},
    {"sprite_create_from_screen", F_SpriteCreateFromScreen, 8, RowFormat::Always},
    {"sprite_add_from_screen", F_SpriteAddFromScreen, 7, RowFormat::Always},
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9, RowFormat::Always},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8, RowFormat::Always},
    {"sprite_replace", F_SpriteReplace, 7, RowFormat::Always},
    {"sprite_add_sprite", F_SpriteUnsupported, 1, RowFormat::Always},
    {"sprite_replace_sprite", F_SpriteUnsupported, 2, RowFormat::Always},
    {"sprite_save_strip", F_SpriteSaveStrip, 2, RowFormat::Always},
    {"sprite_delete", F_SpriteDelete, 1, RowFormat::Always},
    {"sprite_duplicate", F_SpriteDuplicate, 1, RowFormat::Always},
    {"sprite_assign", F_SpriteAssign, 2, RowFormat::Always},
    {"sprite_merge", F_SpriteMerge, 2, RowFormat::Always},
    {"sprite_save", F_SpriteSave, 3, RowFormat::Always},
    {"sprite_prefetch", F_SpritePrefetch, 1, RowFormat::Always},
    {"sprite_prefetch_multi", F_SpritePrefetchMulti, 1, RowFormat::Always},
    {"sprite_flush", F_SpriteFlush, 1, RowFormat::Always},
    {"sprite_flush_multi", F_SpriteFlushMulti, 1, RowFormat::Always},
    {"sprite_set_speed", F_SpriteSetSpeed, 3, RowFormat::Format2Only},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1, RowFormat::Format2Only},
    {"sprite_get_speed", F_SpriteGetSpeed, 1, RowFormat::Format2Only},
};

} // namespace

// Called after a change to a sprite's box, origin, masks or existence. It changes no box itself
// but marks the instances, and without a current room there is nothing to mark.
void Sprite_RefreshInstances(int32_t spriteIndex)
{
    if (!CurrentRoomInstances)
        return;
    // Inactive instances are included so that they do not come back with an old box when they are
    // activated again.
    for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive}) {
        for (CInstance* instance = list->first; instance; instance = instance->next) {
            // A sprite used as a mask gives the box as well.
            if (instance->spriteIndex != spriteIndex && instance->maskIndex != spriteIndex)
                continue;
            // Also queues the instance for re-filing in the collision index.
            instance->MarkBoundingBoxDirty();
        }
    }
}

// The drawing code's hook has the first say if it is set, and its answer is final. Otherwise the
// texture comes from the sprite's own entry for that frame.
int32_t Sprite_FrameTexture(const CSprite& sprite, int32_t frame)
{
    if (ResourceBuiltinServices.spriteFrameTexture)
        return ResourceBuiltinServices.spriteFrameTexture(&sprite, frame);
    return ResourceTexture_OfEntry(sprite.FrameEntry(frame));
}

// Hands over the table in one call; the functions themselves stay private to the unnamed namespace
// and are reached through it.
void Resource_RegisterSprites()
{
    RegisterResourceRows(kSpriteRows);
}
