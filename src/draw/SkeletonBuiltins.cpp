// The skeleton_* and draw_skeleton* built-ins: thin layers over the calling
// instance's skeleton (made on demand) and over skeleton sprites by index.
#include "SkeletonBuiltins.h"

#include "ArgGetters.h"
#include "CDS_List.h"
#include "CInstance.h"
#include "CSkeletonInstance.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "Console.h"
#include "DsSlots.h"
#include "GraphicBuiltinTable.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "SkeletonBoxMark.h"
#include "SpriteRegistry.h"
#include "TextureValues.h"

#include <cmath>
#include <string>

namespace {

// The parameter is only a local copy, so the caller's own self stays as it was. A null return
// covers both a missing instance and an instance without a skeleton, and the built-ins touch self
// directly only after a non-null return.
CSkeletonInstance* SelfSkeleton(CInstance* self)
{
    self = InstanceOrNull(self);
    return self ? self->GetSkeletonInstance() : nullptr;
}

// The caller's skeleton may stand in another pose: its box is made again.
void PoseChanged(CInstance* self)
{
    // Null is accepted because draw_skeleton passes null when the calling instance does not show
    // the sprite being drawn.
    if (self)
        MarkSkeletonBox(self);
}

// Its skin, attachments or bones: a pose under way (its own events called) takes them in.
void PartsChanged(CInstance* self)
{
    // There is no null test here, unlike in PoseChanged: callers come here only once SelfSkeleton
    // has given them a skeleton.
    MarkSkeletonParts(self);
}

// Null stands for every way an index can fail to name a usable skeleton sprite, so callers need a
// single test.
CSkeletonSprite* SkeletonSprite(int32_t index)
{
    CSprite* sprite = Sprite_Data(index);
    // The kind must be tested before the cast below: static_cast checks nothing at run time, and
    // only this kind says what the skeleton pointer refers to.
    if (!sprite || sprite->kind != kSpriteKindSkeleton)
        return nullptr;
    auto* skeleton = static_cast<CSkeletonSprite*>(sprite->skeleton);
    // Data that is present but reports itself invalid is treated like data that is absent.
    return skeleton && skeleton->IsValid() ? skeleton : nullptr;
}

// A null name from the skeleton becomes empty text, so the name getters give the script a string
// whether or not there is something to name.
void ReturnText(ScriptValue* result, const char* text)
{
    AssignCString(result, text ? text : "");
}

// A string argument, or null when the argument is not a string.
const char* TextArg(const ScriptValue* args, int32_t i)
{
    // The kind is tested before the text is read, so a number is never taken for a name. Callers
    // rely on the null: skeleton_attachment_set goes on to read the same argument as a sprite
    // index.
    return ValueKindOf(&args[i]) == VALUE_STRING ? ArgAsString(args, i) : nullptr;
}

// [n, name, x0, y0, ...] and the like: numbers, with one text at textAt.
void ReturnMixedArray(ScriptValue* result, int32_t n, const double* numbers, int32_t textAt, const char* text)
{
    // The array is made from numbers first and one element is then replaced, so the number the
    // caller put at textAt is only a placeholder. A textAt outside 0 to n - 1 leaves the array all
    // numbers.
    ReturnNumberArray(result, n, numbers);
    if (textAt >= 0 && textAt < n)
        AssignCString(&result->arr->rows[0].elements[textAt], text);
}

// Reports the missing list itself, so callers only have to stop when this is false.
bool ListValid(int32_t list)
{
    if (DsList_Lookup(list))
        return true;
    DsReportMissing();
    return false;
}

// The list built-ins: a skeleton sprite and a list, or the error named.
CSkeletonSprite* ListTarget(const ScriptValue* args, const char* notSkeleton, int32_t* list)
{
    // The sprite is tested before the list: when both arguments are bad, only the sprite's error
    // is shown.
    CSkeletonSprite* skeleton = SkeletonSprite(ArgAsInt32(args, 0));
    if (!skeleton) {
        ShowRuntimeError(notSkeleton, false);
        return nullptr;
    }
    *list = ArgAsInt32(args, 1);
    // The list index has been written out even when null is returned, so callers must go by the
    // returned pointer and not by the index.
    return ListValid(*list) ? skeleton : nullptr;
}

GRAPHIC_BUILTIN(F_SkeletonAnimationSet)
{
    // Failure is 0 here, whereas skeleton_animation_set_ext answers -1 when there is no skeleton.
    SetReal(result, 0);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (!s)
        return;
    s->SetAnimation(ArgAsString(args, 0));
    // The image index and track 0's frame are put back to the start together, after the animation
    // is chosen, so the two agree and the new animation does not begin where the old one had got
    // to.
    self->imageIndex = 0.0f;
    s->SetFrame(0, 0.0f);
    PoseChanged(self);
    SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationGet)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    // The plain getter reads track 0, the same track that skeleton_animation_set rewinds.
    ReturnText(result, s ? s->GetTrackAnimationName(0) : "");
}

