// The generated image data, behind accessors so that one file holds the arrays.
#include "BuiltinImages.h"

namespace {
#include "fonts/BuiltinImages.inc"
} // namespace

BuiltinBytes BuiltinImages_DebugFontPng()
{
    return {kDebugFontPng, sizeof kDebugFontPng};
}

const uint8_t (*BuiltinImages_DebugFontRects())[4]
{
    return kDebugFontRects;
}

BuiltinBytes BuiltinImages_BuiltinFontPng()
{
    return {kBuiltinFontPng, sizeof kBuiltinFontPng};
}

const BuiltinGlyph* BuiltinImages_BuiltinFontGlyphs()
{
    return kBuiltinFontGlyphs;
}

BuiltinBytes BuiltinImages_SplashSquare()
{
    return {kSplashSquarePng, sizeof kSplashSquarePng};
}

BuiltinBytes BuiltinImages_SplashWide()
{
    return {kSplashWidePng, sizeof kSplashWidePng};
}
