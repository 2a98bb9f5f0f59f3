// Bounding boxes and the collision tests of instances against points, rectangles,
// ellipses, segments and each other: box first, then the turned mask box, then
// the pixel masks when precision is asked for.
#include "InstanceCollision.h"

#include "CInstance.h"
#include "CollisionGeometry.h"
#include "DoubleToInteger.h"
#include "IntegerArithmetic.h"
#include "SkeletonBoxMark.h"

#include <algorithm>
#include <cmath>
#include <utility>
#ifdef ENGINE_FUZZ_CHECKS
#include <cstdio>
#include <cstdlib>
#endif

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

CInstance* SkeletonPosing = nullptr;

namespace {

constexpr float kPi = 3.1415927f;
constexpr int32_t kProfileCollision = 6;
constexpr int32_t kProfileInstanceTest = 1;
constexpr int32_t kProfileBoundingBox = 2;

class ProfileScope {
public:
    ProfileScope(int32_t category, int32_t id)
        : m_on(InstanceServices.profilerRunning && InstanceServices.profilerRunning()
               && InstanceServices.profilerBegin && InstanceServices.profilerEnd)
    {
        if (m_on)
            InstanceServices.profilerBegin(category, id);
    }
    ~ProfileScope()
    {
        if (m_on)
            InstanceServices.profilerEnd();
    }
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

private:
    bool m_on;
};

// Nearest, halves to even; out of range and NaN give INT32_MIN. The conversion
// instruction rounds by the same mode as nearbyint and answers INT32_MIN outside the
// range exactly as the wide form does, without a call into the maths library.
int32_t RoundNearest(float v)
{
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(v));
#else
    return DoubleToInt32Trunc(std::nearbyint(static_cast<double>(v)));
#endif
}

int32_t TruncateToInt(float v)
{
#if defined(__SSE2__)
    return _mm_cvttss_si32(_mm_set_ss(v));
#else
    return DoubleToInt32Trunc(v);
#endif
}

// The mode is read once per box by the callers that round several coordinates.
int32_t RoundByMode(float v, bool truncate)
{
    return truncate ? TruncateToInt(v) : RoundNearest(v);
}

int32_t RoundByMode(float v)
{
    return RoundByMode(v, Collision_TruncationMode());
}

// A mask-box coordinate less the origin (wide: sprite data is not trusted to be small).
float Offset(int32_t coordinate, int32_t origin, int32_t extra = 0)
{
    return static_cast<float>(static_cast<int64_t>(coordinate) - origin + extra);
}

// Both boxes are taken at a position given apart from the instance's own, so that a
// query can work out a trial box without moving the instance.
template <class Sprite>
InstanceBBox AxisAlignedBox(const CInstance* in, const Sprite& s, float x, float y)
{
    const bool truncate = Collision_TruncationMode();
    InstanceBBox box;
    box.left = RoundByMode(Offset(s.maskLeft, s.originX) * in->imageXScale + x, truncate);
    box.right = RoundByMode(Offset(s.maskRight, s.maskLeft, 1) * in->imageXScale + static_cast<float>(box.left), truncate);
    box.top = RoundByMode(Offset(s.maskTop, s.originY) * in->imageYScale + y, truncate);
    box.bottom = RoundByMode(Offset(s.maskBottom, s.maskTop, 1) * in->imageYScale + static_cast<float>(box.top), truncate);
    if (box.left > box.right)
        std::swap(box.left, box.right);
    if (box.top > box.bottom)
        std::swap(box.top, box.bottom);
    box.right = Int32SubWrap(box.right, 1);
    box.bottom = Int32SubWrap(box.bottom, 1);
    return box;
}

// The mask box's extent along each axis before turning: {low, high} in x and y.
struct MaskExtent {
    float x0, x1, y0, y1;
};

template <class Sprite>
MaskExtent ScaledExtent(const CInstance* in, const Sprite& s)
{
    return MaskExtent{
        Offset(std::min(s.maskLeft, s.maskRight), s.originX) * in->imageXScale,
        Offset(std::max(s.maskLeft, s.maskRight), s.originX, 1) * in->imageXScale,
        Offset(std::min(s.maskTop, s.maskBottom), s.originY) * in->imageYScale,
        Offset(std::max(s.maskTop, s.maskBottom), s.originY, 1) * in->imageYScale,
    };
}

