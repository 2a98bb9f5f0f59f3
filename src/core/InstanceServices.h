// What instances ask of the subsystems built above the core: sprites and their
// masks, skeleton animations, the collision index, the physics world, the profiler
// and the built-in variables' accessors. Each owner sets its fields of
// InstanceServices at start-up; a null field is an absent service: no sprite is
// found, nothing is filed in the collision index, no room has a physics world.
#pragma once

#include <cstdint>

class CInstance;
class CPhysicsObject;
class CPhysicsWorld;
class CRoom;
class CSkeletonInstance;

// Inclusive pixel coordinates.
struct InstanceBBox {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

constexpr int32_t kSpriteKindBitmap = 0;
constexpr int32_t kSpriteKindVector = 1;
constexpr int32_t kSpriteKindSkeleton = 2;

// A sprite's collision data as the sprite registry answers it.
struct CollisionSprite {
    const void* sprite = nullptr; // the registry's own record, handed back to the mask tests
    int32_t kind = kSpriteKindBitmap;
    int32_t frameCount = 0;
    int32_t width = 0;         // the frame size in pixels
    int32_t height = 0;
    int32_t maskLeft = 0;
    int32_t maskTop = 0;
    int32_t maskRight = 0;
    int32_t maskBottom = 0;
    int32_t originX = 0;
    int32_t originY = 0;
    bool precise = false;      // masks are tested pixel by pixel
    bool rotatedRect = false;  // the mask box turns with the instance
};

// What a bounding box needs of a sprite's collision data (boxes are worked out far
// more often than the rest is read). The lookup fills every field.
struct CollisionSpriteBox {
    int32_t maskLeft;
    int32_t maskTop;
    int32_t maskRight;
    int32_t maskBottom;
    int32_t originX;
    int32_t originY;
    bool precise;
};

// A sprite frame (or a skeleton) placed for a test. Pixel tests get the position
// rounded to whole pixels.
struct CollisionPlacement {
    const CollisionSprite* sprite;
    CSkeletonInstance* skeleton;   // null unless the sprite is a skeleton sprite
    int32_t frame;
    InstanceBBox box;
    float x;
    float y;
    float xscale;
    float yscale;
    float angle;
    CInstance* instance;           // the placed instance: a skeleton's animation events go to it
};

enum class CollisionShape : int32_t { Point, Rectangle, Ellipse, Line };

// A point uses x1 and y1; an ellipse is given by its rectangle.
struct CollisionShapeCoords {
    int32_t x1;
    int32_t y1;
    int32_t x2;
    int32_t y2;
};

// The fixture of a new physics body, lengths in metres.
struct PhysicsFixtureDef {
    int32_t shapeKind = 0;          // kPhysicsShapeCircle, Box or Polygon
    float radius = 0.0f;            // circles
    int32_t pointCount = 0;         // polygons: pointCount {x, y} pairs
    float* points = nullptr;        // owned by the maker of the definition
    float density = 0.0f;
    float restitution = 0.0f;
    float friction = 0.0f;
    float linearDamping = 0.0f;
    float angularDamping = 0.0f;
    int32_t collisionGroup = 0;
    bool sensor = false;
    bool awake = false;
    bool kinematic = false;
};

struct InstanceServiceHooks {
    // The sprite registry: false when the index names no sprite.
    bool (*findSprite)(int32_t spriteIndex, CollisionSprite* out) = nullptr;
    // The same lookup answering only a box's part; without it the full answer is taken.
    bool (*findSpriteBox)(int32_t spriteIndex, CollisionSpriteBox* out) = nullptr;
    // Byte i is set when index i names a skeleton sprite (none at or past the count):
    // every move asks, and a look-up per move cost more than the move. Whoever serves
    // findSprite keeps them in step with it; null leaves the question to findSprite.
    const uint8_t* skeletonSprites = nullptr;
    int32_t skeletonSpriteCount = 0;
    // Pixel-mask tests of placed sprite frames.
    bool (*maskCollideShape)(const CollisionPlacement& placed, CollisionShape shape,
                             const CollisionShapeCoords& coords) = nullptr;
    bool (*maskCollideMask)(const CollisionPlacement& a, const CollisionPlacement& b) = nullptr;

