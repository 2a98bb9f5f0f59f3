// Stepping an instance towards a goal: straight at it until blocked, or through a
// potential field that turns away from obstacles; each as one step or run ahead
// into a path resource (the instance put back afterwards). All in single precision.
#pragma once

#include <cstdint>

class CInstance;
class CPath;

struct PotentialSettings {
    float maxRotation = 30.0f;
    float rotationStep = 10.0f;
    float lookAhead = 3.0f;
    bool rotateOnSpot = true;
};
extern PotentialSettings Potential;

// Degrees from the first point to the second, y pointing down, in [0, 360).
float Motion_PointDirection(float x1, float y1, float x2, float y2);
// Object -3 tests against solid instances, or all with checkAll; another object
// against its own instances.
bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll);
bool Motion_TryDirection(float direction, CInstance* instance, float stepSize, int32_t object, bool checkAll);
// True when the goal is reached (also when the last step onto it was blocked).
bool Motion_LinearStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object, bool checkAll);
bool Motion_PotentialStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                          bool checkAll);
// True when a path was found; the points walked so far stay in the path otherwise.
bool Motion_LinearPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, int32_t object,
                       bool checkAll);
bool Motion_PotentialPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                          int32_t object, bool checkAll);
// Values below 1 are stored as 1.
void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot);
// Back to the start values (a new run).
void Motion_ResetPotentialSettings();
