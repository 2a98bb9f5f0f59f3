// The shapes, one batch reservation each (two where a shape says so). A shape the
// batch cannot take is not drawn.
#include "Primitives.h"

#include "CPath.h"

#include "ColourHelpers.h"
#include "DrawBatch.h"
#include "DrawState.h"
#include "RuntimeError.h"
#include "TPageEntryHandles.h"

#include <algorithm>
#include <cmath>

namespace {

// Added to both coordinates of points, lines, triangles and ellipses. Filled rectangles add it to
// the right and bottom edges only, so they grow by one unit instead of moving.
constexpr float kOffset = 1.0f;

// Replaces the top byte of a caller's colour with the current draw alpha: 0x12FF8000 at alpha 0x80
// becomes 0x80FF8000. Colours from Draw_GetColour are passed on without this step.
uint32_t WithA(uint32_t colour)
{
    return (colour & 0xFFFFFF) | uint32_t{Draw_GetAlphaByte()} << 24;
}

// The depth is read from the batch for each vertex as it is written, so callers never pass one.
void Put(BatchVertex16& v, float x, float y, uint32_t colour)
{
    v = BatchVertex16{x, y, DrawBatch_Depth(), colour};
}

// The 24-byte form puts the texture coordinates and colour before the position. The shapes need no
// texture mapping, so both coordinates stay 0.
void Put(BatchVertex24& v, float x, float y, uint32_t colour)
{
    v = BatchVertex24{0.0f, 0.0f, colour, x, y, DrawBatch_Depth()};
}

void Order(float& a, float& b)
{
    if (a > b)
        std::swap(a, b);
}

// Moves a whole number slightly up and leaves others alone: 10 becomes 10.01, 10.5 stays 10.5.
float NudgeWhole(float v)
{
    return std::floor(v) == v ? v + 0.01f : v;
}

void LineCore(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2)
{
    BatchVertex16* v = DrawBatch_Alloc16(kPrimitiveLineList, 2);
    if (!v)
        return;
    Put(v[0], x1 + kOffset, y1 + kOffset, c1);
    Put(v[1], x2 + kOffset, y2 + kOffset, c2);
}

// Draws the line as a quad, its corners half the width away on either side along the normal. From
// (0,0) to (10,0) with width 4, nx is 0 and ny is 10 * 4 / 20 = 2, so after the offset the corners
// are (1,3), (11,3), (11,-1) and (1,-1).
void ThickLineCore(float x1, float y1, float x2, float y2, float width, uint32_t c1, uint32_t c2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A zero length has no direction and would divide by zero below. It is tested before the
    // reservation, so no reserved vertices are left unwritten.
    if (length == 0.0f)
        return;
    BatchVertex16* v = DrawBatch_Alloc16(kPrimitiveTriangleFan, 4);
    if (!v)
        return;
    const float nx = -dy * width / (2.0f * length);
    const float ny = dx * width / (2.0f * length);
    const float p1x = x1 + kOffset, p1y = y1 + kOffset, p2x = x2 + kOffset, p2y = y2 + kOffset;
    Put(v[0], p1x + nx, p1y + ny, c1);
    Put(v[1], p2x + nx, p2y + ny, c2);
    Put(v[2], p2x - nx, p2y - ny, c2);
    Put(v[3], p1x - nx, p1y - ny, c1);
}

// Accepts corners in either order. For (2,3) to (5,7) the fill covers 2..6 by 3..8, while the
// outline runs through 3..6 by 4..8, because the outline offsets all four edges.
void RectangleCore(float x1, float y1, float x2, float y2, uint32_t colour, bool outline)
{
    float left = x1, right = x2, top = y1, bottom = y2;
    Order(left, right);
    Order(top, bottom);
    if (!outline) {
        // Two triangles that share the diagonal from top left to bottom right; v[2] and v[3] are
        // the same corner, as are v[0] and v[5].
        BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, kBatchWhitePage, 6);
        if (!v)
            return;
        Put(v[0], left, top, colour);
        Put(v[1], right + kOffset, top, colour);
        Put(v[2], right + kOffset, bottom + kOffset, colour);
        Put(v[3], right + kOffset, bottom + kOffset, colour);
        Put(v[4], left, bottom + kOffset, colour);
        Put(v[5], left, top, colour);
        return;
    }
    const float corners[5][2] = {{left + kOffset, top + kOffset},
                                 {right + kOffset, top + kOffset},
                                 {right + kOffset, bottom + kOffset},
                                 {left + kOffset, bottom + kOffset},
                                 {left + kOffset, top + kOffset}};
    // The fifth point repeats the first to close the strip.
    BatchVertex24* strip = DrawBatch_Alloc24(kPrimitiveLineStrip, kBatchWhitePage, 5);
    if (!strip)
        return;
    for (int i = 0; i < 5; ++i)
        Put(strip[i], corners[i][0], corners[i][1], colour);
    // The corner pixels themselves.
    BatchVertex24* points = DrawBatch_Alloc24(kPrimitivePointList, kBatchWhitePage, 4);
    // The strip is already in the batch by now, so a refusal here loses only the corner points.
    if (!points)
        return;
    for (int i = 0; i < 4; ++i)
        Put(points[i], corners[i][0], corners[i][1], colour);
}

