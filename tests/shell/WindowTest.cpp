// The main window without a display: the creation sizes, the window procedure's
// key and button forwarding, the size request rule and the cursor table, with a
// recording back end in place of the platform.
#include "InputState.h"
#include "Window.h"
#include "WindowBackend.h"

#include "CommandLine.h"
#include "GameHeader.h"
#include "GameOptions.h"
#include "GraphicsDisplay.h"
#include "MainLoop.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

int32_t g_clientWidth = 800, g_clientHeight = 600;
std::vector<int32_t> g_cursorsShown;
bool g_quitPosted = false;

void ClientSize(int32_t* w, int32_t* h)
{
    *w = g_clientWidth;
    *h = g_clientHeight;
}

bool Screen(int32_t* w, int32_t* h)
{
    *w = 1920;
    *h = 1080;
    return true;
}

bool CreateWindow(const WindowCreateRequest& r)
{
    g_clientWidth = r.width;
    g_clientHeight = r.height;
    return true;
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        WindowBackend = WindowBackendTable{};
        WindowBackend.getSize = &ClientSize;
        WindowBackend.screenSize = &Screen;
        WindowBackend.create = &CreateWindow;
        WindowBackend.setCursor = [](int32_t entry) { g_cursorsShown.push_back(entry); };
        WindowBackend.postQuit = [] { g_quitPosted = true; };
        g_cursorsShown.clear();
        g_quitPosted = false;
        MainWindowInfo = MainWindowState{};
        FrameTick.displayResetCountdown = 0;
        GraphicsDisplay.requestedWidth = GraphicsDisplay.requestedHeight = -1;
        GraphicsDisplay.fullScreenWanted = GraphicsDisplay.fullScreenAchieved = false;
        GameOptions.flags = kDefaultOptionFlags;
        InputPlatformHooks = InputPlatform{};
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        IO_End();
        WindowBackend = WindowBackendTable{};
        GameHeader.windowFlags = 0;
        GameHeader.windowWidth = kDefaultWindowWidth;
        GameHeader.windowHeight = kDefaultWindowHeight;
        GameChangeRun = false;
        PendingRoomChange = kRoomChangeNone;
        Runner.running = false;
    }
};

TEST_F(WindowTest, CreationSizesFitTheScreen)
{
    struct Case {
        int32_t w, h;
        uint32_t flags;
        int32_t allowance;
        int32_t wantW, wantH;
    };
    const Case cases[] = {
        {3000, 1000, kWindowKeepAspect, 0, 1920, 640},
        {3000, 1000, 0, 0, 1920, 1000},
        {3000, 1000, 0, 100, 1920, 980},
        {1000, 2000, kWindowKeepAspect, 30, 525, 1050},
        {640, 480, 0, 30, 640, 480},
    };
    for (const Case& c : cases) {
        const WindowSize size = MainWindow_FitToScreen(c.w, c.h, c.flags, 1920, 1080, c.allowance);
        EXPECT_EQ(size.width, c.wantW) << c.w << "x" << c.h << " allowance " << c.allowance;
        EXPECT_EQ(size.height, c.wantH) << c.w << "x" << c.h << " allowance " << c.allowance;
    }
}

// A window that does not fit the usable area steps down by whole multiples of the
// application surface; one that fits is left alone.
TEST_F(WindowTest, AWindowTooLargeForTheUsableAreaTakesAWholeMultipleOfTheSurface)
{
    struct Case {
        int32_t w, h, baseW, baseH, areaW, areaH, frameW, frameH;
        int32_t wantW, wantH;
    };
    const Case cases[] = {
        {1024, 576, 1024, 576, 800, 600, 0, 0, 512, 288},     // the surface halved
        {1024, 576, 1024, 576, 800, 600, 2, 24, 512, 288},    // with a frame
        {1024, 576, 1024, 576, 1280, 720, 0, 0, 1024, 576},   // fits: kept
        {1024, 576, 1024, 576, 1024, 576, 0, 0, 1024, 576},   // exactly
        {1024, 576, 1024, 576, 1024, 576, 0, 24, 512, 288},   // the frame makes it too tall
        {1024, 576, 256, 144, 800, 600, 0, 0, 768, 432},      // three times a small surface
        {1024, 576, 256, 144, 800, 600, 0, 200, 512, 288},    // twice, under a tall panel
        {1024, 576, 1024, 576, 300, 200, 0, 0, 256, 144},     // a quarter
        {2000, 500, 2000, 500, 800, 600, 0, 0, 666, 166},     // the width decides
        {1024, 576, 0, 0, 800, 600, 0, 0, 512, 288},          // no surface yet: the request
        {1024, 576, 1024, 576, 0, 0, 0, 0, 1024, 576},        // no usable area known
    };
    for (const Case& c : cases) {
        const WindowSize size =
            MainWindow_FitToUsableArea(c.w, c.h, c.baseW, c.baseH, c.areaW, c.areaH, c.frameW, c.frameH);
        EXPECT_EQ(size.width, c.wantW) << c.w << "x" << c.h << " base " << c.baseW << " area " << c.areaW << "x"
                                       << c.areaH << " frame " << c.frameW << "x" << c.frameH;
        EXPECT_EQ(size.height, c.wantH) << c.w << "x" << c.h << " base " << c.baseW << " area " << c.areaW << "x"
                                        << c.areaH << " frame " << c.frameW << "x" << c.frameH;
    }
}

