// The shared scratch area where getters put texts they render. Texts handed out
// stay valid and in place until the next reset: the area grows by chaining blocks.
#pragma once

#include <cstddef>

// n bytes for the caller to fill.
char* ScratchText_Alloc(size_t n);
// Empties the area, keeping its largest block; earlier texts become invalid.
void ScratchText_Reset();
// Frees every block (shutdown); the area may be used again afterwards.
void ScratchText_Free();
