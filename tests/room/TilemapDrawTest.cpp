// Tile maps and single tiles drawn on a real OpenGL context into a surface and read
// back. The expected pixels are worked out here from the fixture's PNG: each cell
// shows its tile mirrored, flipped and turned a quarter clockwise as its word says.
#include "data/DataTestSupport.h"
#include "render/RenderTestSupport.h"

#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CInstance.h"
#include "ObjectAlloc.h"
#include "CRoom.h"
#include "RoomFlow.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "RefArray.h"
#include "GLDevice.h"
#include "GPUStateCache.h"
#include "GameData.h"
#include "GlobalTables.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "LayerBuiltinSupport.h"
#include "Layers.h"
#include "MainWindow.h"
#include "MemoryManager.h"
#include "PNGImage.h"
#include "PixelTransfer.h"
#include "RenderBatchLink.h"
#include "RenderLink.h"
#include "RoomInstances.h"
#include "RoomModule.h"
#include "RoomRegistry.h"
#include "RunnerState.h"
#include "StateManager.h"
#include "Surfaces.h"
#include "TPageEntryHandles.h"
#include "TextureCodec.h"
#include "TexturePage.h"
#include "TexturePages.h"
#include "TextureStages.h"
#include "TextureWiring.h"
#include "TileDraw.h"
#include "TilemapDraw.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewportClear.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace {

constexpr uint32_t kMirror = 0x10000000;
constexpr uint32_t kFlip = 0x20000000;
constexpr uint32_t kRotate = 0x40000000;
constexpr int32_t kTile = 8;

// The fixture's tile set image: 3 columns, borders of 2 columns and 1 row.
struct Grid {
    std::vector<uint32_t> pixels;
    int32_t width = 0;
    int32_t height = 0;

    // Texel (x, y) of a tile as the image holds it.
    uint32_t Texel(uint32_t tile, int32_t x, int32_t y) const
    {
        const int32_t column = static_cast<int32_t>(tile % 3), row = static_cast<int32_t>(tile / 3);
        return pixels[size_t((row * 10 + 1 + y) * width + column * 12 + 2 + x)];
    }

    // What screen pixel (px, py) of a cell shows: the quarter turn clockwise first
    // (each screen corner shows the image corner before it), then mirror and flip.
    uint32_t Shown(uint32_t tile, uint32_t word, int32_t px, int32_t py) const
    {
        int32_t x = px, y = py;
        if (word & kRotate) {
            x = py;
            y = kTile - 1 - px;
        }
        if (word & kMirror)
            x = kTile - 1 - x;
        if (word & kFlip)
            y = kTile - 1 - y;
        return Texel(tile, x, y);
    }
};

Grid DecodeGrid()
{
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/fixtures/room_tiles/grid.png", std::ios::binary);
    const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    Grid grid;
    uint8_t* pixels = ReadPNGFromMemory(png.data(), png.size(), &grid.width, &grid.height, false);
    if (pixels) {
        grid.pixels.resize(size_t(grid.width) * size_t(grid.height));
        std::memcpy(grid.pixels.data(), pixels, grid.pixels.size() * 4);
        PNG_FreeImage(pixels);
    }
    return grid;
}

// An expected picture: cleared, then cells painted.
struct Picture {
    int32_t width, height;
    std::vector<uint32_t> pixels;

    Picture(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}

    void Cell(const Grid& grid, uint32_t shown, uint32_t word, int32_t x, int32_t y)
    {
        for (int32_t py = 0; py < kTile; ++py)
            for (int32_t px = 0; px < kTile; ++px)
                if (x + px >= 0 && x + px < width && y + py >= 0 && y + py < height)
                    pixels[size_t((y + py) * width + x + px)] = grid.Shown(shown, word, px, py);
    }
};

// Where two pictures first differ ("" when they are the same).
std::string Difference(const std::vector<uint32_t>& got, const Picture& want)
{
    if (got.size() != want.pixels.size())
        return "sizes differ";
    for (size_t i = 0; i < got.size(); ++i) {
        if (got[i] != want.pixels[i]) {
            char text[128];
            std::snprintf(text, sizeof text, "pixel (%d, %d): got %08X, want %08X", int(i % size_t(want.width)),
                          int(i / size_t(want.width)), got[i], want.pixels[i]);
            return text;
        }
    }
    return "";
}

class TilemapDrawTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GraphicsDisplay = GraphicsDisplayState{};
        GR_Present_ResetState();
        if (!MainWindow_InitVideo() || !m_device.Probe())
            GTEST_SKIP() << "no OpenGL 3.3 context (SDL_VIDEODRIVER=offscreen)";
        m_gl = true;
        GR_SetGPUDevice(&m_device);
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        ASSERT_TRUE(StartBatchedDevice());
        Runner.applicationSurfaceId = kApplicationSurfaceUnset;
        Surfaces_Reset();
        TextureCodec = TextureImageCodec{&ReadPNGFromMemory, &GetPNGSize, &PNG_FreeImage, nullptr};
        Textures_Install();
        RenderLink_Install();
        GlobalTables_Init();
        RoomInstances_Install();
        Room_Install();
        ASSERT_TRUE(Load(ReadBuiltFixture("room_tiles.win")));
        m_set = Background_Data(0);
        ASSERT_NE(m_set, nullptr);
        m_grid = DecodeGrid();
        ASSERT_EQ(m_grid.width, 36);
        ASSERT_EQ(m_grid.height, 20);
    }

    void TearDown() override
    {
        if (m_gl) {
            LayerGlobalTileMask = 0x7FFFFFFF;
            for (CRoom* room : m_rooms)
                RoomRun_Delete(room);
            Runner.currentRoom = nullptr;
            CurrentRoomInstances = nullptr;
            CurrentRoomIndex = -1;
            VertexBuilder_Flush();
            while (Surface_StackDepth() > 0)
                Surface_ResetTarget();
            Resources_FreeAll();
            Room_Remove();
            RoomInstances_Remove();
            FreeAllInstances();
            GlobalTables_Free();
            RenderLink_Remove();
            Textures_Remove();
            Surface_FreeAll();
            GR_Texture_FreeAll();
            TexturePages_Free();
            TPageEntryHandles_Clear();
            Surfaces_Reset();
            VertexBuilder_SetTextureBinder(nullptr);
            RenderBatchLink = {};
            GR_ResetMatrices();
            TextureCodec = TextureImageCodec{};
            RunnerHeadless = m_headless;
            GR_D3D_Shutdown();
            GR_SetGPUDevice(nullptr);
            m_device.ReleaseDevice();
            MainWindow_Destroy();
        }
        GameDataTest::TearDown();
    }

    // A cleared surface of that size made the target.
    int32_t Target(int32_t w, int32_t h)
    {
        const int32_t s = Surface_Create(w, h, -1);
        EXPECT_TRUE(Surface_SetTarget(0, s));
        GR_D3D_Clear(0, 1.0f, 0, kClearColour | kClearDepth);
        return s;
    }

    static void Clear() { GR_D3D_Clear(0, 1.0f, 0, kClearColour); }

    std::vector<uint32_t> Pixels(int32_t surface)
    {
        VertexBuilder_Flush();
        const int32_t w = Surface_GetWidth(surface), h = Surface_GetHeight(surface);
        uint8_t* block = GR_D3D_ReadTextureRegion(GR_Texture_GetTexture(Surface_GetTexture(surface)), 0, 0, w, h);
        std::vector<uint32_t> out(size_t(w) * size_t(h));
        if (block)
            std::memcpy(out.data(), block, out.size() * 4);
        MEM_FREE(block);
        return out;
    }

    // The fixture room entered as the room start enters it.
    CRoom* Enter()
    {
        auto* room = new CRoom();
        m_rooms.push_back(room);
        Runner.currentRoom = room;
        CurrentRoomIndex = 0;
        CurrentRoomInstances = &room->instances;
        room->Assign(Room_Data(0), false, true);
        CLayerManager::InitRoomRuntime(room);
        return room;
    }

    // The tile actually shown for an index at an animation frame (the fixture's table).
    static uint32_t ShownOf(uint32_t index, int32_t frame)
    {
        static const uint32_t table[5][2] = {{0, 0}, {1, 2}, {2, 1}, {3, 3}, {0, 0}};
        return index < 5 ? table[index][frame & 1] : 0;
    }

    // The picture of a map at an origin with a mask, every cell in view.
    Picture MapPicture(int32_t w, int32_t h, const CLayerTilemapElement* map, int32_t ox, int32_t oy, uint32_t mask,
                       int32_t frame) const
    {
        Picture picture(w, h);
        for (int32_t cy = 0; cy < map->height; ++cy) {
            for (int32_t cx = 0; cx < map->width; ++cx) {
                const uint32_t word = map->cells[cy * map->width + cx] & mask;
                if (const uint32_t shown = ShownOf(word & 0x7FFFF, frame))
                    picture.Cell(m_grid, shown, word, ox + cx * kTile, oy + cy * kTile);
            }
        }
        return picture;
    }

    // Rewrites the tile set's data-file entry as a packer that trimmed the clear
    // outer border would have written it (same page pixels, fewer of them).
    void TrimEntry(bool trim)
    {
        const GameImage& image = GameData_Image();
        TPageEntry e{};
        ASSERT_TRUE(image.Read(m_set->entry, e));
        if (trim && e.xOffset == 0) {
            e.x += 2;
            e.y += 1;
            e.width -= 4;
            e.height -= 2;
            e.xOffset = 2;
            e.yOffset = 1;
            e.targetWidth = e.width;
            e.targetHeight = e.height;
        } else if (!trim && e.xOffset != 0) {
            e.x -= 2;
            e.y -= 1;
            e.width += 4;
            e.height += 2;
            e.xOffset = 0;
            e.yOffset = 0;
            e.targetWidth = e.width;
            e.targetHeight = e.height;
        }
        ASSERT_TRUE(image.Write(m_set->entry, e));
    }

    GLDevice m_device;
    bool m_gl = false;
    bool m_headless = false;
    std::vector<CRoom*> m_rooms;
    CBackground* m_set = nullptr;
    Grid m_grid;
};

