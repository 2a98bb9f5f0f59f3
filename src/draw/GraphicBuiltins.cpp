// Colour, draw-state and primitive built-ins: they read their arguments and call
// the draw state and primitives; one table per family at the bottom.
#include "GraphicBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "ColourHelpers.h"
#include "DrawArgs.h"
#include "DrawState.h"
#include "GPUStateCache.h"
#include "PathRegistry.h"
#include "RuntimeError.h"
#include "RunnerState.h"
#include "Primitives.h"
#include "ScriptValue.h"

namespace {

// argc is left unnamed, so no body can check how many arguments came. The count in a function's
// table row must therefore cover the highest index it reads: F_DrawHealthbar reads args[10], so
// its row says 11.
#define GRAPHIC_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t /*argc*/, ScriptValue* args)

// Colours hold red in the low byte, then green, then blue. The unsigned result makes later right
// shifts fill with zeros, so -1 becomes 0xFFFFFFFF and its blue reads as 255.
uint32_t Colour(const ScriptValue* args, int32_t i)
{
    return static_cast<uint32_t>(ArgAsInt32(args, i));
}

using namespace DrawArgs;

// Outline flags read as reals above 0.5 by ArgAsBool.
bool B(const ScriptValue* args, int32_t i)
{
    return ArgAsBool(args, i);
}

GRAPHIC_BUILTIN(F_DrawSetColour)
{
    (void)result;
    Draw_SetColour(Colour(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetColour)
{
    (void)args;
    // The top byte is masked off, so scripts get a plain 24-bit colour whatever the draw state
    // keeps above it.
    SetReal(result, Draw_GetColour() & 0xFFFFFF);
}

GRAPHIC_BUILTIN(F_DrawSetAlpha)
{
    (void)result;
    Draw_SetAlpha(ArgAsReal(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetAlpha)
{
    (void)args;
    SetReal(result, Draw_GetAlpha());
}

GRAPHIC_BUILTIN(F_DrawSetCirclePrecision)
{
    (void)result;
    Draw_SetCirclePrecision(ArgAsInt32(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetCirclePrecision)
{
    (void)args;
    SetReal(result, Draw_GetCirclePrecision());
}

// Not clamped: make_colour_rgb(300, 0, 0) is 300.
GRAPHIC_BUILTIN(F_MakeColourRGB)
{
    // Each component goes through an integer first, which drops fractions, and is then held as a
    // double so that the weighted sum below cannot overflow 32 bits.
    const double red = ArgAsInt32(args, 0);
    const double green = ArgAsInt32(args, 1);
    const double blue = ArgAsInt32(args, 2);
    // For (255, 128, 0) this gives 255 + 128 * 256 = 33023, or 0x80FF. A component above 255
    // carries into the next one: 300 reads back as red 44 and green 1.
    SetReal(result, red + green * 256.0 + blue * 65536.0);
}

GRAPHIC_BUILTIN(F_MakeColourHSV)
{
    // Unlike the RGB version, the three components pass through ColourClamp before the conversion.
    SetReal(result, MakeColourHSV(ColourClamp(F(args, 0), F(args, 1), F(args, 2))));
}

GRAPHIC_BUILTIN(F_ColourGetRed)
{
    // Red is the low byte, so no shift is needed: 33023 gives 255.
    SetReal(result, Colour(args, 0) & 0xFF);
}

GRAPHIC_BUILTIN(F_ColourGetGreen)
{
    // The shift binds tighter than the mask, so green is moved down first and then cut to one
    // byte: 33023 >> 8 is 128.
    SetReal(result, Colour(args, 0) >> 8 & 0xFF);
}

GRAPHIC_BUILTIN(F_ColourGetBlue)
{
    // The mask also removes bits 24 to 31, so an alpha byte left in the value does not leak into
    // blue.
    SetReal(result, Colour(args, 0) >> 16 & 0xFF);
}

GRAPHIC_BUILTIN(F_ColourGetHue)
{
    // Hue, saturation and value are each taken from a fresh conversion of the whole colour;
    // nothing is kept between the three getters.
    SetReal(result, ColourToHSV(Colour(args, 0)).h);
}

GRAPHIC_BUILTIN(F_ColourGetSaturation)
{
    SetReal(result, ColourToHSV(Colour(args, 0)).s);
}

GRAPHIC_BUILTIN(F_ColourGetValue)
{
    SetReal(result, ColourToHSV(Colour(args, 0)).v);
}

GRAPHIC_BUILTIN(F_MergeColour)
{
    // The third argument is the merge amount and is passed on as given, with no range check here.
    SetReal(result, MergeColour(Colour(args, 0), Colour(args, 1), F(args, 2)));
}

GRAPHIC_BUILTIN(F_DrawClear)
{
    (void)result;
    // The argument's own top byte is discarded and replaced by 255, so the clear is opaque:
    // 0x0000FF is passed on as 0xFF0000FF.
    Draw_Clear((Colour(args, 0) & 0xFFFFFF) | 0xFF000000u);
}

GRAPHIC_BUILTIN(F_DrawClearAlpha)
{
    (void)result;
    // Here the alpha travels as a separate real, so the colour is handed over without the masking
    // that draw_clear does.
    Draw_ClearAlpha(Colour(args, 0), ArgAsReal(args, 1));
}

GRAPHIC_BUILTIN(F_ShaderEnableCornerId)
{
    (void)result;
    Draw_SetCornerIds(B(args, 0));
}

GRAPHIC_BUILTIN(F_DrawSetBlendMode)
{
    (void)result;
    GR_SetBlendMode(ArgAsInt32(args, 0));
}

GRAPHIC_BUILTIN(F_DrawSetBlendModeExt)
{
    (void)result;
    GR_SetBlendModeExt(ArgAsInt32(args, 0), ArgAsInt32(args, 1));
}

GRAPHIC_BUILTIN(F_DrawSetColourWriteEnable)
{
    (void)result;
    GR_SetColourWriteEnable(B(args, 0), B(args, 1), B(args, 2), B(args, 3));
}

GRAPHIC_BUILTIN(F_DrawSetAlphaTest)
{
    (void)result;
    GR_SetAlphaTestEnable(B(args, 0));
}

GRAPHIC_BUILTIN(F_DrawSetAlphaTestRefValue)
{
    (void)result;
    // The reference value is passed on as an integer without a range check at this level.
    GR_SetAlphaTestRef(ArgAsInt32(args, 0));
}

GRAPHIC_BUILTIN(F_DrawGetAlphaTest)
{
    (void)args;
    // Scripts receive the state as a real, 1 or 0, not as a boolean value.
    SetReal(result, GR_GetAlphaTestEnable() ? 1.0 : 0.0);
}

GRAPHIC_BUILTIN(F_DrawGetAlphaTestRefValue)
{
    (void)args;
    SetReal(result, GR_GetAlphaTestRef());
}

// Whether the frame step runs the draw pass and presents.
GRAPHIC_BUILTIN(F_DrawEnableDrawEvent)
{
    (void)result;
    Runner.drawEventsEnabled = B(args, 0);
}

// Shared by both display_get_windows_* names in kDrawEventRows; the answer is a constant and reads
// no state.
GRAPHIC_BUILTIN(F_DisplayGetWindowsZero)
{
    (void)args;
    SetReal(result, 0.0);
}

// Nothing is set.
GRAPHIC_BUILTIN(F_DisplaySetWindowsZero)
{
    (void)args;
    SetReal(result, 0.0);
}

GRAPHIC_BUILTIN(F_DrawPath)
{
    (void)result;
    // The lookup gives null for an index that has no path. The error is then reported and the
    // function returns, so Draw_Path is never handed a null path.
    const CPath* path = Path_Data(ArgAsInt32(args, 0));
    if (!path) {
        ShowRuntimeError("Trying to drawn non-existing path.", false);
        return;
    }
    const bool absolute = B(args, 3);
    // An absolute path is drawn at its own coordinates, so the position arguments are ignored:
    // with (p, 100, 50, true) the offsets passed are 0 and 0, with false they are 100 and 50.
    Draw_Path(path, absolute ? 0.0f : F(args, 1), absolute ? 0.0f : F(args, 2), absolute);
}

GRAPHIC_BUILTIN(F_DrawPoint)
{
    (void)result;
    Draw_Point(F(args, 0), F(args, 1));
}

GRAPHIC_BUILTIN(F_DrawPointColour)
{
    (void)result;
    Draw_PointColour(F(args, 0), F(args, 1), Colour(args, 2));
}

GRAPHIC_BUILTIN(F_DrawLine)
{
    (void)result;
    Draw_Line(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

GRAPHIC_BUILTIN(F_DrawLineColour)
{
    (void)result;
    Draw_LineColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5));
}

GRAPHIC_BUILTIN(F_DrawLineWidth)
{
    (void)result;
    Draw_LineWidth(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

GRAPHIC_BUILTIN(F_DrawLineWidthColour)
{
    (void)result;
    Draw_LineWidthColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5), Colour(args, 6));
}

GRAPHIC_BUILTIN(F_DrawRectangle)
{
    (void)result;
    Draw_Rectangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

GRAPHIC_BUILTIN(F_DrawRectangleColour)
{
    (void)result;
    // Arguments 4 to 7 are the four corner colours in the script's order, which pushes the outline
    // flag to index 8.
    Draw_RectangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5),
                         Colour(args, 6), Colour(args, 7), B(args, 8));
}

GRAPHIC_BUILTIN(F_DrawRoundRect)
{
    (void)result;
    // The short form has no radius arguments and uses a fixed 10 by 10; draw_roundrect_ext takes
    // them from arguments 4 and 5 instead.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, B(args, 4));
}

GRAPHIC_BUILTIN(F_DrawRoundRectExt)
{
    (void)result;
    // The outline flag is tested against 0 here, not through B, so 0.3 already counts as set where
    // B needs more than 0.5. The colour variant below uses B.
    Draw_RoundRect(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}

GRAPHIC_BUILTIN(F_DrawRoundRectColour)
{
    (void)result;
    // The same fixed 10 by 10 corners as draw_roundrect; without radius arguments the colours
    // start at index 4 and the flag sits at 6.
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), 10.0f, 10.0f, Colour(args, 4),
                         Colour(args, 5), B(args, 6));
}

GRAPHIC_BUILTIN(F_DrawRoundRectColourExt)
{
    (void)result;
    Draw_RoundRectColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                         Colour(args, 7), B(args, 8));
}

GRAPHIC_BUILTIN(F_DrawTriangle)
{
    (void)result;
    // As in draw_roundrect_ext, any outline value above 0 counts as set, while
    // draw_triangle_colour reads its flag through B.
    Draw_Triangle(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6) > 0.0f);
}

GRAPHIC_BUILTIN(F_DrawTriangleColour)
{
    (void)result;
    Draw_TriangleColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), Colour(args, 6),
                        Colour(args, 7), Colour(args, 8), B(args, 9));
}

GRAPHIC_BUILTIN(F_DrawCircle)
{
    (void)result;
    Draw_Circle(F(args, 0), F(args, 1), F(args, 2), B(args, 3));
}

GRAPHIC_BUILTIN(F_DrawCircleColour)
{
    (void)result;
    Draw_CircleColour(F(args, 0), F(args, 1), F(args, 2), Colour(args, 3), Colour(args, 4), B(args, 5));
}

GRAPHIC_BUILTIN(F_DrawEllipse)
{
    (void)result;
    Draw_Ellipse(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

GRAPHIC_BUILTIN(F_DrawEllipseColour)
{
    (void)result;
    Draw_EllipseColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), Colour(args, 5), B(args, 6));
}

GRAPHIC_BUILTIN(F_DrawArrow)
{
    (void)result;
    Draw_Arrow(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

GRAPHIC_BUILTIN(F_DrawButton)
{
    (void)result;
    Draw_Button(F(args, 0), F(args, 1), F(args, 2), F(args, 3), B(args, 4));
}

GRAPHIC_BUILTIN(F_DrawHealthbar)
{
    (void)result;
    // These are read once into locals because each is used twice below: as an end colour and as an
    // input to the middle one.
    const uint32_t minColour = Colour(args, 6);
    const uint32_t maxColour = Colour(args, 7);
    // The bar takes three colours but the script gives only the two ends, so the middle one is
    // their merge at 0.5. Argument 5 is a separate colour passed ahead of them, argument 8 an
    // integer, and 9 and 10 are flags.
    Draw_Healthbar(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), Colour(args, 5), minColour,
                   MergeColour(minColour, maxColour, 0.5f), maxColour, ArgAsInt32(args, 8), B(args, 9), B(args, 10));
}

GRAPHIC_BUILTIN(F_DrawPrimitiveBegin)
{
    (void)result;
    // The -1 stands in the texture's place, since this form has none. Vertices are then added by
    // the draw_vertex family until draw_primitive_end.
    Draw_PrimitiveBegin(ArgAsInt32(args, 0), -1.0);
}

GRAPHIC_BUILTIN(F_DrawPrimitiveBeginTexture)
{
    (void)result;
    // The texture argument may arrive as a number or as a pointer, so it is read by a getter that
    // accepts both and then carried as a double, the type Draw_PrimitiveBegin takes.
    Draw_PrimitiveBegin(ArgAsInt32(args, 0), static_cast<double>(ArgAsNumberOrPointer(args, 1)));
}

GRAPHIC_BUILTIN(F_DrawPrimitiveEnd)
{
    (void)result;
    (void)args;
    Draw_PrimitiveEnd();
}

GRAPHIC_BUILTIN(F_DrawVertex)
{
    (void)result;
    Draw_Vertex(F(args, 0), F(args, 1));
}

GRAPHIC_BUILTIN(F_DrawVertexColour)
{
    (void)result;
    // Alpha is read with ArgAsReal and not F, so it keeps double precision where the coordinates
    // are floats.
    Draw_VertexColour(F(args, 0), F(args, 1), Colour(args, 2), ArgAsReal(args, 3));
}

GRAPHIC_BUILTIN(F_DrawVertexTexture)
{
    (void)result;
    Draw_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

GRAPHIC_BUILTIN(F_DrawVertexTextureColour)
{
    (void)result;
    Draw_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), Colour(args, 4), ArgAsReal(args, 5));
}

// One script name with its handler and argument count. Several rows may share a handler, which is
// how both spellings of colour reach the same code.
struct Row {
    const char* name;
    BuiltinFunction function;
    int32_t arguments;
};

// A new name containing colour needs a second row for the color spelling, with the same function
// and count; nothing derives one from the other.
const Row kColourRows[] = {
    {"draw_set_colour", F_DrawSetColour, 1},
    {"draw_set_color", F_DrawSetColour, 1},
    {"draw_get_colour", F_DrawGetColour, 0},
    {"draw_get_color", F_DrawGetColour, 0},
    {"draw_set_alpha", F_DrawSetAlpha, 1},
    {"draw_get_alpha", F_DrawGetAlpha, 0},
    {"draw_set_circle_precision", F_DrawSetCirclePrecision, 1},
    {"draw_get_circle_precision", F_DrawGetCirclePrecision, 0},
    {"make_colour", F_MakeColourRGB, 3},
    {"make_color", F_MakeColourRGB, 3},
    {"make_colour_rgb", F_MakeColourRGB, 3},
    {"make_color_rgb", F_MakeColourRGB, 3},
    {"make_colour_hsv", F_MakeColourHSV, 3},
    {"make_color_hsv", F_MakeColourHSV, 3},
    {"colour_get_red", F_ColourGetRed, 1},
    {"color_get_red", F_ColourGetRed, 1},
    {"colour_get_green", F_ColourGetGreen, 1},
    {"color_get_green", F_ColourGetGreen, 1},
    {"colour_get_blue", F_ColourGetBlue, 1},
    {"color_get_blue", F_ColourGetBlue, 1},
    {"colour_get_hue", F_ColourGetHue, 1},
    {"color_get_hue", F_ColourGetHue, 1},
    {"colour_get_saturation", F_ColourGetSaturation, 1},
    {"color_get_saturation", F_ColourGetSaturation, 1},
    {"colour_get_value", F_ColourGetValue, 1},
    {"color_get_value", F_ColourGetValue, 1},
    {"merge_colour", F_MergeColour, 3},
    {"merge_color", F_MergeColour, 3},
};

const Row kClearRows[] = {
    {"draw_clear", F_DrawClear, 1},
    {"draw_clear_alpha", F_DrawClearAlpha, 2},
    {"shader_enable_corner_id", F_ShaderEnableCornerId, 1},
};

// Counts follow the highest index read plus one: F_DrawTriangleColour ends at args[9], so both of
// its rows say 10. Change the row together with the body.
const Row kPrimitiveRows[] = {
    {"draw_point", F_DrawPoint, 2},
    {"draw_point_colour", F_DrawPointColour, 3},
    {"draw_point_color", F_DrawPointColour, 3},
    {"draw_line", F_DrawLine, 4},
    {"draw_line_colour", F_DrawLineColour, 6},
    {"draw_line_color", F_DrawLineColour, 6},
    {"draw_line_width", F_DrawLineWidth, 5},
    {"draw_line_width_colour", F_DrawLineWidthColour, 7},
    {"draw_line_width_color", F_DrawLineWidthColour, 7},
    {"draw_rectangle", F_DrawRectangle, 5},
    {"draw_rectangle_colour", F_DrawRectangleColour, 9},
    {"draw_rectangle_color", F_DrawRectangleColour, 9},
    {"draw_roundrect", F_DrawRoundRect, 5},
    {"draw_roundrect_ext", F_DrawRoundRectExt, 7},
    {"draw_roundrect_colour", F_DrawRoundRectColour, 7},
    {"draw_roundrect_color", F_DrawRoundRectColour, 7},
    {"draw_roundrect_colour_ext", F_DrawRoundRectColourExt, 9},
    {"draw_roundrect_color_ext", F_DrawRoundRectColourExt, 9},
    {"draw_triangle", F_DrawTriangle, 7},
    {"draw_triangle_colour", F_DrawTriangleColour, 10},
    {"draw_triangle_color", F_DrawTriangleColour, 10},
    {"draw_circle", F_DrawCircle, 4},
    {"draw_circle_colour", F_DrawCircleColour, 6},
    {"draw_circle_color", F_DrawCircleColour, 6},
    {"draw_ellipse", F_DrawEllipse, 5},
    {"draw_ellipse_colour", F_DrawEllipseColour, 7},
    {"draw_ellipse_color", F_DrawEllipseColour, 7},
    {"draw_arrow", F_DrawArrow, 5},
    {"draw_button", F_DrawButton, 5},
    {"draw_healthbar", F_DrawHealthbar, 11},
    {"draw_path", F_DrawPath, 4},
    {"draw_primitive_begin", F_DrawPrimitiveBegin, 1},
    {"draw_primitive_begin_texture", F_DrawPrimitiveBeginTexture, 2},
    {"draw_primitive_end", F_DrawPrimitiveEnd, 0},
    {"draw_vertex", F_DrawVertex, 2},
    {"draw_vertex_colour", F_DrawVertexColour, 4},
    {"draw_vertex_color", F_DrawVertexColour, 4},
    {"draw_vertex_texture", F_DrawVertexTexture, 4},
    {"draw_vertex_texture_colour", F_DrawVertexTextureColour, 6},
    {"draw_vertex_texture_color", F_DrawVertexTextureColour, 6},
};

// The colour write names are the only ones in this table with two spellings; the others have no
// colour in them.
constexpr Row kRenderStateRows[] = {
    {"draw_set_blend_mode", F_DrawSetBlendMode, 1},
    {"draw_set_blend_mode_ext", F_DrawSetBlendModeExt, 2},
    {"draw_set_colour_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_color_write_enable", F_DrawSetColourWriteEnable, 4},
    {"draw_set_alpha_test", F_DrawSetAlphaTest, 1},
    {"draw_set_alpha_test_ref_value", F_DrawSetAlphaTestRefValue, 1},
    {"draw_get_alpha_test", F_DrawGetAlphaTest, 0},
    {"draw_get_alpha_test_ref_value", F_DrawGetAlphaTestRefValue, 0},
};

// The four display names are backed by just two functions. The setters take one argument, which is
// accepted and ignored.
constexpr Row kDrawEventRows[] = {
    {"draw_enable_drawevent", F_DrawEnableDrawEvent, 1},
    {"display_get_windows_vertex_buffer_method", F_DisplayGetWindowsZero, 0},
    {"display_get_windows_alternate_sync", F_DisplayGetWindowsZero, 0},
    {"display_set_windows_vertex_buffer_method", F_DisplaySetWindowsZero, 1},
    {"display_set_windows_alternate_sync", F_DisplaySetWindowsZero, 1},
};

// The array length is deduced from the table, so rows can be added without a count or an end
// marker. Names are registered in row order.
template <size_t N>
void Register(const Row (&rows)[N])
{
    for (const Row& row : rows)
        Code_Function_Add(row.name, row.function, row.arguments);
}

} // namespace

void Graphic_RegisterColours()
{
    Register(kColourRows);
}

void Graphic_RegisterRenderStates()
{
    Register(kRenderStateRows);
}

void Graphic_RegisterClears()
{
    // The two tables go in one after the other, so this order of calls is also the order in which
    // their names are registered.
    Register(kClearRows);
    Register(kDrawEventRows);
}

void Graphic_RegisterPrimitives()
{
    Register(kPrimitiveRows);
}
