// What game code asks of one skeleton instance by name: tracks and mixes,
// skins and attachments (also those made from ordinary sprites), bones and slots
// through maps and lists, the bounding polygons, and copying the whole state.
#include "CSkeletonInstance.h"

#include "CDS_List.h"
#include "CDS_Map.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "Mutex.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelSkeleton.h"
#include "SpriteFrames.h"
#include "TexturePage.h"
#include "ValueConvert.h"

#include <cmath>
#include <cstring>

namespace {

// The game's rate cut to a whole number, as SetFrame and GetFrame use it.
float Rate()
{
    return static_cast<float>(static_cast<int32_t>(Skeleton_FrameRate(nullptr, false)));
}

// Gives null for a missing skeleton, a null name or an unknown slot, so callers need one test. The
// setters cast the const away to write to the slot.
const SkelSlot* SlotNamed(SkelSkeleton* skeleton, const char* name)
{
    return skeleton && name ? SkelSkeleton_FindSlot(skeleton, name) : nullptr;
}

uint32_t Channel(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu;
}

// The map's number under a text key; false when the key is absent.
bool MapNumber(const CDS_Map* map, const char* key, float* out)
{
    ScriptValue k{};
    MakeStringValue(&k, key);
    const DsMapPair* pair = map->Find(&k);
    // The temporary key can go as soon as the search ends. The pair found belongs to the map and
    // stays valid because ReadMap holds the mutex.
    FreeValuePayload(&k);
    if (!pair)
        return false;
    *out = static_cast<float>(ValueToReal(&pair->value));
    return true;
}

// One numeric key of a bone map. The text key "parent" is passed to FillMap separately.
struct MapEntry {
    const char* key;
    double number;
};

// Clears the map and fills it in order; false for a bad handle.
template <size_t N>
bool FillMap(int32_t handle, const MapEntry (&entries)[N], const char* parent)
{
    // Held from lookup to the last insertion, so no other thread taking this mutex can destroy the
    // map or see it half filled.
    const MutexHold hold(DsMutex());
    CDS_Map* map = DsMap_Lookup(handle);
    if (!map)
        return false;
    map->Clear();
    for (const MapEntry& entry : entries)
        map->AddTextKey(entry.key, entry.number, nullptr);
    // A null parent leaves the key out, while an empty string adds it with empty text.
    if (parent)
        map->AddTextKey("parent", 0.0, parent);
    return true;
}

// Sets each key the map holds; false for a bad handle.
template <size_t N>
bool ReadMap(int32_t handle, const char* const (&keys)[N], float* const (&targets)[N])
{
    // Keys and targets are matched by position, and the shared N makes a length mismatch a compile
    // error.
    const MutexHold hold(DsMutex());
    const CDS_Map* map = DsMap_Lookup(handle);
    if (!map)
        return false;
    for (size_t i = 0; i < N; ++i) {
        float value = 0.0f;
        // An absent key leaves its target alone, so game code may pass a map with just the values
        // it wants to change.
        if (MapNumber(map, keys[i], &value))
            *targets[i] = value;
    }
    return true;
}

} // namespace

bool CSkeletonInstance::SetAnimationOnTrack(const char* name, int32_t track)
{
    if (!m_state || !m_data || !name)
        return false;
    const SkelAnimation* animation = SkelData_FindAnimation(m_data, name);
    if (!animation || !SkelAnimationState_SetAnimation(m_state, track, animation, true))
        return false;
    // Update scales its time step by m_current's duration and takes its frame count from track 0,
    // so the two must name the same animation. Other tracks leave m_current as it is.
    if (track == 0)
        m_current = animation;
    // Every track is applied in the pose: another track's animation shows at once
    // too, not at the next frame.
    m_forceUpdate = true;
    return true;
}

void CSkeletonInstance::ClearTrack(int32_t track)
{
    if (!m_state)
        return;
    // Clearing track 0 makes the frame count 0, so Update then advances no track, though it still
    // applies those that remain.
    SkelAnimationState_ClearTrack(m_state, track);
    m_forceUpdate = true;
}

bool CSkeletonInstance::SetMix(const char* from, const char* to, float duration)
{
    return m_mixes && from && to && SkelAnimationStateData_SetMixByName(m_mixes, from, to, duration);
}

