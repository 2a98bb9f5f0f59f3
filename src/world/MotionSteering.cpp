// Linear and potential-field stepping. The path forms record every position the
// steps reach and then put the instance back where it was, direction included.
#include "MotionSteering.h"

#include "CInstance.h"
#include "CPath.h"
#include "Commands.h"

#include <cmath>

// Moves an instance one step towards a goal, and builds whole paths by repeating that step until
// it reports arrival. Both kinds of step have a candidate position tested through Motion_IsFree
// before the instance is moved; the potential kind tries one heading after another through
// Motion_TryDirection. The path forms drive the real instance, so each collision test starts from
// the place reached so far, and the instance must be put back before they return. Potential is
// shared by all potential steps and keeps its values between calls until it is set or reset.
PotentialSettings Potential;

namespace {

constexpr float kPi = 3.1415927f;
constexpr float kPointSpeed = 100.0f;
constexpr int32_t kMostStandingSteps = 100;

float Distance(float x1, float y1, float x2, float y2)
{
    // Squares are taken in double, as a float square overflows for differences above about 1.8e19;
    // only the root is narrowed.
    const double dx = static_cast<double>(x1) - x2;
    const double dy = static_cast<double>(y1) - y2;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// Where the instance stood before a path form ran ahead.
struct Saved {
    explicit Saved(CInstance* in) : instance(in), x(in->x), y(in->y), direction(in->direction) {}
    // Nothing calls this on destruction, so each return after the first step has to do it.
    void Restore() const
    {
        instance->SetPosition(x, y);
        instance->SetDirection(direction);
    }
    CInstance* instance;
    float x;
    float y;
    float direction;
};

void StartPath(CPath* path, const CInstance* instance)
{
    path->ClearPoints();
    path->SetKind(0);
    path->SetClosed(false);
    path->AddPoint(instance->x, instance->y, kPointSpeed);
}

void MoveTowards(CInstance* instance, float x, float y)
{
    instance->SetDirection(Motion_PointDirection(instance->x, instance->y, x, y));
    instance->SetPosition(x, y);
}

float Normalised(float degrees)
{
    while (degrees < 0.0f)
        degrees += 360.0f;
    while (degrees >= 360.0f)
        degrees -= 360.0f;
    return degrees;
}

} // namespace

// With y pointing down, atan2 is positive below the first point, so the angle is mirrored. From
// (0,0) to (1,1) a is 45 and the result 315; to (1,-1) a is -45 and the result 45. Two equal
// points give 0.
float Motion_PointDirection(float x1, float y1, float x2, float y2)
{
    const float dx = x2 - x1;
    const float dy = y2 - y1;
    if (dx == 0.0f)
        return dy > 0.0f ? 270.0f : dy < 0.0f ? 90.0f : 0.0f;
    const float a = static_cast<float>(std::atan2(static_cast<double>(dy), static_cast<double>(dx))) * 180.0f / kPi;
    return a <= 0.0f ? -a : 360.0f - a;
}

// checkAll matters only for kSelectAll; for another object, free means that the placement lookup
// finds no instance.
bool Motion_IsFree(CInstance* instance, float x, float y, int32_t object, bool checkAll)
{
    if (object != kSelectAll)
        return Command_InstancePlace(instance, x, y, object, nullptr) == nullptr;
    return checkAll ? Command_PlaceEmpty(instance, x, y, kSelectAll) : Command_PlaceFree(instance, x, y);
}

bool Motion_LinearStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object, bool checkAll)
{
    if (instance->x == xgoal && instance->y == ygoal)
        return true;
    const float d = Distance(instance->x, instance->y, xgoal, ygoal);
    // With 10 left and a step of 4 the target lies 0.4 of the way along; with 3 left it is the
    // goal itself, so the step does not overshoot.
    const bool arrives = stepSize >= d;
    const float tx = arrives ? xgoal : instance->x + (xgoal - instance->x) * stepSize / d;
    const float ty = arrives ? ygoal : instance->y + (ygoal - instance->y) * stepSize / d;
    if (Motion_IsFree(instance, tx, ty, object, checkAll))
        MoveTowards(instance, tx, ty);
    return arrives;
}

