// What the texture and target code asks of the vertex batch, which sits beside it
// in this folder and fills the table when it starts: draw what is pending, and
// forget a texture that is about to go away. Empty: nothing is pending.
#pragma once

struct GPUTexture;

struct RenderBatchLinkTable {
    void (*flush)() = nullptr;
    // The batch's current texture is dropped when it is this one.
    void (*forgetTexture)(GPUTexture* texture) = nullptr;
};

extern RenderBatchLinkTable RenderBatchLink;

inline void RenderBatch_Flush()
{
    if (RenderBatchLink.flush)
        RenderBatchLink.flush();
}
