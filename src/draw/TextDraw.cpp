// Text draws: alignment over the broken lines, then one glyph run per line.
#include "TextDraw.h"

#include "CFontKZ.h"
#include "CSprite.h"
#include "ColourHelpers.h"
#include "DrawBatch.h"
#include "DrawEmitters.h"
#include "DrawState.h"
#include "GameData.h"
#include "InstanceServices.h"
#include "ProfilerProbe.h"
#include "SpriteDraw.h"
#include "SpriteFontPage.h"
#include "SpriteRegistry.h"
#include "TextLayout.h"

#include <cmath>

namespace {

// The plain and transformed draws' timing bar (its alpha byte is 0).
constexpr uint32_t kTextBarColour = 0xFFFF00u;

// Where a texture font's glyphs are: the page and the sheet's corner on it.
struct Sheet {
    // These defaults matter for a font without a sheet entry: left and top stay 0, so its glyph
    // positions count from the corner of the page itself.
    int32_t page = -1;
    float left = 0.0f;
    float top = 0.0f;
    QuadSource source;
};

// Tries the sheet entry first and falls back to the font's own page when there is no entry or it
// can't be read. False means neither is there, and the callers then draw nothing.
bool SheetOf(const CFontKZ* font, Sheet* sheet)
{
    TPageEntry entry;
    if (font->sheetEntry != 0 && TPageEntry_Read(GameData_Image(), font->sheetEntry, &entry)) {
        sheet->page = entry.page;
        sheet->left = entry.x;
        sheet->top = entry.y;
        // The source repeats the page and entry because RunColoured hands it to the general
        // emitter, while GlyphQuad works from page, left and top alone.
        sheet->source.hasEntry = true;
        sheet->source.entry = entry;
        sheet->source.page = entry.page;
        return true;
    }
    if (font->texturePage < 0)
        return false;
    sheet->page = font->texturePage;
    sheet->source.page = font->texturePage;
    return true;
}

// Two unit vectors at right angles. Multiplying pen steps and glyph sizes by them lets the same
// code place upright and turned text.
struct Frame {
    float ux, uy; // text direction
    float vx, vy; // down direction
};

// Screen y grows downwards, so a positive angle turns the text anticlockwise. At 90 degrees s is 1
// and c is 0: the text direction becomes (0, -1), up the screen, and down becomes (1, 0), to the
// right. Without rotation the axes are exact, with no rounding from sin and cos.
Frame FrameOf(float angleDegrees, bool rotate)
{
    if (!rotate)
        return {1.0f, 0.0f, 0.0f, 1.0f};
    const double r = angleDegrees * 3.14159265358979323846 / 180.0;
    const float s = static_cast<float>(std::sin(r));
    const float c = static_cast<float>(std::cos(r));
    return {c, -s, s, c};
}

// Replaces the colour's top byte with the alpha, clamped to 0..255 and cut down to a whole number:
// 0.5 gives 127.5, stored as 127.
uint32_t RunColour(uint32_t colour, float alpha)
{
    const float a = alpha * 255.0f;
    const uint32_t byte = a > 255.0f ? 255u : a < 0.0f ? 0u : static_cast<uint32_t>(a);
    return (colour & 0xFFFFFF) | byte << 24;
}

void CornerColours(uint32_t colour, float alpha, uint32_t out[4])
{
    const uint32_t base = RunColour(colour, alpha);
    if (!Draw_GetCornerIds()) {
        out[0] = out[1] = out[2] = out[3] = base;
        return;
    }
    // With corner ids on, bits 0 and 16 carry the corner's number, 0 to 3 in the order top left,
    // top right, bottom right, bottom left. They are cleared first so the colour's own bits can't
    // alter the number. An opaque white gives 0xFFFEFFFE, 0xFFFEFFFF, 0xFFFFFFFE and 0xFFFFFFFF.
    const uint32_t cleared = base & ~0x10001u;
    out[0] = cleared;
    out[1] = cleared | 1;
    out[2] = cleared | 0x10000;
    out[3] = cleared | 0x10001;
}

// One glyph quad into the batch; false when the batch could not take it.
bool GlyphQuad(const Sheet& sheet, float pageWidth, float pageHeight, const FontGlyph& g, float margin, float penX,
               float penY, float sx, float sy, const Frame& f, const uint32_t colours[4])
{
    BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, sheet.page, 6);
    if (!v)
        return false;
    // The quad reaches one texel past the glyph on each side, plus the margin, and starts that
    // much earlier so the glyph itself stays in place. With no margin, width 8, height 10, offset
    // 1 and scale 2, it starts 0 along and 2 above the pen and measures 20 by 24.
    const float along = (g.offset - 1) * sx - margin;
    const float down = -sy - margin;
    const float x0 = penX + along * f.ux + down * f.vx;
    const float y0 = penY + along * f.uy + down * f.vy;
    const float w = (g.width + 2) * sx + 2 * margin;
    const float h = (g.height + 2) * sy + 2 * margin;
    const float tl[2] = {x0, y0};
    const float tr[2] = {x0 + w * f.ux, y0 + w * f.uy};
    const float br[2] = {tr[0] + h * f.vx, tr[1] + h * f.vy};
    const float bl[2] = {x0 + h * f.vx, y0 + h * f.vy};
    // The texture area grows by the same border as the quad. Dividing by the page size turns
    // texels into 0..1 coordinates, which is why Run refuses a page size that isn't positive.
    const float u0 = (sheet.left + g.x - 1 - margin) / pageWidth;
    const float v0 = (sheet.top + g.y - 1 - margin) / pageHeight;
    const float u1 = (sheet.left + g.x + g.width + 1 + margin) / pageWidth;
    const float v1 = (sheet.top + g.y + g.height + 1 + margin) / pageHeight;
    const float z = DrawBatch_Depth();
    // Two triangles sharing the diagonal from top left to bottom right: the corners go tl, tr, br,
    // then br, bl, tl. The colours must follow the same clockwise order.
    v[0] = {u0, v0, colours[0], tl[0], tl[1], z};
    v[1] = {u1, v0, colours[1], tr[0], tr[1], z};
    v[2] = {u1, v1, colours[2], br[0], br[1], z};
    v[3] = v[2];
    v[4] = {u0, v1, colours[3], bl[0], bl[1], z};
    v[5] = v[0];
    return true;
}

