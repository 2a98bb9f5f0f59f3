// The overlay: its flag word, its frame of timing bars, its text from the glyph
// sheet, the about box with its menu and hidden click sequences.
#include "DebugOverlay.h"

#include "InputState.h"
#include "InputVariables.h"
#include "Window.h"

#include "BuiltinImages.h"
#include "CRoom.h"
#include "Embedded.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "Matrix44.h"
#include "ProfilerProbe.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "TextureStages.h"
#include "Timing.h"
#include "TransformState.h"
#include "VertexBuilder.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

// Times the stages of a frame as bars and draws them over the picture, together with the frame
// rate, an about box and the audio panels. DebugOverlay_StartScene opens a frame with a "Total"
// bar, DebugBar_Begin and DebugBar_End nest further bars in it, and DebugOverlay_EndScene closes
// them, handles a click and draws what the flag word asks for before the scene ends. Drawing runs
// between BeginDraw and EndDraw, which swap the render states and put them back. The timing and
// click state sits in g_frame; the flags are RunnerDebugFlags, which the command line also writes.
DebugOverlayPanelTable DebugOverlayPanels;

namespace {

// What BeginDraw changes and EndDraw restores. There is one copy, so the two calls must come in
// pairs and cannot be nested.
struct SavedDrawState {
    uint32_t zTest = 0;
    uint32_t cull = 0;
    uint32_t lighting = 0;
    uint32_t fog = 0;
    Matrix44 view{};
    Matrix44 projection{};
};

SavedDrawState g_saved;

// One timed stage. The label is kept as a pointer, so the caller's text must last as long as the
// marker is in use.
struct BarMarker {
    int64_t start = 0;
    int64_t end = 0;
    uint32_t colour = 0;
    const char* label = "";
};

// The open-marker stack holds marker indices; kNoMarker stands for a begin that
// found the frame full.
constexpr int32_t kNoMarker = -1;
// Marker times are microseconds: a stage of 16667 covers a quarter of the width.
constexpr float kFrameScale = 66666.664f; // one fifteenth of a second spans the draw width
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr int32_t kFirstGlyph = 32;
constexpr int32_t kLastGlyph = 136;
constexpr int32_t kTextCapacity = 2048;

// Markers, count, the open stack and the start time belong to one frame; the rates, the font and
// the click progress carry over from frame to frame.
struct OverlayFrame {
    BarMarker markers[kDebugBarLimit];
    int32_t count = 0;
    // Indices of markers begun and not yet ended, innermost last.
    std::vector<int32_t> open;
    int64_t start = 0;
    bool begun = false;
    int32_t frameNumber = 0;
    float lastRate = 0.0f;
    float shownRate = 0.0f;
    uint32_t bindsAtStart = 0;
    GPUTexture* font = nullptr;
    // Set where the overlay becomes able to draw; the glyph sheet itself is made at
    // its first draw, since making it builds every embedded image and most
    // runs never show the overlay.
    bool fontReady = false;
    int32_t lineHeight = 0;
    // Progress in the click sequence being followed. Both sequences share it, which works because
    // the menu is watched only while the about box is shown and the about box only while it is
    // hidden.
    int32_t sequenceAt = 0;
};

OverlayFrame g_frame;

// The hidden click sequences: one entry per click, column in bits 0-7, row in
// bits 8-15, tolerance in bits 16-23, on a 10 x 10 grid of the draw area. The
// about box: the four corners, then the centre and back to the top corners.
constexpr uint32_t Cell(uint32_t column, uint32_t row, uint32_t tolerance)
{
    // Cell(5, 5, 1) gives 0x10505.
    return column | row << 8 | tolerance << 16;
}
constexpr uint32_t kAboutSequence[7] = {Cell(0, 0, 0), Cell(9, 0, 0), Cell(9, 9, 0), Cell(0, 9, 0),
                                        Cell(5, 5, 1), Cell(0, 0, 0), Cell(9, 0, 0)};
// The menu, inside the shown about box: down the left edge, along the bottom and
// up the right edge, clear of "CLOSE" near the top right.
constexpr uint32_t kMenuSequence[8] = {Cell(0, 2, 0), Cell(0, 5, 0), Cell(0, 8, 0), Cell(3, 9, 0),
                                       Cell(6, 9, 0), Cell(9, 9, 0), Cell(9, 6, 0), Cell(9, 4, 0)};

const uint8_t* Glyph(int32_t c)
{
    // There is no range check, so callers pass only kFirstGlyph to kLastGlyph. The four bytes are
    // the left and top in the sheet, then the width and height.
    return BuiltinImages_DebugFontRects()[c - kFirstGlyph];
}

float GameWidth()
{
    return static_cast<float>(Window_GetGameWidth());
}

GPUTexture* Font()
{
    // Without a texture the load is tried again at the next call.
    if (!g_frame.font && g_frame.fontReady)
        g_frame.font = Embedded_LoadTexture(kEmbeddedGlyphSheet);
    return g_frame.font;
}

bool CanDraw()
{
    // The font is asked for last, so the sheet is not built while there is no device.
    return GR_GPU() && GraphicsDisplay.device && Font();
}

// True when the click completes the sequence; a click outside the grid is ignored.
bool Advance(const uint32_t* sequence, int32_t length, float x, float y)
{
    const float width = GameWidth();
    const float height = static_cast<float>(Window_GetGameHeight());
    if (width <= 0.0f || height <= 0.0f)
        return false;
    const int32_t column = static_cast<int32_t>(x / width * 10.0f);
    const int32_t row = static_cast<int32_t>(y / height * 10.0f);
    // The signs are tested on x and y themselves because the casts round toward zero: -0.5 would
    // land in column 0. A click exactly on the right edge gives column 10 and is ignored.
    if (x < 0.0f || y < 0.0f || column > 9 || row > 9)
        return false;
    // Progress left by the longer sequence could lie past the end of the shorter one.
    if (g_frame.sequenceAt >= length)
        g_frame.sequenceAt = 0;
    const uint32_t entry = sequence[g_frame.sequenceAt];
    const int32_t tolerance = static_cast<int32_t>((entry >> 16) & 0xFF);
    const int32_t dx = column - static_cast<int32_t>(entry & 0xFF);
    const int32_t dy = row - static_cast<int32_t>((entry >> 8) & 0xFF);
    // A miss starts the sequence over, and the missed click is not tried as its first step.
    if (dx < -tolerance || dx > tolerance || dy < -tolerance || dy > tolerance) {
        g_frame.sequenceAt = 0;
        return false;
    }
    if (++g_frame.sequenceAt < length)
        return false;
    g_frame.sequenceAt = 0;
    return true;
}

// The window mouse position in room units (view 0's port with views on, the back
// buffer without a room).
void OverlayMouse(float* x, float* y)
{
    float width = static_cast<float>(GraphicsDisplay.backBufferWidth);
    float height = static_cast<float>(GraphicsDisplay.backBufferHeight);
    if (const CRoom* room = Runner.currentRoom) {
        width = static_cast<float>(room->width);
        height = static_cast<float>(room->height);
        if (room->viewsEnabled && room->views[0].visible) {
            width = static_cast<float>(room->views[0].portWidth);
            height = static_cast<float>(room->views[0].portHeight);
        }
    }
    // A size of zero becomes 1, so the divisions below stay finite. With a view port 320 wide on a
    // back buffer of 1280, mouse position 640 becomes 160.
    const float bw = static_cast<float>(GraphicsDisplay.backBufferWidth > 0 ? GraphicsDisplay.backBufferWidth : 1);
    const float bh = static_cast<float>(GraphicsDisplay.backBufferHeight > 0 ? GraphicsDisplay.backBufferHeight : 1);
    *x = static_cast<float>(WindowInput.mouseX) * width / bw;
    *y = static_cast<float>(WindowInput.mouseY) * height / bh;
}

void DrawBars()
{
    const float width = GameWidth();
    const int32_t count = g_frame.count;
    if (count > 0) {
        // Two triangles of three vertices for each bar.
        auto* v = static_cast<VertexColoured*>(
            VertexBuilder_AllocVerts(kPrimTriangleList, nullptr, kVertexFormatColour, count * 6));
        if (!v)
            return;
        for (int32_t i = 0; i < count; ++i) {
            const BarMarker& m = g_frame.markers[i];
            // Positions count from the start of the frame, so the "Total" bar begins at or next to
            // the left edge.
            const float x0 = static_cast<float>(m.start - g_frame.start) / kFrameScale * width;
            const float x1 = static_cast<float>(m.end - g_frame.start) / kFrameScale * width;
            const VertexColoured corners[6] = {{x0, 10, 0.5f, m.colour}, {x1, 10, 0.5f, m.colour},
                                               {x0, 20, 0.5f, m.colour}, {x1, 10, 0.5f, m.colour},
                                               {x1, 20, 0.5f, m.colour}, {x0, 20, 0.5f, m.colour}};
            for (const VertexColoured& corner : corners)
                *v++ = corner;
        }
    }
    // Ten vertices make five tick lines, a quarter of the width apart. As the full width is a
    // fifteenth of a second, each step is a sixtieth.
    auto* line = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimLineList, nullptr, kVertexFormatColour, 10));
    if (!line)
        return;
    const int32_t quarter = Window_GetGameWidth() / 4;
    for (int32_t i = 0; i < 5; ++i) {
        const float x = static_cast<float>(i * quarter);
        *line++ = {x, 8, 0.4f, kWhite};
        *line++ = {x, 20, 0.4f, kWhite};
    }
}

