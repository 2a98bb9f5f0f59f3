#include "Legacy3D.h"

#include "Matrix44.h"
#include "Surfaces.h"
#include "TransformState.h"
#include "ViewArea.h"

#include <cmath>

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    const float cx = x + w * 0.5f;
    const float cy = y + h * 0.5f;
    const float a = angle * -3.1415927f / 180.0f;
    const float eye[3] = {cx, cy, -16000.0f};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    Matrix44 view, projection;
    Matrix_BuildLookAt(&view, eye, at, up);
    GR_SetMatrix(kMatrixView, view);
    GR_MarkCullRectDirty();
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    GR_SetMatrix(kMatrixProjection, projection);
    GR_MarkCullRectDirty();
    GR_CullingOff = true;
}

bool GR_3D_SpriteNoCull()
{
    return GR_CullingOff;
}

void GR_3D_SetSpriteNoCull(bool on)
{
    GR_CullingOff = on;
}
