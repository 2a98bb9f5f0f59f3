// The text scripts: draw_set_text, extract_texture_font (the game's bitmap font
// from sprite 4) and sprite_replace_color, which the font builder uses.
#include "GameEvents.h"
#include "Kzl.h"

using namespace kzl;

namespace {

// Builds the game's font once and sets the state that text is drawn with. extract_texture_font
// recolours the font sprite in place, makes a font from its frames and leaves the handle in
// v_fMain, which callers then pass to draw_set_text. The recolouring is done by blending on a
// surface: each frame yields a colour image and a separate alpha image, and the two finished
// sprites are merged back into the source sprite at the end.
constexpr double kFontSprite = 4;
constexpr double kCWhite = 16777215;
constexpr double kBmNormal = 0;
constexpr double kBmZero = 1;
constexpr double kBmOne = 2;
constexpr double kBmSrcAlpha = 5;
constexpr double kBmInvSrcAlpha = 6;

// U+0020-U+005E, `, _, U+007B-U+007E, a-z, then U+00EF, U+00B0, U+00A9.
constexpr const char* kGlyphs =
    " !\"#$%&'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^`_{|}~abcdefghijklmnopqrstuvwxyz"
    "\xC3\xAF\xC2\xB0\xC2\xA9";

} // namespace

// draw_set_text(colour, font, halign, valign)
ScriptValue* kzl_Script_draw_set_text(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                      ScriptValue** arguments)
{
    Frame frame("kzl_Script_draw_set_text");
    AssignReal(result, 0.0);
    frame.Line(7);
    // Colour, font and alignment are global drawing state and outlast this call, so a caller that
    // needs the old colour back has to set it itself. The argument count is ignored, so four
    // arguments must be passed.
    Do(self, other, f_draw_set_colour, {arguments[0]});
    frame.Line(8);
    DoDirect(self, other, d_draw_set_font, {Num(Whole(arguments[1]))});
    frame.Line(9);
    DoDirect(self, other, d_draw_set_halign, {Num(Whole(arguments[2]))});
    frame.Line(11);
    DoDirect(self, other, d_draw_set_valign, {Num(Whole(arguments[3]))});
    return result;
}

ScriptValue* kzl_Script_extract_texture_font(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                             ScriptValue**)
{
    Frame frame("kzl_Script_extract_texture_font");
    AssignReal(result, 0.0);
    frame.Line(5);
    {
        Temp key;
        // The key colour is a bright green, which the call below turns into black.
        CallDirect(self, other, key.get(), d_make_colour_rgb, {Num(101), Num(255), Num(0)});
        Num sprite(kFontSprite), black(0), clear(0);
        ScriptValue* list[] = {sprite.get(), key.get(), black.get(), clear.get()};
        Temp ignored;
        // Has to come before the font is made, so that the font is built from the recoloured
        // frames.
        kzl_Script_sprite_replace_color(self, other, ignored.get(), 4, list);
    }
    frame.Line(7);
    SetRealVar(self, b_font_texture_page_size, 512);
    frame.Line(8);
    Temp glyphs(kGlyphs);
    frame.Line(9);
    Temp font;
    // Frame k of the sprite becomes character k of kGlyphs, so their order must agree: frame 0 is
    // the space, 33 is A and 69 is a. The three characters at the end take two bytes each but one
    // frame each. The zeros ask for fixed width and no extra spacing.
    Call(self, other, font.get(), f_font_add_sprite_ext, {Num(kFontSprite), glyphs.get(), Num(0), Num(0)});
    Assign(Global(v_fMain), font.get());
    return result;
}

