// The gesture pass on a scene of test objects whose gesture events log what their
// map holds, with the pass's clock stepped by the test: taps counted and not,
// double taps, drags and flicks, the touch history's ring, two-finger pinches and
// turns, and the settings built-ins.
#include "Gestures.h"
#include "InputEvents.h"
#include "InputState.h"

#include "CDS_Map.h"
#include "CodeFunction.h"
#include "DsEventMaps.h"
#include "EventDispatch.h"
#include "ObjectLists.h"
#include "ObjectRegistry.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "Timing.h"

#include "world/WorldTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The time the gesture pass sees, in microseconds. It stands still until a test moves it.
int64_t g_now = 0;
int64_t Now()
{
    return g_now;
}

// Reads a number from the map of the event now running. A missing map or key gives -999, which
// then shows up in the logged line. Outside an event there is no map to look up, so call this only
// from event handlers.
double MapValue(const char* key)
{
    CDS_Map* map = DsMap_Lookup(Runner.eventDataMap);
    if (!map)
        return -999;
    ScriptValue k;
    MakeStringValue(&k, key);
    const DsMapPair* pair = map->Find(&k);
    // The key was needed only for the search and its string is released here; pair points into the
    // map and stays usable.
    FreeValuePayload(&k);
    return pair ? pair->value.real : -999;
}

class GestureTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        const int32_t index = Object_Add();
        CObjectType* made = ObjectTypeTable.Find(index);
        // DeleteEntry takes the type out of the table but doesn't delete it, so that follows by
        // hand.
        ObjectTypeTable.DeleteEntry(index, made);
        delete made;
        m_type = AddNamedType(0, "oTouch");
        // Hooks and settings are globals that outlive a test, so each test starts from their
        // defaults.
        InputPlatformHooks = InputPlatform{};
        MouseRoom = MouseRoomHooks{};
        GestureSettings = GestureSettingsState{};
        GestureClock = &Now;
        g_now = 0;
        // With this off the pass keeps no touches at all, so nearly every test here depends on it.
        Format2Game = true;
        IO_Init();
        IO_Update();
    }
    void TearDown() override
    {
        Gesture_Process(); // the last pass's maps
        Gesture_Final();
        // Set again in case a test left it off, since the passes below have to see the touches
        // end.
        Format2Game = true;
        // Ten seconds on, so that waits such as the one of an uncounted tap have run out.
        g_now += 10000000;
        for (int32_t d = 0; d < 10; ++d)
            GameInput.buttonDown[d * 3] = 0;
        Gesture_Process(); // the touches end and go
        Gesture_Process();
        Gesture_Final();
        // The real clock comes back only after the last pass that needs the stepped one.
        GestureClock = &Timing_Time;
        IO_End();
        ObjectLists_Free();
        Format2Game = false;
        EventScene::TearDown();
        Object_Init();
    }
    // Global gesture events of every kind log their name and the keys asked for.
    void LogGlobal(int32_t kind, const char* name, std::vector<const char*> keys = {})
    {
        // Subtype kind alone is the event of the instance under the touch; 64 + kind is its global
        // form. The handler copies the vector but not the text its pointers lead to, so pass
        // string literals as keys.
        Define(m_type, kEventGesture, 64 + kind, [this, name, keys](CInstance*, CInstance*) {
            std::string line = name;
            // Values are cut to whole numbers, so an angle of 9.9 logs as 9 and a scale of 0.4 as
            // 0.
            for (const char* key : keys)
                line += " " + std::string(key) + "=" + std::to_string(static_cast<int>(MapValue(key)));
            m_log.push_back(line);
        });
    }
    // Call this after the events are defined, because the object lists are built from the events
    // the type has at that moment.
    void Build()
    {
        Inherit({m_type});
        // Covers kinds 0 to 12 as local events and 64 to 76 as global ones.
        for (int32_t s = 0; s <= 76; ++s)
            ObjectLists_BuildType(kEventGesture, s);
        InRoom(0);
    }
    // One pass at time ms with device 0's button and position as given.
    Lines Pass(int64_t ms, bool down, int32_t x = 100, int32_t y = 100)
    {
        // The returned lines are those of this pass alone; whatever an earlier pass logged is
        // gone.
        m_log.clear();
        g_now = ms * 1000;
        // The press is sent on every pass while held, the release only if the button is still
        // down. Passing false several times therefore gives one release followed by idle passes.
        if (down)
            IO_OnMouseDown(1, x, y);
        else if (IO_Button_Down(1, 0))
            IO_OnMouseUp(1, x, y);
        IO_OnMouseMove(x, y);
        // Must run between the mouse calls and the gesture pass, which works on the input state
        // this brings up to date.
        IO_Update();
        Gesture_Process();
        return m_log;
    }

    CObjectType* m_type = nullptr;
    Lines m_log;
};