template <class Sprite>
InstanceBBox TurnedBox(const CInstance* in, const Sprite& s, float x, float y)
{
    MaskExtent e = ScaledExtent(in, s);
    float theta = in->imageAngle * kPi / 180.0f;
    float cs = std::cos(theta);
    float sn = std::sin(theta);
    const bool truncate = Collision_TruncationMode();
    InstanceBBox box;
    box.left = RoundByMode(x + std::min(cs * e.x0, cs * e.x1) + std::min(sn * e.y0, sn * e.y1), truncate);
    box.right = Int32SubWrap(
        RoundByMode(x + std::max(cs * e.x0, cs * e.x1) + std::max(sn * e.y0, sn * e.y1), truncate), 1);
    box.top = RoundByMode(y + std::min(cs * e.y0, cs * e.y1) - std::max(sn * e.x0, sn * e.x1), truncate);
    box.bottom = Int32SubWrap(
        RoundByMode(y + std::max(cs * e.y0, cs * e.y1) - std::min(sn * e.x0, sn * e.x1), truncate), 1);
    return box;
}

void BuildOrientedBox(const CInstance* in, const CollisionSprite& s, OrientedBox* out)
{
    MaskExtent e = ScaledExtent(in, s);
    float theta = in->imageAngle * -kPi / 180.0f;
    // cos and sin of a zero are 1 and that zero, exactly.
    double cs = theta == 0.0f ? 1.0 : std::cos(theta);
    double sn = theta == 0.0f ? theta : std::sin(theta);
    auto place = [&](float px, float py) {
        return BoxPoint{cs * px - sn * py + in->x - 0.5, sn * px + cs * py + in->y - 0.5};
    };
    out->c[0] = place(e.x0, e.y0);
    out->c[1] = place(e.x1, e.y0);
    out->c[2] = place(e.x1, e.y1);
    out->c[3] = place(e.x0, e.y1);
}

bool HasFrames(bool found, const CollisionSprite& s)
{
    return found && s.frameCount > 0;
}

void RefreshBox(CInstance* in)
{
    if (in->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(in, true);
}

CollisionPlacement Place(CInstance* in, const CollisionSprite* s, float x, float y)
{
    return CollisionPlacement{s, nullptr, DoubleToInt32Trunc(in->imageIndex), in->bbox, x, y,
                              in->imageXScale, in->imageYScale, in->imageAngle, in};
}

bool SkeletonSpriteOf(const CInstance* in, CollisionSprite* out)
{
    // Every candidate of every shape test asks: the registry's mark answers for the
    // plain sprites without a look-up.
    return in->spriteIndex >= 0 && Sprite_IsSkeleton(in->spriteIndex) && Sprite_FindCollision(in->spriteIndex, out) &&
           out->kind == kSpriteKindSkeleton;
}

// A skeleton sprite answers its box for the current frame itself.
void RefreshSkeletonBox(CInstance* in)
{
    CollisionSprite s;
    if (!SkeletonSpriteOf(in, &s) || !InstanceServices.skeletonBounds || SkeletonPosingScope::Holds(in))
        return;
    CollisionPlacement placed = Place(in, &s, in->x, in->y);
    placed.skeleton = in->GetSkeletonInstance();
    if (!placed.skeleton)
        return;
    // Cleared first, as Compute_BoundingBox does: a mark the pose's events make stands.
    const uint32_t marked = in->instanceFlags & kInstanceBBoxDirty;
    in->instanceFlags &= ~kInstanceBBoxDirty;
    InstanceBBox box;
    if (InstanceServices.skeletonBounds(placed, &box)) {
#ifdef ENGINE_FUZZ_CHECKS
        // A box not marked is the one the index files (or queues): it must be the
        // pose's own, or the index answers for an earlier pose.
        const InstanceBBox& kept = in->bbox;
        if (!((marked | in->instanceFlags) & kInstanceBBoxDirty) && in != SkeletonPosing
            && (kept.left != box.left || kept.top != box.top || kept.right != box.right || kept.bottom != box.bottom)) {
            std::fprintf(stderr, "fuzz: instance %d kept the box of an earlier pose of its skeleton\n", in->id);
            std::abort();
        }
#endif
        in->bbox = box;
        in->instanceFlags |= kInstancePrecise;
    } else {
        in->instanceFlags |= marked;
    }
}

bool MissesBox(const InstanceBBox& b, float minX, float minY, float maxX, float maxY)
{
    return minX >= static_cast<double>(b.right) + 1.0 || maxX < static_cast<double>(b.left)
           || minY >= static_cast<double>(b.bottom) + 1.0 || maxY < static_cast<double>(b.top);
}

// Steps 1 to 3 of every shape test.
bool ShapeReachesBox(CInstance* in, float x1, float y1, float x2, float y2)
{
    RefreshSkeletonBox(in);
    RefreshBox(in);
    return !MissesBox(in->bbox, std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2));
}

