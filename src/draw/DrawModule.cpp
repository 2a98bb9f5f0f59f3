// The drawing folder's hooks in the services of the folders below it.
#include "DrawModule.h"

#include "BackgroundImage.h"
#include "BuiltinFonts.h"
#include "CSkeletonSprite.h"
#include "DrawState.h"
#include "FreeTypeFont.h"
#include "GameDataHooks.h"
#include "RenderLink.h"
#include "PNGImage.h"
#include "ResourceBuiltinServices.h"
#include "SpriteCollision.h"
#include "SpriteHooks.h"
#include "SpriteMakers.h"
#include "TextLayout.h"
#include "VectorData.h"
#include "VectorRender.h"
#include "WorldHooks.h"

namespace {

// Connects the drawing code to the services below it by filling their hook tables, and takes it
// out again at the end. Draw_Install sets the pointers and Draw_Remove clears them in nearly the
// opposite order, so the render link goes up first and comes down last. WritePng only adapts the
// pixel pointer's type for the writer hook.
bool WritePng(const char* name, const void* pixels, int32_t width, int32_t height)
{
    return write_png_file(name, static_cast<const uint8_t*>(pixels), width, height);
}

} // namespace

void Draw_Install()
{
    RenderLink_Install();
    ResourceBuiltinServices.writePngFile = WritePng;
    SpriteHooks_Install();
    VectorSprite_Install();
    Skeleton_Install();
    VectorRenderLink_Install();
    SpriteMakerHooks_Install();
    SpriteCollision_Install();
    BackgroundHooks_Install();
    Text_CreateDefaultFont = BuiltinFont_CreateDefault;
    FontHooks_Install();
    GameLoadHooks.setDrawColour = Draw_SetColour;
    WorldHooks.resetDrawState = Text_ResetState;
}

void Draw_Remove()
{
    WorldHooks.resetDrawState = nullptr;
    GameLoadHooks.setDrawColour = nullptr;
    Text_CreateDefaultFont = nullptr;
    // Ends FreeType along with the font hooks, so fonts loaded from files have to be released
    // before this point.
    FontHooks_Remove();
    BackgroundHooks_Remove();
    SpriteCollision_Remove();
    SpriteMakerHooks_Remove();
    VectorRenderLink_Remove();
    Skeleton_Remove();
    VectorSprite_Remove();
    SpriteHooks_Remove();
    ResourceBuiltinServices.writePngFile = nullptr;
    RenderLink_Remove();
}