// sprite_replace_color(sprite, from, to, clear alpha): from becomes to in every frame.
ScriptValue* kzl_Script_sprite_replace_color(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                             ScriptValue** arguments)
{
    Frame frame("kzl_Script_sprite_replace_color");
    AssignReal(result, 0.0);
    frame.Line(8);
    Temp sprite;
    Assign(sprite.get(), arguments[0]);
    frame.Line(9);
    Temp from;
    Assign(from.get(), arguments[1]);
    frame.Line(10);
    Temp to;
    Assign(to.get(), arguments[2]);
    ScriptValue* clearAlpha = arguments[3];

    Temp w, h, n, xo, yo;
    frame.Line(13);
    Call(self, other, w.get(), f_sprite_get_width, {sprite.get()});
    frame.Line(14);
    Call(self, other, h.get(), f_sprite_get_height, {sprite.get()});
    frame.Line(15);
    Call(self, other, n.get(), f_sprite_get_number, {sprite.get()});
    frame.Line(16);
    Call(self, other, xo.get(), f_sprite_get_xoffset, {sprite.get()});
    frame.Line(17);
    Call(self, other, yo.get(), f_sprite_get_yoffset, {sprite.get()});
    frame.Line(19);
    Temp surface;
    {
        Temp taller;
        // The surface gets one spare row below the sprite. Background removal takes its key from
        // the bottom left pixel, and this row holds nothing but the clear colour. An 8 by 8 sprite
        // gets an 8 by 9 surface, so that pixel is the key colour even if the artwork fills its
        // own corner.
        AddValueInt(taller.get(), h.get(), 1);
        Call(self, other, surface.get(), f_surface_create, {w.get(), taller.get()});
    }
    frame.Line(20);
    // From here until the reset, drawing lands on the surface and not on the screen.
    DoDirect(self, other, d_surface_set_target, {Num(Whole(surface.get()))});

    // Leaving early must not leave the surface as the target, nor the blend mode
    // changed, nor the surface allocated: everything drawn afterwards would be lost.
    auto giveUp = [&]() {
        // Frees what is shared by both failure paths; the caller deletes its own temporary sprites
        // first. The target is reset before the surface is freed, and -1 replaces the 0 set at the
        // start.
        Do(self, other, f_gpu_set_blendmode, {Num(kBmNormal)});
        DoDirect(self, other, d_surface_reset_target, {});
        Do(self, other, f_surface_free, {surface.get()});
        AssignReal(result, -1.0);
    };

    Temp colourSprite, alphaSprite;
    Temp i(0.0);
    Num zero(0), off(0), on(1);
    frame.Line(22);
    while (Less(i.get(), n.get())) {
        frame.Line(23);
        // Fills the surface, spare row included, with the colour to be replaced.
        Do(self, other, f_draw_clear_alpha, {from.get(), clearAlpha});
        frame.Line(24);
        // One and zero copy the source pixels unmixed, so the key colour stays exact and can be
        // matched below.
        Do(self, other, f_gpu_set_blendmode_ext, {Num(kBmOne), Num(kBmZero)});
        frame.Line(25);
        // Drawing at the sprite's own offset puts the frame's top left corner at 0, 0 of the
        // surface.
        DoDirect(self, other, d_draw_sprite, {Num(Whole(sprite.get())), Num(Real(i.get())), Num(Real(xo.get())),
                                              Num(Real(yo.get()))});
        frame.Line(26);
        Temp mask;
        {
            Temp taller;
            AddValueInt(taller.get(), h.get(), 1);
            // The first flag removes the background, so pixels of the key colour become
            // transparent in the mask; the second leaves edges unsmoothed. The height includes the
            // spare row, which supplies the key.
            Call(self, other, mask.get(), f_sprite_create_from_surface,
                 {surface.get(), zero.get(), zero.get(), w.get(), taller.get(), on.get(), off.get(), xo.get(),
                  yo.get()});
        }
        frame.Line(27);
        // The new colour lies underneath and the mask goes on top with ordinary alpha blending. A
        // key pixel has mask alpha 0 and lets the new colour through, while an opaque pixel covers
        // it with its own.
        Do(self, other, f_draw_clear_alpha, {to.get(), clearAlpha});
        frame.Line(28);
        Do(self, other, f_gpu_set_blendmode_ext, {Num(kBmSrcAlpha), Num(kBmInvSrcAlpha)});
        frame.Line(29);
        DoDirect(self, other, d_draw_sprite, {Num(Whole(mask.get())), Num(0), Num(Real(xo.get())),
                                              Num(Real(yo.get()))});
        frame.Line(30);
        // The first frame creates the sprite and later ones are appended, which keeps frame
        // numbers equal to the source's. The height is now h, so the spare row is left out.
        if (Equal(i.get(), zero.get())) {
            frame.Line(31);
            Call(self, other, colourSprite.get(), f_sprite_create_from_surface,
                 {surface.get(), zero.get(), zero.get(), w.get(), h.get(), off.get(), off.get(), xo.get(), yo.get()});
            frame.Line(32);
            // A negative handle means creation failed. The source sprite is still unchanged, and
            // the mask is the one temporary sprite to delete.
            if (Less(colourSprite.get(), zero.get())) {
                Do(self, other, f_sprite_delete, {mask.get()});
                giveUp();
                return result;
            }
        } else {
            frame.Line(34);
            Do(self, other, f_sprite_add_from_surface,
               {colourSprite.get(), surface.get(), zero.get(), zero.get(), w.get(), h.get(), off.get(), off.get()});
        }
        frame.Line(36);
        // Turns the frame's alpha into brightness. Zero and source alpha drop the source colour
        // and scale the white underneath, so alpha 128 of 255 leaves grey 128. The original frame
        // is drawn, not the mask, so replaced pixels keep their own alpha.
        Do(self, other, f_draw_clear_alpha, {Num(kCWhite), clearAlpha});
        frame.Line(37);
        Do(self, other, f_gpu_set_blendmode_ext, {Num(kBmZero), Num(kBmSrcAlpha)});
        frame.Line(38);
        DoDirect(self, other, d_draw_sprite, {Num(Whole(sprite.get())), Num(Real(i.get())), Num(Real(xo.get())),
                                              Num(Real(yo.get()))});
        frame.Line(39);
        if (Equal(i.get(), zero.get())) {
            frame.Line(40);
            Call(self, other, alphaSprite.get(), f_sprite_create_from_surface,
                 {surface.get(), zero.get(), zero.get(), w.get(), h.get(), off.get(), off.get(), xo.get(), yo.get()});
            frame.Line(41);
            // By now the colour sprite exists too, so both it and the mask are deleted before
            // giving up.
            if (Less(alphaSprite.get(), zero.get())) {
                frame.Line(42);
                Do(self, other, f_sprite_delete, {colourSprite.get()});
                frame.Line(43);
                Do(self, other, f_sprite_delete, {mask.get()});
                giveUp();
                return result;
            }
        } else {
            frame.Line(46);
            Do(self, other, f_sprite_add_from_surface,
               {alphaSprite.get(), surface.get(), zero.get(), zero.get(), w.get(), h.get(), off.get(), off.get()});
        }
        frame.Line(48);
        // A new mask is made for each frame, so it is deleted here and they don't pile up.
        Do(self, other, f_sprite_delete, {mask.get()});
        frame.Line(22);
        Increment(i.get());
    }
    frame.Line(51);
    Do(self, other, f_gpu_set_blendmode, {Num(kBmNormal)});
    frame.Line(52);
    DoDirect(self, other, d_surface_reset_target, {});
    frame.Line(53);
    // Assigning under the same index keeps existing references to the sprite valid. The alpha step
    // must follow, since the assignment replaces the whole sprite, and the temporary sprites can
    // go only once both have been read.
    Do(self, other, f_sprite_assign, {sprite.get(), colourSprite.get()});
    frame.Line(54);
    Do(self, other, f_sprite_set_alpha_from_sprite, {sprite.get(), alphaSprite.get()});
    frame.Line(55);
    Do(self, other, f_sprite_delete, {colourSprite.get()});
    frame.Line(56);
    Do(self, other, f_sprite_delete, {alphaSprite.get()});
    frame.Line(57);
    Do(self, other, f_surface_free, {surface.get()});
    return result;
}