// The offset goes onto x2 and y2 before the edges are ordered, unlike in RectangleCore: x1 = 10
// and x2 = 4 give left 5 and right 10, nudged to 10.01. Colours belong to the ordered corners,
// clockwise from the top left, and do not follow swapped coordinates.
void ColourRectangleCore(float x1, float y1, float x2, float y2, const uint32_t colours[4], bool outline)
{
    float left = x1, top = y1;
    float right = x2 + kOffset, bottom = y2 + kOffset;
    Order(left, right);
    Order(top, bottom);
    right = NudgeWhole(right);
    bottom = NudgeWhole(bottom);
    // Five vertices serve both kinds. As a strip the last one closes the outline; as a fan it only
    // adds a triangle of no area.
    BatchVertex24* v = DrawBatch_Alloc24(outline ? kPrimitiveLineStrip : kPrimitiveTriangleFan, kBatchWhitePage, 5);
    if (!v)
        return;
    Put(v[0], left, top, colours[0]);
    Put(v[1], right, top, colours[1]);
    Put(v[2], right, bottom, colours[2]);
    Put(v[3], left, bottom, colours[3]);
    Put(v[4], left, top, colours[0]);
}

void ColourRectangleAll(float x1, float y1, float x2, float y2, uint32_t colour, bool outline)
{
    const uint32_t c = WithA(colour);
    const uint32_t colours[4] = {c, c, c, c};
    ColourRectangleCore(x1, y1, x2, y2, colours, outline);
}

// The radii act as full corner diameters, since they are halved wherever they are used. With w =
// 100 and radiusX = 20 the arc centres lie 40 from the middle and each arc reaches 10 further,
// ending exactly at the edge.
void RoundRectCore(float x1, float y1, float x2, float y2, float radiusX, float radiusY, uint32_t centre,
                   uint32_t edge, bool outline)
{
    float left = x1, right = x2, top = y1, bottom = y2;
    Order(left, right);
    Order(top, bottom);
    right = NudgeWhole(right);
    bottom = NudgeWhole(bottom);
    const float ax1 = left + kOffset, ax2 = right + kOffset, ay1 = top + kOffset, ay2 = bottom + kOffset;
    const float w = std::fabs(ax2 - ax1);
    const float h = std::fabs(ay2 - ay1);
    // Limited to the side, so that the arc centres cannot cross the middle. At the limit ax is 0
    // and the left and right arcs meet.
    const float rx = std::min(w, radiusX);
    const float ry = std::min(h, radiusY);
    const float cx = (ax1 + ax2) / 2.0f;
    const float cy = (ay1 + ay2) / 2.0f;
    const float ax = w / 2.0f - rx / 2.0f;
    const float ay = h / 2.0f - ry / 2.0f;
    const int32_t p = Draw_GetCirclePrecision();
    // One centre, p + 4 edge points and one closing point. The quarters overlap at their end
    // indices: for p = 24 each writes 7 points, giving 1 + 28 + 1 = 30. The sum holds for a p that
    // 4 does not divide too, as each quarter starts at the index where the last one ended.
    BatchVertex24* v = DrawBatch_Alloc24(outline ? kPrimitiveLineStrip : kPrimitiveTriangleFan, kBatchWhitePage, p + 6);
    if (!v)
        return;
    int32_t n = 0;
    Put(v[n++], cx, cy, centre);
    const float signs[4][2] = {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}};
    for (int q = 0; q < 4; ++q)
        for (int32_t i = q * p / 4; i <= (q + 1) * p / 4; ++i)
            Put(v[n++], cx + signs[q][0] * ax + Draw_CircleCos(i) * rx / 2.0f,
                cy + signs[q][1] * ay + Draw_CircleSin(i) * ry / 2.0f, edge);
    // Repeats the first edge point, v[1], to close the ring.
    v[n++] = v[1];
    // An outline must not start with a stroke from the centre, so that slot becomes a copy of the
    // first edge point.
    if (outline)
        v[0] = v[1];
}

