// Event names for error reports: one composing function over four name tables.
#include "EventNames.h"

#include "ObjectRegistry.h"
#include "RoomRegistry.h"
#include "RuntimeError.h"
#include "TimeLineRegistry.h"

#include <cstdio>

namespace {

// Turns the type and subtype numbers of events into text for the error report. EventName chooses
// by type: a fixed literal, or a text composed from the subtype, whose name comes from a key
// range, a table or the object registry. The report reaches these functions through ErrorHooks,
// which EventNames_Install fills and EventNames_Remove clears.
constexpr size_t kEventNameSize = 512;
constexpr size_t kKeyNameSize = 64;
constexpr const char* kUnknown = "<unknown>";

thread_local char EventText[kEventNameSize];
// Kept apart from EventText because EventName formats KeyName's result into EventText; with one
// buffer, snprintf would read and write overlapping memory, which is undefined.
thread_local char KeyText[kKeyNameSize];

struct NamedCode {
    int32_t code;
    const char* name;
};

// Holds only the keys that KeyName's ranges leave over. Codes 106 to 111 lie between the keypad
// digits and the function keys; 108 has no entry and comes out as unknown.
const NamedCode kKeys[] = {
    {0, "<no key>"},     {1, "<any key>"},   {8, "<Backspace>"}, {9, "<Tab>"},        {13, "<Enter>"},
    {16, "<Shift>"},     {17, "<Ctrl>"},     {18, "<Alt>"},      {27, "<Escape>"},    {32, "<Space>"},
    {33, "<Page Up>"},   {34, "<Page Down>"}, {35, "<End>"},     {36, "<Home>"},      {37, "<Left>"},
    {38, "<Up>"},        {39, "<Right>"},    {40, "<Down>"},     {45, "<Insert>"},    {46, "<Delete>"},
    {106, "Keypad *"},   {107, "Keypad +"},  {109, "Keypad -"},  {110, "Keypad ."},   {111, "Keypad /"},
};

// The codes have gaps, such as 12 to 15 and 20, so the table is searched by code and not indexed.
const NamedCode kMouseEvents[] = {
    {0, "Left Button"},        {1, "Right Button"},        {2, "Middle Button"},       {3, "No Button"},
    {4, "Left Pressed"},       {5, "Right Pressed"},       {6, "Middle Pressed"},      {7, "Left Released"},
    {8, "Right Released"},     {9, "Middle Released"},     {10, "Mouse Enter"},        {11, "Mouse Leave"},
    {16, "Joystick 1 Left"},   {17, "Joystick 1 Right"},   {18, "Joystick 1 Up"},      {19, "Joystick 1 Down"},
    {21, "Joystick 1 Button 1"}, {22, "Joystick 1 Button 2"}, {23, "Joystick 1 Button 3"},
    {24, "Joystick 1 Button 4"}, {25, "Joystick 1 Button 5"}, {26, "Joystick 1 Button 6"},
    {27, "Joystick 1 Button 7"}, {28, "Joystick 1 Button 8"},
    {31, "Joystick 2 Left"},   {32, "Joystick 2 Right"},   {33, "Joystick 2 Up"},      {34, "Joystick 2 Down"},
    {36, "Joystick 2 Button 1"}, {37, "Joystick 2 Button 2"}, {38, "Joystick 2 Button 3"},
    {39, "Joystick 2 Button 4"}, {40, "Joystick 2 Button 5"}, {41, "Joystick 2 Button 6"},
    {42, "Joystick 2 Button 7"}, {43, "Joystick 2 Button 8"},
    {50, "Glob Left Button"},  {51, "Glob Right Button"},  {52, "Glob Middle Button"},
    {53, "Glob Left Pressed"}, {54, "Glob Right Pressed"}, {55, "Glob Middle Pressed"},
    {56, "Glob Left Released"}, {57, "Glob Right Released"}, {58, "Glob Middle Released"},
    {60, "Mouse Wheel Up"},    {61, "Mouse Wheel Down"},
};

// EventName looks here only for subtypes below 60. The user events are numbered from code 10: code
// 25 is User Defined 15.
const NamedCode kOtherEvents[] = {
    {0, "Outside Room"},     {1, "Intersect Boundary"}, {2, "Game Start"},       {3, "Game End"},
    {4, "Room Start"},       {5, "Room End"},           {6, "No More Lives"},    {7, "Animation End"},
    {8, "End Of Path"},      {9, "No More Health"},
    {10, "User Defined 0"},  {11, "User Defined 1"},    {12, "User Defined 2"},  {13, "User Defined 3"},
    {14, "User Defined 4"},  {15, "User Defined 5"},    {16, "User Defined 6"},  {17, "User Defined 7"},
    {18, "User Defined 8"},  {19, "User Defined 9"},    {20, "User Defined 10"}, {21, "User Defined 11"},
    {22, "User Defined 12"}, {23, "User Defined 13"},   {24, "User Defined 14"}, {25, "User Defined 15"},
    {30, "Close Button"},
    {40, "Outside View 0"},  {41, "Outside View 1"},    {42, "Outside View 2"},  {43, "Outside View 3"},
    {44, "Outside View 4"},  {45, "Outside View 5"},    {46, "Outside View 6"},  {47, "Outside View 7"},
    {50, "Boundary View 0"}, {51, "Boundary View 1"},   {52, "Boundary View 2"}, {53, "Boundary View 3"},
    {54, "Boundary View 4"}, {55, "Boundary View 5"},   {56, "Boundary View 6"}, {57, "Boundary View 7"},
    {58, "Animation Update"},
};

// Codes start at 60, the point where EventName switches to this table; an entry below that would
// not be found through EventName.
const NamedCode kAsyncEvents[] = {
    {60, "Image Loaded"}, {61, "Sound Loaded"}, {62, "HTTP"},      {63, "Dialog"},        {66, "IAP"},
    {67, "Cloud"},        {68, "Networking"},   {69, "Steam"},     {70, "Social"},        {71, "Push"},
    {72, "Save-Load"},    {73, "Audio Recording"}, {74, "Audio Playback"}, {75, "System Event"},
};

// Scans the table from the start, so the first entry wins if a code is listed twice. The array
// reference lets the compiler deduce the length, so a new row needs no count changed.
template <size_t N>
const char* Lookup(const NamedCode (&table)[N], int32_t code)
{
    for (const NamedCode& entry : table) {
        if (entry.code == code)
            return entry.name;
    }
    // A missing code still gives printable text, never null, so callers can hand the result
    // straight to a %s.
    return kUnknown;
}

// The format may hold at most two %s, for part and then tail. With one, tail is surplus, which
// printf-style functions evaluate and ignore. Text beyond 511 characters is cut off. Neither
// string may point into EventText, the buffer being written.
const char* Compose(const char* format, const char* part, const char* tail = "")
{
    std::snprintf(EventText, sizeof EventText, format, part, tail);
    return EventText;
}


} // namespace

