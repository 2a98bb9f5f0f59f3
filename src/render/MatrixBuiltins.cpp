// Matrices as script arrays of 16 numbers (row by row), the renderer's matrices, a
// 51-deep matrix stack and the view frustum. Misuse is mostly fatal.
#include "MatrixBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "DebugMessages.h"
#include "GameHeader.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "RunnerHooks.h"
#include "TexturePage.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"
#include "ViewArea.h"

namespace {

// Gives scripts the matrix builders, the renderer's matrices, a matrix stack and sphere culling. A
// built-in checks its arguments, reads them into a Matrix44 or floats, calls the matrix code and
// returns a new array through Matrix_ReturnReals. The stack built-ins share g_stack and g_depth,
// whose base must first be set by RegisterMatrixStackBuiltins. The sphere test depends on the
// planes left by the last frustum_build.
#define MATRIX_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)

// The base entry plus 50 pushed ones.
constexpr int32_t kStackSize = 51;

Matrix44 g_stack[kStackSize];
// Index of the top entry, not a count: 0 means only the base, and it stays within 0 to 50.
int32_t g_depth = 0;

void ReturnMatrix(ScriptValue* result, const Matrix44& m)
{
    Matrix_ReturnNumbers(result, m.m, 16);
}

// Null for a value that is not an array, has no array behind it or has no rows. The pointer
// reaches into the script's own array.
const ArrayRow* FirstRow(const ScriptValue* value)
{
    if (ValueKindOf(value) != VALUE_ARRAY || !value->arr || value->arr->rowCount < 1)
        return nullptr;
    return &value->arr->rows[0];
}

// Kept apart from ReadMatrix so that callers can report a wrong type and a wrong length
// differently; an array without rows passes here.
bool IsArray(const ScriptValue* value)
{
    return ValueKindOf(value) == VALUE_ARRAY && value->arr;
}

// The matrix in an array whose first row has 16 elements.
bool ReadMatrix(const ScriptValue* value, Matrix44* out)
{
    const ArrayRow* row = FirstRow(value);
    if (!row || row->length != 16)
        return false;
    // Script numbers are doubles and lose precision here. The length was checked first, so a
    // refused array leaves out untouched.
    for (int32_t i = 0; i < 16; ++i)
        out->m[i] = static_cast<float>(ValueToReal(&row->elements[i]));
    return true;
}

// Entries above the base may keep old values, since a push overwrites its slot before that slot
// becomes the top.
void ResetBase()
{
    Matrix_Identity(&g_stack[0]);
}

MATRIX_BUILTIN(F_MatrixGet)
{
    (void)argc;
    const int32_t kind = ArgAsInt32(args, 0);
    if (kind < 0 || kind > kMatrixWorld) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    Matrix44 m;
    GR_GetMatrix(kind, &m);
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixSet)
{
    (void)argc;
    (void)result;
    const int32_t kind = ArgAsInt32(args, 0);
    if (kind < 0 || kind > kMatrixWorld) {
        RaiseRuntimeError("Illegal matrix type");
        return;
    }
    Matrix44 m;
    if (!ReadMatrix(&args[1], &m)) {
        RaiseRuntimeError("Illegal matrix");
        return;
    }
    GR_SetMatrix(kind, m);
    // The cull rectangle is marked only when the world matrix changes, after the new matrix is in
    // place.
    if (kind == kMatrixWorld)
        GR_MarkCullRectDirty();
}

MATRIX_BUILTIN(F_MatrixBuildIdentity)
{
    (void)argc;
    (void)args;
    Matrix44 m;
    Matrix_Identity(&m);
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuild)
{
    if (argc != 9) {
        RaiseRuntimeError("Illegal argument count or type");
        return;
    }
    float v[9];
    for (int32_t i = 0; i < 9; ++i)
        v[i] = ArgAsFloat(args, i);
    Matrix44 m;
    // Scripts give degrees, Matrix_Build takes radians: 180 becomes about 3.14159. Position and
    // scale pass unchanged.
    Matrix_Build(&m, v[0], v[1], v[2], v[3] * kDegreesToRadians, v[4] * kDegreesToRadians,
                 v[5] * kDegreesToRadians, v[6], v[7], v[8]);
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildLookAt)
{
    (void)argc;
    const float eye[3] = {ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2)};
    const float at[3] = {ArgAsFloat(args, 3), ArgAsFloat(args, 4), ArgAsFloat(args, 5)};
    const float up[3] = {ArgAsFloat(args, 6), ArgAsFloat(args, 7), ArgAsFloat(args, 8)};
    Matrix44 m;
    Matrix_BuildLookAt(&m, eye, at, up);
    ReturnMatrix(result, m);
}

