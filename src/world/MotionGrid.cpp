// The grid table, the cells and their ranges, and the breadth-first path search
// with its shared queue.
#include "MotionGrid.h"

#include "CDS_Grid.h"
#include "CInstance.h"
#include "CPath.h"
#include "DsSlots.h"
#include "InstanceCollision.h"
#include "InstanceServices.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "WorldHooks.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

// Keeps a table of cell grids and finds shortest ways through them by breadth-first search. A cell
// holds 0 when free and -1 when blocked; during a search positive values are distances from the
// start plus 1. ComputePath floods from the start cell, walks back from the goal through falling
// distances, writes the path and then wipes the distances, so the next search again finds only 0
// and -1. The searches share one queue, which is cleared before and after each flood. The
// MotionGrid functions look a grid up by index and pass the work to it.
constexpr int32_t kBlocked = -1;
constexpr uint32_t kBlockedColour = 0x0000FF;
constexpr uint32_t kFreeColour = 0x008000;
// Must be a power of two, because the ring wraps its positions with a mask of size - 1. Doubling
// keeps it one.
constexpr int32_t kFirstQueueCapacity = 4096;

// Owns the grids. The index is the handle that callers hold, so a destroyed grid leaves a null
// slot instead of moving the later ones.
std::vector<CGrid*> g_grids;

// The program-wide search queue.
struct CellQueue {
    std::vector<int32_t> ring;
    int32_t head = 0; // next to pop
    int32_t tail = 0; // next free
    int32_t count = 0;
};
CellQueue g_queue;

// Truncating division in 64 bits, so that no coordinate can overflow on the way,
// brought back into 32 bits by the clamps of the callers.
int64_t CellOf(int32_t coordinate, int32_t origin, int32_t size)
{
    return (static_cast<int64_t>(coordinate) - origin) / size;
}

// The room coordinate where a cell starts (index) or ends (index + 1), plus an
// offset, worked out in 64 bits: far grids of large cells pass 32 on the way.
float Edge(int32_t origin, int32_t index, int32_t size, int64_t offset = 0)
{
    return static_cast<float>(origin + static_cast<int64_t>(index) * size + offset);
}

// Bounds only the first cell of a range. With 10 columns, a range starting at column 12 keeps 12
// while its last column is clamped to 9, so the loop does nothing.
int32_t ClampLow(int64_t value)
{
    return static_cast<int32_t>(std::max<int64_t>(0, value));
}

int32_t ClampHigh(int64_t value, int32_t last)
{
    return static_cast<int32_t>(std::min<int64_t>(last, value));
}

} // namespace

// ---- the queue ----

void CellQueue_Grow()
{
    CellQueue& q = g_queue;
    const int32_t capacity = q.ring.empty() ? kFirstQueueCapacity : static_cast<int32_t>(q.ring.size()) * 2;
    std::vector<int32_t> grown(static_cast<size_t>(capacity));
    // Copies from the oldest entry on, undoing the wrap: with head at 4000 in a full ring of 4096,
    // entry 4000 moves to 0 and entry 0 to 96. Copying the ring as it lies would break the order
    // once the mask changes.
    for (int32_t i = 0; i < q.count; ++i)
        grown[static_cast<size_t>(i)] = q.ring[static_cast<size_t>((q.head + i) & (q.ring.size() - 1))];
    q.ring.swap(grown);
    q.head = 0;
    q.tail = q.count;
}

void CellQueue_Clear()
{
    // Keeps the ring's memory, so later searches need not grow it again.
    g_queue.head = g_queue.tail = g_queue.count = 0;
}

void CellQueue_Push(int32_t cell)
{
    CellQueue& q = g_queue;
    // Has to come before the write: in a full ring the tail stands on the oldest entry, which
    // would be overwritten. It also makes the first allocation, as both sides are 0 then.
    if (q.count == static_cast<int32_t>(q.ring.size()))
        CellQueue_Grow();
    q.ring[static_cast<size_t>(q.tail)] = cell;
    q.tail = (q.tail + 1) & static_cast<int32_t>(q.ring.size() - 1);
    ++q.count;
}

int32_t CellQueue_Pop()
{
    CellQueue& q = g_queue;
    // Cell indices are never negative, so -1 can mean an empty queue, and the flood ends on it.
    if (q.count == 0)
        return -1;
    const int32_t cell = q.ring[static_cast<size_t>(q.head)];
    q.head = (q.head + 1) & static_cast<int32_t>(q.ring.size() - 1);
    --q.count;
    return cell;
}

