// The skeletal-animation runtime's constraints, transform modes and deformed
// vertices on small hand-made rigs: every world position is worked out here,
// in doubles, from the geometry each feature stands for (law of cosines for the
// arm, cubic curves for the path, matrices for the modes), not from the
// runtime's own steps.
#include "SkelAnimationState.h"
#include "SkelAtlas.h"
#include "SkelAttachments.h"
#include "SkelBounds.h"
#include "SkelJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Named, so that its helpers stay apart from the other files of the unity build.
namespace skel_constraints {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTolerance = 1e-4;

double Rad(double degrees)
{
    return degrees * kPi / 180;
}

std::string ReadFixture(const char* name)
{
    std::ifstream in(std::string(ENGINE_FIXTURES) + "/skeleton/" + name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// 2 x 2 matrices and points in doubles.
struct M2 {
    double a, b, c, d;
};

struct P2 {
    double x, y;
};

M2 Mul(const M2& l, const M2& r)
{
    return {l.a * r.a + l.b * r.c, l.a * r.b + l.b * r.d, l.c * r.a + l.d * r.c, l.c * r.b + l.d * r.d};
}

P2 Apply(const M2& m, P2 p)
{
    return {m.a * p.x + m.b * p.y, m.c * p.x + m.d * p.y};
}

M2 Turn(double degrees)
{
    const double r = Rad(degrees);
    return {std::cos(r), -std::sin(r), std::sin(r), std::cos(r)};
}

// A bone's local matrix: x axis at rotation + shearX scaled by scaleX, y axis at
// rotation + 90 + shearY scaled by scaleY.
M2 Local(double rotation, double scaleX, double scaleY, double shearX, double shearY)
{
    const double rx = Rad(rotation + shearX), ry = Rad(rotation + 90 + shearY);
    return {std::cos(rx) * scaleX, std::cos(ry) * scaleY, std::sin(rx) * scaleX, std::sin(ry) * scaleY};
}

void ExpectBone(const SkelBone* bone, P2 position, const M2* matrix, const std::string& what)
{
    ASSERT_NE(bone, nullptr) << what;
    EXPECT_NEAR(bone->worldX, position.x, kTolerance) << what;
    EXPECT_NEAR(bone->worldY, position.y, kTolerance) << what;
    if (!matrix)
        return;
    EXPECT_NEAR(bone->a, matrix->a, kTolerance) << what;
    EXPECT_NEAR(bone->b, matrix->b, kTolerance) << what;
    EXPECT_NEAR(bone->c, matrix->c, kTolerance) << what;
    EXPECT_NEAR(bone->d, matrix->d, kTolerance) << what;
}

// The world point length along the bone's x axis.
P2 Tip(const SkelBone* bone, double length)
{
    return {bone->worldX + bone->a * length, bone->worldY + bone->c * length};
}

class SkelConstraintTest : public testing::Test {
protected:
    void SetUp() override
    {
        SkelSkeleton_SetYDown(false);
        const std::string atlasText = ReadFixture("hero.atlas");
        atlas = SkelAtlas_Create(atlasText.data(), atlasText.size(), "", nullptr);
        ASSERT_NE(atlas, nullptr);
        json = SkelJson_Create(atlas);
    }

    void TearDown() override
    {
        Drop();
        SkelJson_Dispose(json);
        SkelAtlas_Dispose(atlas);
    }

    void Drop()
    {
        SkelAnimationState_Dispose(state);
        SkelAnimationStateData_Dispose(mixes);
        SkelSkeleton_Dispose(skeleton);
        SkelSkeletonData_Dispose(data);
        state = nullptr;
        mixes = nullptr;
        skeleton = nullptr;
        data = nullptr;
    }

    // Reads the text and poses its setup pose.
    void Load(const std::string& text)
    {
        Drop();
        data = SkelJson_ReadSkeletonData(json, text.data(), text.size());
        ASSERT_NE(data, nullptr) << json->error << "\n" << text;
        skeleton = SkelSkeleton_Create(data);
        mixes = SkelAnimationStateData_Create(data);
        state = SkelAnimationState_Create(mixes);
        SkelSkeleton_UpdateWorldTransform(skeleton);
    }

    // The animation at time seconds, from the setup pose.
    void Pose(const char* animation, float time)
    {
        SkelSkeleton_SetToSetupPose(skeleton);
        ASSERT_NE(SkelAnimationState_SetAnimationByName(state, 0, animation, false), nullptr);
        SkelAnimationState_Update(state, time);
        SkelAnimationState_Apply(state, skeleton);
        SkelSkeleton_UpdateWorldTransform(skeleton);
    }

    SkelBone* Bone(const char* name) { return SkelSkeleton_FindBone(skeleton, name); }

    std::vector<float> WorldVertices(const char* slotName)
    {
        SkelSlot* slot = SkelSkeleton_FindSlot(skeleton, slotName);
        auto* vertices = static_cast<SkelVertexAttachment*>(slot->attachment);
        std::vector<float> out(static_cast<size_t>(vertices->worldVerticesLength));
        EXPECT_TRUE(SkelVertexAttachment_ComputeWorldVertices(vertices, slot, 0, vertices->worldVerticesLength,
                                                              out.data(), 0, 2));
        return out;
    }

    SkelAtlas* atlas = nullptr;
    SkelJson* json = nullptr;
    SkelSkeletonData* data = nullptr;
    SkelSkeleton* skeleton = nullptr;
    SkelAnimationStateData* mixes = nullptr;
    SkelAnimationState* state = nullptr;
};

std::string Replace(std::string text, const std::string& from, const std::string& to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// A parent scaled (2, -1) and turned 30 degrees; its child in each mode, and a
// grandchild that inherits normally from the child.
TEST_F(SkelConstraintTest, EachTransformModeUnderAMirroredTurnedParent)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},
        {"name":"parent","parent":"root","x":5,"y":3,"rotation":30,"scaleX":2,"scaleY":-1},
        {"name":"child","parent":"parent","x":4,"y":1,"rotation":20,"scaleX":1.5,"scaleY":0.5,"shearX":5,
         "shearY":-10,"transform":"MODE"},
        {"name":"grand","parent":"child","x":3,"y":2}]})";
    const M2 parent = Local(30, 2, -1, 0, 0);
    const P2 parentAt{5, 3};
    const M2 local = Local(20, 1.5, 0.5, 5, -10);
    const P2 offset = Apply(parent, {4, 1});
    const P2 childAt{parentAt.x + offset.x, parentAt.y + offset.y};
    const double det = parent.a * parent.d - parent.b * parent.c;
    ASSERT_LT(det, 0);

    // The parent's scale along its own axes without its turn or mirror: a turn by
    // its x axis's angle times the stretch (|x axis|, |area| / |x axis|), the
    // child's turn taken back by that angle first.
    const double angle = std::atan2(parent.c, parent.a) * 180 / kPi;
    const double stretch = std::hypot(parent.a, parent.c);
    const M2 unturned = Mul(Mul(Turn(angle), M2{stretch, 0, 0, std::fabs(det) / stretch}), Turn(-angle));
    // Without scale: the child's x direction as the parent carries it, at unit
    // length, y square to it (mirrored with the parent unless reflection is dropped).
    const P2 direction = Apply(parent, {std::cos(Rad(20)), std::sin(Rad(20))});
    const double length = std::hypot(direction.x, direction.y);
    const P2 u{direction.x / length, direction.y / length};
    const M2 shearScale = Local(0, 1.5, 0.5, 5, -10);
    const M2 unscaled = Mul(M2{u.x, -u.y, u.y, u.x}, shearScale);
    const M2 unscaledMirrored = Mul(M2{u.x, u.y, u.y, -u.x}, shearScale);

    const struct {
        const char* mode;
        M2 world;
    } cases[] = {
        {"normal", Mul(parent, local)},
        {"onlyTranslation", local},
        {"noRotationOrReflection", Mul(unturned, local)},
        {"noScale", unscaledMirrored},
        {"noScaleOrReflection", unscaled},
    };
    for (const auto& c : cases) {
        Load(Replace(text, "MODE", c.mode));
        ExpectBone(Bone("child"), childAt, &c.world, c.mode);
        const P2 grand = Apply(c.world, {3, 2});
        const M2 grandWorld = c.world;
        ExpectBone(Bone("grand"), {childAt.x + grand.x, childAt.y + grand.y}, &grandWorld,
                   std::string(c.mode) + " grandchild");
    }
    // The modes differ: a mode that fell back to normal would pass one case only.
    EXPECT_GT(std::fabs(cases[0].world.a - cases[2].world.a) + std::fabs(cases[3].world.d - cases[4].world.d), 0.1);
}

