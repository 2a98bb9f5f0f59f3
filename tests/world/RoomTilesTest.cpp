// Legacy tiles as one table of behaviours: growth by ten, the lookup cache, the
// footprint with a negative scale, nearest-centre ties, freeing, NaN depths, sorting.
#include "CRoom.h"
#include "GameIds.h"
#include "RoomTiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Builds tiles by value, passes them through the RoomTiles functions on a bare CRoom, and reads
// the room's tile array, count, capacity and lookup cache directly. Array positions follow the
// order of the adds until a delete closes a gap or a sort reorders them, so the tests can name
// tiles by index. Ids come from a counter outside the room, which the fixture resets before each
// test.
LegacyTile Tile(float x, float y, int32_t width, int32_t height, float depth, float xscale = 1.0f,
                float yscale = 1.0f)
{
    LegacyTile tile{};
    tile.x = x;
    tile.y = y;
    tile.width = width;
    tile.height = height;
    tile.depth = depth;
    tile.xscale = xscale;
    tile.yscale = yscale;
    tile.blend = 0xFFFFFF;
    tile.alpha = 1.0f;
    tile.visible = true;
    return tile;
}

class RoomTilesTest : public testing::Test {
protected:
    // With 500 as the last tile id, the first tile added gets 501 and the eleventh 511.
    void SetUp() override { GameIds_SetLast(100000, 500); }
    CRoom room;
};

TEST_F(RoomTilesTest, CapacityGrowsByTenAndTheArrayGoesWithTheLastTile)
{
    for (int32_t i = 0; i < 10; ++i)
        RoomTiles_Add(&room, Tile(0, 0, 8, 8, 0));
    EXPECT_EQ(room.tileCapacity, 10);
    RoomTiles_Add(&room, Tile(0, 0, 8, 8, 0));
    EXPECT_EQ(room.tileCapacity, 20) << "count + 10, not 11";
    EXPECT_EQ(room.tiles[10].id, 511) << "ids follow the header's last tile id";
    // Deleting from the end empties the array, which releases it and returns the capacity to 0, so
    // the next add has to allocate ten again.
    while (room.tileCount > 0)
        RoomTiles_Delete(&room, room.tileCount - 1);
    EXPECT_EQ(room.tiles, nullptr);
    EXPECT_EQ(room.tileCapacity, 0);
    RoomTiles_Add(&room, Tile(0, 0, 8, 8, 0));
    EXPECT_EQ(room.tileCapacity, 10);
    RoomTiles_Delete(&room, 5);
    RoomTiles_Delete(&room, -1);
    EXPECT_EQ(room.tileCount, 1) << "indices outside the array delete nothing";
}

TEST_F(RoomTilesTest, FindRightAfterAddHitsTheCache)
{
    RoomTiles_Add(&room, Tile(0, 0, 8, 8, 0));
    const int32_t index = RoomTiles_Add(&room, Tile(0, 0, 8, 8, 0));
    EXPECT_EQ(room.tileLookupCache, index);
    const int32_t id = room.tiles[index].id;
    // Damage the earlier tile's id so a scan from 0 would stop there.
    room.tiles[0].id = id;
    // Both tiles now carry this id, so only the cached index can give 1; a scan from the start
    // would give 0.
    EXPECT_EQ(RoomTiles_Find(&room, id), index) << "answered from the cache";
    EXPECT_EQ(RoomTiles_Find(&room, 999), -1);
    EXPECT_EQ(room.tileLookupCache, index) << "a miss leaves the cache";
    room.tileLookupCache = -1;
    EXPECT_EQ(RoomTiles_Find(&room, id), 0) << "a scan finds the first";
}