int32_t CellQueue_Capacity()
{
    return static_cast<int32_t>(g_queue.ring.size());
}

// ---- the grid ----

CGrid::CGrid(int32_t left_, int32_t top_, int32_t columns_, int32_t rows_, int32_t cellWidth_, int32_t cellHeight_)
    : left(left_), top(top_), cellWidth(cellWidth_), cellHeight(cellHeight_), columns(columns_), rows(rows_),
      cellCount(columns_ * rows_)
{
    // Does not throw: a failure leaves cells null for Allocated to report. The count is a 32-bit
    // product, which MotionGrid_Create bounds before it constructs a grid.
    cells = new (std::nothrow) int32_t[static_cast<size_t>(cellCount)];
    if (cells)
        ClearAll();
}

CGrid::~CGrid()
{
    delete[] cells;
}

void CGrid::ClearAll()
{
    // Frees blocked cells too, unlike ResetDistances, and needs the cells to have been allocated.
    std::fill(cells, cells + cellCount, 0);
}

bool CGrid::Inside(int32_t x, int32_t y) const
{
    // The left and top edges belong to the grid, the right and bottom ones do not: with left 0 and
    // 10 columns of 32, x = 319 is inside and 320 is not. The far edge is worked out in 64 bits,
    // since it may pass the 32-bit range.
    return x >= left && static_cast<int64_t>(x) < left + static_cast<int64_t>(columns) * cellWidth && y >= top
           && static_cast<int64_t>(y) < top + static_cast<int64_t>(rows) * cellHeight;
}

void CGrid::FillRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value)
{
    // The corners may come in either order, and the cells under both are included. With left 0 and
    // cells 32 wide, x from 70 to 20 covers columns 0 to 2.
    const int32_t firstColumn = ClampLow(CellOf(std::min(x1, x2), left, cellWidth));
    const int32_t lastColumn = ClampHigh(CellOf(std::max(x1, x2), left, cellWidth), columns - 1);
    const int32_t firstRow = ClampLow(CellOf(std::min(y1, y2), top, cellHeight));
    const int32_t lastRow = ClampHigh(CellOf(std::max(y1, y2), top, cellHeight), rows - 1);
    for (int32_t column = firstColumn; column <= lastColumn; ++column)
        for (int32_t row = firstRow; row <= lastRow; ++row)
            cells[Index(column, row)] = value;
}

void CGrid::AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FillRange(x1, y1, x2, y2, kBlocked);
}

void CGrid::ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    FillRange(x1, y1, x2, y2, 0);
}

void CGrid::AddInstance(CInstance* instance, bool precise)
{
    // The box picks the cells below, so a stale one has to be recomputed before it is copied.
    if (instance->instanceFlags & kInstanceBBoxDirty)
        Compute_BoundingBox(instance, true);
    const InstanceBBox box = instance->bbox;
    CollisionSprite sprite;
    // A rotated rectangle does not fill its bounding box, so filling by the box would block corner
    // cells it never touches. Such an instance is tested cell by cell even when the caller did not
    // ask for it. The sprite is only consulted when the instance has no mask index of its own.
    if (instance->maskIndex < 0 && instance->GetCollisionSprite(&sprite) && sprite.rotatedRect)
        precise = true;
    if (!precise) {
        FillRange(box.left, box.top, box.right, box.bottom, kBlocked);
        return;
    }
    const int32_t firstColumn = ClampLow(CellOf(std::min(box.left, box.right), left, cellWidth));
    const int32_t lastColumn = ClampHigh(CellOf(std::max(box.left, box.right), left, cellWidth), columns - 1);
    const int32_t firstRow = ClampLow(CellOf(std::min(box.top, box.bottom), top, cellHeight));
    const int32_t lastRow = ClampHigh(CellOf(std::max(box.top, box.bottom), top, cellHeight), rows - 1);
    for (int32_t column = firstColumn; column <= lastColumn; ++column) {
        for (int32_t row = firstRow; row <= lastRow; ++row) {
            int32_t& cell = cells[Index(column, row)];
            // Already blocked, so the costlier collision test could change nothing.
            if (cell < 0)
                continue;
            // The far edges are drawn in by 1 so that neighbouring cells do not share a line: with
            // left 0 and width 32, column 0 is tested from 0 to 31 and column 1 from 32 to 63.
            if (instance->Collision_Rectangle(Edge(left, column, cellWidth), Edge(top, row, cellHeight),
                                              Edge(left, column + 1, cellWidth, -1), Edge(top, row + 1, cellHeight, -1),
                                              true))
                cell = kBlocked;
        }
    }
}

