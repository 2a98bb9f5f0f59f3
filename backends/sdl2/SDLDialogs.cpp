// The shell's dialog forms as SDL windows of our own. Each window is drawn in
// software into its own surface (never through GL, so the main window's context
// stays as it was); edits keep their text as code points; Tab moves the focus,
// Return presses the focused or the default button, Escape the form's escape button.
#include "SDLDialogs.h"

#include "MainWindow.h"

#include "DialogBackend.h"
#include "FreeTypeLibrary.h"
#include "QuitSignals.h"
#include "Window.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <string.h>
#include <vector>

namespace {

// Keeps the open dialog forms in a map keyed by handle and serves them through the functions
// installed in DialogBackend. Open turns a DialogForm into a laid-out, visible FormWindow; events
// then reach Service from RunModal's loop or from SDLDialogs_Handle, and the form is redrawn whole
// after each one if it still exists. A button press calls the shell's command, which may close the
// form, so the handle is looked up again afterwards. Measuring and drawing share one font and
// glyph cache, loaded by Open and freed by SDLDialogs_Remove once the forms are closed.
constexpr const char* kFontPaths[] = {
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/dejavu/DejaVuSans.ttf",
};
constexpr int kFontPixels = 12;
constexpr uint32_t kFace = 0xFFF0F0F0, kWhite = 0xFFFFFFFF, kInk = 0xFF000000, kFrame = 0xFF7A7A7A,
                   kButton = 0xFFE1E1E1, kFocus = 0xFF0078D7, kScroll = 0xFFC0C0C0;

// A rendered character: coverage holds width * height bytes, row by row without padding; left and
// top place the bitmap relative to the pen and the baseline, and advance moves the pen on.
struct Glyph {
    int width = 0, height = 0, left = 0, top = 0, advance = 0;
    std::vector<uint8_t> coverage;
};

const FreeTypeFunctions* g_ft = nullptr; // set with g_library
FT_Library g_library = nullptr;
FT_Face g_face = nullptr;
std::map<char32_t, Glyph> g_glyphs;
int g_ascent = 0, g_lineHeight = 0;

// Loads the first font path that opens and keeps it for later forms. If none opens, the library
// stays initialised and the next call only tries the paths again. The measuring and drawing
// functions use g_face and g_lineHeight unchecked, so this must have succeeded before they run.
bool LoadFont()
{
    if (g_face)
        return true;
    if (!g_library) {
        g_ft = FreeType_Library();
        if (!g_ft || g_ft->initFreeType(&g_library) != 0)
            return false;
    }
    for (const char* path : kFontPaths) {
        if (g_ft->newFace(g_library, path, 0, &g_face) == 0)
            break;
        g_face = nullptr;
    }
    if (!g_face)
        return false;
    g_ft->setPixelSizes(g_face, 0, kFontPixels);
    // FreeType gives these metrics in 1/64 pixel, so the shift yields whole pixels: 768 >> 6 is
    // 12.
    g_ascent = static_cast<int>(g_face->size->metrics.ascender >> 6);
    g_lineHeight = static_cast<int>(g_face->size->metrics.height >> 6);
    return true;
}

// The face goes before the library that owns it. Clearing both pointers lets LoadFont start
// afresh, and clearing the glyphs keeps bitmaps of the old face out of the next one.
void FreeFont()
{
    g_glyphs.clear();
    if (g_face)
        g_ft->doneFace(g_face);
    if (g_library)
        g_ft->doneFreeType(g_library);
    g_face = nullptr;
    g_library = nullptr;
}

// Renders a character on first use and answers from the cache after that. Map nodes do not move,
// so the reference stays valid while others are added, until FreeFont.
const Glyph& GlyphOf(char32_t c)
{
    auto found = g_glyphs.find(c);
    if (found != g_glyphs.end())
        return found->second;
    // The entry is made before loading, so a character that fails to load is cached as an empty
    // glyph with no advance and is not tried again.
    Glyph& g = g_glyphs[c];
    if (g_ft->loadChar(g_face, c, FT_LOAD_RENDER) == 0) {
        const FT_GlyphSlot slot = g_face->glyph;
        g.width = static_cast<int>(slot->bitmap.width);
        g.height = static_cast<int>(slot->bitmap.rows);
        g.left = slot->bitmap_left;
        g.top = slot->bitmap_top;
        g.advance = static_cast<int>(slot->advance.x >> 6);
        g.coverage.resize(static_cast<size_t>(g.width * g.height));
        // The slot is overwritten by the next load, so the pixels are copied out. Rows in the
        // source lie pitch bytes apart, which may be more than the width.
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x)
                g.coverage[static_cast<size_t>(y * g.width + x)] = slot->bitmap.buffer[y * slot->bitmap.pitch + x];
    }
    return g;
}

