// Packed colours (red in bits 0-7, green 8-15, blue 16-23) and hue, saturation and
// value, each on 0..255 (hue 255 is a full turn); clamping, packing and mixing.
#pragma once

#include <cstdint>

struct HSVColour {
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
};

// Bytes in the order blue, green, red.
struct ColourTriple {
    uint8_t blue = 0;
    uint8_t green = 0;
    uint8_t red = 0;
};

HSVColour RGBToHSV(uint8_t red, uint8_t green, uint8_t blue);
ColourTriple HSVToRGB(float h, float s, float v);
HSVColour ColourToHSV(uint32_t colour);
HSVColour ColourClamp(float h, float s, float v);
uint32_t MakeColourHSV(const HSVColour& hsv);
// Each channel mixed in single precision, rounded to even, low 8 bits kept; the
// amount is not clamped.
uint32_t MergeColour(uint32_t colour1, uint32_t colour2, float amount);
void RGB_Set(ColourTriple* triple, uint8_t red, uint8_t green, uint8_t blue);
uint32_t RGB_ToColour(const ColourTriple& triple);
// Each channel c1 x (1 - t) + c2 x t in double precision, rounded to even, low 8
// bits kept (the gradients of 32-bit bitmaps).
uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t);
