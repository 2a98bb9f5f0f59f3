// Puts the skeleton glue into the services of the folders below: sprites made
// from the record's block or from files, their validity and pages, and the
// runtime's page hooks.
#include "CSkeletonSprite.h"

#include "CSkeletonInstance.h"
#include "CSprite.h"
#include "InstanceServices.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "ShaderRegistry.h"
#include "SkelAtlas.h"
#include "SpriteDrawBuiltins.h"

namespace {

// Adapters between the untyped service tables and the skeleton classes: the tables carry plain
// pointers and function pointers, and the functions here cast, guard against null and forward. A
// skeleton sprite is made from a record or a file, asked for its validity and error text, and
// later released; a per-instance skeleton is then made from a valid sprite and used for bounds and
// collision tests. Those tests share the global CurrentDrawInstance, which a scope guard swaps for
// the length of one call. Skeleton_Install must have run before a table entry is used, and
// Skeleton_Remove clears the entries again.
void* MakeFromRecord(const GameImage& image, uint32_t dataOffset, int32_t version, const int32_t* words,
                     int32_t wordCount)
{
    // A record with fewer words than its version reads yields 0 for the absent ones instead of
    // reading past the array.
    auto word = [&](int32_t i) { return i < wordCount ? static_cast<uint32_t>(words[i]) : 0u; };
    auto* skeleton = new CSkeletonSprite();
    if (version == 0 || version == 1)
        skeleton->CreateFromDataSinglePage(image, dataOffset, word(0), word(1), word(2), word(3), word(4));
    else if (version == 2)
        skeleton->CreateFromData(image, dataOffset, word(0), word(1), word(2));
    else {
        // An unsupported version gives null, so the sprite allocated above has to be freed here.
        delete skeleton;
        return nullptr;
    }
    // Returned whether or not the load worked; the caller learns the outcome through skeletonValid
    // and skeletonError.
    return skeleton;
}

// As with records, a failed load still returns an object, so that its error text can be asked for.
void* MakeFromFile(const char* name)
{
    auto* skeleton = new CSkeletonSprite();
    skeleton->CreateFromFile(name);
    return skeleton;
}

bool Valid(void* skeleton)
{
    return skeleton && static_cast<CSkeletonSprite*>(skeleton)->IsValid();
}

// Goes through the class's static Release rather than a plain delete, so how a sprite ends stays
// that class's decision.
void Free(void* skeleton)
{
    CSkeletonSprite::Release(static_cast<CSkeletonSprite*>(skeleton));
}

// The text belongs to the string behind Error(), so copy it before the sprite is changed or freed.
// Without a sprite the result is an empty text, not null.
const char* ErrorOf(void* skeleton)
{
    return skeleton ? static_cast<CSkeletonSprite*>(skeleton)->Error().c_str() : "";
}

// The sprite's skeleton field is untyped, and this cast does not look at the sprite's kind. Null
// comes back both for no sprite and for a sprite without a skeleton, so callers need one check.
const CSkeletonSprite* SkeletonOf(const CSprite* sprite)
{
    return sprite ? static_cast<const CSkeletonSprite*>(sprite->skeleton) : nullptr;
}

int32_t PageCount(const CSprite* sprite)
{
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    return skeleton ? skeleton->GetAtlasPageCount() : 0;
}

// Without a skeleton the answer is -1, since 0 could be mistaken for a texture id.
int32_t PageTexture(const CSprite* sprite, int32_t page)
{
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    return skeleton ? skeleton->GetAtlasTextureID(page) : -1;
}

CSkeletonInstance* MakeInstance(CInstance*, const CollisionSprite& found)
{
    const auto* sprite = static_cast<const CSprite*>(found.sprite);
    const CSkeletonSprite* skeleton = SkeletonOf(sprite);
    // This also covers a null sprite, because SkeletonOf passes null on; the read of sprite->index
    // below depends on it.
    if (!skeleton || !skeleton->IsValid())
        return nullptr;
    auto* instance = new CSkeletonInstance(skeleton);
    instance->ownerIndex = sprite->index;
    return instance;
}

// The copy starts without a skeleton sprite and takes its state from CloneFrom, so source and copy
// are separate objects.
CSkeletonInstance* CopyInstance(CSkeletonInstance* source)
{
    if (!source)
        return nullptr;
    auto* copy = new CSkeletonInstance(nullptr);
    copy->CloneFrom(*source);
    return copy;
}

int32_t FrameCount(CSkeletonInstance* instance)
{
    return instance ? static_cast<int32_t>(instance->GetAnimationFrameCount(instance->Owner(), 0)) : 0;
}

// The instance a collision test poses receives the animation events of that
// pose (and its animation-update event); whoever was being drawn gets them back after.
class TestedInstance {
public:
    // m_kept is initialised before the body runs, so the old value is saved before it is
    // overwritten.
    explicit TestedInstance(const CollisionPlacement& placed) : m_kept(CurrentDrawInstance)
    {
        CurrentDrawInstance = placed.instance;
    }
    // Restoring in the destructor covers each return path of the tests, and nested guards unwind
    // in the right order.
    ~TestedInstance() { CurrentDrawInstance = m_kept; }
    // A copy would write the kept pointer back a second time, possibly after another instance had
    // been set.
    TestedInstance(const TestedInstance&) = delete;
    TestedInstance& operator=(const TestedInstance&) = delete;

private:
    CInstance* m_kept;
};

// Without a skeleton the result is false and out is left untouched.
bool Bounds(const CollisionPlacement& placed, InstanceBBox* out)
{
    if (!placed.skeleton)
        return false;
    // The guard needs a name: an unnamed temporary would restore the old instance before the call
    // below runs.
    const TestedInstance tested(placed);
    return placed.skeleton->GetBoundingBox(&out->left, &out->top, &out->right, &out->bottom,
                                           static_cast<float>(placed.frame), placed.x, placed.y, placed.xscale,
                                           placed.yscale, placed.angle);
}

bool CollideShape(const CollisionPlacement& placed, CollisionShape shape, const CollisionShapeCoords& c)
{
    CSkeletonInstance* s = placed.skeleton;
    if (!s)
        return false;
    const TestedInstance tested(placed);
    const auto frame = static_cast<float>(placed.frame);
    const auto x1 = static_cast<float>(c.x1), y1 = static_cast<float>(c.y1);
    const auto x2 = static_cast<float>(c.x2), y2 = static_cast<float>(c.y2);
    switch (shape) {
    case CollisionShape::Point:
        return s->CollidePoint(frame, placed.x, placed.y, placed.xscale, placed.yscale, placed.angle, x1, y1);
    case CollisionShape::Rectangle:
        return s->CollideRectangle(frame, placed.x, placed.y, placed.xscale, placed.yscale, placed.angle, x1, y1,
                                   x2, y2);
    case CollisionShape::Ellipse:
        // The ellipse takes the coordinates as they come; the other shapes get the float copies
        // made above.
        return s->CollideEllipse(frame, placed.x, placed.y, placed.xscale, placed.yscale, placed.angle, c.x1, c.y1,
                                 c.x2, c.y2);
    case CollisionShape::Line:
        return s->CollideLine(frame, placed.x, placed.y, placed.xscale, placed.yscale, placed.angle, x1, y1, x2, y2);
    }
    // Reached only by a shape value outside the four cases, which counts as no hit.
    return false;
}

bool CollideSprite(const CollisionPlacement& a, const CollisionPlacement& b)
{
    const CSprite* other = b.sprite ? static_cast<const CSprite*>(b.sprite->sprite) : nullptr;
    if (!a.skeleton || !other)
        return false;
    const TestedInstance tested(a);
    // The order is left, top, right, bottom. The array lives only for this call.
    const int32_t box[4] = {b.box.left, b.box.top, b.box.right, b.box.bottom};
    return a.skeleton->CollideSprite(static_cast<float>(a.frame), a.x, a.y, a.xscale, a.yscale, a.angle, other, box,
                                     b.frame, b.x, b.y, b.xscale, b.yscale, b.angle);
}

bool CollideSkeletons(const CollisionPlacement& a, const CollisionPlacement& b)
{
    if (!a.skeleton || !b.skeleton)
        return false;
    // Two skeletons take part, but the current instance is set to a's, so swapping the arguments
    // changes who is current.
    const TestedInstance tested(a);
    return a.skeleton->CollideSkeleton(static_cast<float>(a.frame), a.x, a.y, a.xscale, a.yscale, a.angle, b.skeleton,
                                       static_cast<float>(b.frame), b.x, b.y, b.xscale, b.yscale, b.angle);
}

int32_t UserShader()
{
    return Shader_Current();
}

int32_t FindUniform(int32_t shader, const char* name)
{
    return Shader_GetUniformIndex(Shader_Get(shader), name);
}

void SetUniform4(int32_t index, const float values[4])
{
    // The shader call takes doubles, so the four floats are widened into a local array first.
    const double wide[4] = {values[0], values[1], values[2], values[3]};
    Shader_SetUniformF(index, 4, wide);
}

} // namespace