// Turns UTF-8 into code points, one per character, so that carets and erasing can count characters
// rather than bytes. A null pointer gives an empty text.
std::u32string Decode(const char* utf8)
{
    std::u32string out;
    const auto* p = reinterpret_cast<const unsigned char*>(utf8 ? utf8 : "");
    while (*p) {
        char32_t c = *p;
        // The lead byte tells how many bytes follow and which of its bits count. For C3 A9, one
        // byte follows: C3 & 1F is 3, and (3 << 6) | 29 gives E9, the letter é.
        int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        c &= extra == 3 ? 0x07u : extra == 2 ? 0x0Fu : extra == 1 ? 0x1Fu : 0x7Fu;
        ++p;
        // Stops at the first byte that is not a continuation, so a sequence cut short by the
        // terminating zero does not read past it.
        for (; extra > 0 && (*p & 0xC0) == 0x80; --extra, ++p)
            c = (c << 6) | (*p & 0x3Fu);
        out.push_back(c);
    }
    return out;
}

// The reverse of Decode, with one to four bytes by size of the code point: U+25CF takes the
// three-byte branch and becomes E2 97 8F.
std::string Encode(const std::u32string& text)
{
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

int TextWidth(const std::u32string& text)
{
    int width = 0;
    for (char32_t c : text)
        width += GlyphOf(c).advance;
    return width;
}

// Lines of text wrapped at blanks into width pixels; a word wider than a line is
// broken where it must be. Line feeds (and CR, CR LF) end lines.
std::vector<std::u32string> Wrap(const std::u32string& text, int width)
{
    std::vector<std::u32string> lines;
    std::u32string line;
    size_t i = 0;
    auto flush = [&] {
        lines.push_back(line);
        line.clear();
    };
    while (i <= text.size()) {
        // The last line is flushed even when empty, so an empty text still gives one line.
        if (i == text.size()) {
            flush();
            break;
        }
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            flush();
            i += (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ? 2 : 1;
            // A line end that closes the text adds no empty line after it: "a\\n" gives one line,
            // while "a\\n\\nb" gives three.
            if (i == text.size())
                break;
            continue;
        }
        size_t end = i;
        while (end < text.size() && text[end] != U' ' && text[end] != U'\r' && text[end] != U'\n')
            ++end;
        // The blank stays with the word before it and counts in its width, so joining the lines of
        // a paragraph gives the text back unchanged.
        if (end < text.size() && text[end] == U' ')
            ++end;
        std::u32string word = text.substr(i, end - i);
        if (!line.empty() && TextWidth(line + word) > width)
            flush();
        // The line is empty here, since a word this wide was moved to a fresh line above. At least
        // one character is taken each time, so the loop ends even when a single glyph is wider
        // than the line.
        while (TextWidth(word) > width && word.size() > 1) {
            size_t fit = 1;
            while (fit < word.size() && TextWidth(line + word.substr(0, fit + 1)) <= width)
                ++fit;
            line += word.substr(0, fit);
            word.erase(0, fit);
            flush();
        }
        line += word;
        i = end;
    }
    return lines;
}

struct Box {
    int x = 0, y = 0, w = 0, h = 0;
    // The right and bottom edges lie outside: a box at x 10 with width 5 holds 10 to 14, so
    // adjoining boxes never both claim a point.
    bool Holds(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
};

// Scales dialog units to pixels, 3/2 across and 13/8 down, rounded down by the integer division: a
// 50 by 14 button becomes 75 by 22.
Box Pixels(const DialogRect& r)
{
    return Box{r.x * 3 / 2, r.y * 13 / 8, r.width * 3 / 2, r.height * 13 / 8};
}

// One form on the screen.
struct FormWindow {
    SDL_Window* window = nullptr;
    uint32_t sdlId = 0;
    int32_t handle = 0;
    DialogCommandFn command = nullptr;
    std::string title;
    std::u32string text;
    bool centred = false, report = false;
    Box textBox;
    int width = 0, height = 0;
    int scroll = 0; // the report's first shown line
    int32_t editCount = 0;
    std::u32string edits[kDialogMaxEdits];
    size_t carets[kDialogMaxEdits] = {};
    bool selected[kDialogMaxEdits] = {}; // the whole text is selected
    bool secret[kDialogMaxEdits] = {};
    Box editBoxes[kDialogMaxEdits];
    std::u32string labels[kDialogMaxEdits];
    Box labelBoxes[kDialogMaxEdits];
    int32_t buttonCount = 0;
    std::u32string buttons[kDialogMaxButtons];
    Box buttonBoxes[kDialogMaxButtons];
    bool hidden[kDialogMaxButtons] = {};
    int32_t defaultButton = 0, escapeButton = -1, closeButton = -1, quitButton = 0;
    int32_t focus = 0; // edits first, then the buttons
    int32_t pressed = -1;
};

std::map<int32_t, std::unique_ptr<FormWindow>> g_forms;
// Counts up and is not wound back when forms close, so a handle kept from a closed form finds
// nothing rather than a newer form. Zero is left free to mean failure.
int32_t g_nextHandle = 1;
bool g_installed = false;

FormWindow* Find(int32_t handle)
{
    auto found = g_forms.find(handle);
    return found == g_forms.end() ? nullptr : found->second.get();
}

FormWindow* FindBySdlId(uint32_t id)
{
    for (auto& entry : g_forms)
        if (entry.second->sdlId == id)
            return entry.second.get();
    return nullptr;
}

// A drawing target: the window's pixels as ARGB words.
struct Canvas {
    int width, height;
    std::vector<uint32_t> pixels;

    // Clipped to the canvas, so boxes that reach outside it, or have a negative size, write no
    // pixel out of bounds.
    void Fill(const Box& b, uint32_t colour)
    {
        for (int y = std::max(b.y, 0); y < std::min(b.y + b.h, height); ++y)
            for (int x = std::max(b.x, 0); x < std::min(b.x + b.w, width); ++x)
                pixels[static_cast<size_t>(y * width + x)] = colour;
    }
    void Frame(const Box& b, uint32_t colour, int thickness = 1)
    {
        Fill({b.x, b.y, b.w, thickness}, colour);
        Fill({b.x, b.y + b.h - thickness, b.w, thickness}, colour);
        Fill({b.x, b.y, thickness, b.h}, colour);
        Fill({b.x + b.w - thickness, b.y, thickness, b.h}, colour);
    }
    // Text from (x, baseline), clipped to the box.
    void Text(const std::u32string& text, int x, int baseline, const Box& clip)
    {
        for (char32_t c : text) {
            const Glyph& g = GlyphOf(c);
            for (int gy = 0; gy < g.height; ++gy) {
                const int py = baseline - g.top + gy;
                for (int gx = 0; gx < g.width; ++gx) {
                    const int px = x + g.left + gx;
                    const uint32_t a = g.coverage[static_cast<size_t>(gy * g.width + gx)];
                    if (!a || !clip.Holds(px, py) || px >= width || py >= height || px < 0 || py < 0)
                        continue;
                    uint32_t& p = pixels[static_cast<size_t>(py * width + px)];
                    uint32_t out = 0xFF000000;
                    for (int shift = 0; shift < 24; shift += 8) {
                        const uint32_t under = (p >> shift) & 0xFF;
                        // Blends black ink over what is there, so only the background's share
                        // remains: white 255 under coverage 128 becomes 255 * 127 / 255 = 127.
                        // Full coverage leaves 0.
                        out |= ((under * (255 - a)) / 255) << shift;
                    }
                    p = out;
                }
            }
            x += g.advance;
        }
    }
};

// Whole lines that fit between the report's two-pixel margins, at least one so that paging always
// moves. Needs the line height set by LoadFont.
int LinesShown(const FormWindow& f)
{
    return std::max(1, (f.textBox.h - 4) / g_lineHeight);
}

// Wraps the text anew on each draw. A report gets a white framed box, a scroll bar and 20 pixels
// less width for its lines; ScrollReport must wrap to the same width, or its line count would not
// match what is shown.
void DrawText(Canvas& c, const FormWindow& f)
{
    const int inner = f.report ? f.textBox.w - 20 : f.textBox.w;
    const std::vector<std::u32string> lines = Wrap(f.text, std::max(inner, 8));
    Box clip = f.textBox;
    int y = f.textBox.y + g_ascent;
    size_t first = 0;
    if (f.report) {
        c.Fill(f.textBox, kWhite);
        c.Frame(f.textBox, kFrame);
        clip = {f.textBox.x + 2, f.textBox.y + 2, inner, f.textBox.h - 4};
        y += 2;
        // SetText may have replaced the text, so the scroll position is held to the lines there
        // are now.
        first = std::min(static_cast<size_t>(std::max(f.scroll, 0)), lines.size());
        // The scroll bar shows where the shown lines lie.
        const Box bar{f.textBox.x + f.textBox.w - 16, f.textBox.y + 1, 15, f.textBox.h - 2};
        c.Fill(bar, kFace);
        const int total = std::max(static_cast<int>(lines.size()), 1);
        const int shown = std::min(LinesShown(f), total);
        const int thumbH = std::max(bar.h * shown / total, 10);
        const int thumbY = bar.y + (bar.h - thumbH) * static_cast<int>(first) / std::max(total - shown, 1);
        c.Fill({bar.x + 2, std::min(thumbY, bar.y + bar.h - thumbH), bar.w - 4, thumbH}, kScroll);
    }
    for (size_t i = first; i < lines.size(); ++i, y += g_lineHeight) {
        const int x = f.centred ? f.textBox.x + (f.textBox.w - TextWidth(lines[i])) / 2 : clip.x + (f.report ? 2 : 0);
        c.Text(lines[i], x, y, clip);
    }
}

void DrawEdit(Canvas& c, const FormWindow& f, int32_t i)
{
    const Box& b = f.editBoxes[i];
    const bool focused = f.focus == i;
    c.Fill(b, kWhite);
    c.Frame(b, focused ? kFocus : kFrame);
    // One bullet stands for each code point, so the caret index fits the masked text as it does
    // the real one.
    std::u32string shown = f.secret[i] ? std::u32string(f.edits[i].size(), U'\u25CF') : f.edits[i];
    const int baseline = b.y + (b.h + g_ascent) / 2 - 2;
    const Box clip{b.x + 2, b.y + 1, b.w - 4, b.h - 2};
    if (focused && f.selected[i] && !shown.empty())
        c.Fill({b.x + 3, b.y + 3, std::min(TextWidth(shown), b.w - 6), b.h - 6}, 0xFFCCE8FF);
    // Long texts scroll so that the caret stays in sight.
    const int caretX = TextWidth(shown.substr(0, f.carets[i]));
    // With a box 100 wide and the caret 150 into the text, the offset is 150 - 92 = 58, which puts
    // the caret 96 pixels from the left edge, just inside the frame.
    const int offset = std::max(0, caretX - (b.w - 8));
    c.Text(shown, b.x + 4 - offset, baseline, clip);
    if (focused)
        c.Fill({b.x + 4 - offset + caretX, b.y + 3, 1, b.h - 6}, kInk);
}

void DrawButton(Canvas& c, const FormWindow& f, int32_t i)
{
    const Box& b = f.buttonBoxes[i];
    const bool focused = f.focus == f.editCount + i;
    c.Fill(b, f.pressed == i ? 0xFFCCE4F7 : kButton);
    // While an edit has the focus, the default button carries a thin focus frame, because Return
    // would press it; a button that has the focus itself gets a thick one.
    c.Frame(b, focused || (f.defaultButton == i && f.focus < f.editCount) ? kFocus : kFrame, focused ? 2 : 1);
    const int x = b.x + (b.w - TextWidth(f.buttons[i])) / 2;
    c.Text(f.buttons[i], x, b.y + (b.h + g_ascent) / 2 - 2, b);
}

// Paints the whole form into memory and then copies it to the window in one step. The current GL
// context is noted first and made current again if the surface calls changed it, so the main
// window's rendering carries on undisturbed.
void Draw(FormWindow& f)
{
    SDL_Window* glWindow = SDL_GL_GetCurrentWindow();
    SDL_GLContext glContext = SDL_GL_GetCurrentContext();
    SDL_Surface* target = SDL_GetWindowSurface(f.window);
    if (!target)
        return;
    Canvas c{f.width, f.height, std::vector<uint32_t>(static_cast<size_t>(f.width * f.height), kFace)};
    DrawText(c, f);
    for (int32_t i = 0; i < f.editCount; ++i) {
        if (!f.labels[i].empty())
            c.Text(f.labels[i], f.labelBoxes[i].x, f.labelBoxes[i].y + g_ascent, {0, 0, f.width, f.height});
        DrawEdit(c, f, i);
    }
    for (int32_t i = 0; i < f.buttonCount; ++i)
        if (!f.hidden[i])
            DrawButton(c, f, i);
    // The surface borrows the canvas's pixels instead of copying them, so it must be freed before
    // the canvas goes out of scope.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(c.pixels.data(), f.width, f.height, 32, f.width * 4,
                                                             SDL_PIXELFORMAT_ARGB8888);
    if (source) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(f.window);
    }
    if (glContext && SDL_GL_GetCurrentContext() != glContext)
        SDL_GL_MakeCurrent(glWindow, glContext);
}

