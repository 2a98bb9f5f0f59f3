// Matrices: the builders against an independent single-precision computation
// (gen_matrix_cases.py), the renderer's slots, the stack and the frustum, through the
// built-in table as a second-format game calls them.
#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "GPUBuiltins.h"
#include "GraphicsDisplay.h"
#include "MatrixBuiltins.h"
#include "MemoryManager.h"
#include "NullDevice.h"
#include "RefArray.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "ViewArea.h"

#include <gtest/gtest.h>

#include <cmath>
#include <list>
#include <string>
#include <vector>

namespace {

// One row of the generated table: the builtin to call, its arguments in call order, and the 16
// elements expected back, in the same order as row 0 of the returned array.
struct MatrixCase {
    const char* builtin;
    std::vector<double> args;
    float expected[16];
};

#include "matrix_cases.inc"

// Text of the latest raise. Call empties it before running a builtin, so an empty string after a
// call means that nothing was reported.
std::string g_raised;

// Stands in for the raise handler so that a misuse ends up as a string to compare. A null message
// is stored as empty, because assigning a null pointer to std::string is undefined.
bool CatchRaise(const char* message)
{
    g_raised = message ? message : "";
    return true;
}

// Drives the matrix builtins by name and turns their results back into plain numbers. SetUp puts
// the global renderer and function table into a known state and TearDown undoes it. In between,
// Call looks a builtin up and runs it, Array builds array arguments, and Numbers unpacks array
// results. Array values and call results are both kept in m_results until TearDown frees them.
class MatrixTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The flag is global, so its previous value is kept here and put back in TearDown for
        // whatever test runs next.
        m_headless = RunnerHeadless;
        RunnerHeadless = true;
        Format2Game = true;
        Code_Function_Free();
        RegisterD3DGroup();
        ErrorHooks.raiseHandler = &CatchRaise;
        g_raised.clear();
        GraphicsDisplay = GraphicsDisplayState{};
        device.CreateDevice(nullptr);
        GR_SetGPUDevice(&device);
        GraphicsDisplay.device = true;
        // The matrices live outside the fixture. Without this reset a test would start with the
        // slots an earlier one had set, and the slot test relies on the view being the identity.
        GR_ResetMatrices();
    }
    void TearDown() override
    {
        // Only kinds that own a payload are released; plain numbers need nothing.
        for (ScriptValue& v : m_results)
            if (IsReleasingKind(v.kind))
                FreeValuePayload(&v);
        GraphicsDisplay.device = false;
        // The renderer holds a pointer to the fixture's own device, so it is detached here, before
        // the fixture and its device are destroyed.
        GR_SetGPUDevice(nullptr);
        ErrorHooks.raiseHandler = nullptr;
        Code_Function_Free();
        Format2Game = false;
        RunnerHeadless = m_headless;
    }

    // An array value of numbers, owned by the test.
    ScriptValue& Array(const std::vector<double>& numbers)
    {
        // Appending to a std::list leaves earlier elements in place, so the reference returned
        // here stays valid while later calls add more values.
        m_results.emplace_back();
        ScriptValue& value = m_results.back();
        value.kind = VALUE_ARRAY;
        RefArray* array = value.arr = CreateRefArray(&value);
        // A single row holds all the numbers, which matches Numbers, which reads only row 0.
        array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
        array->rowCount = 1;
        const auto count = static_cast<int32_t>(numbers.size());
        array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
        array->rows[0].length = count;
        for (int32_t i = 0; i < count; ++i)
            SetReal(&array->rows[0].elements[i], numbers[static_cast<size_t>(i)]);
        return value;
    }

    // Calls name with the given values (numbers or arrays) and keeps the result.
    const ScriptValue& Call(const char* name, std::vector<ScriptValue> values)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // The builtin takes an array of pointers. They point into values, which isn't resized
        // after this, so they hold for the whole call.
        std::vector<ScriptValue*> pointers;
        for (ScriptValue& v : values)
            pointers.push_back(&v);
        m_results.emplace_back();
        ScriptValue& result = m_results.back();
        // Preloaded with a number that no test expects. A builtin that leaves its result untouched
        // then fails a comparison with 0 or 1 instead of passing by chance.
        SetReal(&result, -99.0);
        g_raised.clear();
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(pointers.size()), id, pointers.data());
        ScratchText_Reset();
        return result;
    }

    // Shorthand for calls whose arguments are all numbers; the count passed to the builtin is the
    // size of the list.
    const ScriptValue& CallNumbers(const char* name, const std::vector<double>& numbers)
    {
        std::vector<ScriptValue> values(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            SetReal(&values[i], numbers[i]);
        return Call(name, values);
    }

    // Gives an empty list for anything but an array, so a builtin that failed shows up as a size
    // mismatch in ExpectNear.
    static std::vector<double> Numbers(const ScriptValue& value)
    {
        std::vector<double> out;
        if (ValueKindOf(&value) != VALUE_ARRAY)
            return out;
        const ArrayRow& row = value.arr->rows[0];
        for (int32_t i = 0; i < row.length; ++i)
            out.push_back(ValueToReal(&row.elements[i]));
        return out;
    }

    // The tolerance has a fixed and a relative part: an expected 0 allows 0.000001, an expected
    // 320 allows 0.000641. The size check returns from this helper before any element is read out
    // of range, but the calling test carries on.
    static void ExpectNear(const std::vector<double>& got, const float* expected, int32_t n, const char* what)
    {
        ASSERT_EQ(got.size(), static_cast<size_t>(n)) << what;
        for (int32_t i = 0; i < n; ++i) {
            const double e = expected[i];
            EXPECT_NEAR(got[static_cast<size_t>(i)], e, 1e-6 + std::fabs(e) * 2e-6) << what << " element " << i;
        }
    }

    NullDevice device;
    // A list rather than a vector, because Array and Call hand out references to its elements.
    std::list<ScriptValue> m_results;
    bool m_headless = false;
};