// An arm of 10 and 8 under a root at (2, -1) turned 15 degrees, reaching for a
// target given in the root's frame.
TEST_F(SkelConstraintTest, TwoBoneArmReachesInAndOutOfReach)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[
        {"name":"root","x":2,"y":-1,"rotation":15},
        {"name":"upper","parent":"root","length":10},
        {"name":"lower","parent":"upper","x":10,"length":8},
        {"name":"reach","parent":"root","x":TX,"y":TY}],
        "ik":[{"name":"arm","bones":["upper","lower"],"target":"reach","bendPositive":BEND,"stretch":STRETCH,
               "mix":MIX}]})";
    const double l1 = 10, l2 = 8;
    const struct {
        double tx, ty;
        bool bend, stretch;
        double mix;
    } cases[] = {
        {12, 6, true, false, 1},   {12, 6, false, false, 1}, {3, 4, true, false, 1}, {-6, 9, false, false, 1},
        {30, 10, true, false, 1},  {30, 10, true, true, 1},  {12, 6, true, false, 0.5},
        {30, 10, true, true, 0.5}, {12, 6, false, true, 1},
    };
    const M2 root = Turn(15);
    const auto world = [&](P2 p) {
        const P2 w = Apply(root, p);
        return P2{w.x + 2, w.y - 1};
    };
    for (const auto& c : cases) {
        std::string t = Replace(text, "TX", std::to_string(c.tx));
        t = Replace(t, "TY", std::to_string(c.ty));
        t = Replace(t, "BEND", c.bend ? "true" : "false");
        t = Replace(t, "STRETCH", c.stretch ? "true" : "false");
        t = Replace(t, "MIX", std::to_string(c.mix));
        Load(t);
        const std::string what = "target " + std::to_string(c.tx) + ", " + std::to_string(c.ty) +
                                 (c.bend ? " bend+" : " bend-") + (c.stretch ? " stretch" : "") + " mix " +
                                 std::to_string(c.mix);
        // The solved angles: the elbow by the law of cosines, straight when out
        // of reach (stretched to the target when asked); the mix goes part way
        // from the unbent pose (both angles 0).
        const double distance = std::hypot(c.tx, c.ty);
        double shoulder, elbow, scale = 1;
        if (distance >= l1 + l2) {
            shoulder = std::atan2(c.ty, c.tx);
            elbow = 0;
            if (c.stretch)
                scale = distance / (l1 + l2);
        } else {
            elbow = std::acos((distance * distance - l1 * l1 - l2 * l2) / (2 * l1 * l2)) * (c.bend ? 1 : -1);
            shoulder = std::atan2(c.ty, c.tx) - std::atan2(l2 * std::sin(elbow), l1 + l2 * std::cos(elbow));
        }
        shoulder *= c.mix;
        elbow *= c.mix;
        scale = (scale - 1) * c.mix + 1;
        const P2 elbowAt{scale * l1 * std::cos(shoulder), scale * l1 * std::sin(shoulder)};
        const P2 tipAt{elbowAt.x + scale * l2 * std::cos(shoulder + elbow),
                       elbowAt.y + scale * l2 * std::sin(shoulder + elbow)};
        ExpectBone(Bone("lower"), world(elbowAt), nullptr, what + " elbow");
        const P2 tip = Tip(Bone("lower"), l2);
        EXPECT_NEAR(tip.x, world(tipAt).x, kTolerance) << what << " tip";
        EXPECT_NEAR(tip.y, world(tipAt).y, kTolerance) << what << " tip";
        ExpectBone(Bone("upper"), world({0, 0}), nullptr, what + " shoulder stays");
        if (c.mix == 1 && (distance < l1 + l2 || c.stretch)) {
            const P2 target = world({c.tx, c.ty});
            EXPECT_NEAR(tip.x, target.x, kTolerance) << what << " reaches the target";
            EXPECT_NEAR(tip.y, target.y, kTolerance) << what << " reaches the target";
        }
    }
}

