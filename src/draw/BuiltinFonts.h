// The two built-in default fonts: the new runtime's "builtin" font (face text
// "Roboto Mono", size 11, 96 glyphs of shift 9, line height 21) and the old
// runtime's "debug" font (characters 32 to 136 on the overlay's glyph sheet,
// margin 0.5). Each gets its own texture page, freed with Text_Shutdown.
#pragma once

class CFontKZ;

CFontKZ* BuiltinFont_CreateNew();
CFontKZ* BuiltinFont_CreateOld();
// The one the game's format asks for.
CFontKZ* BuiltinFont_CreateDefault();