// The form's layout in pixels; a fitted form grows by its text's height.
void Layout(FormWindow& f, const DialogForm& form)
{
    f.width = form.size.width * 3 / 2;
    f.height = form.size.height * 13 / 8;
    f.textBox = Pixels(form.textRect);
    for (int32_t i = 0; i < f.editCount; ++i) {
        f.editBoxes[i] = Pixels(form.editRects[i]);
        f.labelBoxes[i] = Pixels(form.labelRects[i]);
    }
    for (int32_t i = 0; i < f.buttonCount; ++i)
        f.buttonBoxes[i] = Pixels(form.buttonRects[i]);
    if (!form.fitText)
        return;
    // Each line-feed piece counts its wrapped lines and one more.
    int count = 0;
    size_t start = 0;
    for (;;) {
        const size_t end = f.text.find(U'\n', start);
        const std::u32string piece = f.text.substr(start, end == std::u32string::npos ? end : end - start);
        count += 1 + static_cast<int>(Wrap(piece, std::max(f.textBox.w, 8)).size());
        if (end == std::u32string::npos)
            break;
        start = end + 1;
    }
    // Negative when the text needs less room than the form gave it; the form then shrinks, and the
    // edits and buttons move up with it.
    const int grow = count * g_lineHeight - f.textBox.h;
    f.textBox.h += grow;
    f.height += grow;
    for (int32_t i = 0; i < f.editCount; ++i)
        f.editBoxes[i].y += grow;
    for (int32_t i = 0; i < f.buttonCount; ++i)
        f.buttonBoxes[i].y += grow;
}

