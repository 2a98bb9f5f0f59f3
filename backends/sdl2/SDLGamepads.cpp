// The pads on SDL2: SDL's game controllers take the four standard positions in
// the order they are found at a refresh; every other SDL joystick is a raw
// device. A device stays on the side that took it until it is detached. SDL
// shares one open joystick per device, so the legacy joysticks, which open the
// first two devices themselves, read the same device without a second one.
#include "SDLGamepads.h"

#include "GamepadPlatform.h"

#include <SDL.h>
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// Long enough to bridge the steps between two polls; the poll sends the speeds
// again every step, and SDL only renews the time when they stay the same.
constexpr Uint32 kRumbleMilliseconds = 1000;

// Index is the pad position, and null marks a free one. Each open controller here is owned by this
// table: PadsRefresh closes it once it is detached, SDLGamepads_Remove closes the rest.
SDL_GameController* g_positions[4] = {};
// Open raw devices by SDL instance id, one open handle per id. SDL gives a device a new id when it
// is plugged in again, so an entry never comes to mean another device; a detached one stays until
// CloseDevice.
std::map<int64_t, SDL_Joystick*> g_devices;
// Each flag stands for one successful SDL_InitSubSystem, which SDL counts, and is paid back by one
// quit in SDLGamepads_Remove.
bool g_controllersStarted = false;
bool g_joysticksStarted = false;
// Mappings handed over before the controller support started.
std::vector<std::string> g_pendingMappings;

SDL_JoystickID InstanceOf(SDL_GameController* controller)
{
    return SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(controller));
}

// A detached controller still counts as held until the next PadsRefresh clears its position.
bool HeldAsPad(SDL_JoystickID id)
{
    for (SDL_GameController* c : g_positions)
        if (c && InstanceOf(c) == id)
            return true;
    return false;
}

// SDL opens devices by index, and indices shift as devices come and go, so the index is looked up
// from the lasting id just before an open. Returns -1 when the device has gone.
int DeviceIndexOf(int64_t id)
{
    for (int i = 0; i < SDL_NumJoysticks(); ++i)
        if (SDL_JoystickGetDeviceInstanceID(i) == id)
            return i;
    return -1;
}

void Update()
{
    // SDL_GameControllerUpdate updates the joysticks as well, so one call serves both sides when
    // both are started.
    if (g_controllersStarted)
        SDL_GameControllerUpdate();
    else if (g_joysticksStarted)
        SDL_JoystickUpdate();
}

bool PadsStart()
{
    if (g_controllersStarted)
        return true;
    // Without this hint SDL drops joystick input while no window of the program has the keyboard
    // focus.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0)
        return false;
    g_controllersStarted = true;
    // Queued mappings go in before any refresh can ask SDL_IsGameController, which answers by
    // them. When the start fails the queue is kept for the next try.
    for (const std::string& line : g_pendingMappings)
        SDL_GameControllerAddMapping(line.c_str());
    g_pendingMappings.clear();
    return true;
}

void PadsRefresh()
{
    if (!g_controllersStarted)
        return;
    // Detached pads are closed first, so that their positions can be taken by the scan below in
    // the same refresh. The loop variable is a reference because the null must reach the table.
    for (SDL_GameController*& c : g_positions) {
        if (c && !SDL_GameControllerGetAttached(c)) {
            SDL_GameControllerClose(c);
            c = nullptr;
        }
    }
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // A device the raw side has open is passed over even if a later mapping makes it a game
        // controller.
        if (!SDL_IsGameController(i) || HeldAsPad(id) || g_devices.count(id))
            continue;
        // The lowest free position is taken: with 0 and 2 held, the next controller gets 1. A
        // failed open leaves null there, so the next device in the scan tries the same position.
        SDL_GameController** free = std::find(std::begin(g_positions), std::end(g_positions), nullptr);
        // With four pads held, a fifth controller waits for a refresh that finds a position free.
        if (free == std::end(g_positions))
            return;
        *free = SDL_GameControllerOpen(i);
    }
}

// Gives null for a position out of range, empty or just unplugged, so the callers see a lost pad
// at once, even before PadsRefresh closes it.
SDL_GameController* PadAt(int32_t position)
{
    if (position < 0 || position >= 4 || !g_positions[position])
        return nullptr;
    return SDL_GameControllerGetAttached(g_positions[position]) ? g_positions[position] : nullptr;
}

uint8_t TriggerByte(Sint16 value)
{
    // Scales 0..32767 to 0..255, and adding 16383 rounds to the nearest: 64 gives 0, 65 gives 1,
    // 16384 gives 128 and 32767 gives 255. Negative values count as 0.
    const int v = std::clamp<int>(value, 0, 32767);
    return static_cast<uint8_t>((v * 255 + 16383) / 32767);
}