GRAPHIC_BUILTIN(F_SkeletonAnimationMix)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        s->SetMix(ArgAsString(args, 0), ArgAsString(args, 1), ArgAsFloat(args, 2));
        PoseChanged(self);
        SetReal(result, 1);
    }
}

GRAPHIC_BUILTIN(F_SkeletonAnimationSetExt)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (!s)
        return;
    const int32_t track = ArgAsInt32(args, 1);
    s->SetAnimationOnTrack(ArgAsString(args, 0), track);
    // Only track 0 goes with the instance's image index. An animation put on track 1, say, leaves
    // both the image index and track 0's frame running on undisturbed.
    if (track == 0) {
        self->imageIndex = 0.0f;
        s->SetFrame(0, 0.0f);
    }
    PoseChanged(self);
    SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationGetExt)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    // The track is read only when exactly one argument was passed; otherwise track 0 is meant and
    // args is not touched.
    ReturnText(result, s ? s->GetTrackAnimationName(argc == 1 ? ArgAsInt32(args, 0) : 0) : "");
}

GRAPHIC_BUILTIN(F_SkeletonAnimationGetDuration)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    // Without a skeleton the duration is 0, not the -1 that many of the other built-ins use.
    SetReal(result, s ? s->GetAnimationDuration(ArgAsString(args, 0)) : 0.0);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationGetFrames)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    SetReal(result, s ? s->GetAnimationFrames(ArgAsString(args, 0)) : 0.0);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationClear)
{
    SetReal(result, 0);
    CSkeletonInstance* s = SelfSkeleton(self);
    const int32_t track = ArgAsInt32(args, 0);
    // Tracks outside the present range are ignored: with two tracks, 0 and 1 can be cleared, while
    // -1 and 2 do nothing. The result is 0 in every case, so a script cannot tell them apart.
    if (s && track >= 0 && track < s->TrackCount()) {
        s->ClearTrack(track);
        PoseChanged(self);
    }
}

GRAPHIC_BUILTIN(F_SkeletonSkinSet)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        // The 1 returned below means that there was a skeleton to work on; it does not say whether
        // the skin name was found.
        s->SetSkin(ArgAsString(args, 0));
        PartsChanged(self);
        SetReal(result, 1);
    }
}

GRAPHIC_BUILTIN(F_SkeletonSkinGet)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    ReturnText(result, s ? s->GetSkinName() : "");
}

GRAPHIC_BUILTIN(F_SkeletonAttachmentSet)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (!s)
        return;
    const char* slot = ArgAsString(args, 0);
    // The second argument is tried in three ways: as text it names an attachment, as the index of
    // an existing sprite it stands for that sprite, and failing both the slot is given a null
    // name.
    if (const char* name = TextArg(args, 1)) {
        s->SetAttachment(slot, name, false);
    } else if (const CSprite* sprite = Sprite_Data(ArgAsInt32(args, 1))) {
        const char* spriteName = sprite->name ? sprite->name : "";
        // An attachment is made only when the slot can find none under the sprite's name, so one
        // already there is reused. The new one takes frame 0, the sprite's own origin, unit scale
        // and full alpha.
        if (!s->FindAttachment(slot, spriteName))
            s->CreateAttachmentFromSprite(spriteName, sprite, 0, static_cast<float>(sprite->xOrigin),
                                          static_cast<float>(sprite->yOrigin), 1, 1, 0, 0xFFFFFFFFu, 1);
        s->SetAttachment(slot, spriteName, false);
    } else {
        // The index names no sprite. SetAttachment is still called, with a null name, and the call
        // still counts as done: the result is 1.
        s->SetAttachment(slot, nullptr, false);
    }
    PartsChanged(self);
    SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonAttachmentGet)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    ReturnText(result, s ? s->GetAttachmentName(ArgAsString(args, 0)) : "");
}

