// Grid cells, regions, disks, statistics, searches, the row sort and the shuffle.
#include "CDS_Grid.h"

#include "ArgGetters.h"
#include "Console.h"
#include "DsTextForm.h"
#include "DsValue.h"
#include "GarbageCollector.h"
#include "MemoryManager.h"
#include "Random.h"
#include "RefString.h"
#include "ValueConvert.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

// Keeps a two-dimensional table of script values in one block, stored row after row, and runs the
// cell, region, disk, search and sort operations on it. SetSize is the base of the sizing paths,
// and a grid with a zero side has a null m_cells, which loops must allow for. Region and disk
// operations share two scan macros that clip to the grid and run a body per cell, column by
// column. Writes go through DsCellApply or DsStore so that old contents are given up properly,
// while sorting and shuffling only move values around. The flag here switches the mixed-type
// detection of the maximum and minimum scans.
bool DsGridChecksEnabled = true;

namespace {

// Bounds are inclusive on both ends; a low bound above its high bound means there is nothing to
// visit.
struct Span {
    int32_t x0, x1, y0, y1;
};

// Corners may come in either order. With width 10, x from 12 to -3 becomes 0 to 9, while 12 to 15
// becomes 12 to 9 and is therefore empty.
Span ClampRect(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t width, int32_t height)
{
    return {std::max(std::min(x1, x2), 0), std::min(std::max(x1, x2), width - 1), std::max(std::min(y1, y2), 0),
            std::min(std::max(y1, y2), height - 1)};
}

// floor(c - r) .. ceil(c + r) cut to 0 .. size - 1 (a NaN bound takes the edge).
void DiskRange(double c, double r, int32_t size, int32_t* lo, int32_t* hi)
{
    // The bounds are compared as doubles before the casts, since converting an out-of-range double
    // to int32_t is undefined. For c = 5, r = 2.5 and size 6 the range is 2 to 5. A disk past
    // either edge gives lo = size or hi = -1, an empty range.
    const double a = std::floor(c - r);
    const double b = std::ceil(c + r);
    *lo = a > 0 ? (a < size ? static_cast<int32_t>(a) : size) : 0;
    *hi = b < size - 1 ? (b > -1 ? static_cast<int32_t>(b) : -1) : size - 1;
}

double AsNumber(const ScriptValue* value)
{
    return value->kind == VALUE_NUMBER ? value->real : ValueToReal(value);
}

} // namespace

// Combines a value into a cell in place. Adding joins two strings and sums two non-strings, but
// when just one side is a string the value replaces the cell: 3 plus "a" becomes "a", and "a" plus
// 3 becomes 3. Multiplying leaves the cell alone if either side is a string. An unknown mode does
// nothing.
void DsCellApply(int32_t mode, ScriptValue* cell, const ScriptValue* value)
{
    switch (mode) {
    case kDsCellSet:
        DsStore(cell, value);
        break;
    case kDsCellAdd: {
        const bool cellText = cell->kind == VALUE_STRING;
        const bool valueText = value->kind == VALUE_STRING;
        if (cellText && valueText) {
            // The whole joined text is kept, however long.
            char* joined = ConcatStrings(ValueStringOrEmpty(cell), ValueStringOrEmpty(value));
            AssignCString(cell, joined ? joined : "");
            MEM_FREE(joined);
        } else if (cellText || valueText) {
            DsStore(cell, value);
        } else {
            // The old number has to be read before DsRelease gives up the cell's content.
            const double sum = AsNumber(cell) + AsNumber(value);
            DsRelease(cell);
            SetReal(cell, sum);
        }
        break;
    }
    case kDsCellMultiply: {
        if (cell->kind == VALUE_STRING || value->kind == VALUE_STRING)
            break;
        const double product = AsNumber(cell) * AsNumber(value);
        DsRelease(cell);
        SetReal(cell, product);
        break;
    }
    default:
        break;
    }
}

// SetSize frees a non-null m_cells, so the members must already hold their initial values when
// this body runs. A refused size is not reported.
CDS_Grid::CDS_Grid(int32_t width, int32_t height)
{
    SetSize(width, height);
}