// SDL's sticks are down-positive; the standard pad's are up-positive.
int16_t Upward(Sint16 value)
{
    // Negated as an int, since -32768 becomes 32768, which an int16_t cannot hold; the clamp makes
    // it 32767.
    return static_cast<int16_t>(std::clamp(-static_cast<int>(value), -32768, 32767));
}

bool PadState(int32_t position, StandardPadState* state)
{
    SDL_GameController* c = PadAt(position);
    if (!c)
        return false;
    // The place in this table is the bit number in state->buttons, so the order must stay. The two
    // INVALID entries keep bits 10 and 11 clear, which puts A at bit 12 (0x1000).
    static const SDL_GameControllerButton kBits[16] = {
        SDL_CONTROLLER_BUTTON_DPAD_UP,      SDL_CONTROLLER_BUTTON_DPAD_DOWN,    SDL_CONTROLLER_BUTTON_DPAD_LEFT,
        SDL_CONTROLLER_BUTTON_DPAD_RIGHT,   SDL_CONTROLLER_BUTTON_START,        SDL_CONTROLLER_BUTTON_BACK,
        SDL_CONTROLLER_BUTTON_LEFTSTICK,    SDL_CONTROLLER_BUTTON_RIGHTSTICK,   SDL_CONTROLLER_BUTTON_LEFTSHOULDER,
        SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_CONTROLLER_BUTTON_INVALID,     SDL_CONTROLLER_BUTTON_INVALID,
        SDL_CONTROLLER_BUTTON_A,            SDL_CONTROLLER_BUTTON_B,            SDL_CONTROLLER_BUTTON_X,
        SDL_CONTROLLER_BUTTON_Y,
    };
    state->buttons = 0;
    for (int bit = 0; bit < 16; ++bit)
        if (kBits[bit] != SDL_CONTROLLER_BUTTON_INVALID && SDL_GameControllerGetButton(c, kBits[bit]))
            state->buttons |= static_cast<uint16_t>(1u << bit);
    state->leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
    state->rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
    state->leftX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
    state->leftY = Upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    state->rightX = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
    state->rightY = Upward(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    return true;
}

int32_t PadSubType(int32_t position)
{
    SDL_GameController* c = PadAt(position);
    if (!c)
        return 0;
    // A controller whose type SDL does not know still counts as a plain gamepad; a type without a
    // case here, such as a throttle, gives 0, the same as no pad.
    switch (SDL_JoystickGetType(SDL_GameControllerGetJoystick(c))) {
    case SDL_JOYSTICK_TYPE_UNKNOWN:
    case SDL_JOYSTICK_TYPE_GAMECONTROLLER: return kPadSubTypeGamepad;
    case SDL_JOYSTICK_TYPE_WHEEL: return kPadSubTypeWheel;
    case SDL_JOYSTICK_TYPE_ARCADE_STICK: return kPadSubTypeArcadeStick;
    case SDL_JOYSTICK_TYPE_FLIGHT_STICK: return kPadSubTypeFlightStick;
    case SDL_JOYSTICK_TYPE_DANCE_PAD: return kPadSubTypeDancePad;
    case SDL_JOYSTICK_TYPE_GUITAR: return kPadSubTypeGuitar;
    case SDL_JOYSTICK_TYPE_DRUM_KIT: return kPadSubTypeDrumKit;
    case SDL_JOYSTICK_TYPE_ARCADE_PAD: return kPadSubTypeArcadePad;
    default: return 0;
    }
}

void PadRumble(int32_t position, uint16_t left, uint16_t right)
{
    // Both strengths at zero stop the motors, and the time is then 0 as well.
    if (SDL_GameController* c = PadAt(position))
        SDL_GameControllerRumble(c, left, right, left || right ? kRumbleMilliseconds : 0);
}

bool DevicesStart()
{
    if (g_joysticksStarted)
        return true;
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0)
        return false;
    g_joysticksStarted = true;
    return true;
}

// Joysticks that are not game controllers, and the ones this side holds already
// (a mapping added later does not move them).
int32_t ListDevices(std::vector<RawDeviceInfo>* devices)
{
    // -1 tells "not started" apart from 0, "no devices".
    if (!g_joysticksStarted)
        return -1;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // Controllers are left out only while the pad side is started; without it they are listed
        // as raw devices. The id is negative when the device at that index went during the scan.
        if (id < 0 || HeldAsPad(id) || (!g_devices.count(id) && g_controllersStarted && SDL_IsGameController(i)))
            continue;
        RawDeviceInfo info;
        info.id = id;
        const SDL_JoystickGUID guid = SDL_JoystickGetDeviceGUID(i);
        // The length is that of the destination, which must not be larger than SDL's 16 byte GUID.
        std::memcpy(info.productGuid, guid.data, sizeof info.productGuid);
        const char* name = SDL_JoystickNameForIndex(i);
        info.instanceName = info.productName = name ? name : "";
        devices->push_back(info);
    }
    // Devices are appended, so the result counts this scan alone only when the caller passes an
    // empty vector.
    return static_cast<int32_t>(devices->size());
}

