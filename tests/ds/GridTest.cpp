// Grids: sizes and resizes, regions and disks, cell operations, statistics,
// searches, the sort and the shuffle, the grid built-ins with their lines, and
// the unchecked pair.
#include "CDS_Grid.h"
#include "DsTestSupport.h"

namespace {

using GridTest = DsTest;

// Cells (x, y) set to 10 * x + y.
void Fill(CDS_Grid& grid)
{
    // Each value names its cell while the height is at most 10: 11 can only come from (1, 1).
    // Tests use this to see where a cell was moved from.
    for (int32_t x = 0; x < grid.Width(); ++x)
        for (int32_t y = 0; y < grid.Height(); ++y)
            grid.SetCell(x, y, P(Val(10 * x + y)));
}

// Lists the cells that apply made non-zero, column by column, so expected lists must be ordered by
// x and then y. The plain function pointer accepts only lambdas without captures.
std::vector<std::pair<int, int>> Covered(CDS_Grid& grid, void (*apply)(CDS_Grid&))
{
    grid.Clear(P(Val(0)));
    apply(grid);
    std::vector<std::pair<int, int>> cells;
    for (int32_t x = 0; x < grid.Width(); ++x)
        for (int32_t y = 0; y < grid.Height(); ++y)
            if (grid.Cell(x, y)->real != 0)
                cells.emplace_back(x, y);
    return cells;
}

TEST_F(GridTest, SizesAndResize)
{
    CDS_Grid grid(3, 2);
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 2; ++y)
            EXPECT_EQ(grid.Cell(x, y)->kind, static_cast<uint32_t>(VALUE_NUMBER));
    Fill(grid);
    // Cells keep their coordinates, not their position in storage: (1, 1) is still 11 after going
    // from 3 by 2 to 2 by 3, and the new row y = 2 reads 0.
    EXPECT_TRUE(grid.Resize(2, 3));
    EXPECT_EQ(grid.Cell(1, 1)->real, 11.0);
    EXPECT_EQ(grid.Cell(0, 1)->real, 1.0);
    EXPECT_EQ(grid.Cell(0, 2)->real, 0.0);
    EXPECT_EQ(grid.Cell(1, 2)->real, 0.0);
    // Refused sizes leave the grid as it was.
    EXPECT_FALSE(grid.Resize(-1, 5));
    EXPECT_FALSE(grid.Resize(70000, 70000));
    // The product is 2^32 + 65536, which wraps to 65536 in 32 bits, so a size check on a wrapped
    // product would accept it.
    EXPECT_FALSE(grid.Resize(65536, 65537));
    EXPECT_EQ(grid.Width(), 2);
    EXPECT_EQ(grid.Cell(1, 1)->real, 11.0);
    // A refused size gives a 0 by 0 grid; the valid height of 5 is not kept.
    CDS_Grid negative(-1, 5);
    EXPECT_EQ(negative.Width(), 0);
    EXPECT_EQ(negative.Height(), 0);
    CDS_Grid huge(70000, 70000);
    EXPECT_EQ(huge.Width(), 0);
}

TEST_F(GridTest, RegionsAndDisksCoverTheRightCells)
{
    CDS_Grid grid(4, 4);
    // Corners may come in either order and lie outside: x from 5 to -3 becomes 0 to 3, and y from
    // 5 to 1 becomes 1 to 3, which is 12 cells.
    auto region = Covered(grid, [](CDS_Grid& g) { g.ApplyToRegion(kDsCellSet, 5, 5, -3, 1, P(Val(1))); });
    std::vector<std::pair<int, int>> expected;
    for (int x = 0; x < 4; ++x)
        for (int y = 1; y < 4; ++y)
            expected.emplace_back(x, y);
    EXPECT_EQ(region, expected);
    // The nearest cells are about 0.707 from the centre, so radius 0 reaches none.
    EXPECT_TRUE(Covered(grid, [](CDS_Grid& g) { g.ApplyToDisk(kDsCellSet, 1.5, 1.5, 0, P(Val(1))); }).empty());
    // A distance equal to the radius counts, while the diagonal neighbours at about 1.414 stay
    // out.
    EXPECT_EQ(Covered(grid, [](CDS_Grid& g) { g.ApplyToDisk(kDsCellSet, 1, 1, 1, P(Val(1))); }),
              (std::vector<std::pair<int, int>>{{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}}));
}

