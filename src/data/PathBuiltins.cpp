// The path_* built-ins: queries, edits of the control points and settings, and
// the registry's add, copy and delete.
#include "ArgGetters.h"
#include "CPath.h"
#include "PathRegistry.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"

namespace {

// Argument 0 is the path index in every built-in that goes through here. Null means there is no
// such path, and each caller decides what that answers.
CPath* PathArg(const ScriptValue* args)
{
    return Path_Data(ArgAsInt32(args, 0));
}

// The field is a callable, not a value, so it runs only once the path is known to exist. A missing
// path answers -1, which keeps it apart from a real 0 such as the point count of an empty path.
// Whatever type the field has, the script gets a double.
template <class Field>
void Query(ScriptValue* result, ScriptValue* args, Field field)
{
    const CPath* path = PathArg(args);
    Resource_ReturnNumber(result, path ? static_cast<double>(field(*path)) : -1.0);
}

// The expression becomes the body of a lambda, with the path as p and args captured by reference,
// so it can read the arguments after the index. For a missing path it is never evaluated, and
// those arguments are not converted.
#define PATH_QUERY(fn, expression)                                                                         \
    void fn(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)                       \
    {                                                                                                      \
        Query(result, args, [&](const CPath& p) { return expression; });                                 \
    }

// The time query multiplies the path's time by its second argument: a time of 4 and an argument of
// 0.5 answer 2. The point queries take a whole point number, the position queries a fractional
// position, and each call looks up its point or position afresh to return one member of it.
PATH_QUERY(F_PathGetLength, p.length)
PATH_QUERY(F_PathGetKind, p.kind)
PATH_QUERY(F_PathGetPrecision, p.precision)
PATH_QUERY(F_PathGetNumber, p.pointCount)
PATH_QUERY(F_PathGetTime, p.time * ArgAsFloat(args, 1))
PATH_QUERY(F_PathGetPointX, p.GetPoint(ArgAsInt32(args, 1)).x)
PATH_QUERY(F_PathGetPointY, p.GetPoint(ArgAsInt32(args, 1)).y)
PATH_QUERY(F_PathGetPointSpeed, p.GetPoint(ArgAsInt32(args, 1)).speed)
PATH_QUERY(F_PathGetX, p.GetPosition(ArgAsFloat(args, 1)).x)
PATH_QUERY(F_PathGetY, p.GetPosition(ArgAsFloat(args, 1)).y)
PATH_QUERY(F_PathGetSpeed, p.GetPosition(ArgAsFloat(args, 1)).speed)

#undef PATH_QUERY

void F_PathExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // Asks the registry directly, since a missing path is a normal answer here and must come out
    // as false, not as the -1 of the numeric queries.
    Resource_ReturnTruth(result, Path_Exists(ArgAsInt32(args, 0)));
}

// Serves two script names, path_name and path_get_name. It doesn't fetch the path, so what a
// missing index answers is decided by Path_Name.
void F_PathName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Path_Name(ArgAsInt32(args, 0)));
}

void F_PathGetClosed(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CPath* path = PathArg(args);
    // A missing path answers false, the same as an open one. Scripts that must tell the two apart
    // need path_exists.
    Resource_ReturnTruth(result, path && path->closed);
}

// Edits: nothing happens for a missing path.
#define PATH_EDIT(fn, statement)                                                                           \
    void fn(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)                              \
    {                                                                                                      \
        if (CPath* p = PathArg(args))                                                                      \
            statement;                                                                                     \
    }

// Each edit's arguments are read inside the null test, so a missing path skips their conversion
// along with the edit. The result parameter is unnamed because an edit never writes it; whatever
// the caller put there stays.
PATH_EDIT(F_PathSetKind, p->SetKind(ArgAsInt32(args, 1)))
PATH_EDIT(F_PathSetClosed, p->SetClosed(ArgAsBool(args, 1)))
PATH_EDIT(F_PathSetPrecision, p->SetPrecision(ArgAsInt32(args, 1)))
PATH_EDIT(F_PathAddPoint, p->AddPoint(ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3)))
PATH_EDIT(F_PathInsertPoint,
          p->InsertPoint(ArgAsInt32(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3), ArgAsFloat(args, 4)))
PATH_EDIT(F_PathChangePoint,
          p->ChangePoint(ArgAsInt32(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3), ArgAsFloat(args, 4)))
PATH_EDIT(F_PathDeletePoint, p->DeletePoint(ArgAsInt32(args, 1)))
PATH_EDIT(F_PathClearPoints, p->ClearPoints())
PATH_EDIT(F_PathReverse, p->Reverse())
PATH_EDIT(F_PathMirror, p->Mirror())
PATH_EDIT(F_PathFlip, p->Flip())
PATH_EDIT(F_PathRotate, p->Rotate(ArgAsFloat(args, 1)))
PATH_EDIT(F_PathRescale, p->Rescale(ArgAsFloat(args, 1), ArgAsFloat(args, 2)))
PATH_EDIT(F_PathShift, p->Shift(ArgAsFloat(args, 1), ArgAsFloat(args, 2)))

