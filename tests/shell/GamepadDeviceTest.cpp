// The pad slots on SDL's virtual joysticks, through the gamepad built-ins: a game
// controller in the first standard slot, a plain joystick in the first raw slot,
// their events, values, rumble, mappings, the focus rule and detaching.
#include "CommandLine.h"
#include "Gamepad.h"
#include "GamepadBuiltins.h"
#include "GamepadMapping.h"
#include "GamepadPlatform.h"
#include "SDLGamepads.h"
#include "Window.h"

#include "AsyncRequests.h"
#include "CodeFunction.h"
#include "FileAreas.h"
#include "GameHeader.h"
#include "JsonConvert.h"
#include "MemoryManager.h"
#include "QZObjectBase.h"
#include "RefString.h"
#include "ScriptValue.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Ids from 32769 up are gp_* constants, translated per kind of slot, while small numbers are raw
// indices. In a standard slot 32769 becomes button 12 and 32786 becomes axis 1 negated; in a raw
// slot they become button 0 and axis 1.
constexpr double kUp = 32786; // gp_axislv
constexpr double kFace1 = 32769;
constexpr double kShoulderLB = 32775;

// The motor speeds SDL asked of a virtual pad, as (low, high) pairs in call order.
struct RumbleLog {
    std::vector<std::pair<int, int>> calls;
};

// SDL passes back the userdata of the device's description, which Attach points at the fixture's
// log. Returning 0 reports success to SDL.
int SDLCALL Rumble(void* userdata, Uint16 low, Uint16 high)
{
    static_cast<RumbleLog*>(userdata)->calls.emplace_back(low, high);
    return 0;
}

