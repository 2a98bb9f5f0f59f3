// The motion-planning built-ins of the game group: linear and potential-field
// stepping, then the grids. Each reads its arguments and hands the work on.
#include "MotionGrid.h"
#include "MotionSteering.h"

#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "CInstance.h"
#include "CodeFunction.h"
#include "Commands.h"
#include "PathRegistry.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "WithIterator.h"

namespace {

using Args = ScriptValue*;

// Exposes motion planning to scripts as functions of one common signature, which this macro writes
// out. Each function turns its arguments into numbers and flags, resolves instances, objects or
// paths where it needs them, and calls the Motion or MotionGrid function that does the work. The
// plain and object forms of a call end in the same function and differ only in the object and the
// check-all flag they pass. The table at the end ties each script name to its function and
// argument count, and registration walks that table.
#define MP_BUILTIN(name)                                                                                            \
    void name([[maybe_unused]] ScriptValue* result, [[maybe_unused]] CInstance* self,                              \
              [[maybe_unused]] CInstance* other, [[maybe_unused]] int32_t argc, [[maybe_unused]] Args args)

// Truth goes back to the script as a real, 1 or 0.
void ReturnTruth(ScriptValue* result, bool truth)
{
    SetReal(result, truth ? 1.0 : 0.0);
}

// The path of an index, or null after the missing-path message.
CPath* AssignedPath(int32_t index)
{
    // Checked before the data is fetched, so that a bad index gives the script a message; callers
    // then only have to test for null.
    if (!Path_Exists(index)) {
        ShowRuntimeError("Trying to assign to a non-existing path.", false);
        return nullptr;
    }
    return Path_Data(index);
}

// ---- stepping: the forms without an object test all with the flag, the object
// forms their object with check all on ----

MP_BUILTIN(F_LinearStep)
{
    // Without an instance there is nothing to move, and the result is not written.
    if (CInstance* mover = InstanceOrNull(self))
        ReturnTruth(result, Motion_LinearStep(mover, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                              kSelectAll, ArgAsBool(args, 3)));
}

// Argument 3 is an object here, where the plain form has the check-all flag. ResolveSelfOther gets
// both self and other, so the argument may refer to either of them.
MP_BUILTIN(F_LinearStepObject)
{
    if (CInstance* mover = InstanceOrNull(self))
        ReturnTruth(result, Motion_LinearStep(mover, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                              ResolveSelfOther(self, other, ArgAsInt32(args, 3)), true));
}

MP_BUILTIN(F_PotentialStep)
{
    if (CInstance* mover = InstanceOrNull(self))
        ReturnTruth(result, Motion_PotentialStep(mover, ArgAsFloat(args, 0), ArgAsFloat(args, 1),
                                                 ArgAsFloat(args, 2), kSelectAll, ArgAsBool(args, 3)));
}

MP_BUILTIN(F_PotentialStepObject)
{
    if (CInstance* mover = InstanceOrNull(self))
        ReturnTruth(result, Motion_PotentialStep(mover, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                                 ResolveSelfOther(self, other, ArgAsInt32(args, 3)), true));
}

// Shared by both linear path forms. Arguments 0 to 3 mean the same in each; argument 4 differs, so
// the callers read it and pass it in as object and checkAll.
void LinearPath(ScriptValue* result, CInstance* self, Args args, int32_t object, bool checkAll)
{
    self = InstanceOrNull(self);
    // Looked up even when there is no instance, so a missing path is reported either way.
    CPath* path = AssignedPath(ArgAsInt32(args, 0));
    if (path && self)
        ReturnTruth(result, Motion_LinearPath(self, path, ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                              ArgAsFloat(args, 3), object, checkAll));
}

MP_BUILTIN(F_LinearPath)
{
    LinearPath(result, self, args, kSelectAll, ArgAsBool(args, 4));
}

MP_BUILTIN(F_LinearPathObject)
{
    LinearPath(result, self, args, ResolveSelfOther(self, other, ArgAsInt32(args, 4)), true);
}

// Works like LinearPath but reads one more number, argument 4, which moves the object or flag to
// argument 5.
void PotentialPath(ScriptValue* result, CInstance* self, Args args, int32_t object, bool checkAll)
{
    self = InstanceOrNull(self);
    CPath* path = AssignedPath(ArgAsInt32(args, 0));
    if (path && self)
        ReturnTruth(result, Motion_PotentialPath(self, path, ArgAsFloat(args, 1), ArgAsFloat(args, 2),
                                                 ArgAsFloat(args, 3), ArgAsFloat(args, 4), object, checkAll));
}

MP_BUILTIN(F_PotentialPath)
{
    PotentialPath(result, self, args, kSelectAll, ArgAsBool(args, 5));
}

MP_BUILTIN(F_PotentialPathObject)
{
    PotentialPath(result, self, args, ResolveSelfOther(self, other, ArgAsInt32(args, 5)), true);
}

MP_BUILTIN(F_PotentialSettings)
{
    // Takes no instance: the settings are not tied to the caller.
    Motion_PotentialSettings(ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsBool(args, 3));
}

// ---- grids ----

MP_BUILTIN(F_GridCreate)
{
    // The result is the new grid's index, or -1 after a message when it could not be made. The
    // order is left, top, columns, rows, cell width, cell height.
    SetReal(result, MotionGrid_Create(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2),
                                      ArgAsInt32(args, 3), ArgAsInt32(args, 4), ArgAsInt32(args, 5)));
}

