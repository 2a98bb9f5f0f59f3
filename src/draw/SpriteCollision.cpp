// Mask tests. Both sprites' masks unpack on first use; a sprite without masks is
// solid over its whole frame. The loops walk only the overlap of the boxes and
// allocate nothing.
#include "SpriteCollision.h"

#include "CSprite.h"
#include "ProfilerProbe.h"
#include "SpriteFrames.h"
#include "SpriteMasks.h"

#include <algorithm>
#include <cmath>

namespace {

// Answers whether placed sprite frames touch by mapping room pixels back into each sprite's mask,
// instead of transforming the masks. A sprite pair takes one of three loops, from plain integer
// offsets through scaling to full rotation; the shape tests share a start step and one general
// mapping. The adapters at the end turn an instance's placement into whole-pixel form and are
// published through InstanceServices. Masks must be unpacked before a view is taken, and a view
// only borrows the mask's bytes.
constexpr double kDegreesToRadians = 3.1415927f / 180.0f;

// One frame's mask as row-major bytes, one per pixel, with the sprite's size and origin. It owns
// nothing.
struct MaskView {
    const uint8_t* bytes; // null: solid
    int32_t width;
    int32_t height;
    int32_t xOrigin;
    int32_t yOrigin;
};

MaskView ViewOf(CSprite* sprite, int32_t frame)
{
    const SpriteMask* mask = SpriteMasks_ForFrame(sprite, frame);
    // A mask whose byte count is not exactly width times height is treated as missing, so indexing
    // by y * width + x cannot leave the buffer. A 32 by 16 sprite needs 512 bytes.
    const bool fits = mask && mask->byteCount == static_cast<uint64_t>(sprite->width) * static_cast<uint64_t>(sprite->height);
    return {fits ? mask->bytes : nullptr, sprite->width, sprite->height, sprite->xOrigin, sprite->yOrigin};
}

// Pixels outside the frame are never solid, even for a sprite without a mask. Any nonzero byte
// counts here, while the shape tests accept only the value 1.
bool Solid(const MaskView& m, int64_t x, int64_t y)
{
    if (x < 0 || y < 0 || x >= m.width || y >= m.height)
        return false;
    return !m.bytes || m.bytes[y * m.width + x] != 0;
}

// Sprite pixel of a room pixel, as reals (the rotated variant).
struct Turned {
    double c;
    double s;
    double ix;
    double iy;
    int32_t x;
    int32_t y;
};

// Undoes the placement in reverse order: subtract the position, rotate back, apply the inverse
// scale, add the origin. At 90 degrees the caller passes c near 0 and s = -1, so a room pixel 10
// above the position lands 10 columns right of the origin: positive angles turn counterclockwise
// on a y-down screen.
bool SolidTurned(const MaskView& m, const Turned& t, int32_t roomX, int32_t roomY)
{
    const double dx = roomX - t.x;
    const double dy = roomY - t.y;
    const double ax = (dx * t.c + dy * t.s) * t.ix + m.xOrigin;
    const double ay = (dy * t.c - dx * t.s) * t.iy + m.yOrigin;
    // Written as a negated range test so that NaN fails too. Past this point both values are at
    // least 0, so the casts below round down.
    if (!(ax >= 0.0 && ax < m.width && ay >= 0.0 && ay < m.height))
        return false;
    return !m.bytes || m.bytes[static_cast<int64_t>(ay) * m.width + static_cast<int64_t>(ax)] != 0;
}

int64_t TruncToPixel(double value)
{
    // NaN and huge values become -1, which Solid, Hit and HitGeneral reject as outside. Without
    // this, the cast could overflow.
    if (!(std::fabs(value) < 4.0e9))
        return -1;
    // The cast rounds towards zero, so -0.5 would give 0; HitGeneral floors before calling and
    // gets -1 for it.
    return static_cast<int64_t>(value);
}

} // namespace

