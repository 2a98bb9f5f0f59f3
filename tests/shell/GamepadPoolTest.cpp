// The raw-device slots over a scripted platform: the pool's order and reuse, a
// database mapping taken at assignment, lost and refused reads, the slot counts
// of each start-up failure, and the report of missing standard pad support.
#include "CommandLine.h"
#include "Gamepad.h"
#include "GamepadBuiltins.h"
#include "GamepadMapping.h"
#include "GamepadPlatform.h"
#include "Window.h"

#include "AsyncRequests.h"
#include "CodeFunction.h"
#include "FileAreas.h"
#include "GameHeader.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One scripted device. The fake platform returns info when devices are listed, caps when one is
// opened, and state with read as the outcome of each read, so a test steers what the pool sees
// next by writing to these fields.
struct FakeDevice {
    RawDeviceInfo info;
    RawDeviceCaps caps;
    RawDeviceState state;
    RawDeviceRead read = RawDeviceRead::Ok;
};

std::vector<FakeDevice> g_attached;
// Ids opened and not yet closed, one entry per open call. Opening a known device twice would show
// up here as an extra entry.
std::vector<int64_t> g_open;
bool g_listFails = false;
bool g_startFails = false;

// The pointer goes into g_attached, whose elements move when a device is plugged or unplugged, so
// the callbacks look the id up afresh each time instead of keeping it.
FakeDevice* Attached(int64_t id)
{
    for (FakeDevice& d : g_attached)
        if (d.info.id == id)
            return &d;
    return nullptr;
}

void InstallFake()
{
    GamepadPlatform = GamepadPlatformTable{};
    GamepadPlatform.devicesStart = [] { return !g_startFails; };
    // A failed listing returns -1, which differs from the 0 of a listing that works but finds no
    // devices.
    GamepadPlatform.listDevices = [](std::vector<RawDeviceInfo>* out) {
        if (g_listFails)
            return -1;
        for (const FakeDevice& d : g_attached)
            out->push_back(d.info);
        return static_cast<int32_t>(out->size());
    };
    GamepadPlatform.openDevice = [](int64_t id, RawDeviceCaps* caps) {
        const FakeDevice* d = Attached(id);
        if (!d)
            return false;
        g_open.push_back(id);
        *caps = d->caps;
        return true;
    };
    // An id that is no longer attached reads as Lost and leaves state untouched. For an attached
    // one the state is copied even when the scripted result is Denied or Lost, so the tests can
    // tell whether the pool ignores what came with a failed read.
    GamepadPlatform.readDevice = [](int64_t id, RawDeviceState* state) {
        const FakeDevice* d = Attached(id);
        if (!d)
            return RawDeviceRead::Lost;
        *state = d->state;
        return d->read;
    };
    // Closing removes every entry of the id, and an id that isn't open is no error.
    GamepadPlatform.closeDevice = [](int64_t id) { std::erase(g_open, id); };
}

class GamepadPoolTest : public testing::Test {
protected:
    void SetUp() override
    {
        g_attached.clear();
        g_open.clear();
        g_listFails = g_startFails = false;
        Shell.noDirectInput = false;
        // Polls read no raw device without the focus, so the tests need it set from the start.
        MainWindowInfo.focus = true;
        InstallFake();
        GamepadMappings_Free();
    }
    void TearDown() override
    {
        // The shutdown has to come while the fake table is still installed, because devices are
        // closed through closeDevice and g_open can only empty that way.
        Gamepads_Shutdown();
        EXPECT_TRUE(g_open.empty());
        GamepadPlatform = GamepadPlatformTable{};
        GamepadMappings_Free();
        // Drops the events a test queued without counting them, so they don't reach the next
        // test's Events().
        AsyncRequests_FreeAll();
        MainWindowInfo.focus = false;
    }
    // Only bytes 0 and 15 of the product GUID are set. First byte 1 gives the text "01", 28 zeros,
    // "ab". A push_back may move the other devices, so take references into g_attached only after
    // the last Plug.
    void Plug(int64_t id, const char* name, uint8_t guidFirstByte)
    {
        FakeDevice d;
        d.info.id = id;
        d.info.instanceName = d.info.productName = name;
        d.info.productGuid[0] = guidFirstByte;
        d.info.productGuid[15] = 0xAB;
        d.caps = {6, 2, 1};
        g_attached.push_back(d);
    }
    void Unplug(int64_t id)
    {
        std::erase_if(g_attached, [id](const FakeDevice& d) { return d.info.id == id; });
    }
    // The pool must exist before the devices are looked for. Once this returns the raw slots
    // already have their descriptions, before any poll.
    void Start()
    {
        DInput_CreatePadPool();
        DInput_Init();
    }
    // The pad each slot from 4 shows: its description, "-" for none.
    std::vector<std::string> Descriptions()
    {
        std::vector<std::string> out;
        // Slots 0 to 3 exist even when noDirectInput is set, so the raw devices start at 4.
        for (int32_t slot = 4; slot < Gamepads_Count(); ++slot)
            out.push_back(Gamepads_Slot(slot)->description.empty() ? "-" : Gamepads_Slot(slot)->description);
        return out;
    }
    int32_t Events()
    {
        int32_t n = 0;
        // Counts the whole request queue and then frees it, so each call reports just what was
        // queued since the one before.
        for (HTTP_REQ_CONTEXT* r = AsyncRequestHead; r; r = r->next)
            ++n;
        AsyncRequests_FreeAll();
        return n;
    }
};