int32_t CGrid::GetCell(int32_t column, int32_t row) const
{
    // Outside counts as blocked, so a caller cannot tell the two apart by the value.
    if (column < 0 || column >= columns || row < 0 || row >= rows)
        return kBlocked;
    return cells[Index(column, row)];
}

void CGrid::SetCell(int32_t column, int32_t row, int32_t value)
{
    // A cell outside the grid is ignored without a message.
    if (column >= 0 && column < columns && row >= 0 && row < rows)
        cells[Index(column, row)] = value;
}

// Gives every free cell its distance from the start plus 1, until the goal is
// popped; a diagonal only past two orthogonal neighbours that were free before.
bool CGrid::Flood(int32_t start, int32_t goal, bool diagonal)
{
    // Starts at 1 and not 0, because 0 means free and the start would be entered again. The start
    // must be a free cell, which ComputePath has checked.
    cells[start] = 1;
    CellQueue_Push(start);
    for (int32_t cell; (cell = CellQueue_Pop()) >= 0;) {
        if (cell == goal)
            return true;
        // Undoes Index: with 8 rows, cell 19 is column 2, row 3.
        const int32_t column = cell / rows;
        const int32_t row = cell % rows;
        const int32_t n = cells[cell] + 1;
        // The inside flag is tested first, so no cell beyond the edge is read. A cell that already
        // has a distance is not free.
        const auto isFree = [&](bool inside, int32_t c, int32_t r) { return inside && cells[Index(c, r)] == 0; };
        const bool hasLeft = column > 0;
        const bool hasRight = column < columns - 1;
        const bool hasUp = row > 0;
        const bool hasDown = row < rows - 1;
        // All eight neighbours are read before any is taken. Taking the left cell first would
        // write a distance into it, and the diagonals beside it would then be refused.
        const bool leftFree = isFree(hasLeft, column - 1, row);
        const bool rightFree = isFree(hasRight, column + 1, row);
        const bool upFree = isFree(hasUp, column, row - 1);
        const bool downFree = isFree(hasDown, column, row + 1);
        const bool downLeftFree = isFree(hasLeft && hasDown, column - 1, row + 1);
        const bool upLeftFree = isFree(hasLeft && hasUp, column - 1, row - 1);
        const bool downRightFree = isFree(hasRight && hasDown, column + 1, row + 1);
        const bool upRightFree = isFree(hasRight && hasUp, column + 1, row - 1);
        const auto take = [&](bool on, int32_t c, int32_t r) {
            if (!on)
                return;
            // Numbered when pushed and not when popped, so a cell enters the queue at most once
            // and keeps its smallest distance. A diagonal step costs 1, the same as a straight
            // one.
            cells[Index(c, r)] = n;
            CellQueue_Push(Index(c, r));
        };
        take(leftFree, column - 1, row);
        take(rightFree, column + 1, row);
        take(upFree, column, row - 1);
        take(downFree, column, row + 1);
        if (!diagonal)
            continue;
        take(downLeftFree && downFree && leftFree, column - 1, row + 1);
        take(upLeftFree && upFree && leftFree, column - 1, row - 1);
        take(downRightFree && downFree && rightFree, column + 1, row + 1);
        take(upRightFree && upFree && rightFree, column + 1, row - 1);
    }
    return false;
}