// Shared by the plain and the coloured built-in, which differ only in where colour and alpha come
// from. Arguments 0 to 7 are the same for both: attachment name, sprite, frame, then five floats
// handed on in order.
void CreateAttachment(ScriptValue* result, CInstance* self, const ScriptValue* args, uint32_t colour, float alpha)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    const CSprite* sprite = Sprite_Data(ArgAsInt32(args, 1));
    const int32_t frame = ArgAsInt32(args, 2);
    // A negative frame is refused along with a missing skeleton or sprite, silently and with the
    // result left at -1.
    if (!s || !sprite || frame < 0)
        return;
    // A sprite of another kind is reported on the debug console and not as a runtime error, so the
    // script carries on and sees -1.
    if (sprite->kind != kSpriteKindBitmap) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment (must be a bitmap)\n",
                             sprite->name ? sprite->name : "");
        return;
    }
    // This only makes the attachment under the given name. No slot is named or changed here, which
    // is why nothing is marked; a script shows it with skeleton_attachment_set.
    s->CreateAttachmentFromSprite(ArgAsString(args, 0), sprite, frame, ArgAsFloat(args, 3), ArgAsFloat(args, 4),
                                  ArgAsFloat(args, 5), ArgAsFloat(args, 6), ArgAsFloat(args, 7), colour, alpha);
    SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonAttachmentCreate)
{
    CreateAttachment(result, self, args, 0xFFFFFFFFu, 1.0f);
}

GRAPHIC_BUILTIN(F_SkeletonAttachmentCreateColour)
{
    // The colour is read as a signed integer and cast, which keeps its 32 bits: -1 arrives as
    // 0xFFFFFFFF.
    CreateAttachment(result, self, args, static_cast<uint32_t>(ArgAsInt32(args, 8)), ArgAsFloat(args, 9));
}

GRAPHIC_BUILTIN(F_SkeletonCollisionDrawSet)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        // Only a flag changes, neither pose nor parts, so no mark is made.
        s->drawCollision = ArgAsBool(args, 0);
        SetReal(result, 1);
    }
}

// The operation is a template argument, so each built-in is one line and the answers stay alike:
// -1 for no skeleton, 0 when the operation returned false, 1 when it returned true.
template <bool (CSkeletonInstance::*Operation)(const char*, int32_t)>
void BoneMap(ScriptValue* result, CInstance* self, const ScriptValue* args)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        SetReal(result, (s->*Operation)(ArgAsString(args, 0), ArgAsInt32(args, 1)) ? 1 : 0);
        // The mark is made even when the operation returned false.
        PartsChanged(self);
    }
}

// The twin for reading. A pointer to a const member function is a different type, hence the second
// template; since the operation cannot change the skeleton through it, nothing is marked.
template <bool (CSkeletonInstance::*Operation)(const char*, int32_t) const>
void BoneMapConst(ScriptValue* result, CInstance* self, const ScriptValue* args)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self))
        SetReal(result, (s->*Operation)(ArgAsString(args, 0), ArgAsInt32(args, 1)) ? 1 : 0);
}

GRAPHIC_BUILTIN(F_SkeletonBoneDataGet)
{
    BoneMapConst<&CSkeletonInstance::GetBoneData>(result, self, args);
}

// The bone data is the sprite's, shared by every skeleton made from it: each poses
// afresh from it (the data counts the change), the caller's own included when its
// pose is under way, which has already applied its animations over the earlier
// values. The boxes in play are marked; a waiting room's are made on its return.
GRAPHIC_BUILTIN(F_SkeletonBoneDataSet)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (!s)
        return;
    const bool set = s->SetBoneData(ArgAsString(args, 0), ArgAsInt32(args, 1));
    SetReal(result, set ? 1 : 0);
    // A set that failed leaves before any marking, so other instances are not made to work out
    // their boxes again for nothing.
    if (!set)
        return;
    PoseChanged(self);
    if (!CurrentRoomInstances)
        return;
    // Both lists are walked so that deactivated instances are marked as well as active ones.
    for (const InstanceList* list : {&CurrentRoomInstances->active, &CurrentRoomInstances->inactive}) {
        for (CInstance* instance = list->first; instance; instance = instance->next) {
            // The skeleton pointer is read directly, not through GetSkeletonInstance, so the walk
            // does not make skeletons for instances that have none yet. The caller is skipped
            // because it was marked above. Two instances sharing this data are both marked; one
            // made from other data is left alone.
            if (instance != self && instance->skeleton && instance->skeleton->SharesData(*s))
                MarkSkeletonBox(instance);
        }
    }
}