// Fits the ellipse to the box between the two corners, which may come in either order because the
// radii are absolute values. A circle at x = 50 with radius 10 arrives as 40..60, is offset to
// 41..61, and gets centre 51 and radius 10.
void EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    const float ax1 = x1 + kOffset, ax2 = x2 + kOffset, ay1 = y1 + kOffset, ay2 = y2 + kOffset;
    const float cx = (ax1 + ax2) / 2.0f;
    const float cy = (ay1 + ay2) / 2.0f;
    const float rx = std::fabs(ax1 - ax2) / 2.0f;
    const float ry = std::fabs(ay1 - ay2) / 2.0f;
    const int32_t p = Draw_GetCirclePrecision();
    if (outline) {
        // Index p is read as well as 0, and supplies the point that closes the curve.
        BatchVertex16* v = DrawBatch_Alloc16(kPrimitiveLineStrip, p + 1);
        if (!v)
            return;
        for (int32_t i = 0; i <= p; ++i)
            Put(v[i], cx + Draw_CircleCos(i) * rx, cy + Draw_CircleSin(i) * ry, edge);
        return;
    }
    // A separate triangle per segment, three vertices each, so the centre colour is repeated in
    // every one and blends out to the edge colour.
    BatchVertex16* v = DrawBatch_Alloc16(kPrimitiveTriangleList, 3 * p);
    if (!v)
        return;
    for (int32_t i = 0; i < p; ++i) {
        Put(v[3 * i], cx, cy, centre);
        Put(v[3 * i + 1], cx + Draw_CircleCos(i) * rx, cy + Draw_CircleSin(i) * ry, edge);
        Put(v[3 * i + 2], cx + Draw_CircleCos(i + 1) * rx, cy + Draw_CircleSin(i + 1) * ry, edge);
    }
}

// An outline takes a fourth vertex that repeats the first corner with its colour, closing the
// strip; a fill needs just the three.
void TriangleCore(const float xs[3], const float ys[3], const uint32_t colours[3], bool outline)
{
    BatchVertex24* v = DrawBatch_Alloc24(outline ? kPrimitiveLineStrip : kPrimitiveTriangleList, kBatchWhitePage,
                                         outline ? 4 : 3);
    if (!v)
        return;
    for (int i = 0; i < 3; ++i)
        Put(v[i], xs[i] + kOffset, ys[i] + kOffset, colours[i]);
    if (outline)
        Put(v[3], xs[0] + kOffset, ys[0] + kOffset, colours[0]);
}

} // namespace

void Draw_Point(float x, float y)
{
    if (BatchVertex16* v = DrawBatch_Alloc16(kPrimitivePointList, 1))
        Put(v[0], x + kOffset, y + kOffset, Draw_GetColour());
}

void Draw_PointColour(float x, float y, uint32_t colour)
{
    if (BatchVertex16* v = DrawBatch_Alloc16(kPrimitivePointList, 1))
        Put(v[0], x + kOffset, y + kOffset, WithA(colour));
}

void Draw_Line(float x1, float y1, float x2, float y2)
{
    LineCore(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour());
}

// The top byte of both colours is ignored, here and in the other shapes that pass their colours
// through WithA; the opacity comes from the draw state.
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2)
{
    LineCore(x1, y1, x2, y2, WithA(colour1), WithA(colour2));
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width)
{
    ThickLineCore(x1, y1, x2, y2, width, Draw_GetColour(), Draw_GetColour());
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2)
{
    ThickLineCore(x1, y1, x2, y2, width, WithA(colour1), WithA(colour2));
}