TEST_F(WindowTest, CreateMainWindowKeepsTheGameSizeAndHidesTheCursorWithoutTheFlag)
{
    GameHeader.windowWidth = 3000;
    GameHeader.windowHeight = 1000;
    GameHeader.windowFlags = kWindowKeepAspect;
    CreateMainWindow(3000, 1000);
    EXPECT_TRUE(MainWindowInfo.created);
    EXPECT_EQ(g_clientWidth, 1920);
    EXPECT_EQ(g_clientHeight, 640);
    EXPECT_EQ(Window_GetGameWidth(), 3000);
    EXPECT_EQ(Window_GetCursor(), -1);
    ASSERT_FALSE(g_cursorsShown.empty());
    EXPECT_EQ(g_cursorsShown.back(), -1);
    Window_Destroy();
}

TEST_F(WindowTest, ModifierKeysSendTheGenericThenTheSideCode)
{
    Window_OnKeyDown(18, true, false);
    Window_OnKeyDown(17, false, false);
    Window_OnKeyDown(16, false, false);
    IO_Update();
    for (int32_t k : {18, 165, 17, 162, 16})
        EXPECT_EQ(IO_Key_Down(k), 1) << k;
    for (int32_t k : {164, 163, 160, 161})
        EXPECT_EQ(IO_Key_Down(k), 0) << k;
    Window_OnKeyUp(18, true);
    Window_OnKeyUp(17, false);
    Window_OnKeyUp(16, false);
    IO_Update();
    for (int32_t k : {18, 165, 17, 162, 16}) {
        EXPECT_EQ(IO_Key_Down(k), 0) << k;
        EXPECT_EQ(IO_Key_Released(k), 1) << k;
    }
}

TEST_F(WindowTest, AltF4ClosesTheWindowOrEndsALaunchedGame)
{
    Runner.running = true;
    Window_OnKeyDown(18, false, false);
    Window_OnKeyDown(115, false, false);
    EXPECT_TRUE(g_quitPosted);
    IO_Update();
    EXPECT_EQ(IO_Key_Down(115), 0);

    g_quitPosted = false;
    GameChangeRun = true;
    Window_OnKeyDown(115, false, false);
    EXPECT_FALSE(g_quitPosted);
    EXPECT_EQ(PendingRoomChange, kRoomChangeEndGame);
    IO_Update();
    EXPECT_EQ(IO_Key_Down(115), 1);
}

TEST_F(WindowTest, FocusLossClearsKeysAndTheMouse)
{
    Window_OnKeyDown(65, false, false);
    Window_OnMouseDown(1, 5, 5);
    Window_OnFocus(false);
    IO_Update();
    EXPECT_EQ(IO_Key_Down(65), 0);
    EXPECT_EQ(IO_Button_Down(1, 0), 0);
    EXPECT_FALSE(Window_HasFocus());
}

TEST_F(WindowTest, ACaptureKeepsAReleaseOutsideTheWindow)
{
    Window_OnMouseDown(1, 10, 10);
    Window_OnMouseMove(-30, 10);
    Window_OnMouseUp(1, -30, 10);
    IO_Update();
    EXPECT_EQ(IO_Button_Released(1, 0), 1);
    EXPECT_EQ(GetDeviceMouseRawX(0), -30);
    EXPECT_EQ(MainWindowInfo.captureCount, 0);
}

TEST_F(WindowTest, ASizeRequestRestartsNoCountdownForTheCurrentSize)
{
    Window_SetSize(0, 5);
    EXPECT_EQ(GraphicsDisplay.requestedWidth, -1);
    EXPECT_EQ(FrameTick.displayResetCountdown, 0);
    for (int step = 0; step < 3; ++step)
        Window_SetSize(g_clientWidth, g_clientHeight);
    EXPECT_EQ(FrameTick.displayResetCountdown, 0);
    EXPECT_EQ(GraphicsDisplay.requestedWidth, g_clientWidth);
    Window_SetSize(1024, 768);
    EXPECT_EQ(FrameTick.displayResetCountdown, 10);
    FrameTick.displayResetCountdown = 4;
    Window_SetSize(1024, 768);
    EXPECT_EQ(FrameTick.displayResetCountdown, 4);
}

