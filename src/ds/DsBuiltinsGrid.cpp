// The ds_grid_* built-ins, and the unchecked ds_grid_get/ds_grid_set that the
// runner binds while its checked mode is off. Main thread only, no lock.
#include "CDS_Grid.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DataStructures.h"
#include "DsBuiltinSupport.h"

namespace {

// Translates script arguments into CDS_Grid calls. A built-in looks up the grid of argument 0,
// reads the others by fixed position and lets the grid do the work; shared helpers take a mode or
// a member function pointer, so the variants differ only in what they pass. A missing grid is
// reported and ends the call, except in the unchecked pair, which stays silent. The table binds
// script names to functions, and DsGrid_SetBoundsChecks swaps the get and set entries at run time.
CDS_Grid* GridArg(ScriptValue* args)
{
    return DsArg(DsGrids, args, 0);
}

// Takes the size from the grid, so a caller must have found the grid first; the handle serves only
// the message.
void OutOfBounds(int32_t handle, int32_t x, int32_t y, const CDS_Grid* grid)
{
    OutputConsole->Output("Grid %d, index out of bounds writing [%d,%d] - size is [%d,%d]\n", handle, x, y,
                          grid->Width(), grid->Height());
}

// The cell (arg1, arg2) of the grid of arg0; null after the report or the line.
ScriptValue* CheckedCell(ScriptValue* args)
{
    const int32_t handle = ArgAsInt32(args, 0);
    CDS_Grid* grid = DsGrids.Get(handle);
    if (!grid) {
        DsReportMissing();
        return nullptr;
    }
    const int32_t x = ArgAsInt32(args, 1);
    const int32_t y = ArgAsInt32(args, 2);
    if (!grid->Inside(x, y)) {
        OutOfBounds(handle, x, y, grid);
        return nullptr;
    }
    return grid->Cell(x, y);
}

// The number from DsGrid_Create goes back as the handle. Width and height are passed on as given,
// with no range check here.
DS_BUILTIN(F_DsGridCreate)
{
    const int32_t width = ArgAsInt32(args, 0);
    const int32_t height = ArgAsInt32(args, 1);
    DsReturnNumber(result, DsGrid_Create(width, height));
}

DS_BUILTIN(F_DsGridDestroy)
{
    // Take removes the grid from its slot, so the handle stops naming it before the delete. After
    // a bad handle the delete gets null and does nothing.
    CDS_Grid* grid = DsGrids.Take(ArgAsInt32(args, 0));
    if (!grid)
        DsReportMissing();
    delete grid;
}

DS_BUILTIN(F_DsGridCopy)
{
    // Argument 0 is the target and argument 1 the source. With both missing, just the target is
    // reported.
    CDS_Grid* destination = GridArg(args);
    if (!destination)
        return;
    if (CDS_Grid* source = DsArg(DsGrids, args, 1))
        destination->Assign(source);
}

DS_BUILTIN(F_DsGridResize)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Resize(ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

DS_BUILTIN(F_DsGridWidth)
{
    // Set first, so that a missing grid yields 0 instead of whatever the result held; the height
    // does the same.
    DsReturnNumber(result, 0.0);
    if (CDS_Grid* grid = GridArg(args))
        DsReturnNumber(result, grid->Width());
}

DS_BUILTIN(F_DsGridHeight)
{
    DsReturnNumber(result, 0.0);
    if (CDS_Grid* grid = GridArg(args))
        DsReturnNumber(result, grid->Height());
}

DS_BUILTIN(F_DsGridClear)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Clear(&args[1]);
}

DS_BUILTIN(F_DsGridSet)
{
    if (ScriptValue* cell = CheckedCell(args))
        DsStore(cell, &args[3]);
}

// Returns the new value: with 4 in the cell and 9 given, cell and result both become 9. A bad cell
// leaves the result alone.
DS_BUILTIN(F_DsGridSetPre)
{
    if (ScriptValue* cell = CheckedCell(args)) {
        DsStore(cell, &args[3]);
        DsStore(result, &args[3]);
    }
}

DS_BUILTIN(F_DsGridSetPost)
{
    if (ScriptValue* cell = CheckedCell(args)) {
        // The old value has to be copied out before the store: with 4 in the cell and 9 given, the
        // result is 4 and the cell 9.
        DsStore(result, cell);
        DsStore(cell, &args[3]);
    }
}

// Does not go through CheckedCell: the coordinates reach ApplyToCell untested, together with the
// handle.
void ApplyCell(ScriptValue* args, int32_t mode)
{
    const int32_t handle = ArgAsInt32(args, 0);
    CDS_Grid* grid = DsGrids.Get(handle);
    if (!grid) {
        DsReportMissing();
        return;
    }
    grid->ApplyToCell(handle, mode, ArgAsInt32(args, 1), ArgAsInt32(args, 2), &args[3]);
}

DS_BUILTIN(F_DsGridAdd)
{
    ApplyCell(args, kDsCellAdd);
}

DS_BUILTIN(F_DsGridMultiply)
{
    ApplyCell(args, kDsCellMultiply);
}

// The mode picks set, add or multiply. The operand is args[5], so the rows using this helper need
// six arguments.
void ApplyRegion(ScriptValue* args, int32_t mode)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ApplyToRegion(mode, ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                            ArgAsInt32(args, 4), &args[5]);
}