const char* CSkeletonInstance::GetTrackAnimationName(int32_t track) const
{
    const SkelTrackEntry* entry = m_state ? SkelAnimationState_GetCurrent(m_state, track) : nullptr;
    // The text belongs to the shared animation data, so it lives as long as that data, not as long
    // as the track entry.
    return entry && entry->animation ? entry->animation->name.c_str() : "";
}

int32_t CSkeletonInstance::TrackCount() const
{
    // The size of the track table, gaps included. A loop up to this count must still test each
    // entry, as CloneFrom does.
    return m_state ? static_cast<int32_t>(m_state->tracks.size()) : 0;
}

float CSkeletonInstance::GetAnimationDuration(const char* name) const
{
    const SkelAnimation* animation = m_data && name ? SkelData_FindAnimation(m_data, name) : nullptr;
    if (!animation) {
        OutputConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0.0f;
    }
    return animation->duration;
}

int32_t CSkeletonInstance::GetAnimationFrames(const char* name) const
{
    const SkelAnimation* animation = m_data && name ? SkelData_FindAnimation(m_data, name) : nullptr;
    if (!animation) {
        OutputConsole->Output("WARNING: Could not find animation \"%s\"\n", name ? name : "");
        return 0;
    }
    // Rounds to the nearest frame: 1.25 seconds at rate 30 is 37.5 and gives 38. This always uses
    // the game's rate, whereas GetAnimationFrameCount can use the sprite's.
    return static_cast<int32_t>(animation->duration * Rate() + 0.5f);
}

bool CSkeletonInstance::SetSkin(const char* name)
{
    return m_skeleton && SkelSkeleton_SetSkinByName(m_skeleton, name);
}

const char* CSkeletonInstance::GetSkinName() const
{
    return m_skeleton && m_skeleton->skin ? m_skeleton->skin->name.c_str() : "";
}

SkelAttachment* CSkeletonInstance::FindCreated(const char* name) const
{
    // The earliest match wins, so a later attachment created under the same name cannot be reached
    // by name. It stays in the list until the destructor frees it.
    for (const Created& created : m_created)
        if (created.attachment->name == name)
            return created.attachment;
    return nullptr;
}

void CSkeletonInstance::SetAttachment(const char* slotName, const char* name, bool skipSkins)
{
    SkelSlot* slot = m_skeleton && slotName ? SkelSkeleton_FindSlot(m_skeleton, slotName) : nullptr;
    if (!slot)
        return;
    if (!name) {
        SkelSlot_SetAttachment(slot, nullptr);
        return;
    }
    // Skins file their attachments under slot index and name together, so the same name can mean
    // different attachments in different slots.
    const int32_t index = slot->data->index;
    SkelAttachment* found = nullptr;
    if (!skipSkins) {
        // The current skin is asked first, then the others in data order, skipping the one already
        // tried. A skin's attachment therefore hides a created one of the same name unless
        // skipSkins is set.
        if (m_skeleton->skin)
            found = SkelSkin_GetAttachment(m_skeleton->skin, index, name);
        for (size_t i = 0; !found && i < m_data->skins.size(); ++i)
            if (m_data->skins[i].get() != m_skeleton->skin)
                found = SkelSkin_GetAttachment(m_data->skins[i].get(), index, name);
    }
    if (!found)
        found = FindCreated(name);
    // An unknown name leaves the slot showing what it had; emptying it takes a null name.
    if (found)
        SkelSlot_SetAttachment(slot, found);
}

bool CSkeletonInstance::FindAttachment(const char* slotName, const char* name) const
{
    const SkelSlot* slot = SlotNamed(m_skeleton, slotName);
    if (!slot || !name)
        return false;
    for (const auto& skin : m_data->skins)
        if (SkelSkin_GetAttachment(skin.get(), slot->data->index, name))
            return true;
    // Created attachments are not tied to a slot, so one matches here for whichever valid slot was
    // named.
    return FindCreated(name) != nullptr;
}

const char* CSkeletonInstance::GetAttachmentName(const char* slotName) const
{
    const SkelSlot* slot = SlotNamed(m_skeleton, slotName);
    // An empty slot and an unknown one both give "".
    return slot && slot->attachment ? slot->attachment->name.c_str() : "";
}