bool CDS_Grid::SizeAllowed(int32_t width, int32_t height)
{
    // The product is taken in 64 bits: 100000 by 100000 would overflow 32 bits and could pass as a
    // small number. Zero sides are allowed.
    return width >= 0 && height >= 0 && static_cast<int64_t>(width) * height <= kDsGridMaxCells;
}

// Discards the old contents and starts with fresh cells; Resize is the call that keeps them. A
// refused size changes nothing.
bool CDS_Grid::SetSize(int32_t width, int32_t height)
{
    if (!SizeAllowed(width, height))
        return false;
    // The old cell count has to be taken before the sides are overwritten, because the old block
    // is freed by it.
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    if (m_cells)
        DsFreeValues(m_cells, static_cast<int32_t>(cells));
    m_cells = nullptr;
    m_width = width;
    m_height = height;
    // With a zero side m_cells stays null.
    if (width > 0 && height > 0)
        m_cells = DsGrowValues(nullptr, 0, width * height);
    return true;
}

// Keeps the cells that both sizes share: going from 3 by 2 to 2 by 4 keeps columns 0 and 1 of rows
// 0 and 1.
bool CDS_Grid::Resize(int32_t width, int32_t height)
{
    if (!SizeAllowed(width, height))
        return false;
    ScriptValue* old = m_cells;
    const int32_t oldWidth = m_width;
    const int32_t oldHeight = m_height;
    // Detaches the old block so that SetSize does not free it before its cells are copied. The
    // size was already accepted above, so SetSize cannot refuse it here and lose the grid.
    m_cells = nullptr;
    m_width = 0;
    m_height = 0;
    SetSize(width, height);
    // Copied by coordinate because the row length changes the index: cell (1, 1) sits at 4 in a
    // grid 3 wide but at 3 in one 2 wide.
    for (int32_t x = 0; m_cells && old && x < std::min(width, oldWidth); ++x)
        for (int32_t y = 0; y < std::min(height, oldHeight); ++y)
            DsStore(Cell(x, y), &old[static_cast<int64_t>(y) * oldWidth + x]);
    if (old)
        DsFreeValues(old, oldWidth * oldHeight);
    return true;
}

void CDS_Grid::Assign(const CDS_Grid* source)
{
    // SetSize would free the very cells that are about to be copied.
    if (source == this)
        return;
    SetSize(source->m_width, source->m_height);
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < cells && m_cells; ++i)
        DsStore(&m_cells[i], &source->m_cells[i]);
}

void CDS_Grid::Clear(const ScriptValue* value)
{
    if (!m_cells)
        return;
    for (int32_t x = 0; x < m_width; ++x)
        for (int32_t y = 0; y < m_height; ++y)
            DsStore(Cell(x, y), value);
}

// Does no range check of its own; ApplyToCell is the variant that tests the position and reports a
// bad one.
void CDS_Grid::SetCell(int32_t x, int32_t y, const ScriptValue* value)
{
    DsStore(Cell(x, y), value);
}

// The handle serves only to name the grid in the message; a write outside the grid is reported and
// dropped.
void CDS_Grid::ApplyToCell(int32_t handle, int32_t mode, int32_t x, int32_t y, const ScriptValue* value)
{
    if (!Inside(x, y)) {
        OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y,
                              m_width, m_height);
        return;
    }
    DsCellApply(mode, Cell(x, y), value);
}

// Visits the cells of a rectangle or a disk in scan order until visit answers true.
#define DS_SCAN_RECT(x1, y1, x2, y2, body)                                                                         \
    do {                                                                                                           \
        const Span s_ = ClampRect(x1, y1, x2, y2, m_width, m_height);                                              \
        for (int32_t cx = s_.x0; cx <= s_.x1 && s_.y0 <= s_.y1; ++cx)                                              \
            for (int32_t cy = s_.y0; cy <= s_.y1; ++cy) {                                                          \
                ScriptValue* cell = Cell(cx, cy);                                                                  \
                body                                                                                               \
            }                                                                                                      \
    } while (0)

