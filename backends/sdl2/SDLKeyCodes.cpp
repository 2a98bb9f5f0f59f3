/*
 * Translates between SDL keys and virtual-key codes in both directions, using arithmetic for the
 * letters, digits and function keys and one shared table for the rest. Towards a code, the
 * layout's letter or digit is tried first, then the physical position, the function keys and the
 * table. Back to a scancode, the sided modifiers come first, and letters and digits ask SDL for
 * the current layout. Nothing is stored between calls, and 0 or SDL_SCANCODE_UNKNOWN means no
 * match.
 */
#include "SDLKeyCodes.h"

namespace {

struct ScancodeRow {
    SDL_Scancode scancode;
    int32_t code;
    bool extended;
};

// Several scancodes may share a code, and the search by code takes the first row: 13 gives RETURN
// because it stands before KP_ENTER. Keep the preferred key first.
const ScancodeRow kScancodes[] = {
    {SDL_SCANCODE_BACKSPACE, 8, false},     {SDL_SCANCODE_TAB, 9, false},
    {SDL_SCANCODE_RETURN, 13, false},       {SDL_SCANCODE_KP_ENTER, 13, false},
    {SDL_SCANCODE_LSHIFT, 16, false},       {SDL_SCANCODE_RSHIFT, 16, false},
    {SDL_SCANCODE_LCTRL, 17, false},        {SDL_SCANCODE_RCTRL, 17, true},
    {SDL_SCANCODE_LALT, 18, false},         {SDL_SCANCODE_RALT, 18, true},
    {SDL_SCANCODE_PAUSE, 19, false},        {SDL_SCANCODE_CAPSLOCK, 20, false},
    {SDL_SCANCODE_ESCAPE, 27, false},       {SDL_SCANCODE_SPACE, 32, false},
    {SDL_SCANCODE_PAGEUP, 33, false},       {SDL_SCANCODE_PAGEDOWN, 34, false},
    {SDL_SCANCODE_END, 35, false},          {SDL_SCANCODE_HOME, 36, false},
    {SDL_SCANCODE_LEFT, 37, false},         {SDL_SCANCODE_UP, 38, false},
    {SDL_SCANCODE_RIGHT, 39, false},        {SDL_SCANCODE_DOWN, 40, false},
    {SDL_SCANCODE_PRINTSCREEN, 44, false},  {SDL_SCANCODE_INSERT, 45, false},
    {SDL_SCANCODE_DELETE, 46, false},       {SDL_SCANCODE_LGUI, 91, false},
    {SDL_SCANCODE_RGUI, 92, false},         {SDL_SCANCODE_APPLICATION, 93, false},
    {SDL_SCANCODE_KP_0, 96, false},         {SDL_SCANCODE_KP_1, 97, false},
    {SDL_SCANCODE_KP_2, 98, false},         {SDL_SCANCODE_KP_3, 99, false},
    {SDL_SCANCODE_KP_4, 100, false},        {SDL_SCANCODE_KP_5, 101, false},
    {SDL_SCANCODE_KP_6, 102, false},        {SDL_SCANCODE_KP_7, 103, false},
    {SDL_SCANCODE_KP_8, 104, false},        {SDL_SCANCODE_KP_9, 105, false},
    {SDL_SCANCODE_KP_MULTIPLY, 106, false}, {SDL_SCANCODE_KP_PLUS, 107, false},
    {SDL_SCANCODE_KP_MINUS, 109, false},    {SDL_SCANCODE_KP_PERIOD, 110, false},
    {SDL_SCANCODE_KP_DIVIDE, 111, false},   {SDL_SCANCODE_NUMLOCKCLEAR, 144, false},
    {SDL_SCANCODE_SCROLLLOCK, 145, false},  {SDL_SCANCODE_SEMICOLON, 186, false},
    {SDL_SCANCODE_EQUALS, 187, false},      {SDL_SCANCODE_COMMA, 188, false},
    {SDL_SCANCODE_MINUS, 189, false},       {SDL_SCANCODE_PERIOD, 190, false},
    {SDL_SCANCODE_SLASH, 191, false},       {SDL_SCANCODE_GRAVE, 192, false},
    {SDL_SCANCODE_LEFTBRACKET, 219, false}, {SDL_SCANCODE_BACKSLASH, 220, false},
    {SDL_SCANCODE_RIGHTBRACKET, 221, false}, {SDL_SCANCODE_APOSTROPHE, 222, false},
};

// SDL numbers F1 to F12 and F13 to F24 in two separate runs, while the codes run on without a gap:
// F12 is 123 and F13 is 124.
int32_t FunctionKey(SDL_Scancode s)
{
    if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F12)
        return 112 + (s - SDL_SCANCODE_F1);
    if (s >= SDL_SCANCODE_F13 && s <= SDL_SCANCODE_F24)
        return 124 + (s - SDL_SCANCODE_F13);
    return 0;
}

