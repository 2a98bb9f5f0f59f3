// Matrix builders in single precision, as the engine's matrices are stored.
#include "Matrix44.h"

#include <cmath>
#include <cstring>

namespace {

// Builds, multiplies and inverts row-vector matrices, and tests spheres against the six planes of
// a view. The builders write into a matrix the caller owns and start from zeros, the identity or a
// full table of 16 values, so nothing of its old contents survives. For culling, Frustum_Extract
// turns a combined view and projection matrix into planes in g_frustum, and Frustum_TestSphere
// reads them until the next extraction or Frustum_Clear. Those planes are the only state kept
// between calls.
FrustumPlanes g_frustum = {};

// A zero vector stays zero instead of being divided into NaNs, and the builders that call this
// rely on that.
void Normalise(float v[3])
{
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length != 0.0f) {
        v[0] /= length;
        v[1] /= length;
        v[2] /= length;
    }
}

void Cross(float out[3], const float a[3], const float b[3])
{
    // The products go through locals so that out may be the same array as a or b.
    const float x = a[1] * b[2] - a[2] * b[1];
    const float y = a[2] * b[0] - a[0] * b[2];
    const float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float Dot(const float a[3], const float b[3])
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

void Zero(Matrix44* out)
{
    std::memset(out->m, 0, sizeof out->m);
}

// The projection builders answer the identity for a degenerate view.
bool Degenerate(float a, float b, float znear, float zfar)
{
    // These are the values that would make a builder divide by zero. A negative width or height
    // passes and mirrors that axis.
    return a == 0.0f || b == 0.0f || znear == zfar;
}

} // namespace

void Matrix_Identity(Matrix44* out)
{
    Zero(out);
    out->m[0] = out->m[5] = out->m[10] = out->m[15] = 1.0f;
}

void Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b)
{
    // Collected in a local because later rows still read a and b, either of which may be *out.
    // With row vectors, p x (a x b) applies a first and b second.
    Matrix44 r;
    for (int row = 0; row < 4; ++row)
        for (int col = 0; col < 4; ++col) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k)
                sum += a.m[row * 4 + k] * b.m[k * 4 + col];
            r.m[row * 4 + col] = sum;
        }
    *out = r;
}

// Row 1 is where the y axis lands: at 90 degrees (0, 1, 0) becomes (0, 0, -1).
void Matrix_BuildRotationX(Matrix44* out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    const float s = std::sin(a), c = std::cos(a);
    Matrix_Identity(out);
    out->m[5] = c;
    out->m[6] = -s;
    out->m[9] = s;
    out->m[10] = c;
}

// At 90 degrees (1, 0, 0) becomes (0, 0, 1).
void Matrix_BuildRotationY(Matrix44* out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    const float s = std::sin(a), c = std::cos(a);
    Matrix_Identity(out);
    out->m[0] = c;
    out->m[2] = s;
    out->m[8] = -s;
    out->m[10] = c;
}

// At 90 degrees (1, 0, 0) becomes (0, -1, 0).
void Matrix_BuildRotationZ(Matrix44* out, float degrees)
{
    const float a = degrees * kDegreesToRadians;
    const float s = std::sin(a), c = std::cos(a);
    Matrix_Identity(out);
    out->m[0] = c;
    out->m[1] = -s;
    out->m[4] = s;
    out->m[5] = c;
}

// The axis-angle formula, which needs a unit axis. Its sense is opposite to the three single-axis
// builders: axis (1, 0, 0) with 90 degrees takes (0, 1, 0) to (0, 0, 1). A zero axis leaves only
// the cosine on the first three diagonal entries.
void Matrix_BuildRotationAxis(Matrix44* out, float axis[3], float degrees)
{
    Normalise(axis);
    const float x = axis[0], y = axis[1], z = axis[2];
    const float a = degrees * kDegreesToRadians;
    const float s = std::sin(a), c = std::cos(a), t = 1.0f - c;
    const float m[16] = {t * x * x + c,     t * x * y + s * z, t * x * z - s * y, 0.0f,
                         t * x * y - s * z, t * y * y + c,     t * y * z + s * x, 0.0f,
                         t * x * z + s * y, t * y * z - s * x, t * z * z + c,     0.0f,
                         0.0f,              0.0f,              0.0f,              1.0f};
    std::memcpy(out->m, m, sizeof m);
}

