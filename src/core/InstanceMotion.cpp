// The two conversions between direction/speed and hspeed/vspeed, in single
// precision, with values within 0.0001 of a whole number snapped to it.
#include "CInstance.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kSnapDistance = 0.0001f;

float SnapToWhole(float v)
{
    float whole = std::nearbyint(v);
    // + 0.0f: a snapped zero is +0, never -0.
    return std::fabs(v - whole) < kSnapDistance ? whole + 0.0f : v;
}

} // namespace

void CInstance::ComputeDirectionAndSpeed()
{
    if (hspeed == 0.0f) {
        direction = vspeed > 0.0f ? 270.0f : (vspeed < 0.0f ? 90.0f : 0.0f);
    } else {
        float d = std::atan2(vspeed, hspeed) * 180.0f / kPi;
        direction = d <= 0.0f ? -d : 360.0f - d;
    }
    direction = std::fmod(SnapToWhole(direction), 360.0f);
    speed = SnapToWhole(std::sqrt(hspeed * hspeed + vspeed * vspeed));
    MarkBoundingBoxDirty();
}

void CInstance::ComputeHVSpeed()
{
    float theta = direction * kPi / 180.0f;
    hspeed = SnapToWhole(std::cos(theta) * speed);
    vspeed = SnapToWhole(-(std::sin(theta) * speed));
    MarkBoundingBoxDirty();
}
