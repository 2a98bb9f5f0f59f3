// Event names as the error report prints them, and a report raised inside an
// object's Step event compared with its golden text.
#include "EventDispatch.h"
#include "EventNames.h"
#include "RunnerHooks.h"
#include "WorldTestSupport.h"

#include <fstream>
#include <thread>
#include <sstream>
#include <string>

namespace {

// Checks the text that EventName gives for pairs of event type and subtype, and the error report
// that quotes such a name. The fixture installs the names once the scene stands and removes them
// before the scene goes. The table test calls EventName directly, the thread test calls it from
// two threads, and the last test raises an error inside a Step handler and compares the captured
// stderr with a golden file.
class EventNamesTest : public worldtest::EventScene {
protected:
    void SetUp() override
    {
        EventScene::SetUp();
        EventNames_Install();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse order, so the scene is still there while the names are removed.
        EventNames_Remove();
        EventScene::TearDown();
    }
};

TEST_F(EventNamesTest, EveryRowOfTheTables)
{
    // Gives object index 5 a name. A collision event carries the other object's index as its
    // subtype, so {4, 5} prints oWall while {4, 6}, with no object behind it, prints <undefined>.
    AddNamedType(5, "oWall");
    struct Row {
        int32_t type;
        int32_t subtype;
        const char* name;
    };
    // Many rows sit on the ends of a range. User events start at 10, so 25 prints 25 - 10 = 15 and
    // 26 is already unknown.
    const Row rows[] = {
        {0, 0, "Create Event"},
        {1, 0, "Destroy Event"},
        {2, 11, "Alarm Event for alarm 11"},
        {3, 1, " Step Event1"},
        {3, 0, " Step Event0"},
        {4, 5, " Step EventoWall"},
        {4, 6, " Step Event<undefined>"},
        {5, 65, "Keyboard Event for A-key Key"},
        {5, 48, "Keyboard Event for 0-key Key"},
        {5, 90, "Keyboard Event for Z-key Key"},
        {5, 97, "Keyboard Event for Keypad-1 Key"},
        {5, 200, "Keyboard Event for <unknown> Key"},
        {5, 0, "Keyboard Event for <no key> Key"},
        {5, 1, "Keyboard Event for <any key> Key"},
        {5, 8, "Keyboard Event for <Backspace> Key"},
        {5, 33, "Keyboard Event for <Page Up> Key"},
        {5, 46, "Keyboard Event for <Delete> Key"},
        {5, 106, "Keyboard Event for Keypad * Key"},
        {5, 108, "Keyboard Event for <unknown> Key"},
        {5, 111, "Keyboard Event for Keypad / Key"},
        {9, 112, "Key Press Event for F1 Key"},
        {10, 123, "Key Release Event for F12 Key"},
        {10, 124, "Key Release Event for <unknown> Key"},
        {6, 0, "Mouse Event for Left Button"},
        {6, 11, "Mouse Event for Mouse Leave"},
        {6, 12, "Mouse Event for <unknown>"},
        {6, 21, "Mouse Event for Joystick 1 Button 1"},
        {6, 28, "Mouse Event for Joystick 1 Button 8"},
        {6, 20, "Mouse Event for <unknown>"},
        {6, 43, "Mouse Event for Joystick 2 Button 8"},
        {6, 58, "Mouse Event for Glob Middle Released"},
        {6, 61, "Mouse Event for Mouse Wheel Down"},
        {7, 0, "Other Event: Outside Room"},
        {7, 9, "Other Event: No More Health"},
        {7, 10, "Other Event: User Defined 0"},
        {7, 25, "Other Event: User Defined 15"},
        {7, 26, "Other Event: <unknown>"},
        {7, 30, "Other Event: Close Button"},
        {7, 41, "Other Event: Outside View 1"},
        {7, 57, "Other Event: Boundary View 7"},
        {7, 58, "Other Event: Animation Update"},
        {7, 59, "Other Event: <unknown>"},
        {7, 60, "Async Event: Image Loaded"},
        {7, 62, "Async Event: HTTP"},
        {7, 64, "Async Event: <unknown>"},
        {7, 65, "Async Event: <unknown>"},
        {7, 72, "Async Event: Save-Load"},
        {7, 75, "Async Event: System Event"},
        {7, 76, "Async Event: <unknown>"},
        {8, 64, "Draw Event"},
        {11, 0, "<Unknown Event>"},
        {12, 0, "<Unknown Event>"},
        {13, 0, "<Unknown Event>"},
        {14, 0, "PreCreate Event"},
        {15, 0, "<Unknown Event>"},
        {-1, 0, "<Unknown Event>"},
    };
    for (const Row& row : rows)
        EXPECT_STREQ(EventName(row.type, row.subtype), row.name) << row.type << ", " << row.subtype;
}

TEST_F(EventNamesTest, NamesComposedOnAnotherThreadDoNotTouchThisThreadsName)
{
    // This pointer is held while the other thread composes a name. With one buffer for both
    // threads it would read as the alarm's name afterwards.
    const char* mine = EventName(3, 7);
    std::string theirs;
    // The name is copied into a string on the thread that made it, so the comparison does not
    // depend on how long that thread's text lives.
    std::thread other([&] { theirs = EventName(2, 4); });
    other.join();
    EXPECT_STREQ(mine, " Step Event7");
    EXPECT_EQ(theirs, "Alarm Event for alarm 4");
}

TEST_F(EventNamesTest, ReportFromAStepEventNamesTheEventAndTheObject)
{
    CObjectType* parent = AddNamedType(0, "oEnemy");
    CObjectType* child = AddNamedType(1, "oBat", parent);
    // The handler sits on the parent while the event is performed on an oBat, so the report has to
    // cope with an inherited event.
    Define(parent, kEventStep, 0, [](CInstance*, CInstance*) {
        ShowRuntimeError("Variable oBat.hp not set before reading it.", false);
    });
    Inherit({child});
    CInstance* bat = InRoom(1);
    RunnerHeadless = true;
    testing::internal::CaptureStderr();
    PerformInstanceEvent(bat, bat, kEventStep, 0);
    const std::string report = testing::internal::GetCapturedStderr();
    // Cleared before the first ASSERT, which may leave the test early and would carry the flag
    // into later tests.
    RunnerHeadless = false;

    std::ifstream golden(std::string(WORLD_TEST_DIR) + "/golden/step_error_report.txt");
    ASSERT_TRUE(golden) << "golden file missing";
    std::stringstream expected;
    expected << golden.rdbuf();
    EXPECT_EQ(report, expected.str());
}

} // namespace
