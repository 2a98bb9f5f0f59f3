// The graphic group's families in list order. A family not built yet keeps its
// names marked [later] in the list and is simply not called here.
#include "GraphicGroup.h"

#include "GraphicBuiltins.h"
#include "LegacyTileBuiltins.h"
#include "SpriteDrawBuiltins.h"
#include "SurfaceBuiltins.h"
#include "TextBuiltins.h"
#include "TextureValues.h"
#include "WindowBuiltins.h"

void RegisterGraphicGroup()
{
    RegisterDisplayWindowBuiltins();
    // screen saves and pixel readers: later
    Graphic_RegisterColours();
    // blend, colour-write and alpha-test states: later
    Graphic_RegisterClears();
    Graphic_RegisterPrimitives();
    Graphic_RegisterTextures();
    Graphic_RegisterText();
    Graphic_RegisterSprites();
    Graphic_RegisterBackgrounds();
    RegisterLegacyTileBuiltins();
    // surface drawing: later
    RegisterSurfaceBuiltins();
    // skeletons: later
}