// Runs the built-ins against SDL's virtual joysticks in this process. A test attaches devices,
// calls StartPads to have them scanned, changes their controls through Handle, and calls Step
// before reading values back with Call or Text. A device attached or detached after StartPads is
// noticed through Window_OnDeviceChange. SetUp and TearDown reset the global state the tests
// share.
class GamepadDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Keeps SDL from holding back joystick events for want of a focused window, so the focus
        // rule under test depends on MainWindowInfo.focus alone.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        // A mapping in the tester's own environment would otherwise join the database and could
        // change which slot a device gets.
        unsetenv("SDL_GAMECONTROLLERCONFIG");
        GameHeader.featureMask = ~uint64_t{0};
        // No mapping file: the start-up looks in an empty save area.
        FileAreas_SetSavePrePend(::testing::TempDir().c_str());
        Shell.noDirectInput = false;
        MainWindowInfo.focus = true;
        // The rescans a device change runs, as the shell's wiring installs them.
        DeviceRescan.xinput = &XInput_Rescan;
        DeviceRescan.dinput = &DInput_Rescan;
        SDLGamepads_Install();
        Code_Function_Free();
        GamepadFunctions_Register();
        // A fatal failure here makes gtest skip the test's body, which would mean nothing without
        // the standard pads.
        ASSERT_TRUE(XInput_IsLoaded());
    }
    void TearDown() override
    {
        // The pads are shut down before their devices are detached, and the back end is removed
        // only after that.
        Gamepads_Shutdown();
        // Later devices first: a detach moves the ones after it down.
        for (auto index = m_attached.rbegin(); index != m_attached.rend(); ++index)
            SDL_JoystickDetachVirtual(*index);
        SDLGamepads_Remove();
        GamepadMappings_Free();
        Code_Function_Free();
        AsyncRequests_FreeAll();
        MainWindowInfo.focus = false;
        DeviceRescan = DeviceRescanHooks{};
    }
    // Returns SDL's device index, which is valid only until an earlier device is detached. Devices
    // go into m_attached in order, for TearDown to detach.
    int Attach(SDL_JoystickType type, int axes, int buttons, int hats, const char* name)
    {
        SDL_VirtualJoystickDesc desc;
        // Zeroing leaves the callbacks that are not set null and both masks 0 for a plain
        // joystick. SDL refuses a description whose version field does not match.
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = static_cast<Uint16>(type);
        desc.naxes = static_cast<Uint16>(axes);
        desc.nbuttons = static_cast<Uint16>(buttons);
        desc.nhats = static_cast<Uint16>(hats);
        desc.name = name;
        desc.vendor_id = 0x1234;
        // A different product for each device, 0x5600 then 0x5601, so two devices in one test do
        // not share a GUID.
        desc.product_id = static_cast<Uint16>(0x5600 + m_attached.size());
        desc.userdata = &m_rumble;
        desc.Rumble = &Rumble;
        if (type == SDL_JOYSTICK_TYPE_GAMECONTROLLER) {
            // One bit for each control present: 0x7FFF is 15 buttons and 0x3F is 6 axes, matching
            // the counts the tests pass for a game controller.
            desc.button_mask = 0x7FFF;
            desc.axis_mask = 0x3F;
        }
        const int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        m_attached.push_back(index);
        return index;
    }
    // The runner's start: the pool, the raw devices and the first scan.
    void StartPads()
    {
        // The pool is made before the devices are looked for. Devices attached before this call
        // are found by this scan.
        DInput_CreatePadPool();
        DInput_Init();
    }
    // A device's values as the platform holds them (an open handle of ours, which
    // SDL shares with the back end's).
    SDL_Joystick* Handle(int index)
    {
        // Opening a device that is already open returns the same object and raises its reference
        // count, so each call here needs its own close, made by CloseHandles.
        SDL_Joystick* joystick = SDL_JoystickOpen(index);
        m_handles.push_back(joystick);
        return joystick;
    }
    // Called before a test detaches the device, so that the test's references are gone by then.
    // Emptying the list keeps a second call from closing a handle twice.
    void CloseHandles()
    {
        for (SDL_Joystick* j : m_handles)
            SDL_JoystickClose(j);
        m_handles.clear();
    }
    // Calls a built-in through the function table: the numbers become real arguments in order, and
    // the text, when there is one, the last argument. The arguments are released here after the
    // call; Call and Text release the result they read.
    ScriptValue CallValue(const char* name, std::vector<double> numbers, const char* text = nullptr)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        std::vector<ScriptValue> args(numbers.size() + (text ? 1 : 0));
        for (size_t i = 0; i < numbers.size(); ++i)
            SetReal(&args[i], numbers[i]);
        if (text)
            AssignCString(&args.back(), text);
        // Starts as undefined, so a built-in that writes no result still leaves a value that can
        // be inspected and released.
        ScriptValue result;
        SetUndefined(&result);
        Code_Function_Entry(id).function(&result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
        for (ScriptValue& arg : args)
            ReleaseValue(&arg);
        return result;
    }
    // Reads the real field whatever the kind of the result, so it suits only built-ins that return
    // numbers.
    double Call(const char* name, std::vector<double> numbers)
    {
        ScriptValue result = CallValue(name, std::move(numbers));
        const double value = result.real;
        ReleaseValue(&result);
        return value;
    }
    // Copies the string out before the result is released. A result that is not a string gives "",
    // so an expected "" does not tell the two apart.
    std::string Text(const char* name, std::vector<double> numbers, const char* text = nullptr)
    {
        ScriptValue result = CallValue(name, std::move(numbers), text);
        std::string out = ValueKindOf(&result) == VALUE_STRING && result.str ? result.str->text : "";
        ReleaseValue(&result);
        return out;
    }
    // The system events queued since the last call, as "<event_type> <pad_index>".
    std::vector<std::string> TakeEvents()
    {
        std::vector<std::string> events;
        // Each event is put at the front of the vector, so the answer runs in the reverse of the
        // list's order.
        for (HTTP_REQ_CONTEXT* r = AsyncRequestHead; r; r = r->next) {
            // userData is read as an AsyncPayload only for requests with this completion; for
            // others the cast below would be wrong.
            if (r->completion != &AsyncPayload_Complete)
                continue;
            const auto* payload = static_cast<const AsyncPayload*>(r->userData);
            if (payload->subtype != kAsyncEventSystem)
                continue;
            char* text = nullptr;
            EncodeDsMapAsJSON(payload->map, &text);
            const std::string json = text ? text : "";
            MEM_FREE(text);
            // The search relies on the encoder's exact spacing, a single blank after each colon.
            const size_t type = json.find("\"event_type\": \"");
            const size_t slot = json.find("\"pad_index\": ");
            if (type == std::string::npos || slot == std::string::npos) {
                // An event without either field is kept as its whole JSON, so it fails the
                // comparison visibly instead of vanishing.
                events.insert(events.begin(), json);
                continue;
            }
            // The offsets are the lengths of the search texts, 15 and 13. An event type of
            // "gamepad lost" with pad_index 4.0 becomes "gamepad lost 4", since atoi stops at the
            // point.
            const size_t typeStart = type + 15;
            events.insert(events.begin(), json.substr(typeStart, json.find('"', typeStart) - typeStart) + " " +
                                              std::to_string(std::atoi(json.c_str() + slot + 13)));
        }
        // Emptying the list is what makes the next call return only newer events.
        AsyncRequests_FreeAll();
        return events;
    }
    static std::string Event(const char* type, int slot)
    {
        return std::string(type) + " " + std::to_string(slot);
    }
    // One frame. SDL holds values set on a virtual device back until SDL_JoystickUpdate, so the
    // update must come before the poll. Pressed and released compare one poll with the one before,
    // so each Step also ends the previous edges.
    void Step()
    {
        SDL_JoystickUpdate();
        Gamepads_Poll();
    }

    // A test that detaches a device itself must take its entry out, or TearDown would detach that
    // index again.
    std::vector<int> m_attached;
    std::vector<SDL_Joystick*> m_handles;
    // SDL holds this address as the callback's userdata; the fixture outlives the devices because
    // TearDown detaches them first.
    RumbleLog m_rumble;
};

