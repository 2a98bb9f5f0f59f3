// The renderer behind VectorRender: the GPU state cache (so that the batch draws
// what is pending before a state changes), the transform state, the viewport and
// the shader registry.
#include "VectorRender.h"

#include "GPUStateCache.h"
#include "ShaderRegistry.h"
#include "TransformState.h"
#include "ViewportClear.h"

VectorRenderHooks VectorRender;

namespace {

bool WorldViewProjection(Matrix44* out)
{
    const Matrix44* m = GR_Matrices();
    Matrix44 worldView;
    Matrix_Multiply(&worldView, m[kMatrixWorld], m[kMatrixView]);
    Matrix_Multiply(out, worldView, m[kMatrixProjection]);
    return true;
}

bool ViewportSize(int32_t* width, int32_t* height)
{
    const GRViewport& v = GR_D3D_GetViewport();
    *width = v.width;
    *height = v.height;
    return v.width > 0 && v.height > 0;
}

} // namespace

void VectorRenderLink_Install()
{
    VectorRender.setRenderState = GPUStateCache::SetRenderState;
    VectorRender.renderState = GPUStateCache::GetRenderState;
    VectorRender.setSamplerState = GPUStateCache::SetSamplerState;
    VectorRender.samplerState = GPUStateCache::GetSamplerState;
    VectorRender.worldViewProjection = WorldViewProjection;
    VectorRender.viewportSize = ViewportSize;
    VectorRender.userShader = [] { return Shader_Current() >= 0; };
}

void VectorRenderLink_Remove()
{
    VectorRender = VectorRenderHooks();
}