GRAPHIC_BUILTIN(F_SkeletonBoneStateGet)
{
    BoneMapConst<&CSkeletonInstance::GetBoneState>(result, self, args);
}

GRAPHIC_BUILTIN(F_SkeletonBoneStateSet)
{
    // Bone state is set on the caller's skeleton alone, so no other instance is visited, in
    // contrast to skeleton_bone_data_set.
    BoneMap<&CSkeletonInstance::SetBoneState>(result, self, args);
}

// Arguments 1 to 10 of the draw built-ins after the sprite or instance: two
// names (either may be another value: no name), frame or time, transform,
// colour and alpha.
struct DrawArgs {
    const char* animation;
    const char* skin;
    float frame, x, y, xscale, yscale, angle;
    uint32_t colour;
    float alpha;
};

DrawArgs ReadDrawArgs(const ScriptValue* args, bool skinGiven)
{
    // Without a skin argument everything after the animation name sits one place lower: x is
    // argument 4 with a skin and 3 without. The shorter form ends at the colour, argument 8, so
    // alpha is not read there and is taken as 1.
    const int32_t o = skinGiven ? 1 : 0;
    return DrawArgs{TextArg(args, 1),
                    skinGiven ? TextArg(args, 2) : nullptr,
                    ArgAsFloat(args, 2 + o),
                    ArgAsFloat(args, 3 + o),
                    ArgAsFloat(args, 4 + o),
                    ArgAsFloat(args, 5 + o),
                    ArgAsFloat(args, 6 + o),
                    ArgAsFloat(args, 7 + o),
                    static_cast<uint32_t>(ArgAsInt32(args, 8 + o)),
                    skinGiven ? ArgAsFloat(args, 10) : 1.0f};
}

GRAPHIC_BUILTIN(F_DrawSkeleton)
{
    SetReal(result, -1);
    const int32_t index = ArgAsInt32(args, 0);
    CSkeletonSprite* skeleton = SkeletonSprite(index);
    if (!skeleton)
        return;
    DrawArgs d = ReadDrawArgs(args, true);
    // The frame is read again as an integer, so this built-in draws whole frames; the instance
    // form keeps the fraction.
    d.frame = static_cast<float>(ArgAsInt32(args, 3));
    self = InstanceOrNull(self);
    // The caller counts as the owner of the drawing only if it shows this very sprite. Otherwise
    // null goes to DrawNamed, and PoseChanged then does nothing.
    CInstance* own = self && self->spriteIndex == index ? self : nullptr;
    skeleton->DrawNamed(d.animation, d.skin, d.frame, d.x, d.y, d.xscale, d.yscale, d.angle, d.colour, d.alpha, own);
    PoseChanged(own);
}

GRAPHIC_BUILTIN(F_DrawSkeletonTime)
{
    SetReal(result, -1);
    if (CSkeletonSprite* skeleton = SkeletonSprite(ArgAsInt32(args, 0))) {
        const DrawArgs d = ReadDrawArgs(args, true);
        // The argument that is a frame elsewhere is a time here. No instance is passed to the
        // drawing, so there is no box to mark afterwards.
        skeleton->DrawTime(d.animation, d.skin, d.frame, d.x, d.y, d.xscale, d.yscale, d.angle, d.colour, d.alpha);
    }
}