// The positions of "CLOSE" and of the two menu lines are repeated as click areas in
// DebugOverlay_Click; moving one means moving the other.
void DrawAboutBox()
{
    const float width = GameWidth();
    const uint32_t flags = RunnerDebugFlags;
    DebugOverlay_DrawRect(0, 0, width, 100, 0xC0000000u);
    DebugOverlay_PrintCentred(40, width, kWhite, "Qozo Games Runner v%d.%d(%d)[%s]%c", 1, 0, 999, "r32908", ' ');
    if (HeaderFormatMark != 0)
        DebugOverlay_PrintCentred(54, width, kWhite, "Game : %s v%d.%d",
                                  GameHeader.displayName ? GameHeader.displayName : "", GameOptions.versionMajor,
                                  GameOptions.versionMinor);
    DebugOverlay_Print(width - 80, 80, kWhite, "CLOSE");
    if (flags & kOverlayMenu) {
        DebugOverlay_Print(10, 10, kWhite, "FPS : %s", flags & kOverlayFrameRate ? "ON" : "OFF");
        DebugOverlay_Print(10, 30, kWhite, "AUDIO : %s", flags & kOverlayAudio ? "ON" : "OFF");
    }
}

float VPrintf(char* text, const char* format, va_list args)
{
    // Longer text is cut to 2047 characters and stays terminated. The buffer passed in must hold
    // kTextCapacity bytes.
    std::vsnprintf(text, kTextCapacity, format, args);
    return DebugOverlay_TextWidth(text, kTextCapacity);
}

} // namespace

