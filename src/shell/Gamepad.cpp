// The Gamepad object (values, thresholds, dead zone, mapping, options) and the
// table of pad slots.
#include "Gamepad.h"

#include "GamepadMapping.h"

#include "AsyncRequests.h"
#include "DsEventMaps.h"
#include "QZObjectBase.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Holds pad values and answers the button and axis queries scripts make, by plain index or by
// flagged id. A device reader calls Resize when control counts may have changed, then Update,
// which shifts the current arrays into the previous ones; the pressed and released tests compare
// the two. SetConnected reports a change with the pad's slot number, so a pad belongs in the table
// before it connects. The table only borrows its pads: shrinking it or replacing an entry frees
// nothing.
std::vector<Gamepad*> g_slots;

// gp_face1 .. gp_axisrv: the index on a standard slot (bit 15 negates an axis)
// and on a raw-device slot.
constexpr int32_t kFirstPadConstant = 32769;
// Indexed by constant minus 32769: 32769 gives button 12, 32775 gives button 10. The last four
// entries are axes, so 32786 becomes axis 1 with bit 15 set, and AxisValue flips its sign. Both
// tables need the same length, as kPadConstants is taken from this one.
constexpr int32_t kStandardIndex[] = {12, 13, 14, 15, 8, 9, 10, 11, 5, 4, 6, 7, 0, 1, 2, 3,
                                      0, 1 | kPadAxisNegate, 2, 3 | kPadAxisNegate};
constexpr int32_t kDeviceIndex[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3};
constexpr int32_t kPadConstants = sizeof kStandardIndex / sizeof kStandardIndex[0];

float Sign(float v)
{
    return v < 0.0f ? -1.0f : 1.0f;
}

} // namespace

Gamepad::Gamepad(int32_t buttons, int32_t axes, int32_t hats)
{
    Resize(buttons, axes, hats);
}

Gamepad::~Gamepad()
{
    DropMapping();
    for (GamepadOption& option : options)
        ReleaseValue(&option.value);
}

float Gamepad::ButtonAt(int32_t id, bool previous) const
{
    if (id & kPadAxisAsButton)
        return AxisAsButton(id, previous ? previousAxes : currentAxes);
    if (id < 0 || id >= buttonCount)
        return 0.0f;
    return previous ? previousButtons[id] : currentButtons[id];
}

// Unlike AxisValue, this does not rescale past the dead zone. Id 12289 (4096 + 8192 + 1) is the
// negative half of axis 1: with a dead zone of 0.2, -0.7 gives 0.7 and -0.1 gives 0.
float Gamepad::AxisAsButton(int32_t id, const std::vector<float>& axes) const
{
    const int32_t axis = id & ~(kPadAxisAsButton | kPadAxisNegative | 16384);
    if (axis < 0 || axis >= axisCount)
        return 0.0f;
    const float v = axes[axis];
    if (id & kPadAxisNegative)
        return v < -axisDeadZone ? std::fabs(v) : 0.0f;
    return v > axisDeadZone ? v : 0.0f;
}

float Gamepad::ButtonValue(int32_t id) const
{
    return ButtonAt(id, false);
}

bool Gamepad::ButtonDown(int32_t id) const
{
    return ButtonAt(id, false) >= buttonThreshold;
}

// Both steps are judged by the present threshold. At 0.5, a value going from 0.3 to 0.6 counts as
// pressed until the next Update makes 0.6 the previous value.
bool Gamepad::ButtonPressed(int32_t id) const
{
    return ButtonAt(id, false) >= buttonThreshold && ButtonAt(id, true) < buttonThreshold;
}

bool Gamepad::ButtonReleased(int32_t id) const
{
    return ButtonAt(id, false) < buttonThreshold && ButtonAt(id, true) >= buttonThreshold;
}

float Gamepad::AxisValue(int32_t id) const
{
    if (id & kPadAxisAsButton) {
        const int32_t button = id & ~kPadAxisAsButton;
        return button >= 0 && button < buttonCount ? currentButtons[button] : 0.0f;
    }
    const bool negate = id & kPadAxisNegate;
    id &= ~kPadAxisNegate;
    if (id < 0 || id >= axisCount)
        return 0.0f;
    const float v = currentAxes[id];
    const float d = axisDeadZone;
    // Past the dead zone the remaining range is stretched to start at 0, so the value does not
    // jump at the edge: with 0.2, -0.6 gives (0.6 - 0.2) / 0.8 = 0.5, then the sign makes it -0.5.
    float result;
    // A dead zone of 1 (or more) turns the stick digital: any push reads full.
    if (d <= 0.0f)
        result = v;
    else if (d >= 1.0f)
        result = v == 0.0f ? 0.0f : Sign(v);
    else if (std::fabs(v) < d)
        result = 0.0f;
    else
        result = (std::fabs(v) - d) / (1.0f - d) * Sign(v);
    return negate ? -result : result;
}

uint32_t Gamepad::HatValue(int32_t hat) const
{
    return hat >= 0 && hat < hatCount ? currentHats[hat] : 0;
}

void Gamepad::Update(const float* buttons, const float* axes, const uint32_t* hats)
{
    // The shift happens for null arrays too; their two steps then match and show no press or
    // release. A non-null array must hold at least as many entries as the pad's count.
    previousButtons = currentButtons;
    previousAxes = currentAxes;
    previousHats = currentHats;
    if (buttons)
        std::copy(buttons, buttons + buttonCount, currentButtons.begin());
    if (axes)
        std::copy(axes, axes + axisCount, currentAxes.begin());
    if (hats)
        std::copy(hats, hats + hatCount, currentHats.begin());
}

