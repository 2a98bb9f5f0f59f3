// Record layouts of the game data file, shared by the loader and the gamepack
// tool. Everything is little-endian; every reference is a u32 byte offset from
// the file's first byte, 0 meaning none.
#pragma once

#include "ObjectRecordLayout.h"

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

// Operand bytes of an instruction's first data type (bits 16 to 19) as the file
// stores them: a string operand is a 4-byte index and a variable operand a 4-byte
// reference word, whatever size the interpreter's stack gives them.
constexpr uint32_t OperandSize(uint32_t firstType)
{
    switch (firstType & 0xF) {
    case 0: // double
    case 3: // long
        return 8;
    case 1: // float
    case 2: // int
    case 4: // bool
    case 5: // variable reference
    case 6: // string
        return 4;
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


// ---- Resource records: sprites, backgrounds, paths, scripts, fonts, time lines,
// rooms and their layers (objects: ObjectRecordLayout.h). Each chunk is a list;
// the words below are counted from the record's first byte.

// A sprite ("SPRT"). Word 14 is the frame count of the plain layout, or -1 for the
// versioned one, whose payload follows its version, kind and (second-format games)
// playback speed and speed type.
namespace SpriteLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kWidthWord = 1;
constexpr uint32_t kHeightWord = 2;
constexpr uint32_t kBBoxLeftWord = 3;
constexpr uint32_t kBBoxRightWord = 4;
constexpr uint32_t kBBoxBottomWord = 5;
constexpr uint32_t kBBoxTopWord = 6;
constexpr uint32_t kTransparentWord = 7;
constexpr uint32_t kSmoothWord = 8;
constexpr uint32_t kPreloadWord = 9;
constexpr uint32_t kBBoxModeWord = 10;
constexpr uint32_t kCollisionKindWord = 11;
constexpr uint32_t kOriginXWord = 12;
constexpr uint32_t kOriginYWord = 13;
constexpr uint32_t kFrameCountWord = 14;
constexpr int32_t kVersionedMark = -1;
constexpr uint32_t kPlainPayloadWord = 15;
constexpr uint32_t kRecordVersionWord = 15;
constexpr uint32_t kKindWord = 16;
constexpr uint32_t kPlaybackSpeedWord = 17; // second-format games only
constexpr uint32_t kSpeedTypeWord = 18;
constexpr uint32_t kVersionedPayloadWord = 17;
constexpr uint32_t kVersionedFormat2PayloadWord = 19;
// Collision kinds.
constexpr int32_t kCollisionPrecise = 1;
constexpr int32_t kCollisionRotatedRect = 2;
// Vector sprites of this format version and later list their fills' page entries.
constexpr int32_t kVectorEntriesSince = 8;

// Stored masks: one bit per pixel, rows of (width + 7) / 8 bytes.
constexpr uint64_t MaskBytes(int32_t width, int32_t height)
{
    return (static_cast<uint64_t>(width) + 7) / 8 * static_cast<uint64_t>(height);
}

} // namespace SpriteLayout

// A background or tile set ("BGND"). The tile-set words are read only in
// second-format games and from tile-set version 2.
namespace BackgroundLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kTransparentWord = 1;
constexpr uint32_t kSmoothWord = 2;
constexpr uint32_t kPreloadWord = 3;
constexpr uint32_t kEntryWord = 4;
constexpr uint32_t kTileSetVersionWord = 5;
constexpr uint32_t kTileWidthWord = 6;
constexpr uint32_t kTileHeightWord = 7;
constexpr uint32_t kBorderXWord = 8;
constexpr uint32_t kBorderYWord = 9;
constexpr uint32_t kColumnsWord = 10;
constexpr uint32_t kFramesPerTileWord = 11;
constexpr uint32_t kTileCountWord = 12;
constexpr uint32_t kFrameTimeLowWord = 14;
constexpr uint32_t kFrameTimeHighWord = 15;
constexpr uint32_t kFrameTableWord = 16;
constexpr int32_t kTileSetSince = 2;
constexpr uint32_t kRecordWords = 16; // before the frame table

} // namespace BackgroundLayout