// A zero width or height raises no error here, unlike in the perspective built-ins; the builder
// answers the identity.
MATRIX_BUILTIN(F_MatrixBuildOrtho)
{
    (void)argc;
    Matrix44 m;
    Matrix_BuildOrtho(&m, ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3));
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildPerspective)
{
    (void)argc;
    const float width = ArgAsFloat(args, 0), height = ArgAsFloat(args, 1);
    // Checked here because Matrix_BuildPerspective would quietly answer the identity. Equal near
    // and far distances still get that answer.
    if (width == 0.0f || height == 0.0f) {
        RaiseRuntimeError("matrix_build_projection_perspective() - can't have width or height of zero");
        return;
    }
    Matrix44 m;
    Matrix_BuildPerspective(&m, width, height, ArgAsFloat(args, 2), ArgAsFloat(args, 3));
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixBuildPerspectiveFov)
{
    (void)argc;
    const float fov = ArgAsFloat(args, 0), aspect = ArgAsFloat(args, 1);
    // The test is on the angle as given, in degrees, before the conversion below.
    if (fov == 0.0f || aspect == 0.0f) {
        RaiseRuntimeError("matrix_build_projection_perspective_fov() - can't have fov or aspect of zero");
        return;
    }
    Matrix44 m;
    Matrix_BuildPerspectiveFov(&m, fov * kDegreesToRadians, aspect, ArgAsFloat(args, 2), ArgAsFloat(args, 3));
    ReturnMatrix(result, m);
}

MATRIX_BUILTIN(F_MatrixMultiply)
{
    if (argc != 2) {
        RaiseRuntimeError("Illegal argument count expected 2 got %d", argc);
        return;
    }
    // Type is checked before length so that each mistake gets its own message.
    if (!IsArray(&args[0]) || !IsArray(&args[1])) {
        RaiseRuntimeError("Illegal argument type expected array");
        return;
    }
    Matrix44 a, b;
    if (!ReadMatrix(&args[0], &a) || !ReadMatrix(&args[1], &b)) {
        RaiseRuntimeError("Illegal matrix expected array with 16 elements");
        return;
    }
    Matrix44 m;
    // A point multiplied by the result goes through the first argument, then the second.
    Matrix_Multiply(&m, a, b);
    ReturnMatrix(result, m);
}

// Returns x, y and z without dividing by w. The length is not enforced: an array of 12 numbers has
// a zero last row and so moves nothing, and numbers past the 16th are ignored.
MATRIX_BUILTIN(F_MatrixTransformVertex)
{
    (void)argc;
    if (!IsArray(&args[0])) {
        RaiseRuntimeError("Illegal argument type");
        return;
    }
    // A short array reads as zeros past its end.
    Matrix44 m = {};
    if (const ArrayRow* row = FirstRow(&args[0]))
        for (int32_t i = 0; i < 16 && i < row->length; ++i)
            m.m[i] = static_cast<float>(ValueToReal(&row->elements[i]));
    const float in[3] = {ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3)};
    float out[3];
    Matrix_TransformPoint(m, in, out);
    Matrix_ReturnNumbers(result, out, 3);
}