int32_t LetterOrDigitByKeycode(SDL_Keycode k)
{
    // SDL's key codes for letters are the lower-case characters and the virtual keys the
    // upper-case ones: SDLK_a (97) gives 65.
    if (k >= SDLK_a && k <= SDLK_z)
        return 'A' + (k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9)
        return '0' + (k - SDLK_0);
    return 0;
}

int32_t LetterOrDigitByScancode(SDL_Scancode s)
{
    if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z)
        return 'A' + (s - SDL_SCANCODE_A);
    // SDL's scancodes put 0 after 9, so it cannot join the run from 1 to 9.
    if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_9)
        return '1' + (s - SDL_SCANCODE_1);
    if (s == SDL_SCANCODE_0)
        return '0';
    return 0;
}

} // namespace

VirtualKey SDLKey_ToVirtual(SDL_Scancode scancode, SDL_Keycode keycode)
{
    // On a French layout the key in the US Q position types a and gives 'A' here.
    if (const int32_t code = LetterOrDigitByKeycode(keycode))
        return {code, false};
    // Serves layouts whose key types no Latin letter or digit: the French top row types & where 1
    // stands and still gives '1', and a Cyrillic layout keeps the US letter positions.
    if (const int32_t code = LetterOrDigitByScancode(scancode))
        return {code, false};
    if (const int32_t code = FunctionKey(scancode))
        return {code, false};
    for (const ScancodeRow& row : kScancodes)
        if (row.scancode == scancode)
            return {row.code, row.extended};
    return {0, false};
}

SDL_Scancode SDLKey_ScancodeOf(int32_t code)
{
    // The codes without a side, 16, 17 and 18, give the left key.
    if (code == 160 || code == 16)
        return SDL_SCANCODE_LSHIFT;
    if (code == 161)
        return SDL_SCANCODE_RSHIFT;
    if (code == 162 || code == 17)
        return SDL_SCANCODE_LCTRL;
    if (code == 163)
        return SDL_SCANCODE_RCTRL;
    if (code == 164 || code == 18)
        return SDL_SCANCODE_LALT;
    if (code == 165)
        return SDL_SCANCODE_RALT;
    if ((code >= 'A' && code <= 'Z') || (code >= '0' && code <= '9')) {
        // 'Q' is 16 past 'A', so it becomes SDLK_q, and SDL finds the key that types q in the
        // current layout.
        const SDL_Keycode key = code >= 'A' ? SDLK_a + (code - 'A') : SDLK_0 + (code - '0');
        const SDL_Scancode s = SDL_GetScancodeFromKey(key);
        if (s != SDL_SCANCODE_UNKNOWN)
            return s;
        // No key of the layout types it unshifted, so the US position is used, matching the
        // scancode step of SDLKey_ToVirtual.
        if (code >= 'A')
            return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (code - 'A'));
        return code == '0' ? SDL_SCANCODE_0 : static_cast<SDL_Scancode>(SDL_SCANCODE_1 + (code - '1'));
    }
    if (code >= 112 && code <= 123)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F1 + (code - 112));
    if (code >= 124 && code <= 135)
        return static_cast<SDL_Scancode>(SDL_SCANCODE_F13 + (code - 124));
    for (const ScancodeRow& row : kScancodes)
        if (row.code == code)
            return row.scancode;
    return SDL_SCANCODE_UNKNOWN;
}
