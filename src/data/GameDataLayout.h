// Record layouts of the game data file, shared by the loader and the gamepack
// tool. Everything is little-endian; every reference is a u32 byte offset from
// the file's first byte, 0 meaning none.
#pragma once

#include <cstdint>

// The container: tag "FORM", u32 length (the file size minus 8), then chunks back
// to back, each {tag, u32 body length, body}.
constexpr uint32_t kFormHeaderSize = 8;
constexpr uint32_t kFormLengthOffset = 4;
constexpr uint32_t kChunkHeaderSize = 8;

// The list form most resource chunks share: u32 count, then count u32 file
// offsets of the records (0 leaves that index empty).
constexpr uint32_t kListHeaderSize = 4;
constexpr uint32_t kListEntrySize = 4;

// "STRG" is a list whose records are {u32 byte length, the bytes, NUL}; text
// references elsewhere point at the bytes, kStringLengthSize past the record.
constexpr uint32_t kStringLengthSize = 4;

// "GLOB" and "KZEN": u32 count, then count u32 code-entry indices.
constexpr uint32_t kCodeListHeaderSize = 4;

// Bytecode: 32-bit instruction words. Bits 24 to 28 hold the opcode; with bit 30
// set an operand follows, as long as the data type in bits 16 to 23 says. The
// "VARI" and "FUNC" chains patch the operand word right after an instruction.
namespace BytecodeLayout {

constexpr uint32_t kWordSize = 4;
constexpr uint32_t kOpcodeShift = 24;
constexpr uint32_t kOpcodeMask = 0x1F;
constexpr uint32_t kHasOperandBit = 1u << 30;
constexpr uint32_t kDataTypeShift = 16;
constexpr uint32_t kDataTypeMask = 0xFF;
// An occurrence of a chain: its instruction word and the operand after it.
constexpr uint32_t kOccurrenceSize = 8;
constexpr uint32_t kOperandOffset = 4;

// Operand bytes of a data type as the file stores them (a string operand is a
// 4-byte index here, whatever size the interpreter's stack gives it).
constexpr uint32_t OperandSize(uint32_t dataType)
{
    switch (dataType) {
    case 0: // double
    case 3: // long
        return 8;
    case 1: // float
    case 2: // int
    case 4: // bool
    case 6: // string
        return 4;
    case 5: // variable: a whole script value
        return 16;
    default:
        return 0;
    }
}

// A "VARI" operand before patching: scope bits on top, the distance to the next
// occurrence below (28 bits in the newer layout, 29 in the older one, signed).
// Patching keeps the top 4 bits and puts the variable id's low 28 bits below.
constexpr uint32_t kVariableKeptBits = 0xF0000000u;
constexpr uint32_t kVariableIdBits = 0x0FFFFFFFu;
constexpr uint32_t kVariableDistanceBits = 28;
constexpr uint32_t kOldVariableDistanceBits = 29;

// The low bits of a word read as a signed number.
constexpr int32_t SignedLowBits(uint32_t word, uint32_t bits)
{
    const uint32_t mask = (1u << bits) - 1;
    const uint32_t sign = 1u << (bits - 1);
    const uint32_t value = word & mask;
    return (value & sign) ? static_cast<int32_t>(value) - static_cast<int32_t>(1u << bits)
                          : static_cast<int32_t>(value);
}

} // namespace BytecodeLayout

// "CODE": a list of code-entry records.
namespace CodeLayout {

// Format version 15 and later.
constexpr uint32_t kRecordSize = 20;
constexpr uint32_t kNameField = 0;           // u32 text offset
constexpr uint32_t kLengthField = 4;         // u32 bytecode bytes
constexpr uint32_t kLocalCountField = 8;     // u16
constexpr uint32_t kArgumentsField = 10;     // u16: low 13 bits arguments, top 3 bits flags
constexpr uint32_t kBytecodeField = 12;      // s32, counted from this field
constexpr uint32_t kSharedOffsetField = 16;  // u32; non-zero: inside another entry's bytecode
constexpr uint32_t kArgumentCountMask = 0x1FFF;
constexpr uint32_t kArgumentFlagsShift = 13;
constexpr uint32_t kArgumentFlagsMask = 0x7;

// Older versions: {u32 name, u32 bytecode bytes}, the bytecode right after.
constexpr uint32_t kOldRecordSize = 8;

} // namespace CodeLayout