int32_t FocusCount(const FormWindow& f)
{
    return f.editCount + f.buttonCount;
}

// Edits can take the focus at any time, buttons only while shown. The first test also keeps the
// index into hidden from going negative.
bool Focusable(const FormWindow& f, int32_t index)
{
    return index < f.editCount || !f.hidden[index - f.editCount];
}

void MoveFocus(FormWindow& f, int32_t step)
{
    const int32_t n = FocusCount(f);
    if (n == 0)
        return;
    int32_t index = f.focus;
    do {
        // Adding n keeps the remainder from going negative: from 0 with step -1 and three stops,
        // (0 - 1 + 3) % 3 is 2. The loop also ends on coming back to its start, so a form whose
        // other stops are hidden does not spin.
        index = (index + step + n) % n;
    } while (!Focusable(f, index) && index != f.focus);
    f.focus = index;
    if (index < f.editCount) {
        // An edit reached with Tab has its whole text selected, so that typing replaces it; a
        // mouse click instead clears the selection.
        f.selected[index] = true;
        f.carets[index] = f.edits[index].size();
    }
}

// Calls the shell; the form may be gone afterwards.
void Press(FormWindow& f, int32_t button)
{
    // Escape, close and default buttons may be -1 for none, and hidden ones count as absent; in
    // these cases nothing is called.
    if (button < 0 || button >= f.buttonCount || f.hidden[button])
        return;
    const int32_t handle = f.handle;
    if (f.command)
        f.command(handle, button);
}