// The pixel test of a shape; without the mask services the box answer stands.
bool ShapeAgainstMask(CInstance* in, const CollisionSprite& s, CollisionShape shape, const CollisionShapeCoords& c)
{
    CollisionPlacement placed = Place(in, &s, static_cast<float>(RoundNearest(in->x)),
                                      static_cast<float>(RoundNearest(in->y)));
    if (s.kind == kSpriteKindSkeleton) {
        placed.skeleton = in->GetSkeletonInstance();
        if (!placed.skeleton || !InstanceServices.skeletonCollideShape)
            return true;
        return InstanceServices.skeletonCollideShape(placed, shape, c);
    }
    if (!InstanceServices.maskCollideShape)
        return true;
    return InstanceServices.maskCollideShape(placed, shape, c);
}

CollisionShapeCoords RoundedCoords(float x1, float y1, float x2, float y2)
{
    return CollisionShapeCoords{RoundNearest(x1), RoundNearest(y1), RoundNearest(x2), RoundNearest(y2)};
}

// Steps 4 to 7 for a shape that reached the box. turnedTest answers the oriented-box test.
template <class TurnedTest>
bool FinishShapeTest(CInstance* in, bool precise, bool preciseFlag, CollisionShape shape,
                     const CollisionShapeCoords& coords, TurnedTest turnedTest)
{
    if (in->IsMarked())
        return false;
    CollisionSprite s;
    if (!HasFrames(in->GetCollisionSprite(&s), s))
        return false;
    if (s.rotatedRect && !turnedTest(s))
        return false;
    bool pixel = precise && (shape == CollisionShape::Point ? s.precise : preciseFlag);
    return !pixel || ShapeAgainstMask(in, s, shape, coords);
}

bool EllipseMissesCorners(const CInstance* in, float x1, float y1, float x2, float y2)
{
    const InstanceBBox& b = in->bbox;
    float cx = (x1 + x2) * 0.5f;
    float cy = (y1 + y2) * 0.5f;
    bool inColumn = cx >= static_cast<double>(b.left) && cx <= static_cast<double>(b.right);
    bool inRow = cy >= static_cast<double>(b.top) && cy <= static_cast<double>(b.bottom);
    if (inColumn || inRow)
        return false;
    InstanceBBox rect{RoundNearest(x1), RoundNearest(y1), RoundNearest(x2), RoundNearest(y2)};
    return !PointInEllipse(rect, b.left, b.top) && !PointInEllipse(rect, b.left, b.bottom)
           && !PointInEllipse(rect, b.right, b.top) && !PointInEllipse(rect, b.right, b.bottom);
}

bool BoxesOverlap(const InstanceBBox& a, const InstanceBBox& b)
{
    return b.left < static_cast<int64_t>(a.right) + 1 && b.right >= a.left && b.top < static_cast<int64_t>(a.bottom) + 1
           && b.bottom >= a.top;
}

// An instance's collision sprite, looked up once for the skeleton question and the
// test: with a mask of its own it has no skeleton shape and the mask is looked up
// only when the test needs it.
class SpriteLookup {
public:
    SpriteLookup(const CInstance* in, CollisionSprite* out) : m_in(in), m_out(out)
    {
        if (in->maskIndex < 0) {
            m_found = Sprite_FindCollision(in->spriteIndex, out);
            m_done = true;
        }
    }
    bool Skeleton() const { return m_done && m_found && m_out->kind == kSpriteKindSkeleton; }
    bool Found()
    {
        if (!m_done) {
            m_found = m_in->GetCollisionSprite(m_out);
            m_done = true;
        }
        return m_found;
    }

private:
    const CInstance* m_in;
    CollisionSprite* m_out;
    bool m_found = false;
    bool m_done = false;
};

