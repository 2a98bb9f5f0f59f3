// The mapping-string parser, its text form and the database list.
#include "GamepadMapping.h"

#include "GamepadPlatform.h"

#include "Console.h"
#include "FileAreas.h"
#include "MemoryManager.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <strings.h>

namespace {

// Turns controller mapping strings into bindings, keeps them in a linked list with the newest at
// its head, and finds them by device GUID. A text is cut into lines, each line becomes a
// heap-allocated mapping through ParseField and ParseValue, and the mapping then joins this list,
// which owns it from there on. Lookup starts at the head, so the order in which sources are loaded
// decides which of several mappings for one GUID wins.
GamepadMapping* g_head = nullptr;

// The position in this table is the element number, so the order must stay that of MappingElement:
// "back" is last, at 20, as kMapBack is.
constexpr const char* kElementNames[kMappingElements] = {
    "a",         "b",          "x",        "y",       "leftshoulder", "rightshoulder", "lefttrigger",
    "righttrigger", "guide",   "start",    "leftstick", "rightstick", "dpup",          "dpdown",
    "dpleft",    "dpright",    "leftx",    "lefty",   "rightx",       "righty",        "back",
};

int32_t PlatformOf(const std::string& value)
{
    if (strcasecmp(value.c_str(), "Windows") == 0)
        return kMappingPlatformWindows;
    if (strcasecmp(value.c_str(), "Mac OS X") == 0)
        return kMappingPlatformMac;
    if (strcasecmp(value.c_str(), "linux") == 0)
        return kMappingPlatformLinux;
    if (strcasecmp(value.c_str(), "android") == 0)
        return kMappingPlatformAndroid;
    // An unknown platform counts as Windows, not as the running one, so such a mapping stays in
    // the list but GamepadMappings_Find passes over it.
    return kMappingPlatformWindows;
}

const char* PlatformName(int32_t platform)
{
    switch (platform) {
    case kMappingPlatformMac: return "Mac OS X";
    case kMappingPlatformAndroid: return "android";
    case kMappingPlatformLinux: return "linux";
    default: return "Windows";
    }
}

int32_t ElementOf(const std::string& key)
{
    for (int32_t i = 0; i < kMappingElements; ++i)
        if (strcasecmp(key.c_str(), kElementNames[i]) == 0)
            return i;
    return -1;
}

// Decimal digits at text[*at]; false when there are none.
bool ReadNumber(const std::string& text, size_t* at, int32_t* number, int32_t* digits)
{
    int64_t value = 0;
    size_t i = *at;
    // Stopping at nine digits keeps the largest value, 999999999, inside int32_t; a tenth digit is
    // left unread at *at.
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])) && i - *at < 9)
        value = value * 10 + (text[i++] - '0');
    *digits = static_cast<int32_t>(i - *at);
    if (*digits == 0)
        return false;
    *at = i;
    *number = static_cast<int32_t>(value);
    return true;
}

// [+|-] then a<n>[~], b<n> or h<digit>.<mask>.
bool ParseValue(const std::string& value, MappingBinding* binding)
{
    // The result is built in a local, so a value that fails halfway leaves *binding as it was.
    // "+a2~" ends as Axis, index 2, signs 1 | 4 = 5.
    MappingBinding b;
    b.signs = 0;
    size_t at = 0;
    if (at < value.size() && (value[at] == '+' || value[at] == '-'))
        b.signs |= value[at++] == '+' ? 1 : 2;
    if (at >= value.size())
        return false;
    const char kind = value[at++];
    int32_t digits = 0;
    if (kind == 'a' || kind == 'b') {
        if (!ReadNumber(value, &at, &b.index, &digits))
            return false;
        if (kind == 'a' && at < value.size() && value[at] == '~') {
            b.signs |= 4;
            ++at;
        }
        b.kind = kind == 'a' ? MappingKind::Axis : MappingKind::Button;
    } else if (kind == 'h') {
        if (at >= value.size() || !std::isdigit(static_cast<unsigned char>(value[at])))
            return false;
        b.index = value[at++] - '0';
        // The dot is stepped over before the mask is read: "h0.4" gives hat 0 with mask 4, and
        // "h0" fails here.
        if (at >= value.size() || value[at++] != '.' || !ReadNumber(value, &at, &b.hatMask, &digits))
            return false;
        b.kind = MappingKind::Hat;
    } else {
        return false;
    }
    *binding = b;
    return true;
}

// Unknown keys and empty values are skipped quietly; a repeated key with a value replaces the
// earlier binding.
void ParseField(GamepadMapping* mapping, const std::string& key, const std::string& value)
{
    if (strcasecmp(key.c_str(), "platform") == 0) {
        mapping->platform = PlatformOf(value);
        return;
    }
    if (value.empty())
        return;
    const int32_t element = ElementOf(key);
    if (element < 0)
        return;
    if (!ParseValue(value, &mapping->elements[element])) {
        // ParseValue does not touch its output on failure, so a binding from an earlier field with
        // the same key has to be reset here.
        mapping->elements[element] = MappingBinding{};
        DebugConsole->Output("Unable to parse gamepad mapping value - %s", value.c_str());
    }
}

} // namespace

const char* GamepadMapping_ElementName(int32_t element)
{
    return element >= 0 && element < kMappingElements ? kElementNames[element] : "";
}

