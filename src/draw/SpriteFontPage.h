// A sprite font's frames copied onto one texture page of the font's own, so that a
// line of its text is one batch instead of one texture change a glyph. Each frame
// keeps a ring of the texels around the part a draw spans, as its own texture
// gave them to the sampler (its edge repeated, or whatever lay beside it), so a
// glyph drawn from the page has the pixels it had from its frame.
#pragma once

#include "DrawEmitters.h"

#include <cstdint>

class CFontKZ;
class CSprite;

// Frame n of the font's sprite as a source on the font's page, when the sampler
// state lets the page stand in and the frame's texels are still those copied
// (the page is made or remade here). False: draw the frame itself. With
// entriesOnly, only frames the sprite draws from entries are answered (the
// part and general emitters of whole pages differ from those of entries).
bool SpriteFontPage_Source(const CFontKZ* font, CSprite* sprite, int32_t frame, bool entriesOnly, QuadSource* out);
// Whether the sampler state lets any page stand in for its frames now.
bool SpriteFontPage_Usable();
// Frees the font's page and its record.
void SpriteFontPage_Release(CFontKZ* font);
