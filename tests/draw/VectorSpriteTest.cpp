// Vector sprites: data written field by field in the stored layout and read back,
// the masks and gradients made from it, damaged data refused, and drawing
// against a capture of the batch and of the render states.
#include "data/DataTestSupport.h"

#include "CBitmap32.h"
#include "CSprite.h"
#include "Console.h"
#include "DrawBatch.h"
#include "FakeTextures.h"
#include "ImageCases.h"
#include "FileAreas.h"
#include "InstanceServices.h"
#include "RecordingBatch.h"
#include "ResourceServices.h"
#include "SpriteCollision.h"
#include "SpriteDraw.h"
#include "SpriteFrames.h"
#include "SpriteHooks.h"
#include "SpriteMasks.h"
#include "SpriteRegistry.h"
#include "VectorData.h"
#include "VectorDraw.h"
#include "VectorRender.h"
#include "VectorWriter.h"

#include <gmock/gmock.h>
#include <zlib.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;
const float kIdentity[6] = {1, 0, 0, 0, 1, 0};
const float kSquareBounds[4] = {0, 320, 0, 320};

// What the render-state side of the capture saw: state sets and batch
// reservations in order ("S25=1", "D16x6").
std::vector<std::string> g_events;
std::map<int32_t, uint32_t> g_states;

void CaptureRender()
{
    g_events.clear();
    g_states = {{kVectorStateColourWrite, 15}, {kVectorStateDepthWrite, 1}};
    VectorRender.setRenderState = [](int32_t id, uint32_t value) {
        g_states[id] = value;
        g_events.push_back("S" + std::to_string(id) + "=" + std::to_string(value));
    };
    VectorRender.renderState = [](int32_t id) { return g_states[id]; };
    VectorRender.setSamplerState = [](int32_t, int32_t kind, uint32_t value) {
        g_events.push_back("T" + std::to_string(kind) + "=" + std::to_string(value));
    };
    VectorRender.samplerState = [](int32_t, int32_t) { return 0u; };
    DrawBatch.alloc = [](int32_t kind, int32_t page, uint32_t size, int32_t count) {
        g_events.push_back("D" + std::to_string(size) + "x" + std::to_string(count));
        return RecordingAlloc(kind, page, size, count);
    };
}

class VectorSpriteTest : public testing::Test {
protected:
    void SetUp() override
    {
        SpriteHooks_Install();
        VectorSprite_Install();
        FakeTextures_Install();
        RecordingBatch_Install();
        CaptureRender();
        VectorDraw_Reset();
    }
    void TearDown() override
    {
        VectorDraw_Reset();
        VectorRender = VectorRenderHooks();
        RecordingBatch_Remove();
        FakeTextures_Remove();
        VectorSprite_Remove();
        SpriteHooks_Remove();
    }

    std::unique_ptr<CSprite> Load(const std::vector<uint8_t>& bytes, int32_t xOrigin = 0, int32_t yOrigin = 0)
    {
        auto sprite = std::make_unique<CSprite>();
        SpriteImageRequest request;
        request.bytes = bytes.data();
        request.size = static_cast<int64_t>(bytes.size());
        request.xOrigin = xOrigin;
        request.yOrigin = yOrigin;
        if (!VectorSprite_LoadFile(sprite.get(), request))
            return nullptr;
        return sprite;
    }

    // Reservations only, dropping the state events.
    static std::vector<std::string> Draws()
    {
        std::vector<std::string> out;
        for (const std::string& e : g_events)
            if (e[0] == 'D')
                out.push_back(e);
        return out;
    }
};

// Version 4 with header word 0: a shape with a solid and a linear gradient fill,
// a palette bitmap of format 5, a frame with a clip object, and two masks.
std::vector<uint8_t> Version4File()
{
    VectorWriter w(4);
    w.ItemCount(2);
    // 3 x 2 palette image, rows padded to 4 bytes; index 7 lies past the table.
    w.PaletteBitmap(40, 5, 3, 2, {0, 1, 2, 9, 1, 0, 7, 9}, {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 255});
    w.ShapeStart(12, 1);
    w.SubshapeCounts(2, 1, 2);
    w.SolidFill(kGreen);
    const float gradient[6] = {2, 0, 5, 0, 3, 6};
    w.GradientFill(0, -1, gradient, {{0, kRed}, {255, kBlue}});
    w.Word(0xFF123456); // the line colour
    VectorWriterMesh square = SquareMesh(320);
    square.fill = 0;
    square.line = 0;
    square.lineVertices = {0, 0, 10, 0, 0, 10};
    square.lineTriangles = {0, 1, 2};
    w.Mesh(square);
    square.fill = 1;
    square.line = -1;
    w.Mesh(square);
    w.FrameHeader(1, kSquareBounds, 2, 6, 1);
    VectorWriterObject clip;
    clip.item = 1;
    clip.depth = 2;
    clip.clipDepth = 5;
    clip.multiply[0] = 10;
    clip.multiply[1] = 20;
    clip.multiply[2] = 30;
    clip.multiply[3] = 40;
    clip.add[0] = 1;
    clip.add[1] = 2;
    clip.add[2] = 3;
    clip.add[3] = 4;
    const float moved[6] = {1, 0, 100, 0, 1, 200};
    std::copy(moved, moved + 6, clip.matrix);
    w.Frame({clip}, kSquareBounds);
    w.Mask({0x85});          // six solid bytes
    w.Mask({0x00, 0x84});    // one empty, then five solid
    return w.bytes;
}

