// Constraints of the skeletal-animation runtime: inverse kinematics for one or
// two bones, bones following another bone's transform, and bones along a path.
// Each runs after the bones it reads are posed and changes the world transforms
// of the bones it moves.
#include "SkelAttachments.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr float kRadDeg = 180.0f / kPi;
constexpr float kDegRad = kPi / 180.0f;

struct Frame {
    float a, b, c, d, x, y;
};

// The world frame a bone's local values live in: its parent's, or the
// skeleton's own for the root.
Frame ParentFrame(const SkelBone* bone)
{
    if (const SkelBone* p = bone->parent)
        return {p->a, p->b, p->c, p->d, p->worldX, p->worldY};
    const SkelSkeleton& s = *bone->skeleton;
    return {s.scaleX, 0, 0, SkelSkeleton_GetYDown() ? -s.scaleY : s.scaleY, s.x, s.y};
}

// Into [-180, 180] degrees.
float WrapDegrees(float degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    return degrees - 360.0f * std::round(degrees / 360.0f);
}

// Into [-pi, pi] radians.
float WrapRadians(float radians)
{
    if (!std::isfinite(radians))
        return 0;
    return radians - 2 * kPi * std::round(radians / (2 * kPi));
}

// Turns the bone's world axes by r radians.
void Turn(SkelBone* bone, float r)
{
    const float cosine = std::cos(r), sine = std::sin(r);
    const float a = bone->a, b = bone->b, c = bone->c, d = bone->d;
    bone->a = cosine * a - sine * c;
    bone->b = cosine * b - sine * d;
    bone->c = sine * a + cosine * c;
    bone->d = sine * b + cosine * d;
}

