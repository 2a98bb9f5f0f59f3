// Instance motion: friction and gravity each step, adding a motion, and following
// a path resource with its end actions. The motion stage and the collision pass
// reach them through MotionSteps (installed with the world).
#pragma once

#include <cstdint>

class CInstance;

constexpr int32_t kPathEndStop = 0;
constexpr int32_t kPathEndRestart = 1;
constexpr int32_t kPathEndContinue = 2;
constexpr int32_t kPathEndReverse = 3;

// Friction, then gravity.
void Motion_ApplyFriction(CInstance* instance);
void Motion_Add(CInstance* instance, float direction, float speed);
// A negative path index ends following; a missing or empty path (or a negative
// scale) sets the index to -1.
void Motion_StartPath(CInstance* instance, int32_t path, float speed, float scale, float orientation, bool relative,
                      int32_t endAction);
// One step along the path; true when an end was reached with a non-zero path speed.
bool Motion_FollowPath(CInstance* instance);

void Motion_Install();
void Motion_Remove();