// The plain and transformed runs of texture and sprite fonts.
void Run(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy, float angle, bool rotate,
         uint32_t colour, float alpha)
{
    // The codes end with a zero, which stops the loops below.
    if (!font || !codes)
        return;
    const Frame f = FrameOf(angle, rotate);
    // The ascender offset is taken back along the down direction, not simply from y, so it turns
    // with the text.
    float penX = x - f.vx * sy * font->ascenderOffset;
    float penY = y - f.vy * sy * font->ascenderOffset;
    // In a sprite font g->width isn't a width: it is passed to the sprite draws as the frame to
    // show.
    if (font->sourceSprite >= 0) {
        CSprite* sprite = Sprite_Data(font->sourceSprite);
        if (!sprite)
            return;
        // The font's own page makes the line one batch where the sampler allows it.
        const bool paged = SpriteFontPage_Usable();
        for (; *codes; ++codes) {
            const FontGlyph* g = Font_GetGlyph(font, *codes);
            // A code without a glyph draws nothing and doesn't move the pen.
            if (!g)
                continue;
            // A space in a sprite font draws nothing, but the pen still advances below.
            if (*codes != 32) {
                const float gx = penX + g->offset * sx * f.ux, gy = penY + g->offset * sx * f.uy;
                QuadSource source;
                // The choice is made for each glyph, so one that the font page can't supply still
                // gets drawn through the ordinary sprite draw.
                if (paged && SpriteFontPage_Source(font, sprite, g->width, false, &source))
                    Sprite_DrawFrom(sprite, source, gx, gy, sx, sy, rotate ? angle : 0.0f, colour, alpha);
                else
                    Sprite_Draw(sprite, g->width, gx, gy, sx, sy, rotate ? angle : 0.0f, colour, alpha);
            }
            penX += g->shift * sx * f.ux;
            penY += g->shift * sx * f.uy;
        }
        return;
    }
    Sheet sheet;
    float pageWidth = 0.0f;
    float pageHeight = 0.0f;
    // The page size hook may be unset or fail. Both sizes must be above zero because GlyphQuad
    // divides by them.
    if (!SheetOf(font, &sheet) || !DrawBatch.pageSize || !DrawBatch.pageSize(sheet.page, &pageWidth, &pageHeight) ||
        pageWidth <= 0 || pageHeight <= 0)
        return;
    uint32_t colours[4];
    // Worked out once, as each glyph of a plain run has the same four corner colours.
    CornerColours(colour, alpha, colours);
    for (; *codes; ++codes) {
        const FontGlyph* g = Font_GetGlyph(font, *codes);
        if (!g)
            continue;
        // When the batch has no room the rest of the run is dropped; the glyphs already placed
        // stay in it.
        if (!GlyphQuad(sheet, pageWidth, pageHeight, *g, font->glyphMargin, penX, penY, sx, sy, f, colours))
            return;
        // The pen moves along the text direction, so at 90 degrees a shift of 10 at scale 1 lowers
        // penY by 10.
        penX += g->shift * sx * f.ux;
        penY += g->shift * sx * f.uy;
    }
}