TEST_F(MatrixTest, BuildersMatchAnIndependentSinglePrecisionComputation)
{
    for (const MatrixCase& c : kMatrixCases)
        ExpectNear(Numbers(CallNumbers(c.builtin, c.args)), c.expected, 16, c.builtin);
    const std::vector<double> ortho = Numbers(CallNumbers("matrix_build_projection_ortho", {640, 480, 0, 1}));
    // The scales are 2 / 640 = 0.003125 and 2 / 480 = 0.0041667. With near 0 and far 1, depth
    // passes through unchanged: scale 1, offset 0.
    EXPECT_FLOAT_EQ(ortho[0], 0.003125f);
    EXPECT_NEAR(ortho[5], 0.0041666, 1e-7);
    EXPECT_EQ(ortho[10], 1.0);
    EXPECT_EQ(ortho[14], 0.0);
    EXPECT_EQ(ortho[15], 1.0);
}

TEST_F(MatrixTest, MultiplyTransformAndTheTwoTurningSenses)
{
    std::vector<double> a(kMultiplyA, kMultiplyA + 16), b(kMultiplyB, kMultiplyB + 16);
    ExpectNear(Numbers(Call("matrix_multiply", {Array(a), Array(b)})), kMultiplied, 16, "multiply");

    // Unrotated and unscaled, so the point just moves: (1, 2, 3) + (10, 20, 30) = (11, 22, 33).
    const ScriptValue moved = CallNumbers("matrix_build", {10, 20, 30, 0, 0, 0, 1, 1, 1});
    ScriptValue x, y, z;
    SetReal(&x, 1), SetReal(&y, 2), SetReal(&z, 3);
    EXPECT_EQ(Numbers(Call("matrix_transform_vertex", {moved, x, y, z})), (std::vector<double>{11, 22, 33}));

    // matrix_build turns (1, 0, 0) to (0, 1, 0); Matrix_BuildRotationZ the other way.
    const ScriptValue turned = CallNumbers("matrix_build", {0, 0, 0, 0, 0, 90, 1, 1, 1});
    SetReal(&x, 1), SetReal(&y, 0), SetReal(&z, 0);
    const std::vector<double> p = Numbers(Call("matrix_transform_vertex", {turned, x, y, z}));
    EXPECT_NEAR(p[0], 0, 1e-6);
    EXPECT_NEAR(p[1], 1, 1e-6);
    Matrix44 rz;
    Matrix_BuildRotationZ(&rz, 90.0f);
    const float in[3] = {1, 0, 0};
    float out[3];
    Matrix_TransformPoint(rz, in, out);
    EXPECT_NEAR(out[0], 0, 1e-6);
    EXPECT_NEAR(out[1], -1, 1e-6);
    // The axis builder turns like matrix_build.
    Matrix44 axis;
    // Deliberately not of unit length: the builder normalises the caller's axis in place, which
    // the check for 1 after the loop confirms.
    float zAxis[3] = {0, 0, 2};
    Matrix_BuildRotationAxis(&axis, zAxis, 30.0f);
    // The two senses are opposite, so 30 degrees about the axis has to equal -30 degrees here.
    Matrix_BuildRotationZ(&rz, -30.0f);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(axis.m[i], rz.m[i], 1e-6) << i;
    EXPECT_EQ(zAxis[2], 1.0f);

    // Degenerate projections are the identity.
    EXPECT_EQ(Numbers(CallNumbers("matrix_build_projection_ortho", {640, 480, 5, 5})),
              (std::vector<double>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
}

TEST_F(MatrixTest, MisuseIsReportedAndChangesNothing)
{
    struct Case {
        const char* name;
        std::vector<double> numbers;
        const char* message;
    };
    // The two matrix_multiply rows separate the checks: one argument fails on the count, while two
    // numbers pass the count and fail on the type.
    const Case cases[] = {
        {"matrix_get", {3}, "Illegal matrix type"},
        {"matrix_build_projection_perspective", {0, 1, 1, 2},
         "matrix_build_projection_perspective() - can't have width or height of zero"},
        {"matrix_build_projection_perspective_fov", {60, 0, 1, 2},
         "matrix_build_projection_perspective_fov() - can't have fov or aspect of zero"},
        {"matrix_multiply", {1}, "Illegal argument count expected 2 got 1"},
        {"matrix_multiply", {1, 2}, "Illegal argument type expected array"},
        {"matrix_build", {1, 2, 3}, "Illegal argument count or type"},
    };
    for (const Case& c : cases) {
        CallNumbers(c.name, c.numbers);
        EXPECT_EQ(g_raised, c.message) << c.name;
    }
    ScriptValue kind;
    SetReal(&kind, 0);
    Call("matrix_set", {kind, Array({1, 2, 3})});
    EXPECT_EQ(g_raised, "Illegal matrix");
    // Right count and right type, so only the element count is left to object to.
    Call("matrix_multiply", {Array({1}), Array({2})});
    EXPECT_EQ(g_raised, "Illegal matrix expected array with 16 elements");
}

TEST_F(MatrixTest, TheRendererSlotsDeriveTheCombinedMatrices)
{
    ScriptValue kind;
    SetReal(&kind, kMatrixWorld);
    const ScriptValue world = CallNumbers("matrix_build", {5, 6, 7, 0, 0, 0, 2, 2, 2});
    const ScriptValue projection = CallNumbers("matrix_build_projection_ortho", {640, 480, 1, 100});
    Call("matrix_set", {kind, world});
    SetReal(&kind, kMatrixProjection);
    Call("matrix_set", {kind, projection});
    Matrix44 wvp, w, p, expected;
    GR_GetMatrix(kMatrixWorldViewProjection, &wvp);
    GR_GetMatrix(kMatrixWorld, &w);
    GR_GetMatrix(kMatrixProjection, &p);
    // Order matters: world comes first and projection last. The comparison below is exact, not
    // within a tolerance.
    Matrix_Multiply(&expected, w, p); // the view is the identity
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wvp.m[i], expected.m[i]) << i;
    SetReal(&kind, kMatrixWorld);
    EXPECT_EQ(Numbers(Call("matrix_get", {kind})), Numbers(world));

    // Only a projection: world-view stays, world-view-projection follows.
    Matrix44 before;
    GR_GetMatrix(kMatrixWorldView, &before);
    Matrix44 identity;
    Matrix_Identity(&identity);
    // A null argument leaves that matrix as it is. With an identity projection, the full product
    // must equal the world-view matrix read just before.
    GR_SetMatrices(nullptr, nullptr, &identity);
    GR_GetMatrix(kMatrixWorldViewProjection, &wvp);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(wvp.m[i], before.m[i]) << i;
}

TEST_F(MatrixTest, TheStackHoldsFiftyPushesAndItsBaseComesBack)
{
    const ScriptValue m = CallNumbers("matrix_build", {1, 2, 3, 0, 0, 0, 2, 2, 2});
    Call("matrix_stack_push", {m});
    Call("matrix_stack_push", {m});
    Matrix44 one, two;
    for (int i = 0; i < 16; ++i)
        one.m[i] = static_cast<float>(Numbers(m)[static_cast<size_t>(i)]);
    // The second push multiplies onto the first instead of replacing it. Scale 2 becomes 4, and
    // the offset (1, 2, 3) becomes 2 * (1, 2, 3) + (1, 2, 3) = (3, 6, 9).
    Matrix_Multiply(&two, one, one);
    const std::vector<double> top = Numbers(Call("matrix_stack_top", {}));
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(top[static_cast<size_t>(i)], two.m[i]) << i;
    EXPECT_EQ(ValueToReal(&Call("matrix_stack_is_empty", {})), 0.0);
    // Empties the two pushes above, so that the loop counts its fifty from depth zero.
    Call("matrix_stack_clear", {});
    for (int i = 0; i < 50; ++i) {
        Call("matrix_stack_push", {});
        EXPECT_EQ(g_raised, "") << i;
    }
    EXPECT_EQ(MatrixStack_Depth(), 50);
    // The fifty-first push is refused with a message and leaves the depth at 50.
    Call("matrix_stack_push", {});
    EXPECT_EQ(g_raised, "matrix_stack_push() - stack is full");
    EXPECT_EQ(MatrixStack_Depth(), 50);
    for (int i = 0; i < 50; ++i)
        Call("matrix_stack_pop", {});
    EXPECT_EQ(ValueToReal(&Call("matrix_stack_is_empty", {})), 1.0);
    // With nothing pushed, the set overwrites the base entry itself; the pop that follows must
    // bring the identity back.
    Call("matrix_stack_set", {m});
    Call("matrix_stack_pop", {});
    EXPECT_EQ(Numbers(Call("matrix_stack_top", {})), Numbers(CallNumbers("matrix_build_identity", {})));
}

TEST_F(MatrixTest, FrustumPlanesRejectSpheresOutsideTheView)
{
    ScriptValue kind;
    SetReal(&kind, kMatrixProjection);
    Call("matrix_set", {kind, CallNumbers("matrix_build_projection_ortho", {640, 480, 0, 1})});
    // Has to follow the matrix_set, since the planes come from the current matrices.
    EXPECT_EQ(ValueToReal(&Call("frustum_build", {})), 0.0);
    // The left edge is at x = -320. A centre at -330 lies 10 outside, more than the radius of 5,
    // so it is rejected; at -322 it lies 2 outside and the sphere still reaches in.
    EXPECT_EQ(ValueToReal(&CallNumbers("frustum_test_sphere", {-330, 0, 0.5, 5})), 0.0);
    EXPECT_EQ(ValueToReal(&CallNumbers("frustum_test_sphere", {-322, 0, 0.5, 5})), 1.0);
    EXPECT_EQ(ValueToReal(&CallNumbers("frustum_test_sphere", {0, 0, 0.5, 1})), 1.0);
    const FrustumPlanes& planes = Frustum_Get();
    // Left plane of that projection: x / 320 + 1 >= 0, normalised.
    EXPECT_NEAR(planes.plane[0][0], 1.0f, 1e-6);
    EXPECT_NEAR(planes.plane[0][3], 320.0f, 1e-3);
}

TEST_F(MatrixTest, ViewAreaAndVisibleAreaFollowTheirRules)
{
    GR_SetVisibleArea(0, 0, 100, 100, 0.0005f);
    EXPECT_EQ(GR_GetVisibleArea().left, 0);
    EXPECT_EQ(GR_GetVisibleArea().right, 100);
    // An angle of exactly zero moves left and top out by one, 10 to 9 and 20 to 19, while right
    // and bottom stay at 10 + 100 and 20 + 50. The tiny angle above gives no such margin.
    GR_SetVisibleArea(10, 20, 100, 50, 0);
    EXPECT_EQ(GR_GetVisibleArea().left, 9);
    EXPECT_EQ(GR_GetVisibleArea().top, 19);
    EXPECT_EQ(GR_GetVisibleArea().right, 110);
    EXPECT_EQ(GR_GetVisibleArea().bottom, 70);
    // Turned about its centre (50, 50), the square reaches half its diagonal, 70.71, to either
    // side: -20.71 and 120.71, cut towards zero to -20 and 120.
    GR_SetVisibleArea(0, 0, 100, 100, 45);
    EXPECT_EQ(GR_GetVisibleArea().left, -20);
    EXPECT_EQ(GR_GetVisibleArea().right, 120);

    // The culling rectangle: the visible area through the inverse world matrix.
    GR_SetViewArea(0, 0, 200, 100, 0);
    Matrix44 world;
    // Scale 2 and an x offset of 50, so the inverse takes x to (x - 50) / 2 and y to y / 2: the
    // right edge 200 becomes 75 and the bottom 100 becomes 50.
    Matrix_Build(&world, 50, 0, 0, 0, 0, 0, 2, 2, 1);
    GR_SetMatrix(kMatrixWorld, world);
    GR_MarkCullRectDirty();
    GR_UpdateCullRect();
    EXPECT_EQ(GR_GetCullRect().left, -25);
    EXPECT_EQ(GR_GetCullRect().right, 75);
    EXPECT_EQ(GR_GetCullRect().top, 0);
    EXPECT_EQ(GR_GetCullRect().bottom, 50);
    // A zero scale cannot be inverted: the matrix itself is used.
    Matrix_Build(&world, 0, 0, 0, 0, 0, 0, 0, 1, 1);
    GR_SetMatrix(kMatrixWorld, world);
    GR_MarkCullRectDirty();
    GR_UpdateCullRect();
    EXPECT_EQ(GR_GetCullRect().left, 0);
    EXPECT_EQ(GR_GetCullRect().right, 0);
}

} // namespace
