// The shared scratch area where getters put texts they render. Texts handed out
// stay valid and in place until the next reset: the area grows by chaining blocks.
#pragma once

#include <cstddef>

// n bytes for the caller to fill.
char* ScratchText_Alloc(size_t n);
// Something was handed out since the last reset (every run's end resets: most
// hand out nothing, and the test stays inline).
extern bool ScratchTextHeld;
void ScratchText_Empty();
// Empties the area, keeping its largest block; earlier texts become invalid.
inline void ScratchText_Reset()
{
    if (ScratchTextHeld)
        ScratchText_Empty();
}
// Frees every block (shutdown); the area may be used again afterwards.
void ScratchText_Free();
