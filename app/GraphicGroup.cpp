// The graphic group's families in list order. A family not built yet keeps its
// names marked [later] in the list and is simply not called here.
#include "GraphicGroup.h"

#include "GraphicBuiltins.h"
#include "LegacyTileBuiltins.h"
#include "ScreenBuiltins.h"
#include "SkeletonBuiltins.h"
#include "SpriteDrawBuiltins.h"
#include "SurfaceDrawBuiltins.h"
#include "SurfaceBuiltins.h"
#include "TextBuiltins.h"
#include "TextureValues.h"
#include "VectorBuiltins.h"
#include "WindowBuiltins.h"

void RegisterGraphicGroup()
{
    RegisterDisplayWindowBuiltins();
    Graphic_RegisterScreen();
    Graphic_RegisterColours();
    Graphic_RegisterRenderStates();
    Graphic_RegisterClears();
    Graphic_RegisterPrimitives();
    Graphic_RegisterTextures();
    Graphic_RegisterText();
    Graphic_RegisterSprites();
    Graphic_RegisterBackgrounds();
    RegisterLegacyTileBuiltins();
    Graphic_RegisterSurfaceDraws();
    RegisterSurfaceBuiltins();
    Graphic_RegisterSkeletons();
    Graphic_RegisterVectorAntiAlias();
}
