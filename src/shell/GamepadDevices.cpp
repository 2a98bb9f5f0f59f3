// Filling the pad slots from the platform: the standard positions (slots 0..3,
// scanned on device changes, polled each step) and the raw devices, which take
// pads from a pool of eight for slots 4..11 and may carry a mapping.
#include "Gamepad.h"

#include "CommandLine.h"
#include "GamepadMapping.h"
#include "GamepadPlatform.h"
#include "Window.h"

#include "Console.h"
#include "GameHeader.h"

#include <algorithm>

// Moves controller state from the platform into Gamepad objects. DInput_CreatePadPool makes the
// raw-device pads; DInput_Init opens the devices and leads to Gamepads_Init, which builds the slot
// table, hands out pads and scans the standard positions. After that Gamepads_Poll reads both
// kinds, while the two rescans follow devices that come and go. The pads are owned by g_standard
// and g_pool; the slot table, the free stack and the device records only point at them. Entries of
// the platform table may be null and are tested before each call.
GamepadPlatformTable GamepadPlatform;

namespace {

constexpr int32_t kStandardButtons = 16;
constexpr int32_t kStandardAxes = 4;
constexpr uint64_t kFeatureGamepads = 4; // bit 2 of the header's feature mask
constexpr uint32_t kDeviceUnplugged = 0x80040209u;

// Copied between lists; pad points at a pool pad and is not owned. DInput_AssignPads and
// DInput_Rescan keep only records that have one, and DInput_Poll relies on that, using it without
// a null check.
struct DInputDevice {
    RawDeviceInfo info;
    RawDeviceCaps caps;
    Gamepad* pad = nullptr;
};

Gamepad* g_standard[kStandardPadSlots] = {};
std::vector<Gamepad*> g_pool;     // in creation order: slots 4, 5, ...
std::vector<Gamepad*> g_freePads; // a stack, its top at the back
std::vector<DInputDevice> g_devices;
bool g_dinputLoaded = false;
bool g_xinputLoaded = false;
bool g_reportedMissing = false;

bool StandardPadsInUse()
{
    // Support may have started while the game's header leaves gamepads off; then nothing is
    // scanned or polled, though XInput_IsLoaded still says true.
    return g_xinputLoaded && (GameHeader.featureMask & kFeatureGamepads);
}

void UpdatePlatform()
{
    if (GamepadPlatform.update)
        GamepadPlatform.update();
}

bool ReadPad(int32_t position, StandardPadState* state)
{
    return GamepadPlatform.padState && GamepadPlatform.padState(position, state);
}

const char* SubTypeName(int32_t subType)
{
    switch (subType) {
    case kPadSubTypeGamepad: return "XInput STANDARD GAMEPAD";
    case kPadSubTypeWheel: return "XInput WHEEL";
    case kPadSubTypeArcadeStick: return "XInput ARCADE STICK";
    case kPadSubTypeFlightStick: return "XInput FLIGHT STICK";
    case kPadSubTypeDancePad: return "XInput DANCE PAD";
    case 6:
    case 7:
    case 11: return "XInput GUITAR";
    case kPadSubTypeDrumKit: return "XInput DRUM KIT";
    case kPadSubTypeArcadePad: return "XInput ARCADE PAD";
    default: return "XInput device";
    }
}

void ClosePlatformDevice(int64_t id)
{
    if (GamepadPlatform.closeDevice)
        GamepadPlatform.closeDevice(id);
}

bool OpenPlatformDevice(DInputDevice* device)
{
    if (GamepadPlatform.openDevice && GamepadPlatform.openDevice(device->info.id, &device->caps))
        return true;
    // A failed open is closed here, so callers must not close the device again.
    ClosePlatformDevice(device->info.id);
    return false;
}

bool ListPlatformDevices(std::vector<RawDeviceInfo>* found)
{
    // A negative count means failure. Zero is a valid answer, and a rescan then drops the known
    // devices.
    return GamepadPlatform.listDevices && GamepadPlatform.listDevices(found) >= 0;
}

// A pad from the pool with the device's GUID, mapping and name; false when the
// pool is empty.
bool GivePad(DInputDevice* device)
{
    if (g_freePads.empty())
        return false;
    Gamepad* pad = g_freePads.back();
    g_freePads.pop_back();
    // The GUID comes first: it finds the mapping whose name, if there is one, replaces the product
    // name.
    pad->SetGUID(device->info.productGuid);
    pad->SetDescription(pad->mapping ? pad->mapping->name : device->info.productName);
    device->pad = pad;
    return true;
}

void TakePadBack(DInputDevice* device)
{
    Gamepad* pad = device->pad;
    if (!pad)
        return;
    // Clears the values and, if the pad was connected, raises the lost event. The pad stays in its
    // slot; pushed on top of the stack, it is the next one given out.
    pad->SetConnected(false);
    pad->SetDescription("");
    pad->ClearGUID();
    g_freePads.push_back(pad);
    device->pad = nullptr;
}

void ReadStandardPad(Gamepad* pad, const StandardPadState& state)
{
    float buttons[kStandardButtons];
    for (int32_t i = 0; i < kStandardButtons; ++i)
        buttons[i] = (state.buttons >> i) & 1 ? 1.0f : 0.0f;
    // The analogue triggers overwrite on/off bits 10 and 11, the buttons that 32775 and 32776
    // translate to. A reading of 128 gives 0.5, just enough for the default threshold; 255 gives
    // about 0.996.
    buttons[10] = state.leftTrigger / 256.0f;
    buttons[11] = state.rightTrigger / 256.0f;
    const float axes[kStandardAxes] = {state.leftX / 32768.0f, state.leftY / 32768.0f, state.rightX / 32768.0f,
                                       state.rightY / 32768.0f};
    pad->Update(buttons, axes);
}

uint16_t MotorSpeed(float vibration)
{
    // Clamped first, because converting a float outside the 16-bit range is undefined. 0.5 gives
    // 32767.5, cut to 32767.
    const float v = std::clamp(vibration, 0.0f, 1.0f);
    return static_cast<uint16_t>(v * 65535.0f);
}

} // namespace

