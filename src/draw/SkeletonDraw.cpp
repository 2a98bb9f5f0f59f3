// Skeletons on screen: posed slots as textured triangles in the shared batch
// (colours, the tint-black uniform, slot blend modes, clipping), the collision
// shapes as lines, and the point query behind skeleton_find_slot.
#include "CSkeletonSprite.h"

#include "CDS_List.h"
#include "CInstance.h"
#include "CSkeletonInstance.h"
#include "CSprite.h"
#include "DrawBatch.h"
#include "DrawState.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "GPUStateCache.h"
#include "Mutex.h"
#include "Primitives.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelClipper.h"
#include "SkelSkeleton.h"
#include "SkeletonBoxMark.h"
#include "SpriteDrawBuiltins.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

// Turns a posed skeleton into batched triangles or lines. The public draws pick a pose, either an
// instance's own or a temporary one, set its animation and skin, call Update or UpdateTime, and
// only then hand the skeleton to DrawSkeleton or its bounds to DrawBounds. DrawSkeleton walks the
// slots in draw order and shares the tint cache, the scratch vertices and the sprite's clipper
// from slot to slot. FindSlotsAtPoint poses in the same way but tests the shapes against a point,
// and the List methods read only the skeleton data.
bool Skeleton_BlendModesEnabled = false;
SkeletonRenderHooks SkeletonRender;

namespace {

// The tint-black cache: the user shader the previous draw saw, its uniform and
// the values last sent.
int32_t g_tintShader = -1;
// Stays -1 while there is no user shader or no lookup hook; a negative value turns the tint off in
// DrawSkeleton.
int32_t g_tintUniform = -1;
float g_tintSent[4] = {};

// World vertices of one attachment: x, y pairs. Only grows, in powers of two
// of 8-byte units, 128-byte aligned.
float* g_scratch = nullptr;
// Capacity in units of 8 bytes, each holding one x, y pair.
size_t g_scratchUnits = 0;

// Returns the shared buffer with room for the given number of floats. A later call may free or
// overwrite it, so its contents must be used up before the next attachment asks.
float* Scratch(size_t floats)
{
    const size_t units = (floats + 1) / 2;
    if (units > g_scratchUnits) {
        // Starting at 16 units, or 128 bytes, and doubling keeps the size a multiple of the
        // alignment. 50 floats need 25 units, which grows to 32, or 256 bytes.
        size_t grown = 16;
        while (grown < units)
            grown *= 2;
        std::free(g_scratch);
        g_scratch = static_cast<float*>(std::aligned_alloc(128, grown * 8));
        std::memset(g_scratch, 0, grown * 8);
        g_scratchUnits = grown;
    }
    return g_scratch;
}

struct BlendFactors {
    uint32_t source, destination;
};

// Modes outside the three named cases share the default pair.
BlendFactors FactorsOf(int32_t mode)
{
    switch (mode) {
    case kSkelBlendAdditive:
        return {5, 2};
    case kSkelBlendMultiply:
        return {9, 6};
    case kSkelBlendScreen:
        return {2, 4};
    default:
        return {5, 6};
    }
}

// Expects 0 to 1 and truncates, so 0.5 becomes 127. Nothing is clamped: only the low byte is kept.
uint32_t Pack(float value)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value * 255.0f)) & 0xFFu;
}

// Null for types without a region and for attachments whose region is not set.
const SkelAtlasPage* PageOf(const SkelAttachment* attachment)
{
    const SkelAtlasRegion* region = nullptr;
    if (attachment->type == kSkelAttachmentRegion)
        region = static_cast<const SkelRegionAttachment*>(attachment)->region;
    else if (attachment->type == kSkelAttachmentMesh)
        region = static_cast<const SkelMeshAttachment*>(attachment)->region;
    return region ? region->page : nullptr;
}

