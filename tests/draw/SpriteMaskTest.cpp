// Masks, bounding boxes and collision of sprites, against a brute-force reference
// written here: each placed sprite is rasterised into a room bitmap through its own
// affine matrix (room pixel corner to sprite pixel), and a collision is a pixel
// both cover inside both boxes.
#include "SpriteTestSupport.h"

#include "MemoryManager.h"
#include "TBitmap.h"
#include "TPageEntryHandles.h"

#include <cmath>
#include <random>

namespace {

constexpr int kRoom = 96;

struct Placed {
    int32_t frame = 0;
    int32_t x = 0;
    int32_t y = 0;
    double xscale = 1;
    double yscale = 1;
    double angle = 0;
};

// Room coverage of a placed sprite: for each room pixel, its corner (the test's
// own convention: positions moved back one pixel on a mirrored axis) taken
// through rotation by -angle and the inverse scales to a sprite pixel.
std::vector<uint8_t> Rasterise(const CSprite& sprite, const std::vector<std::string>& rows, const Placed& p)
{
    std::vector<uint8_t> room(kRoom * kRoom, 0);
    const double rad = -p.angle * static_cast<double>(3.1415927f / 180.0f);
    const double c = std::cos(rad);
    const double s = std::sin(rad);
    const double px = p.xscale < 0 ? p.x - 1 : p.x;
    const double py = p.yscale < 0 ? p.y - 1 : p.y;
    // [sx sy] = M [X - px, Y - py] + origin
    const double m[2][2] = {{c / p.xscale, s / p.xscale}, {-s / p.yscale, c / p.yscale}};
    for (int Y = 0; Y < kRoom; ++Y) {
        for (int X = 0; X < kRoom; ++X) {
            const double dx = X - px;
            const double dy = Y - py;
            const double sx = (dx * m[0][0] * p.xscale + dy * m[0][1] * p.xscale) / p.xscale + sprite.xOrigin;
            const double sy = (dy * m[1][1] * p.yscale + dx * m[1][0] * p.yscale) / p.yscale + sprite.yOrigin;
            if (sx < 0 || sy < 0 || sx >= sprite.width || sy >= sprite.height)
                continue;
            room[Y * kRoom + X] = rows.empty() ? 1 : rows[static_cast<size_t>(sy)][static_cast<size_t>(sx)] == '#';
        }
    }
    return room;
}

// The box of everything the sprite's frame rectangle covers (as the instance box would be).
InstanceBBox CoverBox(const CSprite& sprite, const Placed& p)
{
    const std::vector<uint8_t> all = Rasterise(sprite, {}, p);
    InstanceBBox box{kRoom, kRoom, -1, -1};
    for (int Y = 0; Y < kRoom; ++Y)
        for (int X = 0; X < kRoom; ++X)
            if (all[Y * kRoom + X]) {
                box.left = std::min(box.left, X);
                box.top = std::min(box.top, Y);
                box.right = std::max(box.right, X);
                box.bottom = std::max(box.bottom, Y);
            }
    return box;
}

SpritePlacement Placement(const CSprite& sprite, const Placed& p)
{
    SpritePlacement out;
    out.frame = p.frame;
    out.box = CoverBox(sprite, p);
    out.x = p.x;
    out.y = p.y;
    out.xscale = p.xscale;
    out.yscale = p.yscale;
    out.angle = p.angle;
    return out;
}

bool Reference(const CSprite& a, const std::vector<std::string>& ra, const Placed& pa, const CSprite& b,
               const std::vector<std::string>& rb, const Placed& pb)
{
    const std::vector<uint8_t> ca = Rasterise(a, ra, pa);
    const std::vector<uint8_t> cb = Rasterise(b, rb, pb);
    const InstanceBBox ba = CoverBox(a, pa);
    const InstanceBBox bb = CoverBox(b, pb);
    for (int Y = std::max(ba.top, bb.top); Y <= std::min(ba.bottom, bb.bottom); ++Y)
        for (int X = std::max(ba.left, bb.left); X <= std::min(ba.right, bb.right); ++X)
            if (ca[Y * kRoom + X] && cb[Y * kRoom + X])
                return true;
    return false;
}

const std::vector<std::string> kRing = {
    "..####..",
    ".#....#.",
    "#......#",
    "#......#",
    "#......#",
    ".#....#.",
    "..####..",
};
const std::vector<std::string> kBar = {
    "#...",
    "####",
    "#...",
};

class SpriteMaskTest : public SpriteHooksTest {};

TEST_F(SpriteMaskTest, PreciseCollisionAgainstTheReference)
{
    auto ring = MakeSprite({kRing}, 3, 3);
    auto bar = MakeSprite({kBar}, 1, 1);
    auto solid = MakeSprite({kBar}, 1, 1, false); // no masks: its whole frame is solid
    struct Case {
        const char* name;
        Placed a;
        Placed b;
        bool bSolid;
        bool expected;
    };
    const Case cases[] = {
        // Ring's right edge pixel (7, 3) at room (44, 40); the bar's left column (0, 1) placed on it.
        {"touching at one solid pixel", {0, 40, 40}, {0, 45, 40}, false, true},
        {"one pixel apart", {0, 40, 40}, {0, 46, 40}, false, false},
        {"inside the ring's hole", {0, 40, 40}, {0, 40, 40}, false, false},
        {"hole, without masks", {0, 40, 40}, {0, 40, 40}, true, false},
        {"mirrored bar reaches back", {0, 40, 40}, {0, 46, 40, -1, 1}, false, true},
        {"mirrored bar one further", {0, 40, 40}, {0, 48, 40, -1, 1}, false, false},
        {"scaled bar", {0, 40, 40}, {0, 46, 40, 2, 2}, false, true},
        {"scaled bar apart", {0, 40, 40}, {0, 47, 40, 2, 2}, false, false},
        {"scaled ring", {0, 40, 40, 2, 2}, {0, 50, 40}, false, true},
        {"rotated 90", {0, 40, 40}, {0, 40, 45, 1, 1, 90}, false, true},
        {"rotated 90 apart", {0, 40, 40}, {0, 40, 47, 1, 1, 90}, false, false},
        {"rotated 33", {0, 40, 40}, {0, 43, 43, 1, 1, 33}, false, true},
        {"rotated 33 apart", {0, 40, 40}, {0, 44, 43, 1, 1, 33}, false, false},
        {"rotated 33 scaled", {0, 40, 40, 1.5, 1.5, 33}, {0, 46, 44, 1, 1, -20}, false, true},
        {"rotated 33 scaled apart", {0, 40, 40, 1.5, 1.5, 33}, {0, 47, 44, 1, 1, -20}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSprite* b = c.bSolid ? solid.get() : bar.get();
        const bool reference = Reference(*ring, kRing, c.a, *b, c.bSolid ? std::vector<std::string>{} : kBar, c.b);
        EXPECT_EQ(reference, c.expected);
        EXPECT_EQ(PreciseCollision(ring.get(), Placement(*ring, c.a), b, Placement(*b, c.b)), c.expected);
    }
    // And many random placements agree with the reference.
    std::mt19937 random(35);
    for (int i = 0; i < 300; ++i) {
        const double scales[] = {1, 1, -1, 2, 0.5, 1.5, -2};
        const double angles[] = {0, 0, 0, 90, 33, -47, 180, 12.5};
        Placed a{0, 30 + static_cast<int32_t>(random() % 30), 30 + static_cast<int32_t>(random() % 30),
                 scales[random() % 7], scales[random() % 7], angles[random() % 8]};
        Placed b{0, 30 + static_cast<int32_t>(random() % 30), 30 + static_cast<int32_t>(random() % 30),
                 scales[random() % 7], scales[random() % 7], angles[random() % 8]};
        SCOPED_TRACE(i);
        EXPECT_EQ(PreciseCollision(ring.get(), Placement(*ring, a), bar.get(), Placement(*bar, b)),
                  Reference(*ring, kRing, a, *bar, kBar, b));
    }
}

TEST_F(SpriteMaskTest, ShapesAgainstTheReference)
{
    auto ring = MakeSprite({kRing}, 3, 3);
    const Placed at{0, 40, 40};
    const SpritePlacement p = Placement(*ring, at);
    const std::vector<uint8_t> cover = Rasterise(*ring, kRing, at);
    auto covered = [&](int X, int Y) { return cover[Y * kRoom + X] != 0; };
    // Points over the whole box.
    for (int Y = p.box.top - 1; Y <= p.box.bottom + 1; ++Y)
        for (int X = p.box.left - 1; X <= p.box.right + 1; ++X)
            EXPECT_EQ(Sprite_CollisionPoint(ring.get(), p, X, Y), covered(X, Y)) << X << "," << Y;
    // Rectangles: inside the hole none, across the edge one.
    EXPECT_FALSE(Sprite_CollisionRectangle(ring.get(), p, {39, 39, 41, 41}));
    EXPECT_TRUE(Sprite_CollisionRectangle(ring.get(), p, {43, 39, 50, 39}));
    EXPECT_TRUE(Sprite_CollisionRectangle(ring.get(), p, {0, 0, 95, 95}));
    // Ellipses: inside the hole, then one touching the left edge.
    EXPECT_FALSE(Sprite_CollisionEllipse(ring.get(), p, {38, 38, 42, 42}));
    EXPECT_TRUE(Sprite_CollisionEllipse(ring.get(), p, {30, 38, 38, 42}));
    // The horizontal line (100, 50) to (10, 50) is tested over x 10..100: a sprite at
    // the line's left end (room x 10) is hit.
    const Placed left{0, 13, 47};
    const SpritePlacement pl = Placement(*ring, left);
    EXPECT_TRUE(Sprite_CollisionLine(ring.get(), pl, 100, 50, 10, 50));
    EXPECT_FALSE(Sprite_CollisionLine(ring.get(), pl, 100, 50, 17, 50));
    // A diagonal through the hole misses; one across the rim hits, matching the reference.
    EXPECT_FALSE(Sprite_CollisionLine(ring.get(), p, 39, 39, 41, 41));
    EXPECT_TRUE(Sprite_CollisionLine(ring.get(), p, 30, 30, 50, 50));
    bool referenceHit = false;
    for (int x = 30; x <= 50; ++x)
        referenceHit = referenceHit || covered(x, x);
    EXPECT_TRUE(referenceHit);
    // Without masks the box decides; without frames nothing collides.
    auto plain = MakeSprite({kRing}, 3, 3, false);
    EXPECT_TRUE(Sprite_CollisionPoint(plain.get(), p, 40, 40));
    CSprite empty;
    EXPECT_FALSE(Sprite_CollisionPoint(&empty, p, 40, 40));
}

TEST_F(SpriteMaskTest, CollisionMaskSettings)
{
    std::vector<std::string> blank(32, std::string(32, '.'));
    std::vector<std::string> dot = blank;
    dot[5][6] = '#';
    auto sprite = MakeSprite({dot, dot}, 0, 0);
    SpriteFrames_CreateTexturePageEntries(sprite.get());
    const int32_t wide[4] = {-5, -5, 1000, 1000};
    SpriteMasks_SetCollisionMask(sprite.get(), true, 2, wide, 1, 0);
    EXPECT_EQ(sprite->bboxLeft, 0);
    EXPECT_EQ(sprite->bboxTop, 0);
    EXPECT_EQ(sprite->bboxRight, 31);
    EXPECT_EQ(sprite->bboxBottom, 31);

    // Mode 0 trims the owned entries to the frames' pixels; twice gives the same.
    SpriteMasks_SetCollisionMask(sprite.get(), true, 0, wide, 0, 0);
    TPageEntry first;
    ASSERT_TRUE(SpriteFrames_Entry(sprite.get(), 0, &first));
    SpriteMasks_SetCollisionMask(sprite.get(), true, 0, wide, 0, 0);
    TPageEntry second;
    ASSERT_TRUE(SpriteFrames_Entry(sprite.get(), 0, &second));
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(first.x, 6);
    EXPECT_EQ(first.y, 5);
    EXPECT_EQ(first.xOffset, 6);
    EXPECT_EQ(first.width, 1);
    EXPECT_EQ(first.targetHeight, 1);
    EXPECT_EQ(sprite->bboxLeft, 6);
    EXPECT_EQ(sprite->bboxBottom, 5);
    // The handle of the trimmed entry reads the trimmed copy.
    TPageEntry viaHandle;
    ASSERT_TRUE(TPageEntryHandle_Get(SpriteFrames_GetTexture(sprite.get(), 0), &viaHandle));
    EXPECT_EQ(viaHandle.x, 6);

    // Separate off: mask 2 is frame 2's shape merged with frame 0's.
    auto three = MakeSprite({{"#..", "...", "..."}, {".#.", "...", "..."}, {"...", "...", "..#"}});
    const int32_t none[4] = {0, 0, 0, 0};
    SpriteMasks_SetCollisionMask(three.get(), false, 1, none, 0, 0);
    const SpriteMask* mask2 = SpriteMasks_ForFrame(three.get(), 2);
    ASSERT_NE(mask2, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(mask2->bytes, mask2->bytes + 9), (std::vector<uint8_t>{1, 0, 0, 0, 0, 0, 0, 0, 1}));
    SpriteMasks_SetCollisionMask(three.get(), true, 1, none, 0, 0);
    mask2 = SpriteMasks_ForFrame(three.get(), 2);
    EXPECT_EQ(std::vector<uint8_t>(mask2->bytes, mask2->bytes + 9), (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 1}));
    // Shapes over a 5 x 5 box: ellipse and diamond.
    auto square = MakeSprite({std::vector<std::string>(5, "#####")});
    SpriteMasks_SetCollisionMask(square.get(), true, 1, none, 2, 0);
    const SpriteMask* ellipse = SpriteMasks_ForFrame(square.get(), 0);
    const std::vector<uint8_t> ellipseExpected = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                  1, 1, 1, 1, 1, 0, 1, 1, 1, 0};
    EXPECT_EQ(std::vector<uint8_t>(ellipse->bytes, ellipse->bytes + 25), ellipseExpected);
    SpriteMasks_SetCollisionMask(square.get(), true, 1, none, 3, 0);
    const SpriteMask* diamond = SpriteMasks_ForFrame(square.get(), 0);
    const std::vector<uint8_t> diamondExpected = {0, 0, 1, 0, 0, 0, 1, 1, 1, 0, 1, 1, 1, 1, 1,
                                                  0, 1, 1, 1, 0, 0, 0, 1, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(diamond->bytes, diamond->bytes + 25), diamondExpected);
}