// One bone aimed at its target; compress and stretch scale it to reach it,
// uniform scales its width too.
TEST_F(SkelConstraintTest, OneBoneAimsCompressesAndStretches)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[
        {"name":"root","rotation":-20},
        {"name":"pointer","parent":"root","x":1,"y":1,"rotation":40,"length":5},
        {"name":"reach","parent":"root","x":TX,"y":TY}],
        "ik":[{"name":"aim","bones":["pointer"],"target":"reach","compress":COMPRESS,"stretch":true,
               "uniform":UNIFORM}]})";
    const struct {
        double tx, ty;
        bool compress, uniform;
        double scale; // the pointer's x scale afterwards
    } cases[] = {
        {4, 5, true, false, 1}, // just its length away
        {13, 6, false, false, 13.0 / 5}, {13, 6, false, true, 13.0 / 5},
        {3.4, 1.7, false, false, 1},     {3.4, 1.7, true, false, 0.5},   {3.4, 1.7, true, true, 0.5},
    };
    for (const auto& c : cases) {
        std::string t = Replace(text, "TX", std::to_string(c.tx));
        t = Replace(t, "TY", std::to_string(c.ty));
        t = Replace(t, "COMPRESS", c.compress ? "true" : "false");
        t = Replace(t, "UNIFORM", c.uniform ? "true" : "false");
        Load(t);
        const std::string what = std::to_string(c.tx) + ", " + std::to_string(c.ty);
        const SkelBone* pointer = Bone("pointer");
        const double aim = std::atan2(c.ty - 1, c.tx - 1) * 180 / kPi - 20;
        const M2 expected = Local(aim, c.scale, c.uniform ? c.scale : 1, 0, 0);
        const P2 at = Apply(Turn(-20), {1, 1});
        ExpectBone(pointer, at, &expected, what);
    }
}

// Transform constraints in their four forms copy half the lead's rotation and
// move half way toward the point 2 along its x axis; the follower's child follows.
TEST_F(SkelConstraintTest, TransformConstraintCopiesAtHalfMix)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},
        {"name":"lead","parent":"root","x":-10,"y":5,"rotation":70},
        {"name":"follower","parent":"root","x":-10,"rotation":10,"length":6},
        {"name":"tail","parent":"follower","x":6}],
        "transform":[{"name":"copy","bones":["follower"],"target":"lead","rotation":20,"x":2,
            "rotateMix":0.5,"translateMix":MOVE,"scaleMix":0,"shearMix":0,"local":LOCAL,"relative":RELATIVE}]})";
    const P2 follower{-10, 0}, lead{-10, 5};
    const P2 offset = Apply(Turn(70), {2, 0});
    const P2 leadPoint{lead.x + offset.x, lead.y + offset.y};
    const struct {
        bool local, relative;
        double move;
        double rotation;
        P2 at;
    } cases[] = {
        // Rotation alone: toward the lead's (plus the offset), or added to the own.
        {false, false, 0, 10 + 0.5 * (70 + 20 - 10), follower},
        {true, false, 0, 10 + 0.5 * (70 + 20 - 10), follower},
        {false, true, 0, 10 + 0.5 * (70 + 20), follower},
        {true, true, 0, 10 + 0.5 * (70 + 20), follower},
        // Translation: in world space toward the lead's offset point (or adding
        // it); locally toward the lead's local values plus the offset (or adding them).
        {false, false, 0.5, 50,
         {follower.x + 0.5 * (leadPoint.x - follower.x), follower.y + 0.5 * (leadPoint.y - follower.y)}},
        {false, true, 0.5, 55, {follower.x + 0.5 * leadPoint.x, follower.y + 0.5 * leadPoint.y}},
        {true, false, 0.5, 50, {follower.x + 0.5 * (lead.x - follower.x + 2), follower.y + 0.5 * (lead.y - follower.y)}},
        {true, true, 0.5, 55, {follower.x + 0.5 * (lead.x + 2), follower.y + 0.5 * lead.y}},
    };
    for (const auto& c : cases) {
        std::string t = Replace(text, "MOVE", std::to_string(c.move));
        t = Replace(t, "LOCAL", c.local ? "true" : "false");
        t = Replace(t, "RELATIVE", c.relative ? "true" : "false");
        Load(t);
        const std::string what = std::string(c.local ? "local" : "world") + (c.relative ? " relative" : " absolute") +
                                 (c.move > 0 ? " moving" : "");
        const M2 expected = Turn(c.rotation);
        ExpectBone(Bone("follower"), c.at, &expected, what);
        ExpectBone(Bone("tail"), {c.at.x + 6 * std::cos(Rad(c.rotation)), c.at.y + 6 * std::sin(Rad(c.rotation))},
                   &expected, what + " tail");
        ExpectBone(Bone("lead"), lead, nullptr, what + " lead stays");
    }
}

// The order decides what a constraint sees: copying the lower arm's rotation
// after the arm bends, or before.
TEST_F(SkelConstraintTest, ConstraintsRunInTheirOrder)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},
        {"name":"upper","parent":"root","length":10},{"name":"lower","parent":"upper","x":10,"length":8},
        {"name":"reach","parent":"root","x":12,"y":6},{"name":"follower","parent":"root","y":-5}],
        "ik":[{"name":"arm","order":IK,"bones":["upper","lower"],"target":"reach"}],
        "transform":[{"name":"copy","order":COPY,"bones":["follower"],"target":"lower","translateMix":0,
            "scaleMix":0,"shearMix":0}]})";
    Load(Replace(Replace(text, "IK", "0"), "COPY", "1"));
    const float bent = SkelBone_GetWorldRotationX(Bone("lower"));
    EXPECT_GT(std::fabs(bent), 1.0f);
    EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("follower")), bent, kTolerance);
    Load(Replace(Replace(text, "IK", "2"), "COPY", "1"));
    EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("lower")), bent, kTolerance);
    EXPECT_NEAR(SkelBone_GetWorldRotationX(Bone("follower")), 0, kTolerance) << "copied the unbent arm";
}

// The point of a cubic and the angle of its direction there.
struct CurvePoint {
    double x, y, angle;
};

