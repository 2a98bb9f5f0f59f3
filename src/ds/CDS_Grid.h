// The grid behind grid handles: width x height cells, cell (x, y) at
// y * width + x. Regions and disks are clamped to the grid and scanned with x
// outer and y inner, both ascending.
#pragma once

#include "ScriptValue.h"

#include <cstdint>

struct GCGeneration;

// Cell operations of the region, disk and cell built-ins.
enum DsCellOp : int32_t {
    kDsCellSet = 1,
    kDsCellAdd = 2,
    kDsCellMultiply = 3,
};

// The most cells a grid may hold (2 GiB of cells); larger sizes are refused.
constexpr int64_t kDsGridMaxCells = (int64_t{1} << 31) / 16;

// Whether the runner's checked mode is on (it is at start): the mixed-kind
// warnings of the minimum and maximum print only then.
extern bool DsGridChecksEnabled;

class CDS_Grid {
public:
    // A refused size makes a 0 x 0 grid.
    CDS_Grid(int32_t width, int32_t height);
    ~CDS_Grid() { SetSize(0, 0); }
    CDS_Grid(const CDS_Grid&) = delete;
    CDS_Grid& operator=(const CDS_Grid&) = delete;

    static bool SizeAllowed(int32_t width, int32_t height);

    // Every cell released; the new cells are the number 0. False (and no
    // change) for a negative size or one beyond kDsGridMaxCells.
    bool SetSize(int32_t width, int32_t height);
    // Keeps the cells inside both sizes; false and no change for a refused size.
    bool Resize(int32_t width, int32_t height);
    void Assign(const CDS_Grid* source);
    void Clear(const ScriptValue* value);
    // No bounds test: the caller keeps x and y inside.
    void SetCell(int32_t x, int32_t y, const ScriptValue* value);
    ScriptValue* Cell(int32_t x, int32_t y) const { return &m_cells[static_cast<int64_t>(y) * m_width + x]; }
    bool Inside(int32_t x, int32_t y) const { return x >= 0 && x < m_width && y >= 0 && y < m_height; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

    // Out of range: "Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n"
    // on the release console, nothing changes.
    void ApplyToCell(int32_t handle, int32_t mode, int32_t x, int32_t y, const ScriptValue* value);
    void ApplyToRegion(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value);
    void ApplyToDisk(int32_t mode, double x, double y, double r, const ScriptValue* value);
    void ApplyGridRegion(int32_t mode, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                         int32_t x, int32_t y);

    void GetSum(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMean(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMax(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetMin(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const;
    void GetDiskSum(ScriptValue* result, double x, double y, double r) const;
    void GetDiskMean(ScriptValue* result, double x, double y, double r) const;
    void GetDiskMax(ScriptValue* result, double x, double y, double r) const;
    void GetDiskMin(ScriptValue* result, double x, double y, double r) const;
    void ValueExists(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* v) const;
    void ValueX(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* v) const;
    void ValueY(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* v) const;
    void ValueDiskExists(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const;
    void ValueDiskX(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const;
    void ValueDiskY(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const;

    // sign 1 ascending, -1 descending; a column outside the grid changes nothing.
    void Sort(int32_t column, int32_t sign);
    void Shuffle();

    char* WriteToString() const;
    bool ReadFromString(const char* text, bool legacy);
    void GatherGCRefs(GCGeneration* generation) const;
    void MarkGCRefs(uint32_t* bitmap, int32_t size) const;

private:
    ScriptValue* m_cells = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
};

// The cell operation of a mode on one value.
void DsCellApply(int32_t mode, ScriptValue* cell, const ScriptValue* value);