// "VARI": the variable names the bytecode uses, each with its chain.
namespace VariableLayout {

// Format version 15 and later: three counts, then records while 20 bytes remain
// and the name offset is not 0.
constexpr uint32_t kGlobalCountField = 0;
constexpr uint32_t kInstanceCountField = 4;  // 0 is read as kDefaultInstanceCount
constexpr uint32_t kLocalCountField = 8;
constexpr uint32_t kRecordsStart = 12;
constexpr uint32_t kMinimumBody = 32;
constexpr uint32_t kDefaultInstanceCount = 2;
// Slots from here on are taken by the collector's "arguments": no count reaches it.
constexpr uint32_t kCountLimit = 10000000;
constexpr uint32_t kRecordSize = 20; // {u32 name, s32 scope, s32 id, u32 occurrences, u32 first occurrence}

// Older versions: {u32 name, u32 occurrences, u32 first occurrence}.
constexpr uint32_t kOldRecordSize = 12;

// Scopes of the records; an id of kScopeLookUp makes the record a look-up.
constexpr int32_t kScopeInstance = -1;
constexpr int32_t kScopeGlobal = -5;
constexpr int32_t kScopeLookUp = -6;
constexpr int32_t kScopeLocal = -7;

} // namespace VariableLayout

// "FUNC": the functions the bytecode calls, each with its chain; in the newer
// layout the local-variable names of each code entry follow.
namespace FunctionLayout {

constexpr uint32_t kRecordSize = 12; // {u32 name, u32 occurrences, u32 first occurrence}
// Format version 15 and later: u32 count, the records, then u32 group count and
// groups {u32 local count, u32 code name} each followed by its locals
// {u32 index (not read), u32 name}.
constexpr uint32_t kCountSize = 4;
constexpr uint32_t kLocalsGroupSize = 8;
constexpr uint32_t kLocalEntrySize = 8;

} // namespace FunctionLayout

// The general header ("GEN8", and the older "GEN7" and "GENL"): an array of
// 32-bit words; a field exists only from the format version noted.
namespace GeneralHeaderLayout {

constexpr uint32_t kDebuggerDisabledByte = 0;
constexpr uint32_t kVersionByte = 1;
constexpr uint32_t kConfigNameWord = 2;
constexpr uint32_t kLastInstanceIdWord = 3;
constexpr uint32_t kLastTileIdWord = 4;
constexpr uint32_t kGameIdWord = 5;
constexpr uint32_t kProjectNameWord = 10;
constexpr uint32_t kMajorVersionWord = 11; // signed; 2 or more marks a second-format game
constexpr uint32_t kWindowWidthWord = 15;
constexpr uint32_t kWindowHeightWord = 16;
constexpr uint32_t kWindowFlagsWord = 17;
constexpr uint32_t kDisplayNameWord = 25;
constexpr uint32_t kFeatureMaskLowWord = 28;
constexpr uint32_t kFeatureMaskHighWord = 29;
constexpr uint32_t kApplicationIdWord = 30;
// Unused words between the room order and the frame rate.
constexpr uint32_t kFrameRateAfterRoomOrder = 10;

constexpr uint8_t kWindowSince = 8;
constexpr uint8_t kDisplayNameSince = 10;
constexpr uint8_t kFeatureMaskSince = 12;
constexpr uint8_t kApplicationIdSince = 13;
constexpr uint8_t kFrameRateSince = 14;
constexpr uint8_t kNewCodeLayoutSince = 15;

// The word that holds the room-order count N; the N room indices follow it.
constexpr uint32_t RoomOrderWord(uint8_t version)
{
    if (version < 8)
        return 9;
    if (version < 10)
        return 25;
    if (version == 10)
        return 26;
    if (version == 11)
        return 28;
    if (version == 12)
        return 30;
    if (version == 13)
        return 31;
    return 32;
}

// The word that holds the f32 frame rate (versions 14 and later).
constexpr uint32_t FrameRateWord(uint8_t version, uint32_t roomCount)
{
    return RoomOrderWord(version) + roomCount + kFrameRateAfterRoomOrder + 1;
}

// The words of a complete header of that version with roomCount rooms.
constexpr uint32_t WordCount(uint8_t version, uint32_t roomCount)
{
    if (version >= kFrameRateSince)
        return FrameRateWord(version, roomCount) + 1;
    return RoomOrderWord(version) + 1 + roomCount;
}

} // namespace GeneralHeaderLayout