CurvePoint Cubic(const double w[8], double t)
{
    const double u = 1 - t;
    const double x = u * u * u * w[0] + 3 * u * u * t * w[2] + 3 * u * t * t * w[4] + t * t * t * w[6];
    const double y = u * u * u * w[1] + 3 * u * u * t * w[3] + 3 * u * t * t * w[5] + t * t * t * w[7];
    const double dx = 3 * (u * u * (w[2] - w[0]) + 2 * u * t * (w[4] - w[2]) + t * t * (w[6] - w[4]));
    const double dy = 3 * (u * u * (w[3] - w[1]) + 2 * u * t * (w[5] - w[3]) + t * t * (w[7] - w[5]));
    return {x, y, std::atan2(dy, dx)};
}

TEST_F(SkelConstraintTest, BonesAlongAPath)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},
        {"name":"rider","parent":"root","x":3,"y":-7,"rotation":33,"length":4},
        {"name":"second","parent":"rider","x":4,"length":4}],
        "slots":[{"name":"track","bone":"root","attachment":"track"}],
        "path":[{"name":"ride","bones":[BONES],"target":"track","positionMode":"POSITIONMODE",
            "rotateMode":"ROTATEMODE","position":POSITION}],
        "skins":[{"name":"default","attachments":{"track":{"track":{"type":"path","constantSpeed":SPEED,
            "lengths":[20,20],"vertexCount":6,"vertices":[VERTICES]}}}}]})";
    // A hump from (0, 0) up and over to (10, 0), its speed not made even: the
    // distance along it maps straight to the curve's parameter.
    const double hump[8] = {0, 0, 0, 10, 10, 10, 10, 0};
    // A straight line from (0, 0) to (30, 40), 50 long.
    const double line[8] = {0, 0, 10, 40.0 / 3, 20, 80.0 / 3, 30, 40};
    const std::string humpVertices = "-1,-1,0,0,0,10,10,10,10,0,11,-1";
    const std::string lineVertices = "-3,-4,0,0,10,13.333333,20,26.666667,30,40,33,44";
    const struct {
        const char* vertices;
        const double* curve;
        bool constantSpeed;
        const char* positionMode;
        double position;
        double t; // where on the curve the rider lands; beyond 1 runs on straight
    } cases[] = {
        {humpVertices.c_str(), hump, false, "percent", 0, 0},
        {humpVertices.c_str(), hump, false, "percent", 0.5, 0.5},
        {humpVertices.c_str(), hump, false, "percent", 1, 1},
        {humpVertices.c_str(), hump, false, "fixed", 5, 0.25},
        {lineVertices.c_str(), line, true, "percent", 0.5, 0.5},
        {lineVertices.c_str(), line, true, "fixed", 40, 0.8},
        {lineVertices.c_str(), line, true, "fixed", 60, 1.2},
    };
    for (const auto& c : cases) {
        std::string t = Replace(text, "VERTICES", c.vertices);
        t = Replace(t, "SPEED", c.constantSpeed ? "true" : "false");
        t = Replace(t, "POSITIONMODE", c.positionMode);
        t = Replace(t, "POSITION", std::to_string(c.position));
        t = Replace(t, "ROTATEMODE", "tangent");
        t = Replace(t, "BONES", "\"rider\"");
        Load(t);
        const std::string what = std::string(c.positionMode) + " " + std::to_string(c.position);
        CurvePoint p;
        if (c.t <= 1) {
            p = Cubic(c.curve, c.t);
        } else {
            // Past the end the path runs on along its last direction.
            const double beyond = (c.t - 1) * 50;
            p = Cubic(c.curve, 1);
            p.x += beyond * std::cos(p.angle);
            p.y += beyond * std::sin(p.angle);
        }
        const M2 turned = Turn(p.angle * 180 / kPi);
        ExpectBone(Bone("rider"), {p.x, p.y}, &turned, what);
        // The child follows the rider's new transform.
        ExpectBone(Bone("second"), {p.x + 4 * std::cos(p.angle), p.y + 4 * std::sin(p.angle)}, &turned,
                   what + " child");
    }
    // A chain of two bones of 4 along the line: each starts where the last ends.
    std::string t = Replace(text, "VERTICES", lineVertices);
    t = Replace(t, "SPEED", "true");
    t = Replace(t, "POSITIONMODE", "fixed");
    t = Replace(t, "POSITION", "10");
    t = Replace(t, "ROTATEMODE", "chain");
    t = Replace(t, "BONES", "\"rider\",\"second\"");
    Load(t);
    const M2 along = Turn(std::atan2(40, 30) * 180 / kPi);
    ExpectBone(Bone("rider"), {6, 8}, &along, "chain first");
    ExpectBone(Bone("second"), {6 + 2.4, 8 + 3.2}, &along, "chain second");
    // A path constraint that moves no bone changes nothing.
    Load(Replace(t, "\"rider\",\"second\"", ""));
    const M2 setup = Turn(33);
    ExpectBone(Bone("rider"), {3, -7}, &setup, "no bones");
}