// A temporary pose made and freed within one draw or query; the freeing waits
// while game code run from its events is still on the stack.
struct TemporaryInstance {
    // The sprite may be null: DrawInstanceCopy starts that way and fills the instance with
    // CloneFrom.
    explicit TemporaryInstance(const CSkeletonSprite* sprite) : instance(new CSkeletonInstance(sprite)) {}
    ~TemporaryInstance() { Skeleton_Free(instance); }
    // Copying is forbidden because two holders would free the same instance twice.
    TemporaryInstance(const TemporaryInstance&) = delete;
    TemporaryInstance& operator=(const TemporaryInstance&) = delete;
    CSkeletonInstance* instance;
};

// The named animation on track 0 (when it differs from the current one), or
// the first one without a name.
void SetNamedAnimation(CSkeletonInstance* instance, const SkelSkeletonData* data, const char* name)
{
    // Without a name, data that has no animations leaves the instance as it is.
    if (name) {
        const SkelAnimation* current = instance->CurrentAnimation();
        // Setting the same animation again is avoided, so an instance already playing it is not
        // given it anew.
        if (!current || current->name != name)
            instance->SetAnimation(name);
    } else if (!data->animations.empty()) {
        instance->SetAnimation(data->animations.front()->name.c_str());
    }
}

// The named skin (when it differs) or the default one, slots to the setup pose.
void SetNamedSkin(CSkeletonInstance* instance, const SkelSkeletonData* data, const char* name, bool onlyWhenChanged)
{
    SkelSkeleton* skeleton = instance->Skeleton();
    if (name) {
        // Returning here skips the slot reset as well, so attachments changed on an instance that
        // already wears this skin survive the draw.
        if (onlyWhenChanged && std::strcmp(instance->GetSkinName(), name) == 0)
            return;
        instance->SetSkin(name);
    } else if (data->defaultSkin) {
        SkelSkeleton_SetSkin(skeleton, data->defaultSkin);
    }
    // Setting a skin alone does not show its attachments; the reset makes the slots look them up
    // again.
    SkelSkeleton_SetSlotsToSetupPose(skeleton);
}

void DsList_AddString(int32_t handle, const char* text)
{
    // Held over both the lookup and the Add, so the list found is still the one being filled.
    const MutexHold hold(DsMutex());
    CDS_List* list = DsList_Lookup(handle);
    if (!list)
        return;
    ScriptValue value{};
    MakeStringValue(&value, text);
    list->Add(&value);
    FreeValuePayload(&value);
}

bool ListHandleValid(int32_t list)
{
    if (DsList_Lookup(list))
        return true;
    DsReportMissing();
    return false;
}

} // namespace

// Without a user shader the line goes through the ordinary line drawing. With one, the two
// vertices are put into the batch directly, on the white page.
void Skeleton_DrawLine(float x1, float y1, float x2, float y2, uint32_t colour)
{
    const int32_t shader = SkeletonRender.userShader ? SkeletonRender.userShader() : -1;
    if (shader < 0) {
        Draw_LineColour(x1, y1, x2, y2, colour, colour);
        return;
    }
    BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveLineList, kBatchWhitePage, 2);
    if (!v)
        return;
    const float z = DrawBatch_Depth();
    v[0] = BatchVertex24{0.0f, 0.0f, colour, x1, y1, z};
    v[1] = BatchVertex24{0.0f, 0.0f, colour, x2, y2, z};
}

// Draws the box around all polygons first, then each polygon's closed outline.
void CSkeletonSprite::DrawBounds(const SkelBounds* bounds, uint32_t colour)
{
    if (!bounds)
        return;
    const float l = bounds->minX, t = bounds->minY, r = bounds->maxX, b = bounds->maxY;
    Skeleton_DrawLine(l, t, l, b, colour);
    Skeleton_DrawLine(l, b, r, b, colour);
    Skeleton_DrawLine(r, b, r, t, colour);
    Skeleton_DrawLine(r, t, l, t, colour);
    for (int32_t p = 0; p < bounds->count; ++p) {
        const SkelPolygon& polygon = bounds->polygons[static_cast<size_t>(p)];
        const int32_t points = polygon.count / 2;
        for (int32_t i = 0; i < points; ++i) {
            const int32_t j = (i + 1) % points;
            Skeleton_DrawLine(polygon.vertices[2 * i], polygon.vertices[2 * i + 1], polygon.vertices[2 * j],
                              polygon.vertices[2 * j + 1], colour);
        }
    }
}