bool PreciseCollision(CSprite* a, const SpritePlacement& pa, CSprite* b, const SpritePlacement& pb)
{
    ProfileScope profile(kProfileEngine, kStagePreciseCollision);
    // Zero scales are refused here because their inverses are taken below.
    if (!a || !b || a->frameCount < 1 || b->frameCount < 1 || pa.xscale == 0 || pa.yscale == 0 || pb.xscale == 0 ||
        pb.yscale == 0)
        return false;
    // Unpacking has to come before ViewOf, which reads the frame's mask.
    SpriteMasks_Unpack(a);
    SpriteMasks_Unpack(b);
    const MaskView ma = ViewOf(a, pa.frame);
    const MaskView mb = ViewOf(b, pb.frame);
    const double ixA = 1.0 / pa.xscale;
    const double iyA = 1.0 / pa.yscale;
    const double ixB = 1.0 / pb.xscale;
    const double iyB = 1.0 / pb.yscale;
    const int32_t left = std::max(pa.box.left, pb.box.left);
    const int32_t right = std::min(pa.box.right, pb.box.right);
    const int32_t top = std::max(pa.box.top, pb.box.top);
    const int32_t bottom = std::min(pa.box.bottom, pb.box.bottom);
    // The boxes are inclusive, so left == right is still a column one pixel wide, and only a
    // crossed pair means no overlap.
    if (left > right || top > bottom)
        return false;
    // With both sprites unscaled and unrotated, the mapping shrinks to one integer offset per
    // axis. At position 100 with origin 16 the offset is -84, so room column 110 is mask column
    // 26.
    if (ixA == 1 && iyA == 1 && ixB == 1 && iyB == 1 && pa.angle == 0 && pb.angle == 0) {
        const int64_t offAX = int64_t{ma.xOrigin} - pa.x;
        const int64_t offAY = int64_t{ma.yOrigin} - pa.y;
        const int64_t offBX = int64_t{mb.xOrigin} - pb.x;
        const int64_t offBY = int64_t{mb.yOrigin} - pb.y;
        for (int64_t x = left; x <= right; ++x)
            for (int64_t y = top; y <= bottom; ++y)
                if (Solid(ma, x + offAX, y + offAY) && Solid(mb, x + offBX, y + offBY))
                    return true;
        return false;
    }
    // Mirrored pixel centres: a negative scale moves the position one pixel back.
    const int32_t xA = ixA < 0 ? pa.x - 1 : pa.x;
    const int32_t yA = iyA < 0 ? pa.y - 1 : pa.y;
    const int32_t xB = ixB < 0 ? pb.x - 1 : pb.x;
    const int32_t yB = iyB < 0 ? pb.y - 1 : pb.y;
    // Scaling without rotation. For scale -1, position 100 and origin 0, xA is 99: room column 99
    // reads mask column 0 and column 98 reads column 1.
    if (pa.angle == 0 && pb.angle == 0) {
        for (int64_t x = left; x <= right; ++x) {
            for (int64_t y = top; y <= bottom; ++y) {
                if (!Solid(ma, TruncToPixel((x - xA) * ixA + ma.xOrigin), TruncToPixel((y - yA) * iyA + ma.yOrigin)))
                    continue;
                if (Solid(mb, TruncToPixel((x - xB) * ixB + mb.xOrigin), TruncToPixel((y - yB) * iyB + mb.yOrigin)))
                    return true;
            }
        }
        return false;
    }
    // One rotated sprite sends both through this path; an unrotated partner gets cosine 1 and sine
    // 0. The minus sign turns room offsets back into the sprite's own axes.
    const double radA = -pa.angle * kDegreesToRadians;
    const double radB = -pb.angle * kDegreesToRadians;
    const Turned ta{std::cos(radA), std::sin(radA), ixA, iyA, xA, yA};
    const Turned tb{std::cos(radB), std::sin(radB), ixB, iyB, xB, yB};
    for (int32_t x = left; x <= right; ++x)
        for (int32_t y = top; y <= bottom; ++y)
            if (SolidTurned(ma, ta, x, y) && SolidTurned(mb, tb, x, y))
                return true;
    return false;
}

