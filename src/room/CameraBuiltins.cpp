// The camera_* and view_* built-ins and the camera group's registration.
#include "CameraBuiltins.h"

#include "ArgGetters.h"
#include "BuiltinFunction.h"
#include "BuiltinVariables.h"
#include "Camera.h"
#include "CodeFunction.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "ResourceBuiltins.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <string>

namespace {

// Gives game code its script functions for cameras and views. A camera call checks its argument
// count, finds the camera by the id in its first argument, then reads or writes fields through the
// shared Setter, Getter, SetMatrix and GetMatrix helpers. Changes to position, size or angle only
// raise the camera's rebuild flag; the matrix functions carry out a pending rebuild before they
// touch a matrix. The view functions pass straight through to the built-in variable accessors. One
// table ties script names to functions, both for registration and for lookup by name.
#define CAMERA_FN(fn) void fn(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

void Number(ScriptValue* result, double value)
{
    Resource_ReturnNumber(result, value);
}

// Reports a wrong count under the script name and answers false, so a caller only has to return;
// the -1 it stored beforehand stays as the result.
bool CountIs(int32_t argc, int32_t expected, const char* name)
{
    if (argc == expected)
        return true;
    ShowErrorMessage((std::string(name) + "() - wrong number of arguments").c_str(), false);
    return false;
}

// Callers test for null, which stands for an id with no camera, and then leave quietly without an
// error message.
CCamera* CameraArg(ScriptValue* args)
{
    return CameraManager.GetCamera(ArgAsInt32(args, 0));
}

void ReturnMatrix(ScriptValue* result, const Matrix44& m)
{
    // The old payload is released while kind still describes it; once kind is overwritten nothing
    // would know that there was something to free.
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    RefArray* array = result->arr = CreateRefArray(result);
    // A flat script array is stored as a single row, here row 0 with 16 elements. The row comes
    // back zeroed, so it has no elements and no length until the next lines fill it.
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
    array->rowCount = 1;
    array->rows[0].elements = GrowValueBlock(nullptr, 0, 16);
    array->rows[0].length = 16;
    // Entries go out in the matrix's own storage order, the same flat order in which SetMatrix
    // reads them.
    for (int32_t i = 0; i < 16; ++i)
        SetReal(&array->rows[0].elements[i], m.m[i]);
}

CAMERA_FN(F_CameraCreate)
{
    (void)args;
    // The failure value is stored first, so the early return needs no result of its own.
    Number(result, -1);
    if (argc != 0) {
        ShowErrorMessage("camera_create() - doesn't take any arguments", false);
        return;
    }
    Number(result, CameraManager.CreateCamera()->id);
}

CAMERA_FN(F_CameraCreateView)
{
    Number(result, -1);
    // Four arguments are the least accepted, and up to ten are read; the optional ones are
    // positional, so giving a border means giving angle, target and speeds too.
    if (argc < 4) {
        ShowErrorMessage("camera_create_view() - must have at least 4 arguments", false);
        return;
    }
    CCamera* c = CameraManager.CreateCamera();
    c->viewX = ArgAsFloat(args, 0);
    c->viewY = ArgAsFloat(args, 1);
    c->viewWidth = ArgAsFloat(args, 2);
    c->viewHeight = ArgAsFloat(args, 3);
    // With only (0, 0, 640, 480) given, the camera gets angle 0, target -1 (follows nothing),
    // speeds -1 and borders 0. A negative speed is what Camera_FollowAxis takes as no limit.
    c->angle = argc > 4 ? ArgAsFloat(args, 4) : 0.0f;
    c->target = argc > 5 ? ArgAsInt32(args, 5) : -1;
    c->speedX = argc > 6 ? ArgAsFloat(args, 6) : -1.0f;
    c->speedY = argc > 7 ? ArgAsFloat(args, 7) : -1.0f;
    c->borderX = argc > 8 ? ArgAsFloat(args, 8) : 0.0f;
    c->borderY = argc > 9 ? ArgAsFloat(args, 9) : 0.0f;
    // viewX and viewY are a corner, but BuildOrtho wants the centre: a view at (100, 50) of 640 by
    // 480 gives (420, 290). It is handed nothing else, so size and angle must already be in the
    // fields.
    c->BuildOrtho(c->viewX + c->viewWidth / 2.0f, c->viewY + c->viewHeight / 2.0f);
    Number(result, c->id);
}

CAMERA_FN(F_CameraDestroy)
{
    Number(result, -1);
    // Goes through Cameras_DestroyForGame rather than the manager's DestroyCamera, because room
    // resources naming this id must let go of it as well. The result stays -1 even when a camera
    // was destroyed.
    if (CountIs(argc, 1, "camera_destroy"))
        Cameras_DestroyForGame(ArgAsInt32(args, 0));
}

CAMERA_FN(F_CameraApply)
{
    Number(result, -1);
    if (!CountIs(argc, 1, "camera_apply"))
        return;
    if (CCamera* c = CameraArg(args))
        c->Apply();
}

CAMERA_FN(F_CameraGetActive)
{
    (void)argc;
    (void)args;
    // The active camera may be null, for which -1 is answered.
    const CCamera* active = CameraManager.GetActiveCamera();
    Number(result, active ? active->id : -1);
}

CAMERA_FN(F_CameraGetDefault)
{
    (void)argc;
    (void)args;
    // The stored id is looked up again, so a default whose camera no longer exists reads as -1 and
    // not as a dead id.
    Number(result, CameraManager.GetCamera(DefaultCameraId) ? DefaultCameraId : -1);
}

// Unlike its neighbours it leaves the result untouched and ignores a call without arguments
// silently. An id with no camera keeps the present default.
CAMERA_FN(F_CameraSetDefault)
{
    (void)result;
    if (argc < 1)
        return;
    if (const CCamera* c = CameraArg(args))
        DefaultCameraId = c->id;
}

// Shared by both matrix setters; projection chooses which matrix is replaced. The camera is not
// changed until the count, the id and the array have passed their checks.
void SetMatrix(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, bool projection)
{
    Number(result, -1);
    if (!CountIs(argc, 2, name))
        return;
    CCamera* c = CameraArg(args);
    if (!c)
        return;
    ScriptValue* array = &args[1];
    // Only row 0 is used, so further rows of a larger array are ignored.
    if (ValueKindOf(array) != VALUE_ARRAY || !array->arr || array->arr->rowCount < 1) {
        ShowRuntimeError((std::string(name) + "() - array invalid (has it been created properly?)").c_str(), false);
        return;
    }
    if (array->arr->rows[0].length != 16) {
        ShowRuntimeError((std::string(name) + "() - must be 16 entries in array").c_str(), false);
        return;
    }
    // The entries are converted into a local matrix first, so the camera never holds a
    // half-written one.
    Matrix44 m;
    for (int32_t i = 0; i < 16; ++i)
        m.m[i] = ArgAsFloat(array->arr->rows[0].elements, i);
    // An earlier position, size or angle change may still be waiting. It is carried out now so
    // that the given matrix lands on top of it; left pending, the rebuild would later replace what
    // is set here.
    if (c->rebuild)
        c->RebuildFromView();
    if (projection)
        c->SetProjMatrix(m);
    else
        c->SetViewMatrix(m);
}

CAMERA_FN(F_CameraSetViewMat)
{
    SetMatrix(result, argc, args, "camera_set_view_mat", false);
}

CAMERA_FN(F_CameraSetProjMat)
{
    SetMatrix(result, argc, args, "camera_set_proj_mat", true);
}

void GetMatrix(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, bool projection)
{
    Number(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    CCamera* c = CameraArg(args);
    if (!c)
        return;
    // The field setters leave the matrices stale until a rebuild. Without this step,
    // camera_set_view_pos followed by camera_get_view_mat would still answer the matrix of the old
    // position.
    if (c->rebuild)
        c->RebuildFromView();
    ReturnMatrix(result, projection ? c->SentProjection() : c->view);
}

CAMERA_FN(F_CameraGetViewMat)
{
    GetMatrix(result, argc, args, "camera_get_view_mat", false);
}

CAMERA_FN(F_CameraGetProjMat)
{
    GetMatrix(result, argc, args, "camera_get_proj_mat", true);
}

// The count includes the camera id, so a setter for x and y passes 3 and its functor finds the
// values at args[1] and args[2]. The functor runs only for a camera that exists, and the result is
// -1 either way.
template <class Set>
void Setter(ScriptValue* result, int32_t argc, ScriptValue* args, int32_t count, const char* name, Set set)
{
    Number(result, -1);
    if (!CountIs(argc, count, name))
        return;
    if (CCamera* c = CameraArg(args))
        set(c, args);
}

// The -1 for a bad call can also be a real field value, such as a target of none or an unlimited
// speed, so the result alone doesn't tell the two apart.
template <class Get>
void Getter(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Get get)
{
    Number(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    if (const CCamera* c = CameraArg(args))
        Number(result, get(c));
}

// The statement sees only c and a, as the lambda captures nothing. It may hold several statements
// separated by semicolons, but a comma outside parentheses would split it into extra macro
// arguments.
#define CAMERA_SETTER(fn, count, name, statement)                                                                  \
    CAMERA_FN(fn)                                                                                                  \
    {                                                                                                              \
        Setter(result, argc, args, count, name, [](CCamera* c, ScriptValue* a) { statement; });                   \
    }
// The cast to double lets integer ids and float fields share the one Getter.
#define CAMERA_GETTER(fn, name, expression)                                                                        \
    CAMERA_FN(fn)                                                                                                  \
    {                                                                                                              \
        Getter(result, argc, args, name, [](const CCamera* c) { return static_cast<double>(expression); });        \
    }

// Of these setters, only position, size and angle raise rebuild, since the matrices are built from
// them. Several such changes in a row then cost a single rebuild. Scripts, speed, border and
// target leave the matrices alone.
CAMERA_SETTER(F_SetUpdateScript, 2, "camera_set_update_script", c->updateScript = ArgAsInt32(a, 1))
CAMERA_SETTER(F_SetBeginScript, 2, "camera_set_begin_script", c->beginScript = ArgAsInt32(a, 1))
CAMERA_SETTER(F_SetEndScript, 2, "camera_set_end_script", c->endScript = ArgAsInt32(a, 1))
CAMERA_SETTER(F_SetViewPos, 3, "camera_set_view_pos",
              c->viewX = ArgAsFloat(a, 1);
              c->viewY = ArgAsFloat(a, 2); c->rebuild = true)
CAMERA_SETTER(F_SetViewSize, 3, "camera_set_view_size",
              c->viewWidth = ArgAsFloat(a, 1);
              c->viewHeight = ArgAsFloat(a, 2); c->rebuild = true)
CAMERA_SETTER(F_SetViewSpeed, 3, "camera_set_view_speed", c->speedX = ArgAsFloat(a, 1); c->speedY = ArgAsFloat(a, 2))
CAMERA_SETTER(F_SetViewBorder, 3, "camera_set_view_border",
              c->borderX = ArgAsFloat(a, 1);
              c->borderY = ArgAsFloat(a, 2))
CAMERA_SETTER(F_SetViewAngle, 2, "camera_set_view_angle", c->angle = ArgAsFloat(a, 1); c->rebuild = true)
CAMERA_SETTER(F_SetViewTarget, 2, "camera_set_view_target", c->target = ArgAsInt32(a, 1))
CAMERA_GETTER(F_GetUpdateScript, "camera_get_update_script", c->updateScript)
CAMERA_GETTER(F_GetBeginScript, "camera_get_begin_script", c->beginScript)
CAMERA_GETTER(F_GetEndScript, "camera_get_end_script", c->endScript)
CAMERA_GETTER(F_GetViewX, "camera_get_view_x", c->viewX)
CAMERA_GETTER(F_GetViewY, "camera_get_view_y", c->viewY)
CAMERA_GETTER(F_GetViewWidth, "camera_get_view_width", c->viewWidth)
CAMERA_GETTER(F_GetViewHeight, "camera_get_view_height", c->viewHeight)
CAMERA_GETTER(F_GetViewSpeedX, "camera_get_view_speed_x", c->speedX)
CAMERA_GETTER(F_GetViewSpeedY, "camera_get_view_speed_y", c->speedY)
CAMERA_GETTER(F_GetViewBorderX, "camera_get_view_border_x", c->borderX)
CAMERA_GETTER(F_GetViewBorderY, "camera_get_view_border_y", c->borderY)
CAMERA_GETTER(F_GetViewAngle, "camera_get_view_angle", c->angle)
CAMERA_GETTER(F_GetViewTarget, "camera_get_view_target", c->target)

// The view built-ins are the view_* array variables' accessors for one index.
template <const char* Name>
void ViewGet(ScriptValue* result, int32_t argc, ScriptValue* args)
{
    // The variable is looked up by name on each call. If it has no entry or no getter, the result
    // is left as it came in; a call without arguments reads index 0.
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(FindBuiltinVariable(Name));
    if (entry && entry->getter)
        entry->getter(nullptr, argc > 0 ? ArgAsInt32(args, 0) : 0, result);
}

template <const char* Name>
void ViewSet(ScriptValue* result, int32_t argc, ScriptValue* args)
{
    (void)result;
    const BuiltinVariableEntry* entry = BuiltinVariable_Entry(FindBuiltinVariable(Name));
    // Both the index and the value are needed, otherwise nothing happens. The value is passed on
    // unconverted, so the variable's setter decides how to read it.
    if (entry && entry->setter && argc > 1)
        entry->setter(nullptr, ArgAsInt32(args, 0), &args[1]);
}

// These are named arrays because a string literal can't be a template argument, while the address
// of a static array can.
constexpr char kViewCamera[] = "view_camera";
constexpr char kViewVisible[] = "view_visible";
constexpr char kViewXPort[] = "view_xport";
constexpr char kViewYPort[] = "view_yport";
constexpr char kViewWPort[] = "view_wport";
constexpr char kViewHPort[] = "view_hport";
constexpr char kViewSurface[] = "view_surface_id";

#define VIEW_GET(fn, name)                                                                                         \
    CAMERA_FN(fn) { ViewGet<name>(result, argc, args); }
#define VIEW_SET(fn, name)                                                                                         \
    CAMERA_FN(fn) { ViewSet<name>(result, argc, args); }

VIEW_GET(F_ViewGetCamera, kViewCamera)
VIEW_GET(F_ViewGetVisible, kViewVisible)
VIEW_GET(F_ViewGetXPort, kViewXPort)
VIEW_GET(F_ViewGetYPort, kViewYPort)
VIEW_GET(F_ViewGetWPort, kViewWPort)
VIEW_GET(F_ViewGetHPort, kViewHPort)
VIEW_GET(F_ViewGetSurface, kViewSurface)
VIEW_SET(F_ViewSetCamera, kViewCamera)
VIEW_SET(F_ViewSetVisible, kViewVisible)
VIEW_SET(F_ViewSetXPort, kViewXPort)
VIEW_SET(F_ViewSetYPort, kViewYPort)
VIEW_SET(F_ViewSetWPort, kViewWPort)
VIEW_SET(F_ViewSetHPort, kViewHPort)
VIEW_SET(F_ViewSetSurface, kViewSurface)

struct Row {
    const char* name;
    // Handed to Code_Function_Add with the name. For camera_create_view it is the minimum of 4,
    // although the function reads up to ten arguments.
    int32_t argumentCount;
    BuiltinFunction function;
};

// The names here are what scripts and CameraBuiltins_Find use; the names inside the functions
// serve only the error messages, so a renamed row needs both changed.
const Row kRows[] = {
    {"camera_create", 0, F_CameraCreate},
    {"camera_create_view", 4, F_CameraCreateView},
    {"camera_destroy", 1, F_CameraDestroy},
    {"camera_apply", 1, F_CameraApply},
    {"camera_get_active", 0, F_CameraGetActive},
    {"camera_get_default", 0, F_CameraGetDefault},
    {"camera_set_default", 1, F_CameraSetDefault},
    {"camera_set_view_mat", 2, F_CameraSetViewMat},
    {"camera_set_proj_mat", 2, F_CameraSetProjMat},
    {"camera_set_update_script", 2, F_SetUpdateScript},
    {"camera_set_begin_script", 2, F_SetBeginScript},
    {"camera_set_end_script", 2, F_SetEndScript},
    {"camera_set_view_pos", 3, F_SetViewPos},
    {"camera_set_view_size", 3, F_SetViewSize},
    {"camera_set_view_speed", 3, F_SetViewSpeed},
    {"camera_set_view_border", 3, F_SetViewBorder},
    {"camera_set_view_angle", 2, F_SetViewAngle},
    {"camera_set_view_target", 2, F_SetViewTarget},
    {"camera_get_view_mat", 1, F_CameraGetViewMat},
    {"camera_get_proj_mat", 1, F_CameraGetProjMat},
    {"camera_get_update_script", 1, F_GetUpdateScript},
    {"camera_get_begin_script", 1, F_GetBeginScript},
    {"camera_get_end_script", 1, F_GetEndScript},
    {"camera_get_view_x", 1, F_GetViewX},
    {"camera_get_view_y", 1, F_GetViewY},
    {"camera_get_view_width", 1, F_GetViewWidth},
    {"camera_get_view_height", 1, F_GetViewHeight},
    {"camera_get_view_speed_x", 1, F_GetViewSpeedX},
    {"camera_get_view_speed_y", 1, F_GetViewSpeedY},
    {"camera_get_view_border_x", 1, F_GetViewBorderX},
    {"camera_get_view_border_y", 1, F_GetViewBorderY},
    {"camera_get_view_angle", 1, F_GetViewAngle},
    {"camera_get_view_target", 1, F_GetViewTarget},
    {"view_get_camera", 1, F_ViewGetCamera},
    {"view_get_visible", 1, F_ViewGetVisible},
    {"view_get_xport", 1, F_ViewGetXPort},
    {"view_get_yport", 1, F_ViewGetYPort},
    {"view_get_wport", 1, F_ViewGetWPort},
    {"view_get_hport", 1, F_ViewGetHPort},
    {"view_get_surface_id", 1, F_ViewGetSurface},
    {"view_set_camera", 2, F_ViewSetCamera},
    {"view_set_visible", 2, F_ViewSetVisible},
    {"view_set_xport", 2, F_ViewSetXPort},
    {"view_set_yport", 2, F_ViewSetYPort},
    {"view_set_wport", 2, F_ViewSetWPort},
    {"view_set_hport", 2, F_ViewSetHPort},
    {"view_set_surface_id", 2, F_ViewSetSurface},
};

} // namespace

void RegisterCameraBuiltins()
{
    for (const Row& row : kRows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

BuiltinFunction CameraBuiltins_Find(const char* name)
{
    for (const Row& row : kRows) {
        // Wrapping the row's name in a std::string makes this compare characters and not pointers.
        // The match is exact and case-sensitive, and name must not be null.
        if (std::string(row.name) == name)
            return row.function;
    }
    return nullptr;
}