TEST_F(GamepadPoolTest, DevicesTakeTheSlotsInOrderAndAFreedPadIsHandedOutNext)
{
    Plug(10, "First", 1);
    Plug(11, "Second", 2);
    Start();
    // 4 slots below the raw devices plus 8 raw ones.
    EXPECT_EQ(Gamepads_Count(), 12);
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"First", "Second", "-", "-", "-", "-", "-", "-"}));
    Gamepads_Poll();
    EXPECT_EQ(Events(), 2);
    EXPECT_TRUE(Gamepads_Slot(4)->connected);
    EXPECT_EQ(Gamepads_Slot(4)->guid, "01" + std::string(28, '0') + "ab");
    Unplug(10);
    DInput_Rescan();
    // The rescan alone queues the event for the lost device; no poll runs in between.
    EXPECT_EQ(Events(), 1);
    EXPECT_FALSE(Gamepads_Slot(4)->connected);
    EXPECT_EQ(Gamepads_Slot(4)->guid, "");
    Plug(12, "Third", 3);
    Plug(13, "Fourth", 4);
    DInput_Rescan();
    // Third gets slot 4, which First left free. Second still holds slot 5, so Fourth goes on to
    // slot 6.
    EXPECT_EQ(Descriptions(), (std::vector<std::string>{"Third", "Second", "Fourth", "-", "-", "-", "-", "-"}));
    // Known devices keep their pads; the open devices are exactly the attached ones.
    DInput_Rescan();
    EXPECT_EQ(Descriptions()[1], "Second");
    // Ids 11, 12 and 13. A device that stayed open after its unplugging, or was opened again by
    // the last rescan, would raise the count.
    EXPECT_EQ(g_open.size(), 3u);
}

TEST_F(GamepadPoolTest, ADatabaseMappingIsTakenAtAssignment)
{
    Plug(10, "Raw Name", 0x4c);
    // The id is in capitals here, while a pad shows its own in lower case; the mapping has to be
    // found all the same.
    const std::string guid = "4C" + std::string(28, '0') + "AB";
    const std::string text = guid + ",Mapped Name,a:b5,b:b4,dpup:h0.1,leftx:a1,\n";
    GamepadMappings_AddText(text.data(), text.size());
    Start();
    Gamepad* pad = Gamepads_Slot(4);
    EXPECT_EQ(pad->description, "Mapped Name");
    ASSERT_NE(pad->mapping, nullptr);
    FakeDevice& d = g_attached[0];
    d.state.buttons[5] = 1;
    // 9 is 8 + 1. The mapping's h0.1 asks for bit 1, so dpup counts as pressed although another
    // direction's bit is set too.
    d.state.hats[0] = 9;
    d.state.axes[1] = -0.5f;
    Gamepads_Poll();
    // The mapping names only four controls, yet the pad reports 21 buttons and 5 axes.
    EXPECT_EQ(pad->ButtonCount(), 17 + 4);
    EXPECT_EQ(pad->AxisCount(), 4 + 1);
    // Raw button 5 arrives as button 0 through a:b5, the hat as button 12 through dpup, and raw
    // axis 1 as axis 0 through leftx.
    EXPECT_EQ(pad->ButtonValue(0), 1.0f);
    EXPECT_EQ(pad->ButtonValue(12), 1.0f);
    EXPECT_EQ(pad->AxisValue(0), -0.5f);
    // A mapping added later reaches only devices assigned later.
    const std::string newer = guid + ",Newer,a:b0,\n";
    GamepadMappings_AddText(newer.data(), newer.size());
    EXPECT_EQ(pad->mapping->name, "Mapped Name");
}