void Gamepad::Resize(int32_t buttons, int32_t axes, int32_t hats)
{
    buttons = buttons > 0 ? buttons : 0;
    axes = axes > 0 ? axes : 0;
    // Unchanged counts leave the values alone, so a caller may resize before each Update without
    // losing the previous step. A changed count zeroes both steps.
    if (buttons != buttonCount || currentButtons.size() != static_cast<size_t>(buttons)) {
        buttonCount = buttons;
        previousButtons.assign(buttons, 0.0f);
        currentButtons.assign(buttons, 0.0f);
    }
    if (axes != axisCount || currentAxes.size() != static_cast<size_t>(axes)) {
        axisCount = axes;
        previousAxes.assign(axes, 0.0f);
        currentAxes.assign(axes, 0.0f);
    }
    if (hats >= 0 && (hats != hatCount || currentHats.size() != static_cast<size_t>(hats))) {
        hatCount = hats;
        previousHats.assign(hats, 0);
        currentHats.assign(hats, 0);
    }
}

void Gamepad::Reset()
{
    std::fill(previousButtons.begin(), previousButtons.end(), 0.0f);
    std::fill(currentButtons.begin(), currentButtons.end(), 0.0f);
    std::fill(previousAxes.begin(), previousAxes.end(), 0.0f);
    std::fill(currentAxes.begin(), currentAxes.end(), 0.0f);
    std::fill(previousHats.begin(), previousHats.end(), 0u);
    std::fill(currentHats.begin(), currentHats.end(), 0u);
    for (GamepadOption& option : options) {
        // Released before being overwritten, or the hold on the old contents would be lost. Option
        // names stay, as do threshold, dead zone and vibration.
        ReleaseValue(&option.value);
        SetUndefined(&option.value);
        option.changed = false;
    }
}

void Gamepad::SetConnected(bool state)
{
    if (state != connected) {
        connected = state;
        DsMapTriple triples[2] = {{"event_type", 0.0, state ? "gamepad discovered" : "gamepad lost"},
                                  {"pad_index", static_cast<double>(Gamepads_SlotOf(this)), nullptr}};
        CreateAsyncEventWithMap(DsMap_CreateFromTriples(2, triples), kAsyncEventSystem);
    }
    if (!connected)
        Reset();
}

void Gamepad::SetDescription(const std::string& text)
{
    description = text.substr(0, kPadDescriptionLimit);
}

void Gamepad::SetGUID(const uint8_t bytes[16])
{
    // Room for 32 hex digits and a terminator; each snprintf's terminator is overwritten by the
    // next pair.
    char text[33];
    for (int32_t i = 0; i < 16; ++i)
        std::snprintf(text + 2 * i, 3, "%02x", bytes[i]);
    guid = text;
    DropMapping();
    // DropMapping has cleared m_ownsMapping, so this borrowed entry is not deleted with the pad.
    mapping = GamepadMappings_Find(guid);
}

void Gamepad::ClearGUID()
{
    guid.clear();
    DropMapping();
}

void Gamepad::DropMapping()
{
    if (m_ownsMapping)
        delete mapping;
    mapping = nullptr;
    m_ownsMapping = false;
}

void Gamepad::SetMapping(const char* text)
{
    // The old mapping goes first, so text that does not parse leaves the pad with none.
    DropMapping();
    mapping = GamepadMapping_Parse(text);
    m_ownsMapping = mapping != nullptr;
}

void Gamepad::RemoveMapping()
{
    DropMapping();
}

void Gamepad::SetVibration(float left, float right)
{
    vibrationLeft = left;
    vibrationRight = right;
}

GamepadOption* Gamepad::FindOption(const char* name)
{
    for (GamepadOption& option : options)
        if (name && option.name == name)
            return &option;
    return nullptr;
}

bool Gamepad::SetOption(const char* name, const ScriptValue* value)
{
    GamepadOption* option = FindOption(name);
    if (!option)
        return false;
    AssignValue(&option->value, value);
    option->changed = true;
    return true;
}

int32_t Gamepads_Count()
{
    return static_cast<int32_t>(g_slots.size());
}

Gamepad* Gamepads_Slot(int32_t slot)
{
    return slot >= 0 && slot < Gamepads_Count() ? g_slots[slot] : nullptr;
}

int32_t Gamepads_SlotOf(const Gamepad* pad)
{
    for (int32_t i = 0; i < Gamepads_Count(); ++i)
        if (g_slots[i] == pad)
            return i;
    return -1;
}

void Gamepads_Resize(int32_t count)
{
    count = count > 0 ? count : 0;
    if (count != Gamepads_Count())
        g_slots.resize(count, nullptr);
}

void Gamepads_SetSlot(int32_t slot, Gamepad* pad)
{
    if (slot >= 0 && slot < Gamepads_Count())
        g_slots[slot] = pad;
}

int32_t Gamepad_TranslateIndex(int32_t slot, int32_t id)
{
    if (id < kPadAxisNegate)
        return id;
    const int32_t k = id - kFirstPadConstant;
    const bool known = k >= 0 && k < kPadConstants;
    // An unknown constant becomes index 0 on a standard slot but passes unchanged on the others.
    // Negative slots also take this branch; Gamepads_Slot then gives null for them.
    if (slot < kStandardPadSlots)
        return known ? kStandardIndex[k] : 0;
    return known ? kDeviceIndex[k] : id;
}