// Edits may hold secrets, so the characters are overwritten before the string is emptied;
// afterwards its length would be zero and nothing would be cleared. explicit_bzero is not
// optimised away as a plain memset might be.
void Wipe(std::u32string& text)
{
    if (!text.empty())
        explicit_bzero(text.data(), text.size() * sizeof(char32_t));
    text.clear();
}

// Inserts typed or pasted text at the caret of the focused edit, in place of a selected text. With
// a button focused the text is dropped. The decoded copy is cleared too, since it may be part of a
// secret.
void TypeText(FormWindow& f, const char* utf8)
{
    if (f.focus >= f.editCount)
        return;
    const int32_t i = f.focus;
    if (f.selected[i]) {
        Wipe(f.edits[i]);
        f.carets[i] = 0;
        f.selected[i] = false;
    }
    std::u32string typed = Decode(utf8);
    f.edits[i].insert(f.carets[i], typed);
    f.carets[i] += typed.size();
    explicit_bzero(typed.data(), typed.size() * sizeof(char32_t));
}

// Handles the editing keys of the focused edit; KeyDown calls it only when an edit has the focus,
// which the indexing relies on.
void EditKey(FormWindow& f, SDL_Keycode key, uint16_t mods)
{
    const int32_t i = f.focus;
    std::u32string& text = f.edits[i];
    size_t& caret = f.carets[i];
    if (f.selected[i] && (key == SDLK_BACKSPACE || key == SDLK_DELETE)) {
        Wipe(text);
        caret = 0;
        f.selected[i] = false;
        return;
    }
    if ((mods & KMOD_CTRL) && key == SDLK_a) {
        f.selected[i] = true;
        caret = text.size();
        return;
    }
    if ((mods & KMOD_CTRL) && key == SDLK_v) {
        if (char* pasted = SDL_GetClipboardText()) {
            // TypeText deals with the selection and the caret, so pasting behaves just like
            // typing. The clipboard string belongs to the caller and is given back with SDL_free.
            TypeText(f, pasted);
            SDL_free(pasted);
        }
        return;
    }
    // Printable keys arrive again as text input.
    if (key != SDLK_BACKSPACE && key != SDLK_DELETE && key != SDLK_LEFT && key != SDLK_RIGHT && key != SDLK_HOME &&
        key != SDLK_END)
        return;
    // Cleared only after the return above: a printable key must leave the selection in place, so
    // that the text input event following it still replaces the selected text.
    f.selected[i] = false;
    switch (key) {
    case SDLK_BACKSPACE:
        if (caret > 0)
            text.erase(--caret, 1);
        break;
    case SDLK_DELETE:
        if (caret < text.size())
            text.erase(caret, 1);
        break;
    case SDLK_LEFT:
        caret -= caret > 0 ? 1 : 0;
        break;
    case SDLK_RIGHT:
        caret += caret < text.size() ? 1 : 0;
        break;
    case SDLK_HOME:
        caret = 0;
        break;
    case SDLK_END:
        caret = text.size();
        break;
    default:
        break;
    }
}