void CSkeletonSprite::DrawSkeleton(SkelSkeleton* skeleton, uint32_t colour, float alpha)
{
    if (!skeleton)
        return;
    // Read once, so that the states saved here and those restored at the end depend on the same
    // answer.
    const bool blending = Skeleton_BlendModesEnabled;
    uint32_t saved[4] = {};
    static const int32_t kBlendStates[4] = {RS_SrcBlend, RS_DestBlend, RS_SrcBlendAlpha, RS_DestBlendAlpha};
    if (blending)
        for (int32_t i = 0; i < 4; ++i)
            saved[i] = GPUStateCache::GetRenderState(kBlendStates[i]);
    // Red is the lowest byte: 0xFF8000 gives R = 0, G = 128 / 255 and B = 1. The top byte is
    // ignored, since opacity comes from alpha.
    const float R = static_cast<float>(colour & 0xFF) / 255.0f;
    const float G = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
    const float B = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;

    const int32_t shader = SkeletonRender.userShader ? SkeletonRender.userShader() : -1;
    bool forceTint = false;
    // The cached uniform and values belong to the previous shader, so a change looks the uniform
    // up again and forces the first send.
    if (shader != g_tintShader) {
        g_tintShader = shader;
        forceTint = true;
        g_tintUniform = shader >= 0 && SkeletonRender.findUniform
                            ? SkeletonRender.findUniform(shader, "kz_SpineTintBlackColour")
                            : -1;
    }

    for (SkelSlot* slot : skeleton->drawOrder) {
        const SkelAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        if (blending) {
            // Set for each slot, as neighbouring slots may blend differently. Colour and alpha use
            // the same pair.
            const BlendFactors f = FactorsOf(slot->data->blendMode);
            GPUStateCache::SetRenderState(RS_SrcBlend, f.source);
            GPUStateCache::SetRenderState(RS_SrcBlendAlpha, f.source);
            GPUStateCache::SetRenderState(RS_DestBlend, f.destination);
            GPUStateCache::SetRenderState(RS_DestBlendAlpha, f.destination);
        }
        SkelColor tint;
        if (attachment->type == kSkelAttachmentRegion)
            tint = static_cast<const SkelRegionAttachment*>(attachment)->color;
        else if (attachment->type == kSkelAttachmentMesh)
            tint = static_cast<const SkelMeshAttachment*>(attachment)->color;
        const SkelColor& k = skeleton->color;
        const SkelColor& s = slot->color;
        // Skeleton, slot, attachment and call colours multiply, with alpha in the top byte. Alphas
        // of 0.5, 0.5, 1 and 1 give 0.25 * 255, packed as 63.
        const uint32_t packed = Pack(k.a * s.a * tint.a * alpha) << 24 | Pack(k.b * s.b * tint.b * B) << 16 |
                                Pack(k.g * s.g * tint.g * G) << 8 | Pack(k.r * s.r * tint.r * R);
        if (shader >= 0 && g_tintUniform >= 0) {
            // A slot without a dark colour sends black. The fourth value is the alpha of the call,
            // not that of the dark colour.
            const SkelColor dark = slot->hasDarkColor ? slot->darkColor : SkelColor{0, 0, 0, 1};
            const float values[4] = {dark.r * R, dark.g * G, dark.b * B, alpha};
            if (forceTint || std::memcmp(values, g_tintSent, sizeof values) != 0) {
                // Triangles already batched were meant for the old values, so they must be drawn
                // before the uniform changes.
                DrawBatch_Flush();
                std::memcpy(g_tintSent, values, sizeof values);
                if (SkeletonRender.setUniform4)
                    SkeletonRender.setUniform4(g_tintUniform, values);
                forceTint = false;
            }
        }

        const float* vertices = nullptr;
        const float* uvs = nullptr;
        const uint16_t* triangles = nullptr;
        int32_t verticesLength = 0, trianglesLength = 0;
        // The region's four corners as two triangles sharing the edge from corner 0 to corner 2.
        static const uint16_t kQuad[6] = {0, 1, 2, 2, 3, 0};
        if (attachment->type == kSkelAttachmentRegion) {
            const auto* region = static_cast<const SkelRegionAttachment*>(attachment);
            float* out = Scratch(8);
            SkelRegionAttachment_ComputeWorldVertices(region, slot->bone, out, 0, 2);
            vertices = out;
            verticesLength = 8;
            uvs = region->uvs;
            triangles = kQuad;
            trianglesLength = 6;
        } else if (attachment->type == kSkelAttachmentMesh) {
            const auto* mesh = static_cast<const SkelMeshAttachment*>(attachment);
            float* out = Scratch(static_cast<size_t>(mesh->worldVerticesLength));
            if (!SkelVertexAttachment_ComputeWorldVertices(mesh, slot, 0, mesh->worldVerticesLength, out, 0, 2))
                continue;
            vertices = out;
            verticesLength = mesh->worldVerticesLength;
            uvs = mesh->uvs.data();
            triangles = mesh->triangles.data();
            trianglesLength = static_cast<int32_t>(mesh->triangles.size());
            // A mesh whose texture coordinates do not cover its vertices draws nothing.
            if (mesh->uvs.size() < static_cast<size_t>(verticesLength))
                continue;
        } else if (attachment->type == kSkelAttachmentClipping) {
            // A clipping attachment draws nothing itself. It opens a clip that applies to the
            // slots after it until its end slot.
            SkelClipper_ClipStart(Clipper(), slot, static_cast<const SkelClippingAttachment*>(attachment));
            continue;
        } else {
            // Nothing to draw for other types, but this slot may be the one that ends the current
            // clip, so the clipper must still be told.
            if (m_clipper)
                SkelClipper_ClipEnd(m_clipper, slot);
            continue;
        }

        std::vector<uint32_t> clippedIndices;
        const uint32_t* indices32 = nullptr;
        // Clipping yields new vertices, texture coordinates and 32-bit indices that replace the
        // attachment's own. They live in the clipper and are read before its next use.
        if (m_clipper && SkelClipper_IsClipping(m_clipper)) {
            SkelClipper_ClipTriangles(m_clipper, vertices, verticesLength, triangles, trianglesLength, uvs, 2);
            vertices = m_clipper->clippedVertices.data();
            verticesLength = static_cast<int32_t>(m_clipper->clippedVertices.size());
            uvs = m_clipper->clippedUVs.data();
            indices32 = m_clipper->clippedTriangles.data();
            trianglesLength = static_cast<int32_t>(m_clipper->clippedTriangles.size());
        }
        const int32_t texture = Skeleton_PageTexture(PageOf(attachment));
        if (verticesLength > 0 && trianglesLength > 0 && texture >= 0) {
            // Takes one vertex per index, as the batch has no index list: a region uses 6. The
            // loop is skipped if the batch gives no room.
            BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, texture, trianglesLength);
            const float z = DrawBatch_Depth();
            for (int32_t i = 0; v && i < trianglesLength; ++i) {
                const uint32_t index = indices32 ? indices32[i] : triangles[i];
                // An index past the vertices becomes a transparent vertex at 0, 0 rather than a
                // read out of bounds. With 8 floats, index 3 reads up to 7 and passes, while index
                // 4 would need 9.
                if (static_cast<int64_t>(index) * 2 + 1 >= verticesLength) {
                    v[i] = BatchVertex24{0, 0, 0, 0, 0, z};
                    continue;
                }
                v[i] = BatchVertex24{uvs[2 * index], uvs[2 * index + 1], packed, vertices[2 * index],
                                     vertices[2 * index + 1], z};
            }
        }
        // Comes after the triangles, so the slot that ends a clip is still clipped itself.
        if (m_clipper)
            SkelClipper_ClipEnd(m_clipper, slot);
    }
    // Closes a clip whose end slot was not met, so that it cannot carry over into the next
    // skeleton drawn with this clipper.
    if (m_clipper)
        SkelClipper_ClipEndAll(m_clipper);
    if (blending)
        for (int32_t i = 0; i < 4; ++i)
            GPUStateCache::SetRenderState(kBlendStates[i], saved[i]);
}