uint32_t DebugOverlay_Flags()
{
    return RunnerDebugFlags;
}

void DebugOverlay_SetFlags(uint32_t flags)
{
    RunnerDebugFlags = flags;
}

void DebugOverlay_BeginDraw()
{
    // What is batched so far belongs to the frame and keeps the frame's states.
    VertexBuilder_Flush();
    GPUStateCache::Push();
    g_saved.zTest = GPUStateCache::GetRenderState(RS_ZTestEnable);
    g_saved.cull = GPUStateCache::GetRenderState(RS_CullMode);
    g_saved.lighting = GPUStateCache::GetRenderState(RS_Lighting);
    g_saved.fog = GPUStateCache::GetRenderState(RS_FogEnable);
    GR_GetMatrix(kMatrixView, &g_saved.view);
    GR_GetMatrix(kMatrixProjection, &g_saved.projection);

    const int32_t width = GraphicsDisplay.backBufferWidth;
    const int32_t height = GraphicsDisplay.backBufferHeight;
    Matrix44 projection;
    // The negative height turns the vertical axis over, so y grows downwards from the top as the
    // text and boxes expect.
    Matrix_BuildOrtho(&projection, static_cast<float>(width), -static_cast<float>(height), 1.0f, 32000.0f);
    Matrix44 view;
    Matrix_Identity(&view);
    if (width > 0 && height > 0) {
        // Moves the origin from the centre to the top left corner. The small extra terms divide by
        // the size, hence the check for zero above.
        view.m[12] = -static_cast<float>(width / 2) - 1.0f / static_cast<float>(width);
        view.m[13] = -static_cast<float>(height / 2) + 1.0f / static_cast<float>(height);
    }
    // Places the overlay midway between the near and far planes, so its small depths of 0.4 to 0.7
    // are not clipped.
    view.m[14] = 16000.0f;
    GR_SetMatrices(nullptr, &view, &projection);

    GPUStateCache::SetRenderState(RS_CullMode, 0);
    GPUStateCache::SetRenderState(RS_ZTestEnable, 0);
    GPUStateCache::SetRenderState(RS_Lighting, 0);
    GPUStateCache::SetRenderState(RS_FogEnable, 0);
    // Needed for translucent colours such as the backdrop of the about box.
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
}

