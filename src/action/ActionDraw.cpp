// The drawing actions: sprites, backgrounds, text, shapes and the health bar, in
// the current colour, alpha and font; the relative switch offsets every point by
// self's position.
#include "ActionSupport.h"

#include "ArgGetters.h"
#include "BackgroundRegistry.h"
#include "CRoom.h"
#include "CSprite.h"
#include "DrawState.h"
#include "Primitives.h"
#include "RuntimeError.h"
#include "SpriteDraw.h"
#include "SpriteRegistry.h"
#include "TextDraw.h"
#include "TextLayout.h"
#include "ValueString.h"
#include "MemoryManager.h"

#include <cmath>
#include <cstdio>

namespace {

// Carries out the drawing actions by reading each one's arguments by position and handing them to
// a sprite, background, text or shape routine. Points pass through RelX and RelY first, mostly by
// way of Box, so the relative switch is applied in one way. A_Colour and A_Font change state that
// later draws use, so they must run before the draws they are meant to affect. Score, lives and
// health are read from the shared Runner at the moment of drawing. The table at the end pairs the
// script names with the functions for registration.
constexpr uint32_t kWhite = 0xFFFFFF;

// The sixteen colours the editor names, by their place in its lists.
constexpr uint32_t kNamedColours[16] = {
    0x000000, 0x808080, 0xC0C0C0, 0xFFFFFF, 0x000080, 0x008000, 0x008080, 0x800000,
    0x800080, 0x808000, 0x0000FF, 0x00FF00, 0x00FFFF, 0xFF0000, 0xFF00FF, 0xFFFF00,
};

// Takes a pointer to member so that one function serves both width and height. Without a current
// room the side is 0, which spares callers a null test.
float RoomSide(int32_t CRoom::*side)
{
    return Runner.currentRoom ? static_cast<float>(Runner.currentRoom->*side) : 0.0f;
}

// The four coordinates of arguments 0 to 3, both points offset when relative.
struct Box {
    // With the switch on and self at (100, 50), arguments 10, 20, 30, 40 become (110, 70) and
    // (130, 90), so the size of the box is kept.
    Box(const CInstance* self, const ScriptValue* args)
        : x1(RelX(self, ArgAsFloat(args, 0))), y1(RelY(self, ArgAsFloat(args, 1))),
          x2(RelX(self, ArgAsFloat(args, 2))), y2(RelY(self, ArgAsFloat(args, 3)))
    {
    }
    float x1, y1, x2, y2;
};

ACTION(A_DrawSprite)
{
    self = InstanceOrNull(self);
    // The sprite is looked up before anything else is read, and a missing one is reported and ends
    // the action without drawing.
    CSprite* sprite = Sprite_Data(ArgAsInt32(args, 0));
    if (!sprite) {
        ShowRuntimeError("Trying to draw a non-existing sprite.", false);
        return;
    }
    // A negative frame asks for the one self is showing: an imageIndex of 2.7 is cut to 2. Without
    // an instance there is nothing to follow, so frame 0 is used.
    int32_t frame = ArgAsInt32(args, 3);
    if (frame < 0)
        frame = self ? static_cast<int32_t>(std::trunc(self->imageIndex)) : 0;
    // White and alpha 1 are passed outright, so the current drawing colour and alpha are not what
    // this call hands over.
    Sprite_Draw(sprite, frame, RelX(self, ArgAsFloat(args, 1)), RelY(self, ArgAsFloat(args, 2)), 1.0f, 1.0f, 0.0f,
                kWhite, 1.0f);
}

ACTION(A_DrawBackground)
{
    self = InstanceOrNull(self);
    const CBackground* background = Background_Data(ArgAsInt32(args, 0));
    if (!background) {
        ShowRuntimeError("Trying to draw a non-existing background.", false);
        return;
    }
    // One argument switches tiling for both axes together, and only values above 0 turn it on.
    const bool tiled = ArgAsInt32(args, 3) > 0;
    Background_DrawTiled(background, RelX(self, ArgAsFloat(args, 1)), RelY(self, ArgAsFloat(args, 2)), 1.0f, 1.0f,
                         tiled, tiled, 0.0f, 0.0f, RoomSide(&CRoom::width), RoomSide(&CRoom::height), kWhite, 1.0f);
}

ACTION(A_DrawText)
{
    self = InstanceOrNull(self);
    // The string is held in a local because c_str() points into it and must stay valid until the
    // draw returns.
    const std::string text = DialogText(&args[0]);
    Text_Draw(RelX(self, ArgAsFloat(args, 1)), RelY(self, ArgAsFloat(args, 2)), text.c_str(), -1, -1);
}

ACTION(A_DrawTextTransformed)
{
    self = InstanceOrNull(self);
    const std::string text = DialogText(&args[0]);
    // Only the position follows the relative switch; arguments 3 to 5 are passed on as they come.
    Text_DrawTransformed(RelX(self, ArgAsFloat(args, 1)), RelY(self, ArgAsFloat(args, 2)), text.c_str(), -1, -1,
                         ArgAsFloat(args, 3), ArgAsFloat(args, 4), ArgAsFloat(args, 5));
}

ACTION(A_DrawVariable)
{
    self = InstanceOrNull(self);
    // The converted text belongs to this function and is freed after the draw. A null result is
    // drawn as an empty string, while the original pointer is what reaches MEM_FREE.
    char* text = ValueToAllocatedString(&args[0]);
    Text_Draw(RelX(self, ArgAsFloat(args, 1)), RelY(self, ArgAsFloat(args, 2)), text ? text : "", -1, -1);
    MEM_FREE(text);
}

ACTION(A_DrawRectangle)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    // The flag is a test for above 0, not for non-zero, so -1 counts as off here and in the
    // ellipse action.
    Draw_Rectangle(b.x1, b.y1, b.x2, b.y2, ArgAsInt32(args, 4) > 0);
}

