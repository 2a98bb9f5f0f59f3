// The texture debug reports that the renderer calls while texture debugging is on.
#pragma once

#include <cstdint>

// 0: no reports; 1: pages of texture groups; 2 or more: every page. Set by
// texture_debug_messages.
extern int32_t TextureDebugLevel;

// A page lost its GPU resources, or became resident (texture id, size in pixels).
void Texture_ReportFlushed(int32_t textureId, int32_t width, int32_t height);
void Texture_ReportUnpacked(int32_t textureId, int32_t width, int32_t height);