TEST_F(GamepadDeviceTest, AGameControllerIsTheFirstStandardPad)
{
    const int index = Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, "Virtual Pad");
    StartPads();
    // Slots, not devices: four standard ones and eight raw ones, with only one filled here.
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 12);
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1);
    EXPECT_EQ(Call("gamepad_is_connected", {4}), 0); // never listed again as a raw device
    EXPECT_EQ(Text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    EXPECT_EQ(Text("gamepad_get_guid", {0}), "none");
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad discovered", 0)});
    // The counts are the standard layout's, not the device's own 15 buttons and 6 axes. The
    // triggers are read as buttons, as the left one is below.
    EXPECT_EQ(Call("gamepad_button_count", {0}), 16);
    EXPECT_EQ(Call("gamepad_axis_count", {0}), 4);

    SDL_Joystick* pad = Handle(index);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_RIGHTX, 19661); // 0.6
    Step();
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 1);
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, kFace1}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {0, 12}), 1); // the raw index of A
    // A fully pressed trigger reads 255/256, about 0.996, rather than 1.
    EXPECT_NEAR(Call("gamepad_button_value", {0, kShoulderLB}), 255.0 / 256.0, 1e-6);
    EXPECT_EQ(Call("gamepad_button_check", {0, kShoulderLB}), 1);
    // Pushed up reads -1 through the vertical constant, as standard pads do.
    EXPECT_NEAR(Call("gamepad_axis_value", {0, kUp}), -1.0, 1e-4);
    // By raw index the same push up reads +1: the slot's vertical axis points the other way from
    // SDL's, and only the gp_* constant turns it back.
    EXPECT_NEAR(Call("gamepad_axis_value", {0, 1}), 1.0, 1e-4);
    EXPECT_EQ(Call("gamepad_set_axis_deadzone", {0, 0.2}), 0);
    // Past the dead zone the range is stretched back to 0..1: (0.6 - 0.2) / (1 - 0.2) = 0.5.
    EXPECT_NEAR(Call("gamepad_axis_value", {0, 32787}), 0.5, 1e-4);
    // Nothing changed between these two polls, so the button is still down but no longer newly
    // pressed.
    Step();
    EXPECT_EQ(Call("gamepad_button_check_pressed", {0, kFace1}), 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_RELEASED);
    Step();
    EXPECT_EQ(Call("gamepad_button_check_released", {0, kFace1}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 0);

    // Rumble: the motor speeds of the vibration, sent with the poll.
    EXPECT_EQ(Call("gamepad_set_vibration", {0, 0.5, 1}), 0);
    Step();
    ASSERT_FALSE(m_rumble.calls.empty());
    // Speeds are scaled to 65535 and cut to whole numbers: 0.5 gives 32767.5, sent as 32767. The
    // first motor is SDL's low-frequency one.
    EXPECT_EQ(m_rumble.calls.back(), std::make_pair(32767, 65535));

    // Without the focus the values stay as they were.
    MainWindowInfo.focus = false;
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_B, SDL_PRESSED);
    // SDL's own state does take the changes here; only the slot keeps its old values. That is why
    // a single Step after the focus returns shows both.
    Step();
    EXPECT_NEAR(Call("gamepad_axis_value", {0, kUp}), -1.0, 1e-4);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32770}), 0);
    MainWindowInfo.focus = true;
    Step();
    EXPECT_EQ(Call("gamepad_axis_value", {0, kUp}), 0);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32770}), 1);

    // Detached: the device change turns it lost, with its values zeroed.
    CloseHandles();
    SDL_JoystickDetachVirtual(index);
    // The test has detached its only device, so nothing is left for TearDown.
    m_attached.clear();
    // Runs the rescans installed in SetUp; the loss is reported without another poll.
    Window_OnDeviceChange();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad lost", 0)});
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 0);
    // This button was down when the pad went, so a 0 here shows that the values were cleared.
    EXPECT_EQ(Call("gamepad_button_value", {0, 32770}), 0);
    EXPECT_EQ(Text("gamepad_get_description", {0}), "");
}