namespace {

// The shape tests' common rules: false without frames; true without masks.
enum class Start { False, True, Test };

// Settles the cases that need no pixel loop. True is returned without looking at the shape's
// coordinates, and the view may be used for mask reads only after Test, since Hit and HitGeneral
// do not check for null bytes.
Start Begin(CSprite* sprite, const SpritePlacement& p, MaskView* view)
{
    if (!sprite || sprite->frameCount < 1)
        return Start::False;
    SpriteMasks_Unpack(sprite);
    *view = ViewOf(sprite, p.frame);
    return view->bytes ? Start::Test : Start::True;
}

bool Unscaled(const SpritePlacement& p)
{
    return p.xscale == 1 && p.yscale == 1 && std::fabs(p.angle) < 0.0001;
}

// The general mapping: about the pixel centre of the position, rotated and scaled.
struct General {
    double fx;
    double fy;
    double c;
    double s;
    double xscale;
    double yscale;
};

// Taking half a pixel off the position makes HitGeneral sample at pixel centres. At position 100,
// scale 2 and origin 0, room columns 100 and 101 map to 0.25 and 0.75, both column 0, and 102 maps
// to 1.25, column 1. Mirrored sprites then need no one-pixel shift.
General GeneralOf(const SpritePlacement& p, bool rotate)
{
    const double rad = rotate ? -p.angle * kDegreesToRadians : 0.0;
    return {p.x - 0.5, p.y - 0.5, std::cos(rad), std::sin(rad), p.xscale, p.yscale};
}

bool HitGeneral(const MaskView& m, const General& g, double roomX, double roomY)
{
    const double px = roomX - g.fx;
    const double py = roomY - g.fy;
    // A zero scale divides to infinity or NaN here, which TruncToPixel turns into -1, so the pixel
    // is a miss.
    const int64_t sx = TruncToPixel(std::floor((px * g.c + py * g.s) / g.xscale + m.xOrigin));
    const int64_t sy = TruncToPixel(std::floor((py * g.c - px * g.s) / g.yscale + m.yOrigin));
    return sx >= 0 && sy >= 0 && sx < m.width && sy < m.height && m.bytes[sy * m.width + sx] == 1;
}

bool Hit(const MaskView& m, int64_t sx, int64_t sy)
{
    return sx >= 0 && sy >= 0 && sx < m.width && sy < m.height && m.bytes[sy * m.width + sx] == 1;
}

} // namespace

bool Sprite_CollisionPoint(CSprite* sprite, const SpritePlacement& p, int32_t px, int32_t py)
{
    MaskView m{};
    const Start start = Begin(sprite, p, &m);
    if (start != Start::Test)
        return start == Start::True;
    // Angles below 0.0001 degrees skip the rotation. The placement's box is not consulted; the
    // mask's own bounds decide.
    return HitGeneral(m, GeneralOf(p, std::fabs(p.angle) >= 0.0001), px, py);
}

bool Sprite_CollisionRectangle(CSprite* sprite, const SpritePlacement& p, const InstanceBBox& rect)
{
    MaskView m{};
    const Start start = Begin(sprite, p, &m);
    if (start != Start::Test)
        return start == Start::True;
    // Only the overlap with the sprite's box is scanned. A rectangle with left > right or top >
    // bottom scans nothing and gives false, so callers must order the corners.
    const int32_t left = std::max(p.box.left, rect.left);
    const int32_t right = std::min(p.box.right, rect.right);
    const int32_t top = std::max(p.box.top, rect.top);
    const int32_t bottom = std::min(p.box.bottom, rect.bottom);
    const General g = GeneralOf(p, true);
    const bool unscaled = Unscaled(p);
    for (int64_t x = left; x <= right; ++x) {
        for (int64_t y = top; y <= bottom; ++y) {
            const bool hit = unscaled ? Hit(m, TruncToPixel(x - g.fx + m.xOrigin), TruncToPixel(y - g.fy + m.yOrigin))
                                      : HitGeneral(m, g, static_cast<double>(x), static_cast<double>(y));
            if (hit)
                return true;
        }
    }
    return false;
}

bool Sprite_CollisionEllipse(CSprite* sprite, const SpritePlacement& p, const InstanceBBox& rect)
{
    MaskView m{};
    const Start start = Begin(sprite, p, &m);
    if (start != Start::Test)
        return start == Start::True;
    // Centre and half extents are whole pixels, widened to 64 bits so the sums cannot overflow.
    // For columns 10 to 21 the centre is 15 and the half width 5, so on the centre row column 20
    // is inside and column 21 is not.
    const int64_t cx = (int64_t{rect.left} + rect.right) / 2;
    const int64_t cy = (int64_t{rect.top} + rect.bottom) / 2;
    const double hx = static_cast<double>((int64_t{rect.right} - rect.left) / 2);
    const double hy = static_cast<double>((int64_t{rect.bottom} - rect.top) / 2);
    const int32_t left = std::max(p.box.left, rect.left);
    const int32_t right = std::min(p.box.right, rect.right);
    const int32_t top = std::max(p.box.top, rect.top);
    const int32_t bottom = std::min(p.box.bottom, rect.bottom);
    const General g = GeneralOf(p, true);
    const bool unscaled = Unscaled(p);
    for (int64_t x = left; x <= right; ++x) {
        for (int64_t y = top; y <= bottom; ++y) {
            const double ex = (x - cx) / hx;
            const double ey = (y - cy) / hy;
            // The negated comparison also skips the pixel when a half extent of 0 has made a
            // quotient NaN.
            if (!(ex * ex + ey * ey <= 1.0))
                continue;
            const bool hit = unscaled ? Hit(m, x - p.x + m.xOrigin, y - p.y + m.yOrigin)
                                      : HitGeneral(m, g, static_cast<double>(x), static_cast<double>(y));
            if (hit)
                return true;
        }
    }
    return false;
}