// Bits of the general header's window and display flags (word 17).
enum WindowFlagBits : uint32_t {
    kWindowFlagFullScreen = 1u << 0,
    kWindowFlagKeepAspect = 1u << 4,
    kWindowFlagShowCursor = 1u << 5,
    kWindowFlagSizeable = 1u << 6,
    kWindowFlagNativeCallsOff = 1u << 12,
    kWindowFlagRoamingSave = 1u << 13,
    kWindowFlagBorderless = 1u << 14,
    kWindowFlagCollector = 1u << 15,
    kWindowFlagRunnerSplash = 1u << 16,
};

struct WindowFlagName {
    uint32_t bit;
    const char* name;
};

// The names gamepack reads and writes for the flags.
inline constexpr WindowFlagName kWindowFlagNames[] = {
    {kWindowFlagFullScreen, "fullscreen"},   {kWindowFlagKeepAspect, "keepAspect"},
    {kWindowFlagShowCursor, "showCursor"},   {kWindowFlagSizeable, "sizeable"},
    {kWindowFlagNativeCallsOff, "steam"},    {kWindowFlagRoamingSave, "roamingSave"},
    {kWindowFlagBorderless, "borderless"},   {kWindowFlagCollector, "collector"},
    {kWindowFlagRunnerSplash, "runnerSplash"},
};

// The game options chunk ("OPTN"): option switches, option values and name/value
// text pairs (mostly the game's constant names). Its first word tells the layouts
// apart: 0 or positive the old one (one 32-bit word per option), negative the new
// one (a layout version, then 64 bits of switches).
namespace OptionsLayout {

constexpr uint32_t kOldPairCountWord = 35;
constexpr uint32_t kOldPairsByte = 144;
constexpr uint32_t kNewVersionWord = 1;
constexpr int32_t kNewVersion = 2; // any other version is refused
constexpr uint32_t kNewBitsLowWord = 2;
constexpr uint32_t kNewBitsHighWord = 3;
constexpr uint32_t kNewPairCountWord = 15;
constexpr uint32_t kNewPairsByte = 64;
// A pair: u32 text reference of the name, u32 text reference of the value.
constexpr uint32_t kPairSize = 8;
// Option flag 23 is read only from games of this header version on.
constexpr uint8_t kFlag23Since = 5;
constexpr int8_t kNoOldWord = -1;

} // namespace OptionsLayout

// The option switches, numbered by their bit in the new layout.
enum class OptionFlag : uint8_t {
    StartFullScreen = 0,
    Flag1 = 1,
    AudioEngine = 2,
    Flag3 = 3,
    ShowCursor = 4,
    Flag5 = 5,
    Flag6 = 6,
    SetDisplayMode = 7,
    Flag8 = 8,
    AltEnterFullScreen = 9,
    Flag10 = 10,
    Flag11 = 11,
    Flag12 = 12,
    Flag13 = 13,
    Flag14 = 14,
    FreezeOnLostFocus = 15,
    Flag16 = 16,
    Flag17 = 17,
    Flag18 = 18,
    Flag20 = 20,
    EveryErrorAborts = 21,
    Flag22 = 22,
    Flag23 = 23,
    Flag24 = 24,
    Flag25 = 25,
    CollisionTree = 26,
    OlderBoundingBoxes = 27,
    UnrestrictedFileNames = 28,
};

constexpr uint64_t OptionFlag_Bit(OptionFlag flag)
{
    return uint64_t{1} << static_cast<uint8_t>(flag);
}

// The switches that are on by default.
constexpr uint64_t kDefaultOptionFlags =
    OptionFlag_Bit(OptionFlag::ShowCursor) | OptionFlag_Bit(OptionFlag::AltEnterFullScreen) |
    OptionFlag_Bit(OptionFlag::Flag10) | OptionFlag_Bit(OptionFlag::Flag11) | OptionFlag_Bit(OptionFlag::Flag12) |
    OptionFlag_Bit(OptionFlag::Flag13) | OptionFlag_Bit(OptionFlag::Flag14) | OptionFlag_Bit(OptionFlag::Flag16) |
    OptionFlag_Bit(OptionFlag::Flag18);

struct OptionFlagField {
    OptionFlag flag;
    const char* name;  // as gamepack reads and writes it
    int8_t oldWord;    // its word in the old layout, or kNoOldWord
};