void XInput_Load()
{
    g_reportedMissing = false;
    g_xinputLoaded = GamepadPlatform.padsStart && GamepadPlatform.padsStart();
}

bool XInput_IsLoaded()
{
    return g_xinputLoaded;
}

void XInput_ReportMissing()
{
    if (g_reportedMissing)
        return;
    g_reportedMissing = true;
    OutputConsole->Output("!!!!! %s not found. Gamepad support disabled", "SDL game controller support");
}

void XInput_Rescan()
{
    if (!StandardPadsInUse())
        return;
    UpdatePlatform();
    if (GamepadPlatform.padsRefresh)
        GamepadPlatform.padsRefresh();
    for (int32_t position = 0; position < kStandardPadSlots; ++position) {
        Gamepad* pad = Gamepads_Slot(position);
        if (!pad)
            continue;
        StandardPadState state;
        // A failed read counts as no pad. For a pad already disconnected, SetConnected(false) only
        // resets it and raises no second event; a pad already connected that still reads is left
        // alone.
        if (!ReadPad(position, &state)) {
            if (pad->connected)
                pad->SetDescription("");
            pad->SetConnected(false);
        } else if (!pad->connected) {
            pad->SetConnected(true);
            pad->SetDescription(SubTypeName(GamepadPlatform.padSubType ? GamepadPlatform.padSubType(position) : 0));
        }
    }
}

void XInput_Poll()
{
    if (!StandardPadsInUse())
        return;
    for (int32_t position = 0; position < kStandardPadSlots; ++position) {
        Gamepad* pad = Gamepads_Slot(position);
        // The poll only notices losses; a newly plugged pad waits for XInput_Rescan.
        if (!pad || !pad->connected)
            continue;
        StandardPadState state;
        if (!ReadPad(position, &state)) {
            pad->SetDescription("");
            pad->SetConnected(false);
            continue;
        }
        ReadStandardPad(pad, state);
        // Sent again at each poll, so a speed set by a script holds until the script sets another.
        if (GamepadPlatform.padRumble)
            GamepadPlatform.padRumble(position, MotorSpeed(pad->vibrationLeft), MotorSpeed(pad->vibrationRight));
    }
}

void DInput_CreatePadPool()
{
    // A window made again (a restart without the input end) starts afresh.
    if (!g_pool.empty() || Gamepads_Count() > 0)
        Gamepads_Shutdown();
    for (int32_t i = 0; i < kDevicePadPool; ++i)
        g_pool.push_back(new Gamepad(kRawDeviceButtons, kRawDeviceAxes));
    // Reversed so that the first pool pad is on top: the first device gets slot 4, the second slot
    // 5.
    g_freePads.assign(g_pool.rbegin(), g_pool.rend());
}

void DInput_Init()
{
    // Here the table has just slots 0 to 3. When the platform's own start fails instead, slots 4
    // to 11 still exist, with pads that stay disconnected.
    if (Shell.noDirectInput) {
        Gamepads_Init(0);
        return;
    }
    if (!GamepadPlatform.devicesStart || !GamepadPlatform.devicesStart()) {
        Gamepads_Init(kDevicePadPool);
        return;
    }
    std::vector<RawDeviceInfo> found;
    if (!ListPlatformDevices(&found))
        return;
    g_dinputLoaded = true;
    for (const RawDeviceInfo& info : found) {
        DInputDevice device;
        device.info = info;
        if (OpenPlatformDevice(&device))
            g_devices.push_back(device);
    }
    Gamepads_Init(kDevicePadPool);
}