// Takes a snapshot: a later change to the view or projection has no effect on sphere tests until
// this runs again. The world matrix is left out, so spheres are tested in the space the view
// matrix starts from.
MATRIX_BUILTIN(F_FrustumBuild)
{
    (void)argc;
    (void)args;
    Matrix44 view, projection, m;
    GR_GetMatrix(kMatrixView, &view);
    GR_GetMatrix(kMatrixProjection, &projection);
    Matrix_Multiply(&m, view, projection);
    Frustum_Extract(m);
    SetReal(result, 0.0);
}

MATRIX_BUILTIN(F_FrustumTestSphere)
{
    (void)argc;
    const bool inside =
        Frustum_TestSphere(ArgAsFloat(args, 0), ArgAsFloat(args, 1), ArgAsFloat(args, 2), ArgAsFloat(args, 3));
    SetReal(result, inside ? 1.0 : 0.0);
}

MATRIX_BUILTIN(F_DrawFlush)
{
    (void)argc;
    (void)args;
    (void)result;
    VertexBuilder_Flush();
}

// Releases the GPU objects of every texture not kept through a flush.
MATRIX_BUILTIN(F_DrawTextureFlush)
{
    (void)argc;
    (void)args;
    (void)result;
    // Batched vertices go out first, since they may still need textures that the next call
    // releases.
    VertexBuilder_Flush();
    GR_Texture_FlushAll(false);
    if (Format2Game && !GameHeader.debuggerDisabled)
        Debug_QueueMessage(4, "Flushed all textures");
}

// Without an argument the top is duplicated; with one, the product of it and the top is pushed.
// The new entry is complete before g_depth moves, so a refused push leaves the stack as it was.
MATRIX_BUILTIN(F_MatrixStackPush)
{
    (void)result;
    // Index 50 is the last slot, so the 51st push above the base is refused.
    if (g_depth >= kStackSize - 1) {
        RaiseRuntimeError("matrix_stack_push() - stack is full");
        return;
    }
    Matrix44 top = g_stack[g_depth];
    if (argc >= 1) {
        if (!IsArray(&args[0])) {
            ShowRuntimeError("matrix_stack_push() - argument must be matrix", false);
            return;
        }
        Matrix44 m;
        if (!ReadMatrix(&args[0], &m)) {
            RaiseRuntimeError("matrix_stack_multiply() - matrix not valid");
            return;
        }
        // The new matrix comes first, so points pass through it and then through what was already
        // on the stack, as nested transforms need.
        Matrix_Multiply(&top, m, g_stack[g_depth]);
    }
    g_stack[++g_depth] = top;
}

// Popping at the base keeps the depth at 0 and makes the base the identity again, which discards a
// matrix that matrix_stack_set put there.
MATRIX_BUILTIN(F_MatrixStackPop)
{
    (void)argc;
    (void)args;
    (void)result;
    if (--g_depth < 0) {
        g_depth = 0;
        ResetBase();
    }
}

MATRIX_BUILTIN(F_MatrixStackSet)
{
    (void)result;
    if (argc != 1 || !IsArray(&args[0])) {
        ShowRuntimeError("matrix_stack_set() - expects matrix", false);
        return;
    }
    Matrix44 m;
    if (!ReadMatrix(&args[0], &m)) {
        RaiseRuntimeError("matrix_stack_set() - Illegal matrix");
        return;
    }
    // Replaces the top without multiplying; at depth 0 this replaces the base itself.
    g_stack[g_depth] = m;
}

MATRIX_BUILTIN(F_MatrixStackClear)
{
    (void)argc;
    (void)args;
    (void)result;
    g_depth = 0;
    ResetBase();
}

MATRIX_BUILTIN(F_MatrixStackTop)
{
    (void)argc;
    (void)args;
    ReturnMatrix(result, g_stack[g_depth]);
}