// A window system may report the size a window was made with as soon as it is made;
// that notice alone is passed over. Others send none, and then the first notice is
// already a real change (a maximise, a resize by the window manager), as is a notice
// of the creation size once the game has given the window another.
TEST_F(WindowTest, OnlyTheCreationsOwnSizeNoticeIsPassedOver)
{
    struct Case {
        const char* what;
        int32_t setWidth, setHeight;      // the game's own size first (0: none)
        int32_t width, height;            // the first notice after creation
        bool taken;
    };
    const Case cases[] = {
        {"the creation's own notice", 0, 0, 640, 480, false},
        {"a maximise", 0, 0, 1280, 701, true},
        {"a resize to a taller window", 0, 0, 640, 600, true},
        {"back to the creation size after window_set_size", 800, 600, 640, 480, true},
    };
    GameHeader.windowWidth = 640;
    GameHeader.windowHeight = 480;
    GameHeader.windowFlags = kWindowSizeable;
    for (const Case& c : cases) {
        CreateMainWindow(640, 480);
        ASSERT_TRUE(MainWindowInfo.created) << c.what;
        if (c.setWidth > 0) {
            Window_SetSize(c.setWidth, c.setHeight);
            ASSERT_EQ(FrameTick.displayResetCountdown, 10) << c.what;
            // The display reset that follows gives the window that size.
            FrameTick.displayResetCountdown = 0;
            GraphicsDisplay.requestedWidth = GraphicsDisplay.requestedHeight = -1;
            g_clientWidth = c.setWidth;
            g_clientHeight = c.setHeight;
        }
        Window_OnResized(c.width, c.height);
        EXPECT_EQ(FrameTick.displayResetCountdown, c.taken ? 10 : 0) << c.what;
        EXPECT_EQ(GraphicsDisplay.requestedWidth, c.taken ? c.width : -1) << c.what;
        EXPECT_EQ(GraphicsDisplay.requestedHeight, c.taken ? c.height : -1) << c.what;
        // Every later notice is taken, the creation size too.
        FrameTick.displayResetCountdown = 0;
        Window_OnResized(640, 480);
        EXPECT_EQ(FrameTick.displayResetCountdown, 10) << c.what;
        EXPECT_EQ(GraphicsDisplay.requestedWidth, 640) << c.what;
        EXPECT_EQ(GraphicsDisplay.requestedHeight, 480) << c.what;
        Window_Destroy();
        FrameTick.displayResetCountdown = 0;
        GraphicsDisplay.requestedWidth = GraphicsDisplay.requestedHeight = -1;
    }
}

// Full screen left at run time gives the back buffer back the size it had before,
// whatever the window system says meanwhile; a size asked for in full screen wins.
TEST_F(WindowTest, LeavingFullScreenAsksForTheSizeFromBeforeIt)
{
    const GraphicsDisplayState before = GraphicsDisplay;
    GraphicsDisplay.backBufferWidth = 320;
    GraphicsDisplay.backBufferHeight = 240;
    Window_SetFullscreen(true);
    EXPECT_EQ(GraphicsDisplay.requestedWidth, -1);
    GraphicsDisplay.backBufferWidth = 1280; // the reset that followed
    GraphicsDisplay.backBufferHeight = 720;
    Window_OnResized(1280, 720);
    Window_OnResized(320, 240);
    EXPECT_EQ(GraphicsDisplay.requestedWidth, -1);
    Window_SetFullscreen(false);
    EXPECT_FALSE(Window_GetFullscreen());
    EXPECT_EQ(GraphicsDisplay.requestedWidth, 320);
    EXPECT_EQ(GraphicsDisplay.requestedHeight, 240);
    EXPECT_EQ(FrameTick.displayResetCountdown, 1);

    GraphicsDisplay.requestedWidth = GraphicsDisplay.requestedHeight = -1;
    Window_SetFullscreen(true);
    Window_SetSize(900, 500);
    Window_SetFullscreen(false);
    EXPECT_EQ(GraphicsDisplay.requestedWidth, 900);
    EXPECT_EQ(GraphicsDisplay.requestedHeight, 500);
    GraphicsDisplay = before;
}

TEST_F(WindowTest, CursorConstantsPickTheirTableEntries)
{
    const std::pair<int32_t, int32_t> table[] = {
        {0, 0}, {-1, -1}, {-2, 0}, {-3, 2}, {-4, 3}, {-5, -1}, {-6, 4}, {-9, 7}, {-10, 8},
        {-11, 9}, {-12, 10}, {-13, 11}, {-18, 11}, {-19, 12}, {-20, 13}, {-21, 10}, {-22, 14},
        {5, -2}, {-23, -2},
    };
    for (const auto& [constant, entry] : table)
        EXPECT_EQ(Window_CursorEntry(constant), entry) << constant;
    g_cursorsShown.clear();
    Window_SetCursor(5);
    EXPECT_EQ(Window_GetCursor(), 5);
    EXPECT_TRUE(g_cursorsShown.empty());
    Window_SetCursor(-20);
    ASSERT_EQ(g_cursorsShown.size(), 1u);
    EXPECT_EQ(g_cursorsShown[0], 13);
}

TEST_F(WindowTest, TheQuitEventEndsTheLoop)
{
    Runner.running = true;
    Window_OnQuit();
    EXPECT_FALSE(Runner.running);
    EXPECT_TRUE(MainWindowInfo.quit);
}

} // namespace