// The view's axes are built by cross products: z towards the target, x from up and z, y from z and
// x. With eye (0, 0, -10), target at the origin and up (0, 1, 0) the axes are the world's own and
// m[14] is 10, so the origin lies at depth 10.
void Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float at[3], const float up[3])
{
    float z[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    Normalise(z);
    float u[3] = {up[0], up[1], up[2]};
    Normalise(u);
    float x[3];
    Cross(x, u, z);
    // Up and z need not be at right angles, so their cross product can be shorter than 1.
    Normalise(x);
    float y[3];
    Cross(y, z, x);
    Normalise(y);
    Zero(out);
    // The axes go into the columns, since a row vector times the matrix takes its dot product with
    // each column.
    for (int r = 0; r < 3; ++r) {
        out->m[4 * r + 0] = x[r];
        out->m[4 * r + 1] = y[r];
        out->m[4 * r + 2] = z[r];
    }
    // Minus the eye's position along each axis, which moves the eye to the origin.
    out->m[12] = -Dot(x, eye);
    out->m[13] = -Dot(y, eye);
    out->m[14] = -Dot(z, eye);
    out->m[15] = 1.0f;
}

void Matrix_BuildOrtho(Matrix44* out, float width, float height, float znear, float zfar)
{
    if (Degenerate(width, height, znear, zfar)) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    out->m[0] = 2.0f / width;
    out->m[5] = 2.0f / height;
    // Depth runs from 0 at znear to 1 at zfar: with 1 and 101, m[10] is 0.01 and m[14] is -0.01,
    // so z = 101 gives 1.01 - 0.01 = 1.
    out->m[10] = 1.0f / (zfar - znear);
    out->m[14] = znear / (znear - zfar);
    out->m[15] = 1.0f;
}

void Matrix_BuildPerspective(Matrix44* out, float width, float height, float znear, float zfar)
{
    if (Degenerate(width, height, znear, zfar)) {
        Matrix_Identity(out);
        return;
    }
    Zero(out);
    // Width and height are measured at the near plane: x = width / 2 at z = znear gives x = znear
    // and w = znear, which is 1 after the division.
    out->m[0] = 2.0f * znear / width;
    out->m[5] = 2.0f * znear / height;
    out->m[10] = zfar / (zfar - znear);
    // Copies z into w for the perspective division; m[15] must therefore stay 0.
    out->m[11] = 1.0f;
    out->m[14] = -znear * zfar / (zfar - znear);
}

void Matrix_BuildPerspectiveFov(Matrix44* out, float fovRadians, float aspect, float znear, float zfar)
{
    if (Degenerate(fovRadians, aspect, znear, zfar)) {
        Matrix_Identity(out);
        return;
    }
    // The angle is the vertical one, and the aspect only narrows x. A right angle gives f = 1, so
    // with an aspect of 2, m[0] is 0.5 and m[5] is 1.
    const float f = 1.0f / std::tan(fovRadians / 2.0f);
    Zero(out);
    out->m[0] = f / aspect;
    out->m[5] = f;
    out->m[10] = zfar / (zfar - znear);
    out->m[11] = 1.0f;
    out->m[14] = -znear * zfar / (zfar - znear);
}

// Turns about y, then x, then z, then scales, then moves. The scales multiply columns, so they act
// along the axes after the turn: with zrot a quarter turn, (1, 0, 0) lands on the y axis and is
// stretched by yscale, not xscale. The position is not scaled.
void Matrix_Build(Matrix44* out, float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                  float yscale, float zscale)
{
    const float sx = std::sin(xrot), cx = std::cos(xrot);
    const float sy = std::sin(yrot), cy = std::cos(yrot);
    const float sz = std::sin(zrot), cz = std::cos(zrot);
    const float m[16] = {(cz * cy - sz * sx * sy) * xscale, (sz * cy + cz * sx * sy) * yscale, -(sy * cx) * zscale,
                         0.0f,
                         -(sz * cx) * xscale, cz * cx * yscale, sx * zscale, 0.0f,
                         (sz * sx * cy + cz * sy) * xscale, (sz * sy - cz * sx * cy) * yscale, cy * cx * zscale,
                         0.0f,
                         x, y, z, 1.0f};
    std::memcpy(out->m, m, sizeof m);
}

// Fills inv with the transposed cofactors and divides them by the determinant. For a scale by 2 on
// x, y and z, inv[0] is 2 * 2 * 1 = 4 and the determinant 8, giving 0.5.
bool Matrix_Invert(Matrix44* out, const Matrix44& in)
{
    const float* a = in.m;
    float inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
             a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] - a[8] * a[7] * a[14] -
             a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
             a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] - a[8] * a[6] * a[13] -
              a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] - a[9] * a[3] * a[14] -
             a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
             a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
             a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
              a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
             a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
              a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
              a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
             a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
    // The first row of the input times its own cofactors, which lie in the first column of inv.
    const float det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (det == 0.0f)
        return false;
    for (float& v : inv)
        v /= det;
    // Written only now, so out may be the input matrix.
    std::memcpy(out->m, inv, sizeof inv);
    return true;
}