TEST_F(GestureTest, ATapIsCountedAndASecondOneNearByIsADoubleTap)
{
    LogGlobal(0, "tap", {"tapcount", "rawposX", "touch"});
    LogGlobal(1, "doubletap", {"rawposX"});
    Build();
    // A press alone logs nothing; the tap comes with the release.
    EXPECT_EQ(Pass(0, true), Lines{});
    EXPECT_EQ(Pass(50, false), Lines{"tap tapcount=1 rawposX=100 touch=0"});
    EXPECT_EQ(Pass(100, true, 102, 100), Lines{});
    // Pressed 50 ms after the first release and 2 pixels away, the second touch gives its own tap,
    // counted 2, and then the double tap.
    EXPECT_EQ(Pass(150, false, 102, 100), (Lines{"tap tapcount=2 rawposX=102 touch=0", "doubletap rawposX=102"}));
    EXPECT_EQ(Pass(400, false, 102, 100), Lines{});
    // Once the touches are over, no recogniser is left behind and no event map stays current.
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    EXPECT_EQ(Runner.eventDataMap, -1);
}

TEST_F(GestureTest, ATapReachesTheInstanceUnderItBeforeTheGlobalEvent)
{
    LogGlobal(0, "global");
    Define(m_type, kEventGesture, 0, [this](CInstance* self, CInstance*) {
        m_log.push_back("local:" + std::to_string(self->id) + " " + std::to_string(static_cast<int>(MapValue("posX"))));
    });
    Build();
    // The box covers 200 to 215 both ways, so the tap at 205 hits it and the later one at 300
    // misses.
    CInstance* box = WithSprite(insttest::BoxSprite(0, 0, 15, 15), 200, 200);
    InstanceList_Append(&m_room.active, box);
    Pass(0, true, 205, 205);
    // Build's instance and the box both have the global event, wherever they are.
    EXPECT_EQ(Pass(50, false, 205, 205), (Lines{"local:" + std::to_string(box->id) + " 205", "global", "global"}));
    Pass(1000, true, 300, 300);
    EXPECT_EQ(Pass(1050, false, 300, 300), (Lines{"global", "global"}));
}

TEST_F(GestureTest, WithoutTapCountingATapWaitsAndADoubleTapReplacesIt)
{
    LogGlobal(0, "tap", {"tapcount"});
    LogGlobal(1, "doubletap");
    Build();
    // Changed after SetUp has put the defaults back, so it lasts for this test only.
    GestureSettings.tapCounting = false;
    Pass(0, true);
    EXPECT_EQ(Pass(50, false), Lines{});
    // 70 ms after the release the tap is still held back, in case a second one follows.
    EXPECT_EQ(Pass(120, false), Lines{});
    EXPECT_EQ(Pass(160, false), Lines{"tap tapcount=1"}); // first pass over 0.1 s after the release

    Pass(1000, true);
    Pass(1050, false);
    Pass(1100, true);
    // The waiting first tap is swallowed by the double tap, and the pass at 1500 shows that it
    // isn't delivered late either.
    EXPECT_EQ(Pass(1150, false), Lines{"doubletap"});
    EXPECT_EQ(Pass(1500, false), Lines{});
}

