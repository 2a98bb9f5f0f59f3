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