void DInput_AssignPads()
{
    int32_t given = 0;
    for (DInputDevice& device : g_devices)
        if (given < kDevicePadPool && GivePad(&device))
            ++given;
    // A device left without a pad is found again at the next rescan.
    for (auto it = g_devices.begin(); it != g_devices.end();) {
        // erase returns the next position, so the iterator is advanced only in this branch.
        if (it->pad) {
            ++it;
        } else {
            ClosePlatformDevice(it->info.id);
            it = g_devices.erase(it);
        }
    }
}

void Gamepads_Init(int32_t devicePads)
{
    // The table is sized first, because Gamepads_SetSlot ignores a slot outside it. The scan of
    // the standard pads comes last, because connecting a pad reports the slot it sits in.
    Gamepads_Resize(kStandardPadSlots + devicePads);
    for (int32_t i = 0; i < kStandardPadSlots; ++i) {
        delete g_standard[i];
        g_standard[i] = new Gamepad(kStandardButtons, kStandardAxes);
        Gamepads_SetSlot(i, g_standard[i]);
    }
    for (int32_t i = 0; i < devicePads && i < static_cast<int32_t>(g_pool.size()); ++i)
        Gamepads_SetSlot(kStandardPadSlots + i, g_pool[i]);
    DInput_AssignPads();
    XInput_Rescan();
}

void DInput_Rescan()
{
    std::vector<RawDeviceInfo> found;
    if (!g_dinputLoaded || !ListPlatformDevices(&found))
        return;
    // Known devices move from g_devices to kept with their pads and so keep their slots; what
    // remains in g_devices is gone. New devices take pads before those of the gone ones return:
    // with slots 4 and 5 first given out, a device replacing the one on 5 gets slot 6. If no pad
    // is free it is closed and tried again at the next rescan.
    std::vector<DInputDevice> kept;
    for (const RawDeviceInfo& info : found) {
        auto known = std::find_if(g_devices.begin(), g_devices.end(),
                                  [&](const DInputDevice& d) { return d.info.id == info.id; });
        if (known != g_devices.end()) {
            // Copied before the erase, which invalidates known.
            kept.push_back(*known);
            g_devices.erase(known);
            continue;
        }
        DInputDevice device;
        device.info = info;
        if (!OpenPlatformDevice(&device))
            continue;
        if (GivePad(&device))
            kept.push_back(device);
        else
            ClosePlatformDevice(info.id);
    }
    for (DInputDevice& gone : g_devices) {
        TakePadBack(&gone);
        ClosePlatformDevice(gone.info.id);
    }
    g_devices = std::move(kept);
}

void DInput_Poll()
{
    if (!g_dinputLoaded || !GamepadPlatform.readDevice)
        return;
    for (DInputDevice& device : g_devices) {
        Gamepad* pad = device.pad;
        RawDeviceState state;
        const RawDeviceRead read = GamepadPlatform.readDevice(device.info.id, &state);
        // Denied leaves the pad as it is, with its last values and connection state.
        if (read == RawDeviceRead::Denied)
            continue;
        // The record and its pad stay, so a later good read reconnects the same slot; giving the
        // pad back is left to DInput_Rescan.
        if (read == RawDeviceRead::Lost) {
            pad->SetConnected(false);
            DebugConsole->Output("Lost device -> %s - %08x\n", device.info.instanceName.c_str(), kDeviceUnplugged);
            continue;
        }
        const RawDeviceCaps& caps = device.caps;
        // caps.buttons must not exceed kRawDeviceButtons, the size of this array; entries past the
        // count stay unset and must not be read.
        float buttons[kRawDeviceButtons];
        for (int32_t i = 0; i < caps.buttons; ++i)
            buttons[i] = state.buttons[i] ? 1.0f : 0.0f;
        if (!pad->mapping) {
            pad->Resize(caps.buttons, caps.axes, caps.hats);
            pad->Update(buttons, state.axes, state.hats);
        } else {
            DInput_ApplyMapping(pad, pad->mapping, state.axes, caps.axes, buttons, caps.buttons, state.hats,
                                caps.hats);
        }
        // A newly assigned pad connects here, at its first good read, and the values are already
        // in place when the event is made.
        pad->SetConnected(true);
    }
}

void DInput_Shutdown()
{
    for (DInputDevice& device : g_devices)
        ClosePlatformDevice(device.info.id);
    g_devices.clear();
    g_dinputLoaded = false;
}

// Without focus the pads keep their last values and no motor speeds are sent. With it, the
// platform is updated before either reader runs, so both see the same fresh state.
void Gamepads_Poll()
{
    // The pads belong to the game only while its window has the focus.
    if (!Window_HasFocus())
        return;
    UpdatePlatform();
    if (!Shell.noDirectInput)
        DInput_Poll();
    XInput_Poll();
}