// Uses the pose of the instance being drawn when it has one; otherwise falls through to a
// temporary pose with the first animation and the default skin.
void CSkeletonSprite::Draw(float frame, float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                           float alpha)
{
    // Game code run from the pose's events may delete this sprite (as from
    // each entry point below that poses).
    const SkeletonSpriteHold hold(this);
    SkelSkeleton_SetYDown(true);
    // Kept in a local so that the update and the box mark work on the same instance.
    CInstance* drawn = CurrentDrawInstance;
    if (CSkeletonInstance* own = drawn ? drawn->GetSkeletonInstance() : nullptr) {
        const SkeletonBusy busy;
        own->Update(frame, x, y, xscale, yscale, angle, drawn, nullptr);
        MarkSkeletonBox(drawn);
        // The event may have swapped the drawn instance's sprite: its skeleton
        // then belongs to a sprite other than this one, and draws with its own.
        DrawSkeleton(own->Skeleton(), colour, alpha);
        // The collision shapes use the current draw colour, not the colour passed in for the
        // skeleton.
        if (own->drawCollision)
            DrawBounds(own->Bounds(), Draw_GetColour());
        return;
    }
    DrawNamed(nullptr, nullptr, frame, x, y, xscale, yscale, angle, colour, alpha, nullptr);
}