// The caller owns the result until GamepadMappings_Add takes it. In "0300,Pad,a:b0," the commas at
// 4 and 8 give the GUID "0300" and the name "Pad", and the fields start at 9.
GamepadMapping* GamepadMapping_Parse(const char* text)
{
    const std::string line = text ? text : "";
    const size_t first = line.find(',');
    const size_t second = first == std::string::npos ? first : line.find(',', first + 1);
    if (second == std::string::npos)
        return nullptr;
    auto* mapping = new GamepadMapping;
    mapping->line = line;
    mapping->guid = line.substr(0, first);
    mapping->name = line.substr(first + 1, second - first - 1);
    size_t at = second + 1;
    while (at < line.size()) {
        size_t end = line.find(',', at);
        if (end == std::string::npos)
            end = line.size();
        const std::string field = line.substr(at, end - at);
        const size_t colon = field.find(':');
        // A field without a colon ends the parse; the bindings read before it are kept.
        if (colon == std::string::npos)
            break;
        ParseField(mapping, field.substr(0, colon), field.substr(colon + 1));
        at = end + 1;
    }
    return mapping;
}

// Writes the parsed bindings in element order, not the original line: signs are left out, so
// "+a2~" comes back as "a2".
std::string GamepadMapping_ToString(const GamepadMapping* mapping)
{
    if (!mapping)
        return "";
    std::string text = mapping->guid + "," + mapping->name + ",platform:" + PlatformName(mapping->platform) + ",";
    for (int32_t i = 0; i < kMappingElements; ++i) {
        const MappingBinding& b = mapping->elements[i];
        switch (b.kind) {
        case MappingKind::Axis:
            text += std::string(kElementNames[i]) + ":a" + std::to_string(b.index) + ",";
            break;
        case MappingKind::Button:
            text += std::string(kElementNames[i]) + ":b" + std::to_string(b.index) + ",";
            break;
        case MappingKind::Hat:
            text += std::string(kElementNames[i]) + ":h" + std::to_string(b.index) + "." +
                    std::to_string(b.hatMask) + ",";
            break;
        case MappingKind::Unset:
            break;
        }
    }
    return text;
}

// The list takes ownership and GamepadMappings_Free deletes the mapping, so it must come from new
// and must not be on the list already, as its next pointer is overwritten.
void GamepadMappings_Add(GamepadMapping* mapping)
{
    if (!mapping)
        return;
    mapping->inDatabase = true;
    mapping->next = g_head;
    g_head = mapping;
    // Only mappings of this platform can name a device here.
    if (mapping->platform == kMappingPlatformRunning && GamepadPlatform.addMapping)
        GamepadPlatform.addMapping(mapping->line.c_str());
}

int32_t GamepadMappings_AddText(const char* text, size_t length)
{
    if (!text)
        return 0;
    int32_t added = 0;
    size_t at = 0;
    while (at < length) {
        size_t end = at;
        while (end < length && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::string line(text + at, end - at);
        // Steps over one line-end character; with "\r\n" the second one yields an empty line,
        // which is skipped below.
        at = end + 1;
        if (line.empty() || line[0] == '#')
            continue;
        GamepadMapping* mapping = GamepadMapping_Parse(line.c_str());
        if (!mapping) {
            OutputConsole->Output("Unable to parse mapping string - %s\n", line.c_str());
            continue;
        }
        GamepadMappings_Add(mapping);
        ++added;
    }
    return added;
}

int32_t GamepadMappings_LoadFile(const char* name)
{
    if (!name)
        return 0;
    int64_t size = 0;
    uint8_t* bytes = LoadSave_SaveFileExists(name) ? LoadSave_ReadSaveFile(name, &size)
                                                   : LoadSave_ReadBundleFile(name, &size);
    if (!bytes)
        return 0;
    const int32_t added = GamepadMappings_AddText(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
    // The mappings hold their own copies of the text, so the buffer can go.
    MEM_FREE(bytes);
    return added;
}

GamepadMapping* GamepadMappings_Find(const std::string& guid)
{
    for (GamepadMapping* m = g_head; m; m = m->next)
        if (m->platform == kMappingPlatformRunning && strcasecmp(m->guid.c_str(), guid.c_str()) == 0)
            return m;
    return nullptr;
}

GamepadMapping* GamepadMappings_Head()
{
    return g_head;
}

// Later sources land nearer the head and override earlier ones: the environment beats the file,
// and the file beats the built-in list. Emptying first keeps a second call from doubling the
// entries.
void GamepadMappings_Fill()
{
    GamepadMappings_Free();
    GamepadMappings_AddText(kBuiltinMappingText, std::strlen(kBuiltinMappingText));
    GamepadMappings_LoadFile("gamecontrollerdb.txt");
    if (const char* config = std::getenv("SDL_GAMECONTROLLERCONFIG")) {
        if (GamepadMapping* mapping = GamepadMapping_Parse(config))
            GamepadMappings_Add(mapping);
        else
            OutputConsole->Output("Unable to parse mapping string - %s\n", config);
    }
}

// Pointers handed out by GamepadMappings_Find or GamepadMappings_Head dangle after this.
void GamepadMappings_Free()
{
    while (g_head) {
        GamepadMapping* next = g_head->next;
        delete g_head;
        g_head = next;
    }
}