bool CSkeletonInstance::CreateAttachmentFromSprite(const char* name, const CSprite* sprite, int32_t frame,
                                                   float originX, float originY, float xscale, float yscale,
                                                   float angle, uint32_t colour, float alpha)
{
    if (!m_skeleton || !sprite || !name)
        return false;
    const char* spriteName = sprite->name ? sprite->name : "";
    TPageEntry entry{};
    const int32_t count = sprite->frameCount;
    const TexturePage* page = nullptr;
    // The count is tested before the modulo, which would otherwise divide by zero. The double
    // modulo wraps negative frames too: frame -1 of 4 becomes 3. When a test fails, page stays
    // null and the error below is reported.
    if (SpriteFrames_HasEntries(sprite) && count > 0 &&
        SpriteFrames_Entry(sprite, ((frame % count) + count) % count, &entry) && entry.page >= 0)
        page = GR_Texture_Get(entry.page);
    if (!page || page->width <= 0 || page->height <= 0) {
        DebugConsole->Output("ERROR: Sprite '%s' is not valid for use as an attachment\n", spriteName);
        return false;
    }
    // Cropping is just warned about. The attachment is still made, from the cropped size on the
    // page, with the crop offset taken off the origin below.
    if (entry.width != entry.frameWidth || entry.height != entry.frameHeight)
        OutputConsole->Output("WARNING: Sprite '%s' is cropped, sprites used by Spine must be uncropped\n",
                              spriteName);
    const float texelW = 1.0f / page->width, texelH = 1.0f / page->height;
    // Page pixels become texture coordinates: an entry at x = 64, 32 wide, on a page 256 wide runs
    // from 0.25 to 0.375.
    const float u = entry.x * texelW, v = entry.y * texelH;
    const float u2 = (entry.x + entry.width) * texelW, v2 = (entry.y + entry.height) * texelH;
    return CreateAttachment(name, spriteName, entry.page, entry.width, entry.height, u, v, u2, v2,
                            originX - entry.xOffset, originY - entry.yOffset, xscale, yscale, angle,
                            static_cast<float>(colour & 0xFF) / 255.0f, static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                            static_cast<float>((colour >> 16) & 0xFF) / 255.0f, alpha) != nullptr;
}

// Builds a private atlas with one page and one region, because the loader takes its regions from
// an atlas by name. On success m_created owns both attachment and atlas until the destructor; on
// failure the atlas is disposed here.
SkelRegionAttachment* CSkeletonInstance::CreateAttachment(const char* name, const char* pageName, int32_t texture,
                                                          int32_t width, int32_t height, float u, float v, float u2,
                                                          float v2, float x, float y, float xscale, float yscale,
                                                          float angle, float r, float g, float b, float a)
{
    auto* atlas = new SkelAtlas;
    SkelAtlasPage* page = SkelAtlasPage_Create(atlas, pageName);
    Skeleton_SetPageTexture(page, texture);
    // If the texture cannot be found, the page keeps the size it was created with.
    if (const TexturePage* p = texture >= 0 ? GR_Texture_Get(texture) : nullptr) {
        page->width = p->width;
        page->height = p->height;
    }
    SkelAtlasRegion* region = SkelAtlasRegion_Create(atlas);
    // Must equal the name handed to the loader below, which finds the region by it.
    region->name = name;
    region->page = page;
    region->width = region->originalWidth = width;
    region->height = region->originalHeight = height;
    region->u = u;
    region->v = v;
    region->u2 = u2;
    region->v2 = v2;
    SkelAttachmentLoader* loader = SkelAttachmentLoader_Create(atlas);
    const SkelSkin* skin = m_data && !m_data->skins.empty() ? m_data->skins.front().get() : nullptr;
    auto* attachment = static_cast<SkelRegionAttachment*>(
        SkelAttachmentLoader_CreateAttachment(loader, skin, kSkelAttachmentRegion, name, name));
    // The loader is needed just for this one call; the attachment goes on pointing into the atlas,
    // which therefore has to outlive it.
    SkelAttachmentLoader_Dispose(loader);
    if (!attachment) {
        SkelAtlas_Dispose(atlas);
        return nullptr;
    }
    attachment->width = static_cast<float>(width);
    attachment->height = static_cast<float>(height);
    attachment->scaleX = xscale;
    attachment->scaleY = yscale;
    attachment->x = x;
    attachment->y = y;
    attachment->rotation = angle;
    attachment->color = SkelColor{r, g, b, a};
    // Computes the corner offsets from the size, scale, position and rotation, so it has to follow
    // those assignments.
    SkelRegionAttachment_UpdateOffset(attachment);
    // The texture index is kept beside the attachment so that CloneFrom can build an equal one.
    m_created.push_back(Created{attachment, atlas, texture});
    return attachment;
}

