// Motion-planning grids: cells laid over part of a room, blocked by hand, by
// rectangles or by instances, and a breadth-first search that writes the way
// through the free cells into a path resource. Scripts hold grids by their index
// into one program-wide table.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

// Cells at or above this count are refused: the cells and the search queue must
// both fit, and columns x rows must not overflow on the way.
constexpr int64_t kMotionGridMaxCells = int64_t{1} << 26;

class CGrid {
public:
    CGrid(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth, int32_t cellHeight);
    virtual ~CGrid();
    CGrid(const CGrid&) = delete;
    CGrid& operator=(const CGrid&) = delete;

    // False when the cells could not be had; the grid is then unusable.
    bool Allocated() const { return cells != nullptr; }

    void ClearAll();
    void AddRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void ClearRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void AddInstance(CInstance* instance, bool precise);
    // -1 outside the grid.
    int32_t GetCell(int32_t column, int32_t row) const;
    void SetCell(int32_t column, int32_t row, int32_t value);
    // True when a way was found and written into the path; the path is left as it
    // was otherwise. Every cell holds 0 or -1 again afterwards.
    bool ComputePath(CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal, bool diagonal);
    void Draw() const;

    int32_t left;
    int32_t top;
    int32_t cellWidth;
    int32_t cellHeight;
    int32_t columns;
    int32_t rows;
    int32_t* cells = nullptr; // column-major: (column, row) at column * rows + row
    int32_t cellCount;

private:
    void FillRange(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t value);
    bool Inside(int32_t x, int32_t y) const;
    int32_t Index(int32_t column, int32_t row) const { return column * rows + row; }
    bool Flood(int32_t start, int32_t goal, bool diagonal);
    void WalkBack(CPath* path, int32_t start, int32_t goal, bool diagonal) const;
    void ResetDistances();
};

// -1 with a message for sizes or counts of 0 or less, too many cells, or cells
// that cannot be had.
int32_t MotionGrid_Create(int32_t left, int32_t top, int32_t columns, int32_t rows, int32_t cellWidth,
                          int32_t cellHeight);
// The grid of an index, null for an index outside the table or an empty slot.
CGrid* MotionGrid_Get(int32_t index);
void MotionGrid_Destroy(int32_t index);
void MotionGrid_ClearAll(int32_t index);
void MotionGrid_ClearCell(int32_t index, int32_t column, int32_t row);
void MotionGrid_ClearRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddCell(int32_t index, int32_t column, int32_t row);
int32_t MotionGrid_GetCell(int32_t index, int32_t column, int32_t row);
void MotionGrid_AddRectangle(int32_t index, int32_t x1, int32_t y1, int32_t x2, int32_t y2);
void MotionGrid_AddInstance(int32_t index, CInstance* instance, bool precise);
bool MotionGrid_Path(int32_t index, CPath* path, int32_t xstart, int32_t ystart, int32_t xgoal, int32_t ygoal,
                     bool diagonal);
void MotionGrid_Draw(int32_t index);
// Reports its own errors (an unknown grid on either side, or sizes that differ).
void MotionGrid_ToDsGrid(int32_t index, int32_t dsGrid);
int32_t MotionGrid_Count();
void MotionGrid_FreeAll();

// The search queue: a ring of cell indices that doubles, in order, when full.
void CellQueue_Clear();
void CellQueue_Push(int32_t cell);
int32_t CellQueue_Pop();
int32_t CellQueue_Capacity();

// The grid, path and potential-field built-ins, in the game group's order.
void RegisterMotionPlanningBuiltins();