void DebugOverlay_EndDraw()
{
    // The overlay's own batch must go out before the states change back, or it would be drawn with
    // the frame's matrices.
    VertexBuilder_Flush();
    GPUStateCache::SetRenderState(RS_ZTestEnable, g_saved.zTest);
    GPUStateCache::SetRenderState(RS_CullMode, g_saved.cull);
    GPUStateCache::SetRenderState(RS_Lighting, g_saved.lighting);
    GPUStateCache::SetRenderState(RS_FogEnable, g_saved.fog);
    GPUStateCache::SetRenderState(RS_BlendEnable, 1);
    GR_SetMatrices(nullptr, &g_saved.view, &g_saved.projection);
    GPUStateCache::Pop();
}

void DebugOverlay_Init()
{
    g_frame.fontReady = true;
    // Two units of space are added to the height of "@".
    g_frame.lineHeight = Glyph('@')[3] + 2;
}

void DebugOverlay_Free() {}

void DebugBar_Begin(uint32_t colour, const char* label)
{
    // A bar begun outside a frame opens one, so "Total" is still the first marker.
    if (!g_frame.begun)
        DebugOverlay_FrameStart();
    if (g_frame.count >= kDebugBarLimit) {
        // The placeholder keeps begins and ends matched: the End for this bar pops it and leaves
        // the outer bars alone.
        g_frame.open.push_back(kNoMarker);
        return;
    }
    BarMarker& marker = g_frame.markers[g_frame.count];
    // A bar starts with zero length and gets its real end in DebugBar_End.
    marker.start = marker.end = Timing_Time();
    marker.colour = colour;
    marker.label = label ? label : "";
    g_frame.open.push_back(g_frame.count++);
}

void DebugBar_End()
{
    // An End without a Begin does nothing.
    if (g_frame.open.empty())
        return;
    const int32_t index = g_frame.open.back();
    g_frame.open.pop_back();
    if (index != kNoMarker)
        g_frame.markers[index].end = Timing_Time();
}

int32_t DebugBar_Count()
{
    return g_frame.count;
}

int32_t DebugBar_OpenDepth()
{
    return static_cast<int32_t>(g_frame.open.size());
}

void DebugOverlay_FrameStart()
{
    g_frame.open.clear();
    // Must be set before the DebugBar_Begin below, which would otherwise call back into this
    // method without end.
    g_frame.begun = true;
    g_frame.start = Timing_Time();
    g_frame.count = 0;
    GR_DrawCount = 0;
    // The bind counter is not reset here, so its value is kept and subtracted at the end of the
    // frame.
    g_frame.bindsAtStart = GR_D3D_TextureBindCount();
    DebugBar_Begin(0xFF000080u, "Total");
}

