// FreeType, opened when a font file or a dialog first needs it instead of linked:
// the library and the ones it brings (about 0.6 MB resident) stay out of a game
// that never loads a font file.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

struct FreeTypeFunctions {
    decltype(&FT_Init_FreeType) initFreeType = nullptr;
    decltype(&FT_Done_FreeType) doneFreeType = nullptr;
    decltype(&FT_New_Face) newFace = nullptr;
    decltype(&FT_New_Memory_Face) newMemoryFace = nullptr;
    decltype(&FT_Done_Face) doneFace = nullptr;
    decltype(&FT_Set_Char_Size) setCharSize = nullptr;
    decltype(&FT_Set_Pixel_Sizes) setPixelSizes = nullptr;
    decltype(&FT_Select_Charmap) selectCharmap = nullptr;
    decltype(&FT_Get_Char_Index) getCharIndex = nullptr;
    decltype(&FT_Get_First_Char) getFirstChar = nullptr;
    decltype(&FT_Get_Next_Char) getNextChar = nullptr;
    decltype(&FT_Load_Glyph) loadGlyph = nullptr;
    decltype(&FT_Load_Char) loadChar = nullptr;
    decltype(&FT_Render_Glyph) renderGlyph = nullptr;
};

// Loaded at the first call and kept to the process's end; nullptr when the library
// or one of its functions is missing, and then *why (if given) says which.
const FreeTypeFunctions* FreeType_Library(const char** why = nullptr);