TEST_F(GridTest, CellOperations)
{
    ScriptValue cell;
    MakeStringValue(&cell, "ab");
    DsCellApply(kDsCellAdd, &cell, P(Val("cd")));
    EXPECT_STREQ(ValueStringText(&cell), "abcd");
    // Multiplying a text by a number leaves the text alone.
    DsCellApply(kDsCellMultiply, &cell, P(Val(3)));
    EXPECT_STREQ(ValueStringText(&cell), "abcd");
    // Adding a number to a text replaces the text: the result is 3, not "abcd3".
    DsCellApply(kDsCellAdd, &cell, P(Val(3)));
    EXPECT_EQ(cell.kind, static_cast<uint32_t>(VALUE_NUMBER));
    EXPECT_EQ(cell.real, 3.0);
    DsCellApply(kDsCellAdd, &cell, P(Val::Int32(4)));
    EXPECT_EQ(cell.real, 7.0);
    DsCellApply(kDsCellMultiply, &cell, P(Val(2)));
    EXPECT_EQ(cell.real, 14.0);
    // An operation code that matches none of the cell operations changes nothing.
    DsCellApply(9, &cell, P(Val(2)));
    EXPECT_EQ(cell.real, 14.0);

    // A joined text of more than 1024 bytes is kept whole.
    const std::string long1(900, 'x'), long2(300, 'y');
    Val joined(long1.c_str());
    DsCellApply(kDsCellAdd, &joined.v, P(Val(long2.c_str())));
    EXPECT_EQ(joined.Text(), long1 + long2);
}