TEST_F(SpriteMaskTest, BoundingBoxTexturesAndFrames)
{
    auto sprite = MakeSprite({{"....", ".#..", "...."}, {"....", "....", "..#."}});
    EXPECT_EQ(sprite->bboxLeft, 1);
    EXPECT_EQ(sprite->bboxTop, 1);
    EXPECT_EQ(sprite->bboxRight, 2);
    EXPECT_EQ(sprite->bboxBottom, 2);
    SpriteFrames_SetBBoxMode(sprite.get(), 1);
    EXPECT_EQ(sprite->bboxRight, 3);
    SpriteFrames_SetBBox(sprite.get(), 0, 0, 1, 1);
    EXPECT_EQ(sprite->bboxRight, 3); // only in mode 2
    SpriteFrames_SetBBoxMode(sprite.get(), 2);
    SpriteFrames_SetBBox(sprite.get(), 0, 0, 1, 1);
    EXPECT_EQ(sprite->bboxRight, 1);
    SpriteFrames_SetBBoxMode(sprite.get(), 7);
    EXPECT_EQ(sprite->bboxMode, 2);

    auto one = MakeSprite({{"#"}});
    EXPECT_EQ(one->cullRadius, 2);

    // Without a renderer no texture exists; with owned entries a frame's texture is
    // its entry handle, and -1 wraps to the last frame.
    auto four = MakeSprite({{"#"}, {"#"}, {"#"}, {"#"}});
    EXPECT_EQ(SpriteFrames_GetTexture(four.get(), 0), -1);
    SpriteFrames_CreateTexturePageEntries(four.get());
    EXPECT_EQ(SpriteFrames_GetTexture(four.get(), -1), SpriteFrames_GetTexture(four.get(), 3));
    EXPECT_EQ(SpriteFrames_GetTexture(four.get(), 5), SpriteFrames_GetTexture(four.get(), 1));
    EXPECT_TRUE(TPageEntryHandle_Valid(SpriteFrames_GetTexture(four.get(), 3)));
    const int32_t handle = SpriteFrames_GetTexture(four.get(), 3);
    four->Clear();
    EXPECT_FALSE(TPageEntryHandle_Valid(handle)) << "freed sprites leave no live handle";
    EXPECT_EQ(four->runtime, nullptr);

    EXPECT_DOUBLE_EQ(WrapAnimationFrame(5.5, 4), 1.5);
    EXPECT_DOUBLE_EQ(WrapAnimationFrame(-1.5, 4), 2.5);
    EXPECT_DOUBLE_EQ(WrapAnimationFrame(-1.5, 0), -1.5);

    int32_t* box = SpriteFrames_GetFrameBBox(sprite.get(), 1);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{2, 2, 2, 2}));
    MEM_FREE(box);
    box = SpriteFrames_GetFrameBBox(sprite.get(), 2);
    EXPECT_EQ(std::vector<int32_t>(box, box + 4), (std::vector<int32_t>{0, 0, 0, 0}));
    MEM_FREE(box);
    std::unique_ptr<TBitmap> frame(SpriteFrames_GetFrameTBitmap(sprite.get(), 0));
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->GetWidth(), 4);
    EXPECT_EQ(SpriteFrames_GetFrameTBitmap(sprite.get(), 2), nullptr);

    // A copy has its own frames and masks.
    CSprite copy;
    copy.Assign(*sprite);
    EXPECT_EQ(SpriteFrames_BitmapCount(&copy), 2);
    EXPECT_NE(SpriteFrames_Bitmap(&copy, 0), SpriteFrames_Bitmap(sprite.get(), 0));
    ASSERT_NE(SpriteMasks_ForFrame(&copy, 1), nullptr);
    EXPECT_EQ(SpriteMasks_ForFrame(&copy, 1)->bytes[2 * 4 + 2], 1);
}

} // namespace
