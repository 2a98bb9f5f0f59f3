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