// From the goal cell back to the start through falling distances, then turned
// round so that the path runs from the start point to the goal point.
void CGrid::WalkBack(CPath* path, int32_t start, int32_t goal, bool diagonal) const
{
    struct Step {
        int32_t dc;
        int32_t dr;
    };
    static constexpr Step kOrder[] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}, {-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    // The straight steps stand first in kOrder, so 4 leaves out the diagonals, matching the flood.
    // With 8 a straight step still wins over a diagonal of equal distance.
    const int32_t tried = diagonal ? 8 : 4;
    int32_t cell = goal;
    while (cell != start) {
        const int32_t column = cell / rows;
        const int32_t row = cell % rows;
        const int32_t wanted = cells[cell] - 1;
        int32_t next = -1;
        for (int32_t i = 0; i < tried && next < 0; ++i) {
            const int32_t c = column + kOrder[i].dc;
            const int32_t r = row + kOrder[i].dr;
            if (c >= 0 && c < columns && r >= 0 && r < rows && cells[Index(c, r)] == wanted)
                next = Index(c, r);
        }
        if (next < 0)
            break; // cannot happen with distances from the flood
        cell = next;
        // The start cell gets no midpoint, since ComputePath adds the exact start point itself.
        // The goal cell gets none either, because the walk adds a cell only after stepping to it.
        if (cell != start) {
            const int32_t c = cell / rows;
            const int32_t r = cell % rows;
            // The middle of the cell: with left 0 and width 32, column 2 gives 64 + 16 = 80.
            path->AddPoint(Edge(left, c, cellWidth, cellWidth / 2), Edge(top, r, cellHeight, cellHeight / 2), 100.0f);
        }
    }
}

void CGrid::ResetDistances()
{
    for (int32_t i = 0; i < cellCount; ++i) {
        // Blocked cells are negative and stay. Distances left behind would look occupied to the
        // next flood, which enters only cells of 0.
        if (cells[i] > 0)
            cells[i] = 0;
    }
}

bool CGrid::ComputePath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal)
{
    CellQueue_Clear();
    // Comes before the division, so that the cell numbers below lie within the grid.
    if (!Inside(xstart, ystart) || !Inside(xgoal, ygoal))
        return false;
    const int32_t start = Index(static_cast<int32_t>(CellOf(xstart, left, cellWidth)),
                                static_cast<int32_t>(CellOf(ystart, top, cellHeight)));
    const int32_t goal = Index(static_cast<int32_t>(CellOf(xgoal, left, cellWidth)),
                               static_cast<int32_t>(CellOf(ygoal, top, cellHeight)));
    // The flood writes 1 into the start cell without looking, which would lose a block there.
    if (cells[start] < 0 || cells[goal] < 0)
        return false;
    const bool found = Flood(start, goal, diagonal);
    if (found) {
        // The path is touched only once a way is known. It is built from the goal back and then
        // reversed. When start and goal share a cell, the walk adds nothing and the path has just
        // the two given points.
        path->ClearPoints();
        path->SetKind(0);
        path->SetClosed(false);
        path->AddPoint(static_cast<float>(xgoal), static_cast<float>(ygoal), 100.0f);
        WalkBack(path, start, goal, diagonal);
        path->AddPoint(static_cast<float>(xstart), static_cast<float>(ystart), 100.0f);
        path->Reverse();
    }
    // Needed after a failed search as well, since the flood has then numbered every cell it could
    // reach.
    ResetDistances();
    CellQueue_Clear();
    return found;
}

void CGrid::Draw() const
{
    if (!WorldHooks.drawRectangleColour)
        return;
    for (int32_t column = 0; column < columns; ++column) {
        for (int32_t row = 0; row < rows; ++row) {
            const uint32_t colour = cells[Index(column, row)] < 0 ? kBlockedColour : kFreeColour;
            // Uses the full far edges here, without the 1 taken off for collision tests.
            WorldHooks.drawRectangleColour(Edge(left, column, cellWidth), Edge(top, row, cellHeight),
                                           Edge(left, column + 1, cellWidth), Edge(top, row + 1, cellHeight), colour,
                                           colour, colour, colour, false);
        }
    }
}

// ---- the table ----