// The coloured runs: a gradient over the whole line, each glyph through the
// general emitter (texture fonts) or the general sprite draw (sprite fonts).
void RunColoured(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy, float angle,
                 bool rotate, const uint32_t c[4], float alpha)
{
    if (!font || !codes)
        return;
    const Frame f = FrameOf(angle, rotate);
    // The general emitter takes radians, while the sprite draws below take the angle in degrees.
    const float radians = rotate ? DegreesToRadians(angle) : 0.0f;
    float penX = x - f.vx * sy * font->ascenderOffset;
    float penY = y - f.vy * sy * font->ascenderOffset;
    const float lineWidth = static_cast<float>(Font_TextWidth(font, codes));
    CSprite* sprite = font->sourceSprite >= 0 ? Sprite_Data(font->sourceSprite) : nullptr;
    Sheet sheet;
    // A sprite font needs its sprite and any other font its sheet; without it nothing is drawn.
    if (font->sourceSprite >= 0 ? !sprite : !SheetOf(font, &sheet))
        return;
    const bool paged = sprite && sprite->kind == kSpriteKindBitmap && SpriteFontPage_Usable();
    // How far along the line the gradient has come, counted with the font's own xScale and not
    // with sx. The caller's scale therefore stretches the text without changing which colours its
    // glyphs get.
    float p = 0.0f;
    for (; *codes; ++codes) {
        const FontGlyph* g = Font_GetGlyph(font, *codes);
        if (!g)
            continue;
        const float step = g->shift * font->xScale;
        // The glyph's left and right edges as fractions of the line. With a line width of 20 and
        // two glyphs stepping 10 each, the first covers 0 to 0.5 and the second 0.5 to 1, so
        // neighbours meet in the same colour. A line of no width uses 0 for both edges, avoiding a
        // division by zero.
        const float t0 = lineWidth > 0 ? p / lineWidth : 0.0f;
        const float t1 = lineWidth > 0 ? (p + step) / lineWidth : 0.0f;
        // The top edge blends c[0] to c[1] and the bottom edge c[3] to c[2], since the colours run
        // clockwise from the top left.
        const uint32_t tl = MergeColour(c[0], c[1], t0);
        const uint32_t tr = MergeColour(c[0], c[1], t1);
        const uint32_t br = MergeColour(c[3], c[2], t1);
        const uint32_t bl = MergeColour(c[3], c[2], t0);
        if (sprite) {
            QuadSource source;
            const float gx = penX + g->offset * sx * f.ux, gy = penY + g->offset * sx * f.uy;
            const auto w = static_cast<float>(sprite->width), h = static_cast<float>(sprite->height);
            const float turn = rotate ? angle : 0.0f;
            if (*codes != 32 && paged && SpriteFontPage_Source(font, sprite, g->width, true, &source))
                Sprite_DrawGeneralFrom(sprite, source, 0, 0, w, h, gx, gy, sx, sy, turn, tl, tr, br, bl, alpha);
            else if (*codes != 32)
                Sprite_DrawGeneral(sprite, g->width, 0, 0, w, h, gx, gy, sx, sy, turn, tl, tr, br, bl, alpha);
        } else if (DrawEmitters.drawGeneral) {
            // Same border as in GlyphQuad, but the size is passed unscaled because the emitter
            // receives sx and sy itself. Spaces aren't skipped on this path.
            const float m = font->glyphMargin;
            const float along = (g->offset - 1) * sx - m;
            const float down = -sy - m;
            DrawEmitters.drawGeneral(sheet.source, g->x - 1 - m, g->y - 1 - m, g->width + 2 + 2 * m,
                                     g->height + 2 + 2 * m, penX + along * f.ux + down * f.vx,
                                     penY + along * f.uy + down * f.vy, sx, sy, radians, tl, tr, br, bl, alpha);
        }
        // The gradient position and the pen must advance together; a glyph that is missing moves
        // neither.
        p += step;
        penX += g->shift * sx * f.ux;
        penY += g->shift * sx * f.uy;
    }
}