// The rig fixture: an arm, a copied rotation, a rider on a track, a deformed
// mesh and bounding box, and an aim the "armed" skin brings, keyed by "move".
TEST_F(SkelConstraintTest, RigTimelinesDeformAndSkinConstraints)
{
    Load(ReadFixture("rig.json"));
    const SkelBone* pointer = Bone("pointer");
    EXPECT_NEAR(pointer->a, 1, kTolerance) << "the aim needs its skin";
    EXPECT_NEAR(pointer->c, 0, kTolerance);
    ASSERT_TRUE(SkelSkeleton_SetSkinByName(skeleton, "armed"));
    SkelSkeleton_UpdateWorldTransform(skeleton);
    // Turned to the target (12, 6) from (-20, -10) and stretched to it, both axes.
    const M2 aimed{32.0 / 5, -16.0 / 5, 16.0 / 5, 32.0 / 5};
    ExpectBone(pointer, {-20, -10}, &aimed, "aimed");

    // Half way: the target at (11, 5), the arm half bent toward it.
    Pose("move", 0.5f);
    // The skin's mesh is linked to the default one and takes its deform keys.
    const auto* linked = static_cast<const SkelMeshAttachment*>(SkelSkeleton_FindSlot(skeleton, "meshSlot")->attachment);
    ASSERT_NE(linked->parentMesh, nullptr);
    EXPECT_EQ(linked->region->name, "head");
    const double l1 = 10, l2 = 8, tx = 11, ty = 5, d = std::hypot(tx, ty);
    const double elbow = std::acos((d * d - l1 * l1 - l2 * l2) / (2 * l1 * l2));
    const double shoulder = std::atan2(ty, tx) - std::atan2(l2 * std::sin(elbow), l1 + l2 * std::cos(elbow));
    ExpectBone(Bone("lower"), {l1 * std::cos(shoulder / 2), l1 * std::sin(shoulder / 2)}, nullptr, "arm at mix 0.5");
    // The copy's rotate mix keyed from 0.5 to 1: 0.75.
    const M2 copied = Turn(10 + 0.75 * 60);
    ExpectBone(Bone("follower"), {-10, 0}, &copied, "copied");
    // Deform keys from the setup vertices to vertex 1 moved by (2, 2): half way.
    const std::vector<float> mesh = WorldVertices("meshSlot");
    const float expectedMesh[8] = {-4, -16, 5, -15, 4, -8, -4, -8};
    for (size_t i = 0; i < 8; i++)
        EXPECT_NEAR(mesh[i], expectedMesh[i], kTolerance) << "mesh " << i;
    // The weighted box: vertex 0's two weighted positions each moved (1, 0).
    SkelBounds* bounds = SkelBounds_Create();
    SkelBounds_Update(bounds, skeleton, true);
    ASSERT_EQ(bounds->count, 1);
    const float expectedHit[6] = {1, -12, 4, -12, 0, -8};
    for (size_t i = 0; i < 6; i++)
        EXPECT_NEAR(bounds->polygons[0].vertices[i], expectedHit[i], kTolerance) << "hit " << i;
    EXPECT_NEAR(bounds->minX, 0, kTolerance);
    EXPECT_NEAR(bounds->maxX, 4, kTolerance);
    EXPECT_NE(SkelBounds_ContainsPoint(bounds, 1.2f, -11.5f), nullptr);
    EXPECT_EQ(SkelBounds_ContainsPoint(bounds, 0.3f, -11.8f), nullptr) << "inside the box as set up only";
    // The draw order keyed at 0.5 moved the track behind the upper arm.
    EXPECT_EQ(skeleton->drawOrder[1]->data->name, "track");

    // The path position keyed from 0 to 1: a quarter along the 30 long track.
    Pose("move", 0.25f);
    ExpectBone(Bone("rider"), {7.5, 20}, nullptr, "rider");
    // At the end the arm bends the other way, fully, to (10, 4).
    Pose("move", 1.0f);
    const double d1 = std::hypot(10, 4);
    const double elbow1 = -std::acos((d1 * d1 - l1 * l1 - l2 * l2) / (2 * l1 * l2));
    const double shoulder1 = std::atan2(4, 10) - std::atan2(l2 * std::sin(elbow1), l1 + l2 * std::cos(elbow1));
    ExpectBone(Bone("lower"), {l1 * std::cos(shoulder1), l1 * std::sin(shoulder1)}, nullptr, "arm bent back");
    const P2 tip = Tip(Bone("lower"), l2);
    EXPECT_NEAR(tip.x, 10, kTolerance);
    EXPECT_NEAR(tip.y, 4, kTolerance);

    // Back to the setup pose: no deform, the constraints' own values.
    SkelSkeleton_SetToSetupPose(skeleton);
    SkelSkeleton_UpdateWorldTransform(skeleton);
    EXPECT_TRUE(SkelSkeleton_FindSlot(skeleton, "meshSlot")->deform.empty());
    EXPECT_NEAR(WorldVertices("meshSlot")[2], 4, kTolerance);
    ExpectBone(Bone("rider"), {15, 20}, nullptr, "rider at its setup half way");
    SkelBounds_Dispose(bounds);
}

// A deform keyed for a mesh stops counting once the slot shows something else.
TEST_F(SkelConstraintTest, DeformBelongsToItsAttachment)
{
    Load(ReadFixture("rig.json"));
    Pose("move", 1.0f);
    SkelSlot* slot = SkelSkeleton_FindSlot(skeleton, "meshSlot");
    ASSERT_FALSE(slot->deform.empty());
    SkelAttachment* mesh = slot->attachment;
    SkelSlot_SetAttachment(slot, nullptr);
    EXPECT_TRUE(slot->deform.empty());
    SkelSlot_SetAttachment(slot, mesh);
    EXPECT_NEAR(WorldVertices("meshSlot")[2], 4, kTolerance);
}

// A linked mesh shares its parent's vertices and triangles over its own region;
// it takes the parent's deform keys unless its "deform" is false.
TEST_F(SkelConstraintTest, LinkedMeshesShareTheirParentsVerticesAndDeform)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root","x":1}],
        "slots":[{"name":"s","bone":"root","attachment":"m"}],
        "skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"skin","uvs":[0,0,1,0,1,1],
            "vertices":[0,0,2,0,2,2],"triangles":[0,1,2],"hull":3}}}},
          {"name":"bent","attachments":{"s":{"m":{"type":"linkedmesh","path":"head","parent":"m","skin":"default"}}}},
          {"name":"flat","attachments":{"s":{"m":{"type":"linkedmesh","path":"head","parent":"m","deform":false}}}}],
        "animations":{"a":{"deform":{"default":{"s":{"m":[{"time":0,"vertices":[1,1]}]}}}}}})";
    const struct {
        const char* skin;
        float x0, y0;
    } cases[] = {{"default", 2, 1}, {"bent", 2, 1}, {"flat", 1, 0}};
    Load(text);
    for (const auto& c : cases) {
        ASSERT_TRUE(SkelSkeleton_SetSkinByName(skeleton, c.skin));
        Pose("a", 0.0f);
        auto* mesh = static_cast<SkelMeshAttachment*>(SkelSkeleton_FindSlot(skeleton, "s")->attachment);
        EXPECT_EQ(mesh->region->name, c.skin == std::string("default") ? "skin" : "head") << c.skin;
        EXPECT_EQ(mesh->triangles.size(), 3u) << c.skin;
        EXPECT_EQ(mesh->uvs.size(), 6u) << c.skin;
        const std::vector<float> world = WorldVertices("s");
        ASSERT_EQ(world.size(), 6u) << c.skin;
        EXPECT_NEAR(world[0], c.x0, kTolerance) << c.skin;
        EXPECT_NEAR(world[1], c.y0, kTolerance) << c.skin;
        EXPECT_NEAR(world[2], 3, kTolerance) << c.skin;
    }
    const std::string bad = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}],
        "slots":[{"name":"s","bone":"root"}],"skins":[{"name":"default","attachments":{"s":{LINKED}}}]})";
    const struct {
        const char* linked;
        const char* error;
    } refused[] = {
        {R"("l":{"type":"linkedmesh","path":"head"})", "Linked mesh without a parent: l"},
        {R"("l":{"type":"linkedmesh","path":"head","parent":"m"})", "Linked mesh parent not found: m"},
        {R"("l":{"type":"linkedmesh","path":"head","parent":"l"})", "Linked mesh parent not found: l"},
        {R"("l":{"type":"linkedmesh","path":"head","parent":"m","skin":"other"})", "Linked mesh skin not found"},
        {R"("l":{"type":"linkedmesh","path":"head","parent":"k"},"k":{"type":"linkedmesh","path":"head","parent":"l"})",
         "Linked mesh parent is linked later: k"},
        {R"("l":{"type":"linkedmesh","path":"head","parent":"b"},"b":{"type":"boundingbox"})",
         "Linked mesh parent not found: b"},
    };
    for (const auto& c : refused) {
        const std::string t = Replace(bad, "LINKED", c.linked);
        SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, t.data(), t.size());
        EXPECT_EQ(read, nullptr) << t;
        SkelSkeletonData_Dispose(read);
        EXPECT_NE(json->error.find(c.error), std::string::npos) << t << "\n gave: " << json->error;
    }
}

