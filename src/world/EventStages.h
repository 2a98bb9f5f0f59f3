// The event stages of a step: step events, alarms, time lines, motion and the other
// events the engine raises each step (outside room, intersect boundary, outside
// and boundary view).
#pragma once

#include <cstdint>

class CInstance;

constexpr int32_t kStepNormal = 0;
constexpr int32_t kStepBegin = 1;
constexpr int32_t kStepEnd = 2;
constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherIntersectBoundary = 1;
constexpr int32_t kOtherGameStart = 2;
constexpr int32_t kOtherGameEnd = 3;
constexpr int32_t kOtherRoomStart = 4;
constexpr int32_t kOtherRoomEnd = 5;
constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherEndOfPath = 8;
constexpr int32_t kOtherOutsideView = 40;
constexpr int32_t kOtherBoundaryView = 50;

void HandleStep(int32_t subtype);
void HandleAlarm();
void HandleTimeLines();
void PerformTimeLineMoment(CInstance* self, CInstance* other, int32_t timeLine, int32_t moment);
// True when a physics world stepped instead of the instances moving.
bool HandleInstanceMovement(bool anyPath);
void HandleOther();

// The time-line record's position and speed, -1 without a record.
float TimeLine_GetPosition(const CInstance* instance);
float TimeLine_GetSpeed(const CInstance* instance);
void TimeLine_SetPosition(CInstance* instance, float value);
void TimeLine_SetPreviousPosition(CInstance* instance, float value);

// Motion of one instance (friction and gravity; the path step, true when the path
// ended), installed by the motion code. Neither changes an instance without friction
// and gravity, or without a path record: the motion stage calls them only for the others.
struct MotionStepTable {
    void (*applyFriction)(CInstance* instance) = nullptr;
    bool (*followPath)(CInstance* instance) = nullptr;
};
extern MotionStepTable MotionSteps;

// The instance pre-pass of a step: previous positions, the image advance with its
// Animation End. Reports whether a time line runs and whether a path is set.
void Step_InstancePrePass(bool* anyTimeLine, bool* anyPath);