const float kWhole[4] = {0, 0, 64, 32};

CLayerTilemapElement* GroundMap(CRoom* room, CLayer** layer)
{
    *layer = CLayerManager::GetLayerFromName(room, "Ground");
    if (!*layer || !(*layer)->elements.first || (*layer)->elements.first->kind != kLayerElementTilemap)
        return nullptr;
    return static_cast<CLayerTilemapElement*>((*layer)->elements.first);
}

TEST_F(TilemapDrawTest, EachCellShowsItsTileMirroredFlippedAndTurned)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = GroundMap(Enter(), &layer);
    ASSERT_NE(map, nullptr);
    // Cells: plain, mirrored, flipped; turned, all three, and an index whose frames show nothing.
    ASSERT_EQ(map->width, 3);
    ASSERT_EQ(map->cells[4], kMirror | kFlip | kRotate | 2);
    TileSetTextureInfo info;
    ASSERT_TRUE(TileSet_GetTextureInfo(m_set, &info));
    EXPECT_TRUE(info.direct);
    map->x = 8;
    map->y = 4;
    const int32_t s = Target(64, 32);
    // On its layer: at the element's position plus the layer's offset (3, 5).
    Tilemap_Draw(kWhole, layer, map, 100, 100, 0);
    EXPECT_EQ(Difference(Pixels(s), MapPicture(64, 32, map, 11, 9, 0x7FFFFFFF, 0)), "");

    // The animation frame, truncated, picks each tile's frame.
    Clear();
    map->frame = 1.9f;
    Tilemap_Draw(kWhole, layer, map, 0, 0, 0);
    EXPECT_EQ(Difference(Pixels(s), MapPicture(64, 32, map, 11, 9, 0x7FFFFFFF, 1)), "");
    map->frame = 0;

    // A bit cleared by the element's mask or the global one has no effect.
    Clear();
    map->mask = 0x7FFFFFFF & ~kMirror;
    LayerGlobalTileMask = 0x7FFFFFFF & ~kFlip;
    Tilemap_Draw(kWhole, layer, map, 0, 0, 0);
    EXPECT_EQ(Difference(Pixels(s), MapPicture(64, 32, map, 11, 9, 0x7FFFFFFF & ~kMirror & ~kFlip, 0)), "");
}