TEST_F(SkelConstraintTest, GenerationReadFromTheSpineKey)
{
    const struct {
        const char* text;
        bool loads;
    } cases[] = {
        {R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"}]})", true},
        {R"({"skeleton":{"spine":"3.8"},"bones":[{"name":"root"}]})", true},
        {R"({"skeleton":{"version":"3.8.1"},"bones":[{"name":"root"}]})", true},
        {R"({"skeleton":{"spine":"3.8.99","version":"4.0"},"bones":[{"name":"root"}]})", true},
        {R"({"skeleton":{"spine":"4.0.31"},"bones":[{"name":"root"}]})", false},
        {R"({"skeleton":{"spine":"3.7.94","version":"3.8"},"bones":[{"name":"root"}]})", false},
        {R"({"skeleton":{"spine":38},"bones":[{"name":"root"}]})", false},
    };
    for (const auto& c : cases) {
        SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, c.text, strlen(c.text));
        EXPECT_EQ(read != nullptr, c.loads) << c.text << ": " << json->error;
        EXPECT_EQ(json->error.empty(), c.loads) << c.text;
        SkelSkeletonData_Dispose(read);
    }
}

// Every index and count of the new sections is checked; the reader says why.
TEST_F(SkelConstraintTest, BadConstraintAndDeformSectionsAreRefused)
{
    const std::string head = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root"},{"name":"a","parent":"root"},)"
                             R"({"name":"b","parent":"a"},{"name":"c","parent":"root"}],)"
                             R"("slots":[{"name":"s","bone":"a"},{"name":"p","bone":"root"}],)";
    const std::string skins = R"("skins":[{"name":"default","attachments":{"s":{"m":{"type":"mesh","path":"skin",)"
                              R"("uvs":[0,0,1,0,1,1],"vertices":[0,0,1,0,1,1],"triangles":[0,1,2]},)"
                              R"("r":{"path":"head"}}}}],)";
    const struct {
        std::string text;
        const char* error;
    } cases[] = {
        {head + R"("ik":[{"name":"k","target":"c"}]})", "needs one or two bones"},
        {head + R"("ik":[{"name":"k","bones":["a","b","c"],"target":"c"}]})", "needs one or two bones"},
        {head + R"("ik":[{"name":"k","bones":["a","c"],"target":"c"}]})", "not a child of the first"},
        {head + R"("ik":[{"name":"k","bones":["a","x"],"target":"c"}]})", "IK constraint bone not found: x"},
        {head + R"("ik":[{"name":"k","bones":["a"],"target":"x"}]})", "IK constraint target bone not found: x"},
        {head + R"("ik":[{"name":"k","bones":[7],"target":"c"}]})", "Expected a bone name"},
        {head + R"("ik":[{"name":"k","bones":["a"],"target":"c","bendPositive":1}]})", "Expected true or false"},
        {head + R"("ik":{"name":"k"}})", "Expected an array for ik"},
        {head + R"("transform":[{"name":"t","bones":["a"],"target":"q"}]})", "Transform constraint target bone"},
        {head + R"("transform":[{"name":"t","bones":["a"],"target":"c","rotateMix":"x"}]})", "Expected a number"},
        {head + R"("path":[{"name":"p","bones":["a"],"target":"q"}]})", "Path constraint target slot not found: q"},
        {head + R"("path":[{"name":"p","bones":["a"],"target":"p","rotateMode":"spin"}]})", "Unknown rotateMode"},
        {head + R"("path":[{"name":"p","bones":["a"],"target":"p","spacingMode":"even"}]})", "Unknown spacingMode"},
        {head + R"("path":[{"name":"p","bones":["a"],"target":"p","positionMode":1}]})", "Expected a text"},
        {head + R"("skins":[{"name":"default","attachments":{"p":{"t":{"type":"path","vertexCount":5,)"
                R"("vertices":[0,0,1,1,2,2,3,3,4,4],"lengths":[1]}}}}]})",
         "Invalid path vertex count"},
        {head + R"("skins":[{"name":"default","attachments":{"p":{"t":{"type":"path","vertexCount":3,)"
                R"("vertices":[0,0,1,1,2,2],"lengths":[1]}}}}]})",
         "Invalid path vertex count"},
        {head + R"("skins":[{"name":"default","attachments":{"p":{"t":{"type":"path","vertexCount":6,)"
                R"("vertices":[0,0,1,1,2,2,3,3,4,4,5,5],"lengths":[1]}}}}]})",
         "lengths do not match"},
        {head + R"("skins":[{"name":"default","attachments":{"p":{"t":{"type":"path","vertexCount":6,)"
                R"("vertices":[0,0,1,1,2,2,3,3,4,4],"lengths":[1,2]}}}}]})",
         "Too few weighted vertices"},
        {head + R"("skins":[{"name":"default","attachments":{"p":{"t":{"type":"path","vertexCount":6,)"
                R"("vertices":[0,0,1,1,2,2,3,3,4,4,5,5],"lengths":[1,-2]}}}}]})",
         "Invalid path length"},
        {head + R"("skins":[{"name":"default","ik":["k"]}]})", "Skin ik constraint not found: k"},
        {head + skins + R"("animations":{"a":{"deform":{"other":{}}}}})", "Deform skin not found: other"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"q":{}}}}}})", "Deform slot not found: q"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"n":[]}}}}}})", "Deform attachment not found"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"r":[]}}}}}})", "has no vertices"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":5,"vertices":[1,2]}]}}}}}})",
         "Deform vertices outside the attachment"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"m":[{"vertices":[1,2,3,4,5,6,7]}]}}}}}})",
         "Deform vertices outside the attachment"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":-1}]}}}}}})",
         "Invalid integer for offset"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":7}]}}}}}})",
         "Deform vertices outside the attachment"},
        {head + skins + R"("animations":{"a":{"deform":{"default":{"s":{"m":{}}}}}}})", "Expected an array"},
        {head + R"("animations":{"a":{"ik":{"k":[{"time":0}]}}}})", "Timeline IK constraint not found: k"},
        {head + R"("animations":{"a":{"transform":{"k":[]}}}})", "Timeline transform constraint not found"},
        {head + R"("animations":{"a":{"paths":{"k":{"position":[]}}}}})", "Timeline path constraint not found"},
        {head + R"("path":[{"name":"k","bones":["a"],"target":"p"}],"animations":{"a":{"paths":{"k":{"speed":[]}}}}})",
         "Unknown path timeline: speed"},
        {head + R"("ik":[{"name":"k","bones":["a"],"target":"c"}],)"
                R"("animations":{"a":{"ik":{"k":[{"time":1},{"time":0}]}}}})",
         "must not fall"},
        {R"({"skeleton":{"spine":"3.8"},"bones":[{"name":"a","transform":"noShear"}]})", "Unknown transform: noShear"},
    };
    for (const auto& c : cases) {
        SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, c.text.data(), c.text.size());
        EXPECT_EQ(read, nullptr) << c.text;
        SkelSkeletonData_Dispose(read);
        EXPECT_NE(json->error.find(c.error), std::string::npos) << c.text << "\n gave: " << json->error;
    }
    // The same sections, well formed, load.
    const std::string good = head + skins +
                             R"("ik":[{"name":"k","bones":["a","b"],"target":"c"}],)"
                             R"("animations":{"a":{"deform":{"default":{"s":{"m":[{"offset":4,"vertices":[1,2]}]}}},)"
                             R"("ik":{"k":[{"time":0,"mix":0.5,"bendPositive":false}]}}}})";
    SkelSkeletonData* read = SkelJson_ReadSkeletonData(json, good.data(), good.size());
    EXPECT_NE(read, nullptr) << json->error;
    SkelSkeletonData_Dispose(read);
}

