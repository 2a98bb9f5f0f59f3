// The images the program carries (made by fonts/make_builtin_images.py): the two
// built-in fonts' glyph sheets and tables, and the splash pictures.
#pragma once

#include <cstddef>
#include <cstdint>

struct BuiltinGlyph {
    uint16_t code;
    uint16_t x;
    uint16_t y;
    int16_t width;
    int16_t height;
    int16_t shift;
    int16_t offset;
};

struct BuiltinBytes {
    const uint8_t* data;
    size_t size;
};

// The old-runtime "debug" font: a 256 x 128 sheet and the {x, y, width, height} of
// characters 32 to 136.
BuiltinBytes BuiltinImages_DebugFontPng();
const uint8_t (*BuiltinImages_DebugFontRects())[4];
// The new-runtime "builtin" font: its sheet and 96 glyphs (32 to 127).
BuiltinBytes BuiltinImages_BuiltinFontPng();
const BuiltinGlyph* BuiltinImages_BuiltinFontGlyphs();
// The splash pictures: 1024 x 1024 and 1920 x 1080 PNG files.
BuiltinBytes BuiltinImages_SplashSquare();
BuiltinBytes BuiltinImages_SplashWide();