DS_BUILTIN(F_DsGridSetRegion)
{
    ApplyRegion(args, kDsCellSet);
}

DS_BUILTIN(F_DsGridAddRegion)
{
    ApplyRegion(args, kDsCellAdd);
}

DS_BUILTIN(F_DsGridMultiplyRegion)
{
    ApplyRegion(args, kDsCellMultiply);
}

// Arguments 1 to 3 are read as reals, so 2.5 reaches the grid as 2.5, where the region variant
// reads integers. The operand sits at args[4], one place earlier than for regions.
void ApplyDisk(ScriptValue* args, int32_t mode)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->ApplyToDisk(mode, ArgAsReal(args, 1), ArgAsReal(args, 2), ArgAsReal(args, 3), &args[4]);
}

DS_BUILTIN(F_DsGridSetDisk)
{
    ApplyDisk(args, kDsCellSet);
}

DS_BUILTIN(F_DsGridAddDisk)
{
    ApplyDisk(args, kDsCellAdd);
}

DS_BUILTIN(F_DsGridMultiplyDisk)
{
    ApplyDisk(args, kDsCellMultiply);
}

// Needs two existing grids, the target first. Nothing here keeps them apart, so ApplyGridRegion
// can be given one grid as both source and target.
void ApplyGridRegion(ScriptValue* args, int32_t mode)
{
    CDS_Grid* grid = GridArg(args);
    if (!grid)
        return;
    if (CDS_Grid* source = DsArg(DsGrids, args, 1))
        grid->ApplyGridRegion(mode, source, ArgAsInt32(args, 2), ArgAsInt32(args, 3), ArgAsInt32(args, 4),
                              ArgAsInt32(args, 5), ArgAsInt32(args, 6), ArgAsInt32(args, 7));
}

DS_BUILTIN(F_DsGridSetGridRegion)
{
    ApplyGridRegion(args, kDsCellSet);
}

DS_BUILTIN(F_DsGridAddGridRegion)
{
    ApplyGridRegion(args, kDsCellAdd);
}

DS_BUILTIN(F_DsGridMultiplyGridRegion)
{
    ApplyGridRegion(args, kDsCellMultiply);
}

DS_BUILTIN(F_DsGridGet)
{
    // Unlike in the setters, a null cell is not skipped but passed on, so DsCopyOut settles the
    // result for a bad cell too.
    ScriptValue* cell = CheckedCell(args);
    DsCopyOut(result, cell);
}

using RectStatistic = void (CDS_Grid::*)(ScriptValue*, int32_t, int32_t, int32_t, int32_t) const;
using DiskStatistic = void (CDS_Grid::*)(ScriptValue*, double, double, double) const;
using RectSearch = void (CDS_Grid::*)(ScriptValue*, int32_t, int32_t, int32_t, int32_t, const ScriptValue*) const;
using DiskSearch = void (CDS_Grid::*)(ScriptValue*, double, double, double, const ScriptValue*) const;

// Calls the statistic through a member pointer; the one-line built-ins below differ only in the
// method they name. With a missing grid the result is not written here.
void Rect(ScriptValue* result, ScriptValue* args, RectStatistic statistic)
{
    if (CDS_Grid* grid = GridArg(args))
        (grid->*statistic)(result, ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                           ArgAsInt32(args, 4));
}

