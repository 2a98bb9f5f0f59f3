// Immediate-mode 2D primitives written into the vertex batch: points, lines,
// rectangles, rounded rectangles, circles and ellipses, triangles, arrows, buttons,
// health bars, clears, and the script-built primitive. Coordinates are room
// units; (1, 1) is added as each shape says; colours are script colours that take
// the draw alpha.
#pragma once

#include <cstdint>

void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2);
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t colour1, uint32_t colour2);
void Draw_Rectangle(float x1, float y1, float x2, float y2, bool outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t colour1, uint32_t colour2, uint32_t colour3,
                          uint32_t colour4, bool outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float radiusX, float radiusY, bool outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float radiusX, float radiusY, uint32_t centre,
                          uint32_t edge, bool outline);
void Draw_Circle(float x, float y, float radius, bool outline);
void Draw_CircleColour(float x, float y, float radius, uint32_t centre, uint32_t edge, bool outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, bool outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge, bool outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, bool outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t colour1,
                         uint32_t colour2, uint32_t colour3, bool outline);
class CPath;
// The path as a line strip of one vertex per 4 pixels of its length (one more when
// closed), from its start at (x, y), or where it lies when absolute.
void Draw_Path(const CPath* path, float x, float y, bool absolute);
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t backColour, uint32_t minColour,
                    uint32_t midColour, uint32_t maxColour, int32_t direction, bool showBack, bool showBorder);
// Flushes the batch and clears colour (the word as given), depth 1 and stencil 0.
void Draw_Clear(uint32_t colourWord);
void Draw_ClearAlpha(uint32_t colour, double alpha);

// The script-built primitive: at most 1,001 vertices; the texture is -1, an
// existing page, or a live texture-page entry handle; anything else is the fatal
// error "Illegal texture supplied.". False when refused.
bool Draw_PrimitiveBegin(int32_t kind, double texture);
void Draw_Vertex(float x, float y);
void Draw_VertexColour(float x, float y, uint32_t colour, double alpha);
void Draw_VertexTexture(float x, float y, float u, float v);
void Draw_VertexTextureColour(float x, float y, float u, float v, uint32_t colour, double alpha);
// Whole primitives only: triangle lists take n - n mod 3 vertices, line lists n - n mod 2.
void Draw_PrimitiveEnd();

constexpr int32_t kPrimitiveMaxVertices = 1001;