ACTION(A_DrawEllipse)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    Draw_Ellipse(b.x1, b.y1, b.x2, b.y2, ArgAsInt32(args, 4) > 0);
}

ACTION(A_DrawGradientHorizontal)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    const uint32_t c1 = ArgAsUInt32(args, 4);
    const uint32_t c2 = ArgAsUInt32(args, 5);
    // The corner colours run round the rectangle, so giving the first and fourth c1 and the middle
    // two c2 keeps each upright edge in one colour and makes the blend run across.
    Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c2, c2, c1, false);
}

ACTION(A_DrawGradientVertical)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    const uint32_t c1 = ArgAsUInt32(args, 4);
    const uint32_t c2 = ArgAsUInt32(args, 5);
    // Pairing the first two corners and the last two instead keeps the top and bottom edges in one
    // colour each, so the blend runs down.
    Draw_RectangleColour(b.x1, b.y1, b.x2, b.y2, c1, c1, c2, c2, false);
}

ACTION(A_DrawEllipseGradient)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    Draw_EllipseColour(b.x1, b.y1, b.x2, b.y2, ArgAsUInt32(args, 4), ArgAsUInt32(args, 5), false);
}

ACTION(A_DrawLine)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    Draw_Line(b.x1, b.y1, b.x2, b.y2);
}

ACTION(A_DrawArrow)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    Draw_Arrow(b.x1, b.y1, b.x2, b.y2, ArgAsFloat(args, 4));
}

ACTION(A_Colour)
{
    Draw_SetColour(ArgAsUInt32(args, 0));
}

ACTION(A_Font)
{
    // Font and horizontal alignment are both set on each call, and they stay in force for the text
    // drawn afterwards.
    Text_SetFont(ArgAsInt32(args, 0));
    Text_SetHAlign(ArgAsInt32(args, 1));
}

// The caption (as dialog text) followed by the number.
void DrawCaptioned(const CInstance* self, const ScriptValue* args, int32_t number)
{
    // The longest value, -2147483648, takes 11 characters and a terminator, so 16 bytes hold any
    // int32_t.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", number);
    // The digits are joined on after DialogText has handled the caption, so that conversion sees
    // the caption alone. The caption is argument 2, after the two coordinates.
    const std::string text = DialogText(&args[2]) + digits;
    Text_Draw(RelX(self, ArgAsFloat(args, 0)), RelY(self, ArgAsFloat(args, 1)), text.c_str(), -1, -1);
}