CollisionPlacement PlaceByMode(CInstance* in, const CollisionSprite* s)
{
    return Place(in, s, static_cast<float>(RoundByMode(in->x)), static_cast<float>(RoundByMode(in->y)));
}

// a has a skeleton sprite and no mask of its own.
bool SkeletonPair(CInstance* a, CInstance* b, bool precise)
{
    RefreshSkeletonBox(a);
    RefreshSkeletonBox(b);
    RefreshBox(a);
    RefreshBox(b);
    if (!BoxesOverlap(a->bbox, b->bbox))
        return false;
    CollisionSprite sb;
    if (!HasFrames(b->GetCollisionSprite(&sb), sb))
        return false;
    CollisionSprite sa;
    SkeletonSpriteOf(a, &sa);
    if (!precise || (!sa.precise && !sb.precise))
        return true;
    CollisionPlacement pa = PlaceByMode(a, &sa);
    pa.skeleton = a->GetSkeletonInstance();
    CollisionPlacement pb = PlaceByMode(b, &sb);
    if (sb.kind == kSpriteKindSkeleton) {
        pb.skeleton = b->GetSkeletonInstance();
        if (!pa.skeleton || !pb.skeleton || !InstanceServices.skeletonCollideSkeleton)
            return true;
        return InstanceServices.skeletonCollideSkeleton(pa, pb);
    }
    if (!pa.skeleton || !InstanceServices.skeletonCollideSprite)
        return true;
    return InstanceServices.skeletonCollideSprite(pa, pb);
}

bool MaskPair(CInstance* a, const CollisionSprite& sa, CInstance* b, const CollisionSprite& sb)
{
    if (!InstanceServices.maskCollideMask)
        return true;
    return InstanceServices.maskCollideMask(PlaceByMode(a, &sa), PlaceByMode(b, &sb));
}

OrientedBox RectangleBox(float x1, float y1, float x2, float y2)
{
    return OrientedBox{{{x1, y1}, {x2, y1}, {x2, y2}, {x1, y2}}};
}

bool TurnedEllipse(CInstance* in, const CollisionSprite& s, float x1, float y1, float x2, float y2)
{
    OrientedBox box;
    BuildOrientedBox(in, s, &box);
    BoxPoint centre{(static_cast<double>(x1) + x2) / 2.0, (static_cast<double>(y1) + y2) / 2.0};
    return OrientedBox_OverlapEllipse(&box, centre, (static_cast<double>(x2) - x1) / 2.0,
                                      (static_cast<double>(y2) - y1) / 2.0);
}

bool TurnedRectangle(CInstance* in, const CollisionSprite& s, float x1, float y1, float x2, float y2)
{
    OrientedBox box;
    BuildOrientedBox(in, s, &box);
    return OrientedBox_Overlap(box, RectangleBox(x1, y1, x2, y2));
}

bool TurnedLine(CInstance* in, const CollisionSprite& s, float x1, float y1, float x2, float y2)
{
    OrientedBox box;
    BuildOrientedBox(in, s, &box);
    return OrientedBox_OverlapLine(box, BoxPoint{x1, y1}, BoxPoint{x2, y2});
}

bool TurnedPoint(CInstance* in, const CollisionSprite& s, float x, float y)
{
    OrientedBox box;
    BuildOrientedBox(in, s, &box);
    return OrientedBox_ContainsPoint(box, BoxPoint{x, y});
}

} // namespace