void ScrollReport(FormWindow& f, int lines)
{
    const int total = static_cast<int>(Wrap(f.text, std::max(f.textBox.w - 20, 8)).size());
    // Keeps the last page full: 40 lines with 10 shown scroll from 0 to 30. KeyDown's Home and End
    // pass huge steps and rely on this clamp.
    f.scroll = std::clamp(f.scroll + lines, 0, std::max(total - LinesShown(f), 0));
}

// Answers false when the form went away.
bool KeyDown(FormWindow& f, const SDL_KeyboardEvent& key)
{
    const SDL_Keycode k = key.keysym.sym;
    if (k == SDLK_RETURN || k == SDLK_KP_ENTER) {
        // Negative while an edit has the focus, and Return then goes to the default button.
        const int32_t focusedButton = f.focus - f.editCount;
        Press(f, focusedButton >= 0 ? focusedButton : f.defaultButton);
        return false;
    }
    if (k == SDLK_ESCAPE) {
        if (f.escapeButton < 0)
            return true;
        Press(f, f.escapeButton);
        return false;
    }
    if (k == SDLK_TAB) {
        MoveFocus(f, (key.keysym.mod & KMOD_SHIFT) ? -1 : 1);
        return true;
    }
    // From here a button has the focus, so Space presses it and the arrow and page keys are free
    // to scroll a report; with an edit focused they go to EditKey instead.
    if (f.focus >= f.editCount) {
        if (k == SDLK_SPACE) {
            Press(f, f.focus - f.editCount);
            return false;
        }
        if (f.report) {
            const int page = LinesShown(f);
            const int lines = k == SDLK_UP ? -1 : k == SDLK_DOWN ? 1 : k == SDLK_PAGEUP ? -page
                              : k == SDLK_PAGEDOWN ? page : k == SDLK_HOME ? -1000000 : k == SDLK_END ? 1000000 : 0;
            ScrollReport(f, lines);
        }
        return true;
    }
    EditKey(f, k, key.keysym.mod);
    return true;
}

// Answers false when the form went away.
bool Mouse(FormWindow& f, const SDL_Event& event)
{
    if (event.type == SDL_MOUSEWHEEL) {
        if (f.report)
            ScrollReport(f, -3 * event.wheel.y);
        return true;
    }
    const int x = event.button.x, y = event.button.y;
    if (event.type == SDL_MOUSEBUTTONDOWN && event.button.button == SDL_BUTTON_LEFT) {
        for (int32_t i = 0; i < f.editCount; ++i) {
            if (f.editBoxes[i].Holds(x, y)) {
                f.focus = i;
                f.selected[i] = false;
                f.carets[i] = f.edits[i].size();
            }
        }
        for (int32_t i = 0; i < f.buttonCount; ++i)
            if (!f.hidden[i] && f.buttonBoxes[i].Holds(x, y))
                f.pressed = i;
        return true;
    }
    if (event.type == SDL_MOUSEBUTTONUP && event.button.button == SDL_BUTTON_LEFT) {
        const int32_t pressed = f.pressed;
        // Reset before the press, as the form may not exist after it.
        f.pressed = -1;
        if (pressed >= 0 && f.buttonBoxes[pressed].Holds(x, y)) {
            f.focus = f.editCount + pressed;
            Press(f, pressed);
            return false;
        }
    }
    return true;
}

// Different event types keep the window id in different members of the union. Zero, for events
// tied to no window here, matches no form, since SDL gives its windows ids from 1.
uint32_t EventWindowId(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return event.key.windowID;
    case SDL_TEXTINPUT:
        return event.text.windowID;
    case SDL_TEXTEDITING:
        return event.edit.windowID;
    case SDL_MOUSEMOTION:
        return event.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        return event.button.windowID;
    case SDL_MOUSEWHEEL:
        return event.wheel.windowID;
    case SDL_WINDOWEVENT:
        return event.window.windowID;
    default:
        return 0;
    }
}

void Service(FormWindow& f, const SDL_Event& event)
{
    // Copied before anything is pressed: f may be destroyed by the command, and the handle is then
    // the only way left to ask whether the form still exists.
    const int32_t handle = f.handle;
    bool stays = true;
    switch (event.type) {
    case SDL_KEYDOWN:
        stays = KeyDown(f, event.key);
        break;
    case SDL_TEXTINPUT:
        TypeText(f, event.text.text);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEWHEEL:
        stays = Mouse(f, event);
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
            // A form without a close button ignores the window manager's close and stays open.
            if (f.closeButton >= 0) {
                Press(f, f.closeButton);
                stays = false;
            }
        }
        break;
    default:
        break;
    }
    // A press may have closed the form (or left it open: Copy, Clear).
    (void)stays;
    if (FormWindow* still = Find(handle))
        Draw(*still);
}