// 0 when the stack is not empty: the result is never left as the caller started it.
MATRIX_BUILTIN(F_MatrixStackIsEmpty)
{
    (void)argc;
    (void)args;
    // Only the depth counts: a base changed by matrix_stack_set still reports empty.
    SetReal(result, g_depth == 0 ? 1.0 : 0.0);
}

// One script name, its function and the argument count given at registration.
struct MatrixBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

constexpr MatrixBuiltinRow kMatrixBuiltins[] = {
    {"matrix_get", F_MatrixGet, 1},
    {"matrix_set", F_MatrixSet, 2},
    {"matrix_build_identity", F_MatrixBuildIdentity, 0},
    {"matrix_build", F_MatrixBuild, 9},
    {"matrix_build_lookat", F_MatrixBuildLookAt, 9},
    {"matrix_build_projection_ortho", F_MatrixBuildOrtho, 4},
    {"matrix_build_projection_perspective", F_MatrixBuildPerspective, 4},
    {"matrix_build_projection_perspective_fov", F_MatrixBuildPerspectiveFov, 4},
    {"matrix_multiply", F_MatrixMultiply, 2},
    {"matrix_transform_vertex", F_MatrixTransformVertex, 4},
    {"frustum_build", F_FrustumBuild, 0},
    {"frustum_test_sphere", F_FrustumTestSphere, 4},
};

constexpr MatrixBuiltinRow kFlushBuiltins[] = {
    {"draw_texture_flush", F_DrawTextureFlush, 0},
    {"draw_flush", F_DrawFlush, 0},
};

// matrix_stack_push is entered with -1 because its matrix is optional and it looks at argc itself.
constexpr MatrixBuiltinRow kMatrixStackBuiltins[] = {
    {"matrix_stack_push", F_MatrixStackPush, -1},
    {"matrix_stack_pop", F_MatrixStackPop, 0},
    {"matrix_stack_set", F_MatrixStackSet, 1},
    {"matrix_stack_clear", F_MatrixStackClear, 0},
    {"matrix_stack_top", F_MatrixStackTop, 0},
    {"matrix_stack_is_empty", F_MatrixStackIsEmpty, 0},
};

// N is deduced from the table, so adding a row needs no count to be updated.
template <size_t N>
void Register(const MatrixBuiltinRow (&rows)[N])
{
    for (const MatrixBuiltinRow& row : rows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

} // namespace

// Widens the floats in a local block of 16, so a larger count is cut to 16.
void Matrix_ReturnNumbers(ScriptValue* result, const float* values, int32_t count)
{
    double reals[16];
    const int32_t n = count < 16 ? count : 16;
    for (int32_t i = 0; i < n; ++i)
        reals[i] = static_cast<double>(values[i]);
    Matrix_ReturnReals(result, reals, n);
}

// Has no limit of 16. The result must hold a valid kind on entry, because that decides whether an
// old payload is freed. The values must not lie inside that payload, which goes before they are
// read.
void Matrix_ReturnReals(ScriptValue* result, const double* values, int32_t count)
{
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    RefArray* array = result->arr = CreateRefArray(result);
    // The script array is two-dimensional, so a plain list is a single row holding all the
    // elements.
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
    array->rowCount = 1;
    array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
    array->rows[0].length = count;
    for (int32_t i = 0; i < count; ++i)
        SetReal(&array->rows[0].elements[i], values[i]);
}

void RegisterMatrixBuiltins()
{
    Register(kMatrixBuiltins);
}

void RegisterDrawFlushBuiltins()
{
    Register(kFlushBuiltins);
}

// The base is set before the names exist, as a zero-filled matrix would flatten everything
// multiplied by it. Running this again empties the stack.
void RegisterMatrixStackBuiltins()
{
    g_depth = 0;
    ResetBase();
    Register(kMatrixStackBuiltins);
}

// Number of entries above the base, 0 to 50.
int32_t MatrixStack_Depth()
{
    return g_depth;
}