bool Motion_TryDirection(float direction, CInstance* instance, float stepSize, int32_t object, bool checkAll)
{
    // An infinity becomes NaN in fmod, and NaN passes the turn test below because comparisons with
    // it are false.
    if (!std::isfinite(direction))
        return false;
    float wanted = std::fmod(direction, 360.0f);
    while (wanted <= 0.0f)
        wanted += 360.0f;
    while (wanted >= 360.0f)
        wanted -= 360.0f;
    // The shorter way round counts: facing 350 and wanting 10, the raw difference of 340 folds to
    // 20, which the default limit of 30 allows.
    float diff = std::fabs(Normalised(instance->direction) - wanted);
    if (diff > 180.0f)
        diff = 360.0f - diff;
    if (diff > Potential.maxRotation)
        return false;
    const float r = direction * kPi / 180.0f;
    const float c = static_cast<float>(std::cos(static_cast<double>(r)));
    const float s = static_cast<float>(std::sin(static_cast<double>(r)));
    // With the default look-ahead of 3 and a step of 4, the points 12 and then 4 ahead must both
    // be free, so a heading is given up before the obstacle is reached.
    const float ahead = Potential.lookAhead * stepSize;
    if (!Motion_IsFree(instance, instance->x + c * ahead, instance->y - s * ahead, object, checkAll))
        return false;
    const float x = instance->x + c * stepSize;
    const float y = instance->y - s * stepSize;
    if (!Motion_IsFree(instance, x, y, object, checkAll))
        return false;
    instance->SetDirection(direction);
    instance->SetPosition(x, y);
    return true;
}

bool Motion_PotentialStep(CInstance* instance, float xgoal, float ygoal, float stepSize, int32_t object,
                          bool checkAll)
{
    if (instance->x == xgoal && instance->y == ygoal)
        return true;
    if (stepSize >= Distance(instance->x, instance->y, xgoal, ygoal)) {
        if (Motion_IsFree(instance, xgoal, ygoal, object, checkAll))
            MoveTowards(instance, xgoal, ygoal);
        return true;
    }
    const float goal = Motion_PointDirection(instance->x, instance->y, xgoal, ygoal);
    // Fans out to both sides of the goal direction: for goal 90 and a rotation step of 10 it tries
    // 90, 80, 100, 70, 110 and so on, up to 170 degrees off.
    for (float a = 0.0f; a < 180.0f; a += Potential.rotationStep) {
        if (Motion_TryDirection(goal - a, instance, stepSize, object, checkAll)
            || Motion_TryDirection(goal + a, instance, stepSize, object, checkAll))
            return false;
    }
    // Turning in place shifts the range of headings that maxRotation allows, so a later step can
    // take one refused now.
    if (Potential.rotateOnSpot)
        instance->SetDirection(instance->direction + Potential.maxRotation);
    return false;
}

bool Motion_LinearPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, int32_t object,
                       bool checkAll)
{
    if (!path || stepSize <= 0.0f)
        return false;
    const Saved saved(instance);
    StartPath(path, instance);
    float lastX = instance->x;
    float lastY = instance->y;
    while (!Motion_LinearStep(instance, xgoal, ygoal, stepSize, object, checkAll)) {
        // A step that neither arrives nor moves would only repeat itself, so an unchanged position
        // ends the search.
        if (instance->x == lastX && instance->y == lastY) {
            saved.Restore();
            return false;
        }
        lastX = instance->x;
        lastY = instance->y;
        path->AddPoint(lastX, lastY, kPointSpeed);
    }
    path->AddPoint(xgoal, ygoal, kPointSpeed);
    saved.Restore();
    return true;
}

bool Motion_PotentialPath(CInstance* instance, CPath* path, float xgoal, float ygoal, float stepSize, float factor,
                          int32_t object, bool checkAll)
{
    if (!path || factor < 1.0f || stepSize <= 0.0f)
        return false;
    // Measured before any step moves the instance. With factor 2 and a goal 100 away, the search
    // gives up once the path is longer than 200.
    const float limit = factor * Distance(instance->x, instance->y, xgoal, ygoal);
    const Saved saved(instance);
    StartPath(path, instance);
    float previousLength = 0.0f;
    int32_t standing = 0;
    while (!Motion_PotentialStep(instance, xgoal, ygoal, stepSize, object, checkAll)) {
        path->AddPoint(instance->x, instance->y, kPointSpeed);
        const float length = path->length;
        if (length > limit) {
            saved.Restore();
            return false;
        }
        // Steps that only turn leave the length unchanged, and a few may be needed to get round an
        // obstacle. Progress sets the count back to 0; the 101st such step in a row gives up.
        standing = length == previousLength ? standing + 1 : 0;
        if (standing > kMostStandingSteps) {
            saved.Restore();
            return false;
        }
        previousLength = length;
    }
    path->AddPoint(xgoal, ygoal, kPointSpeed);
    saved.Restore();
    return true;
}

void Motion_PotentialSettings(float maxRotation, float rotationStep, float lookAhead, bool rotateOnSpot)
{
    Potential.maxRotation = maxRotation < 1.0f ? 1.0f : maxRotation;
    // The scan in Motion_PotentialStep advances by this value and would not end with zero.
    Potential.rotationStep = rotationStep < 1.0f ? 1.0f : rotationStep;
    Potential.lookAhead = lookAhead < 1.0f ? 1.0f : lookAhead;
    Potential.rotateOnSpot = rotateOnSpot;
}

void Motion_ResetPotentialSettings()
{
    Potential = PotentialSettings{};
}
