// Friction, gravity and path following, in single precision: angles turn into
// radians through 3.1415927 / 180 as floats, cosine and sine are taken in double
// and rounded back.
#include "Motion.h"

#include "CInstance.h"
#include "CPath.h"
#include "EventStages.h"
#include "PathRegistry.h"

#include <cmath>

namespace {

// Moves instances each step, either by friction and gravity or along a path. Friction changes the
// polar speed, while gravity and added motion change hspeed and vspeed, and after each change the
// other form is recomputed. Starting a path stores speed, position, scale, orientation and origin
// in the instance's path state, which the follow step then reads and advances. Install puts the
// friction and follow functions into MotionSteps, and Remove sets both entries to null.
float Radians(float degrees)
{
    return degrees * 3.1415927f / 180.0f;
}

float Cos(float radians)
{
    return static_cast<float>(std::cos(static_cast<double>(radians)));
}

float Sin(float radians)
{
    return static_cast<float>(std::sin(static_cast<double>(radians)));
}

// A usable path: it exists and has a length.
const CPath* Usable(int32_t index)
{
    const CPath* path = index >= 0 ? Path_Data(index) : nullptr;
    return path && path->length > 0.0f ? path : nullptr;
}

} // namespace

void Motion_ApplyFriction(CInstance* in)
{
    if (in->friction != 0.0f) {
        const float s = in->speed;
        // Friction pulls towards zero from either side, and a result that crosses zero becomes 0
        // so that the instance cannot start backwards: speed 0.3 with friction 0.5 gives -0.2,
        // hence 0. An instance at rest stays at rest.
        const float n = s > 0.0f ? s - in->friction : s + in->friction;
        if ((s > 0.0f && n < 0.0f) || (s < 0.0f && n > 0.0f)) {
            in->speed = 0.0f;
            in->ComputeHVSpeed();
        } else if (s != 0.0f && n != s) {
            in->speed = n;
            in->ComputeHVSpeed();
        }
    }
    if (in->gravity != 0.0f) {
        const float a = Radians(in->gravityDirection);
        in->hspeed += Cos(a) * in->gravity;
        // Subtracted because y grows downwards: at direction 270 the sine is -1, so gravity raises
        // vspeed.
        in->vspeed -= Sin(a) * in->gravity;
        in->ComputeDirectionAndSpeed();
    }
}

void Motion_Add(CInstance* in, float direction, float speed)
{
    const float a = Radians(direction);
    in->hspeed += Cos(a) * speed;
    in->vspeed -= Sin(a) * speed;
    in->ComputeDirectionAndSpeed();
}

void Motion_StartPath(CInstance* in, int32_t pathIndex, float speed, float scale, float orientation, bool relative,
                      int32_t endAction)
{
    in->SetPathIndex(pathIndex);
    if (pathIndex < 0)
        return;
    const CPath* path = Usable(pathIndex);
    if (!path) {
        in->SetPathIndex(-1);
        return;
    }
    PathTimelineState* r = in->GetOrMakePathState();
    r->pathSpeed = speed;
    // A negative speed runs the path backwards, so it begins at the far end.
    r->pathPosition = speed >= 0.0f ? 0.0f : 1.0f;
    r->pathPositionPrevious = r->pathPosition;
    r->pathScale = scale;
    if (scale < 0.0f) {
        in->SetPathIndex(-1);
        return;
    }
    r->pathOrientation = orientation;
    r->pathEndAction = endAction;
    // The origin is where position 0 of the path lands in the room. A relative path takes the
    // instance's own place, an absolute one the path's first point.
    if (relative) {
        r->pathOriginX = in->x;
        r->pathOriginY = in->y;
        return;
    }
    const PathPoint at = path->GetPosition(r->pathSpeed < 0.0f ? 1.0f : 0.0f);
    in->SetPosition(at.x, at.y);
    const PathPoint start = path->GetPosition(0.0f);
    r->pathOriginX = start.x;
    r->pathOriginY = start.y;
}