#undef PATH_EDIT

void F_PathAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // There is no failure case to report: Path_Add always makes a new slot and answers its index.
    Resource_ReturnNumber(result, Path_Add());
}

void F_PathDuplicate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // Tested before the call so that a missing path raises an error and answers 0; the registry's
    // own answer for it would be -1.
    if (!Path_Exists(index)) {
        ReportResourceError("Trying to duplicate non-existing path.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Resource_ReturnNumber(result, Path_Duplicate(index));
}

void F_PathAssign(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    // One message covers every refusal by the registry: a missing source, a destination index that
    // is not valid, or a path assigned to itself. In the last case Path_Assign has already shown
    // its own error, so two appear.
    if (!Path_Assign(ArgAsInt32(args, 0), ArgAsInt32(args, 1)))
        ReportResourceError("Error assigning a path.");
}

void F_PathAppend(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CPath* destination = Path_Data(ArgAsInt32(args, 0));
    const CPath* source = Path_Data(ArgAsInt32(args, 1));
    // The two paths are tested separately, so a call with both missing reports both errors.
    if (!destination)
        ReportResourceError("Appending to non-existing path.");
    if (!source)
        ReportResourceError("Appending a non-existing path.");
    // Reached after an error too, hence the second test of both pointers. The same index given
    // twice passes it, and Append then receives the path itself as its source.
    if (destination && source)
        destination->Append(source);
}

void F_PathDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // As in F_PathDuplicate, the error is raised here because Path_Delete only answers false for a
    // missing path.
    if (!Path_Exists(index)) {
        ReportResourceError("Trying to delete non-existing path.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Resource_ReturnTruth(result, Path_Delete(index));
}

// The number in each row is the argument count with the path index included, and it must cover the
// highest argument the function reads: F_PathInsertPoint reads args 0 to 4, so its row says 5. A
// function that starts reading a further argument needs its row changed too.
constexpr ResourceBuiltinRow kPathRows[] = {
    {"path_name", F_PathName, 1, RowFormat::Always},
    {"path_exists", F_PathExists, 1, RowFormat::Always},
    {"path_get_name", F_PathName, 1, RowFormat::Always},
    {"path_get_length", F_PathGetLength, 1, RowFormat::Always},
    {"path_get_time", F_PathGetTime, 2, RowFormat::Always},
    {"path_get_kind", F_PathGetKind, 1, RowFormat::Always},
    {"path_get_closed", F_PathGetClosed, 1, RowFormat::Always},
    {"path_get_precision", F_PathGetPrecision, 1, RowFormat::Always},
    {"path_get_number", F_PathGetNumber, 1, RowFormat::Always},
    {"path_get_point_x", F_PathGetPointX, 2, RowFormat::Always},
    {"path_get_point_y", F_PathGetPointY, 2, RowFormat::Always},
    {"path_get_point_speed", F_PathGetPointSpeed, 2, RowFormat::Always},
    {"path_get_x", F_PathGetX, 2, RowFormat::Always},
    {"path_get_y", F_PathGetY, 2, RowFormat::Always},
    {"path_get_speed", F_PathGetSpeed, 2, RowFormat::Always},
    {"path_set_kind", F_PathSetKind, 2, RowFormat::Always},
    {"path_set_closed", F_PathSetClosed, 2, RowFormat::Always},
    {"path_set_precision", F_PathSetPrecision, 2, RowFormat::Always},
    {"path_add", F_PathAdd, 0, RowFormat::Always},
    {"path_duplicate", F_PathDuplicate, 1, RowFormat::Always},
    {"path_assign", F_PathAssign, 2, RowFormat::Always},
    {"path_append", F_PathAppend, 2, RowFormat::Always},
    {"path_delete", F_PathDelete, 1, RowFormat::Always},
    {"path_add_point", F_PathAddPoint, 4, RowFormat::Always},
    {"path_insert_point", F_PathInsertPoint, 5, RowFormat::Always},
    {"path_change_point", F_PathChangePoint, 5, RowFormat::Always},
    {"path_delete_point", F_PathDeletePoint, 2, RowFormat::Always},
    {"path_clear_points", F_PathClearPoints, 1, RowFormat::Always},
    {"path_reverse", F_PathReverse, 1, RowFormat::Always},
    {"path_mirror", F_PathMirror, 1, RowFormat::Always},
    {"path_flip", F_PathFlip, 1, RowFormat::Always},
    {"path_rotate", F_PathRotate, 2, RowFormat::Always},
    {"path_rescale", F_PathRescale, 3, RowFormat::Always},
    {"path_shift", F_PathShift, 3, RowFormat::Always},
};

} // namespace

void Resource_RegisterPaths()
{
    // The table has static storage, so its rows and their names stay valid for the whole run.
    RegisterResourceRows(kPathRows);
}