GRAPHIC_BUILTIN(F_DrawSkeletonInstance)
{
    SetReal(result, -1);
    const int32_t id = ArgAsInt32(args, 0);
    // Negative ids are not looked up at all; they end in the same "could not find" message as an
    // unknown id.
    CInstance* instance = id >= 0 ? GetInstanceById(id) : nullptr;
    if (!instance) {
        OutputConsole->Output("skeleton_draw_instance: could not find specified instance %d\n", id);
        return;
    }
    CSkeletonInstance* source = instance->GetSkeletonInstance();
    if (!source) {
        OutputConsole->Output("skeleton_draw_instance: specified instance %d does not have skeleton data\n", id);
        return;
    }
    // The pose comes from the instance's skeleton, but the drawing is done by the sprite it shows
    // now. If that sprite is not a skeleton sprite, nothing is drawn and no message is given.
    if (CSkeletonSprite* skeleton = SkeletonSprite(instance->spriteIndex)) {
        const DrawArgs d = ReadDrawArgs(args, true);
        skeleton->DrawInstanceCopy(*source, d.animation, d.skin, d.frame, d.x, d.y, d.xscale, d.yscale, d.angle,
                                   d.colour, d.alpha);
    }
}

GRAPHIC_BUILTIN(F_DrawSkeletonCollision)
{
    SetReal(result, -1);
    const int32_t index = ArgAsInt32(args, 0);
    if (CSkeletonSprite* skeleton = SkeletonSprite(index)) {
        // False selects the argument layout without a skin.
        const DrawArgs d = ReadDrawArgs(args, false);
        skeleton->DrawCollision(d.animation, d.frame, d.x, d.y, d.xscale, d.yscale, d.angle, d.colour,
                                Sprite_Data(index));
    }
}

GRAPHIC_BUILTIN(F_DrawEnableSkeletonBlendmodes)
{
    // The switch is one global value, not a setting of the calling instance, so it stays in force
    // for other callers until it is set again.
    Skeleton_BlendModesEnabled = ArgAsBool(args, 0);
}

GRAPHIC_BUILTIN(F_DrawGetEnableSkeletonBlendmodes)
{
    SetReal(result, Skeleton_BlendModesEnabled ? 1.0 : 0.0);
}

// The lister is a template argument, and the error text is passed in so that it names the built-in
// the script called. The result is -1 whether or not the list was filled.
template <void (CSkeletonSprite::*List)(int32_t) const>
void ListBuiltin(ScriptValue* result, const ScriptValue* args, const char* notSkeleton)
{
    SetReal(result, -1);
    int32_t list = -1;
    if (CSkeletonSprite* skeleton = ListTarget(args, notSkeleton, &list))
        (skeleton->*List)(list);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationList)
{
    ListBuiltin<&CSkeletonSprite::ListAnimations>(result, args, "skeleton_animation_list: Sprite is not a Skeleton");
}

GRAPHIC_BUILTIN(F_SkeletonSkinList)
{
    ListBuiltin<&CSkeletonSprite::ListSkins>(result, args, "skeleton_skin_list: Sprite is not a Skeleton");
}

GRAPHIC_BUILTIN(F_SkeletonBoneList)
{
    ListBuiltin<&CSkeletonSprite::ListBones>(result, args, "skeleton_bone_list: Sprite is not a Skeleton");
}

GRAPHIC_BUILTIN(F_SkeletonSlotList)
{
    ListBuiltin<&CSkeletonSprite::ListSlots>(result, args, "skeleton_slot_list: Sprite is not a Skeleton");
}

GRAPHIC_BUILTIN(F_SkeletonSlotData)
{
    ListBuiltin<&CSkeletonSprite::ListSlotData>(result, args, "skeleton_slot_map: Sprite is not a Skeleton");
    // ListBuiltin leaves -1 in every case, so success is found by testing the sprite and the list
    // once more. The plain lookups are used because ListTarget would report the same error a
    // second time.
    if (result->real == -1 && SkeletonSprite(ArgAsInt32(args, 0)) && DsList_Lookup(ArgAsInt32(args, 1)))
        SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonSlotDataInstance)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    // This lists the slots of the caller's own skeleton, not of a sprite given by index, and
    // depends on ListSlotData's answer for success.
    if (s && s->ListSlotData(ArgAsInt32(args, 0)))
        SetReal(result, 1);
}

GRAPHIC_BUILTIN(F_SkeletonSlotColourSet)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        const char* slot = ArgAsString(args, 0);
        // Colour and alpha are two separate settings on the slot. Neither moves a bone or changes
        // an attachment, so no mark is made.
        s->SetSlotColour(slot, static_cast<uint32_t>(ArgAsInt32(args, 1)));
        s->SetSlotAlpha(slot, ArgAsFloat(args, 2));
        SetReal(result, 1);
    }
}