// Clears the edits, then destroys the window and frees the form, so pointers and references to it
// end here. An unknown handle does nothing, which lets RunModal close a form that its command may
// already have closed.
void Close(int32_t handle)
{
    FormWindow* f = Find(handle);
    if (!f)
        return;
    for (std::u32string& edit : f->edits)
        Wipe(edit);
    SDL_DestroyWindow(f->window);
    g_forms.erase(handle);
}

// Builds and shows a form and answers its handle, or 0 when there is no screen, no font or no
// window. The form joins g_forms only once its window exists, so the earlier failures leave
// nothing to close.
int32_t Open(const DialogForm& form, DialogCommandFn command)
{
    if (MainWindow_Windowless() || !MainWindow_InitVideo())
        return 0;
    if (!LoadFont()) {
        SDL_Log("no font for the dialogs");
        return 0;
    }
    auto f = std::make_unique<FormWindow>();
    f->title = form.title ? form.title : "";
    f->text = Decode(form.text);
    f->centred = form.centred;
    f->report = form.report;
    // The counts are held to the size of the fixed arrays, which the later loops index without
    // checking.
    f->editCount = std::clamp(form.editCount, 0, kDialogMaxEdits);
    for (int32_t i = 0; i < f->editCount; ++i) {
        f->edits[i] = Decode(form.editTexts[i]);
        f->carets[i] = f->edits[i].size();
        f->selected[i] = true;
        f->secret[i] = form.editSecret[i];
        f->labels[i] = Decode(form.labels[i]);
    }
    f->buttonCount = std::clamp(form.buttonCount, 0, kDialogMaxButtons);
    for (int32_t i = 0; i < f->buttonCount; ++i) {
        f->buttons[i] = Decode(form.buttons[i]);
        f->hidden[i] = form.buttonHidden[i];
    }
    f->defaultButton = form.defaultButton;
    f->escapeButton = form.escapeButton;
    f->closeButton = form.closeButton;
    f->quitButton = form.quitButton;
    // The first edit takes the focus; without edits it goes to the default button, or to the first
    // button when there is no default.
    f->focus = f->editCount > 0 ? 0 : f->editCount + std::max(form.defaultButton, 0);
    Layout(*f, form);
    // Drawn in software: no GL context for these windows.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED;
    if (SDL_Window* main = MainWindow_Get(); main && (SDL_GetWindowFlags(main) & SDL_WINDOW_SHOWN)) {
        int mx = 0, my = 0, mw = 0, mh = 0;
        SDL_GetWindowPosition(main, &mx, &my);
        SDL_GetWindowSize(main, &mw, &mh);
        // Centred on a visible main window: at x 100 and 800 wide, a form of 474 starts at 100 +
        // 163 = 263. A form larger than the window could start below zero, hence the lower bound
        // that keeps its title in reach.
        x = std::max(mx + (mw - f->width) / 2, 0);
        y = std::max(my + (mh - f->height) / 2, 0);
    }
    f->window = SDL_CreateWindow(f->title.c_str(), x, y, f->width, f->height,
                                 SDL_WINDOW_SHOWN | SDL_WINDOW_ALWAYS_ON_TOP);
    if (!f->window)
        return 0;
    f->sdlId = SDL_GetWindowID(f->window);
    f->handle = g_nextHandle++;
    f->command = command;
    // Taken before the move, which empties f; the form itself stays at the same address on the
    // heap.
    FormWindow& shown = *f;
    g_forms[f->handle] = std::move(f);
    SDL_RaiseWindow(shown.window);
    SDL_SetWindowInputFocus(shown.window);
    SDL_StartTextInput();
    Draw(shown);
    return shown.handle;
}

// With a form open SDL sends the window manager's close of the main window only as
// that window's event, never as its quit event.
bool ClosesMainWindow(const SDL_Event& event)
{
    SDL_Window* main = MainWindow_Get();
    return main && event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
           event.window.windowID == SDL_GetWindowID(main);
}