inline constexpr OptionFlagField kOptionFlagFields[] = {
    {OptionFlag::StartFullScreen, "startFullScreen", 0},
    {OptionFlag::Flag1, "flag1", 1},
    {OptionFlag::AudioEngine, "audioEngine", 2},
    {OptionFlag::Flag3, "flag3", 3},
    {OptionFlag::ShowCursor, "showCursor", 4},
    {OptionFlag::Flag5, "flag5", 6},
    {OptionFlag::Flag6, "flag6", 7},
    {OptionFlag::SetDisplayMode, "setDisplayMode", 9},
    {OptionFlag::Flag8, "flag8", 13},
    {OptionFlag::AltEnterFullScreen, "altEnterFullScreen", 15},
    {OptionFlag::Flag10, "flag10", 16},
    {OptionFlag::Flag11, "flag11", 17},
    {OptionFlag::Flag12, "flag12", 18},
    {OptionFlag::Flag13, "flag13", 19},
    {OptionFlag::Flag14, "flag14", 20},
    {OptionFlag::FreezeOnLostFocus, "freezeOnLostFocus", 22},
    {OptionFlag::Flag16, "flag16", 23},
    {OptionFlag::Flag17, "flag17", 27},
    {OptionFlag::Flag18, "flag18", 29},
    {OptionFlag::Flag20, "flag20", 31},
    {OptionFlag::EveryErrorAborts, "everyErrorAborts", 32},
    {OptionFlag::Flag22, "flag22", 33},
    {OptionFlag::Flag23, "flag23", 34},
    {OptionFlag::Flag24, "flag24", OptionsLayout::kNoOldWord},
    {OptionFlag::Flag25, "flag25", OptionsLayout::kNoOldWord},
    {OptionFlag::CollisionTree, "collisionTree", OptionsLayout::kNoOldWord},
    {OptionFlag::OlderBoundingBoxes, "olderBoundingBoxes", OptionsLayout::kNoOldWord},
    {OptionFlag::UnrestrictedFileNames, "unrestrictedFileNames", OptionsLayout::kNoOldWord},
};

// The 32-bit option values; Text is a text reference.
enum class OptionValue : uint8_t {
    Value1,
    WindowColour,
    ColourDepth,
    Resolution,
    Frequency,
    Value2,
    Value3,
    Text,
    Value4, // stored as 0 or 1
    Count,
};

struct OptionValueField {
    OptionValue value;
    const char* name;
    uint8_t oldWord;
    uint8_t newWord;
};

inline constexpr OptionValueField kOptionValueFields[] = {
    {OptionValue::Value1, "value1", 5, 4},
    {OptionValue::WindowColour, "windowColour", 8, 5},
    {OptionValue::ColourDepth, "colourDepth", 10, 6},
    {OptionValue::Resolution, "resolution", 11, 7},
    {OptionValue::Frequency, "frequency", 12, 8},
    {OptionValue::Value2, "value2", 14, 9},
    {OptionValue::Value3, "value3", 21, 10},
    {OptionValue::Text, "text", 26, 13},
    {OptionValue::Value4, "value4", 28, 14},
};

// The language table ("LANG"): word 0 unread, the language count L, the entry
// count E, E text references of the entry names, then per language a block of
// E + 2 text references: its name, its region, its E texts in entry order.
namespace LanguageLayout {

constexpr uint32_t kLanguageCountWord = 1;
constexpr uint32_t kEntryCountWord = 2;
constexpr uint32_t kEntryNamesWord = 3;

// The first word of language l's block.
constexpr uint64_t BlockWord(uint32_t entries, uint32_t language)
{
    return kEntryNamesWord + uint64_t{entries} + uint64_t{language} * (uint64_t{entries} + 2);
}

} // namespace LanguageLayout

// The texture pages ("TXTR", a list): each record {u32 flags, u32 extra word, u32
// image offset} in second-format games, {u32 flags, u32 image offset} otherwise.
// Bit 0 of the flags goes to the texture's creation.
namespace TexturePageLayout {

constexpr uint32_t kFlagsByte = 0;
constexpr uint32_t kExtraByte = 4;
constexpr uint32_t kImageByte = 8;
constexpr uint32_t kOldImageByte = 4;
constexpr uint32_t kRecordSize = 12;
constexpr uint32_t kOldRecordSize = 8;

} // namespace TexturePageLayout

// A texture-page entry ("TPAG" list record): eleven u16 fields; the last one, the
// page's index in "TXTR", is rewritten to the page's texture id at load.
namespace TexturePageEntryLayout {

constexpr uint32_t kRecordSize = 22;
constexpr uint32_t kPageByte = 20;

} // namespace TexturePageEntryLayout