bool CSkeletonInstance::GetBoneData(const char* name, int32_t map) const
{
    SkelBone* bone = m_skeleton && name ? SkelSkeleton_FindBone(m_skeleton, name) : nullptr;
    if (!bone)
        return false;
    const SkelBoneData* d = bone->data;
    const MapEntry entries[] = {{"length", d->length}, {"x", d->x},           {"y", d->y},
                                {"angle", d->rotation}, {"xscale", d->scaleX}, {"yscale", d->scaleY}};
    // The root bone gets an empty "parent" here, whereas GetBoneState leaves the key out for it.
    return FillMap(map, entries, d->parent ? d->parent->name.c_str() : "");
}

bool CSkeletonInstance::GetBoneState(const char* name, int32_t map) const
{
    SkelBone* bone = m_skeleton && name ? SkelSkeleton_FindBone(m_skeleton, name) : nullptr;
    if (!bone)
        return false;
    // The first five are the bone's local values. The world values date from the last world
    // transform, so a local change made since then does not show in them yet.
    const MapEntry entries[] = {
        {"x", bone->x},
        {"y", bone->y},
        {"angle", bone->rotation},
        {"xscale", bone->scaleX},
        {"yscale", bone->scaleY},
        {"worldX", bone->worldX},
        {"worldY", bone->worldY},
        {"worldAngleX", SkelBone_GetWorldRotationX(bone)},
        {"worldAngleY", SkelBone_GetWorldRotationY(bone)},
        {"worldScaleX", SkelBone_GetWorldScaleX(bone)},
        {"worldScaleY", SkelBone_GetWorldScaleY(bone)},
        {"appliedAngle", bone->appliedRotation},
    };
    return FillMap(map, entries, bone->parent ? bone->parent->data->name.c_str() : nullptr);
}

bool CSkeletonInstance::SetBoneData(const char* name, int32_t map)
{
    SkelBone* bone = m_skeleton && name ? SkelSkeleton_FindBone(m_skeleton, name) : nullptr;
    if (!bone)
        return false;
    // The setup values are shared by every instance of the sprite, as the
    // skeleton data is.
    auto* d = const_cast<SkelBoneData*>(bone->data);
    // Same order as the targets below. Changing one list without the other would store values in
    // the wrong fields.
    static const char* const keys[] = {"length", "x", "y", "angle", "xscale", "yscale"};
    float* const targets[] = {&d->length, &d->x, &d->y, &d->rotation, &d->scaleX, &d->scaleY};
    if (!ReadMap(map, keys, targets))
        return false;
    // The animations are applied over the setup values, shared by every skeleton
    // made from the data.
    ++const_cast<SkelSkeletonData*>(m_data)->setupChanges;
    return true;
}

bool CSkeletonInstance::SetBoneState(const char* name, int32_t map)
{
    SkelBone* bone = m_skeleton && name ? SkelSkeleton_FindBone(m_skeleton, name) : nullptr;
    if (!bone)
        return false;
    static const char* const keys[] = {"x", "y", "angle", "xscale", "yscale"};
    float* const targets[] = {&bone->x, &bone->y, &bone->rotation, &bone->scaleX, &bone->scaleY};
    // Writes straight into the current pose. Set during event 58, the values reach the world
    // transforms of the same Update; a later pose overwrites those that the animations key. On the
    // root bone, a changed scale or angle also fails Update's comparison and makes it pose again.
    return ReadMap(map, keys, targets);
}

