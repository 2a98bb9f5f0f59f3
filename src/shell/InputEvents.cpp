// The input stages. Each pass takes the next event stamp and skips the instances
// made after it began; every qualifying instance gets the event.
#include "InputEvents.h"

#include "CommandLine.h"
#include "Gestures.h"
#include "InputState.h"
#include "LegacyJoystick.h"

#include "CInstance.h"
#include "CObjectType.h"
#include "EventDispatch.h"
#include "EventStamp.h"
#include "ObjectLists.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

// Turns the game copy of the input state into instance events: a stage looks at keys, joysticks or
// the mouse and picks event subtypes, and the dispatchers walk the objects listed for a subtype
// and run the event on their instances. Global dispatch reaches each qualifying instance, while
// local mouse dispatch also needs the mouse point inside the instance. That point is stored once
// at the start of the mouse stage and shared by its hit tests. Joystick work is skipped until some
// object is found to listen for it, and that answer is kept until the reset at the start of a run.
MouseRoomHooks MouseRoom;

namespace {

constexpr int32_t kEvNoButton = 3;
constexpr int32_t kEvMouseEnter = 10;
constexpr int32_t kEvMouseLeave = 11;
constexpr int32_t kEvGlobalPress = 12;
constexpr int32_t kEvGlobalRelease = 13;
constexpr int32_t kEvWheelUp = 60;
constexpr int32_t kEvWheelDown = 61;
// Codes below this get no event of their own and do not count toward the "any key" and "no key"
// events.
constexpr int32_t kFirstEventKey = 8;
// Marks a scan as due. It sits above bits 0 and 1, which say whether joysticks 0 and 1 are
// present.
constexpr uint32_t kJoystickScan = 1u << 16;

uint32_t g_joysticks = kJoystickScan;
int32_t g_joystickEventsUsed = -1; // unknown

// Calls visit for each live, active instance of the objects listed under one event. An instance
// stamped later than begin is skipped, so one created by a handler during the pass waits for the
// next pass.
template <class Visit>
void Walk(int32_t type, int32_t subtype, uint64_t begin, Visit visit)
{
    const int32_t count = ObjectLists_Count(type, subtype);
    for (int32_t i = 0; i < count; ++i) {
        CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(type, subtype, i));
        if (!objectType)
            continue;
        SLinkedList<CInstance>::Node* next = nullptr;
        for (auto* node = objectType->ownInstances.Head(); node; node = next) {
            // The link is taken before the visit because the handler may change the list this node
            // is in.
            next = node->next;
            CInstance* instance = node->element;
            if (instance->IsMarked() || instance->IsDeactivated() || instance->creationStamp > begin)
                continue;
            visit(instance);
        }
    }
}

float g_mouseX = 0.0f, g_mouseY = 0.0f;

// A button counts as held when it is down or was pressed this step, so a click that began and
// ended between two steps still gives one held event. Button 1 gives local subtype 0 and global
// subtype 50, button 3 gives 2 and 52.
void HeldButtons()
{
    bool any = false;
    for (int32_t b = 1; b <= 3; ++b) {
        if (!IO_Button_Down(b, 0) && !IO_Button_Pressed(b, 0))
            continue;
        any = true;
        Mouse_DispatchLocal(b - 1);
        Input_DispatchGlobal(kEventMouse, 49 + b);
    }
    if (!any)
        Mouse_DispatchLocal(kEvNoButton);
}

// Serves both presses and releases for device 0, whose three bytes come first in the table. With
// firstLocal 3 and firstGlobal 52, button 2 gives local 5, then the shared global 12, then global
// 54. The shared event runs once for each button.
void EdgeButtons(const uint8_t* table, int32_t firstLocal, int32_t global, int32_t firstGlobal)
{
    for (int32_t b = 1; b <= 3; ++b) {
        if (!table[b - 1])
            continue;
        Mouse_DispatchLocal(firstLocal + b);
        Input_DispatchGlobal(kEventMouse, global);
        Input_DispatchGlobal(kEventMouse, firstGlobal + b);
    }
}

bool JoystickEventsUsed()
{
    // The lists are counted once and the answer kept as 0 or 1. The subtypes counted are the ones
    // JoystickEvents can send: 16 to 19 and 21 to 28 for the first joystick, 31 to 34 and 36 to 43
    // for the second.
    if (g_joystickEventsUsed < 0) {
        int32_t total = 0;
        for (int32_t base : {16, 31}) {
            for (int32_t s = 0; s < 4; ++s)
                total += ObjectLists_Count(kEventMouse, base + s);
            for (int32_t s = 5; s < 13; ++s)
                total += ObjectLists_Count(kEventMouse, base + s);
        }
        g_joystickEventsUsed = total > 0;
    }
    return g_joystickEventsUsed == 1;
}