// Blocks until the form is gone, whoever closes it. Events of other forms are taken off the queue
// and dropped except for exposure, which redraws them, so only this form answers keys and clicks.
void RunModal(int32_t handle)
{
    while (Find(handle)) {
        // A quit (a signal's, SDL's quit event, one asked before the form opened) is
        // carried out here, not handed on as an event for whichever loop polls next:
        // handed on, the next form would take it again, and a game that opens one
        // each step would never end. Taken, it stays taken.
        bool quit = QuitSignals_TakeQuit() || Window_QuitAsked();
        // Polled, not waited for: while SDL waits it names its newest window (this
        // form) as the target of the wake-up any other thread's event sends over a
        // second X connection, and one sent just as the answer destroys the window
        // fails with BadWindow, which Xlib turns into exit(1) when SDL shuts down.
        SDL_Event event{};
        if (!quit && !SDL_PollEvent(&event)) {
            SDL_Delay(10);
            continue;
        }
        if (quit || event.type == SDL_QUIT || ClosesMainWindow(event)) {
            Window_OnQuit();
            // Looked up again because Window_OnQuit is the shell's code and may have closed the
            // form. The quit button is pressed so that the shell gets its usual answer.
            if (FormWindow* f = Find(handle))
                Press(*f, f->quitButton);
            // A quit the shell did not end the form with still ends it.
            Close(handle);
            continue;
        }
        FormWindow* f = FindBySdlId(EventWindowId(event));
        if (f && f->handle == handle)
            Service(*f, event);
        else if (f && event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
            Draw(*f);
    }
}

// Answers an edit's text as UTF-8 in memory from strdup, which the caller must free, or null for
// an unknown form or edit. The working copies are cleared before they are released.
char* EditText(int32_t handle, int32_t edit, int32_t maxUnits)
{
    FormWindow* f = Find(handle);
    if (!f || edit < 0 || edit >= f->editCount)
        return nullptr;
    std::u32string kept;
    int32_t units = 0;
    for (char32_t c : f->edits[edit]) {
        // The limit counts UTF-16 units, where a character above U+FFFF takes two. With maxUnits
        // 4, "abcd" is cut to "abc", and a two-unit character is kept whole or left out.
        units += c > 0xFFFF ? 2 : 1;
        // The last unit is the terminator's.
        if (units >= maxUnits)
            break;
        kept.push_back(c);
    }
    std::string utf8 = Encode(kept);
    Wipe(kept);
    char* copy = strdup(utf8.c_str());
    explicit_bzero(utf8.data(), utf8.size());
    return copy;
}

// Replaces the text and shows it from the top. The layout is not worked out again, so the text box
// keeps the size it had when the form opened.
void SetText(int32_t handle, const char* text)
{
    if (FormWindow* f = Find(handle)) {
        f->text = Decode(text);
        f->scroll = 0;
        Draw(*f);
    }
}

void EndMessage(int32_t window, int32_t)
{
    Close(window);
}

} // namespace

// Shows a text with an OK button and returns once it is closed. False means that nothing was
// shown, either because the dialogs are not installed or because the form could not open.
bool SDLDialogs_MessageBox(const char* text, const char* caption)
{
    if (!g_installed)
        return false;
    DialogForm form;
    form.title = caption ? caption : "";
    form.size = DialogRect{0, 0, 316, 92};
    form.text = text ? text : "";
    form.textRect = DialogRect{17, 14, 279, 51};
    // The text rectangle is only a starting size; Layout fits its height to the wrapped text and
    // moves the button along.
    form.fitText = true;
    form.buttonCount = 1;
    form.buttons[0] = "OK";
    form.buttonRects[0] = DialogRect{259, 71, 50, 14};
    // Escape and the window's close both press OK, so EndMessage closes the form by each of these
    // ways.
    form.escapeButton = 0;
    form.closeButton = 0;
    const int32_t window = Open(form, &EndMessage);
    if (!window)
        return false;
    RunModal(window);
    return true;
}

void SDLDialogs_KeepAbove()
{
    // Handles grow with each form, so the newest is raised last and takes the keys.
    for (auto& entry : g_forms)
        SDL_RaiseWindow(entry.second->window);
    if (!g_forms.empty())
        SDL_SetWindowInputFocus(g_forms.rbegin()->second->window);
}

void SDLDialogs_Install()
{
    DialogBackend.open = &Open;
    DialogBackend.runModal = &RunModal;
    DialogBackend.editText = &EditText;
    DialogBackend.setText = &SetText;
    DialogBackend.close = &Close;
    g_installed = true;
}

// Forms are closed before the font is freed, because drawing them needs it. The backend table is
// emptied only if it was filled from here.
void SDLDialogs_Remove()
{
    while (!g_forms.empty())
        Close(g_forms.begin()->first);
    if (g_installed)
        DialogBackend = DialogBackendTable{};
    g_installed = false;
    FreeFont();
}

// For the program's own event loop, which keeps forms alive that are open outside RunModal. True
// means the event belonged to a form and has been dealt with.
bool SDLDialogs_Handle(const SDL_Event& event)
{
    if (g_forms.empty())
        return false;
    FormWindow* f = FindBySdlId(EventWindowId(event));
    if (!f)
        return false;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED)
        Draw(*f);
    else
        Service(*f, event);
    return true;
}