// The body is pasted in as text and sees cx, cy and cell; it must not contain a comma outside
// parentheses, or the preprocessor splits it. The other arguments are evaluated repeatedly, so
// they must have no side effects. A cell counts by its integer position: radius 1 around (2, 2)
// visits it and its four direct neighbours, but not (1, 1), whose squared distance is 2. The
// negated test also skips cells when a NaN is involved.
#define DS_SCAN_DISK(px, py, pr, body)                                                                             \
    do {                                                                                                           \
        int32_t i0_, i1_, j0_, j1_;                                                                                \
        DiskRange(px, pr, m_width, &i0_, &i1_);                                                                    \
        DiskRange(py, pr, m_height, &j0_, &j1_);                                                                   \
        for (int32_t cx = i0_; cx <= i1_ && j0_ <= j1_; ++cx)                                                      \
            for (int32_t cy = j0_; cy <= j1_; ++cy) {                                                              \
                if (!((pr) * (pr) >= (cx - (px)) * (cx - (px)) + (cy - (py)) * (cy - (py))))                       \
                    continue;                                                                                      \
                ScriptValue* cell = Cell(cx, cy);                                                                  \
                body                                                                                               \
            }                                                                                                      \
    } while (0)

void CDS_Grid::ApplyToRegion(int32_t mode, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* value)
{
    DS_SCAN_RECT(x1, y1, x2, y2, { DsCellApply(mode, cell, value); });
}

void CDS_Grid::ApplyToDisk(int32_t mode, double x, double y, double r, const ScriptValue* value)
{
    DS_SCAN_DISK(x, y, r, { DsCellApply(mode, cell, value); });
}

// Applies a source rectangle to this grid with its top left corner at (x, y). The source may be
// this same grid, which decides the scan direction and the copying below. Coordinates are held in
// 64 bits so that extreme offsets do not overflow.
void CDS_Grid::ApplyGridRegion(int32_t mode, const CDS_Grid* source, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                               int32_t x, int32_t y)
{
    int64_t sx0 = std::max(std::min(x1, x2), 0);
    int64_t sx1 = std::min(std::max(x1, x2), source->m_width - 1);
    int64_t sy0 = std::max(std::min(y1, y2), 0);
    int64_t sy1 = std::min(std::max(y1, y2), source->m_height - 1);
    int64_t dx = x;
    int64_t dy = y;
    // A target left of the grid cuts the same number of columns off the source: with x = -2 and
    // source columns 0 to 4, column 2 lands on column 0.
    if (dx < 0) {
        sx0 -= dx;
        dx = 0;
    }
    if (dy < 0) {
        sy0 -= dy;
        dy = 0;
    }
    // Cuts what would run past the right edge: in a grid 10 wide, source columns 0 to 4 placed at
    // 8 shrink to 0 and 1. A target wholly past the edge makes sx1 smaller than sx0 and ends at
    // the test below.
    if (sx1 - sx0 + dx > m_width - 1)
        sx1 = sx0 + m_width - dx - 1;
    if (sy1 - sy0 + dy > m_height - 1)
        sy1 = sy0 + m_height - dy - 1;
    if (sx0 > sx1 || sy0 > sy1)
        return;
    // When the target starts further along than the source, the walk goes from the far end. In an
    // overlapping move within one grid each cell is then read before it is overwritten.
    const bool xDown = sx0 < dx;
    const bool yDown = sy0 < dy;
    for (int64_t i = 0; i <= sx1 - sx0; ++i) {
        const int64_t sx = xDown ? sx1 - i : sx0 + i;
        for (int64_t j = 0; j <= sy1 - sy0; ++j) {
            const int64_t sy = yDown ? sy1 - j : sy0 + j;
            const int64_t tx = sx - sx0 + dx;
            const int64_t ty = sy - sy0 + dy;
            if (sx < 0 || sx >= source->m_width || sy < 0 || sy >= source->m_height || tx >= m_width ||
                ty >= m_height)
                continue;
            const auto* from = source->Cell(static_cast<int32_t>(sx), static_cast<int32_t>(sy));
            // Works on a copy because source and target can be the same cell, whose content
            // DsCellApply may release before it is done with the value.
            ScriptValue value;
            CopyValue(&value, from);
            DsCellApply(mode, Cell(static_cast<int32_t>(tx), static_cast<int32_t>(ty)), &value);
            DsRelease(&value);
        }
    }
}

