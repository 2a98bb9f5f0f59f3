// The display and window built-ins through the function table, with a recording
// window back end: the size rule, the stored cursor, the sleep margin read back
// unsigned, the visible monitor rectangles.
#include "InputEvents.h"
#include "InputState.h"
#include "Window.h"
#include "WindowBackend.h"
#include "WindowBuiltins.h"

#include "CodeFunction.h"
#include "GraphicsDisplay.h"
#include "GraphicsPresent.h"
#include "MainLoop.h"
#include "RefArray.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "ScriptValue.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Runs the built-ins as a script would, by name through the function table, against a back end
// that reports a 640 by 480 window on one 1280 by 720 monitor. Call turns plain numbers into
// script values, and the effect is then read through the matching getter or from the globals
// GraphicsDisplay, FrameTick and FramePresent. SetUp has to register the functions before a lookup
// can succeed. Some checks go past the table to Window_VisibleRects, WindowSetCaption_Direct and
// the mouse functions.
class WindowBuiltinsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        RegisterDisplayWindowBuiltins();
        WindowBackend = WindowBackendTable{};
        WindowBackend.getSize = [](int32_t* w, int32_t* h) {
            *w = 640;
            *h = 480;
        };
        WindowBackend.displayCount = [] { return 1; };
        WindowBackend.displayBounds = [](int32_t, int32_t* l, int32_t* t, int32_t* r, int32_t* b) {
            *l = 0;
            *t = 0;
            *r = 1280;
            *b = 720;
            return true;
        };
        // A countdown of 0 and a requested size of -1 stand for no request, the state the size
        // checks compare with.
        FrameTick.displayResetCountdown = 0;
        GraphicsDisplay.requestedWidth = GraphicsDisplay.requestedHeight = -1;
        m_margin = SleepMargin;
    }
    void TearDown() override
    {
        Code_Function_Free();
        WindowBackend = WindowBackendTable{};
        SleepMargin = m_margin;
    }
    // A string or array result carries a payload that the caller must release with
    // FreeValuePayload.
    ScriptValue Call(const char* name, std::vector<double> numbers = {})
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // One slot more than the arguments, so data() points at a real value even for a call with
        // none. The count passed on leaves the extra slot out.
        std::vector<ScriptValue> args(numbers.size() + 1);
        for (size_t i = 0; i < numbers.size(); ++i)
            SetReal(&args[i], numbers[i]);
        ScriptValue result;
        // A built-in that writes no result leaves -999, which no test here expects.
        SetReal(&result, -999);
        // The failed lookup above is recorded but does not stop the test, so an id of -1 must be
        // kept away from the table.
        if (id >= 0)
            Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(numbers.size()),
                                             args.data());
        return result;
    }
    int32_t m_margin = 0;
};

TEST_F(WindowBuiltinsTest, SizeCursorAndSleepMargin)
{
    // One zero side refuses the whole request, though the height of 5 alone would be valid.
    Call("window_set_size", {0, 5});
    EXPECT_EQ(GraphicsDisplay.requestedWidth, -1);
    // This is the size the back end already reports, so no display reset is started; 800 by 600
    // differs and starts the countdown at 10.
    Call("window_set_size", {640, 480});
    EXPECT_EQ(FrameTick.displayResetCountdown, 0);
    Call("window_set_size", {800, 600});
    EXPECT_EQ(FrameTick.displayResetCountdown, 10);
    // Still 640: the getter gives the window's present size, while 800 is only a request.
    EXPECT_EQ(Call("window_get_width").real, 640);

    // 5 is none of the cursor constants, yet it is stored and read back as given.
    Call("window_set_cursor", {5});
    EXPECT_EQ(Call("window_get_cursor").real, 5);

    // The 32 bits of -1 read as unsigned are 4294967295, so the getter must not hand back a
    // negative number.
    Call("display_set_sleep_margin", {-1});
    EXPECT_EQ(Call("display_get_sleep_margin").real, 4294967295.0);

    Call("window_set_colour", {0x123456});
    EXPECT_EQ(Call("window_get_colour").real, 0x123456);
    EXPECT_EQ(Call("window_get_visible").real, 1);
    EXPECT_EQ(Call("window_get_sizeable").real, 0);
}

TEST_F(WindowBuiltinsTest, TimingMethodZeroSleepsOneWaitsForTheBlankOthersChangeNothing)
{
    // The fixture does not restore this flag, so the test does it itself.
    const bool saved = FramePresent.sleepTimingRequested;
    FramePresent.sleepTimingRequested = false;
    EXPECT_EQ(Call("display_get_timing_method").real, 1);
    Call("display_set_timing_method", {0});
    EXPECT_TRUE(FramePresent.sleepTimingRequested);
    EXPECT_EQ(Call("display_get_timing_method").real, 0);
    // 7 is tried from both states. Tried from one only, a fall back to that same method would look
    // like a call that changes nothing.
    Call("display_set_timing_method", {7});
    EXPECT_EQ(Call("display_get_timing_method").real, 0);
    Call("display_set_timing_method", {1});
    EXPECT_EQ(Call("display_get_timing_method").real, 1);
    Call("display_set_timing_method", {7});
    EXPECT_EQ(Call("display_get_timing_method").real, 1);
    FramePresent.sleepTimingRequested = saved;
}