// A path ("PATH"): name, kind, closed, precision, point count N, then N points
// {f32 x, f32 y, f32 speed}.
namespace PathLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kKindWord = 1;
constexpr uint32_t kClosedWord = 2;
constexpr uint32_t kPrecisionWord = 3;
constexpr uint32_t kPointCountWord = 4;
constexpr uint32_t kPointsWord = 5;
constexpr uint32_t kPointSize = 12;

} // namespace PathLayout

// A script ("SCPT"): name, code entry index.
namespace ScriptLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kCodeWord = 1;
constexpr uint32_t kRecordWords = 2;

} // namespace ScriptLayout

// A font ("FONT"). Games of bytecode version 17 and later add the ascender offset
// before the glyph count. A glyph record is eight 16-bit fields (code, x, y, width,
// height, shift, offset, kerning count) and then the kerning pairs {u16 other,
// s16 amount}.
namespace FontLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kFaceWord = 1;
constexpr uint32_t kSizeWord = 2;
constexpr uint32_t kBoldWord = 3;
constexpr uint32_t kItalicWord = 4;
constexpr uint32_t kRangeWord = 5; // bits 0-15 first, 16-23 charset, 24-31 antialias + 1
constexpr uint32_t kLastWord = 6;
constexpr uint32_t kEntryWord = 7;
constexpr uint32_t kXScaleWord = 8;
constexpr uint32_t kYScaleWord = 9;
constexpr uint32_t kAscenderWord = 10;
constexpr uint8_t kAscenderSince = 17;
constexpr uint32_t kGlyphSize = 16;
constexpr uint32_t kKerningPairSize = 4;
constexpr uint32_t kKerningCountByte = 14;

constexpr uint32_t GlyphCountWord(uint8_t version)
{
    return version >= kAscenderSince ? 11 : 10;
}

} // namespace FontLayout

// A time line ("TMLN"): name, moment count M, then M pairs {s32 step, u32 offset
// of the moment's event record}.
namespace TimeLineLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kMomentCountWord = 1;
constexpr uint32_t kMomentsWord = 2;
constexpr uint32_t kMomentSize = 8;

} // namespace TimeLineLayout

// A room ("ROOM"). References are file offsets; the lists are a count and record
// offsets. Word 9 holds the flags and, in its upper 16 bits (signed), the record
// version; from version 2 word 22 holds the layer list.
namespace RoomLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kCaptionWord = 1;
constexpr uint32_t kWidthWord = 2;
constexpr uint32_t kHeightWord = 3;
constexpr uint32_t kSpeedWord = 4;
constexpr uint32_t kPersistentWord = 5;
constexpr uint32_t kColourWord = 6;
constexpr uint32_t kShowColourWord = 7;
constexpr uint32_t kCodeWord = 8;
constexpr uint32_t kFlagsWord = 9;
constexpr uint32_t kBackgroundsWord = 10;
constexpr uint32_t kViewsWord = 11;
constexpr uint32_t kInstancesWord = 12;
constexpr uint32_t kTilesWord = 13;
constexpr uint32_t kPhysicsWord = 14;
constexpr uint32_t kGravityXWord = 19;
constexpr uint32_t kGravityYWord = 20;
constexpr uint32_t kPixelsToMetresWord = 21;
constexpr uint32_t kLayersWord = 22;
constexpr uint32_t kRecordWords = 22;        // before the layer list word
constexpr uint8_t kPhysicsSince = 6;         // data version
constexpr int32_t kLayersSince = 2;          // record version
constexpr uint32_t kFlagViewsEnabled = 1u << 0;
constexpr uint32_t kFlagClearWithWindowColour = 1u << 1;
constexpr uint32_t kFlagKeepDisplayBuffer = 1u << 2;
constexpr uint32_t kVersionShift = 16;

