// The pad slots: slots 0..3 are the standard controller positions, slots 4..11
// other devices read raw (DirectInput's part). Each slot's Gamepad keeps the
// current and previous values the gamepad built-ins read. Main thread only.
#pragma once

#include "ScriptValue.h"

#include <cstdint>
#include <string>
#include <vector>

struct GamepadMapping;

constexpr int32_t kStandardPadSlots = 4;
constexpr int32_t kDevicePadPool = 8;
constexpr int32_t kPadAxisAsButton = 4096;  // bit 12: an axis read as a button
constexpr int32_t kPadAxisNegative = 8192;  // bit 13: its negative half
constexpr int32_t kPadAxisNegate = 32768;   // bit 15: the axis value negated
constexpr size_t kPadDescriptionLimit = 511;

struct GamepadOption {
    std::string name;
    ScriptValue value;
    bool changed = false;
};

class Gamepad {
public:
    Gamepad(int32_t buttons, int32_t axes, int32_t hats = 0);
    ~Gamepad();
    Gamepad(const Gamepad&) = delete;
    Gamepad& operator=(const Gamepad&) = delete;

    float ButtonValue(int32_t id) const;
    bool ButtonDown(int32_t id) const;
    bool ButtonPressed(int32_t id) const;
    bool ButtonReleased(int32_t id) const;
    float AxisValue(int32_t id) const;
    uint32_t HatValue(int32_t hat) const;
    int32_t ButtonCount() const { return connected ? buttonCount : 0; }
    int32_t AxisCount() const { return connected ? axisCount : 0; }
    int32_t HatCount() const { return connected ? hatCount : 0; }

    // The current values become the previous ones; null arrays keep theirs.
    void Update(const float* buttons, const float* axes, const uint32_t* hats = nullptr);
    void Resize(int32_t buttons, int32_t axes, int32_t hats = -1);
    void Reset();
    void SetConnected(bool state);
    void SetDescription(const std::string& text);
    // The device's 16 GUID bytes as text, and the database's mapping for it.
    void SetGUID(const uint8_t bytes[16]);
    void ClearGUID();
    // A pad's own mapping (replacing and freeing its previous own one).
    void SetMapping(const char* text);
    void RemoveMapping();
    void SetVibration(float left, float right);
    bool SetOption(const char* name, const ScriptValue* value);
    GamepadOption* FindOption(const char* name);
    void SetColour(uint32_t) {}

    bool connected = false;
    int32_t buttonCount = 0, axisCount = 0, hatCount = 0;
    std::vector<float> previousButtons, currentButtons;
    std::vector<float> currentAxes, previousAxes;
    std::vector<uint32_t> currentHats, previousHats;
    GamepadMapping* mapping = nullptr; // the database's, or the pad's own
    std::string guid;                  // empty: none
    float buttonThreshold = 0.5f;
    float axisDeadZone = 0.0f;
    float vibrationLeft = 0.0f, vibrationRight = 0.0f;
    std::string description;
    std::vector<GamepadOption> options;

private:
    float AxisAsButton(int32_t id, const std::vector<float>& axes) const;
    float ButtonAt(int32_t id, bool previous) const;
    void DropMapping();
    // Own mappings are freed with the pad; the database's are only borrowed.
    bool m_ownsMapping = false;
};

// The slot table.
int32_t Gamepads_Count();
Gamepad* Gamepads_Slot(int32_t slot); // null outside the table or for an empty slot
int32_t Gamepads_SlotOf(const Gamepad* pad);
// New slots are empty.
void Gamepads_Resize(int32_t count);
void Gamepads_SetSlot(int32_t slot, Gamepad* pad);

// Start-up and steps: the pool and the raw-device start when the main window is
// made, the poll in each input update, the rescans on device changes.
void DInput_CreatePadPool();
void DInput_Init();
void Gamepads_Init(int32_t devicePads);
void Gamepads_Poll();
void Gamepads_Shutdown();
void XInput_Load();
bool XInput_IsLoaded();
void XInput_ReportMissing();
void XInput_Rescan();
void XInput_Poll();
void DInput_Rescan();
void DInput_Poll();
void DInput_Shutdown();
// Pads from the pool for devices found at start-up (inside Gamepads_Init).
void DInput_AssignPads();
// A mapped device's values: the standard controls first, then the raw ones that
// no control uses. raw*: the counts of the raw arrays.
void DInput_ApplyMapping(Gamepad* pad, const GamepadMapping* mapping, const float* axes, int32_t rawAxes,
                         const float* buttons, int32_t rawButtons, const uint32_t* hats, int32_t rawHats);
// The pad index a gp_* constant or raw number reads on a slot.
int32_t Gamepad_TranslateIndex(int32_t slot, int32_t id);