void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline)
{
    RectangleCore(x1, y1, x2, y2, Draw_GetColour(), outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, bool outline)
{
    const uint32_t colours[4] = {WithA(colour1), WithA(colour2), WithA(colour3), WithA(colour4)};
    ColourRectangleCore(x1, y1, x2, y2, colours, outline);
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float radiusX, float radiusY, bool outline)
{
    RoundRectCore(x1, y1, x2, y2, radiusX, radiusY, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float radiusX, float radiusY, uint32_t centre,
                          uint32_t edge, bool outline)
{
    RoundRectCore(x1, y1, x2, y2, radiusX, radiusY, WithA(centre), WithA(edge), outline);
}

// A circle is an ellipse in a square box. A negative radius only swaps the box's corners, which
// EllipseCore accepts.
void Draw_Circle(float x, float y, float radius, bool outline)
{
    EllipseCore(x - radius, y - radius, x + radius, y + radius, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseCore(x - radius, y - radius, x + radius, y + radius, WithA(centre), WithA(edge), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline)
{
    EllipseCore(x1, y1, x2, y2, Draw_GetColour(), Draw_GetColour(), outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline)
{
    EllipseCore(x1, y1, x2, y2, WithA(centre), WithA(edge), outline);
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline)
{
    const float xs[3] = {x1, x2, x3};
    const float ys[3] = {y1, y2, y3};
    const uint32_t colours[3] = {Draw_GetColour(), Draw_GetColour(), Draw_GetColour()};
    TriangleCore(xs, ys, colours, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, bool outline)
{
    const float xs[3] = {x1, x2, x3};
    const float ys[3] = {y1, y2, y3};
    const uint32_t colours[3] = {WithA(colour1), WithA(colour2), WithA(colour3)};
    TriangleCore(xs, ys, colours, outline);
}

// The head is no longer than the line itself, and its base is two thirds as wide as it is long.
// For a line pointing right with s = 12, ux is 12 and uy is 0, so the base corners lie 12 behind
// the tip and 4 to either side.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    const float length = std::sqrt(dx * dx + dy * dy);
    if (length == 0.0f)
        return;
    const float s = std::min(length, size);
    const float ux = dx * s / length;
    const float uy = dy * s / length;
    const uint32_t k = Draw_GetColour();
    // The shaft is reserved separately from the head and stays drawn if the head is refused.
    LineCore(x1, y1, x2, y2, k, k);
    BatchVertex24* v = DrawBatch_Alloc24(kPrimitiveTriangleList, kBatchWhitePage, 3);
    if (!v)
        return;
    Put(v[0], x2 - ux - uy / 3.0f + kOffset, y2 - uy + ux / 3.0f + kOffset, k);
    Put(v[1], x2 + kOffset, y2 + kOffset, k);
    Put(v[2], x2 - ux + uy / 3.0f + kOffset, y2 - uy - ux / 3.0f + kOffset, k);
}

// The bevel is two triangles that split the box along the diagonal from top right to bottom left.
// The face, inset by 2 on each side and in the current colour, must come last because it covers
// all but their rim. When the button is not up, the light and dark halves trade places.
void Draw_Button(float x1, float y1, float x2, float y2, bool up)
{
    const uint32_t light = WithA(up ? 0xFFFFFF : 0x808080);
    const uint32_t dark = WithA(up ? 0x808080 : 0xFFFFFF);
    const uint32_t lights[3] = {light, light, light};
    const uint32_t darks[3] = {dark, dark, dark};
    const float ax[3] = {x1, x2, x1};
    const float ay[3] = {y1, y1, y2};
    const float bx[3] = {x1, x2, x2};
    const float by[3] = {y2, y1, y2};
    TriangleCore(ax, ay, lights, false);
    TriangleCore(bx, by, darks, false);
    RectangleCore(x1 + 2, y1 + 2, x2 - 2, y2 - 2, Draw_GetColour(), false);
}

// Draws the optional background over the full box, then shrinks the box to the filled part and
// draws that. With showBack and showBorder both set, the full box and the filled part each get a
// border.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder)
{
    if (showBack) {
        ColourRectangleAll(x1, y1, x2, y2, backColour, false);
        if (showBorder)
            ColourRectangleAll(x1, y1, x2, y2, 0, true);
    }
    // NaN is caught first because clamp would pass it through. It counts as empty, so at most the
    // background is drawn.
    amount = std::isnan(amount) ? 0.0f : std::clamp(amount, 0.0f, 100.0f);
    if (amount == 0.0f)
        return;
    const float f = amount / 100.0f;
    // Moves one edge and keeps the opposite one as the anchor. With a box from 0 to 100 across and
    // amount 75, the default case sets x2 to 75, so the bar fills from the left, while case 1 sets
    // x1 to 25, filling from the right. Cases 2 and 3 do the same from the top and the bottom.
    switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * f; break;
    case 2: y2 = y1 + (y2 - y1) * f; break;
    case 3: y1 = y2 - (y2 - y1) * f; break;
    default: x2 = x1 + (x2 - x1) * f; break;
    }
    // Two ramps that meet at 50. Amount 75 merges the middle and maximum colours with 0.5, amount
    // 25 the minimum and middle ones with 0.5; exactly 50 takes the lower ramp with weight 1.
    const uint32_t colour = amount > 50.0f ? MergeColour(midColour, maxColour, (amount - 50.0f) / 50.0f)
                                           : MergeColour(minColour, midColour, amount / 50.0f);
    ColourRectangleAll(x1, y1, x2, y2, colour, false);
    if (showBorder)
        ColourRectangleAll(x1, y1, x2, y2, 0, true);
}

void Draw_Clear(uint32_t colourWord)
{
    // Shapes still waiting in the batch were asked for before the clear, so they must go out
    // first; otherwise they would appear on top of the cleared target.
    DrawBatch_Flush();
    if (DrawBatch.clear)
        DrawBatch.clear(colourWord, 1.0f, 0, 3);
}

void Draw_ClearAlpha(uint32_t colour, double alpha)
{
    const double clamped = std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0);
    // The alpha is truncated, not rounded: 0.5 gives 127. It replaces the colour's top byte, and
    // the draw alpha plays no part.
    Draw_Clear((colour & 0xFFFFFF) | static_cast<uint32_t>(clamped * 255.0) << 24);
}

// The script-built primitive.

namespace {

// The primitive under construction. Draw_PrimitiveBegin resets it, the vertex calls fill it and
// Draw_PrimitiveEnd submits it. There is a single instance, so two primitives cannot be built at
// once.
struct ScriptPrimitive {
    int32_t kind = 0;
    int32_t page = -1;
    bool hasEntry = false;
    TPageEntry entry{};
    float pageWidth = 1.0f;
    float pageHeight = 1.0f;
    int32_t count = 0;
    BatchVertex24 vertices[kPrimitiveMaxVertices];
};

ScriptPrimitive g_primitive;

// Divides the texture numbers a script may pass: 0 up to this value is a page index, anything
// above it is looked up as an entry handle.
constexpr int32_t kLargestPageIndex = 16384;

// Vertices beyond the fixed capacity are dropped silently. Colour and depth are stored at this
// moment, so a later change of either leaves the vertices already added as they were.
void Append(float x, float y, float u, float v, uint32_t colour)
{
    if (g_primitive.count >= kPrimitiveMaxVertices)
        return;
    g_primitive.vertices[g_primitive.count++] = BatchVertex24{u, v, colour, x, y, DrawBatch_Depth()};
}

// Turns coordinates within an entry into coordinates within its whole page. For an entry at x = 64
// with targetWidth 32 on a page 256 wide, u = 0.5 becomes (16 + 64) / 256 = 0.3125. With a plain
// page or no texture they pass unchanged.
void MapUV(float* u, float* v)
{
    if (!g_primitive.hasEntry)
        return;
    const TPageEntry& e = g_primitive.entry;
    *u = (e.targetWidth * *u + e.x) / g_primitive.pageWidth;
    *v = (e.targetHeight * *v + e.y) / g_primitive.pageHeight;
}

} // namespace

// Resets the state before looking at the texture, so a rejected texture leaves an empty,
// untextured primitive and nothing from the one before. The kind is only stored here;
// Draw_PrimitiveEnd is what turns down unknown ones.
bool Draw_PrimitiveBegin(int32_t kind, double texture)
{
    g_primitive.count = 0;
    g_primitive.kind = kind;
    g_primitive.hasEntry = false;
    g_primitive.page = -1;
    if (texture == -1.0)
        return true;
    // A value is never dereferenced before the table of live entries vouches for it.
    const bool integral = std::isfinite(texture) && std::floor(texture) == texture && std::fabs(texture) < 2.0e9;
    // The bound of 2.0e9 keeps the cast within 32 bits. Anything fractional, infinite, NaN or too
    // large becomes -2, which fits neither range below and ends in the error.
    const int32_t value = integral ? static_cast<int32_t>(texture) : -2;
    if (value >= 0 && value <= kLargestPageIndex && DrawBatch_PageExists(value)) {
        g_primitive.page = value;
        return true;
    }
    TPageEntry entry;
    if (value > kLargestPageIndex && TPageEntryHandle_Get(value, &entry) && DrawBatch_PageExists(entry.page)) {
        g_primitive.page = entry.page;
        g_primitive.hasEntry = true;
        // Held as a copy, so the vertex calls that follow need no further lookup of the handle.
        g_primitive.entry = entry;
        float width = 1.0f;
        float height = 1.0f;
        // MapUV divides by these sizes, so a missing, failed or non-positive answer falls back to
        // 1.
        if (!DrawBatch.pageSize || !DrawBatch.pageSize(entry.page, &width, &height) || width <= 0 || height <= 0)
            width = height = 1.0f;
        g_primitive.pageWidth = width;
        g_primitive.pageHeight = height;
        return true;
    }
    ShowRuntimeError("Illegal texture supplied.", true);
    return false;
}

void Draw_Vertex(float x, float y)
{
    Append(x, y, 0.0f, 0.0f, Draw_GetColour());
}

// The alpha argument is used here in place of the current draw alpha. It is limited to 0..1, with
// NaN taken as 0.
void Draw_VertexColour(float x, float y, uint32_t colour, double alpha)
{
    Append(x, y, 0.0f, 0.0f, ColourWithAlpha(colour, std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0)));
}

void Draw_VertexTexture(float x, float y, float u, float v)
{
    MapUV(&u, &v);
    Append(x, y, u, v, Draw_GetColour());
}

void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha)
{
    MapUV(&u, &v);
    Append(x, y, u, v, ColourWithAlpha(colour, std::isnan(alpha) ? 0.0 : std::clamp(alpha, 0.0, 1.0)));
}

// Works out how many whole primitives the vertices make and drops leftovers from the list kinds: 7
// vertices of a triangle list give 2 triangles, and n becomes 6. The stored vertices are not
// cleared, so another call without a new Draw_PrimitiveBegin submits them again.
void Draw_PrimitiveEnd()
{
    int32_t n = g_primitive.count;
    int32_t primitives = 0;
    switch (g_primitive.kind) {
    case kPrimitivePointList: primitives = n; break;
    case kPrimitiveLineList: primitives = n / 2; n -= n % 2; break;
    case kPrimitiveLineStrip: primitives = n - 1; break;
    case kPrimitiveTriangleList: primitives = n / 3; n -= n % 3; break;
    case kPrimitiveTriangleStrip:
    case kPrimitiveTriangleFan: primitives = n - 2; break;
    default: return;
    }
    // Also covers strips and fans with too few vertices, whose count comes out as zero or
    // negative.
    if (primitives < 1)
        return;
    BatchVertex24* v =
        DrawBatch_Alloc24(g_primitive.kind, g_primitive.page < 0 ? kBatchNoTexture : g_primitive.page, n);
    if (v)
        std::copy_n(g_primitive.vertices, n, v);
}

// With absolute set, x and y are added to the path's own coordinates. Otherwise the path is moved
// so that its start lands on (x, y): a start at (30,40) drawn at (100,100) shifts every point by
// (70,60).
void Draw_Path(const CPath* path, float x, float y, bool absolute)
{
    if (!path)
        return;
    float dx = x, dy = y;
    if (!absolute) {
        const PathPoint start = path->GetPosition(0.0f);
        dx -= start.x;
        dy -= start.y;
    }
    const double steps = std::nearbyint(static_cast<double>(path->length) * 0.25);
    // Written as a negation so that a NaN length is turned away too. The upper bound keeps the
    // cast and the reservation below within range.
    if (!(steps >= 1.0) || steps > 1.0e6)
        return;
    // One point for every four units of length, and one more for a closed path: length 100 gives
    // 25 points, or 26 when closed.
    const auto k = static_cast<int32_t>(steps) + (path->closed ? 1 : 0);
    BatchVertex16* v = DrawBatch_Alloc16(kPrimitiveLineStrip, k);
    if (!v)
        return;
    const uint32_t colour = Draw_GetColour();
    for (int32_t m = 0; m < k; ++m) {
        // Positions are fractions of the path from 0 to (k - 1) / k; with k = 25 the last one is
        // 0.96.
        const PathPoint p = path->GetPosition(static_cast<float>(m) / static_cast<float>(k));
        Put(v[m], p.x + dx, p.y + dy, colour);
    }
}