// The pose the runner uses: y down, the skeleton placed at (10, 10) under a
// root turned 25 degrees and scaled 1.5. Every world point below is worked out
// from that root by hand.
class SkelScreenIkTest : public SkelConstraintTest {
protected:
    void SetUp() override
    {
        SkelConstraintTest::SetUp();
        SkelSkeleton_SetYDown(true);
    }
    void TearDown() override
    {
        SkelSkeleton_SetYDown(false);
        SkelConstraintTest::TearDown();
    }

    // The root's world matrix: y flipped, then the root's turn and scale.
    static M2 Root()
    {
        const M2 turn = Turn(25);
        return Mul(M2{1, 0, 0, -1}, M2{turn.a * 1.5, turn.b * 1.5, turn.c * 1.5, turn.d * 1.5});
    }
    static P2 World(P2 local)
    {
        const P2 w = Apply(Root(), local);
        return {10 + w.x, 10 + w.y};
    }
    // The root-local point that lands on a world point.
    static P2 LocalOf(P2 world)
    {
        const M2 m = Root();
        const double det = m.a * m.d - m.b * m.c;
        const double x = world.x - 10, y = world.y - 10;
        return {(m.d * x - m.b * y) / det, (m.a * y - m.c * x) / det};
    }

    void Place(const std::string& text)
    {
        Load(text);
        skeleton->x = 10;
        skeleton->y = 10;
        SkelSkeleton_UpdateWorldTransform(skeleton);
    }
};

std::string Number(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

// A bone that inherits only translation turns in the skeleton's own frame (y
// down), not its parent's: aimed at (40, 40) it points there, at its own
// length, stretched or compressed to reach it when asked, as a normal bone does.
TEST_F(SkelScreenIkTest, OneBoneAimsAtItsTargetOnScreenInEveryMode)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root","rotation":25,"scaleX":1.5,
        "scaleY":1.5},{"name":"pointer","parent":"root","x":4,"y":2,"length":LENGTH,"transform":"MODE"},
        {"name":"reach","parent":"root","x":TX,"y":TY}],
        "ik":[{"name":"aim","bones":["pointer"],"target":"reach","compress":COMPRESS,"stretch":STRETCH}]})";
    const P2 target{40, 40};
    const P2 local = LocalOf(target);
    const P2 at = World({4, 2});
    const double distance = std::hypot(target.x - at.x, target.y - at.y);
    const P2 unit{(target.x - at.x) / distance, (target.y - at.y) / distance};
    const struct {
        const char* mode;
        double length;
        bool compress, stretch;
        double worldLength; // where the tip lands along the aim
    } cases[] = {
        // Plain: its own length (the root's 1.5 reaches a normal bone).
        {"onlyTranslation", 25, false, false, 25},
        {"normal", 25, false, false, 25 * 1.5},
        {"noRotationOrReflection", 25, false, false, 25 * 1.5},
        // Too short and stretched, too long and compressed: on the target.
        {"onlyTranslation", 10, false, true, distance},
        {"onlyTranslation", 60, true, false, distance},
        {"normal", 60, true, false, distance},
        {"noRotationOrReflection", 10, false, true, distance},
        // Too long without compress, too short without stretch: unscaled.
        {"onlyTranslation", 60, false, true, 60},
        {"onlyTranslation", 10, true, false, 10},
    };
    for (const auto& c : cases) {
        std::string t = Replace(text, "MODE", c.mode);
        t = Replace(t, "LENGTH", Number(c.length));
        t = Replace(t, "TX", Number(local.x));
        t = Replace(t, "TY", Number(local.y));
        t = Replace(t, "COMPRESS", c.compress ? "true" : "false");
        t = Replace(t, "STRETCH", c.stretch ? "true" : "false");
        Place(t);
        const std::string what = std::string(c.mode) + " length " + Number(c.length) +
                                 (c.compress ? " compress" : "") + (c.stretch ? " stretch" : "");
        const SkelBone* reach = Bone("reach");
        ASSERT_NEAR(reach->worldX, target.x, 1e-3) << what;
        ASSERT_NEAR(reach->worldY, target.y, 1e-3) << what;
        const SkelBone* pointer = Bone("pointer");
        ExpectBone(pointer, at, nullptr, what);
        const P2 tip = Tip(pointer, c.length);
        EXPECT_NEAR(tip.x, at.x + unit.x * c.worldLength, 1e-3) << what;
        EXPECT_NEAR(tip.y, at.y + unit.y * c.worldLength, 1e-3) << what;
    }
}