bool Motion_FollowPath(CInstance* in)
{
    PathTimelineState* r = in->pathState;
    const CPath* path = r ? Usable(r->pathIndex) : nullptr;
    if (!path)
        return false;
    const PathPoint here = path->GetPosition(r->pathPosition);
    // Path speed counts room units per step at a point speed of 100. Speed 4 on a path of length
    // 200 at scale 1 advances 0.02; dividing by the scale keeps the room speed the same on an
    // enlarged path.
    in->SetPathPosition(r->pathPosition + r->pathSpeed * (here.speed / (r->pathScale * 100.0f)) / path->length);
    bool ended = false;
    float position = r->pathPosition;
    if (position <= 0.0f || position >= 1.0f) {
        ended = r->pathSpeed != 0.0f;
        const bool backAtStart = position < 0.0f || (position == 0.0f && r->pathSpeed < 0.0f);
        const bool pastEnd = position > 1.0f || (position == 1.0f && r->pathSpeed > 0.0f);
        if (backAtStart || pastEnd) {
            switch (r->pathEndAction) {
            case kPathEndStop:
                r->pathPosition = backAtStart ? 0.0f : 1.0f;
                in->SetPathIndex(-1);
                break;
            case kPathEndRestart:
                // The overshoot is kept: 1.03 goes on at 0.03, and -0.02 at 0.98.
                r->pathPosition = backAtStart ? position + 1.0f : position - 1.0f;
                break;
            case kPathEndContinue: {
                const PathPoint first = path->GetPosition(0.0f);
                const PathPoint last = path->GetPosition(1.0f);
                const float dx = last.x - first.x;
                const float dy = last.y - first.y;
                const float a = Radians(r->pathOrientation);
                const float rx = (dx * Cos(a) + dy * Sin(a)) * r->pathScale;
                const float ry = (dy * Cos(a) - dx * Sin(a)) * r->pathScale;
                const float sign = backAtStart ? -1.0f : 1.0f;
                r->pathPosition = backAtStart ? position + 1.0f : position - 1.0f;
                // Shifts the origin by the turned and scaled way from first to last point, so the
                // next lap starts where this one ended.
                r->pathOriginX += sign * rx;
                r->pathOriginY += sign * ry;
                break;
            }
            case kPathEndReverse:
                if (backAtStart) {
                    r->pathPosition = -position;
                    // The sign follows from the end reached, and the position is mirrored: 1.03
                    // becomes 0.97 with a negative speed.
                    r->pathSpeed = std::fabs(r->pathSpeed);
                } else {
                    r->pathPosition = 2.0f - position;
                    r->pathSpeed = -std::fabs(r->pathSpeed);
                }
                break;
            default:
                r->pathPosition = 1.0f;
                in->SetPathIndex(-1);
                break;
            }
        }
    }
    const PathPoint start = path->GetPosition(0.0f);
    // Also runs after a stop, since the local path pointer is still held, so the instance lands on
    // the end point.
    const PathPoint at = path->GetPosition(r->pathPosition);
    const float px = at.x - start.x;
    const float py = at.y - start.y;
    const float a = Radians(r->pathOrientation);
    const float s = r->pathScale;
    const float tx = (px * Cos(a) + py * Sin(a)) * s + r->pathOriginX;
    const float ty = (py * Cos(a) - px * Sin(a)) * s + r->pathOriginY;
    // The displacement passes through hspeed and vspeed to set the direction, so x and y must
    // still be the old ones here.
    if (in->hspeed != tx - in->x) {
        in->hspeed = tx - in->x;
        in->ComputeDirectionAndSpeed();
    }
    if (in->vspeed != ty - in->y) {
        in->vspeed = ty - in->y;
        in->ComputeDirectionAndSpeed();
    }
    if (in->speed != 0.0f) {
        // Cleared again, or the ordinary motion would be added to the path's.
        in->speed = 0.0f;
        in->ComputeHVSpeed();
    }
    in->SetPosition(tx, ty);
    return ended;
}

void Motion_Install()
{
    MotionSteps.applyFriction = &Motion_ApplyFriction;
    MotionSteps.followPath = &Motion_FollowPath;
}

void Motion_Remove()
{
    MotionSteps.applyFriction = nullptr;
    MotionSteps.followPath = nullptr;
}
