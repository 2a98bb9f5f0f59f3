// The object record ("OBJT" list entries) and the event and action records it
// leads to: 32-bit little-endian words, references as file offsets (0 = none).
// Kept in the core, where the object type reads it; the game data's shared layout
// list (GameDataLayout.h) includes it, so the gamepack tool writes the same words.
#pragma once

#include <cstdint>

namespace ObjectRecordLayout {

constexpr uint32_t kNameWord = 0;
constexpr uint32_t kSpriteWord = 1;
constexpr uint32_t kVisibleWord = 2;
constexpr uint32_t kSolidWord = 3;
constexpr uint32_t kDepthWord = 4;
constexpr uint32_t kPersistentWord = 5;
constexpr uint32_t kParentWord = 6;
constexpr uint32_t kMaskWord = 7;
// Data version 6 and later: the physics settings.
constexpr uint8_t kPhysicsSince = 6;
constexpr uint32_t kPhysicsWord = 8;
constexpr uint32_t kSensorWord = 9;
constexpr uint32_t kShapeWord = 10;
constexpr uint32_t kDensityWord = 11;
constexpr uint32_t kRestitutionWord = 12;
constexpr uint32_t kGroupWord = 13;
constexpr uint32_t kLinearDampingWord = 14;
constexpr uint32_t kAngularDampingWord = 15;
constexpr uint32_t kPointCountWord = 16;
// Data version 9 and later: friction, awake and kinematic before the points.
constexpr uint8_t kFrictionSince = 9;
constexpr uint32_t kFrictionWord = 17;
constexpr uint32_t kAwakeWord = 18;
constexpr uint32_t kKinematicWord = 19;
// Versions 6 to 8 take these instead.
constexpr float kDefaultFriction = 0.2f;
// Before version 6 the event lists start right after the mask.
constexpr uint32_t kOldEventTypesWord = 8;
// A point is {f32 x, f32 y}.
constexpr uint32_t kPointSize = 8;

// The first word of the points (physics versions only).
constexpr uint32_t PointsWord(uint8_t version)
{
    return version >= kFrictionSince ? 20 : 17;
}

// The sprite word keeps bit 31 out of the index unless bits 28 to 30 say the word
// is a plain signed number (so -1 stays -1).
constexpr int32_t SpriteIndex(uint32_t word)
{
    return (word & 0x70000000u) == 0 ? static_cast<int32_t>(word & 0x7FFFFFFFu) : static_cast<int32_t>(word);
}

} // namespace ObjectRecordLayout

// After the points: u32 event-type count T, then T offsets of event lists (type 0
// to T - 1). An event list is u32 count M and M offsets of event records.
// An event record (also a time-line moment's): subtype, action count, then the
// action records' offsets; the event's code is the code entry index in word 8 of
// its first action record.
namespace EventRecordLayout {

constexpr uint32_t kSubtypeWord = 0;
constexpr uint32_t kActionCountWord = 1;
constexpr uint32_t kFirstActionWord = 2;
constexpr uint32_t kActionCodeWord = 8;
// The action record as the gamepack tool writes it: only the code word is read.
constexpr uint32_t kActionRecordWords = 9;

} // namespace EventRecordLayout