void Matrix_TransformPoint(const Matrix44& m, const float in[3], float out[3])
{
    // Copied first so that in and out may be the same array.
    const float x = in[0], y = in[1], z = in[2];
    for (int c = 0; c < 3; ++c)
        out[c] = x * m.m[c] + y * m.m[4 + c] + z * m.m[8 + c] + m.m[12 + c];
}

// Each clip coordinate of a point is its dot product with one column, so each clip limit becomes a
// plane: x >= -w gives column 0 + column 3 for the left side. Points inside have values of 0 or
// more on all six planes.
void Frustum_Extract(const Matrix44& m)
{
    auto column = [&](int j, float out[4]) {
        out[0] = m.m[j];
        out[1] = m.m[4 + j];
        out[2] = m.m[8 + j];
        out[3] = m.m[12 + j];
    };
    float c0[4], c1[4], c2[4], c3[4];
    column(0, c0);
    column(1, c1);
    column(2, c2);
    column(3, c3);
    for (int k = 0; k < 4; ++k) {
        g_frustum.plane[0][k] = c0[k] + c3[k];
        g_frustum.plane[1][k] = c3[k] - c0[k];
        g_frustum.plane[2][k] = c3[k] - c1[k];
        g_frustum.plane[3][k] = c1[k] + c3[k];
        // Depth starts at 0 rather than -w, so the near plane is the z column alone.
        g_frustum.plane[4][k] = c2[k];
        g_frustum.plane[5][k] = c3[k] - c2[k];
    }
    // Dividing d along with the normal makes the plane value a true distance, which the sphere
    // test compares with a radius. An orthographic width of 200 gives (0.01, 0, 0, 1), which
    // becomes (1, 0, 0, 100).
    for (auto& p : g_frustum.plane) {
        const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        if (length != 0.0f)
            for (float& v : p)
                v /= length;
    }
}

// Refers to the live planes, so a later extraction or clear changes what the caller sees.
const FrustumPlanes& Frustum_Get()
{
    return g_frustum;
}

// False once the sphere lies wholly behind one plane. Against (1, 0, 0, 100), x = -105 with radius
// 10 gives 5 and stays, while radius 4 gives -1 and fails. A sphere just outside a corner can
// still pass. With cleared planes, any radius of 0 or more passes.
bool Frustum_TestSphere(float x, float y, float z, float radius)
{
    for (const auto& p : g_frustum.plane)
        if (p[0] * x + p[1] * y + p[2] * z + p[3] + radius < 0.0f)
            return false;
    return true;
}

void Frustum_Clear()
{
    g_frustum = {};
}
