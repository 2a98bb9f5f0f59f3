// The drawing folder's hooks in the services of the folders below it.
#include "DrawModule.h"

#include "BackgroundImage.h"
#include "BuiltinFonts.h"
#include "DrawState.h"
#include "Embedded.h"
#include "FreeTypeFont.h"
#include "RenderLink.h"
#include "PNGImage.h"
#include "ResourceBuiltinServices.h"
#include "SpriteCollision.h"
#include "SpriteHooks.h"
#include "SpriteMakers.h"
#include "TextLayout.h"

namespace {

bool WritePng(const char* name, const void* pixels, int32_t width, int32_t height)
{
    return write_png_file(name, static_cast<const uint8_t*>(pixels), width, height);
}

} // namespace

void Draw_Install()
{
    Embedded_InitOnFirstUse();
    RenderLink_Install();
    InitCirclePrecision();
    ResourceBuiltinServices.writePngFile = WritePng;
    SpriteHooks_Install();
    SpriteMakerHooks_Install();
    SpriteCollision_Install();
    BackgroundHooks_Install();
    Text_CreateDefaultFont = BuiltinFont_CreateDefault;
    FontHooks_Install();
}

void Draw_Remove()
{
    Text_Shutdown();
    Text_CreateDefaultFont = nullptr;
    FontHooks_Remove();
    BackgroundHooks_Remove();
    SpriteCollision_Remove();
    SpriteMakerHooks_Remove();
    SpriteHooks_Remove();
    ResourceBuiltinServices.writePngFile = nullptr;
    RenderLink_Remove();
}