TEST_F(GamepadPoolTest, LostRefusedAndUnfocusedReads)
{
    Plug(10, "Stick", 1);
    Start();
    FakeDevice& d = g_attached[0];
    d.state.buttons[2] = 1;
    Gamepads_Poll();
    Gamepad* pad = Gamepads_Slot(4);
    EXPECT_EQ(pad->ButtonValue(2), 1.0f);
    // Throws away the events so far, so that the count after the loss covers the loss alone.
    Events();
    // Another program holds the device: the values stay.
    d.read = RawDeviceRead::Denied;
    d.state.buttons[2] = 0;
    Gamepads_Poll();
    EXPECT_EQ(pad->ButtonValue(2), 1.0f);
    // Without the focus nothing is read at all.
    d.read = RawDeviceRead::Ok;
    MainWindowInfo.focus = false;
    Gamepads_Poll();
    // The device now reads Ok with the button up, so a poll that did read would have turned the 1
    // into 0.
    EXPECT_EQ(pad->ButtonValue(2), 1.0f);
    MainWindowInfo.focus = true;
    Gamepads_Poll();
    EXPECT_EQ(pad->ButtonValue(2), 0.0f);
    // Pressed again so that the loss has a value of 1 to clear.
    d.state.buttons[2] = 1;
    Gamepads_Poll();
    d.read = RawDeviceRead::Lost;
    testing::internal::CaptureStdout();
    Gamepads_Poll();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Lost device -> Stick - 80040209\n");
    EXPECT_FALSE(pad->connected);
    EXPECT_EQ(pad->ButtonValue(2), 0.0f);
    EXPECT_EQ(Events(), 1);
    // It is read again on later steps.
    d.read = RawDeviceRead::Ok;
    // The lost device kept its slot, so a plain poll brings it back without a rescan.
    Gamepads_Poll();
    EXPECT_TRUE(pad->connected);
}

TEST_F(GamepadPoolTest, SlotCountsOfEachStart)
{
    struct Case {
        bool noDirectInput, startFails, listFails;
        int32_t count;
    };
    // Switched off, the raw devices add no slots and 4 remain. A failed start still gives all 12,
    // while a failed listing gives 0.
    const Case cases[] = {
        {false, false, false, 12}, {true, false, false, 4}, {false, true, false, 12}, {false, false, true, 0},
    };
    Plug(10, "Stick", 1);
    for (const Case& c : cases) {
        Shell.noDirectInput = c.noDirectInput;
        g_startFails = c.startFails;
        g_listFails = c.listFails;
        testing::internal::CaptureStdout();
        Start();
        EXPECT_EQ(Gamepads_Count(), c.count) << c.noDirectInput << c.startFails << c.listFails;
        // Each case needs a fresh pool, so the shutdown is inside the loop. TearDown then runs it
        // once more on a pool already shut down.
        Gamepads_Shutdown();
        testing::internal::GetCapturedStdout();
    }
    Shell.noDirectInput = false;
}

TEST_F(GamepadPoolTest, MissingStandardPadSupportIsReportedOnce)
{
    FileAreas_SetSavePrePend(::testing::TempDir().c_str());
    Code_Function_Free();
    testing::internal::CaptureStdout();
    GamepadFunctions_Register();
    Start();
    testing::internal::GetCapturedStdout();
    // The message is expected only where the standard pad library isn't loaded, so this is checked
    // first.
    EXPECT_FALSE(XInput_IsLoaded());
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("gamepad_button_check", &id));
    ScriptValue args[2], result;
    SetReal(&args[0], 0);
    SetReal(&args[1], 32769);
    testing::internal::CaptureStdout();
    // Two calls against an expected text that holds the message once: the second call must print
    // nothing.
    for (int i = 0; i < 2; ++i)
        Code_Function_Entry(id).function(&result, nullptr, nullptr, 2, args);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!! SDL game controller support not found. Gamepad support disabled");
    EXPECT_EQ(result.real, 0);
    // The slots exist and stay disconnected.
    EXPECT_EQ(Gamepads_Count(), 12);
    EXPECT_FALSE(Gamepads_Slot(0)->connected);
    Code_Function_Free();
}

} // namespace