    // Skeleton animations: made for an instance whose sprite is a skeleton sprite.
    CSkeletonInstance* (*makeSkeleton)(CInstance* instance, const CollisionSprite& sprite) = nullptr;
    void (*freeSkeleton)(CSkeletonInstance* skeleton) = nullptr;
    // A new skeleton instance in the same state (instance copies).
    CSkeletonInstance* (*copySkeleton)(CSkeletonInstance* skeleton) = nullptr;
    // The skeleton's box for the placement's frame and transform; false when it has none.
    bool (*skeletonBounds)(const CollisionPlacement& placed, InstanceBBox* out) = nullptr;
    bool (*skeletonCollideShape)(const CollisionPlacement& placed, CollisionShape shape,
                                 const CollisionShapeCoords& coords) = nullptr;
    bool (*skeletonCollideSprite)(const CollisionPlacement& skeleton, const CollisionPlacement& sprite) = nullptr;
    bool (*skeletonCollideSkeleton)(const CollisionPlacement& a, const CollisionPlacement& b) = nullptr;
    // The frames of the skeleton's current animation; none: the sprite's frame count.
    int32_t (*skeletonFrameCount)(CSkeletonInstance* skeleton) = nullptr;

    // The collision index.
    void (*treeMarkDirty)(CInstance* instance) = nullptr;
    void (*treeRemove)(CInstance* instance) = nullptr;
    void (*treeUpdate)(CInstance* instance, const InstanceBBox& oldBox) = nullptr;
    // True while the index keeps every instance, solid or not.
    bool (*treeKeepsAll)() = nullptr;

    // Physics: the room's world (null for none), its metres per pixel, bodies.
    CPhysicsWorld* (*roomPhysicsWorld)(CRoom* room) = nullptr;
    float (*physicsWorldScale)(CPhysicsWorld* world) = nullptr;
    CPhysicsObject* (*createBody)(CPhysicsWorld* world, const PhysicsFixtureDef& fixture, CInstance* instance,
                                  float offsetX, float offsetY) = nullptr;
    // Destroys the body in the world and frees the object.
    void (*destroyBody)(CPhysicsWorld* world, CPhysicsObject* body) = nullptr;
    // The instance is being destroyed: releases the body wrapper and frees it.
    void (*deletePhysicsObject)(CPhysicsObject* body) = nullptr;

    // The profiler, asked before every timed section.
    bool (*profilerRunning)() = nullptr;
    void (*profilerBegin)(int32_t category, int32_t id) = nullptr;
    void (*profilerEnd)() = nullptr;

    // Collector games: the accessor properties of the instance built-in variables.
    void (*addBuiltinAccessors)(CInstance* instance) = nullptr;
};

extern InstanceServiceHooks InstanceServices;

// The two game options that pick the bounding-box rounding; the options loader
// sets them (a second-format game forces both on).
struct CollisionOptionValues {
    bool collisionTree = false;
    bool olderBoundingBoxes = false;
    // Kept by the collision index: set while it files only solid instances and those
    // of types with collision interest, when a move of any other instance is not
    // sent to it (most moves in a large room). Unset, every mark goes to the hook.
    bool marksFiltered = false;
};
extern CollisionOptionValues CollisionOptions;

// Boxes truncate towards zero with the collision tree on and older boxes off;
// otherwise they round to nearest, halves to even.
inline bool Collision_TruncationMode()
{
    return CollisionOptions.collisionTree && !CollisionOptions.olderBoundingBoxes;
}

bool Sprite_FindCollision(int32_t spriteIndex, CollisionSprite* out);
// The look-up's own answer to whether the index names a skeleton sprite.
bool Sprite_FindIsSkeleton(int32_t spriteIndex);
#ifdef ENGINE_FUZZ_CHECKS
// Aborts when the mark differs from the look-up's answer.
void Sprite_CheckSkeletonMark(int32_t spriteIndex, bool marked);
#endif

// Whether the index names a skeleton sprite, from the marks where they are kept.
[[gnu::always_inline]] inline bool Sprite_IsSkeleton(int32_t spriteIndex)
{
    const uint8_t* marks = InstanceServices.skeletonSprites;
    if (!marks)
        return Sprite_FindIsSkeleton(spriteIndex);
    const auto count = static_cast<uint32_t>(InstanceServices.skeletonSpriteCount);
    const bool marked = static_cast<uint32_t>(spriteIndex) < count && marks[spriteIndex] != 0;
#ifdef ENGINE_FUZZ_CHECKS
    Sprite_CheckSkeletonMark(spriteIndex, marked);
#endif
    return marked;
}
bool Sprite_FindCollisionBox(int32_t spriteIndex, CollisionSpriteBox* out);
void CollisionTree_MarkDirty(CInstance* instance);
void CollisionTree_Remove(CInstance* instance);
void CollisionTree_Update(CInstance* instance, const InstanceBBox& oldBox);
bool CollisionTree_KeepsAll();