// The page hooks go in before the makers, so no sprite can be made through these tables while the
// atlas code lacks its texture functions.
void Skeleton_Install()
{
    SkelAtlas_SetPageHooks(Skeleton_CreatePageTexture, Skeleton_DisposePageTexture);
    ResourceServices.makeSkeleton = MakeFromRecord;
    ResourceServices.skeletonValid = Valid;
    ResourceServices.freeSkeleton = Free;
    ResourceServices.skeletonError = ErrorOf;
    ResourceServices.makeSkeletonFromFile = MakeFromFile;
    ResourceBuiltinServices.skeletonAtlasPageCount = PageCount;
    ResourceBuiltinServices.skeletonAtlasTexture = PageTexture;
    InstanceServices.makeSkeleton = MakeInstance;
    InstanceServices.freeSkeleton = Skeleton_Free;
    InstanceServices.copySkeleton = CopyInstance;
    InstanceServices.skeletonFrameCount = FrameCount;
    InstanceServices.skeletonBounds = Bounds;
    InstanceServices.skeletonCollideShape = CollideShape;
    InstanceServices.skeletonCollideSprite = CollideSprite;
    InstanceServices.skeletonCollideSkeleton = CollideSkeletons;
    SkeletonRender.userShader = UserShader;
    SkeletonRender.findUniform = FindUniform;
    SkeletonRender.setUniform4 = SetUniform4;
}