int32_t AlignOffset(const CFontKZ* font, const uint32_t* line)
{
    const int32_t w = Font_TextWidth(font, line);
    switch (Text_GetHAlign()) {
    case 1: return -(w / 2);
    case 2: return -w;
    default: return 0;
    }
}

// The plain and coloured draws: integer alignment, lines separated downwards.
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width, const uint32_t* colours,
               float alpha)
{
    if (!text)
        return;
    const CFontKZ* font = Text_FontInUse();
    TStringList list;
    Text_BreakLines(text, width, list, font);
    // Only a negative separation is replaced. Zero is kept and puts the lines on top of each
    // other.
    if (separation < 0)
        separation = Font_LineHeight(font);
    // The product is taken in 64 bits so it can't overflow. Three lines at 15 make 45: middle
    // alignment moves the text up by 22, as the halving is a whole-number division, and bottom
    // alignment by 45.
    const int64_t block = int64_t{list.Count()} * separation;
    float y0 = y;
    if (Text_GetVAlign() == 1)
        y0 = y - static_cast<float>(block / 2);
    else if (Text_GetVAlign() == 2)
        y0 = y - static_cast<float>(block);
    for (int32_t i = 0; i < list.Count(); ++i) {
        const uint32_t* line = list.Line(i);
        // An empty line isn't drawn, but y0 still moves on below, so blank lines keep their space.
        if (line[0] != 0) {
            const float lx = x + static_cast<float>(AlignOffset(font, line));
            // Null colours mean a plain draw with the current draw colour and alpha; the alpha
            // parameter counts only for the coloured one.
            if (colours)
                RunColoured(font, lx, y0, line, font->xScale, font->yScale, 0.0f, false, colours, alpha);
            else
                Font_DrawRun(font, lx, y0, line, Draw_GetColour(), Draw_GetAlpha());
        }
        y0 += static_cast<float>(separation);
    }
}