TEST_F(TilemapDrawTest, TrimmedEntriesAndWholeTexturesDrawTheSamePicture)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = GroundMap(Enter(), &layer);
    ASSERT_NE(map, nullptr);
    const int32_t s = Target(64, 32);
    const uint32_t single = kMirror | kRotate | 2;
    auto draw = [&] {
        Clear();
        Tilemap_Draw(kWhole, nullptr, map, 20, 2, 0);
        Tile_DrawSingle(kWhole, m_set, single, 2, 50, 20, 0);
        return Pixels(s);
    };
    Picture want = MapPicture(64, 32, map, 20, 2, 0x7FFFFFFF, 0);
    want.Cell(m_grid, 2, single, 50, 20);
    EXPECT_EQ(Difference(draw(), want), "") << "direct";

    // The general way: every tile through the background's general part draw.
    TrimEntry(true);
    TileSetTextureInfo info;
    ASSERT_TRUE(TileSet_GetTextureInfo(m_set, &info));
    EXPECT_FALSE(info.direct);
    EXPECT_EQ(Difference(draw(), want), "") << "trimmed";
    TrimEntry(false);

    // A whole texture of its own, made larger than the image (power-of-two sides).
    const uint32_t entry = m_set->entry;
    m_set->entry = 0;
    m_set->texture = GR_Texture_CreateFromPixels(m_grid.width, m_grid.height,
                                                 reinterpret_cast<const uint8_t*>(m_grid.pixels.data()),
                                                 m_grid.pixels.size() * 4);
    ASSERT_TRUE(TileSet_GetTextureInfo(m_set, &info));
    EXPECT_TRUE(info.direct);
    EXPECT_FALSE(info.hasEntry);
    EXPECT_EQ(Difference(draw(), want), "") << "whole texture";
    GR_Texture_Free(m_set->texture);
    m_set->texture = -1;
    m_set->entry = entry;
}

TEST_F(TilemapDrawTest, OnlyVisibleCellsAreVisitedAndUnusedSpaceIsGivenBack)
{
    // 200 x 200 cells of tile 1, the origin far left of and above the view.
    std::vector<uint32_t> cells(200 * 200, 1);
    CLayerTilemapElement map;
    map.tileSet = 0;
    map.width = 200;
    map.height = 200;
    map.cells = cells.data();
    const int32_t s = Target(64, 32);
    VertexBuilder_Flush();
    const float view[4] = {16, 8, 48, 24};
    Tilemap_Draw(view, nullptr, &map, -100, -4, 0);
    // Columns (16 + 100) / 8 = 14 to (48 + 100 + 8) / 8 = 19, rows 1 to 4: 15 quads.
    EXPECT_EQ(VertexBuilder_PendingCount(), 15 * 6);
    Picture want(64, 32);
    for (int32_t cy = 1; cy < 4; ++cy)
        for (int32_t cx = 14; cx < 19; ++cx)
            want.Cell(m_grid, 1, 1, -100 + cx * kTile, -4 + cy * kTile);
    EXPECT_EQ(Difference(Pixels(s), want), "");

    // Reserved for all 15, one drawn: the other 14 quads' vertices are given back.
    std::fill(cells.begin(), cells.end(), 0);
    cells[2 * 200 + 15] = 1;
    VertexBuilder_Flush();
    Tilemap_Draw(view, nullptr, &map, -100, -4, 0);
    EXPECT_EQ(VertexBuilder_PendingCount(), 6);
    VertexBuilder_Flush();

    // A map whose origin lies right of and below the view draws nothing.
    Tilemap_Draw(view, nullptr, &map, 60, 30, 0);
    EXPECT_EQ(VertexBuilder_PendingCount(), 0);
}