void DebugOverlay_EndFrame()
{
    // Guarantees that markers[0] holds a "Total" bar for the lines below, even when no frame was
    // started.
    if (!g_frame.begun)
        DebugOverlay_FrameStart();
    // The "Total" bar is the outermost: whatever a stage left open ends with it.
    while (g_frame.open.size() > 1)
        DebugBar_End();
    DebugBar_End();
    const BarMarker& total = g_frame.markers[0];
    const int64_t frameTime = total.end - total.start;
    // The rate on screen is that of the previous frame.
    g_frame.shownRate = g_frame.lastRate;
    // 20000 microseconds give 50 frames a second; a time of zero counts as one microsecond.
    g_frame.lastRate = 1000000.0f / static_cast<float>(frameTime > 0 ? frameTime : 1);
    FrameRate_RecordWork(frameTime);
    ++g_frame.frameNumber;
    // The click is handled before the flags are read, so a toggle shows in this same frame.
    if (IO_Button_Released(1, 0)) {
        float x = 0.0f;
        float y = 0.0f;
        OverlayMouse(&x, &y);
        DebugOverlay_Click(x, y);
    }
    const uint32_t flags = RunnerDebugFlags;
    // Covers a device that turned up after startup.
    if (GR_GPU() && GraphicsDisplay.device && !g_frame.fontReady)
        DebugOverlay_Init();
    if ((flags & (kOverlayAbout | kOverlayFrameRate | kOverlayAudio | kOverlaySyncGroup)) && CanDraw()) {
        // Both counts are taken before the overlay draws, which keeps its own drawing out of the
        // figures.
        const uint32_t binds = GR_D3D_TextureBindCount() - g_frame.bindsAtStart;
        const uint32_t batches = GR_DrawCount;
        DebugOverlay_BeginDraw();
        if (flags & kOverlayFrameRate) {
            DrawBars();
            DebugOverlay_PrintOutlined(0, 0, kBlack, kWhite, "%dfps\t\t(%d)(%d)", static_cast<int32_t>(g_frame.shownRate),
                                       static_cast<int32_t>(binds), static_cast<int32_t>(batches));
        }
        if (flags & kOverlayAbout)
            DrawAboutBox();
        // The panel functions are optional; a flag without its function draws nothing.
        if ((flags & kOverlayAudio) && DebugOverlayPanels.drawAudio)
            DebugOverlayPanels.drawAudio();
        if ((flags & kOverlaySyncGroup) && DebugOverlayPanels.drawSyncGroups)
            DebugOverlayPanels.drawSyncGroups();
        DebugOverlay_EndDraw();
    }
    // The next bar or scene then opens a new frame.
    g_frame.begun = false;
}

bool DebugOverlay_StartScene()
{
    const bool started = Start_Frame();
    // Timing starts even when Start_Frame fails, and after it, so the time spent in that call is
    // not part of "Total".
    DebugOverlay_FrameStart();
    return started;
}

bool DebugOverlay_EndScene(bool present)
{
    // Comes before End_Frame because the overlay still has to be drawn into this scene.
    DebugOverlay_EndFrame();
    return End_Frame(present);
}

int32_t DebugOverlay_FrameNumber()
{
    return g_frame.frameNumber;
}

float DebugOverlay_LastFrameRate()
{
    return g_frame.lastRate;
}

int32_t DebugOverlay_LineHeight()
{
    // Before DebugOverlay_Init has run the height is worked out on the spot by the same rule.
    return g_frame.lineHeight > 0 ? g_frame.lineHeight : Glyph('@')[3] + 2;
}

void DebugOverlay_Click(float x, float y)
{
    const float width = GameWidth();
    uint32_t& flags = RunnerDebugFlags;
    // While the box is hidden a click can only advance the opening sequence; the click that
    // completes it does nothing else.
    if (!(flags & kOverlayAbout)) {
        if (Advance(kAboutSequence, 7, x, y))
            flags |= kOverlayAbout;
        return;
    }
    if (x > width - 80 && x < width - 16 && y >= 81 && y <= 95) {
        // Closing the box hides the menu too, so the menu sequence is needed again next time. The
        // frame rate and audio displays stay as they are.
        flags &= ~(kOverlayAbout | kOverlayMenu);
        return;
    }
    if (!(flags & kOverlayMenu)) {
        if (Advance(kMenuSequence, 8, x, y))
            flags |= kOverlayMenu;
    } else if (x >= 11 && x <= 73 && y >= 11 && y <= 25) {
        flags ^= kOverlayFrameRate;
    } else if (x > 10 && x < 74 && y > 30 && y < 46) {
        flags ^= kOverlayAudio;
    }
}

void DebugOverlay_DrawRect(float x, float y, float width, float height, uint32_t colour)
{
    auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    if (!v)
        return;
    // Strip order: top left, top right, bottom left, bottom right.
    v[0] = {x, y, 0.7f, colour};
    v[1] = {x + width, y, 0.7f, colour};
    v[2] = {x, y + height, 0.7f, colour};
    v[3] = {x + width, y + height, 0.7f, colour};
}

// Sums the glyph widths at scale 1. Tabs and characters outside the sheet add nothing, so text
// with tabs measures narrower than it is drawn; null text gives 0.
float DebugOverlay_TextWidth(const char* text, int32_t maxChars)
{
    float width = 0.0f;
    for (int32_t i = 0; text && text[i] && i < maxChars; ++i) {
        const int32_t c = static_cast<unsigned char>(text[i]);
        if (c >= kFirstGlyph && c <= kLastGlyph)
            width += Glyph(c)[2];
    }
    return width;
}