void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle, const uint32_t* colours, float alpha)
{
    if (!text)
        return;
    const CFontKZ* font = Text_FontInUse();
    TStringList list;
    Text_BreakLines(text, width, list, font);
    if (separation < 0)
        separation = Font_LineHeight(font);
    const double r = angle * 3.14159265358979323846 / 180.0;
    const float s = static_cast<float>(std::sin(r));
    const float c = static_cast<float>(std::cos(r));
    // The step from one line to the next follows the turned down direction. With separation 20,
    // yscale 1 and 90 degrees it is (20, 0), so each new line lies to the right of the last.
    const float dx = s * yscale * separation;
    const float dy = c * yscale * separation;
    const float count = static_cast<float>(list.Count());
    float x0 = x;
    float y0 = y;
    // Vertical alignment goes back along that same step, by half the block or all of it. Unlike
    // DrawLines it works in floats and doesn't round to whole pixels.
    if (Text_GetVAlign() == 1) {
        x0 = x - count * dx * 0.5f;
        y0 = y - count * dy * 0.5f;
    } else if (Text_GetVAlign() == 2) {
        x0 = x - count * dx;
        y0 = y - count * dy;
    }
    // The transformed runs use the scales as given, so the font's own scale has to be multiplied
    // in here. Font_DrawRun adds it by itself.
    const float sx = font ? font->xScale * xscale : xscale;
    const float sy = font ? font->yScale * yscale : yscale;
    for (int32_t i = 0; i < list.Count(); ++i) {
        const uint32_t* line = list.Line(i);
        if (line[0] != 0) {
            const float w = static_cast<float>(Font_TextWidth(font, line));
            // Uses xscale and not sx: the measured width is taken to include the font's own scale,
            // as in RunColoured's gradient.
            const float a = Text_GetHAlign() == 1 ? -(w * xscale * 0.5f) : Text_GetHAlign() == 2 ? -(w * xscale) : 0.0f;
            if (colours)
                Font_DrawRunTransformedColour(font, x0 + a * c, y0 - a * s, line, sx, sy, angle, colours[0],
                                              colours[1], colours[2], colours[3], alpha);
            else
                Font_DrawRunTransformed(font, x0 + a * c, y0 - a * s, line, sx, sy, angle, Draw_GetColour(),
                                        Draw_GetAlpha());
        }
        x0 += dx;
        y0 += dy;
    }
}

} // namespace

void Font_DrawRun(const CFontKZ* font, float x, float y, const uint32_t* codes, uint32_t colour, float alpha)
{
    if (font)
        Run(font, x, y, codes, font->xScale, font->yScale, 0.0f, false, colour, alpha);
}

void Font_DrawRunColour(const CFontKZ* font, float x, float y, const uint32_t* codes, uint32_t c1, uint32_t c2,
                        uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t c[4] = {c1, c2, c3, c4};
    if (font)
        RunColoured(font, x, y, codes, font->xScale, font->yScale, 0.0f, false, c, alpha);
}

// Angles smaller than 0.001 degrees count as none, which keeps the exact axes and passes 0 to the
// sprite draws. The scales must already include the font's own.
void Font_DrawRunTransformed(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy,
                             float angle, uint32_t colour, float alpha)
{
    Run(font, x, y, codes, sx, sy, angle, std::fabs(angle) >= 0.001f, colour, alpha);
}

// Unlike the plain form this has no threshold for small angles: even 0 goes through sin and cos,
// which gives the same upright frame.
void Font_DrawRunTransformedColour(const CFontKZ* font, float x, float y, const uint32_t* codes, float sx, float sy,
                                   float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t c[4] = {c1, c2, c3, c4};
    RunColoured(font, x, y, codes, sx, sy, angle, true, c, alpha);
}

// The 1.0 alpha has no effect here, because null colours make DrawLines read the current alpha.
// The bar object stays alive until the draw returns; the coloured draws open none.
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width)
{
    DebugBarScope bar(kTextBarColour, "Text");
    DrawLines(x, y, text, separation, width, nullptr, 1.0f);
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width, uint32_t c1, uint32_t c2,
                     uint32_t c3, uint32_t c4, float alpha)
{
    const uint32_t c[4] = {c1, c2, c3, c4};
    DrawLines(x, y, text, separation, width, c, alpha);
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                          float yscale, float angle)
{
    DebugBarScope bar(kTextBarColour, "Text");
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle, nullptr, 1.0f);
}

// Takes alpha from the caller, and the array c lives on this stack frame, which is enough because
// the lines are drawn before the call returns.
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation, int32_t width, float xscale,
                                float yscale, float angle, uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4,
                                float alpha)
{
    const uint32_t c[4] = {c1, c2, c3, c4};
    DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle, c, alpha);
}