bool OpenDevice(int64_t id, RawDeviceCaps* caps)
{
    SDL_Joystick* joystick = nullptr;
    const auto open = g_devices.find(id);
    // Opening an id again reuses its handle and only reads the caps anew, so a single CloseDevice
    // is enough however often it was opened.
    if (open != g_devices.end()) {
        joystick = open->second;
    } else {
        const int index = DeviceIndexOf(id);
        joystick = index >= 0 ? SDL_JoystickOpen(index) : nullptr;
        if (!joystick)
            return false;
        g_devices[id] = joystick;
    }
    // The counts are capped to what the state arrays hold. SDL reports an error as a negative
    // count, which std::min lets through to the test at the end.
    caps->buttons = std::min(SDL_JoystickNumButtons(joystick), kRawDeviceButtons);
    caps->axes = std::min(SDL_JoystickNumAxes(joystick), kRawDeviceAxes);
    caps->hats = std::min(SDL_JoystickNumHats(joystick), kRawDeviceHats);
    return caps->buttons >= 0 && caps->axes >= 0 && caps->hats >= 0;
}

float AxisValue(Sint16 value)
{
    // Each side is divided by its own limit, so that both ends are reached exactly: -32768 gives
    // -1, 32767 gives 1, and 0 stays 0.
    return value < 0 ? value / 32768.0f : value / 32767.0f;
}

RawDeviceRead ReadDevice(int64_t id, RawDeviceState* state)
{
    const auto open = g_devices.find(id);
    // An id that was never opened and a detached device both read as lost. The entry is not erased
    // here; that is left to CloseDevice.
    if (open == g_devices.end() || !SDL_JoystickGetAttached(open->second))
        return RawDeviceRead::Lost;
    SDL_Joystick* j = open->second;
    // Only the entries the device has are written, here and for the axes and hats; the rest of the
    // state stays as the caller set it.
    const int buttons = std::min(SDL_JoystickNumButtons(j), kRawDeviceButtons);
    for (int i = 0; i < buttons; ++i)
        state->buttons[i] = SDL_JoystickGetButton(j, i) ? 1 : 0;
    const int axes = std::min(SDL_JoystickNumAxes(j), kRawDeviceAxes);
    for (int i = 0; i < axes; ++i)
        state->axes[i] = AxisValue(SDL_JoystickGetAxis(j, i));
    // SDL's hat bits are the pads' masks (1 up, 2 right, 4 down, 8 left).
    const int hats = std::min(SDL_JoystickNumHats(j), kRawDeviceHats);
    for (int i = 0; i < hats; ++i)
        state->hats[i] = SDL_JoystickGetHat(j, i);
    return RawDeviceRead::Ok;
}

void CloseDevice(int64_t id)
{
    const auto open = g_devices.find(id);
    if (open == g_devices.end())
        return;
    SDL_JoystickClose(open->second);
    g_devices.erase(open);
}

// The line is copied into the queue while the pad side is not started, so the caller's text need
// not outlive the call.
void AddMapping(const char* line)
{
    if (!line)
        return;
    if (g_controllersStarted)
        SDL_GameControllerAddMapping(line);
    else
        g_pendingMappings.emplace_back(line);
}

} // namespace

// Only fills in the table: no SDL subsystem starts until padsStart or devicesStart is called
// through it.
void SDLGamepads_Install()
{
    GamepadPlatformTable& p = GamepadPlatform;
    p.update = &Update;
    p.padsStart = &PadsStart;
    p.padsRefresh = &PadsRefresh;
    p.padState = &PadState;
    p.padSubType = &PadSubType;
    p.padRumble = &PadRumble;
    p.devicesStart = &DevicesStart;
    p.listDevices = &ListDevices;
    p.openDevice = &OpenDevice;
    p.readDevice = &ReadDevice;
    p.closeDevice = &CloseDevice;
    p.addMapping = &AddMapping;
}

void SDLGamepads_Remove()
{
    // The table is emptied first, so that no call through it reaches handles being closed. The
    // handles in turn are closed before their subsystems quit, as SDL frees what is still open
    // when a subsystem's last user leaves.
    GamepadPlatform = GamepadPlatformTable{};
    for (SDL_GameController*& c : g_positions) {
        if (c)
            SDL_GameControllerClose(c);
        c = nullptr;
    }
    for (auto& [id, joystick] : g_devices)
        SDL_JoystickClose(joystick);
    g_devices.clear();
    g_pendingMappings.clear();
    if (g_controllersStarted)
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    if (g_joysticksStarted)
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    g_controllersStarted = g_joysticksStarted = false;
}
