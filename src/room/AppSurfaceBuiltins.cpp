// The platform group's application-surface family: switching the surface and its
// copy to the back buffer, and where the copy lands in the window.
#include "AppSurfaceBuiltins.h"

#include "AppSurface.h"

#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "LibBuiltins.h"
#include "RunnerState.h"
#include "TextureValues.h"

namespace {

// Lets scripts switch the application surface and its copy to the back buffer on or off, and ask
// where that copy lands. Switches take a number, on above 0.5; the table at the end ties each
// script name to its function and must be registered before scripts can call them.
void F_ApplicationSurfaceEnable(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ApplicationSurface_Enable(ArgAsReal(args, 0) > 0.5);
}

void F_ApplicationSurfaceIsEnabled(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, AppSurface.enabled ? 1.0 : 0.0);
}

void F_ApplicationSurfaceDrawEnable(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Runner.applicationSurfaceDrawEnabled = ArgAsReal(args, 0) > 0.5;
}

void F_ApplicationGetPosition(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    float x = 0, y = 0, width = 0, height = 0;
    Window_GetAppSurfaceRect(&x, &y, &width, &height);
    // Scripts get left, top, right and bottom, not a size: x 10 with width 640 gives a right edge
    // of 650.
    const double edges[4] = {x, y, static_cast<double>(x + width), static_cast<double>(y + height)};
    ReturnNumberArray(result, 4, edges);
}

// The last number in a row matches the arguments its function reads: 1 where args[0] is used,
// otherwise 0.
const BuiltinTableRow kAppSurfaceRows[] = {
    {"application_surface_enable", F_ApplicationSurfaceEnable, 1},
    {"application_surface_is_enabled", F_ApplicationSurfaceIsEnabled, 0},
    {"application_surface_draw_enable", F_ApplicationSurfaceDrawEnable, 1},
    {"application_get_position", F_ApplicationGetPosition, 0},
};

} // namespace

void RegisterApplicationSurfaceBuiltins()
{
    RegisterBuiltinTable(kAppSurfaceRows);
}