TEST_F(TilemapDrawTest, MoreVisibleCellsThanOneReservationHolds)
{
    // 65 x 65 visible cells: two reservations (2,730 quads, then the rest) and a
    // batch that fills up between them; every cell is drawn once.
    std::vector<uint32_t> cells(70 * 70);
    for (size_t i = 0; i < cells.size(); ++i)
        cells[i] = (i % 3 == 0 ? 1 : 2) | (i % 7 == 0 ? kMirror : 0);
    CLayerTilemapElement map;
    map.tileSet = 0;
    map.width = 70;
    map.height = 70;
    map.cells = cells.data();
    const int32_t s = Target(512, 512);
    const float view[4] = {0, 0, 512, 512};
    Tilemap_Draw(view, nullptr, &map, 0, 0, 0);
    Picture want(512, 512);
    for (int32_t cy = 0; cy < 65; ++cy)
        for (int32_t cx = 0; cx < 65; ++cx) {
            const uint32_t word = cells[size_t(cy * 70 + cx)];
            want.Cell(m_grid, ShownOf(word & 0x7FFFF, 0), word, cx * kTile, cy * kTile);
        }
    EXPECT_EQ(Difference(Pixels(s), want), "");
}

TEST_F(TilemapDrawTest, BadFramesAndIndicesDrawNothing)
{
    // Index 7 is past the tile count; a set with no frames per tile draws nothing.
    std::vector<uint32_t> cells = {7, 0x7FFFF, 1, 2};
    CLayerTilemapElement map;
    map.tileSet = 0;
    map.width = 2;
    map.height = 2;
    map.cells = cells.data();
    map.frame = -3.0f; // wraps to frame 1
    const int32_t s = Target(64, 32);
    Tilemap_Draw(kWhole, nullptr, &map, 0, 0, 0);
    Picture want(64, 32);
    want.Cell(m_grid, 2, 1, 0, 8);
    want.Cell(m_grid, 1, 2, 8, 8);
    EXPECT_EQ(Difference(Pixels(s), want), "");

    Clear();
    m_set->framesPerTile = 0;
    Tilemap_Draw(kWhole, nullptr, &map, 0, 0, 0);
    Tile_DrawSingle(kWhole, m_set, 1, 0, 20, 0, 0);
    m_set->framesPerTile = -2;
    Tilemap_Draw(kWhole, nullptr, &map, 0, 0, 0);
    Tile_DrawSingle(kWhole, m_set, 1, 0, 20, 0, 0);
    m_set->framesPerTile = 2;
    // No grid: no columns or no tile size.
    m_set->tileColumns = 0;
    Tilemap_Draw(kWhole, nullptr, &map, 0, 0, 0);
    Tile_DrawSingle(kWhole, m_set, 1, 0, 20, 0, 0);
    m_set->tileColumns = 3;
    m_set->tileWidth = 0;
    Tilemap_Draw(kWhole, nullptr, &map, 0, 0, 0);
    m_set->tileWidth = 8;
    // Origins and views far out of range draw nothing and overflow nothing.
    const float far[4] = {-3e38f, -3e38f, 3e38f, 3e38f};
    Tilemap_Draw(kWhole, nullptr, &map, 3e38f, -3e38f, 0);
    Tilemap_Draw(kWhole, nullptr, &map, std::nanf(""), 1e20f, 0);
    Tilemap_Draw(far, nullptr, &map, 1e30f, 1e30f, 0);
    EXPECT_EQ(Difference(Pixels(s), Picture(64, 32)), "");
}

// Calls a layer-family built-in with numbers; its result stays in the value.
ScriptValue CallLayer(const char* name, std::vector<double> numbers, CInstance* self = nullptr)
{
    ScriptValue result;
    SetReal(&result, -12345);
    const LayerBuiltinRow* row = LayerBuiltins_Find(name);
    EXPECT_NE(row, nullptr) << name;
    if (!row)
        return result;
    std::vector<ScriptValue> values(numbers.size());
    for (size_t i = 0; i < numbers.size(); ++i)
        SetReal(&values[i], numbers[i]);
    row->function(&result, self, nullptr, static_cast<int32_t>(values.size()), values.data());
    return result;
}