// Converts each visited cell to a number, whereas GetDiskSum skips cells that are not
// VALUE_NUMBER. An empty region sums to 0.
void CDS_Grid::GetSum(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    double sum = 0.0;
    DS_SCAN_RECT(x1, y1, x2, y2, { sum += ArgAsReal(cell, 0); });
    DsRelease(result);
    SetReal(result, sum);
}

namespace {

void SetMean(ScriptValue* result, double sum, int64_t count)
{
    // With nothing counted the mean is 0, which avoids a division by zero.
    DsRelease(result);
    SetReal(result, count > 0 ? sum / static_cast<double>(count) : 0.0);
}

// The running best of a maximum (sign 1) or minimum (-1) scan.
struct Selection {
    int32_t sign;
    const ScriptValue* best = nullptr;
    bool mixed = false;
    // The first cell offered is taken without a comparison, and a tie keeps the earlier one. best
    // points into the grid, so Finish has to run before the cells change.
    void Offer(const ScriptValue* cell)
    {
        if (!best) {
            best = cell;
            return;
        }
        // Compares with the current best only; one string against one non-string is enough to set
        // the flag for the rest of the scan.
        if (DsGridChecksEnabled && ((best->kind == VALUE_STRING) != (cell->kind == VALUE_STRING)))
            mixed = true;
        const int32_t c = DsCompare(best, cell);
        if (sign > 0 ? c < 0 : c > 0)
            best = cell;
    }
    // If no cell was visited the result keeps whatever it held before.
    void Finish(ScriptValue* result, const char* warning) const
    {
        if (best)
            DsStore(result, best);
        if (mixed)
            OutputConsole->Output("%s", warning);
    }
};

const char* const kMaxWarning = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const char* const kMinWarning = "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n";
const char* const kDiskMinWarning =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

} // namespace

// Cells that are not VALUE_NUMBER are left out of both sum and count, so 2, 4 and "x" average to
// 3.
void CDS_Grid::GetMean(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    double sum = 0.0;
    int64_t count = 0;
    DS_SCAN_RECT(x1, y1, x2, y2, {
        if (cell->kind == VALUE_NUMBER) {
            sum += cell->real;
            ++count;
        }
    });
    SetMean(result, sum, count);
}

void CDS_Grid::GetMax(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Selection s{1};
    DS_SCAN_RECT(x1, y1, x2, y2, { s.Offer(cell); });
    s.Finish(result, kMaxWarning);
}

void CDS_Grid::GetMin(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2) const
{
    Selection s{-1};
    DS_SCAN_RECT(x1, y1, x2, y2, { s.Offer(cell); });
    s.Finish(result, kMinWarning);
}

void CDS_Grid::GetDiskSum(ScriptValue* result, double x, double y, double r) const
{
    double sum = 0.0;
    DS_SCAN_DISK(x, y, r, {
        if (cell->kind == VALUE_NUMBER)
            sum += cell->real;
    });
    DsRelease(result);
    SetReal(result, sum);
}

void CDS_Grid::GetDiskMean(ScriptValue* result, double x, double y, double r) const
{
    double sum = 0.0;
    int64_t count = 0;
    DS_SCAN_DISK(x, y, r, {
        if (cell->kind == VALUE_NUMBER) {
            sum += cell->real;
            ++count;
        }
    });
    SetMean(result, sum, count);
}

void CDS_Grid::GetDiskMax(ScriptValue* result, double x, double y, double r) const
{
    Selection s{1};
    DS_SCAN_DISK(x, y, r, { s.Offer(cell); });
    s.Finish(result, kMaxWarning);
}

void CDS_Grid::GetDiskMin(ScriptValue* result, double x, double y, double r) const
{
    Selection s{-1};
    DS_SCAN_DISK(x, y, r, { s.Offer(cell); });
    s.Finish(result, kDiskMinWarning);
}