// Given an instance with a skeleton, poses that one, so the named animation and skin stay set on
// it after the draw. Otherwise a temporary pose is made.
void CSkeletonSprite::DrawNamed(const char* animation, const char* skin, float frame, float x, float y, float xscale,
                                float yscale, float angle, uint32_t colour, float alpha, CInstance* instance)
{
    const SkeletonSpriteHold hold(this);
    if (!IsValid())
        return;
    SkelSkeleton_SetYDown(true);
    // Declared before the temporary and so destroyed after it: the temporary is handed to
    // Skeleton_Free while this is still held.
    const SkeletonBusy busy;
    CSkeletonInstance* own = instance ? instance->GetSkeletonInstance() : nullptr;
    std::unique_ptr<TemporaryInstance> temporary;
    if (!own) {
        temporary = std::make_unique<TemporaryInstance>(this);
        own = temporary->instance;
    }
    if (!own->Skeleton())
        return;
    SetNamedAnimation(own, m_data, animation);
    SetNamedSkin(own, m_data, skin, true);
    own->Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    DrawSkeleton(own->Skeleton(), colour, alpha);
}

// Like DrawNamed, but posed by a time instead of a frame, and always on a temporary instance.
void CSkeletonSprite::DrawTime(const char* animation, const char* skin, float time, float x, float y, float xscale,
                               float yscale, float angle, uint32_t colour, float alpha)
{
    const SkeletonSpriteHold hold(this);
    if (!IsValid())
        return;
    SkelSkeleton_SetYDown(true);
    const SkeletonBusy busy;
    TemporaryInstance temporary(this);
    CSkeletonInstance* pose = temporary.instance;
    if (!pose->Skeleton())
        return;
    // Without a name no animation is set here, unlike in SetNamedAnimation, which falls back to
    // the first one.
    if (animation)
        pose->SetAnimation(animation);
    SetNamedSkin(pose, m_data, skin, false);
    pose->UpdateTime(time, x, y, xscale, yscale, angle);
    DrawSkeleton(pose->Skeleton(), colour, alpha);
}