GRAPHIC_BUILTIN(F_SkeletonSlotColourGet)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self))
        SetReal(result, static_cast<double>(s->GetSlotColour(ArgAsString(args, 0))));
}

GRAPHIC_BUILTIN(F_SkeletonSlotAlphaGet)
{
    SetReal(result, -1);
    if (CSkeletonInstance* s = SelfSkeleton(self))
        SetReal(result, s->GetSlotAlpha(ArgAsString(args, 0)));
}

GRAPHIC_BUILTIN(F_SkeletonAnimationGetFrame)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    // Failure is -1 because 0 is a frame that a track can really be at.
    SetReal(result, s ? s->GetFrame(ArgAsInt32(args, 0)) : -1.0);
}

GRAPHIC_BUILTIN(F_SkeletonAnimationSetFrame)
{
    SetReal(result, 0);
    if (CSkeletonInstance* s = SelfSkeleton(self)) {
        // Only the track's frame is set; the instance's image index is left alone, even for track
        // 0.
        s->SetFrame(ArgAsInt32(args, 0), ArgAsFloat(args, 1));
        PoseChanged(self);
    }
}

GRAPHIC_BUILTIN(F_SkeletonGetMinmax)
{
    // The order is minX, minY, maxX, maxY. The four zeros are what the script gets when there is
    // no skeleton or it has no box to give.
    double box[4] = {0, 0, 0, 0};
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    CSkeletonInstance* s = SelfSkeleton(self);
    if (s && s->GetMinMax(&minX, &minY, &maxX, &maxY)) {
        box[0] = minX;
        box[1] = minY;
        box[2] = maxX;
        box[3] = maxY;
    }
    ReturnNumberArray(result, 4, box);
}

GRAPHIC_BUILTIN(F_SkeletonGetNumBounds)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    SetReal(result, s ? s->GetBoundsCount() : 0);
}

GRAPHIC_BUILTIN(F_SkeletonGetBounds)
{
    CSkeletonInstance* s = SelfSkeleton(self);
    const char* name = nullptr;
    int32_t count = 0;
    const float* points = nullptr;
    // On failure the script still gets an array of the usual beginning, a count of 0 and an empty
    // name, so it can read the count without testing first.
    if (!s || !s->GetBounds(ArgAsInt32(args, 0), &name, &count, &points)) {
        const double none[2] = {0, 0};
        ReturnMixedArray(result, 2, none, 1, "");
        return;
    }
    // The layout is the count, the name, then an x and a y for each point. Four points give 2 * 4
    // + 2 = 10 elements, with the coordinates at 2 to 9. Element 1 stays 0 until ReturnMixedArray
    // puts the name there.
    std::vector<double> values(static_cast<size_t>(2 * count + 2));
    values[0] = count;
    for (int32_t i = 0; i < 2 * count; ++i)
        values[static_cast<size_t>(i) + 2] = points[i];
    ReturnMixedArray(result, static_cast<int32_t>(values.size()), values.data(), 1, name);
}

GRAPHIC_BUILTIN(F_SkeletonFindSlot)
{
    SetReal(result, -1);
    CSkeletonInstance* s = SelfSkeleton(self);
    if (!s)
        return;
    const int32_t list = ArgAsInt32(args, 2);
    // The list is tested before any posing is done, so a missing list is reported and leaves the
    // instance untouched.
    if (!ListValid(list))
        return;
    CSprite* sprite = Sprite_Data(self->spriteIndex);
    auto* skeleton = sprite && sprite->kind == kSpriteKindSkeleton ? static_cast<CSkeletonSprite*>(sprite->skeleton)
                                                                    : nullptr;
    if (!skeleton)
        return;
    const float count = s->GetAnimationFrameCount(sprite, 0);
    float frame = self->UpdateImageNumber();
    // The image index may lie outside the animation, so it is wrapped into it. With 10 frames, 13
    // gives q = 1.3 and frame 3; with 4 frames, -1 gives q = -0.25, whose floor is -1, and so
    // frame 3. A count of 0 skips the division and leaves the frame as it is.
    if (count > 0.0f) {
        const float q = frame / count;
        frame = (q - std::floor(q)) * count;
    }
    // Null is passed for both names, and the instance's own position, scale and angle are used, so
    // the point is tested against the skeleton where the instance stands. Arguments 0 and 1 are
    // the point.
    skeleton->FindSlotsAtPoint(self, nullptr, nullptr, frame, self->x, self->y, self->imageXScale, self->imageYScale,
                               self->imageAngle, ArgAsFloat(args, 0), ArgAsFloat(args, 1), list);
    // The search was given the instance and a frame and may have posed its skeleton, so the box is
    // marked as after a draw.
    PoseChanged(self);
}

