/*
 * Connects the renderer to the rest of the program by filling hook tables, and disconnects it
 * again. Installing resets the presentation and state cache, then registers the load hooks, the
 * built-in groups and the callbacks that let textures, shaders and the vertex batch call one
 * another. Removal clears those hooks and frees the buffers, models and shaders, roughly in the
 * opposite order.
 */
#include "RenderModule.h"

#include "GameDataHooks.h"
#include "GraphicsDisplay.h"
#include "Model3D.h"
#include "BuiltinGroups.h"
#include "GPUBuiltins.h"
#include "GPUStateCache.h"
#include "GraphicsPresent.h"
#include "StateManager.h"
#include "SurfaceBuffers.h"
#include "VertexFormat.h"
#include "VertexFormatBuiltins.h"
#include "RenderBatchLink.h"
#include "RuntimeError.h"
#include "AssetLookup.h"
#include "ShaderBuiltins.h"
#include "ShaderRegistry.h"
#include "TextureStages.h"
#include "TextureWiring.h"
#include "VertexBuffer.h"
#include "VertexBuilder.h"

namespace {

void SetDisplayMode(int32_t width, int32_t height, int32_t frequency, int32_t depth)
{
    Display_SetAll(width, height, frequency, depth);
}

bool StartGraphics(int32_t width, int32_t height, uint32_t windowFlags)
{
    // The window is the GPU layer's until the shell hands over its own.
    return GR_D3D_Init(nullptr, width, height, windowFlags);
}

} // namespace

void Render_Install()
{
    GR_Present_ResetState();
    // The sink is in place before the defaults are set on the next line.
    StateManager_InstallAsCacheSink();
    GPUStateCache::SetDefaults();
    GameLoadHooks.setDisplayMode = &SetDisplayMode;
    GameLoadHooks.startGraphics = &StartGraphics;
    BuiltinGroup_Install(BuiltinGroup::D3D, &RegisterD3DGroup);
    Textures_Install();
    // Textures and the batch meet here: a texture change draws what is pending, a
    // freed texture leaves the batch, and the batch binds its texture when it draws.
    RenderBatchLink.flush = &VertexBuilder_Flush;
    RenderBatchLink.forgetTexture = &VertexBuilder_ForgetTexture;
    // The other half of the link: the batch binds through the texture code without depending on it
    // directly.
    VertexBuilder_SetTextureBinder(&GR_D3D_SetTexture);
    BuiltinGroup_Install(BuiltinGroup::VertexFormat, &RegisterVertexFormatBuiltins);
    GameLoadHooks.loadShaders = &SHDR_Load;
    AssetLookup_SetFinder(AssetKind::Shader, &Shader_Find);
    Shader_InstallHooks();
    BuiltinGroup_Install(BuiltinGroup::Shader, &RegisterShaderBuiltins);
    VertexBuffer_InstallBufferHooks();
    Surface_InstallBufferHooks();
    ErrorHooks.beforeDialog = &GR_D3D_BeforeDialog;
    BuiltinGroup_Install(BuiltinGroup::VertexBuffer, &RegisterVertexBufferBuiltins);
}

void Render_Remove()
{
    // A null function takes the group out, mirroring the install.
    BuiltinGroup_Install(BuiltinGroup::VertexBuffer, nullptr);
    ErrorHooks.beforeDialog = nullptr;
    Surface_RemoveBufferHooks();
    VertexBuffer_RemoveBufferHooks();
    VertexBuffer_FreeAll();
    Model3D_FreeAll();
    BuiltinGroup_Install(BuiltinGroup::Shader, nullptr);
    Shader_RemoveHooks();
    AssetLookup_SetFinder(AssetKind::Shader, nullptr);
    GameLoadHooks.loadShaders = nullptr;
    // Freeing flushes the batch when a shader is applied, so this runs while the texture binder
    // and the batch link are still set.
    Shader_FreeAll();
    BuiltinGroup_Install(BuiltinGroup::VertexFormat, nullptr);
    VertexFormatBuiltins_Reset();
    BuiltinGroup_Install(BuiltinGroup::D3D, nullptr);
    Textures_Remove();
    VertexBuilder_SetTextureBinder(nullptr);
    // Puts both pointers back to null, which turns RenderBatch_Flush into a no-op.
    RenderBatchLink = {};
    GameLoadHooks.setDisplayMode = nullptr;
    GameLoadHooks.startGraphics = nullptr;
}