// Draws another instance's look in a different pose without touching the source. The work is done
// on a clone.
void CSkeletonSprite::DrawInstanceCopy(const CSkeletonInstance& source, const char* animation, const char* skin,
                                       float frame, float x, float y, float xscale, float yscale, float angle,
                                       uint32_t colour, float alpha)
{
    const SkeletonSpriteHold hold(this);
    if (!IsValid() || !source.Skeleton())
        return;
    SkelSkeleton_SetYDown(true);
    const SkeletonBusy busy;
    TemporaryInstance temporary(nullptr);
    CSkeletonInstance* copy = temporary.instance;
    copy->CloneFrom(source);
    if (!copy->Skeleton())
        return;
    // A null or empty name leaves the animation of the clone as it is.
    if (animation && *animation)
        copy->SetAnimation(animation);
    // Uses the data of the source's skeleton, not this sprite's, since the source may belong to
    // another sprite.
    SetNamedSkin(copy, source.Skeleton()->data, skin, false);
    copy->Update(frame, x, y, xscale, yscale, angle, nullptr, nullptr);
    // Must follow the skin reset and Update, both of which can change attachments. An empty source
    // slot passes null, so the copy's slot is emptied too.
    for (const SkelSlot& slot : source.Skeleton()->slots)
        copy->SetAttachment(slot.data->name.c_str(), slot.attachment ? slot.attachment->name.c_str() : nullptr, true);
    DrawSkeleton(copy->Skeleton(), colour, alpha);
}

// Poses a temporary instance and draws only its bounds. No skin is set here.
void CSkeletonSprite::DrawCollision(const char* animation, float frame, float x, float y, float xscale, float yscale,
                                    float angle, uint32_t colour, const CSprite* sprite)
{
    const SkeletonSpriteHold hold(this);
    if (!IsValid())
        return;
    SkelSkeleton_SetYDown(true);
    const SkeletonBusy busy;
    TemporaryInstance temporary(this);
    CSkeletonInstance* pose = temporary.instance;
    if (!pose->Skeleton())
        return;
    SetNamedAnimation(pose, m_data, animation);
    pose->Update(frame, x, y, xscale, yscale, angle, nullptr, sprite);
    DrawBounds(pose->Bounds(), colour);
}