void JoystickEvents(int32_t id, int32_t base)
{
    LegacyJoystickState state;
    if (!LegacyJoystick_Read(id, &state))
        return;
    // Axis values from 20000 to 44000 are the rest zone and give no event. The axes are tested
    // separately, so a diagonal such as x 10000, y 50000 sends both base and base + 3.
    if (state.x < 20000)
        Input_DispatchGlobal(kEventMouse, base);
    if (state.x > 44000)
        Input_DispatchGlobal(kEventMouse, base + 1);
    if (state.y < 20000)
        Input_DispatchGlobal(kEventMouse, base + 2);
    if (state.y > 44000)
        Input_DispatchGlobal(kEventMouse, base + 3);
    // Button n is bit n - 1 of the state. For the second joystick (base 31), button 1 sends 36 and
    // button 8 sends 43.
    for (int32_t n = 1; n <= 8; ++n)
        if (state.buttons & (1u << (n - 1)))
            Input_DispatchGlobal(kEventMouse, base + 4 + n);
}

} // namespace

void InputEvents_Reset()
{
    g_joysticks = kJoystickScan;
    g_joystickEventsUsed = -1;
}

namespace {

void MouseRoomPoint(int32_t device, int32_t* rx, int32_t* ry)
{
    *rx = GetDeviceMouseRawX(device);
    *ry = GetDeviceMouseRawY(device);
    // A device outside 0 to 9 ends at 0, 0 and does not go through the view conversion, which
    // could move that point elsewhere in the room.
    if (device < 0 || device > 9) {
        *rx = *ry = 0;
        return;
    }
    if (Runner.currentRoom && MouseRoom.windowToRoom)
        MouseRoom.windowToRoom(static_cast<float>(*rx), static_cast<float>(*ry), rx, ry);
}

} // namespace

void Window_MouseToRoomPoint(float x, float y, int32_t* rx, int32_t* ry)
{
    *rx = static_cast<int32_t>(x);
    *ry = static_cast<int32_t>(y);
    // The truncated values are already in place, so they stand when no hook is set: 12.9 becomes
    // 12 and -3.7 becomes -3. Unlike MouseRoomPoint, this does not ask for a current room.
    if (MouseRoom.windowToRoom)
        MouseRoom.windowToRoom(x, y, rx, ry);
}

int32_t GetMouseRoomX(int32_t device)
{
    int32_t x = 0, y = 0;
    MouseRoomPoint(device, &x, &y);
    return x;
}

int32_t GetMouseRoomY(int32_t device)
{
    int32_t x = 0, y = 0;
    MouseRoomPoint(device, &x, &y);
    return y;
}

void Input_DispatchGlobal(int32_t type, int32_t subtype)
{
    // The stamp is taken and advanced before the walk, which separates the instances that exist
    // now from those the handlers create.
    const uint64_t begin = EngineEventStamp++;
    Walk(type, subtype, begin,
         [type, subtype](CInstance* instance) { PerformInstanceEvent(instance, instance, type, subtype); });
}

// Tests against the point stored by the last Mouse_DoEvents. The test is made just before each
// instance's event, so an instance moved by an earlier handler is judged at its new place.
void Mouse_DispatchLocal(int32_t subtype)
{
    const uint64_t begin = EngineEventStamp++;
    Walk(kEventMouse, subtype, begin, [subtype](CInstance* instance) {
        if (instance->Collision_Point(g_mouseX, g_mouseY, true))
            PerformInstanceEvent(instance, instance, kEventMouse, subtype);
    });
}