void Disk(ScriptValue* result, ScriptValue* args, DiskStatistic statistic)
{
    if (CDS_Grid* grid = GridArg(args))
        (grid->*statistic)(result, ArgAsReal(args, 1), ArgAsReal(args, 2), ArgAsReal(args, 3));
}

// The sought value is args[5], after four integer bounds; DiskFind has it at args[4], after three
// reals.
void Search(ScriptValue* result, ScriptValue* args, RectSearch search)
{
    if (CDS_Grid* grid = GridArg(args))
        (grid->*search)(result, ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3), ArgAsInt32(args, 4),
                        &args[5]);
}

void DiskFind(ScriptValue* result, ScriptValue* args, DiskSearch search)
{
    if (CDS_Grid* grid = GridArg(args))
        (grid->*search)(result, ArgAsReal(args, 1), ArgAsReal(args, 2), ArgAsReal(args, 3), &args[4]);
}

DS_BUILTIN(F_DsGridGetSum) { Rect(result, args, &CDS_Grid::GetSum); }
DS_BUILTIN(F_DsGridGetMax) { Rect(result, args, &CDS_Grid::GetMax); }
DS_BUILTIN(F_DsGridGetMin) { Rect(result, args, &CDS_Grid::GetMin); }
DS_BUILTIN(F_DsGridGetMean) { Rect(result, args, &CDS_Grid::GetMean); }
DS_BUILTIN(F_DsGridGetDiskSum) { Disk(result, args, &CDS_Grid::GetDiskSum); }
DS_BUILTIN(F_DsGridGetDiskMax) { Disk(result, args, &CDS_Grid::GetDiskMax); }
DS_BUILTIN(F_DsGridGetDiskMin) { Disk(result, args, &CDS_Grid::GetDiskMin); }
DS_BUILTIN(F_DsGridGetDiskMean) { Disk(result, args, &CDS_Grid::GetDiskMean); }
DS_BUILTIN(F_DsGridValueExists) { Search(result, args, &CDS_Grid::ValueExists); }
DS_BUILTIN(F_DsGridValueX) { Search(result, args, &CDS_Grid::ValueX); }
DS_BUILTIN(F_DsGridValueY) { Search(result, args, &CDS_Grid::ValueY); }
DS_BUILTIN(F_DsGridValueDiskExists) { DiskFind(result, args, &CDS_Grid::ValueDiskExists); }
DS_BUILTIN(F_DsGridValueDiskX) { DiskFind(result, args, &CDS_Grid::ValueDiskX); }
DS_BUILTIN(F_DsGridValueDiskY) { DiskFind(result, args, &CDS_Grid::ValueDiskY); }

DS_BUILTIN(F_DsGridShuffle)
{
    if (CDS_Grid* grid = GridArg(args))
        grid->Shuffle();
}

DS_BUILTIN(F_DsGridWrite)
{
    // DsReturnText takes over the text from WriteToString and frees it once the result is made.
    if (CDS_Grid* grid = GridArg(args))
        DsReturnText(result, grid->WriteToString());
}

DS_BUILTIN(F_DsGridRead)
{
    if (CDS_Grid* grid = GridArg(args)) {
        // The flag argument is looked at only when argc is exactly 3, so a two-argument call does
        // not read past its arguments.
        const bool legacy = DsLegacyFlag(argc, args);
        grid->ReadFromString(ArgAsString(args, 1), legacy);
    }
}

DS_BUILTIN(F_DsGridSort)
{
    if (CDS_Grid* grid = GridArg(args)) {
        const int32_t column = ArgAsInt32(args, 1);
        // The grid takes its direction as a sign: true becomes 1 and false -1.
        grid->Sort(column, ArgAsBool(args, 2) ? 1 : -1);
    }
}

// Silent: a bad handle, slot or cell gives undefined or stores nothing.
ScriptValue* UncheckedCell(ScriptValue* args)
{
    CDS_Grid* grid = DsGrids.Get(ArgAsInt32(args, 0));
    const int32_t x = ArgAsInt32(args, 1);
    const int32_t y = ArgAsInt32(args, 2);
    // Makes the same Inside test as CheckedCell and leaves out just the reports. The null test has
    // to come first, as Inside is called on the grid.
    return grid && grid->Inside(x, y) ? grid->Cell(x, y) : nullptr;
}

