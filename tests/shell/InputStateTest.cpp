// The input state: what the window procedure's entry points leave in the game copy
// after one IO_Update, step by step, and the virtual buttons' part of the save.
#include "InputRecord.h"
#include "InputState.h"
#include "InputVariables.h"
#include "VirtualButtons.h"

#include "BuiltinVariables.h"
#include "CodeFunction.h"
#include "CommandLine.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "RefArray.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "IBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Drives the input state through the entry points a window procedure would call, then checks what
// the game sees. Live events gather first and become visible at the next IO_Update, so the tests
// send input, update, and then read. The same state is looked at through the plain queries, the
// virtual buttons, the saved button table, the virtual key built-ins and the built-in variables.
// This flag stands in for the physical left Shift key, which is polled through a platform hook
// instead of arriving as an event.
bool g_leftShiftDown = false;

// Key 160 follows the flag and other keys read as up, so polling cannot bring the real keyboard
// into a test.
bool FakeKeyDown(int32_t key)
{
    return key == 160 && g_leftShiftDown;
}

class InputStateTest : public testing::Test {
protected:
    void SetUp() override
    {
        // IO_Init acts on these modes, and playback ignores live input, so both are turned off
        // before it runs.
        Shell.record = Shell.playback = false;
        g_leftShiftDown = false;
        InputPlatformHooks = InputPlatform{};
        // Set after the hooks are reset, since the reset would wipe it.
        InputPlatformHooks.keyDownNow = &FakeKeyDown;
        IO_Init();
        IO_Update(); // the first copy drops what came before the first step
    }
    void TearDown() override
    {
        IO_End();
        InputPlatformHooks = InputPlatform{};
    }
};

// What one step sees of a key.
struct KeySeen {
    int down, pressed, released;
    bool operator==(const KeySeen&) const = default;
};

// Reads the game copy, so an event sent since the last IO_Update does not show here yet.
KeySeen Key(int32_t k)
{
    return {IO_Key_Down(k), IO_Key_Pressed(k), IO_Key_Released(k)};
}

KeySeen Button(int32_t b)
{
    return {IO_Button_Down(b, 0), IO_Button_Pressed(b, 0), IO_Button_Released(b, 0)};
}

// Sends whole code points, so a character beyond the BMP arrives in one call and not as two
// surrogates.
void TypeText(const std::u32string& text)
{
    for (char32_t c : text)
        IO_OnChar(static_cast<int32_t>(c));
}

