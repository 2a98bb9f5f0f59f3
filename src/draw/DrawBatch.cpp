// The batch calls of the drawing code, each answering nothing without its hook.
#include "DrawBatch.h"

// Passes drawing calls to the renderer's hooks, so they can be made while the hooks are unset; a
// reservation of no vertices is refused before it reaches the renderer.
DrawBatchHooks DrawBatch;

BatchVertex16* DrawBatch_Alloc16(int32_t kind, int32_t count)
{
    if (!DrawBatch.alloc || count <= 0)
        return nullptr;
    // This layout has no texture coordinates, so it goes on the white page and shows plain vertex
    // colour.
    return static_cast<BatchVertex16*>(DrawBatch.alloc(kind, kBatchWhitePage, 16, count));
}

BatchVertex24* DrawBatch_Alloc24(int32_t kind, int32_t page, int32_t count)
{
    if (!DrawBatch.alloc || count <= 0)
        return nullptr;
    return static_cast<BatchVertex24*>(DrawBatch.alloc(kind, page, 24, count));
}

void DrawBatch_Flush()
{
    if (DrawBatch.flush)
        DrawBatch.flush();
}

float DrawBatch_Depth()
{
    return DrawBatch.drawDepth ? DrawBatch.drawDepth() : 0.0f;
}

bool DrawBatch_PageExists(int32_t page)
{
    return DrawBatch.pageExists && DrawBatch.pageExists(page);
}
