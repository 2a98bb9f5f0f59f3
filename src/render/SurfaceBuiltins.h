// The 22 surface_* built-ins. The graphics registration (the drawing folder's group)
// calls this at their place in its list.
#pragma once

void RegisterSurfaceBuiltins();