// An arm of 20 and 16 whose upper or lower bone has a mode of its own: the tip
// lands on the target with each bone at its own world length, the elbow on the
// side the bend names (on screen, y down: bending positive turns the lower bone
// clockwise from the upper); out of reach and stretched, the upper bone grows.
TEST_F(SkelScreenIkTest, TwoBonesReachTheirTargetInEveryMode)
{
    const std::string text = R"({"skeleton":{"spine":"3.8.99"},"bones":[{"name":"root","rotation":25,"scaleX":1.5,
        "scaleY":1.5},{"name":"upper","parent":"root","x":2,"y":1,"length":20,"transform":"UPPER"},
        {"name":"lower","parent":"upper","x":20,"length":16,"transform":"LOWER"},
        {"name":"reach","parent":"root","x":TX,"y":TY}],
        "ik":[{"name":"arm","bones":["upper","lower"],"target":"reach","bendPositive":BEND,"stretch":STRETCH}]})";
    const P2 shoulder = World({2, 1});
    // A bone's world scale: the root's 1.5 unless its mode drops scale.
    const auto scaleOf = [](const std::string& mode, double parentScale) {
        return mode == "onlyTranslation" ? 1.0 : parentScale;
    };
    const struct {
        const char* upper;
        const char* lower;
        P2 target;
        bool bend, stretch;
    } cases[] = {
        {"normal", "normal", {40, 30}, true, false},
        {"onlyTranslation", "normal", {35, 28}, true, false},
        {"onlyTranslation", "normal", {26, 36}, false, false},
        {"noRotationOrReflection", "normal", {40, 30}, true, false},
        {"noRotationOrReflection", "normal", {20, 45}, false, false},
        {"normal", "onlyTranslation", {40, 30}, true, false},
        {"normal", "onlyTranslation", {25, 50}, false, false},
        {"normal", "noRotationOrReflection", {40, 30}, false, false},
        {"onlyTranslation", "onlyTranslation", {30, 35}, true, false},
        {"noRotationOrReflection", "onlyTranslation", {35, 20}, false, false},
        {"onlyTranslation", "normal", {60, 50}, true, true},
        {"normal", "onlyTranslation", {80, 50}, true, true},
        {"noRotationOrReflection", "normal", {60, 50}, false, true},
    };
    for (const auto& c : cases) {
        const P2 local = LocalOf(c.target);
        std::string t = Replace(text, "UPPER", c.upper);
        t = Replace(t, "LOWER", c.lower);
        t = Replace(t, "TX", Number(local.x));
        t = Replace(t, "TY", Number(local.y));
        t = Replace(t, "BEND", c.bend ? "true" : "false");
        t = Replace(t, "STRETCH", c.stretch ? "true" : "false");
        Place(t);
        const std::string what = std::string(c.upper) + " over " + c.lower + " to " + Number(c.target.x) + ", " +
                                 Number(c.target.y) + (c.bend ? " bend+" : " bend-") + (c.stretch ? " stretch" : "");
        const double upperScale = scaleOf(c.upper, 1.5);
        const double l1 = 20 * upperScale, l2 = 16 * scaleOf(c.lower, upperScale);
        const double dx = c.target.x - shoulder.x, dy = c.target.y - shoulder.y;
        const double d = std::hypot(dx, dy);
        const P2 u{dx / d, dy / d};
        P2 elbow{};
        if (d >= l1 + l2) {
            ASSERT_TRUE(c.stretch) << what << ": a case out of reach stretches";
            // A lower bone that keeps its own scale leaves the growing to the upper one.
            const double reach = c.lower == std::string("onlyTranslation") ? d - l2 : d * l1 / (l1 + l2);
            elbow = {shoulder.x + u.x * reach, shoulder.y + u.y * reach};
        } else {
            // The elbow from the law of cosines, on the side the bend names.
            const double along = (l1 * l1 + d * d - l2 * l2) / (2 * d);
            const double across = std::sqrt(l1 * l1 - along * along);
            const double side = c.bend ? 1 : -1;
            // (-u.y, u.x) turns u clockwise on a y-down screen.
            elbow = {shoulder.x + u.x * along - side * u.y * across, shoulder.y + u.y * along + side * u.x * across};
            const double cross = (elbow.x - shoulder.x) * (c.target.y - elbow.y) -
                                 (elbow.y - shoulder.y) * (c.target.x - elbow.x);
            ASSERT_LT(cross * side, 0) << what;
        }
        ExpectBone(Bone("upper"), shoulder, nullptr, what + " shoulder");
        const SkelBone* lower = Bone("lower");
        EXPECT_NEAR(lower->worldX, elbow.x, 1e-3) << what << " elbow";
        EXPECT_NEAR(lower->worldY, elbow.y, 1e-3) << what << " elbow";
        const P2 tip = Tip(lower, 16);
        EXPECT_NEAR(tip.x, c.target.x, 1e-3) << what << " tip";
        EXPECT_NEAR(tip.y, c.target.y, 1e-3) << what << " tip";
    }
}

} // namespace
} // namespace skel_constraints
