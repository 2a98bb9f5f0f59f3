// Fills the drawing code's renderer tables (texture pages, the vertex batch, the
// cull state) from the renderer at start-up, and empties them at the end.
#pragma once

void RenderLink_Install();
void RenderLink_Remove();