TEST_F(GestureTest, AHeldPressBecomesADragAndAQuickReleaseAFlick)
{
    LogGlobal(2, "start", {"rawposX", "rawstartposX"});
    LogGlobal(3, "dragging", {"rawposX", "rawdiffX"});
    LogGlobal(4, "end", {"isflick"});
    LogGlobal(5, "flick", {"rawposX"});
    Build();
    Pass(0, true);
    EXPECT_EQ(Pass(100, true), Lines{});
    EXPECT_EQ(Pass(200, true), Lines{"start rawposX=100 rawstartposX=100"}); // held still over 0.16 s
    // A drag that doesn't move logs no dragging line.
    EXPECT_EQ(Pass(216, true), Lines{});
    // rawdiffX is the step since the pass before: 110 - 100 = 10 here, then 160 - 110 = 50.
    EXPECT_EQ(Pass(232, true, 110, 100), Lines{"dragging rawposX=110 rawdiffX=10"});
    EXPECT_EQ(Pass(248, true, 160, 100), Lines{"dragging rawposX=160 rawdiffX=50"});
    // 50 pixels in 16 ms at 96 dpi: about 32 inches a second.
    EXPECT_EQ(Pass(264, false, 160, 100), (Lines{"end isflick=1", "flick rawposX=160"}));

    Pass(1000, true);
    // The movement starts this drag long before the hold time, and the start event still reports
    // the pressed position 100, not 130.
    EXPECT_EQ(Pass(1016, true, 130, 100), Lines{"start rawposX=100 rawstartposX=100"}); // 0.31 inch in one step
    Pass(1500, true, 131, 100);
    // One pixel in the last half second of movement is far too slow for a flick.
    EXPECT_EQ(Pass(1600, false, 131, 100), Lines{"end isflick=0"});
}

TEST_F(GestureTest, TheFirstFormatHasNoTouchesAndATouchKeepsSixtyThreeSamples)
{
    Build();
    // The button goes down as usual, yet neither a touch nor a recogniser may appear.
    Format2Game = false;
    Pass(0, true);
    Pass(16, true);
    EXPECT_EQ(Gesture_TouchCount(), 0);
    EXPECT_EQ(Gesture_RecogniserCount(), 0);
    Format2Game = true;
    // 70 passes on one held touch are more than its history holds, so the count stops at 63.
    for (int32_t i = 0; i < 70; ++i)
        Pass(100 + i, true);
    ASSERT_EQ(Gesture_TouchCount(), 1);
    EXPECT_EQ(Gesture_TouchSamples(0), 63);
}

// Devices 1 and 2 held and moved through the game copy, as a played-back record would.
class TwoFingerTest : public GestureTest {
protected:
    Lines Touches(int64_t ms, int32_t x1, int32_t y1, int32_t x2, int32_t y2, bool down = true)
    {
        m_log.clear();
        g_now = ms * 1000;
        // Entries 3 and 6 are the first buttons of devices 1 and 2, which always go down and up
        // together here.
        GameInput.buttonDown[3] = GameInput.buttonDown[6] = down ? 1 : 0;
        GameInput.deviceX[1] = x1;
        GameInput.deviceY[1] = y1;
        GameInput.deviceX[2] = x2;
        GameInput.deviceY[2] = y2;
        // There is no IO_Update before this pass: the values were written straight into the state
        // it reads.
        Gesture_Process();
        return m_log;
    }
};

TEST_F(TwoFingerTest, TwoTouchesMovingTogetherPinchIn)
{
    LogGlobal(6, "start", {"touch1", "touch2", "rawmidpointX"});
    LogGlobal(7, "in", {"rawposX1", "rawposX2"});
    LogGlobal(8, "out");
    LogGlobal(9, "end", {"relativescale"});
    Build();
    Touches(0, 0, 100, 200, 100);
    EXPECT_EQ(Touches(16, 20, 100, 180, 100), Lines{}); // 0.21 inch each, opposed: the pinch starts
    // The start event comes one pass after the movement that caused it. The midpoint is (40 + 160)
    // / 2 = 100.
    EXPECT_EQ(Touches(32, 40, 100, 160, 100), Lines{"start touch1=1 touch2=2 rawmidpointX=100"});
    EXPECT_EQ(Touches(48, 60, 100, 140, 100), Lines{"in rawposX1=60 rawposX2=140"});
    EXPECT_EQ(Touches(64, 60, 100, 140, 100), Lines{}); // no movement
    // The touches are 80 pixels apart in this pass and the one before, so the ratio is 1. Measured
    // from the first distance it would be 80 / 200 = 0.4 and log as 0.
    EXPECT_EQ(Touches(80, 60, 100, 140, 100, false), Lines{"end relativescale=1"});
}