TEST_F(InputStateTest, WindowEventsBetweenTwoStepsReachTheGameCopy)
{
    // The events run before the step and check after it. The cases share one input state, so a
    // check also has to let go of held keys and clear typed text, or the next case starts with
    // them.
    struct Case {
        const char* name;
        std::function<void()> events;
        std::function<void()> check;
    };
    const std::vector<Case> cases = {
        {"press and release within one step", [] {
             // Both edges survive although the key is up again by the time of the copy: down 0,
             // pressed 1, released 1.
             IO_OnKeyDown(65, 0, false);
             IO_OnKeyUp(65, 0);
         },
         [] { EXPECT_EQ(Key(65), (KeySeen{0, 1, 1})); }},
        {"a held key is pressed only in its first step", [] { IO_OnKeyDown(66, 0, false); },
         [] {
             EXPECT_EQ(Key(66), (KeySeen{1, 1, 0}));
             // The third argument marks a repeat, which must not raise the pressed edge again
             // while the key is held.
             IO_OnKeyDown(66, 0, true); // auto-repeat
             IO_Update();
             EXPECT_EQ(Key(66), (KeySeen{1, 0, 0}));
             EXPECT_EQ(IO_GetLastKey(), 66);
             IO_OnKeyUp(66, 0);
         }},
        {"the current key falls back to the previous key", [] {
             IO_OnKeyDown(37, 0, false);
             IO_OnKeyDown(39, 0, false);
             // Key 37 is still held when 39 goes up, so it becomes current again, while the last
             // key stays 39.
             IO_OnKeyUp(39, 0);
         },
         [] {
             EXPECT_EQ(IO_GetCurrentKey(), 37);
             EXPECT_EQ(IO_GetLastKey(), 39);
             IO_OnKeyUp(37, 0);
         }},
        {"the first key released keeps the second current", [] {
             IO_OnKeyDown(37, 0, false);
             IO_OnKeyDown(39, 0, false);
             // Here the older key goes up, which must not disturb 39 as the current key.
             IO_OnKeyUp(37, 0);
         },
         [] {
             EXPECT_EQ(IO_GetCurrentKey(), 39);
             IO_OnKeyUp(39, 0);
         }},
        {"remap 65 to 66", [] {
             IO_Remap_Set(65, 66);
             IO_OnKeyDown(65, 0, false);
         },
         [] {
             EXPECT_EQ(Key(66), (KeySeen{1, 1, 0}));
             EXPECT_EQ(Key(65), (KeySeen{0, 0, 0}));
             EXPECT_EQ(IO_GetLastKey(), 66);
             // Released while the remap still stands, so that the release is translated as the
             // press was; resetting first would leave key 66 held.
             IO_OnKeyUp(65, 0);
             IO_Remap_Reset();
         }},
        {"left Shift is polled", [] { g_leftShiftDown = true; },
         [] {
             EXPECT_EQ(Key(160), (KeySeen{1, 1, 0}));
             g_leftShiftDown = false;
             IO_Update();
             EXPECT_EQ(Key(160), (KeySeen{0, 0, 1}));
         }},
        {"typed text restarts at 1,023 characters", [] {
             // With 1,022 characters held, the b would be the 1,023rd, so the text starts again
             // with it and c follows, leaving "bc".
             TypeText(std::u32string(1022, U'a'));
             TypeText(U"bc");
         },
         [] {
             EXPECT_STREQ(IO_GetKeyboardString(), "bc");
             IO_SetKeyboardString("");
         }},
        {"backspace on empty text, codes below 32 and a character beyond the BMP", [] {
             // Neither code may add to the text: the backspace has nothing to remove, and 13 is
             // below 32.
             IO_OnChar(8);
             IO_OnChar(13);
             TypeText(U"h\U0001F600");
         },
         [] {
             // The text holds the last character as four UTF-8 bytes, while the last-character
             // query gives the whole code point.
             EXPECT_STREQ(IO_GetKeyboardString(), "h\xF0\x9F\x98\x80");
             EXPECT_EQ(IO_GetLastChar(), 0x1F600);
             IO_SetKeyboardString("");
         }},
        {"a click faster than a step is seen pressed and released", [] {
             IO_OnMouseDown(1, 10, 20);
             IO_OnMouseUp(1, 10, 20);
         },
         [] {
             EXPECT_EQ(Button(1), (KeySeen{0, 1, 1}));
             EXPECT_EQ(IO_GetLastButton(0), 1);
             // The current button is already back to 0, though the last button still remembers the
             // click.
             EXPECT_EQ(IO_GetMouseButton(0), 0);
         }},
        {"the wheel and the mouse position", [] {
             bool handled = false;
             IO_OnWheelDown(0, 0, 0, &handled);
             IO_OnMouseMove(-5, 7);
             EXPECT_TRUE(handled);
         },
         [] {
             EXPECT_EQ(IO_Wheel_Down(0), 1);
             EXPECT_EQ(IO_Wheel_Up(0), 0);
             EXPECT_EQ(GetDeviceMouseRawX(0), -5);
             EXPECT_EQ(GetDeviceMouseRawY(0), 7);
             IO_Update();
             // A wheel turn lasts one step and has no held state.
             EXPECT_EQ(IO_Wheel_Down(0), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.events();
        IO_Update();
        c.check();
        // Clears the pressed and released edges left by the check, such as those of a key it has
        // just let go.
        IO_Update();
    }
}

TEST_F(InputStateTest, TheQuestionsOfTheBuiltIns)
{
    // Key 0 asks whether no key is down and key 1 whether some key is, so the two answers swap
    // once 70 is held.
    EXPECT_TRUE(Keyboard_CheckKey(0));
    EXPECT_FALSE(Keyboard_CheckKey(1));
    EXPECT_TRUE(Keyboard_CheckPressed(0));
    IO_OnKeyDown(70, 0, false);
    IO_OnMouseDown(2, 0, 0);
    IO_Update();
    EXPECT_FALSE(Keyboard_CheckKey(0));
    EXPECT_TRUE(Keyboard_CheckKey(1));
    EXPECT_TRUE(Keyboard_CheckKey(70));
    // Codes past 255 answer false instead of reading beyond the key table.
    EXPECT_FALSE(Keyboard_CheckKey(256));
    EXPECT_FALSE(Keyboard_CheckPressed(300));
    // For the mouse, -1 asks for some button and 0 for none; button 2 is the one held on device 0.
    // Device 10 answers false.
    EXPECT_TRUE(Mouse_CheckButton(0, -1));
    EXPECT_FALSE(Mouse_CheckButton(0, 0));
    EXPECT_TRUE(Mouse_CheckButton(0, 2));
    EXPECT_FALSE(Mouse_CheckButton(0, 4));
    EXPECT_FALSE(Mouse_CheckButton(10, -1));
    // A key of 300 and a mouse button of 0 are both ignored by the setters, so the values from the
    // last step stay.
    IO_SetCurrentKey(300);
    EXPECT_EQ(IO_GetCurrentKey(), 70);
    IO_SetMouseButton(0, 0);
    EXPECT_EQ(IO_GetMouseButton(0), 2);
}

TEST_F(InputStateTest, AVirtualButtonIsPressedThenDownThenReleased)
{
    const int32_t handle = VirtualButton_Add(0, 0, 50, 50, 90);
    ASSERT_EQ(handle, 1);
    IO_OnMouseMove(10, 10);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    // Unlike a real key, which reads down and pressed together in its first step, a virtual
    // button's key is only pressed at first.
    EXPECT_EQ(Key(90), (KeySeen{0, 1, 0}));
    // The record is moved on by hand, as no further pointer event is sent to do it.
    PointerRecords[0].state = kPointerDown; // still touched
    IO_Update();
    EXPECT_EQ(Key(90), (KeySeen{1, 0, 0}));
    IO_OnMouseUp(1, 10, 10);
    IO_Update();
    EXPECT_EQ(Key(90), (KeySeen{0, 0, 1}));
}

TEST_F(InputStateTest, TheThirtyThirdButtonIsNeverPressed)
{
    // These 32 take handles 1 to 32 and lie far from the pointer. The next button lies under the
    // pointer just as in the test above, so its place in the table is what keeps its key from
    // being pressed.
    for (int32_t i = 0; i < 32; ++i)
        VirtualButton_Add(1000, 1000, 1, 1, 0);
    ASSERT_EQ(VirtualButton_Add(0, 0, 50, 50, 91), 33);
    IO_OnMouseMove(10, 10);
    IO_OnMouseDown(1, 10, 10);
    IO_Update();
    EXPECT_EQ(Key(91), (KeySeen{0, 0, 0}));
}

// A byte buffer with the typed writes the save uses.
class ByteBuffer : public IBuffer {
public:
    // Type 4 takes two bytes and other types four, lowest byte first: 851 is stored as 53 03 00 00
    // in hexadecimal.
    int32_t Write(int32_t type, const ScriptValue* value) override
    {
        const auto v = static_cast<int32_t>(value->real);
        const int n = type == 4 ? 2 : 4;
        for (int i = 0; i < n; ++i)
            bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
        return 0;
    }
    int32_t Read(int32_t type, ScriptValue* out) override
    {
        const size_t n = type == 4 ? 2 : 4;
        // A read that does not fit fails before the position moves, leaving -3 in the output.
        if (at + n > bytes.size()) {
            SetReal(out, -3);
            return -1;
        }
        uint32_t u = 0;
        for (size_t i = 0; i < n; ++i)
            u |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
        at += n;
        // The two-byte form is read as signed, so bytes FF FF give -1 and not 65535.
        SetReal(out, n == 2 ? static_cast<int16_t>(u) : static_cast<int32_t>(u));
        return 0;
    }
    int64_t BytesLeft() const override { return static_cast<int64_t>(bytes.size() - at); }
    std::vector<uint8_t> bytes;
    size_t at = 0;
};

TEST_F(InputStateTest, TheSaveHoldsTheButtonTableAndRefusesOtherVersionsAndCounts)
{
    VirtualButton_Add(1, 2, 3, 4, 65);
    ByteBuffer saved;
    IO_SaveState(&saved);
    // Two four-byte words come first, then 128 entries of 44 bytes: 5,640 bytes in all.
    EXPECT_EQ(saved.bytes.size(), 8u + 128u * 44u);
    VirtualButtons_ClearAll();
    EXPECT_TRUE(IO_LoadState(&saved));
    EXPECT_EQ(VirtualButton_Get(0)->key, 65);
    // The table keeps edges, not sizes: top 2 plus height 4 gives bottom 6.
    EXPECT_EQ(VirtualButton_Get(0)->bottom, 6);

    // The first round puts 851 over the version at byte 0, the second puts 129 over the count at
    // byte 4, one more than the table holds.
    for (int32_t badWord : {0, 1}) {
        ByteBuffer bad;
        bad.bytes = saved.bytes;
        const int32_t value = badWord == 0 ? 851 : 129;
        std::memcpy(bad.bytes.data() + 4 * badWord, &value, 4);
        VirtualButtons_ClearAll();
        // A marker in the slot where the save has key 65: if a refused load had written anything
        // there, 70 would be gone.
        VirtualButton_Add(9, 9, 9, 9, 70);
        EXPECT_FALSE(IO_LoadState(&bad)) << value;
        EXPECT_EQ(VirtualButton_Get(0)->key, 70) << value;
    }
    ByteBuffer shortBuffer;
    // After the 8-byte head, 92 bytes hold two whole entries and 4 bytes of a third. Entry 0 could
    // thus be read in full, and key 70 survives only if the load replaces the table after reading
    // all of it.
    shortBuffer.bytes.assign(saved.bytes.begin(), saved.bytes.begin() + 100);
    EXPECT_FALSE(IO_LoadState(&shortBuffer));
    EXPECT_EQ(VirtualButton_Get(0)->key, 70);
}

// The virtual_key_* built-ins: handles are slot + 1, a freed slot is reused first,
// show and hide touch only the shown bit, and a handle outside 1..128 raises the
// non-fatal error and changes nothing.
TEST_F(InputStateTest, TheVirtualKeyBuiltInsWorkOnTheTable)
{
    Code_Function_Free();
    RegisterVirtualKeyBuiltins();
    const bool headless = RunnerHeadless;
    RunnerHeadless = true; // the report goes to standard error, no dialog
    // Calls a built-in by name with number arguments. The result starts as undefined, which shows
    // when a function returns nothing, and the error flag is cleared first, so it tells about this
    // call alone.
    auto call = [](const char* name, std::vector<double> numbers) {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> args(numbers.size());
        for (size_t i = 0; i < numbers.size(); ++i)
            SetReal(&args[i], numbers[i]);
        ScriptValue result;
        SetUndefined(&result);
        ErrorState.errorOccurred = false;
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        return result;
    };
    EXPECT_EQ(call("virtual_key_add", {1, 2, 3, 4, 65}).real, 1);
    EXPECT_EQ(call("Qozo_AddVirtualKey", {5, 6, 7, 8, 66}).real, 2);
    // A new key is in use but hidden until it is shown.
    EXPECT_EQ(VirtualButton_Get(1)->flags, kVirtualButtonInUse);
    EXPECT_EQ(VirtualButton_Get(1)->right, 12);
    EXPECT_EQ(call("virtual_key_show", {2}).kind, VALUE_UNDEFINED);
    EXPECT_EQ(VirtualButton_Get(1)->flags, kVirtualButtonInUse | kVirtualButtonVisible);
    call("Qozo_HideVirtualKey", {2});
    EXPECT_EQ(VirtualButton_Get(1)->flags, kVirtualButtonInUse);
    call("Qozo_ShowVirtualKey", {1});
    call("virtual_key_delete", {1});
    // Key 1 was shown just before, so deleting must clear the shown bit along with the in-use bit.
    EXPECT_EQ(VirtualButton_Get(0)->flags, 0);
    EXPECT_EQ(call("virtual_key_add", {0, 0, 1, 1, 67}).real, 1);
    for (const char* name : {"virtual_key_show", "virtual_key_hide", "virtual_key_delete", "Qozo_DeleteVirtualKey"}) {
        for (double handle : {0.0, -1.0, 129.0}) {
            call(name, {handle});
            EXPECT_TRUE(ErrorState.errorOccurred) << name << " " << handle;
            ASSERT_NE(ErrorState.lastError, nullptr);
            EXPECT_NE(std::string(ErrorState.lastError->text).find("Illegal virtual key handle"), std::string::npos);
        }
    }
    // Twelve refused calls, four names with three handles, have left both keys as they were.
    EXPECT_EQ(VirtualButton_Get(0)->flags, kVirtualButtonInUse);
    EXPECT_EQ(VirtualButton_Get(1)->flags, kVirtualButtonInUse);
    // The highest valid handle, slot 127. Showing does not require the slot to be in use, so it
    // ends with the shown bit alone.
    call("virtual_key_show", {128});
    EXPECT_FALSE(ErrorState.errorOccurred);
    EXPECT_EQ(VirtualButton_Get(127)->flags, kVirtualButtonVisible); // not in use: never drawn
    // Slots 0 and 1 are taken, so this fills 2 to 126 and leaves only slot 127.
    for (int32_t slot = 2; slot < kVirtualButtonCount - 1; ++slot)
        call("virtual_key_add", {0, 0, 1, 1, 68});
    EXPECT_EQ(call("virtual_key_add", {0, 0, 1, 1, 68}).real, -1); // 128 is shown, not free
    RunnerHeadless = headless;
    // The string has to be released before the structure is overwritten, which drops the pointer
    // to it.
    ReleaseRefString(ErrorState.lastError);
    ErrorState = RuntimeErrorState{};
    Code_Function_Free();
}

} // namespace

namespace {

// Adds the input variables to the running input state and reaches them through their table
// entries, as a script's reads and writes would. The helpers pass no instance and no array index.
class InputVariablesTest : public InputStateTest {
protected:
    void SetUp() override
    {
        InputStateTest::SetUp();
        // The group is installed before the table is built, so that the build includes it;
        // TearDown undoes the two in reverse.
        BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, &RegisterInputVariables);
        InitBuiltinVariables();
    }
    void TearDown() override
    {
        ClearBuiltinVariables();
        BuiltinVariableGroup_Install(BuiltinVariableGroup::Input, nullptr);
        InputStateTest::TearDown();
    }
    static const BuiltinVariableEntry* Entry(const char* name)
    {
        return BuiltinVariable_Entry(FindBuiltinVariable(name));
    }
    static double GetNumber(const char* name)
    {
        ScriptValue out;
        Entry(name)->getter(nullptr, kArrayNoIndex, &out);
        return out.real;
    }
    static std::string GetText(const char* name)
    {
        ScriptValue out;
        Entry(name)->getter(nullptr, kArrayNoIndex, &out);
        // Copied out before the payload is freed, as the text belongs to the value.
        std::string text = out.kind == VALUE_STRING && out.str && out.str->text ? out.str->text : "";
        FreeValuePayload(&out);
        return text;
    }
    static void SetNumber(const char* name, double number)
    {
        ScriptValue value;
        SetReal(&value, number);
        Entry(name)->setter(nullptr, kArrayNoIndex, &value);
    }
    static void SetText(const char* name, const char* text)
    {
        ScriptValue value;
        MakeStringValue(&value, text);
        Entry(name)->setter(nullptr, kArrayNoIndex, &value);
        // The value is freed as soon as the setter returns, so a later read relies on what the
        // setter kept for itself.
        FreeValuePayload(&value);
    }
};

TEST_F(InputVariablesTest, TheKeyboardAndMouseVariablesReadAndWriteTheGameCopy)
{
    SetText("keyboard_string", "h\xC3\xA9llo");
    EXPECT_EQ(GetText("keyboard_string"), "h\xC3\xA9llo");
    // A number written to this text variable empties it and is not turned into "5".
    SetNumber("keyboard_string", 5);
    EXPECT_EQ(GetText("keyboard_string"), "");
    SetText("keyboard_lastchar", "Q");
    EXPECT_EQ(GetText("keyboard_lastchar"), "Q");
    SetNumber("keyboard_key", 65.5); // ties to even: 66
    EXPECT_EQ(GetNumber("keyboard_key"), 66);
    // Out of range, so the write is ignored and 66 stays.
    SetNumber("keyboard_key", 300);
    EXPECT_EQ(GetNumber("keyboard_key"), 66);
    SetNumber("mouse_button", 0);
    EXPECT_EQ(GetNumber("mouse_button"), 0);
    SetNumber("mouse_button", 2);
    EXPECT_EQ(GetNumber("mouse_button"), 2);
    IO_OnMouseMove(12, 34);
    IO_Update();
    EXPECT_EQ(GetNumber("mouse_x"), 12);
    EXPECT_EQ(GetNumber("mouse_y"), 34);
    EXPECT_GE(GetNumber("current_year"), 2024);
    EXPECT_GE(GetNumber("current_month"), 1);
    // A null setter is how the table marks a read-only variable.
    EXPECT_EQ(Entry("fps")->setter, nullptr);
}

} // namespace