void Gamepads_Shutdown()
{
    // Device records and slot table let go of the pads before they are deleted, so no lookup can
    // return a freed one. No lost events are raised. The standard pointers are nulled because
    // Gamepads_Init deletes what it finds there.
    DInput_Shutdown();
    Gamepads_Resize(0);
    for (Gamepad*& pad : g_standard) {
        delete pad;
        pad = nullptr;
    }
    for (Gamepad* pad : g_pool)
        delete pad;
    g_pool.clear();
    g_freePads.clear();
}

namespace {

// Borrows the arrays for one DInput_ApplyMapping call. The used flags record raw controls already
// given out, so that they are not appended a second time.
struct RawValues {
    const float* axes;
    int32_t axisCount;
    const float* buttons;
    int32_t buttonCount;
    const uint32_t* hats;
    int32_t hatCount;
    std::vector<bool> usedAxes, usedButtons;
};

float RawAxis(RawValues& raw, int32_t index, bool mark)
{
    if (index < 0 || index >= raw.axisCount)
        return 0.0f;
    if (mark)
        raw.usedAxes[index] = true;
    return raw.axes[index];
}

float RawButton(RawValues& raw, int32_t index, bool mark)
{
    if (index < 0 || index >= raw.buttonCount)
        return 0.0f;
    if (mark)
        raw.usedButtons[index] = true;
    return raw.buttons[index];
}

float RawHat(const RawValues& raw, const MappingBinding& b)
{
    if (b.index < 0 || b.index >= raw.hatCount)
        return 0.0f;
    // Any shared bit counts: hat value 3 with mask 1 reads 1.
    return (raw.hats[b.index] & static_cast<uint32_t>(b.hatMask)) != 0 ? 1.0f : 0.0f;
}

// An axis is moved from -1..1 to 0..1, so -1 reads 0 and 0 reads 0.5. It is not marked as used
// here, so it can also appear among the extra axes. An unset element gives 0, which keeps the
// later buttons at their indexes.
float ElementAsButton(RawValues& raw, const MappingBinding& b)
{
    switch (b.kind) {
    case MappingKind::Button: return RawButton(raw, b.index, true);
    case MappingKind::Axis: return (RawAxis(raw, b.index, false) + 1.0f) / 2.0f;
    case MappingKind::Hat: return RawHat(raw, b);
    case MappingKind::Unset: break;
    }
    return 0.0f;
}

// The mirror case: a button bound to an axis gives its own value and is not marked, so it can stay
// among the extra buttons too.
float ElementAsAxis(RawValues& raw, const MappingBinding& b)
{
    switch (b.kind) {
    case MappingKind::Axis: return RawAxis(raw, b.index, true);
    case MappingKind::Button: return RawButton(raw, b.index, false);
    case MappingKind::Hat: return RawHat(raw, b);
    case MappingKind::Unset: break;
    }
    return 0.0f;
}

} // namespace

void DInput_ApplyMapping(Gamepad* pad, const GamepadMapping* mapping, const float* axes, int32_t rawAxes,
                         const float* buttons, int32_t rawButtons, const uint32_t* hats, int32_t rawHats)
{
    RawValues raw{axes, rawAxes, buttons, rawButtons, hats, rawHats, {}, {}};
    raw.usedAxes.assign(rawAxes > 0 ? rawAxes : 0, false);
    raw.usedButtons.assign(rawButtons > 0 ? rawButtons : 0, false);
    std::vector<float> outButtons;
    for (int32_t e = kMapA; e <= kMapDpRight; ++e)
        outButtons.push_back(ElementAsButton(raw, mapping->elements[e]));
    outButtons.push_back(ElementAsButton(raw, mapping->elements[kMapBack]));
    std::vector<float> outAxes;
    for (int32_t e = kMapLeftX; e <= kMapRightY; ++e)
        outAxes.push_back(ElementAsAxis(raw, mapping->elements[e]));
    // The flags are complete only after both element passes. With six raw axes, four bound to the
    // sticks and two to buttons, those two come out again as axes 4 and 5.
    for (int32_t i = 0; i < rawButtons; ++i)
        if (!raw.usedButtons[i])
            outButtons.push_back(buttons[i]);
    for (int32_t i = 0; i < rawAxes; ++i)
        if (!raw.usedAxes[i])
            outAxes.push_back(axes[i]);
    // Sized before Update, which copies by the pad's own counts. Hats are not passed to either
    // call, so the pad's hat count stays and its hat values do not change.
    pad->Resize(static_cast<int32_t>(outButtons.size()), static_cast<int32_t>(outAxes.size()));
    pad->Update(outButtons.data(), outAxes.data());
}
