// The engine's 4x4 matrix: 16 floats row by row, points as row vectors (p x M),
// left-handed, projections mapping depth to 0..1. Its builders and the view frustum.
#pragma once

#include <cstdint>

struct Matrix44 {
    float m[16];
};
static_assert(sizeof(Matrix44) == 64);

void Matrix_Identity(Matrix44* out);
// out = a x b; out may be a or b.
void Matrix_Multiply(Matrix44* out, const Matrix44& a, const Matrix44& b);
void Matrix_BuildRotationX(Matrix44* out, float degrees);
void Matrix_BuildRotationY(Matrix44* out, float degrees);
void Matrix_BuildRotationZ(Matrix44* out, float degrees);
// Normalises axis in place.
void Matrix_BuildRotationAxis(Matrix44* out, float axis[3], float degrees);
void Matrix_BuildLookAt(Matrix44* out, const float eye[3], const float at[3], const float up[3]);
void Matrix_BuildOrtho(Matrix44* out, float width, float height, float znear, float zfar);
void Matrix_BuildPerspective(Matrix44* out, float width, float height, float znear, float zfar);
void Matrix_BuildPerspectiveFov(Matrix44* out, float fovRadians, float aspect, float znear, float zfar);
// Angles in radians.
void Matrix_Build(Matrix44* out, float x, float y, float z, float xrot, float yrot, float zrot, float xscale,
                  float yscale, float zscale);
// False (out unchanged) when the determinant is 0.
bool Matrix_Invert(Matrix44* out, const Matrix44& in);
// (x, y, z, 1) x M, without the division by w.
void Matrix_TransformPoint(const Matrix44& m, const float in[3], float out[3]);

// pi / 180 in single precision.
constexpr float kDegreesToRadians = 0.017453292f;

// Six planes {a, b, c, d}: left, right, top, bottom, near, far.
struct FrustumPlanes {
    float plane[6][4];
};
void Frustum_Extract(const Matrix44& m);
const FrustumPlanes& Frustum_Get();
bool Frustum_TestSphere(float x, float y, float z, float radius);
void Frustum_Clear();
