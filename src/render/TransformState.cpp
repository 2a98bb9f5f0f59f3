// The five matrix slots; world-view and world-view-projection are always derived.
#include "TransformState.h"

#include "GraphicsDisplay.h"
#include "StateManager.h"
#include "VertexBuilder.h"

namespace {

// Starts as five identities, which agree with each other: the product of identities is again an
// identity.
struct Slots {
    Matrix44 m[kMatrixSlots];
    Slots()
    {
        for (Matrix44& matrix : m)
            Matrix_Identity(&matrix);
    }
};

Slots g_slots;
MatrixUniformSender g_sender = nullptr;

bool HasDevice()
{
    return GR_GPU() && GraphicsDisplay.device;
}

void DeriveWorldView()
{
    Matrix_Multiply(&g_slots.m[kMatrixWorldView], g_slots.m[kMatrixWorld], g_slots.m[kMatrixView]);
}

void DeriveAll()
{
    Matrix_Multiply(&g_slots.m[kMatrixWorldViewProjection], g_slots.m[kMatrixWorldView],
                    g_slots.m[kMatrixProjection]);
}

void Publish()
{
    if (g_sender)
        g_sender(g_slots.m);
    StateManager::MarkDirty(kSMMatrices);
}

} // namespace

void GR_SetMatrix(int32_t type, const Matrix44& matrix)
{
    // Only slots 0 to 2 can be set; the derived slots 3 and 4 are refused, so they cannot drift
    // from their sources.
    if (!HasDevice() || type < 0 || type > kMatrixWorld)
        return;
    // Vertices already batched belong to the old matrices, so they must go out before a slot
    // changes.
    VertexBuilder_Flush();
    g_slots.m[type] = matrix;
    DeriveWorldView();
    // World-view-projection is built from the world-view slot, so DeriveWorldView has to run
    // first.
    DeriveAll();
    Publish();
}

void GR_SetMatrices(const Matrix44* world, const Matrix44* view, const Matrix44* projection)
{
    if (!HasDevice())
        return;
    VertexBuilder_Flush();
    if (world)
        g_slots.m[kMatrixWorld] = *world;
    if (view)
        g_slots.m[kMatrixView] = *view;
    if (projection)
        g_slots.m[kMatrixProjection] = *projection;
    // Projection plays no part in world-view, so a change of projection alone skips that product.
    if (world || view)
        DeriveWorldView();
    DeriveAll();
    Publish();
}

void GR_GetMatrix(int32_t type, Matrix44* out)
{
    if (out && type >= 0 && type < kMatrixSlots)
        *out = g_slots.m[type];
}

const Matrix44* GR_Matrices()
{
    return g_slots.m;
}

void GR_ResetMatrices()
{
    g_slots = Slots{};
    StateManager::MarkDirty(kSMMatrices);
}

void GR_SetMatrixUniformSender(MatrixUniformSender sender)
{
    g_sender = sender;
}

int32_t GR_D3D_GetFogMode()
{
    return 1;
}