// Undoes Skeleton_Install in reverse, with the page hooks last. Release skeletons held through the
// tables before calling this, because the free entries become null too.
void Skeleton_Remove()
{
    // Assigning a fresh object resets the whole hook set, including fields that Skeleton_Install
    // does not fill.
    SkeletonRender = SkeletonRenderHooks();
    InstanceServices.skeletonCollideSkeleton = nullptr;
    InstanceServices.skeletonCollideSprite = nullptr;
    InstanceServices.skeletonCollideShape = nullptr;
    InstanceServices.skeletonBounds = nullptr;
    InstanceServices.skeletonFrameCount = nullptr;
    InstanceServices.copySkeleton = nullptr;
    InstanceServices.freeSkeleton = nullptr;
    InstanceServices.makeSkeleton = nullptr;
    ResourceBuiltinServices.skeletonAtlasTexture = nullptr;
    ResourceBuiltinServices.skeletonAtlasPageCount = nullptr;
    ResourceServices.makeSkeletonFromFile = nullptr;
    ResourceServices.skeletonError = nullptr;
    ResourceServices.freeSkeleton = nullptr;
    ResourceServices.skeletonValid = nullptr;
    ResourceServices.makeSkeleton = nullptr;
    SkelAtlas_SetPageHooks(nullptr, nullptr);
}