// A background slot: visible, foreground, background index, x, y, tiled
// horizontally, tiled vertically, horizontal speed, vertical speed, stretch.
constexpr uint32_t kBackgroundWords = 10;
// A view: visible, view x, y, width, height, port x, y, width, height, horizontal
// border, vertical border, horizontal speed, vertical speed, followed object.
constexpr uint32_t kViewWords = 14;
// An instance: x, y, object, id, creation code, x scale (f32), y scale (f32), image
// speed (f32), image index, colour (alpha in the top byte), angle (f32),
// pre-create code.
constexpr uint32_t kInstanceWords = 12;
constexpr uint32_t kInstanceCreationCodeWord = 4;
constexpr uint32_t kInstancePreCreateCodeWord = 11;
// A tile: x, y, background, left, top, width, height, depth, id, x scale (f32),
// y scale (f32), colour (alpha in the top byte).
constexpr uint32_t kTileWords = 12;
constexpr uint32_t kSlotCount = 8; // backgrounds and views

} // namespace RoomLayout

// A room layer (second-format rooms): the header words, then the body of its type.
namespace RoomLayerLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kIdWord = 1;
constexpr uint32_t kTypeWord = 2;
constexpr uint32_t kDepthWord = 3;
constexpr uint32_t kXWord = 4;
constexpr uint32_t kYWord = 5;
constexpr uint32_t kHSpeedWord = 6;
constexpr uint32_t kVSpeedWord = 7;
constexpr uint32_t kVisibleWord = 8;
constexpr uint32_t kBodyWord = 9;

constexpr int32_t kTypeBackground = 1;
constexpr int32_t kTypeInstances = 2;
constexpr int32_t kTypeAssets = 3;
constexpr int32_t kTypeTileMap = 4;

// Background body: visible, foreground, sprite, tiled h, tiled v, stretch, colour
// (alpha in the top byte), image index (f32), image speed (f32), speed type.
constexpr uint32_t kBackgroundWords = 10;
// Instances body: count, then the instance ids.
// Assets body: offset of the tile list, offset of the sprite list.
// Asset tile: x, y, sprite, left, top, width, height, depth, id, x scale (f32),
// y scale (f32), colour.
constexpr uint32_t kAssetTileWords = 12;
// Asset sprite: name, sprite, x, y, x scale (f32), y scale (f32), colour, image
// speed (f32), speed type, image index (f32), angle (f32).
constexpr uint32_t kAssetSpriteWords = 11;
// Tile map body: tile set, width, height, then width x height u32 cells.
constexpr uint32_t kTileMapWords = 3;

} // namespace RoomLayerLayout

// "EXTN": a list of package records (0 leaves a package slot empty). A package
// record holds three texts, then a list of file records (0 leaves a file empty);
// a file record four words, then a list of function records; a function record
// six words, then one word per argument kind.
namespace ExtensionLayout {
constexpr uint32_t kPackageNameWord = 0;
constexpr uint32_t kPackageSecondWord = 1;
constexpr uint32_t kPackageThirdWord = 2;
constexpr uint32_t kPackageFileCountWord = 3;

constexpr uint32_t kFileNameWord = 0;
constexpr uint32_t kFileFinalWord = 1;
constexpr uint32_t kFileInitWord = 2;
constexpr uint32_t kFileKindWord = 3;
constexpr uint32_t kFileFunctionCountWord = 4;

constexpr uint32_t kFunctionNameWord = 0;
constexpr uint32_t kFunctionIdWord = 1;
constexpr uint32_t kFunctionKindWord = 2;
constexpr uint32_t kFunctionResultWord = 3;
constexpr uint32_t kFunctionExternalWord = 4;
constexpr uint32_t kFunctionArgumentCountWord = 5;
} // namespace ExtensionLayout