TEST_F(WindowBuiltinsTest, VisibleRectsGiveEightNumbersPerMonitor)
{
    // The first four numbers are the overlap with the monitor, the last four the monitor itself.
    // Here the right edge of 2000 is cut to 1280, while 100, 100 and 200 lie inside and stay.
    ScriptValue rects = Call("window_get_visible_rects", {100, 100, 2000, 200});
    ASSERT_EQ(rects.kind, static_cast<uint32_t>(VALUE_ARRAY));
    std::vector<double> numbers;
    for (int32_t i = 0; i < 8; ++i) {
        const ScriptValue* element = GetArrayElement(&rects, i);
        ASSERT_NE(element, nullptr) << i;
        numbers.push_back(element->real);
    }
    EXPECT_EQ(numbers, (std::vector<double>{100, 100, 1280, 200, 0, 0, 1280, 720}));
    EXPECT_EQ(GetArrayElement(&rects, 8), nullptr);
    FreeValuePayload(&rects);

    const MonitorRect two[] = {{0, 0, 1920, 1080}, {1920, 0, 3840, 1080}};
    // The caller supplies eight places per monitor, so two monitors need 16.
    double out[16];
    // The rectangle crosses the seam at x 1920: the first monitor gets 1800 to 1920, the second
    // 1920 to 2000.
    Window_VisibleRects(1800, 100, 2000, 200, two, 2, out);
    EXPECT_EQ(std::vector<double>(out, out + 16),
              (std::vector<double>{1800, 100, 1920, 200, 0, 0, 1920, 1080, 1920, 100, 2000, 200, 1920, 0, 3840,
                                   1080}));
    // With no overlap the first four numbers are zeros, not a reversed rectangle, and the monitor
    // is still listed. The count of 1 is why only eight numbers are compared.
    Window_VisibleRects(5000, 5000, 6000, 6000, two, 1, out);
    EXPECT_EQ(std::vector<double>(out, out + 8), (std::vector<double>{0, 0, 0, 0, 0, 0, 1920, 1080}));
}

TEST_F(WindowBuiltinsTest, CaptionRoundTrip)
{
    int32_t id = -1;
    // Call passes numbers only, so the string argument is handed to the table entry directly.
    ASSERT_TRUE(Code_Function_Find("window_set_caption", &id));
    ScriptValue text;
    MakeStringValue(&text, "Sprindle \xE2\x80\x94 level 1");
    ScriptValue result;
    SetReal(&result, 0);
    Code_Function_Entry(id).function(&result, nullptr, nullptr, 1, &text);
    // Released before the caption is read back, so the getter cannot depend on the caller's
    // string.
    FreeValuePayload(&text);
    ScriptValue caption = Call("window_get_caption");
    ASSERT_EQ(caption.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(caption.str->text, "Sprindle \xE2\x80\x94 level 1");
    FreeValuePayload(&caption);
}

// Compiled code sets the caption without the table; window_get_caption reads it.
TEST_F(WindowBuiltinsTest, CaptionFromCompiledCode)
{
    WindowSetCaption_Direct("Sprindle \xE2\x80\x94 level 2");
    ScriptValue caption = Call("window_get_caption");
    ASSERT_EQ(caption.kind, static_cast<uint32_t>(VALUE_STRING));
    EXPECT_STREQ(caption.str->text, "Sprindle \xE2\x80\x94 level 2");
    FreeValuePayload(&caption);
    EXPECT_STREQ(Window_GetCaption(), "Sprindle \xE2\x80\x94 level 2");
}

// The room position goes through the cameras' conversion only while a room runs.
TEST_F(WindowBuiltinsTest, MouseRoomPositionThroughTheCamerasHook)
{
    GameInput.deviceX[0] = 100;
    GameInput.deviceY[0] = 50;
    GameInput.deviceX[3] = 7;
    // The two axes are converted differently, so a mix-up would show: 100 gives 200 and 50 gives
    // 101.
    MouseRoom.windowToRoom = [](float x, float y, int32_t* rx, int32_t* ry) {
        *rx = static_cast<int32_t>(x) * 2;
        *ry = static_cast<int32_t>(y) * 2 + 1;
    };
    // No room is current yet, so the raw positions come back although the hook is set.
    EXPECT_EQ(GetMouseRoomX(0), 100);
    EXPECT_EQ(GetMouseRoomY(0), 50);
    CRoom* const saved = Runner.currentRoom;
    alignas(16) static char room[1];
    Runner.currentRoom = reinterpret_cast<CRoom*>(room); // only tested for presence
    EXPECT_EQ(GetMouseRoomX(0), 200);
    EXPECT_EQ(GetMouseRoomY(0), 101);
    EXPECT_EQ(GetMouseRoomX(3), 14);
    // Device numbers outside the range give 0 without the hook, which would have turned a y of 0
    // into 1.
    EXPECT_EQ(GetMouseRoomX(10), 0);
    EXPECT_EQ(GetMouseRoomY(-1), 0);
    // The room pointer refers to a single byte and must not stay behind for code that reads a real
    // room.
    Runner.currentRoom = saved;
    MouseRoom.windowToRoom = nullptr;
    GameInput = GameInputState{};
}

} // namespace