TEST_F(RoomTilesTest, FootprintsAndFindAtPoint)
{
    // A scale of -1 mirrors the 16 wide tile to the left of its origin: it covers x from -16 up to
    // but not including 0, and y from 0 up to but not including 8.
    const LegacyTile flipped = Tile(0, 0, 16, 8, 5, -1.0f);
    EXPECT_TRUE(LegacyTile_Contains(flipped, -16.0f, 0.0f));
    EXPECT_TRUE(LegacyTile_Contains(flipped, -0.001f, 7.9f));
    EXPECT_FALSE(LegacyTile_Contains(flipped, 0.0f, 0.0f));
    EXPECT_FALSE(LegacyTile_Contains(flipped, -16.001f, 0.0f));
    EXPECT_FALSE(LegacyTile_Contains(flipped, -8.0f, 8.0f));

    RoomTiles_Add(&room, Tile(0, 0, 16, 16, 5));  // centre (8, 8)
    RoomTiles_Add(&room, Tile(8, 8, 16, 16, 5));  // centre (16, 16)
    RoomTiles_Add(&room, Tile(0, 0, 32, 32, 6));  // another layer
    // Tiles 0 and 1 both cover (12, 12), 4 away from each centre on both axes. At (13, 13) the
    // offsets are 5 and 3, so tile 1 wins.
    EXPECT_EQ(RoomTiles_FindAtPoint(&room, 5, 12, 12), 0) << "equal distance: the lower index";
    EXPECT_EQ(RoomTiles_FindAtPoint(&room, 5, 13, 13), 1);
    // Tile 0 covers (1, 1) as well, but only tiles of the asked depth are candidates.
    EXPECT_EQ(RoomTiles_FindAtPoint(&room, 6, 1, 1), 2);
    EXPECT_EQ(RoomTiles_FindAtPoint(&room, 7, 1, 1), -1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(RoomTiles_FindAtPoint(&room, nan, 1, 1), -1) << "a NaN depth matches nothing";
    // NaN compares unequal to every depth, so the delete must leave all three tiles.
    RoomTiles_DeleteLayer(&room, nan);
    EXPECT_EQ(room.tileCount, 3);
}

TEST_F(RoomTilesTest, LayerOperations)
{
    RoomTiles_Add(&room, Tile(0, 0, 8, 8, 5));
    RoomTiles_Add(&room, Tile(8, 0, 8, 8, 5));
    RoomTiles_Add(&room, Tile(0, 0, 8, 8, 6));
    RoomTiles_ShiftLayer(&room, 5, 2, 3);
    EXPECT_EQ(room.tiles[1].x, 10.0f);
    EXPECT_EQ(room.tiles[1].y, 3.0f);
    EXPECT_EQ(room.tiles[2].x, 0.0f);
    RoomTiles_ShowLayer(&room, 5, false);
    EXPECT_FALSE(room.tiles[0].visible);
    EXPECT_TRUE(room.tiles[2].visible);
    // After the shift tile 1 covers x 10 to 18 and y 3 to 11, and tile 0 ends at x 10, so only
    // tile 1 is hit. It is found although its layer is hidden.
    RoomTiles_DeleteAtPoint(&room, 5, 11, 4);
    ASSERT_EQ(room.tileCount, 2);
    EXPECT_EQ(room.tiles[1].depth, 6.0f) << "order kept";
    // Merging layer 6 into 5 lets one layer delete empty the room.
    RoomTiles_SetLayerDepth(&room, 6, 5);
    RoomTiles_DeleteLayer(&room, 5);
    EXPECT_EQ(room.tileCount, 0);
    EXPECT_EQ(room.tiles, nullptr);
}

TEST_F(RoomTilesTest, SortPutsTheDeepestFirstAndKeepsEqualsInOrder)
{
    const float depths[] = {1, 5, 3, 5, 9};
    for (float d : depths)
        RoomTiles_Add(&room, Tile(0, 0, 8, 8, d));
    // The ids are taken before sorting, since depth alone cannot tell the two tiles at 5 apart
    // afterwards.
    const int32_t firstFive = room.tiles[1].id;
    const int32_t secondFive = room.tiles[3].id;
    RoomTiles_Sort(&room);
    const float sorted[] = {9, 5, 5, 3, 1};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(room.tiles[i].depth, sorted[i]);
    EXPECT_EQ(room.tiles[1].id, firstFive);
    EXPECT_EQ(room.tiles[2].id, secondFive);
}

} // namespace