namespace {

// The box at (x, y); false (the box a point) without a collision sprite.
bool BoxAt(const CInstance* in, float x, float y, InstanceBBox* box, bool* precise)
{
    // A skeleton's box is the one its shape tests use (RefreshSkeletonBox), a mask
    // of its own or not: the index files it, and trial boxes are found, under that
    // box, not the sprite's or the mask's.
    // The sprite's mark is asked first: the skeleton field is on a line the
    // box of a plain instance never reads. A skeleton not made yet (a restored
    // instance) is made here, as the shape tests make it.
    CollisionSprite skeletal;
    if (InstanceServices.skeletonBounds && SkeletonSpriteOf(in, &skeletal)) {
        if (SkeletonPosingScope::Holds(in)) {
            // Asked by its own pose's events: the box it has, moved there.
            const int32_t dx = DoubleToInt32Trunc(x - in->x), dy = DoubleToInt32Trunc(y - in->y);
            *box = InstanceBBox{in->bbox.left + dx, in->bbox.top + dy, in->bbox.right + dx, in->bbox.bottom + dy};
            *precise = true;
            return true;
        }
        // The placement names the instance only as the target of animation events.
        auto* self = const_cast<CInstance*>(in);
        CollisionPlacement placed = Place(self, &skeletal, x, y);
        placed.skeleton = self->GetSkeletonInstance();
        if (placed.skeleton && InstanceServices.skeletonBounds(placed, box)) {
            *precise = true;
            return true;
        }
    }
    CollisionSpriteBox s;
    if (!Sprite_FindCollisionBox(in->maskIndex >= 0 ? in->maskIndex : in->spriteIndex, &s)) {
        const int32_t px = DoubleToInt32Trunc(x);
        const int32_t py = DoubleToInt32Trunc(y);
        *box = InstanceBBox{px, py, px, py};
        *precise = false;
        return false;
    }
    *box = in->imageAngle == 0.0f ? AxisAlignedBox(in, s, x, y) : TurnedBox(in, s, x, y);
    *precise = s.precise;
    return true;
}

} // namespace

void Compute_BoundingBox(CInstance* in, bool updateTree)
{
    ProfileScope profile(kProfileCollision, kProfileBoundingBox);
    // Its skeleton's pose under way makes the box; its events asking meanwhile
    // would pose it again, and run again, without end.
    if (SkeletonPosingScope::Holds(in))
        return;
    InstanceBBox old = in->bbox;
    bool precise = false;
    // Cleared first: a skeleton's animation events run while it is posed here, and
    // what they move or read must neither make this box again nor lose their mark.
    in->instanceFlags &= ~kInstanceBBoxDirty;
    const bool found = BoxAt(in, in->x, in->y, &in->bbox, &precise);
    in->SetFlag(kInstancePrecise, precise);
    if (found && updateTree)
        CollisionTree_Update(in, old);
}

InstanceBBox Compute_BoundingBoxAt(const CInstance* in, float x, float y, bool* precise)
{
    ProfileScope profile(kProfileCollision, kProfileBoundingBox);
    InstanceBBox box;
    BoxAt(in, x, y, &box, precise);
    return box;
}

bool CInstance::ComputeOrientedBox(OrientedBox* out)
{
    CollisionSprite s;
    if (!GetCollisionSprite(&s))
        return false;
    BuildOrientedBox(this, s, out);
    return true;
}

bool CInstance::Collision_Point(float px, float py, bool precise)
{
    if (!ShapeReachesBox(this, px, py, px, py))
        return false;
    return FinishShapeTest(this, precise, false, CollisionShape::Point, RoundedCoords(px, py, px, py),
                           [&](const CollisionSprite& s) { return TurnedPoint(this, s, px, py); });
}

bool CInstance::Collision_Rectangle(float x1, float y1, float x2, float y2, bool precise)
{
    if (!ShapeReachesBox(this, x1, y1, x2, y2))
        return false;
    return FinishShapeTest(this, precise, (instanceFlags & kInstancePrecise) != 0, CollisionShape::Rectangle,
                           RoundedCoords(x1, y1, x2, y2),
                           [&](const CollisionSprite& s) { return TurnedRectangle(this, s, x1, y1, x2, y2); });
}

bool CInstance::Collision_Ellipse(float x1, float y1, float x2, float y2, bool precise)
{
    if (RoundNearest(x1) == RoundNearest(x2) || RoundNearest(y1) == RoundNearest(y2))
        return Collision_Rectangle(x1, y1, x2, y2, precise);
    if (!ShapeReachesBox(this, x1, y1, x2, y2) || EllipseMissesCorners(this, x1, y1, x2, y2))
        return false;
    return FinishShapeTest(this, precise, (instanceFlags & kInstancePrecise) != 0, CollisionShape::Ellipse,
                           RoundedCoords(x1, y1, x2, y2),
                           [&](const CollisionSprite& s) { return TurnedEllipse(this, s, x1, y1, x2, y2); });
}