MP_BUILTIN(F_GridDestroy)
{
    MotionGrid_Destroy(ArgAsInt32(args, 0));
}

MP_BUILTIN(F_GridClearAll)
{
    // An unknown grid index is passed over silently, here and in the other calls that change
    // cells.
    MotionGrid_ClearAll(ArgAsInt32(args, 0));
}

MP_BUILTIN(F_GridClearCell)
{
    MotionGrid_ClearCell(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

MP_BUILTIN(F_GridClearRectangle)
{
    MotionGrid_ClearRectangle(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                              ArgAsInt32(args, 4));
}

MP_BUILTIN(F_GridAddCell)
{
    MotionGrid_AddCell(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2));
}

MP_BUILTIN(F_GridGetCell)
{
    // The script sees -1 for a blocked cell, a cell outside the grid and an unknown grid alike.
    SetReal(result, MotionGrid_GetCell(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2)));
}

MP_BUILTIN(F_GridAddRectangle)
{
    MotionGrid_AddRectangle(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                            ArgAsInt32(args, 4));
}

MP_BUILTIN(F_GridAddInstances)
{
    const int32_t grid = ArgAsInt32(args, 0);
    const int32_t object = ArgAsInt32(args, 1);
    const bool precise = ArgAsBool(args, 2);
    // Tested up front, so that an unknown grid does not cost a walk over the instances.
    if (!MotionGrid_Get(grid))
        return;
    // The object argument may select many instances, and each adds its own blocked cells to those
    // already there.
    for (WithIterator walk(object, self, other, false); CInstance* instance = walk.Current(); walk.Next()) {
        // Marked and deactivated instances block nothing.
        if (!instance->IsMarked() && !instance->IsDeactivated())
            MotionGrid_AddInstance(grid, instance, precise);
    }
}

MP_BUILTIN(F_GridPath)
{
    // The path is argument 1 and the grid argument 0. A missing path is reported and ends the
    // call, while an unknown grid gives 0 without a message.
    CPath* path = AssignedPath(ArgAsInt32(args, 1));
    if (!path)
        return;
    ReturnTruth(result, MotionGrid_Path(ArgAsInt32(args, 0), path, ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                                        ArgAsInt32(args, 4), ArgAsInt32(args, 5), ArgAsBool(args, 6)));
}

MP_BUILTIN(F_GridDraw)
{
    MotionGrid_Draw(ArgAsInt32(args, 0));
}

MP_BUILTIN(F_GridToDsGrid)
{
    // Source grid first, then the destination; errors are reported by the function called.
    MotionGrid_ToDsGrid(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

struct Row {
    const char* name;
    BuiltinFunction function;
    // Has to cover the highest argument the function reads: F_GridPath reads up to index 6, so its
    // row says 7.
    int32_t argumentCount;
};

// The rows are registered from top to bottom, so moving one changes the order of registration.
const Row kRows[] = {
    {"mp_linear_step", F_LinearStep, 4},
    {"mp_linear_path", F_LinearPath, 5},
    {"mp_linear_step_object", F_LinearStepObject, 4},
    {"mp_linear_path_object", F_LinearPathObject, 5},
    {"mp_potential_settings", F_PotentialSettings, 4},
    {"mp_potential_step", F_PotentialStep, 4},
    {"mp_potential_path", F_PotentialPath, 6},
    {"mp_potential_step_object", F_PotentialStepObject, 4},
    {"mp_potential_path_object", F_PotentialPathObject, 6},
    {"mp_grid_create", F_GridCreate, 6},
    {"mp_grid_destroy", F_GridDestroy, 1},
    {"mp_grid_clear_all", F_GridClearAll, 1},
    {"mp_grid_clear_cell", F_GridClearCell, 3},
    {"mp_grid_clear_rectangle", F_GridClearRectangle, 5},
    {"mp_grid_add_cell", F_GridAddCell, 3},
    {"mp_grid_get_cell", F_GridGetCell, 3},
    {"mp_grid_add_rectangle", F_GridAddRectangle, 5},
    {"mp_grid_add_instances", F_GridAddInstances, 3},
    {"mp_grid_path", F_GridPath, 7},
    {"mp_grid_draw", F_GridDraw, 1},
    {"mp_grid_to_ds_grid", F_GridToDsGrid, 2},
};

} // namespace

void RegisterMotionPlanningBuiltins()
{
    // Adds one function for each row, so a new built-in needs only its function and a row.
    for (const Row& row : kRows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}