// Each row gives the script name, the function and a number that is at least one more than the
// highest argument index the function reads: draw_skeleton reads up to argument 10 and has 11. A
// function that starts reading a further argument needs its number raised. The colour and color
// spellings share one function.
constexpr GraphicRow kSkeletonRows[] = {
    {"skeleton_animation_set", F_SkeletonAnimationSet, 1},
    {"skeleton_animation_get", F_SkeletonAnimationGet, 0},
    {"skeleton_animation_mix", F_SkeletonAnimationMix, 3},
    {"skeleton_animation_set_ext", F_SkeletonAnimationSetExt, 2},
    {"skeleton_animation_get_ext", F_SkeletonAnimationGetExt, 1},
    {"skeleton_animation_get_duration", F_SkeletonAnimationGetDuration, 1},
    {"skeleton_animation_get_frames", F_SkeletonAnimationGetFrames, 1},
    {"skeleton_animation_clear", F_SkeletonAnimationClear, 1},
    {"skeleton_skin_set", F_SkeletonSkinSet, 2},
    {"skeleton_skin_get", F_SkeletonSkinGet, 2},
    {"skeleton_attachment_set", F_SkeletonAttachmentSet, 2},
    {"skeleton_attachment_get", F_SkeletonAttachmentGet, 2},
    {"skeleton_attachment_create", F_SkeletonAttachmentCreate, 8},
    {"skeleton_attachment_create_colour", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_attachment_create_color", F_SkeletonAttachmentCreateColour, 10},
    {"skeleton_collision_draw_set", F_SkeletonCollisionDrawSet, 1},
    {"skeleton_bone_data_get", F_SkeletonBoneDataGet, 2},
    {"skeleton_bone_data_set", F_SkeletonBoneDataSet, 2},
    {"skeleton_bone_state_get", F_SkeletonBoneStateGet, 2},
    {"skeleton_bone_state_set", F_SkeletonBoneStateSet, 2},
    {"draw_skeleton", F_DrawSkeleton, 11},
    {"draw_skeleton_time", F_DrawSkeletonTime, 11},
    {"draw_skeleton_instance", F_DrawSkeletonInstance, 11},
    {"draw_skeleton_collision", F_DrawSkeletonCollision, 9},
    {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1},
    {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0},
    {"skeleton_animation_list", F_SkeletonAnimationList, 2},
    {"skeleton_skin_list", F_SkeletonSkinList, 2},
    {"skeleton_bone_list", F_SkeletonBoneList, 2},
    {"skeleton_slot_list", F_SkeletonSlotList, 2},
    {"skeleton_slot_data", F_SkeletonSlotData, 2},
    {"skeleton_slot_data_instance", F_SkeletonSlotDataInstance, 1},
    {"skeleton_slot_colour_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_color_set", F_SkeletonSlotColourSet, 3},
    {"skeleton_slot_colour_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_color_get", F_SkeletonSlotColourGet, 1},
    {"skeleton_slot_alpha_get", F_SkeletonSlotAlphaGet, 1},
    {"skeleton_animation_get_frame", F_SkeletonAnimationGetFrame, 1},
    {"skeleton_animation_set_frame", F_SkeletonAnimationSetFrame, 2},
    {"skeleton_get_minmax", F_SkeletonGetMinmax, 0},
    {"skeleton_get_num_bounds", F_SkeletonGetNumBounds, 0},
    {"skeleton_get_bounds", F_SkeletonGetBounds, 1},
    {"skeleton_find_slot", F_SkeletonFindSlot, 3},
};

} // namespace

// The functions above are local to this unit, so the table handed over here is the only way
// scripts reach them: a new built-in needs a row as well as a function.
void Graphic_RegisterSkeletons()
{
    Graphic_RegisterRows(kSkeletonRows);
}