bool Sprite_CollisionLine(CSprite* sprite, const SpritePlacement& p, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    // Horizontal and vertical lines, and single points, are rectangles one pixel thick. Handling
    // them here also keeps both differences nonzero for the divisions below.
    if (x1 == x2 || y1 == y2)
        return Sprite_CollisionRectangle(sprite, p,
                                         {std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)});
    MaskView m{};
    const Start start = Begin(sprite, p, &m);
    if (start != Start::Test)
        return start == Start::True;
    const General g = GeneralOf(p, true);
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    // Steps along the longer axis, so the line leaves no gaps; at exactly 45 degrees x is stepped.
    if (std::fabs(dx) < std::fabs(dy)) {
        // Both coordinates swap together, keeping the same line while letting the loop count
        // upwards.
        if (y1 > y2) {
            std::swap(x1, x2);
            std::swap(y1, y2);
        }
        const int32_t from = std::max(p.box.top, y1);
        const int32_t to = std::min(y2, p.box.bottom);
        for (int64_t y = from; y <= to; ++y) {
            // Interpolates from the line's real ends, not the clipped ones, so clipping to the box
            // does not tilt the line.
            const double x = static_cast<double>(y - y1) * (static_cast<double>(x2) - x1) / (static_cast<double>(y2) - y1) + x1;
            if (HitGeneral(m, g, x, static_cast<double>(y)))
                return true;
        }
        return false;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const int32_t from = std::max(p.box.left, x1);
    const int32_t to = std::min(p.box.right, x2);
    for (int64_t x = from; x <= to; ++x) {
        // For a line from (0, 0) to (10, 4), x = 5 gives y = 2. The value stays fractional, and
        // HitGeneral rounds only after mapping it into the mask.
        const double y = static_cast<double>(x - x1) * (static_cast<double>(y2) - y1) / (static_cast<double>(x2) - x1) + y1;
        if (HitGeneral(m, g, static_cast<double>(x), y))
            return true;
    }
    return false;
}

namespace {

SpritePlacement PlacementOf(const CollisionPlacement& placed)
{
    SpritePlacement p;
    p.frame = placed.frame;
    p.box = placed.box;
    // Clamping to two thousand million keeps the cast inside 32 bits. The fraction is dropped
    // towards zero, so 10.7 becomes 10 and -10.7 becomes -10.
    p.x = static_cast<int32_t>(std::clamp(placed.x, -2.0e9f, 2.0e9f));
    p.y = static_cast<int32_t>(std::clamp(placed.y, -2.0e9f, 2.0e9f));
    p.xscale = placed.xscale;
    p.yscale = placed.yscale;
    p.angle = placed.angle;
    return p;
}

// Constness is cast away because unpacking masks needs a mutable sprite. A placement without a
// sprite gives null, which the tests answer with false.
CSprite* SpriteOf(const CollisionPlacement& placed)
{
    return placed.sprite ? static_cast<CSprite*>(const_cast<void*>(placed.sprite->sprite)) : nullptr;
}

bool CollideShape(const CollisionPlacement& placed, CollisionShape shape, const CollisionShapeCoords& c)
{
    CSprite* sprite = SpriteOf(placed);
    const SpritePlacement p = PlacementOf(placed);
    switch (shape) {
    case CollisionShape::Point:
        return Sprite_CollisionPoint(sprite, p, c.x1, c.y1);
    case CollisionShape::Rectangle:
        return Sprite_CollisionRectangle(sprite, p, {c.x1, c.y1, c.x2, c.y2});
    case CollisionShape::Ellipse:
        return Sprite_CollisionEllipse(sprite, p, {c.x1, c.y1, c.x2, c.y2});
    // Line is the default, so any shape value other than the three above is tested as a line.
    default:
        return Sprite_CollisionLine(sprite, p, c.x1, c.y1, c.x2, c.y2);
    }
}

bool CollideMask(const CollisionPlacement& a, const CollisionPlacement& b)
{
    return PreciseCollision(SpriteOf(a), PlacementOf(a), SpriteOf(b), PlacementOf(b));
}

} // namespace

void SpriteCollision_Install()
{
    InstanceServices.maskCollideShape = CollideShape;
    InstanceServices.maskCollideMask = CollideMask;
}

// Clears exactly the two entries set by SpriteCollision_Install and leaves the skeleton entries of
// the same table alone.
void SpriteCollision_Remove()
{
    InstanceServices.maskCollideShape = nullptr;
    InstanceServices.maskCollideMask = nullptr;
}