TEST_F(TwoFingerTest, TouchesMovingTheSameWayDoNotPinch)
{
    LogGlobal(6, "start");
    Build();
    Touches(0, 0, 100, 200, 100);
    // 30 pixels each is more than the 20 that started the pinch above, so only the shared
    // direction keeps this one from starting.
    Touches(16, 30, 100, 230, 100);
    EXPECT_EQ(Touches(32, 60, 100, 260, 100), Lines{});
}

TEST_F(TwoFingerTest, ATurnPastFullCircleIsASmallAngleAndARotateStartsOnlyAfterItsTime)
{
    LogGlobal(10, "start");
    LogGlobal(11, "rotating", {"relativeangle"});
    LogGlobal(12, "end", {"absoluteangle"});
    Build();
    GestureSettings.pinchDistance = 100.0f; // no pinch in the way
    // Device 2 circles device 1 at a radius of 96 pixels (1 inch), 10 degrees a pass.
    const auto at = [](int32_t degrees, int32_t* x, int32_t* y) {
        // Sine gives x and cosine y, so 300 degrees is the point (417, 548).
        const double r = degrees * 3.14159265358979 / 180.0;
        *x = 500 + static_cast<int32_t>(std::lround(96 * std::sin(r)));
        *y = 500 + static_cast<int32_t>(std::lround(96 * std::cos(r)));
    };
    Lines all;
    for (int32_t i = 0; i <= 12; ++i) {
        int32_t x = 0, y = 0;
        at(300 + 10 * i, &x, &y); // from 300 degrees past 360 to 420
        const Lines got = Touches(i * 20, 500, 500, x, y);
        // Pass 7 is at 140 ms, the last one before the 160 ms are up.
        if (i < 8) {
            EXPECT_TRUE(got.empty() || got.front() != "start") << i; // within 0.16 s of the touches' start
        }
        all.insert(all.end(), got.begin(), got.end());
    }
    ASSERT_FALSE(all.empty());
    EXPECT_EQ(all.front(), "start");
    int32_t turns = 0;
    for (const std::string& line : all) {
        if (line.rfind("rotating", 0) != 0)
            continue;
        ++turns;
        // Whole-pixel positions make the steps slightly uneven, and the log cuts fractions off, so
        // 9 and 10 are both right. A step across 360 taken as a plain difference, 0 - 350, would
        // log -350.
        EXPECT_TRUE(line == "rotating relativeangle=9" || line == "rotating relativeangle=10") << line;
    }
    EXPECT_GT(turns, 0);
    const Lines end = Touches(400, 500, 500, 0, 0, false);
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].rfind("end absoluteangle=", 0), 0u);
}

TEST_F(GestureTest, TheSettingsBuiltInsStoreWhatTheyAreGiven)
{
    Code_Function_Free();
    RegisterGestureBuiltins();
    const auto call = [](const char* name, std::vector<double> numbers) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // One element more than needed, so that data() points at something even for a call without
        // arguments.
        std::vector<ScriptValue> args(numbers.size() + 1);
        for (size_t i = 0; i < numbers.size(); ++i)
            SetReal(&args[i], numbers[i]);
        ScriptValue result;
        // Getters have to overwrite this -1; it would otherwise come back as the answer.
        SetReal(&result, -1);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(numbers.size()),
                                         args.data());
        return result.real;
    };
    call("gesture_double_tap_time", {0.25});
    EXPECT_EQ(call("gesture_get_double_tap_time", {}), 0.25);
    // Half a microsecond is below what the setting can hold, so 0 is stored and read back.
    call("gesture_drag_time", {0.0000005});
    EXPECT_EQ(GestureSettings.dragTime, 0);
    EXPECT_EQ(call("gesture_get_drag_time", {}), 0.0);
    call("gesture_tap_count", {0});
    EXPECT_EQ(call("gesture_get_tap_count", {}), 0);
    // A negative speed is kept as given, not clamped.
    call("gesture_flick_speed", {-3});
    EXPECT_EQ(call("gesture_get_flick_speed", {}), -3);
    // Not set in this test, so this is the default.
    EXPECT_EQ(call("gesture_get_rotate_angle", {}), 5);
    Code_Function_Free();
}

} // namespace