uint32_t CSkeletonInstance::GetSlotColour(const char* name) const
{
    const SkelSlot* slot = SlotNamed(m_skeleton, name);
    if (!slot)
        return 0xFFFFFFFFu;
    // Red ends up in the lowest byte and alpha in the highest. The value for an unknown slot is
    // the same as that of an opaque white one.
    return Channel(slot->color.r) | Channel(slot->color.g) << 8 | Channel(slot->color.b) << 16 |
           Channel(slot->color.a) << 24;
}

float CSkeletonInstance::GetSlotAlpha(const char* name) const
{
    const SkelSlot* slot = SlotNamed(m_skeleton, name);
    // An unknown slot reads as opaque, in line with GetSlotColour.
    return slot ? slot->color.a : 1.0f;
}

void CSkeletonInstance::SetSlotColour(const char* name, uint32_t colour)
{
    auto* slot = const_cast<SkelSlot*>(SlotNamed(m_skeleton, name));
    if (!slot)
        return;
    // Alpha in the top byte is ignored, so a colour read with GetSlotColour can be written back
    // without touching the slot's alpha: 0x80 in the low byte sets red to about 0.502.
    slot->color.r = static_cast<float>(colour & 0xFF) / 255.0f;
    slot->color.g = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    slot->color.b = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
}

void CSkeletonInstance::SetSlotAlpha(const char* name, float alpha)
{
    if (auto* slot = const_cast<SkelSlot*>(SlotNamed(m_skeleton, name)))
        slot->color.a = alpha;
}

bool CSkeletonInstance::ListSlotData(int32_t list) const
{
    // The list is checked before the skeleton, so a bad handle is reported even when there would
    // be nothing to list. A valid list without a skeleton succeeds and gains no entries.
    if (!DsList_Lookup(list)) {
        DsReportMissing();
        return false;
    }
    if (!m_skeleton)
        return true;
    for (const SkelSlot& slot : m_skeleton->slots) {
        const DsMapTriple triples[] = {
            {"name", 0.0, slot.data->name.c_str()},
            {"bone", 0.0, slot.data->bone->name.c_str()},
            {"attachment", 0.0, slot.attachment ? slot.attachment->name.c_str() : "(none)"},
        };
        // The list receives the map's handle as a number. Nothing here destroys the maps, so they
        // remain after the call for game code to read and free.
        DsList_AddInt64(list, DsMap_CreateFromTriples(3, triples));
    }
    return true;
}

bool CSkeletonInstance::GetMinMax(float* minX, float* minY, float* maxX, float* maxY)
{
    if (!m_skeleton || !m_bounds)
        return false;
    // World transforms come first because the polygons are built from them; this picks up bones
    // changed since the last Update. No time passes and no events run.
    SkelSkeleton_UpdateWorldTransform(m_skeleton);
    SkelBounds_Update(m_bounds, m_skeleton, true);
    // The outputs are left untouched when there are no polygons.
    if (m_bounds->count <= 0)
        return false;
    *minX = m_bounds->minX;
    *minY = m_bounds->minY;
    *maxX = m_bounds->maxX;
    *maxY = m_bounds->maxY;
    return true;
}

int32_t CSkeletonInstance::GetBoundsCount()
{
    if (!m_skeleton || !m_bounds)
        return 0;
    // Rebuilds the polygons first, since a slot may hold a different attachment than at the last
    // update.
    SkelBounds_Update(m_bounds, m_skeleton, true);
    return m_bounds->count;
}

bool CSkeletonInstance::GetBounds(int32_t index, const char** name, int32_t* pointCount, const float** points)
{
    // This first test uses the count of the last bounds update, so an index is accepted only once
    // an Update, GetMinMax or GetBoundsCount has found polygons. The rebuild below can lower the
    // count, hence the second test.
    if (!m_skeleton || !m_bounds || index < 0 || index >= m_bounds->count)
        return false;
    SkelSkeleton_UpdateWorldTransform(m_skeleton);
    SkelBounds_Update(m_bounds, m_skeleton, true);
    if (index >= m_bounds->count)
        return false;
    // Vertices are stored as x, y pairs, so 8 floats make 4 points. The returned pointers lead
    // into the bounds and the attachment; use them before the next bounds update.
    const SkelPolygon& polygon = m_bounds->polygons[static_cast<size_t>(index)];
    *name = m_bounds->boundingBoxes[static_cast<size_t>(index)]->name.c_str();
    *pointCount = polygon.count / 2;
    *points = polygon.vertices.data();
    return true;
}