// Returns false only for a bad list handle. The list is emptied before the sprite is checked, so a
// sprite that is not valid leaves an empty list and returns true.
bool CSkeletonSprite::FindSlotsAtPoint(CInstance* instance, const char* animation, const char* skin, float frame,
                                       float x, float y, float xscale, float yscale, float angle, float px, float py,
                                       int32_t list)
{
    const SkeletonSpriteHold hold(this);
    if (!ListHandleValid(list))
        return false;
    DsList_Clear(list);
    if (!IsValid())
        return true;
    SkelSkeleton_SetYDown(true);
    const SkeletonBusy busy;
    CSkeletonInstance* pose = instance ? instance->GetSkeletonInstance() : nullptr;
    std::unique_ptr<TemporaryInstance> temporary;
    // An instance's own pose keeps its current animation and skin where no name is given; names
    // that are given stay set on it afterwards.
    if (pose) {
        if (animation)
            pose->SetAnimation(animation);
        if (skin)
            pose->SetSkin(skin);
    } else {
        temporary = std::make_unique<TemporaryInstance>(this);
        pose = temporary->instance;
        if (!pose->Skeleton())
            return true;
        SetNamedAnimation(pose, m_data, animation);
        SetNamedSkin(pose, m_data, skin, false);
    }
    pose->Update(frame, x, y, xscale, yscale, angle, instance, nullptr);
    // The sign tells on which side of the line from a to b the point lies, and zero means on it.
    // For an edge from (0, 0) to (10, 0) and the point (5, 5) the result is 0 * 5 - 10 * 5 = -50.
    const auto side = [&](const float* v, int32_t a, int32_t b) {
        return (v[2 * b + 1] - v[2 * a + 1]) * (px - v[2 * a]) - (v[2 * b] - v[2 * a]) * (py - v[2 * a + 1]);
    };
    // Holds pointers to the names in the slot data, in draw order, until the list is filled below.
    std::vector<const char*> hits;
    for (const SkelSlot* slot : pose->Skeleton()->drawOrder) {
        const SkelAttachment* attachment = slot->attachment;
        if (!attachment)
            continue;
        bool hit = false;
        if (attachment->type == kSkelAttachmentRegion) {
            float v[8];
            SkelRegionAttachment_ComputeWorldVertices(static_cast<const SkelRegionAttachment*>(attachment),
                                                      slot->bone, v, 0, 2);
            // Inside means strictly on the negative side of all four edges, so a point exactly on
            // an edge is no hit.
            hit = side(v, 0, 1) < 0 && side(v, 2, 3) < 0 && side(v, 1, 2) < 0 && side(v, 3, 0) < 0;
        } else if (attachment->type == kSkelAttachmentBoundingBox || attachment->type == kSkelAttachmentMesh) {
            const auto* shape = static_cast<const SkelVertexAttachment*>(attachment);
            std::vector<float> v(static_cast<size_t>(shape->worldVerticesLength));
            if (!SkelVertexAttachment_ComputeWorldVertices(shape, slot, 0, shape->worldVerticesLength, v.data(), 0,
                                                           2))
                continue;
            const int32_t points = shape->worldVerticesLength / 2;
            if (attachment->type == kSkelAttachmentBoundingBox) {
                // Needs at least three points and the positive side of every edge. The loop stops
                // at the first edge that fails.
                hit = points >= 3;
                for (int32_t i = 0; hit && i < points; ++i)
                    hit = side(v.data(), i, (i + 1) % points) > 0;
            } else {
                const auto& t = static_cast<const SkelMeshAttachment*>(attachment)->triangles;
                // One triangle holding the point is enough. Triangles naming a vertex beyond the
                // computed ones are passed over.
                for (size_t i = 0; !hit && i + 2 < t.size(); i += 3) {
                    if (t[i] >= points || t[i + 1] >= points || t[i + 2] >= points)
                        continue;
                    hit = side(v.data(), t[i], t[i + 1]) < 0 && side(v.data(), t[i + 1], t[i + 2]) < 0 &&
                          side(v.data(), t[i + 2], t[i]) < 0;
                }
            }
        }
        if (hit)
            hits.push_back(slot->data->name.c_str());
    }
    // Walked backwards so that the slot drawn last, the one on top, comes first: body, arm, hand
    // in draw order are listed as hand, arm, body.
    for (auto it = hits.rbegin(); it != hits.rend(); ++it)
        DsList_AddString(list, *it);
    return true;
}

// Appends in data order without clearing the list, and adds nothing when the sprite has no data.
// The next three methods work the same way.
void CSkeletonSprite::ListAnimations(int32_t list) const
{
    if (m_data)
        for (const auto& animation : m_data->animations)
            DsList_AddString(list, animation->name.c_str());
}

void CSkeletonSprite::ListSkins(int32_t list) const
{
    if (m_data)
        for (const auto& skin : m_data->skins)
            DsList_AddString(list, skin->name.c_str());
}

void CSkeletonSprite::ListBones(int32_t list) const
{
    if (m_data)
        for (const auto& bone : m_data->bones)
            DsList_AddString(list, bone->name.c_str());
}

void CSkeletonSprite::ListSlots(int32_t list) const
{
    if (m_data)
        for (const auto& slot : m_data->slots)
            DsList_AddString(list, slot->name.c_str());
}

// Adds one new map per slot, with the name, the bone and the setup attachment, or "(none)" where
// the slot has no attachment name.
void CSkeletonSprite::ListSlotData(int32_t list) const
{
    if (!m_data)
        return;
    for (const auto& slot : m_data->slots) {
        const DsMapTriple triples[] = {
            {"name", 0.0, slot->name.c_str()},
            {"bone", 0.0, slot->bone->name.c_str()},
            {"attachment", 0.0, slot->hasAttachmentName ? slot->attachmentName.c_str() : "(none)"},
        };
        // The list receives the map's handle as an integer, not the map's contents.
        DsList_AddInt64(list, DsMap_CreateFromTriples(3, triples));
    }
}
