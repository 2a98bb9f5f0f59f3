// The graphic group's text family (draw_set_font ... font_get_uvs) and the text
// state entries compiled game code calls directly.
#pragma once

#include <cstdint>

void Graphic_RegisterText();

void TextSetFont_Direct(int32_t font);
void TextSetHAlign_Direct(int32_t align);
void TextSetVAlign_Direct(int32_t align);