float DebugOverlay_DrawText(float x, float y, float xscale, float yscale, uint32_t colour, const char* text,
                            int32_t maxChars)
{
    int32_t length = 0;
    while (text && text[length] && length < maxChars)
        ++length;
    // Without the font (no device) the pen still moves: the width is answered.
    VertexTextured* v = nullptr;
    // Reserves six vertices for each character before it is known which ones draw anything; the
    // surplus is given back below.
    if (length > 0 && Font())
        v = static_cast<VertexTextured*>(
            VertexBuilder_AllocVerts(kPrimTriangleList, g_frame.font, kVertexFormatTextured, length * 6));
    // The start is cut to whole units, so text drawn at 10.7 begins at 10.
    const float left = static_cast<float>(static_cast<int32_t>(x));
    const float top = static_cast<float>(static_cast<int32_t>(y));
    float pen = left;
    int32_t used = 0;
    for (int32_t i = 0; i < length; ++i) {
        const int32_t c = static_cast<unsigned char>(text[i]);
        if (c == '\t') {
            // Tab stops lie at multiples of 64 counted from x = 0, not from the start of the text:
            // a pen at 70 moves to 128, and so does one at exactly 64.
            pen = static_cast<float>((static_cast<int32_t>(pen) / 64 + 1) * 64);
            continue;
        }
        if (c < kFirstGlyph || c > kLastGlyph)
            continue;
        const uint8_t* g = Glyph(c);
        const float w = g[2] * xscale;
        // A space moves the pen but needs no quad.
        if (c != ' ' && v) {
            const float h = g[3] * yscale;
            // The glyph sheet is 256 by 128 texels, which scales the rectangle to the range 0 to
            // 1.
            const float u0 = g[0] / 256.0f, v0 = g[1] / 128.0f;
            const float u1 = (g[0] + g[2]) / 256.0f, v1 = (g[1] + g[3]) / 128.0f;
            const VertexTextured quad[6] = {{u0, v0, colour, pen, top, 0.7f},     {u1, v0, colour, pen + w, top, 0.7f},
                                            {u0, v1, colour, pen, top + h, 0.7f}, {u1, v0, colour, pen + w, top, 0.7f},
                                            {u1, v1, colour, pen + w, top + h, 0.7f},
                                            {u0, v1, colour, pen, top + h, 0.7f}};
            for (const VertexTextured& corner : quad)
                *v++ = corner;
            ++used;
        }
        pen += w;
    }
    // "a b" reserves 18 vertices and uses 12, so 6 go back; otherwise the batch would hold
    // vertices nobody wrote.
    if (v)
        VertexBuilder_ReleaseVerts((length - used) * 6);
    return pen - left;
}

float DebugOverlay_Print(float x, float y, uint32_t colour, const char* format, ...)
{
    char text[kTextCapacity];
    va_list args;
    va_start(args, format);
    VPrintf(text, format, args);
    va_end(args);
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, kTextCapacity);
}

float DebugOverlay_PrintCentred(float y, float width, uint32_t colour, const char* format, ...)
{
    char text[kTextCapacity];
    va_list args;
    va_start(args, format);
    const float textWidth = VPrintf(text, format, args);
    va_end(args);
    // Text wider than the given width starts left of zero and overhangs both sides equally.
    return DebugOverlay_DrawText((width - textWidth) / 2.0f, y, 1.0f, 1.0f, colour, text, kTextCapacity);
}

float DebugOverlay_PrintOutlined(float x, float y, uint32_t outline, uint32_t colour, const char* format, ...)
{
    char text[kTextCapacity];
    va_list args;
    va_start(args, format);
    VPrintf(text, format, args);
    va_end(args);
    // Four copies, one unit off along each diagonal, form the outline. They are drawn first so
    // that the coloured text lies on top.
    const float offsets[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
    for (const auto& offset : offsets)
        DebugOverlay_DrawText(x + offset[0], y + offset[1], 1.0f, 1.0f, outline, text, kTextCapacity);
    // The added 2 is the outline's one unit on either side.
    return DebugOverlay_DrawText(x, y, 1.0f, 1.0f, colour, text, kTextCapacity) + 2.0f;
}