void CSkeletonInstance::CloneFrom(const CSkeletonInstance& other)
{
    if (m_skeleton || !other.m_data)
        return;
    // The sprite is retained before Init, which keeps pointers into its data. Sharing that data is
    // also what lets the animation, skin and mix pointers below be copied as they are.
    m_sprite = other.m_sprite;
    if (m_sprite)
        m_sprite->Retain();
    Init(other.m_data);
    if (!m_skeleton)
        return;
    ownerIndex = other.ownerIndex;
    for (int32_t track = 0; track < other.TrackCount(); ++track) {
        const SkelTrackEntry* entry = SkelAnimationState_GetCurrent(other.m_state, track);
        if (!entry || !entry->animation)
            continue;
        // Replaces the default animation Init put on track 0. Tracks start from time 0 here, and
        // the Update at the end moves them on.
        SkelAnimationState_SetAnimation(m_state, track, entry->animation, true);
        if (track == 0) {
            m_current = entry->animation;
            m_lastFrame = 0;
        }
    }
    if (other.m_skeleton->skin)
        SkelSkeleton_SetSkin(m_skeleton, other.m_skeleton->skin);
    else if (m_data->defaultSkin)
        SkelSkeleton_SetSkin(m_skeleton, m_data->defaultSkin);
    // Resets the slots for the skin just chosen, before the other's attachments are put in by
    // name.
    SkelSkeleton_SetSlotsToSetupPose(m_skeleton);
    for (const Created& created : other.m_created) {
        // Created attachments are rebuilt rather than shared, because each instance disposes of
        // its own in its destructor.
        const SkelRegionAttachment* a = created.attachment;
        const SkelAtlasRegion* r = a->region;
        if (!r)
            continue;
        CreateAttachment(a->name.c_str(), r->page ? r->page->name.c_str() : "", created.texture, r->width, r->height,
                         r->u, r->v, r->u2, r->v2, a->x, a->y, a->scaleX, a->scaleY, a->rotation, a->color.r,
                         a->color.g, a->color.b, a->color.a);
    }
    // Has to follow the rebuilding above: SetAttachment finds created attachments by name in this
    // instance's own list.
    for (const SkelSlot& slot : other.m_skeleton->slots)
        if (slot.attachment)
            SetAttachment(slot.data->name.c_str(), slot.attachment->name.c_str(), false);
    // Copied after the tracks, so the switch away from Init's default animation took place before
    // any of the other's mixes existed here.
    for (const SkelMixEntry& mix : other.m_mixes->entries)
        SkelAnimationStateData_SetMix(m_mixes, mix.from, mix.to, mix.duration);
    drawCollision = other.drawCollision;
    const SkelBone* root = SkelSkeleton_GetRootBone(other.m_skeleton);
    // Update multiplies by the base scales and takes signs from the arguments, so
    // the other's root scales go back to the scale it was given.
    auto given = [](float sign, float magnitude, float base) { return base != 0.0f ? sign * magnitude / base : 0.0f; };
    m_forceUpdate = true;
    // Starting from frame 0, this one step advances the tracks to the other's last frame, wrapped
    // into the animation. Without an instance no animation-update event runs. Owner() supplies the
    // sprite for the frame count and needs the ownerIndex and m_sprite set above.
    Update(other.m_lastFrame, other.m_skeleton->x, other.m_skeleton->y,
           given(other.m_skeleton->scaleX, root->scaleX, m_baseScaleX),
           given(other.m_skeleton->scaleY, root->scaleY, m_baseScaleY),
           SkeletonRootRotation(root->rotation, other.m_skeleton->scaleX, other.m_skeleton->scaleY), nullptr, Owner());
    // The step from 0 to the other's frame is a jump, not play: reaching frame 10 of 60 would
    // leave a direction of 1 and affect how the next step treats a wrap.
    m_direction = 0;
    m_forceUpdate = false;
}
