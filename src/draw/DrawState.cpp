// The draw state. The corner colours of white are kept from call to call: nearly
// every sprite quad is drawn in white.
#include "DrawState.h"

#include <algorithm>
#include <cmath>

namespace {

// Keeps the draw colour and alpha, the circle tables and the corner colours of quads in variables
// shared by all callers. The alpha is held twice, in g_alpha and in the top byte of g_colour, and
// the setters keep the two equal. A new circle precision refills the tables at once. Quad colours
// come from the caller's own colour and alpha, not from the draw colour.
uint32_t g_colour = 0xFF000000;
uint8_t g_alpha = 255;
int32_t g_precision = 24;
// Room for the highest precision, 64, plus the closing point.
float g_cos[65];
float g_sin[65];
bool g_cornerIds = false;

struct WhiteSets {
    float alpha = 1.0f;
    uint32_t plain[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    uint32_t ids[4] = {0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE, 0xFFFFFFFF};
};
WhiteSets g_white;

void FillTables()
{
    // The entry at g_precision is the full turn, so a closed outline can use i + 1 without
    // wrapping.
    for (int32_t i = 0; i <= g_precision; ++i) {
        const double angle = 2.0 * 3.14159265358979323846 * i / g_precision;
        g_cos[i] = static_cast<float>(std::cos(angle));
        g_sin[i] = static_cast<float>(std::sin(angle));
    }
}

// The default precision's tables are ready before module start-up sets it again.
const bool g_tablesFilled = (FillTables(), true);

uint8_t AlphaByte(double alpha)
{
    // NaN becomes 0 here, since clamp would let it through to the byte conversion. An alpha of 0.5
    // gives 127.5, cut to 127.
    const double clamped = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    return static_cast<uint8_t>(clamped * 255.0);
}

void CornerSets(uint32_t colour, float alpha, uint32_t plain[4], uint32_t ids[4])
{
    const uint32_t whole = ColourWithAlpha(colour, alpha);
    for (int i = 0; i < 4; ++i)
        plain[i] = whole;
    // The lowest red and blue bits are cleared to hold the corner index, red the low bit and blue
    // the high one: corner 2 sets only 0x10000.
    const uint32_t base = ColourWithAlpha(colour & 0xFEFFFE, alpha);
    ids[0] = base;
    ids[1] = base | 1;
    ids[2] = base | 0x10000;
    ids[3] = base | 0x10001;
}

} // namespace

void Draw_SetColour(uint32_t colour)
{
    g_colour = (colour & 0xFFFFFF) | uint32_t{g_alpha} << 24;
}

uint32_t Draw_GetColour()
{
    return g_colour;
}

void Draw_SetAlpha(double alpha)
{
    g_alpha = AlphaByte(alpha);
    g_colour = (g_colour & 0xFFFFFF) | uint32_t{g_alpha} << 24;
}

float Draw_GetAlpha()
{
    return g_alpha / 255.0f;
}

uint8_t Draw_GetAlphaByte()
{
    return g_alpha;
}

void Draw_ResetState()
{
    g_alpha = 255;
    g_colour = 0xFF000000;
}

void Draw_SetCirclePrecision(int32_t precision)
{
    // Integer division drops the remainder: 50 / 4 * 4 is 48.
    g_precision = std::clamp(precision, 4, 64) / 4 * 4;
    FillTables();
}

int32_t Draw_GetCirclePrecision()
{
    return g_precision;
}

float Draw_CircleCos(int32_t i)
{
    return g_cos[std::clamp(i, 0, g_precision)];
}

float Draw_CircleSin(int32_t i)
{
    return g_sin[std::clamp(i, 0, g_precision)];
}

void InitCirclePrecision()
{
    Draw_SetCirclePrecision(24);
}

uint32_t ColourWithAlpha(uint32_t colour, double alpha)
{
    const double scaled = alpha * 255.0;
    uint32_t byte = 0;
    // NaN fails both tests and leaves the byte 0.
    if (scaled > 255.0)
        byte = 255;
    else if (scaled >= 0.0)
        byte = static_cast<uint32_t>(scaled);
    return (colour & 0xFFFFFF) | byte << 24;
}

void GetQuadColours(uint32_t colour, float alpha, uint32_t out[4])
{
    if ((colour & 0xFFFFFF) == 0xFFFFFF) {
        // Alpha bytes are about 0.0039 apart, so a change of up to 0.0001 reuses the kept set.
        if (std::fabs(alpha - g_white.alpha) > 0.0001f) {
            g_white.alpha = alpha;
            CornerSets(0xFFFFFF, alpha, g_white.plain, g_white.ids);
        }
        std::copy_n(g_cornerIds ? g_white.ids : g_white.plain, 4, out);
        return;
    }
    uint32_t plain[4];
    uint32_t ids[4];
    CornerSets(colour, alpha, plain, ids);
    std::copy_n(g_cornerIds ? ids : plain, 4, out);
}

void Draw_SetCornerIds(bool on)
{
    g_cornerIds = on;
}

bool Draw_GetCornerIds()
{
    return g_cornerIds;
}

uint32_t MakeColourFromBytes(uint8_t red, uint8_t green, uint8_t blue)
{
    return uint32_t{red} | uint32_t{green} << 8 | uint32_t{blue} << 16;
}