bool Finite(float x, float y)
{
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

void SkelIkConstraint_Apply(SkelIkConstraint* constraint)
{
    const SkelBone* target = constraint->target;
    if (constraint->bones.size() == 1)
        SkelIkConstraint_Apply1(constraint->bones[0], target->worldX, target->worldY, constraint->compress,
                                constraint->stretch, constraint->data->uniform, constraint->mix);
    else if (constraint->bones.size() == 2)
        SkelIkConstraint_Apply2(constraint->bones[0], constraint->bones[1], target->worldX, target->worldY,
                                constraint->bendDirection, constraint->stretch, constraint->mix);
}

namespace {

// The skeleton's own frame: what a root, or a bone that inherits only
// translation, turns in (y-down flips its y axis).
Frame SkeletonFrame(const SkelSkeleton& skeleton)
{
    return {skeleton.scaleX, 0, 0, SkelSkeleton_GetYDown() ? -skeleton.scaleY : skeleton.scaleY, skeleton.x,
            skeleton.y};
}

// The frame a bone's own turn acts in when that is not its parent's: the
// skeleton's for a bone that inherits only translation; the parent's without its
// turn for one that drops rotation and reflection, that turn (degrees) given
// back in turn. The origin is the bone's own. False for the other modes and roots.
bool OwnTurnFrame(const SkelBone* bone, Frame* frame, float* turn)
{
    const int32_t mode = bone->data->transformMode;
    if (!bone->parent || (mode != kSkelTransformOnlyTranslation && mode != kSkelTransformNoRotationOrReflection))
        return false;
    const Frame s = SkeletonFrame(*bone->skeleton);
    *turn = 0;
    if (mode == kSkelTransformOnlyTranslation) {
        *frame = {s.a, 0, 0, s.d, bone->worldX, bone->worldY};
        return true;
    }
    const SkelBone& p = *bone->parent;
    const float squared = p.a * p.a + p.c * p.c;
    const float k = squared > 0 ? std::fabs(p.a * p.d - p.b * p.c) / squared : 0;
    const float sa = p.a / s.a, sc = p.c / s.d;
    *frame = {p.a, -sc * k * s.a, p.c, sa * k * s.d, bone->worldX, bone->worldY};
    *turn = std::atan2(sc, sa) * kRadDeg;
    return true;
}

// The frame the bone turns in with its origin, and the local offset of the
// bone from that origin (its own position in its parent's frame, or none).
Frame TurnFrame(const SkelBone* bone, float* turn, float* ox, float* oy)
{
    Frame frame{};
    *ox = 0;
    *oy = 0;
    if (OwnTurnFrame(bone, &frame, turn))
        return frame;
    *turn = 0;
    *ox = bone->ax;
    *oy = bone->ay;
    return ParentFrame(bone);
}

// The turn (degrees, wrapped) that points the bone's x axis (sheared) at the
// target from where the bone stands; tx, ty take the target's offset in the frame
// the bone turns in. False when that frame has no inverse.
bool AimTurn(const SkelBone* bone, float targetX, float targetY, float* turn, float* tx, float* ty)
{
    float frameTurn = 0, ox = 0, oy = 0;
    const Frame p = TurnFrame(bone, &frameTurn, &ox, &oy);
    const float x = targetX - p.x, y = targetY - p.y;
    const float det = p.a * p.d - p.b * p.c;
    if (det == 0 || !std::isfinite(det))
        return false;
    *tx = (x * p.d - y * p.b) / det - ox;
    *ty = (y * p.a - x * p.c) / det - oy;
    float rotationIK = frameTurn - bone->ashearX - bone->appliedRotation + std::atan2(*ty, *tx) * kRadDeg;
    if (bone->ascaleX < 0)
        rotationIK += 180;
    *turn = WrapDegrees(rotationIK);
    return true;
}

} // namespace

void SkelIkConstraint_Apply1(SkelBone* bone, float targetX, float targetY, bool compress, bool stretch, bool uniform,
                             float alpha)
{
    if (alpha == 0 || !Finite(targetX, targetY))
        return;
    const int32_t mode = bone->data->transformMode;
    float rotationIK = 0, tx = 0, ty = 0;
    if (!AimTurn(bone, targetX, targetY, &rotationIK, &tx, &ty))
        return;
    float sx = bone->ascaleX, sy = bone->ascaleY;
    if (compress || stretch) {
        if (mode == kSkelTransformNoScale || mode == kSkelTransformNoScaleOrReflection) {
            tx = targetX - bone->worldX;
            ty = targetY - bone->worldY;
        }
        const float length = bone->data->length * sx;
        const float distance = std::sqrt(tx * tx + ty * ty);
        if (((compress && distance < length) || (stretch && distance > length)) && length > 0.0001f) {
            const float s = (distance / length - 1) * alpha + 1;
            sx *= s;
            if (uniform)
                sy *= s;
        }
    }
    SkelBone_UpdateWorldTransformWith(bone, bone->ax, bone->ay, bone->appliedRotation + rotationIK * alpha, sx, sy,
                                      bone->ashearX, bone->ashearY);
}

void SkelIkConstraint_Apply2(SkelBone* parent, SkelBone* child, float targetX, float targetY, int32_t bendDirection,
                             bool stretch, float alpha)
{
    if (alpha == 0 || !Finite(targetX, targetY)) {
        SkelBone_UpdateWorldTransformWith(child, child->ax, child->ay, child->appliedRotation, child->ascaleX,
                                          child->ascaleY, child->ashearX, child->ashearY);
        return;
    }
    const float px = parent->ax, py = parent->ay;
    float psx = parent->ascaleX, sx = psx, psy = parent->ascaleY, csx = child->ascaleX;
    // Mirrored bones solve as unmirrored ones, the half turns put back after.
    float parentHalfTurn = 0, childHalfTurn = 0, mirror = 1;
    if (psx < 0) {
        psx = -psx;
        parentHalfTurn = 180;
        mirror = -1;
    }
    if (psy < 0) {
        psy = -psy;
        mirror = -mirror;
    }
    if (csx < 0) {
        csx = -csx;
        childHalfTurn = 180;
    }
    // Where the child's origin is, in world space; with unequal parent scales
    // only along the parent's x axis, which the solve below can bend.
    const bool uniformScale = std::fabs(psx - psy) <= 0.0001f;
    const float cx = child->ax;
    float cy = 0, cwx = 0, cwy = 0;
    if (!uniformScale) {
        cy = 0;
        cwx = parent->a * cx + parent->worldX;
        cwy = parent->c * cx + parent->worldY;
    } else {
        cy = child->ay;
        cwx = parent->a * cx + parent->b * cy + parent->worldX;
        cwy = parent->c * cx + parent->d * cy + parent->worldY;
    }
    // Solved in the frame the parent turns in (its parent's, unless its mode
    // turns it in another).
    float frameTurn = 0, ox = 0, oy = 0;
    const Frame pp = TurnFrame(parent, &frameTurn, &ox, &oy);
    const float det = pp.a * pp.d - pp.b * pp.c;
    if (det == 0 || !std::isfinite(det))
        return;
    const float id = 1 / det;
    float x = cwx - pp.x, y = cwy - pp.y;
    const float dx = (x * pp.d - y * pp.b) * id - ox, dy = (y * pp.a - x * pp.c) * id - oy;
    // The upper and lower lengths, in that frame.
    const float l1 = std::sqrt(dx * dx + dy * dy);
    float l2 = child->data->length * csx;
    // A child whose own mode keeps it from turning with the parent is aimed at
    // the target once the parent is placed; its length is what its world axis
    // gives it, read back into the frame.
    const int32_t childMode = child->data->transformMode;
    const bool childAims = childMode != kSkelTransformNormal;
    if (childAims) {
        const float ax = child->a * child->data->length, ay = child->c * child->data->length;
        const float lx = (ax * pp.d - ay * pp.b) * id, ly = (ay * pp.a - ax * pp.c) * id;
        l2 = std::sqrt(lx * lx + ly * ly);
    }
    if (l1 < 0.0001f) {
        SkelIkConstraint_Apply1(parent, targetX, targetY, false, stretch, false, alpha);
        SkelBone_UpdateWorldTransformWith(child, cx, cy, 0, child->ascaleX, child->ascaleY, child->ashearX,
                                          child->ashearY);
        return;
    }
    x = targetX - pp.x;
    y = targetY - pp.y;
    const float tx = (x * pp.d - y * pp.b) * id - ox, ty = (y * pp.a - x * pp.c) * id - oy;
    const float dd = tx * tx + ty * ty;
    float a1 = 0, a2 = 0, stretched = 1;
    if (uniformScale || childAims) {
        // The elbow from the law of cosines; out of reach the arm points straight.
        if (!childAims)
            l2 *= psx;
        float cosine = (dd - l1 * l1 - l2 * l2) / (2 * l1 * l2);
        if (cosine < -1) {
            cosine = -1;
        } else if (cosine > 1) {
            cosine = 1;
            // A child that takes no scale from the parent keeps its length.
            const bool childScales = childMode == kSkelTransformNormal ||
                                     childMode == kSkelTransformNoRotationOrReflection;
            if (stretch && childScales && l1 + l2 > 0.0001f)
                stretched = std::sqrt(dd) / (l1 + l2);
            else if (stretch && !childScales)
                stretched = std::max(1.0f, (std::sqrt(dd) - l2) / l1);
        }
        a2 = std::acos(cosine) * static_cast<float>(bendDirection);
        const float along = l1 + l2 * cosine, across = l2 * std::sin(a2);
        a1 = std::atan2(ty * along - tx * across, tx * along + ty * across);
    } else {
        // The child's tip runs round an ellipse about the elbow (the parent's
        // unequal scales); the angle puts it at the target's distance, or as
        // near as it reaches.
        const float ea = psx * l2, eb = psy * l2, aa = ea * ea, bb = eb * eb;
        const float ta = std::atan2(ty, tx);
        float c = bb * l1 * l1 + aa * dd - aa * bb;
        const float c1 = -2 * bb * l1, c2 = bb - aa;
        const float disc = c1 * c1 - 4 * c2 * c;
        bool solved = false;
        if (disc >= 0 && c2 != 0) {
            float q = std::sqrt(disc);
            if (c1 < 0)
                q = -q;
            q = -(c1 + q) / 2;
            const float r0 = q / c2, r1 = q != 0 ? c / q : r0;
            const float r = std::fabs(r0) < std::fabs(r1) ? r0 : r1;
            if (r * r <= dd) {
                const float yy = std::sqrt(dd - r * r) * static_cast<float>(bendDirection);
                a1 = ta - std::atan2(yy, r);
                a2 = std::atan2(yy / psy, (r - l1) / psx);
                solved = true;
            }
        }
        if (!solved) {
            float minAngle = kPi, minX = l1 - ea, minDist = minX * minX, minY = 0;
            float maxAngle = 0, maxX = l1 + ea, maxDist = maxX * maxX, maxY = 0;
            c = aa != bb ? -ea * l1 / (aa - bb) : 2.0f;
            if (c >= -1 && c <= 1) {
                c = std::acos(c);
                const float ex = ea * std::cos(c) + l1, ey = eb * std::sin(c);
                const float d = ex * ex + ey * ey;
                if (d < minDist) {
                    minAngle = c;
                    minDist = d;
                    minX = ex;
                    minY = ey;
                }
                if (d > maxDist) {
                    maxAngle = c;
                    maxDist = d;
                    maxX = ex;
                    maxY = ey;
                }
            }
            const auto bend = static_cast<float>(bendDirection);
            if (dd <= (minDist + maxDist) / 2) {
                a1 = ta - std::atan2(minY * bend, minX);
                a2 = minAngle * bend;
            } else {
                a1 = ta - std::atan2(maxY * bend, maxX);
                a2 = maxAngle * bend;
            }
        }
    }
    const float childOffset = std::atan2(cy, cx) * mirror;
    float rotation = parent->appliedRotation;
    a1 = WrapDegrees((a1 - childOffset) * kRadDeg + frameTurn + parentHalfTurn - rotation);
    if (childAims) {
        // The aim is taken from the whole solve, then mixed as the parent's turn is.
        SkelBone_UpdateWorldTransformWith(parent, px, py, rotation + a1, sx * stretched, parent->ascaleY, 0, 0);
        SkelBone_UpdateWorldTransformWith(child, cx, cy, child->appliedRotation, child->ascaleX, child->ascaleY,
                                          child->ashearX, child->ashearY);
        float aim = 0, ax = 0, ay = 0;
        if (!AimTurn(child, targetX, targetY, &aim, &ax, &ay))
            aim = 0;
        if (alpha != 1) {
            SkelBone_UpdateWorldTransformWith(parent, px, py, rotation + a1 * alpha,
                                              sx * ((stretched - 1) * alpha + 1), parent->ascaleY, 0, 0);
        }
        SkelBone_UpdateWorldTransformWith(child, cx, cy, child->appliedRotation + aim * alpha, child->ascaleX,
                                          child->ascaleY, child->ashearX, child->ashearY);
        return;
    }
    sx *= (stretched - 1) * alpha + 1;
    SkelBone_UpdateWorldTransformWith(parent, px, py, rotation + a1 * alpha, sx, parent->ascaleY, 0, 0);
    rotation = child->appliedRotation;
    a2 = WrapDegrees(((a2 + childOffset) * kRadDeg - child->ashearX) * mirror + childHalfTurn - rotation);
    SkelBone_UpdateWorldTransformWith(child, cx, cy, rotation + a2 * alpha, child->ascaleX, child->ascaleY,
                                      child->ashearX, child->ashearY);
}

namespace {

void TransformWorld(SkelTransformConstraint* constraint)
{
    const SkelTransformConstraintData& data = *constraint->data;
    const SkelBone* target = constraint->target;
    const float ta = target->a, tb = target->b, tc = target->c, td = target->d;
    // Offsets turn the other way under a mirrored target.
    const float sign = ta * td - tb * tc > 0 ? kDegRad : -kDegRad;
    const float offsetRotation = data.offsetRotation * sign, offsetShearY = data.offsetShearY * sign;
    const float rotateMix = constraint->rotateMix, translateMix = constraint->translateMix;
    const float scaleMix = constraint->scaleMix, shearMix = constraint->shearMix;
    const float offsetWorldX = ta * data.offsetX + tb * data.offsetY + target->worldX;
    const float offsetWorldY = tc * data.offsetX + td * data.offsetY + target->worldY;
    for (SkelBone* bone : constraint->bones) {
        if (data.relative) {
            if (rotateMix != 0)
                Turn(bone, WrapRadians(std::atan2(tc, ta) + offsetRotation) * rotateMix);
            if (translateMix != 0) {
                bone->worldX += offsetWorldX * translateMix;
                bone->worldY += offsetWorldY * translateMix;
            }
            if (scaleMix != 0) {
                float s = (std::sqrt(ta * ta + tc * tc) - 1 + data.offsetScaleX) * scaleMix + 1;
                bone->a *= s;
                bone->c *= s;
                s = (std::sqrt(tb * tb + td * td) - 1 + data.offsetScaleY) * scaleMix + 1;
                bone->b *= s;
                bone->d *= s;
            }
            if (shearMix != 0) {
                const float shear = WrapRadians(std::atan2(td, tb) - std::atan2(tc, ta));
                const float r = std::atan2(bone->d, bone->b) + (shear - kPi / 2 + offsetShearY) * shearMix;
                const float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
                bone->b = std::cos(r) * s;
                bone->d = std::sin(r) * s;
            }
            continue;
        }
        if (rotateMix != 0)
            Turn(bone, WrapRadians(std::atan2(tc, ta) - std::atan2(bone->c, bone->a) + offsetRotation) * rotateMix);
        if (translateMix != 0) {
            bone->worldX += (offsetWorldX - bone->worldX) * translateMix;
            bone->worldY += (offsetWorldY - bone->worldY) * translateMix;
        }
        if (scaleMix != 0) {
            float s = std::sqrt(bone->a * bone->a + bone->c * bone->c);
            if (s > 0.00001f) {
                const float f = (s + (std::sqrt(ta * ta + tc * tc) - s + data.offsetScaleX) * scaleMix) / s;
                bone->a *= f;
                bone->c *= f;
            }
            s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            if (s > 0.00001f) {
                const float f = (s + (std::sqrt(tb * tb + td * td) - s + data.offsetScaleY) * scaleMix) / s;
                bone->b *= f;
                bone->d *= f;
            }
        }
        if (shearMix != 0) {
            // The angle between the y and x axes moves toward the target's.
            const float by = std::atan2(bone->d, bone->b);
            const float r = WrapRadians(std::atan2(td, tb) - std::atan2(tc, ta) - (by - std::atan2(bone->c, bone->a)));
            const float angle = by + (r + offsetShearY) * shearMix;
            const float s = std::sqrt(bone->b * bone->b + bone->d * bone->d);
            bone->b = std::cos(angle) * s;
            bone->d = std::sin(angle) * s;
        }
    }
}

void TransformLocal(SkelTransformConstraint* constraint)
{
    const SkelTransformConstraintData& data = *constraint->data;
    const SkelBone* target = constraint->target;
    const float rotateMix = constraint->rotateMix, translateMix = constraint->translateMix;
    const float scaleMix = constraint->scaleMix, shearMix = constraint->shearMix;
    // Parents first, so that each bone is posed under its parent's new transform.
    std::vector<SkelBone*> bones = constraint->bones;
    std::sort(bones.begin(), bones.end(),
              [](const SkelBone* l, const SkelBone* r) { return l->data->index < r->data->index; });
    for (SkelBone* bone : bones) {
        float rotation = bone->appliedRotation, x = bone->ax, y = bone->ay;
        float scaleX = bone->ascaleX, scaleY = bone->ascaleY, shearY = bone->ashearY;
        if (data.relative) {
            rotation += (target->appliedRotation + data.offsetRotation) * rotateMix;
            x += (target->ax + data.offsetX) * translateMix;
            y += (target->ay + data.offsetY) * translateMix;
            scaleX *= (target->ascaleX - 1 + data.offsetScaleX) * scaleMix + 1;
            scaleY *= (target->ascaleY - 1 + data.offsetScaleY) * scaleMix + 1;
            shearY += (target->ashearY + data.offsetShearY) * shearMix;
        } else {
            rotation += WrapDegrees(target->appliedRotation - rotation + data.offsetRotation) * rotateMix;
            x += (target->ax - x + data.offsetX) * translateMix;
            y += (target->ay - y + data.offsetY) * translateMix;
            scaleX += (target->ascaleX - scaleX + data.offsetScaleX) * scaleMix;
            scaleY += (target->ascaleY - scaleY + data.offsetScaleY) * scaleMix;
            shearY += WrapDegrees(target->ashearY - shearY + data.offsetShearY) * shearMix;
        }
        SkelBone_UpdateWorldTransformWith(bone, x, y, rotation, scaleX, scaleY, bone->ashearX, shearY);
    }
}

} // namespace

void SkelTransformConstraint_Apply(SkelTransformConstraint* constraint)
{
    if (constraint->data->local)
        TransformLocal(constraint);
    else
        TransformWorld(constraint);
}

namespace {

constexpr float kEpsilon = 0.00001f;

struct PathPoint {
    float x, y, angle;
};

// A point of the cubic from (x1, y1) through the controls to (x2, y2), with the
// direction it runs in there.
PathPoint CurvePoint(const float* w, float t)
{
    const float u = 1 - t;
    const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
    const float x = b0 * w[0] + b1 * w[2] + b2 * w[4] + b3 * w[6];
    const float y = b0 * w[1] + b1 * w[3] + b2 * w[5] + b3 * w[7];
    float dx = 3 * (u * u * (w[2] - w[0]) + 2 * u * t * (w[4] - w[2]) + t * t * (w[6] - w[4]));
    float dy = 3 * (u * u * (w[3] - w[1]) + 2 * u * t * (w[5] - w[3]) + t * t * (w[7] - w[5]));
    if (std::fabs(dx) < kEpsilon && std::fabs(dy) < kEpsilon) {
        // A control on its anchor: the chord gives the direction.
        dx = w[6] - w[0];
        dy = w[7] - w[1];
    }
    return {x, y, std::atan2(dy, dx)};
}

// Segments per curve measured for constant speed.
constexpr int32_t kSegments = 16;

// The path in world space as a row of curves (8 floats each: anchor, two
// controls, anchor) and the distance along it to each curve's end.
struct WorldPath {
    std::vector<float> curves;
    std::vector<float> ends;
    // Per curve, the distance to each segment's end (constant speed only).
    std::vector<float> segments;
    int32_t count = 0;
    float length = 0;
};

bool BuildPath(const SkelPathAttachment* path, const SkelSlot* slot, WorldPath* out)
{
    const int32_t vertices = path->worldVerticesLength / 2;
    std::vector<float> world(static_cast<size_t>(path->worldVerticesLength));
    if (!SkelVertexAttachment_ComputeWorldVertices(path, slot, 0, path->worldVerticesLength, world.data(), 0, 2))
        return false;
    // Vertex 3k is anchor k's incoming control, 3k + 1 the anchor, 3k + 2 its
    // outgoing control; a closed path runs on from the last anchor to the first.
    const int32_t anchors = vertices / 3;
    out->count = path->closed ? anchors : anchors - 1;
    if (out->count < 1)
        return false;
    const auto vertex = [&](int32_t v, int32_t axis) { return world[static_cast<size_t>((v % vertices) * 2 + axis)]; };
    for (int32_t k = 0; k < out->count; k++) {
        const int32_t first = 3 * k + 1;
        for (int32_t v = first; v <= first + 3; v++) {
            out->curves.push_back(vertex(v, 0));
            out->curves.push_back(vertex(v, 1));
        }
    }
    if (!path->constantSpeed) {
        // The lengths the file gives, kept from falling.
        float end = 0;
        for (int32_t k = 0; k < out->count; k++) {
            end = std::max(end, path->lengths[static_cast<size_t>(k)]);
            out->ends.push_back(end);
        }
        out->length = end;
        return true;
    }
    float total = 0;
    for (int32_t k = 0; k < out->count; k++) {
        const float* w = &out->curves[static_cast<size_t>(k) * 8];
        PathPoint last = CurvePoint(w, 0);
        for (int32_t s = 1; s <= kSegments; s++) {
            const PathPoint next = CurvePoint(w, static_cast<float>(s) / kSegments);
            total += std::hypot(next.x - last.x, next.y - last.y);
            out->segments.push_back(total);
            last = next;
        }
        out->ends.push_back(total);
    }
    out->length = total;
    return true;
}

// The point at a distance along the path; an open path runs on straight past
// its ends.
PathPoint PointAt(const WorldPath& path, const SkelPathAttachment* attachment, float distance)
{
    if (!std::isfinite(distance))
        distance = 0;
    if (attachment->closed) {
        distance = path.length > 0 ? std::fmod(distance, path.length) : 0;
        if (distance < 0)
            distance += path.length;
    } else if (distance < 0 || distance > path.length) {
        const bool before = distance < 0;
        const float* w = &path.curves[before ? 0 : static_cast<size_t>(path.count - 1) * 8];
        // Along the line from the anchor through its control, away from the path.
        const float x = before ? w[0] : w[6], y = before ? w[1] : w[7];
        const float angle = before ? std::atan2(w[3] - w[1], w[2] - w[0]) : std::atan2(w[7] - w[5], w[6] - w[4]);
        const float beyond = before ? distance : distance - path.length;
        return {x + beyond * std::cos(angle), y + beyond * std::sin(angle), angle};
    }
    const auto curve = static_cast<size_t>(
        std::min<ptrdiff_t>(std::lower_bound(path.ends.begin(), path.ends.end(), distance) - path.ends.begin(),
                            path.count - 1));
    const float start = curve == 0 ? 0 : path.ends[curve - 1];
    const float span = path.ends[curve] - start;
    float t = span > 0 ? (distance - start) / span : 0;
    if (!path.segments.empty()) {
        // Constant speed: the segment of the curve holding the distance, then
        // straight through it.
        const float* ends = &path.segments[curve * kSegments];
        const auto s = static_cast<int32_t>(
            std::min<ptrdiff_t>(std::lower_bound(ends, ends + kSegments, distance) - ends, kSegments - 1));
        const float segmentStart = s == 0 ? start : ends[s - 1];
        const float segmentSpan = ends[s] - segmentStart;
        const float within = segmentSpan > 0 ? (distance - segmentStart) / segmentSpan : 0;
        t = (static_cast<float>(s) + within) / kSegments;
    }
    return CurvePoint(&path.curves[curve * 8], std::clamp(t, 0.0f, 1.0f));
}

} // namespace

void SkelPathConstraint_Apply(SkelPathConstraint* constraint)
{
    const SkelPathConstraintData& data = *constraint->data;
    SkelSlot* slot = constraint->target;
    if (!slot->attachment || slot->attachment->type != kSkelAttachmentPath)
        return;
    const auto* attachment = static_cast<const SkelPathAttachment*>(slot->attachment);
    const float rotateMix = constraint->rotateMix, translateMix = constraint->translateMix;
    if ((rotateMix == 0 && translateMix == 0) || constraint->bones.empty())
        return;
    WorldPath path;
    if (!BuildPath(attachment, slot, &path))
        return;
    const bool tangents = data.rotateMode == kSkelRotateTangent;
    const bool scale = data.rotateMode == kSkelRotateChainScale;
    const size_t boneCount = constraint->bones.size();
    // Distances from each bone's point on the path to the next (a chain also
    // places the tip of the last bone).
    const size_t spaceCount = tangents ? boneCount : boneCount + 1;
    std::vector<float> spaces(spaceCount), lengths(boneCount);
    float spacing = constraint->spacing;
    if (data.spacingMode == kSkelSpacingPercent)
        spacing *= path.length;
    for (size_t i = 0; i + 1 < spaceCount; i++) {
        const SkelBone* bone = constraint->bones[i];
        const float setupLength = bone->data->length;
        const float worldLength = setupLength * std::hypot(bone->a, bone->c);
        lengths[i] = setupLength < kEpsilon ? 0 : worldLength;
        if (data.spacingMode == kSkelSpacingPercent)
            spaces[i + 1] = spacing;
        else if (setupLength < kEpsilon)
            spaces[i + 1] = 0;
        else if (data.spacingMode == kSkelSpacingLength)
            spaces[i + 1] = (setupLength + spacing) * worldLength / setupLength;
        else if (data.spacingMode == kSkelSpacingFixed)
            spaces[i + 1] = spacing * worldLength / setupLength;
    }
    float position = constraint->position;
    if (data.positionMode == kSkelPositionPercent)
        position *= path.length;
    std::vector<PathPoint> points(spaceCount);
    for (size_t i = 0; i < spaceCount; i++) {
        position += spaces[i];
        points[i] = PointAt(path, attachment, position);
    }
    float offsetRotation = data.offsetRotation;
    bool tip = false;
    if (offsetRotation == 0) {
        tip = data.rotateMode == kSkelRotateChain;
    } else {
        const SkelBone* p = slot->bone;
        offsetRotation *= p->a * p->d - p->b * p->c > 0 ? kDegRad : -kDegRad;
    }
    float boneX = points[0].x, boneY = points[0].y;
    for (size_t i = 0; i < boneCount; i++) {
        SkelBone* bone = constraint->bones[i];
        bone->worldX += (boneX - bone->worldX) * translateMix;
        bone->worldY += (boneY - bone->worldY) * translateMix;
        const PathPoint next = i + 1 < spaceCount ? points[i + 1] : points[i];
        const float dx = next.x - boneX, dy = next.y - boneY;
        if (scale && lengths[i] != 0) {
            const float s = (std::hypot(dx, dy) / lengths[i] - 1) * rotateMix + 1;
            bone->a *= s;
            bone->c *= s;
        }
        boneX = next.x;
        boneY = next.y;
        if (rotateMix > 0) {
            float r;
            if (tangents)
                r = points[i].angle;
            else if (spaces[i + 1] == 0)
                r = next.angle;
            else
                r = std::atan2(dy, dx);
            r -= std::atan2(bone->c, bone->a);
            if (tip) {
                // The next bone starts at this one's turned tip.
                const float cosine = std::cos(r), sine = std::sin(r), length = bone->data->length;
                boneX += (length * (cosine * bone->a - sine * bone->c) - dx) * rotateMix;
                boneY += (length * (sine * bone->a + cosine * bone->c) - dy) * rotateMix;
            } else {
                r += offsetRotation;
            }
            Turn(bone, WrapRadians(r) * rotateMix);
        }
    }
}