TEST_F(GamepadDeviceTest, APlainJoystickIsTheFirstRawPad)
{
    // The game controller comes first to show that it takes a standard slot and leaves the first
    // raw slot to the stick.
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, "Virtual Pad");
    const int index = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 20, 1, "Plain Stick");
    StartPads();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad discovered", 0)});
    EXPECT_EQ(Text("gamepad_get_description", {4}), "Plain Stick");
    // 32 hex digits and the terminating null.
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    EXPECT_EQ(Text("gamepad_get_guid", {4}), guid);
    EXPECT_EQ(Text("gamepad_get_mapping", {4}), "no mapping");
    // A raw device turns connected at its first poll.
    EXPECT_EQ(Call("gamepad_is_connected", {4}), 0);
    SDL_Joystick* stick = Handle(index);
    // Left is 8 and down is 4, so the hat value read back below is 12.
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFTDOWN);
    SDL_JoystickSetVirtualButton(stick, 17, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(stick, 0, -32768);
    SDL_JoystickSetVirtualAxis(stick, 1, 32767);
    Step();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad discovered", 4)});
    EXPECT_EQ(Call("gamepad_is_connected", {4}), 1);
    EXPECT_EQ(Call("gamepad_hat_count", {4}), 1);
    EXPECT_EQ(Call("gamepad_hat_value", {4, 0}), 12);
    EXPECT_EQ(Call("gamepad_button_count", {4}), 20);
    EXPECT_EQ(Call("gamepad_axis_count", {4}), 2);
    EXPECT_EQ(Call("gamepad_button_check", {4, 17}), 1);
    // Both ends of the range reach a full unit, though -32768 and 32767 differ in size.
    EXPECT_EQ(Call("gamepad_axis_value", {4, 0}), -1);
    EXPECT_EQ(Call("gamepad_axis_value", {4, 1}), 1);
    EXPECT_EQ(Call("gamepad_axis_value", {4, kUp}), 1); // raw slots do not negate

    // The pad's own mapping: the standard order first, the d-pad's up from the hat.
    const std::string mapping = std::string(guid) + ",Mine,a:b17,b:b1,x:b2,y:b3,leftshoulder:b4,rightshoulder:b5,"
                                "guide:b6,start:b7,leftstick:b8,rightstick:b9,back:b10,dpdown:b11,dpup:h0.1,";
    CallValue("gamepad_test_mapping", {4}, mapping.c_str());
    Step();
    // 17 standard buttons come first, then the raw ones the mapping leaves unused. It uses 12 of
    // the 20 (b1 to b11 and b17), so 17 + 8 = 25.
    EXPECT_EQ(Call("gamepad_button_count", {4}), 25);
    // Raw button 17, held since before the mapping, now answers as the first face button.
    EXPECT_EQ(Call("gamepad_button_check", {4, kFace1}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {4, 32781}), 0); // gp_padu: down-left is no up
    // Left is 8 and up is 1, making 9, which contains the bit 1 that h0.1 asks for; the earlier 12
    // does not.
    SDL_JoystickSetVirtualHat(stick, 0, SDL_HAT_LEFTUP);
    Step();
    EXPECT_EQ(Call("gamepad_button_check", {4, 32781}), 1);
    EXPECT_EQ(Text("gamepad_get_mapping", {4}).rfind(std::string(guid) + ",Mine,platform:linux,a:b17,", 0), 0u);
    CallValue("gamepad_remove_mapping", {4});
    Step();
    EXPECT_EQ(Call("gamepad_button_count", {4}), 20);

    CloseHandles();
    SDL_JoystickDetachVirtual(index);
    // The stick was attached last, so its entry is the last; the game controller stays for
    // TearDown to detach.
    m_attached.pop_back();
    Window_OnDeviceChange();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad lost", 4)});
    EXPECT_EQ(Text("gamepad_get_guid", {4}), "none");
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1);
}