namespace {

// what: 0 exists (1 when found), 1 the x, 2 the y.
void SearchResult(ScriptValue* result, int32_t what, bool found, int32_t x, int32_t y)
{
    // The result's old content is released before the new number is set; a failed position search
    // answers -1, which no cell can have.
    DsRelease(result);
    if (what == 0)
        SetReal(result, found ? 1.0 : 0.0);
    else
        SetReal(result, !found ? -1.0 : what == 1 ? x : y);
}

} // namespace

// The scan does not stop at a match; found_ keeps the first one, which has the lowest x and,
// within that column, the lowest y. The macro relies on the names result and v in the calling
// method.
#define DS_SEARCH(SCAN, what, ...)                                                                                 \
    do {                                                                                                           \
        bool found_ = false;                                                                                       \
        int32_t fx_ = 0, fy_ = 0;                                                                                  \
        SCAN(__VA_ARGS__, {                                                                                        \
            if (!found_ && DsEqual(cell, v)) {                                                                     \
                found_ = true;                                                                                     \
                fx_ = cx;                                                                                          \
                fy_ = cy;                                                                                          \
            }                                                                                                      \
        });                                                                                                        \
        SearchResult(result, what, found_, fx_, fy_);                                                              \
    } while (0)

void CDS_Grid::ValueExists(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                           const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_RECT, 0, x1, y1, x2, y2);
}

void CDS_Grid::ValueX(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_RECT, 1, x1, y1, x2, y2);
}

// Scans in the same order as ValueX, so the same rectangle and value give the two coordinates of
// one cell. With matches at (1, 3) and (2, 0) the answers are 1 and 3.
void CDS_Grid::ValueY(ScriptValue* result, int32_t x1, int32_t y1, int32_t x2, int32_t y2, const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_RECT, 2, x1, y1, x2, y2);
}

void CDS_Grid::ValueDiskExists(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_DISK, 0, x, y, r);
}

void CDS_Grid::ValueDiskX(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_DISK, 1, x, y, r);
}

void CDS_Grid::ValueDiskY(ScriptValue* result, double x, double y, double r, const ScriptValue* v) const
{
    DS_SEARCH(DS_SCAN_DISK, 2, x, y, r);
}

namespace {

// A merge sort: any comparison, however inconsistent, ends in a permutation.
template <class Less>
void MergeSort(std::vector<int32_t>& items, std::vector<int32_t>& scratch, size_t lo, size_t hi, Less less)
{
    // The range is half-open, lo included and hi not, and scratch must be as long as items.
    if (hi - lo < 2)
        return;
    const size_t mid = lo + (hi - lo) / 2;
    MergeSort(items, scratch, lo, mid, less);
    MergeSort(items, scratch, mid, hi, less);
    size_t a = lo, b = mid, out = lo;
    // The right item goes first only if it is strictly less, so equal items keep their order.
    while (a < mid && b < hi)
        scratch[out++] = less(items[b], items[a]) ? items[b++] : items[a++];
    while (a < mid)
        scratch[out++] = items[a++];
    while (b < hi)
        scratch[out++] = items[b++];
    std::copy(scratch.begin() + static_cast<std::ptrdiff_t>(lo), scratch.begin() + static_cast<std::ptrdiff_t>(hi),
              items.begin() + static_cast<std::ptrdiff_t>(lo));
}

} // namespace

