// The physics body of a new instance, built from its object type's shape and
// settings at the room world's scale.
#include "CInstance.h"

#include "CObjectType.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <cmath>
#include <cstdio>

namespace {

constexpr float kScaleTolerance = 0.0001f;

// The format must take exactly one string, the type's name. A type without a name prints as an
// empty string, and text past 511 characters is cut.
void ReportShapeProblem(const char* format, const CObjectType* type)
{
    char text[512];
    std::snprintf(text, sizeof text, format, type->name ? type->name : "");
    ShowErrorMessage(text, false);
}

// Circles: point 0 is the centre, point 1's x the radius. False when the shape
// has no radius.
bool DefineCircle(const CInstance* in, const CObjectType* type, float metres, PhysicsFixtureDef* def,
                  float* offsetX, float* offsetY)
{
    // Points are stored as x, y pairs and the radius is read at index 2, so fewer than two points
    // would mean reading past the array.
    if (type->pointCount < 2 || !type->shapePoints) {
        ReportShapeProblem("Corrupt shape data for %s\n", type);
        return false;
    }
    float scale = in->imageXScale;
    if (std::fabs(in->imageXScale - in->imageYScale) >= kScaleTolerance) {
        ReportShapeProblem("Image scale for physics object using circle collision should not vary across axes: %s\n",
                           type);
        // Uneven scales are reported but still give a body, at scale 1: with scales 2 and 3 the
        // circle keeps its unscaled radius.
        scale = 1.0f;
    }
    // Only the radius is converted by metres. The offsets are the negated centre times the scale:
    // a centre of (8, 4) at scale 2 gives -16 and -8.
    def->radius = type->shapePoints[2] * metres * scale;
    *offsetX = -type->shapePoints[0] * scale;
    *offsetY = -type->shapePoints[1] * scale;
    return true;
}

// Boxes and polygons: every point scaled, in reverse order when the scales mirror it.
void DefinePolygon(const CInstance* in, const CObjectType* type, float metres, PhysicsFixtureDef* def)
{
    // A null point array counts as no points, whatever the stored count, so nothing is allocated
    // or read.
    int32_t n = type->shapePoints ? type->pointCount : 0;
    def->pointCount = n;
    if (n == 0)
        return;
    def->points = static_cast<float*>(MEM_ALLOC(sizeof(float) * 2 * static_cast<size_t>(n)));
    // One negative scale flips the winding of the points, and reading them backwards restores it:
    // with four points, i = 0 takes point 3. Two negative scales amount to a half turn, which
    // keeps the winding, so their positive product leaves the order alone.
    bool mirrored = in->imageXScale * in->imageYScale < 0.0f;
    for (int32_t i = 0; i < n; ++i) {
        int32_t from = mirrored ? n - 1 - i : i;
        def->points[2 * i] = type->shapePoints[2 * from] * metres * in->imageXScale;
        def->points[2 * i + 1] = type->shapePoints[2 * from + 1] * metres * in->imageYScale;
    }
}

void CopySettings(const CObjectType* type, PhysicsFixtureDef* def)
{
    def->shapeKind = type->physicsShapeKind;
    def->linearDamping = type->physicsLinearDamping;
    def->angularDamping = type->physicsAngularDamping;
    def->sensor = type->physicsSensor;
    def->collisionGroup = type->physicsGroup;
    def->density = type->physicsDensity;
    def->restitution = type->physicsRestitution;
    def->friction = type->physicsFriction;
    def->awake = type->physicsAwake;
    def->kinematic = type->physicsKinematic;
}

} // namespace

// The sprite is looked up only as a condition: its data is not used, but an instance whose
// collision sprite is not found gets no body.
void CInstance::CreatePhysicsBody(CRoom* room)
{
    CollisionSprite sprite;
    if (!objectType || !objectType->UsesPhysics() || !Sprite_FindCollision(spriteIndex, &sprite))
        return;
    CPhysicsWorld* world = InstanceServices.roomPhysicsWorld ? InstanceServices.roomPhysicsWorld(room) : nullptr;
    if (!world || !InstanceServices.createBody)
        return;
    float metres = InstanceServices.physicsWorldScale ? InstanceServices.physicsWorldScale(world) : 1.0f;
    PhysicsFixtureDef def;
    CopySettings(objectType, &def);
    float offsetX = 0.0f;
    float offsetY = 0.0f;
    bool defined = true;
    if (objectType->physicsShapeKind == kPhysicsShapeCircle)
        defined = DefineCircle(this, objectType, metres, &def, &offsetX, &offsetY);
    else
        DefinePolygon(this, objectType, metres, &def);
    // A circle without usable shape data leaves physicsObject as it was.
    if (defined)
        physicsObject = InstanceServices.createBody(world, def, this, offsetX, offsetY);
    // The point array belongs to this call and is freed whether or not a body was made, so
    // createBody must not keep the pointer.
    MEM_FREE(def.points);
}