void Mouse_UpdateEnterLeave()
{
    const uint64_t stamp = EngineEventStamp++;
    for (int32_t subtype : {kEvMouseEnter, kEvMouseLeave}) {
        const int32_t count = ObjectLists_Count(kEventMouse, subtype);
        for (int32_t i = 0; i < count; ++i) {
            CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(kEventMouse, subtype, i));
            if (!objectType)
                continue;
            for (auto* node = objectType->ownInstances.Head(); node; node = node->next) {
                CInstance* instance = node->element;
                // An object can be listed for both enter and leave. The stamp written below makes
                // the second visit skip the instance; a second update of mouseHover would compare
                // the new state with itself and lose the change.
                if (instance->IsMarked() || instance->IsDeactivated() || instance->creationStamp >= stamp)
                    continue;
                instance->creationStamp = stamp;
                const uint16_t now = instance->Collision_Point(g_mouseX, g_mouseY, true) ? 1 : 2;
                // The low two bits hold the state now (1 inside, 2 outside) and the next two hold
                // what changed. Going from outside to inside gives ((2 ^ 1) << 2) | 1 = 13, which
                // passes the enter test (13 & 5 is 5). Staying inside gives 1, which passes
                // neither test.
                instance->mouseHover = static_cast<uint16_t>((((instance->mouseHover & 3) ^ now) << 2) | now);
            }
        }
    }
    // Events run only after the hover state of all listed instances is settled, so a handler that
    // moves things cannot alter who entered or left in this step.
    const uint64_t enter = EngineEventStamp++;
    Walk(kEventMouse, kEvMouseEnter, enter, [](CInstance* instance) {
        if ((instance->mouseHover & 5) == 5)
            PerformInstanceEvent(instance, instance, kEventMouse, kEvMouseEnter);
    });
    const uint64_t leave = EngineEventStamp++;
    Walk(kEventMouse, kEvMouseLeave, leave, [](CInstance* instance) {
        if ((instance->mouseHover & 10) == 10)
            PerformInstanceEvent(instance, instance, kEventMouse, kEvMouseLeave);
    });
}

void Keyboard_DoEvents()
{
    bool anyDown = false, anyPressed = false, anyReleased = false;
    for (int32_t k = kFirstEventKey; k < kKeyCount; ++k) {
        // The down state is read before any handler runs, but the pressed and released bytes are
        // read again after each dispatch. A handler that clears the key therefore stops its
        // remaining events in this step.
        const bool down = GameInput.keyDown[k] || GameInput.keyPressed[k];
        if (down)
            Input_DispatchGlobal(kEventKeyboard, k);
        if (GameInput.keyPressed[k])
            Input_DispatchGlobal(kEventKeyPress, k);
        if (GameInput.keyReleased[k])
            Input_DispatchGlobal(kEventKeyRelease, k);
        anyDown = anyDown || down;
        anyPressed = anyPressed || GameInput.keyPressed[k];
        anyReleased = anyReleased || GameInput.keyReleased[k];
    }
    // After the single keys, each kind of event gets one summary: subtype 1 when some key
    // qualified, 0 when none did.
    Input_DispatchGlobal(kEventKeyboard, anyDown ? 1 : 0);
    Input_DispatchGlobal(kEventKeyPress, anyPressed ? 1 : 0);
    Input_DispatchGlobal(kEventKeyRelease, anyReleased ? 1 : 0);
}

void Joystick_Rescan()
{
    // Only the two presence bits are rebuilt; a pending scan mark stays.
    g_joysticks &= ~3u;
    for (int32_t id = 0; id < 2; ++id)
        if (LegacyJoystick_Present(id))
            g_joysticks |= 1u << id;
}

void Joystick_DoEvents()
{
    if (Shell.noDirectInput || !JoystickEventsUsed())
        return;
    // The platform is asked on the first step that needs joysticks, not at the start of the run.
    // The mark is dropped first so that this happens once.
    if (g_joysticks & kJoystickScan) {
        g_joysticks &= ~kJoystickScan;
        Joystick_Rescan();
    }
    if (g_joysticks & 1u)
        JoystickEvents(0, 16);
    if (g_joysticks & 2u)
        JoystickEvents(1, 31);
}

void Mouse_DoEvents()
{
    Gesture_Process();
    g_mouseX = static_cast<float>(GetMouseRoomX(0));
    g_mouseY = static_cast<float>(GetMouseRoomY(0));
    // The order of held and pressed events depends on the game's format: held events come first
    // unless Format2Game is set, when they follow the presses.
    if (!Format2Game)
        HeldButtons();
    EdgeButtons(GameInput.buttonPressed, 3, kEvGlobalPress, 52);
    if (Format2Game)
        HeldButtons();
    EdgeButtons(GameInput.buttonReleased, 6, kEvGlobalRelease, 55);
    // Enter and leave come after the button events, so they see instances where those handlers
    // left them.
    Mouse_UpdateEnterLeave();
    if (GameInput.wheelUp[0])
        Input_DispatchGlobal(kEventMouse, kEvWheelUp);
    if (GameInput.wheelDown[0])
        Input_DispatchGlobal(kEventMouse, kEvWheelDown);
}