// A negative sign reverses the order, yet rows that compare equal keep their sequence either way.
// A bad column or fewer than two rows leaves the grid as it is.
void CDS_Grid::Sort(int32_t column, int32_t sign)
{
    if (column < 0 || column >= m_width || m_height < 2)
        return;
    std::vector<int32_t> rows(static_cast<size_t>(m_height));
    for (int32_t r = 0; r < m_height; ++r)
        rows[static_cast<size_t>(r)] = r;
    std::vector<int32_t> scratch(rows.size());
    // Only row numbers are sorted, and rows[r] ends up naming the old row that belongs at r:
    // column values 30, 10, 20 in ascending order give 1, 2, 0.
    MergeSort(rows, scratch, 0, rows.size(),
              [&](int32_t a, int32_t b) { return sign * DsCompare(Cell(column, a), Cell(column, b)) < 0; });
    // Rows move raw through one copy of all cells.
    const size_t rowBytes = sizeof(ScriptValue) * static_cast<size_t>(m_width);
    // The copy is needed because writing a row in place would destroy one still to be moved. No
    // CopyValue or DsRelease is involved: rows is a permutation, so each value ends up in exactly
    // one cell again.
    std::vector<ScriptValue> copy(m_cells, m_cells + static_cast<int64_t>(m_width) * m_height);
    for (int32_t r = 0; r < m_height; ++r)
        std::memcpy(static_cast<void*>(Cell(0, r)), &copy[static_cast<size_t>(rows[static_cast<size_t>(r)]) * m_width],
                    rowBytes);
}

void CDS_Grid::Shuffle()
{
    // Eight random swaps per cell, so a 2 by 3 grid does 48. An empty grid has no steps and never
    // asks Random_Below for a number below 0.
    const int64_t steps = static_cast<int64_t>(m_width) * m_height * 8;
    for (int64_t s = 0; s < steps; ++s) {
        // The order of the four draws decides which cells a given random sequence swaps; changing
        // it changes the outcome.
        const auto x1 = static_cast<int32_t>(Random_Below(m_width));
        const auto x2 = static_cast<int32_t>(Random_Below(m_width));
        const auto y1 = static_cast<int32_t>(Random_Below(m_height));
        const auto y2 = static_cast<int32_t>(Random_Below(m_height));
        if (x1 != x2 || y1 != y2)
            std::swap(*Cell(x1, y1), *Cell(x2, y2));
    }
}

// Writes header, width, height and then the cells column by column; ReadFromString depends on this
// exact order.
char* CDS_Grid::WriteToString() const
{
    DsTextWriter writer(kDsHeaderGrid);
    writer.WriteInteger(m_width);
    writer.WriteInteger(m_height);
    for (int32_t x = 0; m_cells && x < m_width; ++x)
        for (int32_t y = 0; y < m_height; ++y)
            writer.WriteValue(Cell(x, y));
    return writer.Finish();
}

// Reads into a separate grid and swaps at the end, so text that is refused part way leaves this
// grid as it was.
bool CDS_Grid::ReadFromString(const char* text, bool legacy)
{
    DsTextReader reader(text);
    const int32_t header = reader.ReadInteger();
    if (!DsHeaderAccepted(header, kDsHeaderGrid))
        return false;
    // The caller's legacy flag overrides the header; otherwise an accepted header other than the
    // current one selects the older layout.
    const DsLayout layout = legacy ? DsLayout::Legacy : header == kDsHeaderGrid ? DsLayout::Current : DsLayout::Older;
    const int32_t width = reader.ReadInteger();
    const int32_t height = reader.ReadInteger();
    // Bounds the stated size by the text that remains before allocating for it: with 400 left, at
    // most 100 cells are accepted.
    if (width < 0 || height < 0 || static_cast<int64_t>(width) * height > reader.Left() / 4)
        return false;
    CDS_Grid read(width, height);
    for (int32_t x = 0; read.m_cells && x < width; ++x)
        for (int32_t y = 0; y < height; ++y)
            if (!reader.ReadValue(read.Cell(x, y), layout))
                return false;
    // Hands the old block and its sides to read together, so its cell count still fits the block.
    std::swap(m_cells, read.m_cells);
    std::swap(m_width, read.m_width);
    std::swap(m_height, read.m_height);
    return true;
}

// Reports each cell to the collector. There is no null test: a zero side makes the count 0, so
// sides and m_cells must be kept in step.
void CDS_Grid::GatherGCRefs(GCGeneration* generation) const
{
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < cells; ++i)
        GC_PushGray(&m_cells[i], generation);
}

void CDS_Grid::MarkGCRefs(uint32_t* bitmap, int32_t size) const
{
    const int64_t cells = static_cast<int64_t>(m_width) * m_height;
    for (int64_t i = 0; i < cells; ++i)
        GC_MarkValue(&m_cells[i], bitmap, size);
}