int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                          int32_t cellHeight)
{
    // The cell sizes are divisors later on, so 0 must not get through.
    if (columns <= 0 || rows <= 0 || cellWidth <= 0 || cellHeight <= 0) {
        ShowRuntimeError("mp_grid_create: the cell counts and sizes must be above 0.", false);
        return -1;
    }
    // Multiplied in 64 bits, before the constructor forms the same product in 32. A grid of 8192 x
    // 8192 is exactly the limit and still passes.
    if (static_cast<int64_t>(columns) * rows > kMotionGridMaxCells) {
        ShowRuntimeError("mp_grid_create: too many cells.", false);
        return -1;
    }
    auto* grid = new (std::nothrow) CGrid(left, top, columns, rows, cellWidth, cellHeight);
    if (!grid || !grid->Allocated()) {
        delete grid;
        ShowRuntimeError("mp_grid_create: out of memory for the cells.", false);
        return -1;
    }
    // The lowest free slot is reused, so the index of a destroyed grid can later name a new one.
    const auto empty = std::find(g_grids.begin(), g_grids.end(), nullptr);
    if (empty != g_grids.end()) {
        *empty = grid;
        return static_cast<int32_t>(empty - g_grids.begin());
    }
    g_grids.push_back(grid);
    return static_cast<int32_t>(g_grids.size() - 1);
}

CGrid* MotionGrid_Get(int32_t index)
{
    if (index < 0 || index >= static_cast<int32_t>(g_grids.size()))
        return nullptr;
    return g_grids[static_cast<size_t>(index)];
}

void MotionGrid_Destroy(int32_t index)
{
    if (CGrid* grid = MotionGrid_Get(index)) {
        delete grid;
        // The slot stays in the table as null, which keeps the other indices valid and makes a
        // second destroy do nothing.
        g_grids[static_cast<size_t>(index)] = nullptr;
    }
}

void MotionGrid_ClearAll(int32_t index)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->ClearAll();
}

void MotionGrid_ClearCell(int32_t index, int32_t column, int32_t row)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->SetCell(column, row, 0);
}

void MotionGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->ClearRectangle(x1, y1, x2, y2);
}

void MotionGrid_AddCell(int32_t index, int32_t column, int32_t row)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->SetCell(column, row, kBlocked);
}

int32_t MotionGrid_GetCell(int32_t index, int32_t column, int32_t row)
{
    const CGrid* grid = MotionGrid_Get(index);
    // An unknown grid reads as blocked, like a cell outside a grid.
    return grid ? grid->GetCell(column, row) : kBlocked;
}

void MotionGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->AddRectangle(x1, y1, x2, y2);
}

void MotionGrid_AddInstance(int32_t index, CInstance* instance, bool precise)
{
    if (CGrid* grid = MotionGrid_Get(index))
        grid->AddInstance(instance, precise);
}

bool MotionGrid_Path(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool diagonal)
{
    CGrid* grid = MotionGrid_Get(index);
    return grid && path && grid->ComputePath(path, xstart, ystart, xgoal, ygoal, diagonal);
}

void MotionGrid_Draw(int32_t index)
{
    if (const CGrid* grid = MotionGrid_Get(index))
        grid->Draw();
}

void MotionGrid_ToDsGrid(int32_t index, int32_t dsGrid)
{
    const CGrid* grid = MotionGrid_Get(index);
    // Taken before the slot table is fetched and held until return, so it covers both the lookup
    // and the copying.
    DsMutexLock hold;
    int32_t count = 0;
    CDS_Grid** slots = DsGrid_GetSlots(&count);
    CDS_Grid* destination = dsGrid >= 0 && dsGrid < count && slots ? slots[dsGrid] : nullptr;
    if (!grid || !destination) {
        ShowRuntimeError("Invalid source or destination grid", false);
        return;
    }
    // The sizes must match exactly; nothing is copied otherwise.
    if (destination->Width() != grid->columns || destination->Height() != grid->rows) {
        ShowRuntimeError("Error, grid sizes do not match (mp_grid_to_ds_grid) ", false);
        return;
    }
    for (int32_t row = 0; row < grid->rows; ++row) {
        for (int32_t column = 0; column < grid->columns; ++column) {
            ScriptValue value;
            // Blocked cells arrive as -1 and free ones as 0.
            SetReal(&value, grid->GetCell(column, row));
            destination->SetCell(column, row, &value);
        }
    }
}

int32_t MotionGrid_Count()
{
    // Counts live grids only; the table itself may be longer because of its null slots.
    return static_cast<int32_t>(std::count_if(g_grids.begin(), g_grids.end(), [](CGrid* g) { return g != nullptr; }));
}

void MotionGrid_FreeAll()
{
    for (CGrid*& grid : g_grids) {
        delete grid;
        grid = nullptr;
    }
    // Swapping with an empty vector also gives the table's memory back. Indices start at 0 again
    // afterwards.
    std::vector<CGrid*>().swap(g_grids);
}