// A database mapping of this platform reaches SDL too, so a joystick it names is
// found as a standard pad, its controls where the mapping puts them.
TEST_F(GamepadDeviceTest, ADatabaseMappingMakesAJoystickAStandardPad)
{
    // Started with no device, so the joystick below is first seen by the rescan, when its mapping
    // is already known.
    StartPads();
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 12);
    const int index = Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, "Plain Stick");
    char guid[33];
    SDL_JoystickGetGUIDString(SDL_JoystickGetDeviceGUID(index), guid, sizeof guid);
    // The platform has to be the running one, since mappings of other platforms are not handed to
    // SDL.
    const std::string line = std::string(guid) + ",Named Stick,a:b3,b:b2,leftx:a1,platform:Linux,";
    CallValue("gamepad_add_hardware_mapping_from_string", {}, line.c_str());
    char* known = SDL_GameControllerMappingForGUID(SDL_JoystickGetDeviceGUID(index));
    ASSERT_NE(known, nullptr);
    EXPECT_EQ(std::string(known).rfind(std::string(guid) + ",Named Stick,", 0), 0u);
    // SDL allocates the returned text for the caller, who must free it with SDL_free.
    SDL_free(known);
    Window_OnDeviceChange();
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad discovered", 0)});
    EXPECT_EQ(Text("gamepad_get_description", {0}), "XInput STANDARD GAMEPAD");
    // The joystick fills only the standard slot and is not listed as a raw device as well.
    EXPECT_EQ(Text("gamepad_get_guid", {4}), "none");
    SDL_Joystick* stick = Handle(index);
    SDL_JoystickSetVirtualButton(stick, 3, SDL_PRESSED);
    SDL_JoystickSetVirtualAxis(stick, 1, -32768);
    Step();
    // The mapping puts a on raw button 3 and b on raw button 2, so only the first face button is
    // down. Likewise leftx is on raw axis 1, which makes the horizontal constant read -1.
    EXPECT_EQ(Call("gamepad_button_check", {0, kFace1}), 1);
    EXPECT_EQ(Call("gamepad_button_check", {0, 32770}), 0);
    EXPECT_EQ(Call("gamepad_axis_value", {0, 32785}), -1);
    CloseHandles();
}

TEST_F(GamepadDeviceTest, WithoutDirectInputOnlyTheStandardSlots)
{
    // Set before StartPads, so that the pool and the first scan already run without the raw slots.
    Shell.noDirectInput = true;
    // Attached first, yet the game controller still gets slot 0: the plain stick has no slot to go
    // to.
    Attach(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 4, 1, "Plain Stick");
    Attach(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 6, 15, 0, "Virtual Pad");
    StartPads();
    EXPECT_EQ(Call("gamepad_get_device_count", {}), 4);
    EXPECT_EQ(Call("gamepad_is_connected", {0}), 1);
    EXPECT_EQ(Call("gamepad_is_connected", {4}), 0);
    Window_OnDeviceChange();
    Step();
    // The rescan and the poll add nothing for the stick; the one event is the game controller's.
    EXPECT_EQ(TakeEvents(), std::vector<std::string>{Event("gamepad discovered", 0)});
    Shell.noDirectInput = false;
}

} // namespace