TEST_F(VectorSpriteTest, Version4LayoutReadsBack)
{
    const std::vector<uint8_t> file = Version4File();
    auto sprite = Load(file, 3, 4);
    ASSERT_TRUE(sprite);
    const VectorData* vd = VectorSprite_Data(sprite.get());
    ASSERT_NE(vd, nullptr);
    EXPECT_EQ(vd->version, 4);
    EXPECT_EQ(sprite->kind, kSpriteKindVector);
    ASSERT_EQ(vd->items.size(), 2u);

    const VectorItem& bitmap = vd->items[0];
    EXPECT_EQ(bitmap.type, kVectorItemBitmap);
    EXPECT_EQ(bitmap.id, 40);
    ASSERT_TRUE(g_fakePages.count(bitmap.texture));
    const std::vector<uint32_t> expected = {0xFF0000FF, 0x8000FF00, 0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0};
    EXPECT_EQ(g_fakePages[bitmap.texture].pixels, expected) << "rows padded to 4; an index past the table is clear";

    const VectorItem& shape = vd->items[1];
    EXPECT_EQ(shape.type, kVectorItemShape);
    EXPECT_EQ(shape.id, 12);
    ASSERT_EQ(shape.subshapes.size(), 1u);
    const VectorSubshape& sub = shape.subshapes[0];
    ASSERT_EQ(sub.fills.size(), 2u);
    EXPECT_EQ(sub.fills[0].type, kVectorFillSolid);
    EXPECT_EQ(sub.fills[0].colour, kGreen);
    const VectorFill& g = sub.fills[1];
    EXPECT_EQ(g.type, kVectorFillGradient);
    EXPECT_EQ(g.entryIndex, -1) << "no entry index before version 8";
    EXPECT_EQ(g.matrix.m[0], 2);
    EXPECT_EQ(g.matrix.m[4], 0);
    EXPECT_EQ(g.matrix.m[12], 5);
    EXPECT_EQ(g.matrix.m[5], 3);
    EXPECT_EQ(g.matrix.m[13], 6);
    EXPECT_EQ(g.matrix.m[15], 1);
    EXPECT_EQ(g.stops, (std::vector<uint32_t>{0, kRed, 255, kBlue}));
    ASSERT_TRUE(g_fakePages.count(g.texture));
    EXPECT_EQ(g_fakePages[g.texture].width, 256);
    EXPECT_EQ(g_fakePages[g.texture].height, 1);
    EXPECT_EQ(g_fakePages[g.texture].pixels[128], 0xFE7F007Fu) << "t = 128 is half of each";
    EXPECT_EQ(sub.lineColours, std::vector<uint32_t>{0xFF123456});
    ASSERT_EQ(sub.meshes.size(), 2u);
    const VectorMesh& mesh = sub.meshes[0];
    EXPECT_TRUE(mesh.sound);
    EXPECT_EQ(mesh.fillStyle, 0);
    EXPECT_EQ(mesh.lineStyle, 0);
    EXPECT_EQ(mesh.vertices.size(), 4u);
    EXPECT_EQ(mesh.vertices[2].x, 320);
    EXPECT_EQ(mesh.triangles, (std::vector<uint16_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(mesh.lineTriangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(mesh.edgePairs.empty()) << "version 4 meshes carry no edge data";
    EXPECT_TRUE(mesh.edgeOffsets.empty());

    EXPECT_EQ(vd->frameHeaderWord, 77);
    ASSERT_EQ(vd->frames.size(), 1u);
    ASSERT_EQ(vd->frames[0].objects.size(), 1u);
    const VectorObject& o = vd->frames[0].objects[0];
    EXPECT_EQ(o.item, 1);
    EXPECT_EQ(o.depth, 2);
    EXPECT_EQ(o.clipDepth, 5);
    EXPECT_EQ((std::vector<int32_t>(o.multiply, o.multiply + 4)), (std::vector<int32_t>{30, 20, 10, 40}));
    EXPECT_EQ((std::vector<int32_t>(o.add, o.add + 4)), (std::vector<int32_t>{3, 2, 1, 4}));
    EXPECT_EQ((std::vector<int32_t>(o.edgeAdd, o.edgeAdd + 4)), (std::vector<int32_t>{0, 2, 1, 4}));
    EXPECT_EQ(o.transform.m[12], 100);
    EXPECT_EQ(o.transform.m[13], 200);

    // Masks give the size; the box and origin come from the frame bounds.
    EXPECT_EQ(sprite->width, 6);
    EXPECT_EQ(sprite->height, 1);
    EXPECT_TRUE(sprite->precise);
    EXPECT_EQ(sprite->bboxLeft, 0);
    EXPECT_EQ(sprite->bboxRight, 16);
    EXPECT_EQ(sprite->bboxBottom, 16);
    EXPECT_EQ(sprite->xOrigin, 3);
    EXPECT_EQ(sprite->frameCount, 1);
    // Corners from origin (3, 4) to the box (0, 0, 16, 16): the farthest is
    // (13, 12), sqrt(313) = 17.69, truncated.
    EXPECT_EQ(sprite->cullRadius, 17);
    const SpriteMask* first = SpriteMasks_ForFrame(sprite.get(), 0);
    const SpriteMask* second = SpriteMasks_ForFrame(sprite.get(), 1);
    ASSERT_TRUE(first && second);
    EXPECT_EQ(std::vector<uint8_t>(first->bytes, first->bytes + 6), (std::vector<uint8_t>{1, 1, 1, 1, 1, 1}));
    EXPECT_EQ(std::vector<uint8_t>(second->bytes, second->bytes + 6), (std::vector<uint8_t>{0, 1, 1, 1, 1, 1}));

    // The precise collision tests read them like any sprite's masks.
    SpritePlacement place;
    place.frame = 1;
    place.x = 3;
    place.y = 4;
    place.box = {0, 0, 5, 0};
    EXPECT_FALSE(Sprite_CollisionPoint(sprite.get(), place, 0, 0));
    EXPECT_TRUE(Sprite_CollisionPoint(sprite.get(), place, 1, 0));
    place.frame = 0;
    EXPECT_TRUE(Sprite_CollisionPoint(sprite.get(), place, 0, 0));
}

// Version 8 (header with the top bit): the gradient names an entry, the bitmap
// item an entry and no pixels, and the fill finds the bitmap read before it.
TEST_F(VectorSpriteTest, Version8ReadsEntryIndices)
{
    VectorWriter w(8);
    w.ItemCount(2);
    w.PageBitmap(5, 3, 64, 32, 2);
    w.ShapeStart(6, 1);
    w.SubshapeCounts(2, 0, 1);
    w.GradientFill(1, 4, kIdentity, {{0, kRed}});
    w.BitmapFill(1, 5, kIdentity);
    VectorWriterMesh m = SquareMesh(20);
    m.fill = 1;
    w.Mesh(m);
    w.FrameHeader(1, kSquareBounds);
    VectorWriterObject shape;
    shape.item = 1;
    w.Frame({shape}, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    const VectorData* vd = VectorSprite_Data(sprite.get());
    EXPECT_EQ(vd->version, 8);
    EXPECT_EQ(vd->items[0].entryIndex, 2);
    EXPECT_EQ(vd->items[0].texture, -1);
    EXPECT_EQ(vd->items[0].width, 64);
    const VectorSubshape& sub = vd->items[1].subshapes[0];
    EXPECT_EQ(sub.fills[0].entryIndex, 4);
    EXPECT_EQ(sub.fills[0].gradientKind, 1);
    EXPECT_EQ(g_fakePages[sub.fills[0].texture].width, 64) << "radial gradients are 64 x 64";
    EXPECT_EQ(sub.fills[1].bitmapItem, 0);
    EXPECT_EQ(sub.meshes[0].edgePairs.size(), 8u);
    EXPECT_EQ(sub.meshes[0].edgeOffsets.size(), 4u);
    // No masks: the size is the frame bounds, and the sprite is not precise.
    EXPECT_EQ(sprite->width, 16);
    EXPECT_FALSE(sprite->precise);
}

TEST(VectorGradientTest, Colours)
{
    VectorFill fill;
    fill.stops = {64, kRed, 64, kGreen, 192, kBlue};
    struct Case {
        int32_t t;
        uint32_t colour;
    };
    // f = (t - r0) * 256 / (r1 - r0); byte = (c1 * f >> 8) + (c0 * (256 - f) >> 8).
    const Case cases[] = {
        {-5, kRed}, {0, kRed}, {63, kRed}, {64, kRed}, {65, 0xFE01FD00}, {128, 0xFE7F7F00},
        {192, kBlue}, {255, kBlue}, {300, kBlue},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorGradientColour(fill, c.t), c.colour) << c.t;
    EXPECT_EQ(VectorGradientColour(VectorFill{}, 10), 0u);
}

// Cut at every length the file is refused; a triangle naming a vertex the mesh
// does not have makes the mesh unusable, not the load.
TEST_F(VectorSpriteTest, DamagedData)
{
    const std::vector<uint8_t> file = Version4File();
    for (size_t length = 0; length < file.size(); ++length) {
        std::vector<uint8_t> cut(file.begin(), file.begin() + static_cast<ptrdiff_t>(length));
        EXPECT_FALSE(Load(cut)) << length;
    }
    VectorWriter w(4);
    w.ItemCount(1);
    VectorWriterMesh bad = SquareMesh(20);
    bad.triangles = {0, 1, 4};
    w.SolidShape(1, kRed, bad);
    w.FrameHeader(1, kSquareBounds);
    w.Frame({VectorWriterObject{}}, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(VectorSprite_Data(sprite.get())->items[0].subshapes[0].meshes[0].sound);
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_TRUE(Draws().empty());
    EXPECT_FALSE(VectorSprite_ShapeContainsPoint(sprite.get(), 1, 0, 0, 0, 1, 1, 0.5f, 0.2f));

    // A mask larger than its runs can fill.
    VectorWriter m(4);
    m.ItemCount(0);
    m.FrameHeader(1, kSquareBounds, 1, 1000, 1000);
    m.Frame({}, kSquareBounds);
    m.Mask({0xFF});
    EXPECT_FALSE(Load(m.bytes));
}

// The clip at depth 2 with clip depth 5 writes the stencil, masks the objects at
// depths 3 to 5 and is taken away before the one at depth 6.
TEST_F(VectorSpriteTest, ClipLayerStencilSequence)
{
    VectorWriter w(4);
    w.ItemCount(1);
    w.SolidShape(1, kRed, SquareMesh(20));
    w.FrameHeader(1, kSquareBounds);
    std::vector<VectorWriterObject> objects(5);
    objects[0].depth = 2;
    objects[0].clipDepth = 5;
    for (int i = 1; i < 5; ++i)
        objects[i].depth = 2 + i;
    w.Frame(objects, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    g_events.clear();
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 10, 10, 1, 1, 0, 0xFFFFFF, 1);
    const std::vector<std::string> expected = {
        // The clip goes into the stencil only.
        "S25=1", "S29=8", "S28=7", "S24=0", "S4=0", "D16x6",
        "S30=1", "S29=3", "S28=1", "S24=15", "S4=1",
        // Depths 3, 4, 5 under the stencil test.
        "D16x6", "D16x6", "D16x6",
        // Taken away before depth 6: decrement, then no clip is left.
        "S25=1", "S29=8", "S28=8", "S24=0", "S4=0", "D16x6",
        "S30=0", "S29=3", "S28=1", "S24=15", "S4=1", "S25=0",
        "S25=0", "D16x6",
        // The saved states come back.
        "S30=0", "S25=0", "S29=0", "S28=0", "S24=15", "S4=1", "T2=0", "T3=0",
    };
    EXPECT_EQ(g_events, expected);
}

// With anti-aliasing the drawn object gets its fringe quads before its
// triangles; the clip object none.
TEST_F(VectorSpriteTest, NoFringeOnClipObjects)
{
    VectorWriter w(5);
    w.ItemCount(1);
    w.SolidShape(1, kRed, SquareMesh(20));
    w.FrameHeader(1, kSquareBounds);
    std::vector<VectorWriterObject> objects(2);
    objects[0].clipDepth = 3;
    objects[1].depth = 2;
    w.Frame(objects, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    VectorDraw_SetAntiAlias(true);
    g_events.clear();
    g_draws.clear();
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    // The clip in, the object's quads and triangles, the clip out.
    EXPECT_EQ(Draws(), (std::vector<std::string>{"D16x6", "D16x24", "D16x6", "D16x6"}));
    // Without renderer matrices the fringe is the level: one item unit out.
    ASSERT_EQ(g_draws.size(), 4u);
    const RecordedDraw& quads = g_draws[1];
    EXPECT_FLOAT_EQ(quads.X(2), -0.70710678f * 0.05f);
    EXPECT_EQ(quads.Colour(0) >> 24, 254u) << "the edge keeps the fill's alpha";
    EXPECT_EQ(quads.Colour(2) >> 24, 0u) << "the fringe fades out";
}

// A gradient whose entry names a missing page ends its subshape (the mesh's
// lines and later meshes too); the next subshape is drawn.
TEST_F(VectorSpriteTest, MissingPageEndsTheSubshape)
{
    auto sprite = std::make_unique<CSprite>();
    CBitmap32* frame = new CBitmap32(4, 4, 0xFFFFFFFF);
    SpriteFrames_SetBitmaps(sprite.get(), &frame, 1);
    sprite->frameCount = 1;
    SpriteFrames_InitTexture(sprite.get());
    SpriteFrames_CreateTexturePageEntries(sprite.get());
    TPageEntry entry;
    ASSERT_TRUE(SpriteFrames_Entry(sprite.get(), 0, &entry));
    VectorWriter w(8);
    w.ItemCount(1);
    w.ShapeStart(1, 2);
    w.SubshapeCounts(2, 1, 2);
    w.GradientFill(0, 0, kIdentity, {{0, kRed}});
    w.SolidFill(kBlue);
    w.Word(kGreen);
    VectorWriterMesh m = SquareMesh(20);
    m.fill = 0;
    m.line = 0;
    m.lineVertices = {0, 0, 10, 0, 0, 10};
    m.lineTriangles = {0, 1, 2};
    w.Mesh(m);
    m.fill = 1;
    m.line = -1;
    w.Mesh(m);
    w.SubshapeCounts(1, 0, 1);
    w.SolidFill(kGreen);
    m.fill = 0;
    w.Mesh(m);
    w.FrameHeader(1, kSquareBounds);
    w.Frame({VectorWriterObject{}}, kSquareBounds);
    SpriteImageRequest request;
    request.bytes = w.bytes.data();
    request.size = static_cast<int64_t>(w.bytes.size());
    ASSERT_TRUE(VectorSprite_LoadFile(sprite.get(), request));

    g_existingPages = {0};
    g_events.clear();
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Draws(), std::vector<std::string>{"D16x6"}) << "only the second subshape";

    g_existingPages = {0, entry.page};
    g_events.clear();
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    EXPECT_EQ(Draws(), (std::vector<std::string>{"D24x6", "D16x3", "D16x6", "D16x6"}));
}

// The output console's text while a draw runs (through its -output file).
std::string OutputOf(const std::function<void()>& draw)
{
    char path[] = "/tmp/vector_output_XXXXXX";
    const int fd = mkstemp(path);
    if (fd >= 0)
        close(fd);
    Console_SetFile(0, path);
    draw();
    Console_SetFile(0, "");
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::remove(path);
    return text;
}

// A mesh past 65,536 vertices is skipped with its message, and with
// anti-aliasing one past 65,536 edge offsets; the next mesh is drawn.
TEST_F(VectorSpriteTest, OversizedMeshesAreSkipped)
{
    for (const bool offsets : {false, true}) {
        SCOPED_TRACE(offsets ? "edge offsets" : "vertices");
        VectorWriter w(5);
        w.ItemCount(1);
        w.ShapeStart(1, 1);
        w.SubshapeCounts(1, 0, 2);
        w.SolidFill(kRed);
        VectorWriterMesh big = SquareMesh(20);
        big.fill = 0;
        std::vector<float>& grown = offsets ? big.edgeOffsets : big.vertices;
        grown.resize(65537 * 2, 1.0f);
        w.Mesh(big);
        VectorWriterMesh small = SquareMesh(20);
        small.fill = 0;
        w.Mesh(small);
        w.FrameHeader(1, kSquareBounds);
        w.Frame({VectorWriterObject{}}, kSquareBounds);
        auto sprite = Load(w.bytes);
        ASSERT_TRUE(sprite);
        VectorDraw_SetAntiAlias(offsets);
        g_events.clear();
        const std::string text = OutputOf([&] { VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1); });
        EXPECT_EQ(text, offsets ? "SWF subshape has too many aa verts!!\n" : "SWF subshape has too many verts!!\n");
        const std::vector<std::string> drawn = offsets ? std::vector<std::string>{"D16x24", "D16x6"}
                                                       : std::vector<std::string>{"D16x6"};
        EXPECT_EQ(Draws(), drawn);
    }
}

// Gradient and bitmap fills: their own textures, coordinates from the
// untransformed vertices through the fill's matrix (then the gradient square or
// the bitmap's size), and the addressing each asks for.
TEST_F(VectorSpriteTest, FillTextureCoordinates)
{
    VectorWriter w(4);
    w.ItemCount(2);
    w.PaletteBitmap(9, 5, 4, 2, {0, 0, 0, 0, 0, 0, 0, 0}, {1, 2, 3, 4});
    w.ShapeStart(1, 1);
    w.SubshapeCounts(2, 0, 2);
    w.GradientFill(0, -1, kIdentity, {{0, kRed}, {255, kBlue}});
    const float doubled[6] = {2, 0, 1, 0, 2, 0};
    w.BitmapFill(1, 9, doubled);
    VectorWriterMesh m = SquareMesh(320);
    m.fill = 0;
    w.Mesh(m);
    m.fill = 1;
    w.Mesh(m);
    w.FrameHeader(1, kSquareBounds);
    VectorWriterObject shape;
    shape.item = 1;
    w.Frame({shape}, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    const VectorData* vd = VectorSprite_Data(sprite.get());
    g_events.clear();
    g_draws.clear();
    VectorDraw_Frame(sprite.get(), 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    ASSERT_EQ(g_draws.size(), 2u);
    const RecordedDraw& gradient = g_draws[0];
    EXPECT_EQ(gradient.page, vd->items[1].subshapes[0].fills[0].texture);
    EXPECT_EQ(gradient.size, 24u);
    // Vertex 2 of the first triangle is (320, 320): 320 / 32768 + 0.5.
    EXPECT_FLOAT_EQ(gradient.U(2), 320.0f / 32768.0f + 0.5f);
    EXPECT_FLOAT_EQ(gradient.V(2), 320.0f / 32768.0f + 0.5f);
    EXPECT_FLOAT_EQ(gradient.X(2), 16.0f);
    EXPECT_EQ(gradient.Colour(2), 0xFFFFFFFFu) << "textured fills take the draw colour";
    const RecordedDraw& bitmap = g_draws[1];
    EXPECT_EQ(bitmap.page, vd->items[0].texture);
    EXPECT_FLOAT_EQ(bitmap.U(2), (320.0f * 2 + 1) / 4.0f);
    EXPECT_FLOAT_EQ(bitmap.V(2), 320.0f * 2 / 2.0f);
    // Clamped for the gradient, clamped for bitmap kind 1; restored at the end.
    const std::vector<std::string> samplers = {"T2=1", "T3=1", "T2=1", "T3=1", "T2=0", "T3=0"};
    std::vector<std::string> seen;
    for (const std::string& e : g_events)
        if (e[0] == 'T')
            seen.push_back(e);
    EXPECT_EQ(seen, samplers);
}

// Bitmap items in the stored formats decode to their own textures: JPEG (1),
// JPEG with its zlib alpha (2), GIF (4), 32-bit pixels (9) and JPEG after the
// shared tables (0), against the decoders' reviewed cases.
TEST_F(VectorSpriteTest, BitmapFormatsDecode)
{
    const std::vector<ImageCase> cases = LoadImageCases("image_cases.bin");
    const auto find = [&](const std::string& name) -> const ImageCase& {
        for (const ImageCase& c : cases)
            if (c.name == name)
                return c;
        ADD_FAILURE() << name;
        return cases[0];
    };
    const ImageCase& jpeg = find("jpeg colour 37x19");
    const ImageCase& gif = find("gif global map");
    std::vector<uint8_t> alpha(static_cast<size_t>(jpeg.width) * jpeg.height);
    for (size_t i = 0; i < alpha.size(); ++i)
        alpha[i] = static_cast<uint8_t>(i * 7);
    uLongf packedSize = compressBound(static_cast<uLong>(alpha.size()));
    std::vector<uint8_t> packed(packedSize);
    ASSERT_EQ(compress(packed.data(), &packedSize, alpha.data(), static_cast<uLong>(alpha.size())), Z_OK);
    packed.resize(packedSize);
    std::vector<uint8_t> withAlpha = jpeg.rgba;
    for (size_t i = 0; i < alpha.size(); ++i)
        withAlpha[i * 4 + 3] = alpha[i];
    const std::vector<uint8_t> direct = {1, 2, 3, 4, 5, 6, 7, 8};
    struct Case {
        int32_t format;
        const std::vector<uint8_t>& data;
        const std::vector<uint8_t>& alpha;
        int32_t width, height;
        const std::vector<uint8_t>& rgba;
    };
    const std::vector<uint8_t> none;
    const Case formats[] = {
        {1, jpeg.file, none, jpeg.width, jpeg.height, jpeg.rgba},
        {2, jpeg.file, packed, jpeg.width, jpeg.height, withAlpha},
        {4, gif.file, none, gif.width, gif.height, gif.rgba},
        {9, direct, none, 2, 1, direct},
    };
    for (const Case& c : formats) {
        SCOPED_TRACE(c.format);
        VectorItem item;
        VectorSprite_DecodeBitmap(&item, c.format, c.width, c.height, c.data.data(),
                                  static_cast<uint32_t>(c.data.size()), c.alpha.data(),
                                  static_cast<uint32_t>(c.alpha.size()), nullptr, 0, nullptr, 0);
        ASSERT_TRUE(g_fakePages.count(item.texture));
        const FakePage& page = g_fakePages[item.texture];
        EXPECT_EQ(page.width, c.width);
        EXPECT_EQ(page.height, c.height);
        ASSERT_EQ(page.pixels.size() * 4, c.rgba.size());
        EXPECT_EQ(std::memcmp(page.pixels.data(), c.rgba.data(), c.rgba.size()), 0);
        DrawTexture_Free(item.texture);
    }
    // Format 0: the quantisation and Huffman tables stored apart (their own start
    // and end markers), the image without them.
    std::vector<uint8_t> tables = {0xFF, 0xD8}, image = {0xFF, 0xD8};
    size_t at = 2;
    while (at + 4 <= jpeg.file.size() && jpeg.file[at] == 0xFF && jpeg.file[at + 1] != 0xDA) {
        const size_t length = 2 + (size_t{jpeg.file[at + 2]} << 8 | jpeg.file[at + 3]);
        const bool table = jpeg.file[at + 1] == 0xDB || jpeg.file[at + 1] == 0xC4;
        (table ? tables : image).insert((table ? tables : image).end(), jpeg.file.begin() + at,
                                        jpeg.file.begin() + at + length);
        at += length;
    }
    image.insert(image.end(), jpeg.file.begin() + at, jpeg.file.end());
    tables.insert(tables.end(), {0xFF, 0xD9});
    ASSERT_GT(tables.size(), 4u);
    VectorItem split;
    VectorSprite_DecodeBitmap(&split, 0, jpeg.width, jpeg.height, image.data(), static_cast<uint32_t>(image.size()),
                              nullptr, 0, nullptr, 0, tables.data(), static_cast<uint32_t>(tables.size()));
    ASSERT_TRUE(g_fakePages.count(split.texture));
    EXPECT_EQ(std::memcmp(g_fakePages[split.texture].pixels.data(), jpeg.rgba.data(), jpeg.rgba.size()), 0);

    // Fewer pixel bytes than the size asks for, and an alpha that does not inflate
    // to the image: no texture.
    for (const int32_t format : {2, 9}) {
        VectorItem item;
        VectorSprite_DecodeBitmap(&item, format, 3, 3, format == 2 ? jpeg.file.data() : direct.data(),
                                  static_cast<uint32_t>(format == 2 ? jpeg.file.size() : direct.size()), direct.data(),
                                  4, nullptr, 0, nullptr, 0);
        EXPECT_EQ(item.texture, -1) << format;
    }
}

// Frame -1 of ten draws frame 9; a tiled draw at y scale 0 draws nothing.
TEST_F(VectorSpriteTest, FramesAndTiles)
{
    VectorWriter w(4);
    w.ItemCount(10);
    for (int32_t i = 0; i < 10; ++i)
        w.SolidShape(i, 0xFF000000u | static_cast<uint32_t>(i * 20), SquareMesh(20));
    w.FrameHeader(10, kSquareBounds);
    for (int32_t i = 0; i < 10; ++i) {
        VectorWriterObject o;
        o.item = i;
        w.Frame({o}, kSquareBounds);
    }
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    EXPECT_EQ(sprite->frameCount, 10);
    g_draws.clear();
    Sprite_Draw(sprite.get(), -1.0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
    ASSERT_EQ(g_draws.size(), 1u);
    // Style 180 weighed by white (255): 180 * 255 >> 8.
    EXPECT_EQ(g_draws[0].Colour(0) & 0xFF, 179u);

    g_draws.clear();
    Sprite_DrawTiled(sprite.get(), 0, 0, 0, 1, 0, true, true, 0, 0, 100, 100, 0xFFFFFF, 1);
    EXPECT_TRUE(g_draws.empty());
    // Scale 1 over 40 x 20: tiles of 16, ceil + 1 = four columns and three rows.
    Sprite_DrawTiled(sprite.get(), 0, 0, 0, 1, 1, true, true, 0, 0, 40, 20, 0xFFFFFF, 1);
    EXPECT_EQ(g_draws.size(), 12u);
}

// draw_shape: -2 with nothing recorded only restores the states -1 saved; a clip
// shape stays recorded until a shape below its clip depth is drawn.
TEST_F(VectorSpriteTest, ShapeClipsAcrossCalls)
{
    VectorWriter w(4);
    w.ItemCount(1);
    w.SolidShape(7, kRed, SquareMesh(20));
    w.FrameHeader(1, kSquareBounds);
    w.Frame({VectorWriterObject{}}, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    g_states[kVectorStateStencilRef] = 9;
    VectorDraw_Shape(sprite.get(), -1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
    g_events.clear();
    VectorDraw_Shape(sprite.get(), -2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 1);
    EXPECT_EQ(g_events, (std::vector<std::string>{"S30=9", "S25=0", "S29=0", "S28=0", "S24=15", "S4=1"}));

    g_events.clear();
    VectorDraw_Shape(sprite.get(), 7, 1, 3, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    VectorDraw_Shape(sprite.get(), 7, 2, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "S28=7"), 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "S28=8"), 0) << "depth 2 is inside the clip";
    g_events.clear();
    VectorDraw_Shape(sprite.get(), 7, 4, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 0, 1);
    EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "S28=8"), 1) << "depth 4 is past clip depth 3";
}

// collision_shape: the filled triangles placed at (x, y), scaled and turned.
TEST_F(VectorSpriteTest, ShapeContainsPoint)
{
    VectorWriter w(4);
    w.ItemCount(2);
    w.SolidShape(3, kRed, SquareMesh(200)); // 10 pixels
    w.ShapeStart(4, 1);                     // no fill style: never hit
    w.SubshapeCounts(0, 0, 1);
    w.Mesh(SquareMesh(200));
    w.FrameHeader(1, kSquareBounds);
    w.Frame({VectorWriterObject{}}, kSquareBounds);
    auto sprite = Load(w.bytes);
    ASSERT_TRUE(sprite);
    struct Case {
        int32_t id;
        float x, y, angle, xs, ys, px, py;
        bool hit;
    };
    const Case cases[] = {
        {3, 50, 50, 0, 1, 1, 55, 55, true},    {3, 50, 50, 0, 1, 1, 61, 55, false},
        {3, 50, 50, 0, 2, 1, 69, 55, true},    {3, 50, 50, 90, 1, 1, 55, 45, true},
        {3, 50, 50, 90, 1, 1, 55, 55, false},  {4, 50, 50, 0, 1, 1, 55, 55, false},
        {99, 50, 50, 0, 1, 1, 55, 55, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VectorSprite_ShapeContainsPoint(sprite.get(), c.id, c.x, c.y, c.angle, c.xs, c.ys, c.px, c.py), c.hit)
            << c.id << " at " << c.px << ", " << c.py << " angle " << c.angle;
}

// Mutated files through sprite_add: each gives -1 or a sprite (drawn once), and
// the sanitizers see nothing. 100,000 files in four runs of their own seeds, so
// that the runs can go side by side.
class VectorMutationTest : public VectorSpriteTest, public testing::WithParamInterface<uint32_t> {};

TEST_P(VectorMutationTest, MutatedFilesThroughSpriteAdd)
{
    // In memory when the machine has it: the files are many and small.
    const std::string save = (std::filesystem::is_directory("/dev/shm") ? std::string("/dev/shm/") : testing::TempDir()) +
                             "vector_mutations_" + std::to_string(GetParam()) + "/";
    std::filesystem::create_directories(save);
    const std::string keptSave = FileAreas_SavePrePend();
    FileAreas_SetSavePrePend(save.c_str());
    FileAreas_InstallReaders();
    Sprite_Init();
    const std::vector<uint8_t> base = Version4File();
    std::mt19937 random(GetParam());
    int32_t loaded = 0;
    constexpr int kRounds = 25000;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<uint8_t> file = base;
        const int changes = 1 + static_cast<int>(random() % 4);
        for (int c = 0; c < changes; ++c) {
            const size_t at = random() % file.size();
            switch (random() % 4) {
            case 0: file[at] = static_cast<uint8_t>(random()); break;
            case 1: file[at] ^= static_cast<uint8_t>(1u << (random() % 8)); break;
            case 2: file.resize(at); break;
            default: file[at & ~size_t{3}] = 0xFF; break;
            }
            if (file.empty())
                break;
        }
        std::ofstream(save + "m.qzs", std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
        const int32_t index = Sprite_Add("m.qzs", 1, false, false, false, false, 0, 0);
        if (index >= 0) {
            ++loaded;
            CSprite* sprite = Sprite_Data(index);
            ASSERT_NE(sprite, nullptr);
            EXPECT_EQ(sprite->kind, kSpriteKindVector);
            VectorDraw_Frame(sprite, 0, 0, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1);
            Sprite_Delete(index);
        }
        g_draws.clear();
    }
    Sprite_Init();
    FileAreas_SetSavePrePend(keptSave.c_str());
    std::filesystem::remove_all(save);
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, kRounds);
}

// Vector sprites in the data file: the record's payload word, then the vector
// data; damaged vector data fails the load with the data file's report.
class VectorRecordTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        SpriteHooks_Install();
        VectorSprite_Install();
    }
    void TearDown() override
    {
        GameDataTest::TearDown();
        VectorSprite_Remove();
        SpriteHooks_Remove();
    }

    // A first-format file with one versioned sprite record of kind 1.
    static std::vector<uint8_t> File(const std::vector<uint8_t>& vector, int32_t xOrigin)
    {
        std::vector<uint32_t> header(44);
        header[0] = 17u << 8;
        header[11] = 1;
        header[15] = 640; // the window size
        header[16] = 480;
        std::vector<uint32_t> record(15, 0);
        record[12] = static_cast<uint32_t>(xOrigin);
        record[14] = 0xFFFFFFFFu;
        record.insert(record.end(), {1, 1, 5});
        for (size_t at = 0; at + 4 <= vector.size(); at += 4)
            record.push_back(GetU32(vector, at));
        DataFile file;
        file.Chunk("GEN8", header);
        std::vector<uint32_t> body = {1, file.NextBody() + 8};
        body.insert(body.end(), record.begin(), record.end());
        return file.Chunk("SPRT", body).Bytes();
    }
};

TEST_F(VectorRecordTest, RecordsLoadTheirVectorData)
{
    VectorWriter w(5);
    w.ItemCount(1);
    w.SolidShape(1, kRed, SquareMesh(200));
    w.FrameHeader(2, kSquareBounds);
    w.Frame({VectorWriterObject{}}, kSquareBounds);
    w.Frame({}, kSquareBounds);
    ASSERT_TRUE(Load(File(w.bytes, 4)));
    const CSprite* sprite = Sprite_Data(0);
    ASSERT_NE(sprite, nullptr);
    EXPECT_EQ(sprite->kind, kSpriteKindVector);
    EXPECT_TRUE(sprite->vectorFromData);
    EXPECT_EQ(sprite->frameCount, 2);
    EXPECT_EQ(sprite->width, 16);
    EXPECT_EQ(sprite->xOrigin, 4) << "the record's origin";
    ASSERT_NE(VectorSprite_Data(sprite), nullptr);
    EXPECT_EQ(VectorSprite_Data(sprite)->items.size(), 1u);

    // An item count that the rest of the file cannot hold.
    std::vector<uint8_t> damaged = w.bytes;
    damaged[4] = 0xFF;
    damaged[5] = 0xFF;
    debug.text.clear();
    EXPECT_FALSE(Load(File(damaged, 0)));
    EXPECT_THAT(debug.text, testing::HasSubstr("Corrupt game data"));
}

INSTANTIATE_TEST_SUITE_P(Seeds, VectorMutationTest, testing::Values(90u, 91u, 92u, 93u));

} // namespace