TEST_F(TilemapDrawTest, DrawBuiltinsAndTheTileSetNames)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = GroundMap(Enter(), &layer);
    ASSERT_NE(map, nullptr);
    const int32_t s = Target(64, 32);
    GR_SetVisibleArea(0, 0, 64, 32, 0);
    // draw_tilemap draws at the given place without the layer's offset; draw_tile's
    // frame -1 keeps its sign under the remainder and then wraps to frame 1.
    const ScriptValue drawn = CallLayer("draw_tilemap", {double(map->id), 20, 10});
    EXPECT_EQ(drawn.real, -1);
    CallLayer("draw_tile", {0, double(kFlip | 2), -1, 50, 20});
    Picture want = MapPicture(64, 32, map, 20, 10, 0x7FFFFFFF, 0);
    want.Cell(m_grid, 1, kFlip | 2, 50, 20);
    EXPECT_EQ(Difference(Pixels(s), want), "");

    testing::internal::CaptureStdout();
    CallLayer("draw_tile", {9, 1, 0, 0, 0});
    CallLayer("draw_tile", {0, 5, 0, 0, 0});
    CallLayer("draw_tilemap", {12345, 0, 0});
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "draw_tile() - couldn't find specified tilemap\n"
              "draw_tile() - tile index outside tile set count\n"
              "draw_tilemap() - couldn't find specified tilemap\n");

    // The tile set's texture is its entry's handle; its UVs come from the entry and its page.
    ScriptValue texture = CallLayer("tileset_get_texture", {0});
    EXPECT_EQ(ValueKindOf(&texture), static_cast<uint32_t>(VALUE_PTR));
    EXPECT_EQ(reinterpret_cast<intptr_t>(texture.ptr), TPageEntryHandle_ForFile(m_set->entry));
    TPageEntry e{};
    ASSERT_TRUE(GameData_Image().Read(m_set->entry, e));
    const TexturePage* page = GR_Texture_Get(e.page);
    ASSERT_NE(page, nullptr);
    ScriptValue uvs = CallLayer("tileset_get_uvs", {0});
    ASSERT_EQ(ValueKindOf(&uvs), static_cast<uint32_t>(VALUE_ARRAY));
    ASSERT_EQ(uvs.arr->rows[0].length, 8);
    const double w = 1.0 / page->texelWidth, h = 1.0 / page->texelHeight;
    const double expected[8] = {e.x / w, e.y / h, (e.x + 36) / w, (e.y + 20) / h, 0, 0, 1, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_DOUBLE_EQ(uvs.arr->rows[0].elements[i].real, expected[i]) << i;
    ReleaseValue(&uvs);
    ScriptValue name = CallLayer("tileset_get_name", {0});
    EXPECT_STREQ(ValueStringText(&name), "ts_grid");
    ReleaseValue(&name);
}

// From a struct's method self is the struct, no instance with a depth: the draws
// are made as with no self.
TEST_F(TilemapDrawTest, DrawBuiltinsFromAStructsMethod)
{
    CLayer* layer = nullptr;
    CLayerTilemapElement* map = GroundMap(Enter(), &layer);
    ASSERT_NE(map, nullptr);
    const int32_t s = Target(64, 32);
    GR_SetVisibleArea(0, 0, 64, 32, 0);
    QZObjectBase* record = AllocObjectBase(0, VALUE_UNSET, false);
    auto* method = reinterpret_cast<CInstance*>(record);
    EXPECT_EQ(CallLayer("draw_tilemap", {double(map->id), 20, 10}, method).real, -1);
    CallLayer("draw_tile", {0, double(kFlip | 2), -1, 50, 20}, method);
    Picture want = MapPicture(64, 32, map, 20, 10, 0x7FFFFFFF, 0);
    want.Cell(m_grid, 1, kFlip | 2, 50, 20);
    EXPECT_EQ(Difference(Pixels(s), want), "");
    FreeObject(record, false);
}

} // namespace