ACTION(A_DrawScore)
{
    self = InstanceOrNull(self);
    DrawCaptioned(self, args, Runner.score);
}

ACTION(A_DrawLife)
{
    self = InstanceOrNull(self);
    DrawCaptioned(self, args, Runner.lives);
}

ACTION(A_DrawLifeImages)
{
    self = InstanceOrNull(self);
    CSprite* sprite = Sprite_Data(ArgAsInt32(args, 2));
    // A missing sprite ends the action quietly here, where A_DrawSprite reports an error.
    if (!sprite)
        return;
    const float x = RelX(self, ArgAsFloat(args, 0));
    const float y = RelY(self, ArgAsFloat(args, 1));
    // Copies stand side by side, one sprite width apart: 3 lives, width 16 and x 100 give 100, 116
    // and 132. With zero or negative lives the loop does not run.
    for (int32_t i = 0; i < Runner.lives; ++i)
        Sprite_Draw(sprite, 0, x + static_cast<float>(i) * static_cast<float>(sprite->width), y, 1.0f, 1.0f, 0.0f,
                    kWhite, 1.0f);
}

// The colour of a list entry whose first named colour sits at first; black outside.
uint32_t NamedColour(int32_t entry, int32_t first)
{
    // With first at 1, entry 1 picks index 0 and entry 16 picks index 15; 0 and 17 fall outside
    // and give black. The range test must come before the index is used.
    return entry >= first && entry < first + 16 ? kNamedColours[entry - first] : 0x000000;
}

ACTION(A_DrawHealth)
{
    self = InstanceOrNull(self);
    const Box b(self, args);
    const int32_t back = ArgAsInt32(args, 4);
    const int32_t bar = ArgAsInt32(args, 5);
    // Back colours 0 and 1 are both black; 0 also hides the background.
    const uint32_t backColour = NamedColour(back, 1);
    // These three stay in use when bar is 0. Bar 1 replaces them with black, grey and white, and
    // other values replace all three with a single colour.
    uint32_t low = 0x0000FF;
    uint32_t middle = 0x00FFFF;
    uint32_t high = 0x00FF00;
    if (bar == 1) {
        low = 0x000000;
        middle = 0x808080;
        high = 0xFFFFFF;
    } else if (bar != 0) {
        // The named colours start at 2 in this list because 0 and 1 are taken by the two graded
        // bars, so bar 2 gives table index 0 and bar 17 gives index 15.
        low = middle = high = NamedColour(bar, 2);
    }
    Draw_Healthbar(b.x1, b.y1, b.x2, b.y2, static_cast<float>(Runner.health), backColour, low, middle, high, 0,
                   ArgAsBool(args, 4), true);
}

// Rows are found by name, so their order does not matter. Both spellings of the colour action lead
// to the same function.
const ActionRow kRows[] = {
    {"action_draw_variable", A_DrawVariable},
    {"action_draw_score", A_DrawScore},
    {"action_draw_life", A_DrawLife},
    {"action_draw_life_images", A_DrawLifeImages},
    {"action_draw_health", A_DrawHealth},
    {"action_draw_sprite", A_DrawSprite},
    {"action_draw_background", A_DrawBackground},
    {"action_draw_text", A_DrawText},
    {"action_draw_text_transformed", A_DrawTextTransformed},
    {"action_draw_rectangle", A_DrawRectangle},
    {"action_draw_gradient_hor", A_DrawGradientHorizontal},
    {"action_draw_gradient_vert", A_DrawGradientVertical},
    {"action_draw_ellipse", A_DrawEllipse},
    {"action_draw_ellipse_gradient", A_DrawEllipseGradient},
    {"action_draw_line", A_DrawLine},
    {"action_draw_arrow", A_DrawArrow},
    {"action_color", A_Colour},
    {"action_colour", A_Colour},
    {"action_font", A_Font},
};

} // namespace

// The table has static storage, so the rows handed out stay valid after the call.
ActionRows ActionDraw_Rows()
{
    return RowsOf(kRows);
}