bool CInstance::Collision_Line(float x1, float y1, float x2, float y2, bool precise)
{
    if (!ShapeReachesBox(this, x1, y1, x2, y2))
        return false;
    if (x2 < x1) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    // Clipped to the box's columns with the engine's slope, both differences + 1.
    float slope = (y2 - y1 + 1.0f) / (x2 - x1 + 1.0f);
    float left = static_cast<float>(bbox.left);
    float rightEdge = static_cast<float>(static_cast<double>(bbox.right) + 1.0);
    if (x1 < left) {
        y1 += (left - x1) * slope;
        x1 = left;
    }
    if (x2 > rightEdge) {
        y2 -= (x2 - rightEdge) * slope;
        x2 = rightEdge;
    }
    double top = bbox.top;
    double belowBottom = static_cast<double>(bbox.bottom) + 1.0;
    if ((y1 < top && y2 < top) || (y1 >= belowBottom && y2 >= belowBottom))
        return false;
    return FinishShapeTest(this, precise, (instanceFlags & kInstancePrecise) != 0, CollisionShape::Line,
                           RoundedCoords(x1, y1, x2, y2),
                           [&](const CollisionSprite& s) { return TurnedLine(this, s, x1, y1, x2, y2); });
}

bool CInstance::Collision_Instance(CInstance* a, CInstance* b, bool precise)
{
    ProfileScope profile(kProfileCollision, kProfileInstanceTest);
    if (a == b || a->IsMarked() || b->IsMarked())
        return false;
    // Without a mask of its own, the sprite that may make an instance a skeleton is
    // its collision sprite too: it is looked up once.
    CollisionSprite sa;
    CollisionSprite sb;
    SpriteLookup lookA(a, &sa);
    if (lookA.Skeleton())
        return SkeletonPair(a, b, precise);
    SpriteLookup lookB(b, &sb);
    if (lookB.Skeleton())
        return SkeletonPair(b, a, precise);
    RefreshBox(a);
    RefreshBox(b);
    if (!BoxesOverlap(a->bbox, b->bbox))
        return false;
    if (!HasFrames(lookA.Found(), sa) || !HasFrames(lookB.Found(), sb))
        return false;
    bool pixel = precise && (sa.precise || sb.precise);
    if (sa.rotatedRect || sb.rotatedRect || pixel) {
        OrientedBox boxA;
        OrientedBox boxB;
        BuildOrientedBox(a, sa, &boxA);
        BuildOrientedBox(b, sb, &boxB);
        if (!OrientedBox_Overlap(boxA, boxB))
            return false;
    }
    return !pixel || MaskPair(a, sa, b, sb);
}

bool OrientedBox_CollideInstance(CInstance* a, CInstance* b)
{
    OrientedBox boxA;
    OrientedBox boxB;
    return a->ComputeOrientedBox(&boxA) && b->ComputeOrientedBox(&boxB) && OrientedBox_Overlap(boxA, boxB);
}

bool OrientedBox_CollideRectangle(CInstance* in, float x1, float y1, float x2, float y2)
{
    CollisionSprite s;
    return in->GetCollisionSprite(&s) && TurnedRectangle(in, s, x1, y1, x2, y2);
}

bool OrientedBox_CollideEllipse(CInstance* in, float x1, float y1, float x2, float y2)
{
    CollisionSprite s;
    return in->GetCollisionSprite(&s) && TurnedEllipse(in, s, x1, y1, x2, y2);
}

bool OrientedBox_CollideLine(CInstance* in, float x1, float y1, float x2, float y2)
{
    CollisionSprite s;
    return in->GetCollisionSprite(&s) && TurnedLine(in, s, x1, y1, x2, y2);
}

bool OrientedBox_CollidePoint(CInstance* in, float x, float y)
{
    CollisionSprite s;
    return in->GetCollisionSprite(&s) && TurnedPoint(in, s, x, y);
}