// The last number is the argument count and has to cover the highest index a function reads: the
// grid-region functions go up to args[7], hence 8. The get and set rows start with the checked
// versions.
const DsBuiltinRow kGridRows[] = {
    {"ds_grid_create", F_DsGridCreate, 2},
    {"ds_grid_destroy", F_DsGridDestroy, 1},
    {"ds_grid_copy", F_DsGridCopy, 2},
    {"ds_grid_resize", F_DsGridResize, 3},
    {"ds_grid_width", F_DsGridWidth, 1},
    {"ds_grid_height", F_DsGridHeight, 1},
    {"ds_grid_clear", F_DsGridClear, 2},
    {"ds_grid_set", F_DsGridSet, 4},
    {"ds_grid_set_pre", F_DsGridSetPre, 4},
    {"ds_grid_set_post", F_DsGridSetPost, 4},
    {"ds_grid_add", F_DsGridAdd, 4},
    {"ds_grid_multiply", F_DsGridMultiply, 4},
    {"ds_grid_set_region", F_DsGridSetRegion, 6},
    {"ds_grid_add_region", F_DsGridAddRegion, 6},
    {"ds_grid_multiply_region", F_DsGridMultiplyRegion, 6},
    {"ds_grid_set_disk", F_DsGridSetDisk, 5},
    {"ds_grid_add_disk", F_DsGridAddDisk, 5},
    {"ds_grid_multiply_disk", F_DsGridMultiplyDisk, 5},
    {"ds_grid_set_grid_region", F_DsGridSetGridRegion, 8},
    {"ds_grid_add_grid_region", F_DsGridAddGridRegion, 8},
    {"ds_grid_multiply_grid_region", F_DsGridMultiplyGridRegion, 8},
    {"ds_grid_get", F_DsGridGet, 3},
    {"ds_grid_get_sum", F_DsGridGetSum, 5},
    {"ds_grid_get_max", F_DsGridGetMax, 5},
    {"ds_grid_get_min", F_DsGridGetMin, 5},
    {"ds_grid_get_mean", F_DsGridGetMean, 5},
    {"ds_grid_get_disk_sum", F_DsGridGetDiskSum, 4},
    {"ds_grid_get_disk_max", F_DsGridGetDiskMax, 4},
    {"ds_grid_get_disk_min", F_DsGridGetDiskMin, 4},
    {"ds_grid_get_disk_mean", F_DsGridGetDiskMean, 4},
    {"ds_grid_value_exists", F_DsGridValueExists, 6},
    {"ds_grid_value_x", F_DsGridValueX, 6},
    {"ds_grid_value_y", F_DsGridValueY, 6},
    {"ds_grid_value_disk_exists", F_DsGridValueDiskExists, 5},
    {"ds_grid_value_disk_x", F_DsGridValueDiskX, 5},
    {"ds_grid_value_disk_y", F_DsGridValueDiskY, 5},
    {"ds_grid_shuffle", F_DsGridShuffle, 1},
    {"ds_grid_write", F_DsGridWrite, 1},
    {"ds_grid_read", F_DsGridRead, 2},
    {"ds_grid_sort", F_DsGridSort, 3},
};

} // namespace

DS_BUILTIN(DsGrid_GetUnchecked)
{
    DsCopyOut(result, UncheckedCell(args));
}

DS_BUILTIN(DsGrid_SetUnchecked)
{
    if (ScriptValue* cell = UncheckedCell(args))
        DsStore(cell, &args[3]);
}

void RegisterDsGridBuiltins()
{
    DsRegisterRows(kGridRows, static_cast<int32_t>(std::size(kGridRows)));
}

// The flag and both bindings have to change together, or the flag would no longer tell which pair
// is bound. Only these two names are swapped: ds_grid_set_pre and ds_grid_set_post stay on the
// checked path. A later RegisterDsBuiltins adds the checked pair again and sets the flag back to
// true.
void DsGrid_SetBoundsChecks(bool checked)
{
    DsGridChecksEnabled = checked;
    Code_Function_Replace("ds_grid_set", checked ? F_DsGridSet : DsGrid_SetUnchecked);
    Code_Function_Replace("ds_grid_get", checked ? F_DsGridGet : DsGrid_GetUnchecked);
}
