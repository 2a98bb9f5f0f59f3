// Tile words, tile maps, tile elements and the legacy tiles through their
// built-ins.
#include "room/RoomTestSupport.h"

#include "CRoom.h"

#include <string>
#include <vector>

namespace {

using roomtest::Arg;
using roomtest::LayerBuiltinsTest;

TEST_F(LayerBuiltinsTest, TileWords)
{
    // Only the index bits are replaced: 5 becomes 7 while the two flag bits in 0x30000000 stay.
    EXPECT_EQ(Call("tile_set_index", {double(0x30000005), 7.0}), 0x30000007);
    // Emptying clears the index but keeps mirror and flip, so a word can count as empty without
    // being 0.
    const double empty = Call("tile_set_empty", {double(0x30000007)});
    EXPECT_EQ(empty, 0x30000000);
    EXPECT_EQ(Call("tile_get_empty", {empty}), 1);
    EXPECT_EQ(Call("tile_get_mirror", {empty}), 1);
    EXPECT_EQ(Call("tile_get_flip", {empty}), 1);
    EXPECT_EQ(Call("tile_get_rotate", {empty}), 0);
    // The flag argument switches between 0.5 and 0.6: 0.6 sets the rotate bit here, while 0.5 on
    // the next line clears the mirror bit and leaves 1.
    EXPECT_EQ(Call("tile_set_rotate", {1.0, 0.6}), 0x40000001);
    EXPECT_EQ(Call("tile_set_mirror", {double(0x10000001), 0.5}), 1);
    // The index is the low 19 bits, so the 21 set bits of 0x1FFFFF are cut to 0x7FFFF.
    EXPECT_EQ(Call("tile_get_index", {double(0x1FFFFF)}), 0x7FFFF);
    Call("tile_get_index", {});
    EXPECT_EQ(LastError(), "tilemap_tile_get_index() - wrong number of arguments");
    Call("tile_set_flip", {});
    EXPECT_EQ(LastError(), "tile_set_flip() - wrong number of arguments");
}

TEST_F(LayerBuiltinsTest, TileMapsByCellAndByPixel)
{
    CRoom* room = Enter(1);
    const double layer = Call("layer_create", {0.0, std::string("maps")});
    // The layer's offset counts in pixel lookups: with the map at x = 32 its left edge lies at 32
    // + 8 = 40.
    CLayerManager::GetLayerFromID(room, static_cast<int32_t>(layer))->x = 8.0f;
    const double map = Call("layer_tilemap_create", {layer, 32.0, 0.0, 1.0, 3.0, 2.0});
    EXPECT_EQ(Call("tilemap_get_tile_width", {map}), 16);
    struct Pixel {
        double x;
        double cell;
    };
    // Three columns of 16 pixels span 40 up to, but not including, 88. So 55.9 is (55.9 - 40) /
    // 16, column 0, 56 starts column 1, and 39 and 88 fall outside and give -1.
    for (const Pixel p : {Pixel{40, 0}, Pixel{55.9, 0}, Pixel{56, 1}, Pixel{39, -1}, Pixel{87.9, 2}, Pixel{88, -1}})
        EXPECT_EQ(Call("tilemap_get_cell_x_at_pixel", {map, p.x, 5.0}), p.cell) << p.x;
    EXPECT_EQ(Call("tilemap_get_cell_y_at_pixel", {map, 40.0, 16.0}), 1);

    // Writes check the index against the tile count under both masks.
    EXPECT_EQ(Call("tilemap_set", {map, 1.0, 2.0, 1.0}), 1);
    // Call turns the result into a number, which would hide its type, so the kind is checked
    // separately.
    EXPECT_EQ(ValueKindOf(&m_result), static_cast<uint32_t>(VALUE_BOOL));
    EXPECT_EQ(Call("tilemap_get", {map, 2.0, 1.0}), 1);
    testing::internal::CaptureStdout();
    // A refused write returns 0 and prints to standard output, so the test captures the output
    // where other checks read LastError().
    EXPECT_EQ(Call("tilemap_set", {map, 2.0, 0.0, 0.0}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tilemap_set() - tile index outside tile set size\n");
    Call("tilemap_set_mask", {map, double(0xFFFFFF00u)});
    EXPECT_EQ(Call("tilemap_get_mask", {map}), double(0xFFFFFF00u));
    // The mask drops the low 8 bits, so 5 is checked as index 0 and accepted, though 2 was refused
    // before. The next line shows that the cell stores the full 5, not the masked value.
    EXPECT_EQ(Call("tilemap_set", {map, 5.0, 0.0, 0.0}), 1);
    EXPECT_EQ(Call("tilemap_get", {map, 0.0, 0.0}), 5);
    EXPECT_EQ(Call("tilemap_get", {map, 3.0, 0.0}), -1);
    // Pixel 60 is (60 - 40) / 16 = 1.25, so column 1; the read of cell (1, 1) below confirms that
    // both ways of addressing reach the same cell.
    EXPECT_EQ(Call("tilemap_set_at_pixel", {map, 1.0, 60.0, 20.0}), 1);
    EXPECT_EQ(Call("tilemap_get_at_pixel", {map, 60.0, 20.0}), 1);
    EXPECT_EQ(Call("tilemap_get", {map, 1.0, 1.0}), 1);

    // Resizing keeps the top-left cells; a width of 0 leaves one column.
    Call("tilemap_set_width", {map, 0.0});
    EXPECT_EQ(Call("tilemap_get_width", {map}), 1);
    EXPECT_EQ(Call("tilemap_get", {map, 0.0, 0.0}), 5);
    Call("tilemap_set_height", {map, 4.0});
    // Rows gained by growing the map start as 0, and the clear that follows must reach them too.
    EXPECT_EQ(Call("tilemap_get", {map, 0.0, 3.0}), 0);
    Call("tilemap_clear", {map, 1.0});
    EXPECT_EQ(Call("tilemap_get", {map, 0.0, 3.0}), 1);

    // A data map's cell with the top bit reads as an unsigned number.
    CLayer* ground = CLayerManager::GetLayerFromID(Enter(0), 7);
    // The word is 0x80000001; read as a signed number it would be -2147483647.
    EXPECT_EQ(Call("tilemap_get", {double(ground->elements.first->id), 2.0, 0.0}), 2147483649.0);
    EXPECT_EQ(Call("layer_tilemap_get_id", {std::string("ground")}), ground->elements.first->id);
}

TEST_F(LayerBuiltinsTest, TileMapsOfNegativeOrHugeSizesAreSafe)
{
    Enter(1);
    const double layer = Call("layer_create", {0.0});
    // A negative width becomes 0 columns. The printed "0 by 0" further down shows that the height
    // reads as 0 as well, although 3 was asked for.
    const double none = Call("layer_tilemap_create", {layer, 0.0, 0.0, 1.0, -5.0, 3.0});
    EXPECT_EQ(Call("tilemap_get_width", {none}), 0);
    // With no cells, reading raises an error, whereas writing only prints a line and returns 0.
    Call("tilemap_get", {none, 0.0, 0.0});
    EXPECT_EQ(LastError(), "tilemap_get() - tilemap element corrupted");
    testing::internal::CaptureStdout();
    EXPECT_EQ(Call("tilemap_set", {none, 1.0, 0.0, 0.0}), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    const double huge = Call("layer_tilemap_create", {layer, 0.0, 0.0, 1.0, 2000000000.0, 2000000000.0});
    // The limit is on the product of the sides, 2^26 = 67,108,864 cells; the sides asked for would
    // need 4 * 10^18, far beyond 32 bits.
    EXPECT_LE(Call("tilemap_get_width", {huge}) * Call("tilemap_get_height", {huge}), double(1 << 26));
}

TEST_F(LayerBuiltinsTest, TileElements)
{
    CRoom* room = Enter(1);
    const double layer = Call("layer_create", {0.0, std::string("tiles")});
    const double tile = Call("layer_tile_create", {layer, 4.0, 5.0, 0.0, 1.0, 2.0, 3.0, 4.0});
    Call("layer_tile_get_region", {tile});
    EXPECT_EQ(Array(), (std::vector<double>{1, 2, 3, 4}));
    Call("layer_tile_visible", {tile, 0.0});
    EXPECT_EQ(Call("layer_tile_get_visible", {tile}), 0);
    // The two kinds of element treat a fraction differently: 0.3 makes a tile visible, but hides
    // the background below.
    Call("layer_tile_visible", {tile, 0.3});
    EXPECT_EQ(Call("layer_tile_get_visible", {tile}), 1);
    const double background = Call("layer_background_create", {layer, 0.0});
    Call("layer_background_visible", {background, 0.3});
    EXPECT_EQ(Call("layer_background_get_visible", {background}), 0);
    // The colour passes through a 32-bit float: 0xFF00FF00 survives, 0xFFFFFFFF rounds to 2^32 (low word 0).
    Call("layer_tile_blend", {tile, double(0xFF00FF00u)});
    EXPECT_EQ(Call("layer_tile_get_blend", {tile}), double(0xFF00FF00u));
    Call("layer_tile_blend", {tile, 4294967295.0});
    EXPECT_EQ(Call("layer_tile_get_blend", {tile}), 0);
    const double sprite = Call("layer_sprite_create", {layer, 0.0, 0.0, 0.0});
    // With one argument any element's id will do, even a sprite's. With a layer as well, the
    // element must be a tile: the sprite gives 0 and the tile 1.
    EXPECT_EQ(Call("layer_tile_exists", {sprite}), 1);
    EXPECT_EQ(Call("layer_tile_exists", {layer, sprite}), 0);
    EXPECT_EQ(Call("layer_tile_exists", {layer, tile}), 1);
    EXPECT_EQ(Call("layer_tile_get_xscale", {sprite}), 1);
    Call("layer_tile_x", {});
    EXPECT_EQ(LastError(), "\"layer_tile_x\"() - wrong number of arguments");
    Call("layer_tile_region", {tile});
    EXPECT_EQ(LastError(), "layer_tile_region() - wrong number of arguments");
    Call("layer_tile_destroy", {tile});
    EXPECT_EQ(CLayerManager::GetElementFromID(room, static_cast<int32_t>(tile), nullptr), nullptr);
}

TEST_F(LayerBuiltinsTest, LegacyTiles)
{
    CRoom* room = Enter(1);
    // The tile is 8 by 8 at (10, 20), so it covers x from 10 to 18 and y from 20 to 28 in the
    // point lookups below.
    const double first = Call("tile_add", {0.0, 0.0, 0.0, 8.0, 8.0, 10.0, 20.0, 1000.5});
    EXPECT_EQ(Call("tile_add", {99.0, 0.0, 0.0, 8.0, 8.0, 10.0, 20.0, 1000.0}), -1);
    EXPECT_NE(LastError().find("Background does not exist."), std::string::npos);
    const double second = Call("tile_add", {0.0, 0.0, 0.0, 8.0, 8.0, 30.0, 20.0, 1000.5});
    // The refused tile_add between the two used up no id.
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(Call("tile_get_count"), 2);

    // Left and top edges hold the point, right and bottom do not.
    EXPECT_EQ(Call("tile_layer_find", {1000.5, 10.0, 20.0}), first);
    EXPECT_EQ(Call("tile_layer_find", {1000.5, 18.0, 20.0}), -1);
    EXPECT_EQ(Call("tile_layer_find", {1000.5, 17.9, 27.9}), first);
    EXPECT_EQ(Call("tile_layer_find", {1000.5, 10.0, 28.0}), -1);

    // Depths must match closely: a difference of 0.0001 hides nothing.
    Call("tile_layer_hide", {1000.4999});
    EXPECT_EQ(Call("tile_get_visible", {first}), 1);
    Call("tile_layer_hide", {1000.5});
    EXPECT_EQ(Call("tile_get_visible", {first}), 0);
    Call("tile_get_ids_at_depth", {7.0});
    // A depth without tiles gives an array holding a single 0, not an empty one.
    EXPECT_EQ(Array(), std::vector<double>{0});
    Call("tile_get_ids");
    EXPECT_EQ(Array(), (std::vector<double>{first, second}));

    // The refused tile_add left an error behind; resetting the state ensures the text checked next
    // comes from tile_get_x.
    RuntimeError_ResetState();
    EXPECT_EQ(Call("tile_get_x", {12345.0}), 0);
    EXPECT_NE(LastError().find("Tile does not exist."), std::string::npos);
    Call("tile_delete", {first});
    Call("tile_delete", {second});
    // Deleting the last legacy tile must leave the room's list head null, not pointing at a freed
    // tile.
    EXPECT_EQ(room->tiles, nullptr);
    EXPECT_EQ(Call("tile_get_ids"), -12345); // left as the caller set it
}

} // namespace