TEST_F(GridTest, StatisticsAndSearches)
{
    // Needed for the fatal type error further down, which would otherwise end the process.
    ReportCapture reports;
    ConsoleCapture output(0);
    CDS_Grid grid(3, 1);
    grid.SetCell(0, 0, P(Val(1)));
    grid.SetCell(1, 0, P(Val(2)));
    grid.SetCell(2, 0, P(Val("text")));
    Val result;
    // Text is left out of both the sum and the count: (1 + 2) / 2 = 1.5. No warning is written, as
    // the single line expected after GetMax shows.
    grid.GetMean(&result.v, 0, 0, 2, 0);
    EXPECT_EQ(result.Real(), 1.5);
    grid.GetMax(&result.v, 0, 0, 2, 0);
    EXPECT_EQ(output.Text(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n");
    grid.GetDiskMin(&result.v, 1, 0, 1);
    // The disk sum skips the text and gives 1 + 2 = 3, unlike the region sum below, which raises
    // an error on it.
    grid.GetDiskSum(&result.v, 1, 0, 5);
    EXPECT_EQ(result.Real(), 3.0);
    DsGridChecksEnabled = false;
    grid.GetMin(&result.v, 0, 0, 2, 0); // no warning with checks off
    // The switch is global, so it has to be turned back on before later tests run.
    DsGridChecksEnabled = true;
    EXPECT_EQ(output.Text(), "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n"
                             "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n");
    grid.GetSum(&result.v, 0, 0, 2, 0); // "text" is no number: the fatal type error
    EXPECT_EQ(ReportCapture::Count("argument 1 incorrect type (string) expecting a Number (QZGR)"), 1);

    CDS_Grid numbers(1, 3);
    numbers.SetCell(0, 0, P(Val(3)));
    numbers.SetCell(0, 1, P(Val(7)));
    // Close enough to 7 to compare as equal, so the earlier cell keeps its place as the maximum.
    numbers.SetCell(0, 2, P(Val(7.000000001)));
    numbers.GetMax(&result.v, 0, 0, 0, 2);
    EXPECT_EQ(result.Real(), 7.0); // the first of the equal ones
    // The region misses the 1 by 3 grid entirely, and the result is then not written at all.
    Val untouched("keep");
    numbers.GetMax(&untouched.v, 5, 5, 6, 6);
    EXPECT_EQ(untouched.Text(), "keep");
    CDS_Grid empty(2, 2);
    empty.SetCell(0, 0, P(Val("s")));
    // With no number in the region the mean is 0 rather than a division by zero.
    empty.GetMean(&result.v, 0, 0, 0, 0);
    EXPECT_EQ(result.Real(), 0.0);

    // ValueX: the smallest x; ValueY: the smallest y within that first column.
    CDS_Grid search(3, 3);
    search.SetCell(1, 2, P(Val(5)));
    search.SetCell(2, 0, P(Val(5)));
    search.ValueX(&result.v, 0, 0, 2, 2, P(Val(5)));
    EXPECT_EQ(result.Real(), 1.0);
    // Column 1 is searched first, so the answer is 2 from (1, 2), although (2, 0) has the smaller
    // y.
    search.ValueY(&result.v, 0, 0, 2, 2, P(Val(5)));
    EXPECT_EQ(result.Real(), 2.0);
    search.ValueExists(&result.v, 0, 0, 2, 2, P(Val(6)));
    EXPECT_EQ(result.Real(), 0.0);
    search.ValueDiskX(&result.v, 2, 0, 0.5, P(Val(5)));
    EXPECT_EQ(result.Real(), 2.0);
    // The disk covers (0, 0), (1, 0) and (0, 1), none of which holds 5; -1 means not found.
    search.ValueDiskY(&result.v, 0, 0, 1, P(Val(5)));
    EXPECT_EQ(result.Real(), -1.0);
}

// A region copied onto its own grid one column to the right equals a copy taken
// from a snapshot, in both directions and for overlapping rows.
TEST_F(GridTest, GridRegionOntoItself)
{
    // Source and target overlap, so the copying order matters. Moving right from the left edge,
    // column 1 would overwrite column 2 before that was read, and 10 would spread through the row.
    // The expected grid avoids this by reading from the separate snapshot.
    for (int dx : {1, -1}) {
        for (int dy : {0, 1}) {
            CDS_Grid grid(5, 4);
            Fill(grid);
            CDS_Grid snapshot(0, 0);
            snapshot.Assign(&grid);
            CDS_Grid expected(0, 0);
            expected.Assign(&grid);
            expected.ApplyGridRegion(kDsCellSet, &snapshot, 1, 0, 3, 2, 1 + dx, dy);
            grid.ApplyGridRegion(kDsCellSet, &grid, 1, 0, 3, 2, 1 + dx, dy);
            for (int32_t x = 0; x < 5; ++x)
                for (int32_t y = 0; y < 4; ++y)
                    EXPECT_EQ(grid.Cell(x, y)->real, expected.Cell(x, y)->real) << dx << dy << x << y;
        }
    }
    CDS_Grid target(3, 3);
    CDS_Grid source(4, 4);
    Fill(source);
    // Source (x, y) lands on (x - 1, y + 1): (1, 0) gives 10 at (0, 1) and (3, 1) gives 31 at (2,
    // 2). Cell (0, 0) would need source row -1, so it stays 0.
    target.ApplyGridRegion(kDsCellAdd, &source, 0, 0, 3, 3, -1, 1); // clipped on both sides
    EXPECT_EQ(target.Cell(0, 1)->real, 10.0);
    EXPECT_EQ(target.Cell(2, 2)->real, 31.0);
    EXPECT_EQ(target.Cell(0, 0)->real, 0.0);
}

TEST_F(GridTest, SortAndShuffle)
{
    CDS_Grid grid(2, 4);
    const double keys[] = {3, 1, 4, 2};
    for (int32_t y = 0; y < 4; ++y) {
        grid.SetCell(0, y, P(Val(keys[y])));
        // The label records the row's first position, which shows that the sort moves whole rows
        // and not just the key column.
        grid.SetCell(1, y, P(Val(("row" + std::to_string(y)).c_str())));
    }
    grid.Sort(0, 1);
    EXPECT_EQ(grid.Cell(0, 0)->real, 1.0);
    EXPECT_STREQ(ValueStringText(grid.Cell(1, 0)), "row1");
    EXPECT_EQ(grid.Cell(0, 3)->real, 4.0);
    grid.Sort(0, -1);
    EXPECT_EQ(grid.Cell(0, 0)->real, 4.0);
    EXPECT_STREQ(ValueStringText(grid.Cell(1, 0)), "row2");
    // Neither 2 nor -1 is a column of this grid, so both calls leave the descending order in
    // place.
    grid.Sort(2, 1); // column = width
    grid.Sort(-1, 1);
    EXPECT_EQ(grid.Cell(0, 0)->real, 4.0);

    // Mixed kinds compare inconsistently; the sort still ends in a permutation.
    CDS_Grid mixed(1, 50);
    for (int32_t y = 0; y < 50; ++y)
        mixed.SetCell(0, y, y % 3 ? P(Val(y)) : P(Val("s")));
    mixed.Sort(0, 1);

    CDS_Grid shuffled(3, 3);
    Fill(shuffled);
    Random_Seed(3);
    shuffled.Shuffle();
    CDS_Grid byHand(3, 3);
    Fill(byHand);
    // Seeding again replays the same random numbers that Shuffle drew.
    Random_Seed(3);
    for (int step = 0; step < 72; ++step) {
        // The draws must stay in the order x1, x2, y1, y2, since each takes the next random
        // number. As arguments of one call their order would be unspecified.
        const int x1 = static_cast<int>(Random_Below(3)), x2 = static_cast<int>(Random_Below(3));
        const int y1 = static_cast<int>(Random_Below(3)), y2 = static_cast<int>(Random_Below(3));
        std::swap(*byHand.Cell(x1, y1), *byHand.Cell(x2, y2));
    }
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 3; ++y)
            EXPECT_EQ(shuffled.Cell(x, y)->real, byHand.Cell(x, y)->real);
}

TEST_F(GridTest, GridBuiltins)
{
    ReportCapture reports;
    ConsoleCapture output(0);
    const int32_t g = Handle("ds_grid_create", {5, 5});
    // Column 5 is one past the last. A bad cell gives undefined and a console line, whereas a bad
    // handle, tested below, gives an error report.
    EXPECT_TRUE(Call("ds_grid_get", {g, 5, 0}).IsUndefined());
    EXPECT_EQ(output.Text(), "Grid " + std::to_string(g) + ", index out of bounds writing [5,0] - size is [5,5]\n");
    EXPECT_TRUE(ReportCapture::Reports().empty());
    Call("ds_grid_set", {g, 1, 1, 4});
    // The post form returns the old value 4 and leaves 9 in the cell; the pre form below returns
    // the value just set.
    EXPECT_EQ(Number("ds_grid_set_post", {g, 1, 1, 9}), 4.0);
    EXPECT_EQ(Number("ds_grid_get", {g, 1, 1}), 9.0);
    EXPECT_EQ(Number("ds_grid_set_pre", {g, 2, 2, 7}), 7.0);
    EXPECT_TRUE(Call("ds_grid_set_pre", {-1, 0, 0, 7}).IsUndefined());
    EXPECT_EQ(ReportCapture::Missing(), 1);
    EXPECT_EQ(Number("ds_grid_width", {-1}), 0.0);
    EXPECT_EQ(ReportCapture::Missing(), 2);
    Call("ds_grid_add", {g, 4, 0, 1});
    // Outside the grid, so it adds nothing, as the sum below confirms.
    Call("ds_grid_add", {g, 5, 5, 1});
    Call("ds_grid_add_region", {g, 0, 0, 1, 1, 1});
    // Radius 0 on a cell centre covers just that cell: (9 + 1) * 3 = 30.
    Call("ds_grid_multiply_disk", {g, 1, 1, 0, 3});
    EXPECT_EQ(Number("ds_grid_get", {g, 1, 1}), 30.0);
    // 30 at (1, 1), 3 from the other cells of the added region, 1 at (4, 0) and 7 at (2, 2).
    EXPECT_EQ(Number("ds_grid_get_sum", {g, 0, 0, 4, 4}), 30.0 + 3 + 1 + 7);
    EXPECT_EQ(Number("ds_grid_value_x", {g, 0, 0, 4, 4, 7}), 2.0);
    const int32_t h = Handle("ds_grid_create", {2, 2});
    Call("ds_grid_set_grid_region", {h, g, 1, 1, 2, 2, 0, 0});
    EXPECT_EQ(Number("ds_grid_get", {h, 1, 1}), 7.0);
    Call("ds_grid_resize", {h, 3, 1});
    EXPECT_EQ(Number("ds_grid_height", {h}), 1.0);
    Call("ds_grid_destroy", {h});
    // Starts the count again, so the one report expected belongs to the second destroy.
    ReportCapture::Clear();
    Call("ds_grid_destroy", {h});
    EXPECT_EQ(ReportCapture::Missing(), 1);

    // A refused size still yields a usable handle, to a 0 by 0 grid.
    const int32_t bad = Handle("ds_grid_create", {-1, 5});
    EXPECT_EQ(Number("ds_grid_width", {bad}), 0.0);

    // The unchecked pair: silent, and still safe with bad handles and cells.
    DsGrid_SetBoundsChecks(false);
    // The capture file keeps the earlier lines, so silence is tested by comparing with this text.
    const std::string before = output.Text();
    ReportCapture::Clear();
    EXPECT_EQ(Number("ds_grid_get", {g, 1, 1}), 30.0);
    Call("ds_grid_set", {g, 0, 4, "u"});
    EXPECT_EQ(Call("ds_grid_get", {g, 0, 4}).Text(), "u");
    EXPECT_TRUE(Call("ds_grid_get", {g, 9, 9}).IsUndefined());
    EXPECT_TRUE(Call("ds_grid_get", {77, 0, 0}).IsUndefined());
    Call("ds_grid_set", {g, -1, 0, 1});
    // The grid h was destroyed above; even if the 0 by 0 grid now has its slot, there is no cell
    // (0, 0) to write.
    Call("ds_grid_set", {h, 0, 0, 1});
    EXPECT_EQ(output.Text(), before);
    EXPECT_TRUE(ReportCapture::Reports().empty());
    // Restores the global switch for later tests; the same bad read as before then writes a line
    // again.
    DsGrid_SetBoundsChecks(true);
    Call("ds_grid_get", {g, 9, 9});
    EXPECT_NE(output.Text(), before);
}

} // namespace