const char* KeyName(int32_t key)
{
    // These key codes equal the ASCII codes of digits and capitals, so the code prints as its own
    // character: 65 gives "A-key". Small letters must stay out, because their codes mean other
    // keys here: 97 is "Keypad-1".
    if ((key >= '0' && key <= '9') || (key >= 'A' && key <= 'Z')) {
        std::snprintf(KeyText, sizeof KeyText, "%c-key", static_cast<char>(key));
        return KeyText;
    }
    if (key >= 96 && key <= 105) {
        // 96 is keypad 0, so 105 gives "Keypad-9".
        std::snprintf(KeyText, sizeof KeyText, "Keypad-%d", key - 96);
        return KeyText;
    }
    if (key >= 112 && key <= 123) {
        // 112 is F1, so 123 gives "F12".
        std::snprintf(KeyText, sizeof KeyText, "F%d", key - 111);
        return KeyText;
    }
    return Lookup(kKeys, key);
}

const char* MouseEventName(int32_t subtype)
{
    return Lookup(kMouseEvents, subtype);
}

const char* OtherEventName(int32_t subtype)
{
    return Lookup(kOtherEvents, subtype);
}

const char* AsyncEventName(int32_t subtype)
{
    return Lookup(kAsyncEvents, subtype);
}

const char* EventName(int32_t type, int32_t subtype)
{
    switch (type) {
    case 0:
        return "Create Event";
    case 1:
        return "Destroy Event";
    case 2:
        // Formats directly because Compose takes only strings, not numbers. It shares EventText,
        // so it replaces the last composed name of this thread.
        std::snprintf(EventText, sizeof EventText, "Alarm Event for alarm %d", subtype);
        return EventText;
    case 3:
        std::snprintf(EventText, sizeof EventText, " Step Event%d", subtype);
        return EventText;
    case 4:
        // The collision event's label really is " Step Event" + the other object's name.
        return Compose(" Step Event%s", Object_Name(subtype));
    case 5:
        // Key 13 gives "Keyboard Event for <Enter> Key".
        return Compose("Keyboard Event for %s%s", KeyName(subtype), " Key");
    case 6:
        return Compose("Mouse Event for %s", MouseEventName(subtype));
    case 7:
        // Splits type 7 into two tables: 58 gives "Other Event: Animation Update", 62 gives "Async
        // Event: HTTP". Negative subtypes take the first branch and end as unknown.
        if (subtype < 60)
            return Compose("Other Event: %s", OtherEventName(subtype));
        return Compose("Async Event: %s", AsyncEventName(subtype));
    case 8:
        return "Draw Event";
    case 9:
        return Compose("Key Press Event for %s%s", KeyName(subtype), " Key");
    case 10:
        return Compose("Key Release Event for %s%s", KeyName(subtype), " Key");
    case 14:
        return "PreCreate Event";
    // Types 11 to 13 and numbers outside the known range end here, so the report gets text for
    // these too.
    default:
        return "<Unknown Event>";
    }
}

// Stores only function addresses; no name is looked up until a hook is called.
void EventNames_Install()
{
    ErrorHooks.eventName = &EventName;
    ErrorHooks.objectName = &Object_Name;
    ErrorHooks.roomName = &Room_Name;
    ErrorHooks.timeLineName = &TimeLine_Name;
}

// Clears the same four hooks that EventNames_Install sets; a hook added there needs its line here
// too. Calling it twice changes nothing.
void EventNames_Remove()
{
    ErrorHooks.eventName = nullptr;
    ErrorHooks.objectName = nullptr;
    ErrorHooks.roomName = nullptr;
    ErrorHooks.timeLineName = nullptr;
}
