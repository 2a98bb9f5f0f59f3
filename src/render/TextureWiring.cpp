/*
 * Connects the texture pages, groups and embedded images to the game load and the resource
 * built-ins through two global hook tables. Small adapters turn a page index into its texture, or
 * a group into its lists, before passing the call on. Textures_Install fills the tables and ties
 * the surface records to the page registry; Textures_Remove frees the resources first and then
 * clears the same entries.
 */
#include "TextureWiring.h"

#include "GPUTexture.h"
#include "GameDataHooks.h"
#include "RenderBatchLink.h"
#include "ResourceBuiltinServices.h"
#include "TextureGroups.h"
#include "TexturePage.h"
#include "Surfaces.h"

namespace {

int32_t CreatePage(const uint8_t* image, uint32_t sizeLimit, bool flag)
{
    return GR_Texture_CreateFromPNG(image, sizeLimit, 0, flag);
}

void SetPageExtra(int32_t page, uint32_t extra)
{
    // A page without a texture is skipped. The flag records that a value was given, so a zero in
    // extra can be told from one never set.
    if (GPUTexture* texture = GR_Texture_GetTexture(page)) {
        texture->extra = extra;
        texture->flags |= kTexExtraSet;
    }
}

bool TextureInUse(int32_t page)
{
    return GR_Texture_GetTexture(page) != nullptr;
}

void TexturePrefetch(int32_t page)
{
    GPUTexture_Prefetch(GR_Texture_GetTexture(page));
}

void TextureFlush(int32_t page)
{
    GPUTexture_Flush(GR_Texture_GetTexture(page));
}

bool TextureResident(int32_t page)
{
    const GPUTexture* texture = GR_Texture_GetTexture(page);
    return texture && (texture->flags & kTexResident);
}

const TextureGroupLists* FindGroup(const char* name)
{
    // Callers get a pointer into the group itself, not a copy, so it must not be kept once the
    // groups are freed.
    const TextureGroup* group = TextureGroup_Find(name);
    return group ? &group->lists : nullptr;
}

const TextureGroupLists* FindGroupByTexture(int32_t page)
{
    const TextureGroup* group = TextureGroup_FindByTexture(page);
    return group ? &group->lists : nullptr;
}

} // namespace

void Textures_Install()
{
    // Freeing every page takes the surfaces' records with them.
    GR_Texture_OnFreeAll = &Surfaces_Reset;
    GameDataHooks& load = GameLoadHooks;
    load.createTexturePage = &CreatePage;
    load.setTexturePageExtra = &SetPageExtra;
    load.translateTextureGroups = &TextureGroup_RemapTextures;
    load.loadTextureGroups = &TGIN_Load;
    load.loadEmbeddedImages = &EMBI_Load;
    ResourceBuiltinHooks& services = ResourceBuiltinServices;
    services.textureInUse = &TextureInUse;
    services.texturePrefetch = &TexturePrefetch;
    services.textureFlush = &TextureFlush;
    services.textureResident = &TextureResident;
    services.flushVertexBatch = &RenderBatch_Flush;
    services.findTextureGroup = &FindGroup;
    services.findTextureGroupByTexture = &FindGroupByTexture;
}

void Textures_Remove()
{
    // Surfaces go before the pages they draw through, and the OnFreeAll hook is cleared only after
    // GR_Texture_FreeAll, which is what calls it.
    Surface_FreeAll();
    GR_Texture_FreeAll();
    GR_Texture_OnFreeAll = nullptr;
    TextureGroups_Free();
    EmbeddedImages_Free();
    GameDataHooks& load = GameLoadHooks;
    load.createTexturePage = nullptr;
    load.setTexturePageExtra = nullptr;
    load.translateTextureGroups = nullptr;
    load.loadTextureGroups = nullptr;
    load.loadEmbeddedImages = nullptr;
    ResourceBuiltinHooks& services = ResourceBuiltinServices;
    services.textureInUse = nullptr;
    services.texturePrefetch = nullptr;
    services.textureFlush = nullptr;
    services.textureResident = nullptr;
    services.flushVertexBatch = nullptr;
    services.findTextureGroup = nullptr;
    services.findTextureGroupByTexture = nullptr;
}
