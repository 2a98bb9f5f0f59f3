// Soft-body particles judged by what they do: water kept in a cup, a box floating,
// walls held, an elastic ring springing back, a rigid group turning as one; and
// the script-facing table, settings and conversions.
#include "CPhysicsFixture.h"
#include "CPhysicsObject.h"
#include "CPhysicsWorld.h"
#include "PhysicsModule.h"
#include "PhysicsTestSupport.h"
#include "SoftParticles.h"

#include "Buffer.h"
#include "CInstance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <memory>
#include <vector>

namespace {

constexpr float kScale = 0.05f; // metres per pixel
constexpr float kPx = 1.0f / kScale;

struct ParticleTest : ::testing::Test {
    ReportCapture reports;

    ParticleTest()
    {
        Physics_Install();
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
    }
    ~ParticleTest() override
    {
        world.reset();
        for (CInstance* in : instances)
            delete in;
        Physics_Remove();
    }

    // A body at (x, y) metres with a box of half extents (hw, hh) metres.
    CInstance* Box(float x, float y, float hw, float hh, float density)
    {
        instances.push_back(new CInstance(x * kPx, y * kPx, static_cast<int32_t>(instances.size()) + 1, 0, false));
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetBoxShape(hw, hh);
        f->SetDensity(density);
        f->SetCollisionGroup(1);
        EXPECT_EQ(world->BindFixture(f, instances.back(), 0, 0), 0);
        CPhysicsFixture::Delete(f->Id());
        return instances.back();
    }
    // Floor and two walls; the inside spans -halfWidth..halfWidth, up to y = 5.
    void Cup(float halfWidth, float height)
    {
        Box(0.0f, 5.1f, halfWidth + 0.2f, 0.1f, 0.0f);
        Box(-halfWidth - 0.1f, 5.0f - height / 2, 0.1f, height / 2, 0.0f);
        Box(halfWidth + 0.1f, 5.0f - height / 2, 0.1f, height / 2, 0.0f);
    }
    // A box group at (x, y) metres with half extents (hw, hh) metres.
    int32_t BoxGroup(uint32_t flags, uint32_t groupFlags, float x, float y, float hw, float hh, float angle = 0.0f,
                     float angularVelocity = 0.0f)
    {
        world->BeginParticleGroup(flags, groupFlags, x * kPx, y * kPx, angle, 0, 0, angularVelocity, 0xFFFFFF, 1.0, 1.0f,
                                  0);
        world->SetParticleGroupBox(hw * kPx, hh * kPx);
        return world->EndParticleGroup();
    }
    void Frames(int32_t n)
    {
        for (int32_t i = 0; i < n; ++i)
            world->Update(60, false);
    }
    SoftParticleSystem& P() { return world->Particles(); }

    std::unique_ptr<CPhysicsWorld> world;
    std::vector<CInstance*> instances;
};

b2Vec2 Extent(const SoftParticleSystem& p, int32_t first, int32_t last)
{
    float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
    for (int32_t i = first; i < last; ++i) {
        x0 = std::min(x0, p.position[static_cast<size_t>(i)].x);
        x1 = std::max(x1, p.position[static_cast<size_t>(i)].x);
        y0 = std::min(y0, p.position[static_cast<size_t>(i)].y);
        y1 = std::max(y1, p.position[static_cast<size_t>(i)].y);
    }
    return b2Vec2(x1 - x0, y1 - y0);
}

TEST_F(ParticleTest, WaterPouredIntoACupStaysInside)
{
    Cup(1.5f, 2.0f);
    world->SetParticleRadius(0.05f * kPx);
    // Poured from above the rim, falling in.
    ASSERT_EQ(BoxGroup(kParticleWater, 0, 0.0f, 2.5f, 1.0f, 0.6f), 0);
    const int32_t count = world->GetParticleCount();
    ASSERT_GT(count, 400);
    for (int32_t frame = 0; frame < 600; ++frame) {
        world->Update(60, false);
        for (int32_t i = 0; i < count; ++i) {
            const b2Vec2 p = P().position[static_cast<size_t>(i)];
            ASSERT_TRUE(p.x > -1.55f && p.x < 1.55f && p.y < 5.05f) << "frame " << frame << " particle " << i
                                                                      << " at " << p.x << ", " << p.y;
        }
    }
    // Settled at the bottom: nothing still above where the rim begins.
    for (int32_t i = 0; i < count; ++i)
        EXPECT_GT(P().position[static_cast<size_t>(i)].y, 3.0f);
    EXPECT_EQ(world->GetParticleCount(), count);
}

TEST_F(ParticleTest, DynamicBoxDroppedOnAPoolFloats)
{
    Cup(3.0f, 3.0f);
    world->SetParticleRadius(0.05f * kPx);
    BoxGroup(kParticleWater, 0, 0.0f, 4.0f, 2.95f, 0.95f);
    Frames(120);
    float surface = 5.0f;
    for (const b2Vec2& p : P().position)
        surface = std::min(surface, p.y);
    CInstance* box = Box(0.0f, 1.5f, 0.5f, 0.25f, 0.4f);
    Frames(600);
    const float y = box->physicsObject->body->GetPosition().y;
    // Resting in the water near its surface, far above the floor.
    EXPECT_GT(y, surface - 0.5f);
    EXPECT_LT(y, surface + 0.5f);
    EXPECT_LT(std::fabs(box->physicsObject->body->GetLinearVelocity().y), 0.5f);
}

TEST_F(ParticleTest, WallParticleNeverMoves)
{
    Cup(1.0f, 2.0f);
    world->SetParticleRadius(0.05f * kPx);
    const int32_t wall = world->CreateParticle(kParticleWall, 0.0f, 4.0f * kPx, 30.0f, -50.0f, 0, 1.0, 0);
    BoxGroup(kParticleWater, 0, 0.0f, 3.5f, 0.5f, 0.3f);
    for (int32_t frame = 0; frame < 300; ++frame) {
        world->Update(60, false);
        ASSERT_EQ(P().position[static_cast<size_t>(wall)], b2Vec2(0.0f, 4.0f)) << frame;
    }
}

TEST_F(ParticleTest, ElasticRingSqueezedRecoversItsShape)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    // Eight segments whose seams pass between the grid points, joined into one ring.
    std::vector<int32_t> ids;
    for (int32_t k = 0; k < 8; ++k) {
        const float a0 = (22.5f + 45.0f * k) * 3.1415927f / 180.0f;
        const float a1 = a0 + 45.0f * 3.1415927f / 180.0f;
        world->BeginParticleGroup(kParticleElastic, 0, 5.0f * kPx, 5.0f * kPx, 0, 0, 0, 0, 0, 1.0, 1.0f, 0);
        world->SetParticleGroupPolygon();
        for (const auto& [r, a] : {std::pair{0.8f, a0}, {1.6f, a0}, {1.6f, a1}, {0.8f, a1}})
            world->AddParticleGroupPoint(r * std::cos(a) * kPx, r * std::sin(a) * kPx);
        ids.push_back(world->EndParticleGroup());
        ASSERT_GE(ids.back(), 0);
    }
    for (size_t k = 1; k < ids.size(); ++k)
        world->JoinParticleGroups(ids[0], ids[k]);
    ASSERT_EQ(world->GetParticleGroupCount(ids[0]), world->GetParticleCount());
    const b2Vec2 before = Extent(P(), 0, P().Count());
    // Squeezed from both sides.
    for (int32_t i = 0; i < P().Count(); ++i) {
        const b2Vec2 d = P().position[static_cast<size_t>(i)] - b2Vec2(5.0f, 5.0f);
        P().velocity[static_cast<size_t>(i)] = 0.5f * b2Vec2(-d.x, d.y);
    }
    Frames(20);
    const b2Vec2 squeezed = Extent(P(), 0, P().Count());
    EXPECT_LT(squeezed.x, before.x * 0.94f);
    Frames(280);
    const b2Vec2 after = Extent(P(), 0, P().Count());
    EXPECT_NEAR(after.x, before.x, before.x * 0.05f);
    EXPECT_NEAR(after.y, before.y, before.y * 0.05f);
}

TEST_F(ParticleTest, RigidGroupTurnsAsOne)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    const int32_t id = BoxGroup(kParticleWater, kParticleGroupRigid, 2.0f, 2.0f, 0.5f, 0.25f, 0.0f, 90.0f);
    const int32_t n = world->GetParticleGroupCount(id);
    ASSERT_GT(n, 20);
    const std::vector<b2Vec2> start = P().position;
    Frames(60);
    // One second at 90 degrees a second: a quarter turn, every distance kept.
    EXPECT_NEAR(world->GetParticleGroupAngle(id), 90.0f, 2.0f);
    EXPECT_NEAR(world->GetParticleGroupAngularVelocity(id), 90.0f, 2.0f);
    for (int32_t i = 0; i < n; i += 7)
        for (int32_t j = i + 1; j < n; j += 5)
            ASSERT_NEAR(b2Distance(P().position[static_cast<size_t>(i)], P().position[static_cast<size_t>(j)]),
                        b2Distance(start[static_cast<size_t>(i)], start[static_cast<size_t>(j)]), 2e-3f);
    EXPECT_NEAR(world->GetParticleGroupCentreX(id), 2.0f * kPx, 0.05f * kPx);
    EXPECT_NEAR(world->GetParticleGroupCentreY(id), 2.0f * kPx, 0.05f * kPx);
}

TEST_F(ParticleTest, GroupIdsAreSlotsReusedAfterADelete)
{
    world->SetGravity(0.0f, 0.0f);
    EXPECT_EQ(BoxGroup(0, 0, 0, 0, 4, 4), 0);
    EXPECT_EQ(BoxGroup(0, 0, 20, 0, 4, 4), 1);
    world->DeleteParticleGroup(0);
    EXPECT_EQ(world->GetParticleGroupCount(0), 0);
    EXPECT_EQ(BoxGroup(0, 0, 40, 0, 4, 4), 0);
    EXPECT_EQ(BoxGroup(0, 0, 60, 0, 4, 4), 2);
    EXPECT_EQ(BoxGroup(0, 0, 80, 0, 4, 4), 3);
    // A group whose particles all go reads as empty once they are gone.
    const int32_t count = world->GetParticleGroupCount(1);
    ASSERT_GT(count, 0);
    world->DeleteParticlesInCircle(20 * kPx, 0, 10 * kPx);
    EXPECT_EQ(world->GetParticleGroupCount(1), count); // the dead count until the step
    Frames(1);
    for (auto reading : {&CPhysicsWorld::GetParticleGroupMass, &CPhysicsWorld::GetParticleGroupX,
                         &CPhysicsWorld::GetParticleGroupCentreX, &CPhysicsWorld::GetParticleGroupAngle})
        EXPECT_EQ(((*world).*reading)(1), 0.0f);
    EXPECT_EQ(world->GetParticleGroupCount(1), 0);
    EXPECT_EQ(BoxGroup(0, 0, 20, 0, 4, 4), 1);
    // Ids outside the table read 0 and change nothing.
    for (int32_t id : {-1, 4, 1000}) {
        EXPECT_EQ(world->GetParticleGroupCount(id), 0);
        world->DeleteParticleGroup(id);
        world->JoinParticleGroups(0, id);
        world->SetParticleGroupFlags(id, 1);
    }
}

TEST_F(ParticleTest, GroupShapesFollowTheScriptUnits)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    const float stride = P().Stride();
    // Half width 0 is 1 pixel: a single column of particles 0.05 m either side.
    world->BeginParticleGroup(0, 0, 100, 100, 30, 0, 0, 0, 0, 1.0, 1.0f, 0);
    world->SetParticleGroupBox(0, 10);
    const int32_t id = world->EndParticleGroup();
    EXPECT_NEAR(world->GetParticleGroupAngle(id), -30.0f, 1e-4);
    EXPECT_NEAR(world->GetParticleGroupX(id), 100.0f, 1e-3);
    const int32_t n = world->GetParticleGroupCount(id);
    // 2 x 0.05 m wide, 2 x 0.5 m high on a grid of 0.075 m.
    // One column (x = 0) of 13 rows (-0.45 .. 0.45 m).
    ASSERT_FLOAT_EQ(stride, 0.075f);
    EXPECT_EQ(n, 13);
    EXPECT_NEAR(world->GetParticleGroupMass(id), n * 1.0f * stride * stride, 1e-5);
    // The shape stays for the next group; a polygon of too few points makes none.
    world->BeginParticleGroup(0, 0, 300, 100, 0, 0, 0, 0, 0, 1.0, 1.0f, 0);
    EXPECT_EQ(world->GetParticleGroupCount(world->EndParticleGroup()), n);
    world->SetParticleGroupPolygon();
    world->AddParticleGroupPoint(0, 0);
    world->AddParticleGroupPoint(10, 0);
    EXPECT_EQ(world->EndParticleGroup(), -1);
    // A circle of radius |r| in pixels.
    world->SetParticleGroupCircle(-10);
    const int32_t circle = world->EndParticleGroup();
    ASSERT_GE(circle, 0);
    EXPECT_NEAR(world->GetParticleGroupCount(circle), 3.1415927f * 0.25f / (stride * stride), 12);
}

TEST_F(ParticleTest, FlagsByCategoryAndIndexAndTheMaximum)
{
    world->SetGravity(0.0f, 0.0f);
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(world->CreateParticle(0, i * 100.0f, 0, 0, 0, 0, 1.0, i % 3), i);
    world->SetParticleFlagsByCategory(2, kParticleViscous);
    EXPECT_EQ(P().flags, (std::vector<uint32_t>{0, 0, kParticleViscous, 0, 0, kParticleViscous}));
    world->SetParticleFlagsByCategory(0, kParticlePowder);
    EXPECT_EQ(P().flags, std::vector<uint32_t>(6, kParticlePowder));
    world->SetParticleFlags(1, kParticleWall);
    world->SetParticleFlags(6, kParticleWall);
    world->SetParticleFlags(-1, kParticleWall);
    EXPECT_EQ(P().flags[1], kParticleWall);

    // A delete keeps the indices until the step, which closes the gap in order.
    world->DeleteParticle(2);
    world->DeleteParticle(99);
    EXPECT_EQ(world->GetParticleCount(), 6);
    Frames(1);
    EXPECT_EQ(P().category, (std::vector<int32_t>{0, 1, 0, 1, 2}));
    EXPECT_FLOAT_EQ(P().position[2].x, 300.0f * kScale);

    world->SetParticleMaxCount(6);
    EXPECT_EQ(world->CreateParticle(0, 0, 0, 0, 0, 0, 1.0, 0), 5);
    EXPECT_EQ(world->CreateParticle(0, 0, 0, 0, 0, 0, 1.0, 0), kInvalidParticle);
    world->SetParticleMaxCount(-5);
    EXPECT_EQ(world->GetParticleMaxCount(), 6);
    EXPECT_EQ(world->CreateParticle(0, NAN, 0, 0, 0, 0, 1.0, 0), kInvalidParticle);
}

TEST_F(ParticleTest, SettingsStartAtTheirDefaultsAndConvertTheRadius)
{
    EXPECT_FLOAT_EQ(world->GetParticleRadius(), 1.0f / kScale);
    EXPECT_FLOAT_EQ(world->GetParticleDensity(), 1.0f);
    EXPECT_FLOAT_EQ(world->GetParticleDamping(), 1.0f);
    EXPECT_FLOAT_EQ(world->GetParticleGravityScale(), 1.0f);
    EXPECT_EQ(world->GetParticleMaxCount(), 0);
    world->SetParticleRadius(4);
    EXPECT_FLOAT_EQ(P().settings.radius, 4 * kScale);
    for (float bad : {0.0f, -1.0f, NAN, INFINITY})
        world->SetParticleRadius(bad);
    world->SetParticleDensity(0.0f);
    EXPECT_FLOAT_EQ(world->GetParticleRadius(), 4.0f);
    EXPECT_FLOAT_EQ(world->GetParticleDensity(), 1.0f);
    world->SetParticleDensity(2.5f);
    world->SetParticleDamping(0.5f);
    world->SetParticleGravityScale(-1.0f);
    EXPECT_FLOAT_EQ(world->GetParticleDensity(), 2.5f);
    EXPECT_FLOAT_EQ(world->GetParticleDamping(), 0.5f);
    EXPECT_FLOAT_EQ(world->GetParticleGravityScale(), -1.0f);
}

TEST_F(ParticleTest, ColourTakesTheLowBytesAndTheTruncatedAlpha)
{
    struct Row {
        int32_t colour;
        double alpha;
        ParticleColour expected;
    };
    const Row rows[] = {
        {0x112233, 1.0, {0x33, 0x22, 0x11, 255}},
        {0x7F000000 | 0x0000FF, 0.5, {0xFF, 0, 0, 127}},
        {0, 2.0, {0, 0, 0, 254}},     // 510 keeps its low byte
        {0, -1.0 / 255, {0, 0, 0, 255}},
        {0, NAN, {0, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        const int32_t i = world->CreateParticle(0, 0, 0, 0, 0, row.colour, row.alpha, 0);
        const ParticleColour c = P().colour[static_cast<size_t>(i)];
        EXPECT_EQ(c.r, row.expected.r) << row.colour;
        EXPECT_EQ(c.g, row.expected.g) << row.colour;
        EXPECT_EQ(c.b, row.expected.b) << row.colour;
        EXPECT_EQ(c.a, row.expected.a) << row.alpha;
    }
}

// The bytes as Python's struct module reads them, one line of values per particle.
std::string PythonReading(const uint8_t* bytes, int32_t size, const char* format, int32_t records)
{
    char path[] = "/tmp/particle_dataXXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
        return "";
    FILE* out = fdopen(fd, "wb");
    std::fwrite(bytes, 1, static_cast<size_t>(size), out);
    std::fclose(out);
    const std::string command = std::string("python3 -c \"import struct,sys\nd=open('") + path +
                                "','rb').read()\nfor r in struct.iter_unpack('" + format +
                                "', d[:" + std::to_string(records) + "*struct.calcsize('" + format +
                                "')]): print(' '.join(repr(v) for v in r))\"";
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, pipe))
            text += line;
        pclose(pipe);
    }
    std::remove(path);
    return text;
}

TEST_F(ParticleTest, DataFieldsLandInTheBufferAndThePositionStays)
{
    world->SetGravity(0.0f, 0.0f);
    world->CreateParticle(kParticleWall, 10, 20, 0, 0, 0, 1.0, 7);
    world->CreateParticle(kParticleViscous | kParticleSpring, -40, 2.5, 0, 0, 0, 1.0, -3);
    world->CreateParticle(0, 1, 1, 0, 0, 0, 1.0, 5);
    Buffer_Standard buffer(64, buffer_fixed, 1);
    buffer.Seek(buffer_seek_start, 8);
    ASSERT_TRUE(world->WriteParticleData(&buffer, 1 + 2 + 16, 0, 2));
    EXPECT_EQ(buffer.position, 8);
    // 4 + 8 + 4 bytes each, from the old position on; nothing past them.
    EXPECT_EQ(PythonReading(buffer.data + 8, 32, "<Iffi", 2), "4 10.0 20.0 7\n40 -40.0 2.5 -3\n");
    for (int32_t i = 40; i < 64; ++i)
        ASSERT_EQ(buffer.data[i], 0) << i;

    // Colour and velocity for one particle through the group-less entry.
    world->SetParticleFlags(2, 0);
    world->Particles().velocity[2] = b2Vec2(1.0f * kScale, -2.0f * kScale);
    world->Particles().colour[2] = ParticleColour{1, 2, 3, 4};
    buffer.Seek(buffer_seek_start, 0);
    ASSERT_TRUE(world->GetParticleDataParticle(2, &buffer, 4 + 8));
    EXPECT_EQ(PythonReading(buffer.data, 12, "<ffI", 1), "1.0 -2.0 67174915\n"); // 0x04010203

    // Refused, nothing written: ranges outside the particles, a buffer too small,
    // a fast buffer that takes bytes only.
    std::vector<uint8_t> before(buffer.data, buffer.data + 64);
    struct Range {
        int32_t first, end;
    };
    for (const Range& r : {Range{-1, 1}, Range{3, 3}, Range{1, 0}, Range{0, 4}, Range{2, 1}})
        EXPECT_FALSE(world->WriteParticleData(&buffer, 31, r.first, r.end)) << r.first << ".." << r.end;
    EXPECT_FALSE(world->GetParticleDataParticle(3, &buffer, 31));
    buffer.Seek(buffer_seek_start, 40);
    EXPECT_FALSE(world->GetParticleData(&buffer, 1 + 2 + 4 + 8 + 16)); // 3 x 28 bytes from 40
    EXPECT_EQ(std::vector<uint8_t>(buffer.data, buffer.data + 64), before);
    EXPECT_EQ(buffer.position, 40);
    Buffer_Fast fast(64, buffer_fast, 1);
    EXPECT_FALSE(world->GetParticleData(&fast, 1));
    // A grow buffer grows to take them.
    Buffer_Standard grow(4, buffer_grow, 1);
    EXPECT_TRUE(world->GetParticleData(&grow, 1 + 2 + 4 + 8 + 16));
    EXPECT_GE(grow.size, 84);
    EXPECT_EQ(grow.position, 0);
}

TEST_F(ParticleTest, GroupDataCoversItsOwnRangeOnly)
{
    world->SetGravity(0.0f, 0.0f);
    world->CreateParticle(0, 0, 0, 0, 0, 0, 1.0, 1);
    const int32_t id = BoxGroup(0, 0, 10, 10, 1, 1);
    const int32_t n = world->GetParticleGroupCount(id);
    ASSERT_GT(n, 0);
    Buffer_Standard buffer(4, buffer_grow, 1);
    ASSERT_TRUE(world->GetParticleGroupData(id, &buffer, 16));
    EXPECT_EQ(buffer.usedSize, 4 * n);
    EXPECT_FALSE(world->GetParticleGroupData(id + 1, &buffer, 16));
}

} // namespace

namespace {

TEST_F(ParticleTest, JoinMovesTheSecondRangeNextToTheFirst)
{
    world->SetGravity(0.0f, 0.0f);
    const int32_t a = BoxGroup(0, 0, 0, 0, 2, 2);
    const int32_t single = world->CreateParticle(0, 500 * kPx, 0, 0, 0, 0, 1.0, 9);
    const int32_t b = BoxGroup(0, 0, 50, 0, 2, 2);
    const int32_t na = world->GetParticleGroupCount(a);
    const int32_t nb = world->GetParticleGroupCount(b);
    ASSERT_EQ(single, na);
    world->JoinParticleGroups(a, b);
    EXPECT_EQ(world->GetParticleGroupCount(a), na + nb);
    EXPECT_EQ(world->GetParticleGroupCount(b), 0);
    EXPECT_EQ(P().category.back(), 9); // the single particle now follows both ranges
    for (int32_t i = na; i < na + nb; ++i)
        EXPECT_NEAR(P().position[static_cast<size_t>(i)].x, 50.0f, 2.1f) << i;
    // The emptied slot is the next one handed out.
    EXPECT_EQ(BoxGroup(0, 0, 100, 0, 2, 2), b);
}

} // namespace

namespace {

TEST_F(ParticleTest, FastParticlesStopAtAThinWallAndPushAFreeBody)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    // A wall 4 mm thick; particles fly at it as fast as they may, a diameter a step.
    Box(2.0f, 2.0f, 0.002f, 1.0f, 0.0f);
    for (int32_t i = 0; i < 10; ++i)
        world->CreateParticle(0, 1.0f * kPx, (1.5f + 0.1f * i) * kPx, 1000.0f * kPx, 0, 0, 1.0, 0);
    Frames(60);
    for (int32_t i = 0; i < 10; ++i)
        EXPECT_LT(P().position[static_cast<size_t>(i)].x, 2.0f) << i;

    // A free box hit by particles moves the way they flew.
    CInstance* target = Box(5.0f, 2.0f, 0.2f, 0.5f, 1.0f);
    for (int32_t i = 0; i < 10; ++i)
        world->CreateParticle(0, 4.0f * kPx, (1.6f + 0.08f * i) * kPx, 3.0f * kPx, 0, 0, 1.0, 0);
    Frames(30);
    EXPECT_GT(target->physicsObject->body->GetLinearVelocity().x, 0.01f);
    EXPECT_NEAR(target->physicsObject->body->GetLinearVelocity().y, 0.0f, 0.05f);
}

} // namespace

namespace {

TEST_F(ParticleTest, PairForcesDoWhatTheirFlagsSay)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    world->SetParticleDamping(0.0f);
    // Colour mixing: two touching particles meet halfway, others keep theirs.
    const int32_t red = world->CreateParticle(kParticleColourMixing, 0, 0, 0, 0, 0x0000FF, 1.0, 0);
    const int32_t blue = world->CreateParticle(kParticleColourMixing, 0.06f * kPx, 0, 0, 0, 0xFF0000, 1.0, 0);
    const int32_t plain = world->CreateParticle(0, 0, 0.06f * kPx, 0, 0, 0x00FF00, 1.0, 0);
    // Viscous: a particle sliding past another drags it along.
    const int32_t slow = world->CreateParticle(kParticleViscous, 10 * kPx, 0, 0, 0, 0, 1.0, 0);
    const int32_t fast = world->CreateParticle(kParticleViscous, 10 * kPx, 0.07f * kPx, 1.0f * kPx, 0, 0, 1.0, 0);
    Frames(10);
    const ParticleColour a = P().colour[static_cast<size_t>(red)];
    const ParticleColour b = P().colour[static_cast<size_t>(blue)];
    EXPECT_NEAR(a.r, b.r, 4);
    EXPECT_NEAR(a.b, b.b, 4);
    EXPECT_GT(a.r, 100);
    EXPECT_EQ(P().colour[static_cast<size_t>(plain)].g, 255);
    const float vs = P().velocity[static_cast<size_t>(slow)].x;
    const float vf = P().velocity[static_cast<size_t>(fast)].x;
    // Most of the slip is gone in the few frames they touch; the momentum is kept.
    EXPECT_GT(vs, 0.2f);
    EXPECT_NEAR(vs + vf, 1.0f, 1e-4f);
}

TEST_F(ParticleTest, SpringGroupsPullBackAndSolidGroupsPushOthersOut)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    // A spring line of particles pulled apart at one end comes back towards its length.
    const int32_t line = BoxGroup(kParticleSpring, 0, 0.0f, 0.0f, 0.4f, 0.01f);
    const int32_t n = world->GetParticleGroupCount(line);
    ASSERT_GE(n, 10);
    const float length = P().position[static_cast<size_t>(n - 1)].x - P().position[0].x;
    P().position[static_cast<size_t>(n - 1)].x += 0.06f;
    Frames(60);
    EXPECT_NEAR(P().position[static_cast<size_t>(n - 1)].x - P().position[0].x, length, 0.02f);

    // A water blob placed inside a solid block is pushed out of it.
    const int32_t block = BoxGroup(kParticleWater, kParticleGroupSolid | kParticleGroupRigid, 5.0f, 0.0f, 0.5f, 0.5f);
    const int32_t blob = BoxGroup(kParticleWater, 0, 5.0375f, 0.0375f, 0.1f, 0.1f);
    const int32_t first = n + world->GetParticleGroupCount(block);
    ASSERT_EQ(world->GetParticleGroupCount(blob) + first, world->GetParticleCount());
    Frames(120);
    for (int32_t i = first; i < world->GetParticleCount(); ++i) {
        const b2Vec2 p = P().position[static_cast<size_t>(i)];
        EXPECT_TRUE(std::fabs(p.x - 5.0f) > 0.45f || std::fabs(p.y) > 0.45f) << i << " at " << p.x << ", " << p.y;
    }
}

} // namespace

namespace {

TEST_F(ParticleTest, GroupsTheGridCannotHoldOrPlaceAreRefused)
{
    world->SetParticleRadius(0.05f * kPx);
    struct Row {
        float x, angle, radius;
    };
    // Too many grid points, a radius or a place that is not a number.
    for (const Row& row : {Row{0, 0, 1.0e6f}, Row{0, 0, NAN}, Row{NAN, 0, 10}, Row{0, INFINITY, 10}}) {
        world->BeginParticleGroup(0, 0, row.x, 0, row.angle, 0, 0, 0, 0, 1.0, 1.0f, 0);
        world->SetParticleGroupCircle(row.radius);
        EXPECT_EQ(world->EndParticleGroup(), -1) << row.x << " " << row.angle << " " << row.radius;
    }
    EXPECT_EQ(world->GetParticleCount(), 0);
    // Far from the origin, a small polygon still fills on the grid.
    world->BeginParticleGroup(0, 0, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0f, 0);
    world->SetParticleGroupPolygon();
    for (const auto& [x, y] : {std::pair{1.0e5f, 1.0e5f}, {1.0e5f + 4, 1.0e5f}, {1.0e5f + 4, 1.0e5f + 4}})
        world->AddParticleGroupPoint(x, y);
    const int32_t id = world->EndParticleGroup();
    EXPECT_GE(id, 0);
    EXPECT_GT(world->GetParticleGroupCount(id), 0);
    EXPECT_LT(world->GetParticleGroupCount(id), 40);
}

// A world full of particles steps for as long as the game cares to fill it: every
// way of adding them stops at the world's limit, whatever maximum the game set.
TEST_F(ParticleTest, NoRouteFillsTheWorldPastItsLimit)
{
    world->SetGravity(0.0f, 0.0f);
    const float stride = P().Stride();
    // One group whose grid alone passes the limit (a square of 1.5 x limit points).
    const float over = std::sqrt(1.5f * kSoftParticleLimit) * stride / 2;
    EXPECT_EQ(BoxGroup(0, 0, 0, 0, over, over), -1);
    EXPECT_EQ(world->GetParticleCount(), 0);

    // Groups of 0.4 x limit each, one after another, with and without a game maximum
    // above the limit: the third would pass it and is refused whole.
    const float part = std::sqrt(0.4f * kSoftParticleLimit) * stride / 2;
    for (int32_t maximum : {0, 4 * kSoftParticleLimit}) {
        SCOPED_TRACE(maximum);
        world->SetParticleMaxCount(maximum);
        const int32_t a = BoxGroup(0, 0, -1000, 0, part, part);
        const int32_t b = BoxGroup(0, 0, 1000, 0, part, part);
        ASSERT_GE(a, 0);
        ASSERT_GE(b, 0);
        const int32_t held = world->GetParticleCount();
        EXPECT_EQ(BoxGroup(0, 0, 0, 1000, part, part), -1);
        EXPECT_EQ(world->GetParticleCount(), held);

        // Single particles fill the rest and no more.
        int32_t made = 0;
        while (world->CreateParticle(0, 0, 5000, 0, 0, 0, 1.0, 0) != kInvalidParticle && made <= kSoftParticleLimit)
            ++made;
        EXPECT_EQ(made, kSoftParticleLimit - held);
        EXPECT_EQ(world->GetParticleCount(), kSoftParticleLimit);
        world->DeleteParticleGroup(a);
        world->DeleteParticleGroup(b);
        for (int32_t i = 0; i < world->GetParticleCount(); ++i)
            world->DeleteParticle(i);
        Frames(1);
        EXPECT_EQ(world->GetParticleCount(), 0);
    }
}

} // namespace

namespace {

// Particles piled on one spot: the step's contacts grow with the pile, not its
// square, and the pile still spreads.
TEST_F(ParticleTest, APileOnOneSpotStepsBoundedAndSpreads)
{
    world->SetGravity(0.0f, 0.0f);
    const int32_t n = 16 * kSoftParticleContactTests;
    for (int32_t i = 0; i < n; ++i)
        ASSERT_EQ(world->CreateParticle(0, 100, 100, 0, 0, 0, 1.0, 0), i);
    Frames(1);
    EXPECT_LE(P().ContactCount(), static_cast<size_t>(n) * kSoftParticleContactTests);
    EXPECT_GT(P().ContactCount(), 0u);
    Frames(30);
    const b2Vec2 extent = Extent(P(), 0, n);
    EXPECT_GT(extent.x + extent.y, P().Diameter());
}

TEST_F(ParticleTest, JoiningMakesOnlyTheBondsThatReachAcross)
{
    world->SetGravity(0.0f, 0.0f);
    world->SetParticleRadius(0.05f * kPx);
    // Two blocks of 7 x 7 grid points, side by side one stride apart.
    const int32_t left = BoxGroup(kParticleElastic | kParticleSpring, 0, 0.0f, 0.0f, 0.26f, 0.26f);
    ASSERT_EQ(world->GetParticleGroupCount(left), 49);
    const size_t triads = P().triads.size();
    const size_t pairs = P().pairs.size();
    const int32_t right = BoxGroup(kParticleElastic | kParticleSpring, 0, 0.525f, 0.0f, 0.26f, 0.26f);
    ASSERT_EQ(P().triads.size(), 2 * triads);
    ASSERT_EQ(P().pairs.size(), 2 * pairs);
    world->JoinParticleGroups(left, right);
    // Across the seam: a pair a row, and the 4 triangles of each of its 6 squares.
    EXPECT_EQ(P().pairs.size(), 2 * pairs + 7);
    EXPECT_EQ(P().triads.size(), 2 * triads + 24);
    // Joined into an empty group, nothing is made twice.
    world->SetParticleGroupFlags(left, 0);
    world->BeginParticleGroup(0, kParticleGroupCanBeEmpty, 0, 0, 0, 0, 0, 0, 0, 1.0, 1.0f, 0);
    world->SetParticleGroupPolygon();
    for (const auto& [x, y] : {std::pair{0.2f, 0.2f}, {1.0f, 0.2f}, {1.0f, 1.0f}})
        world->AddParticleGroupPoint(x, y);
    const int32_t empty = world->EndParticleGroup();
    ASSERT_GE(empty, 0);
    ASSERT_EQ(world->GetParticleGroupCount(empty), 0);
    const size_t before = P().triads.size();
    const std::vector<b2Vec2> positions = P().position;
    world->JoinParticleGroups(empty, left);
    EXPECT_EQ(world->GetParticleGroupCount(empty), 98);
    EXPECT_EQ(P().triads.size(), before);
    EXPECT_EQ(P().position, positions);
}

// Groups made at one point and joined one by one: each join would bond every
// particle with every other, and then the step would solve them all. Whatever the
// joins, no particle holds more than the bound; a grid's particles stay below it.
TEST_F(ParticleTest, JoinsOfGroupsOnOnePointKeepEachParticlesBondsBounded)
{
    const struct {
        uint32_t flags;
        int32_t groups;
    } rows[] = {{kParticleElastic, 100}, {kParticleElastic | kParticleSpring, 100}, {kParticleSpring, 150},
                {kParticleWater, 300}};
    for (const auto& row : rows) {
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
        world->SetGravity(0.0f, 0.0f);
        const int32_t first = BoxGroup(row.flags, 0, 1.0f, 1.0f, 0.01f, 0.01f);
        ASSERT_EQ(world->GetParticleGroupCount(first), 1) << row.flags;
        for (int32_t g = 1; g < row.groups; ++g)
            world->JoinParticleGroups(first, BoxGroup(row.flags, 0, 1.0f, 1.0f, 0.01f, 0.01f));
        ASSERT_EQ(world->GetParticleGroupCount(first), row.groups) << row.flags;
        std::vector<int32_t> pairCount(static_cast<size_t>(row.groups)), triadCount(pairCount);
        for (const auto& p : P().pairs)
            for (int32_t i : {p.a, p.b})
                ++pairCount[static_cast<size_t>(i)];
        for (const auto& t : P().triads)
            for (int32_t i : {t.a, t.b, t.c})
                ++triadCount[static_cast<size_t>(i)];
        EXPECT_LE(*std::max_element(pairCount.begin(), pairCount.end()), kSoftParticleMaxPairs) << row.flags;
        EXPECT_LE(*std::max_element(triadCount.begin(), triadCount.end()), kSoftParticleMaxTriads) << row.flags;
        // Bonded at all, where the flags ask for bonds.
        EXPECT_EQ(P().pairs.empty(), !(row.flags & kParticleSpring)) << row.flags;
        EXPECT_EQ(P().triads.empty(), !(row.flags & kParticleElastic)) << row.flags;
        Frames(2);
        EXPECT_EQ(world->GetParticleCount(), row.groups) << row.flags;
    }
    // A grid's inside: 4 springs (its sides) and 12 triads (3 in each of 4 squares).
    world = std::make_unique<CPhysicsWorld>(kScale, 60);
    world->SetParticleRadius(0.05f * kPx);
    BoxGroup(kParticleElastic | kParticleSpring, 0, 0.0f, 0.0f, 0.26f, 0.26f);
    std::vector<int32_t> pairCount(static_cast<size_t>(world->GetParticleCount())), triadCount(pairCount);
    for (const auto& p : P().pairs)
        for (int32_t i : {p.a, p.b})
            ++pairCount[static_cast<size_t>(i)];
    for (const auto& t : P().triads)
        for (int32_t i : {t.a, t.b, t.c})
            ++triadCount[static_cast<size_t>(i)];
    EXPECT_EQ(*std::max_element(pairCount.begin(), pairCount.end()), 4);
    EXPECT_EQ(*std::max_element(triadCount.begin(), triadCount.end()), 12);
}

} // namespace

namespace {

// Every particle's place, speed, flags and group, and every bond, as bits.
uint64_t StateHash(const SoftParticleSystem& p)
{
    uint64_t h = 1469598103934665603ull;
    auto mix = [&](const void* data, size_t size) {
        for (size_t i = 0; i < size; ++i)
            h = (h ^ static_cast<const uint8_t*>(data)[i]) * 1099511628211ull;
    };
    for (size_t i = 0; i < p.flags.size(); ++i) {
        mix(&p.position[i], sizeof(b2Vec2));
        mix(&p.velocity[i], sizeof(b2Vec2));
        mix(&p.flags[i], sizeof(uint32_t));
        const int32_t count = p.group[i] ? p.group[i]->Count() : -1;
        mix(&count, sizeof count);
    }
    for (const SoftParticleSystem::Pair& pair : p.pairs)
        mix(&pair, sizeof pair);
    for (const SoftParticleSystem::Triad& t : p.triads) {
        const int32_t ids[3] = {t.a, t.b, t.c};
        mix(ids, sizeof ids);
    }
    return h;
}

// Ordinary scenes step exactly as they did before the depth pass, the joins and the
// group frees were bounded: each hash was recorded from the step without the bounds.
TEST_F(ParticleTest, OrdinaryScenesStepAsBeforeThePassesWereBounded)
{
    struct Scene {
        const char* name;
        void (*make)(ParticleTest&);
        uint64_t hash;
    };
    const Scene scenes[] = {
        {"a solid box under water, a blob pushed out of a solid block",
         [](ParticleTest& t) {
             t.Cup(1.5f, 3.0f);
             t.world->SetParticleRadius(0.05f * kPx);
             t.BoxGroup(kParticleWater, kParticleGroupSolid, 0.0f, 4.3f, 0.5f, 0.5f);
             t.BoxGroup(kParticleWater, 0, 0.0f, 3.0f, 1.2f, 0.6f);
             t.BoxGroup(kParticleWater, kParticleGroupSolid | kParticleGroupRigid, 1.0f, 2.0f, 0.3f, 0.3f);
             t.BoxGroup(kParticleWater, 0, 1.0375f, 2.0375f, 0.1f, 0.1f);
             t.Frames(90);
         },
         0x19036d7f1bab6d77ull},
        {"elastic and spring groups joined both ways round, a group and a particle between",
         [](ParticleTest& t) {
             t.world->SetGravity(0.0f, 0.0f);
             t.world->SetParticleRadius(0.05f * kPx);
             const int32_t a = t.BoxGroup(kParticleElastic, 0, 0.0f, 0.0f, 0.3f, 0.3f);
             const int32_t c = t.BoxGroup(kParticleSpring, 0, 2.0f, 0.0f, 0.3f, 0.2f);
             t.world->CreateParticle(0, 50, 50, 0, 0, 0, 1.0, 0);
             const int32_t b = t.BoxGroup(kParticleElastic | kParticleSpring, 0, 0.55f, 0.1f, 0.3f, 0.3f, 20.0f, 30.0f);
             const int32_t d = t.BoxGroup(kParticleSpring, kParticleGroupSolid, 2.5f, 0.0f, 0.3f, 0.2f);
             t.world->JoinParticleGroups(a, b);
             t.world->JoinParticleGroups(d, c);
             t.Frames(30);
             const int32_t e = t.BoxGroup(kParticleElastic, 0, 0.0f, 0.58f, 0.3f, 0.3f, 0.0f, -40.0f);
             t.world->JoinParticleGroups(e, a);
             t.Frames(60);
         },
         0xc8922aeb9a14d579ull},
        {"many small groups, a region delete, the freed ids made again",
         [](ParticleTest& t) {
             t.world->SetParticleRadius(0.05f * kPx);
             std::vector<int32_t> ids;
             for (int32_t i = 0; i < 40; ++i)
                 ids.push_back(t.BoxGroup(i % 2 ? kParticleElastic : kParticleWater, i % 3 ? 0 : kParticleGroupSolid,
                                          0.3f * static_cast<float>(i % 8), 0.3f * static_cast<float>(i / 8), 0.1f,
                                          0.1f));
             t.Frames(10);
             t.world->DeleteParticlesInBox(0.6f * kPx, 0.6f * kPx, 0.5f * kPx, 0.5f * kPx);
             t.world->DeleteParticleGroup(ids[30]);
             t.Frames(2);
             for (int32_t i = 0; i < 6; ++i)
                 t.world->JoinParticleGroups(ids[39], t.BoxGroup(kParticleSpring, 0, 3.0f, 3.0f, 0.1f, 0.1f));
             t.Frames(30);
         },
         0xb6165cfc22c16a8eull},
    };
    for (const Scene& scene : scenes) {
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
        scene.make(*this);
        const uint64_t hash = StateHash(P());
        if (std::getenv("PARTICLE_SCENE_HASHES"))
            std::printf("%s: 0x%016llxull\n", scene.name, static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, scene.hash) << scene.name << " (0x" << std::hex << hash << ")";
        EXPECT_GT(world->GetParticleCount(), 0) << scene.name;
    }
}

// A join finds the first group's particles near the second by cells it keeps between
// joins: whatever changed since (steps, flags, radius, deaths, ranges moved, particles
// made that step), the bonds are those a walk over the whole group made. Each hash
// was recorded from that walk.
TEST_F(ParticleTest, JoinsBondAsAWalkOverTheWholeFirstGroupDid)
{
    struct Scene {
        const char* name;
        void (*make)(ParticleTest&);
        uint64_t hash;
    };
    const Scene scenes[] = {
        {"a pile joined at one point, flags changed, joined again after a step",
         [](ParticleTest& t) {
             t.world->SetGravity(0.0f, 0.0f);
             const int32_t first = t.BoxGroup(kParticleElastic | kParticleSpring, 0, 1.0f, 1.0f, 0.01f, 0.01f);
             for (int32_t i = 1; i < 120; ++i)
                 t.world->JoinParticleGroups(
                     first, t.BoxGroup(i % 3 ? kParticleElastic : kParticleSpring, 0, 1.0f, 1.0f, 0.01f, 0.01f));
             // Spent particles made able to bond again, and bonding ones made water.
             for (int32_t i = 0; i < 120; i += 7)
                 t.world->SetParticleFlags(i, i % 2 ? kParticleWater : kParticleElastic | kParticleSpring);
             for (int32_t i = 0; i < 40; ++i)
                 t.world->JoinParticleGroups(first, t.BoxGroup(kParticleElastic | kParticleSpring, 0, 1.0f, 1.0f,
                                                               0.01f, 0.01f));
             t.Frames(1);
             for (int32_t i = 0; i < 40; ++i)
                 t.world->JoinParticleGroups(first, t.BoxGroup(kParticleSpring, 0, 1.0f, 1.0f, 0.01f, 0.01f));
         },
         0x59ca72eb049fd18bull},
        {"groups joined into one made after them, then a radius change and a region delete",
         [](ParticleTest& t) {
             t.world->SetGravity(0.0f, 0.0f);
             t.world->SetParticleRadius(0.05f * kPx);
             std::vector<int32_t> before;
             for (int32_t i = 0; i < 6; ++i)
                 before.push_back(t.BoxGroup(kParticleElastic, 0, 0.2f * static_cast<float>(i), 0.0f, 0.12f, 0.12f));
             t.world->CreateParticle(0, 50, 50, 0, 0, 0, 1.0, 0);
             const int32_t a = t.BoxGroup(kParticleElastic | kParticleSpring, 0, 0.5f, 0.1f, 0.5f, 0.2f);
             for (int32_t i = 0; i < 3; ++i)
                 t.world->JoinParticleGroups(a, before[static_cast<size_t>(i)]);
             t.Frames(3);
             t.world->SetParticleRadius(0.08f * kPx);
             for (int32_t i = 3; i < 6; ++i)
                 t.world->JoinParticleGroups(a, before[static_cast<size_t>(i)]);
             t.world->DeleteParticlesInBox(0.3f * kPx, -0.3f * kPx, 0.6f * kPx, 0.3f * kPx);
             t.Frames(1);
             t.world->JoinParticleGroups(a, t.BoxGroup(kParticleSpring, 0, 0.45f, 0.1f, 0.2f, 0.2f));
             t.world->JoinParticleGroups(t.BoxGroup(kParticleElastic, 0, 0.6f, 0.0f, 0.2f, 0.2f), a);
         },
         0xf449258e5019aaf6ull},
        {"a group joined, fallen a few steps, then joined by a dot where it has got to",
         [](ParticleTest& t) {
             t.world->SetGravity(0.0f, 10.0f);
             t.world->SetParticleRadius(0.05f * kPx);
             const int32_t a = t.BoxGroup(kParticleElastic | kParticleSpring, 0, 1.0f, 1.0f, 0.5f, 0.5f);
             t.world->JoinParticleGroups(a, t.BoxGroup(kParticleElastic, 0, 1.6f, 1.0f, 0.1f, 0.2f));
             t.Frames(20);
             const b2Vec2 at = t.P().position[0];
             t.world->JoinParticleGroups(a, t.BoxGroup(kParticleElastic | kParticleSpring, 0, at.x + 0.02f, at.y,
                                                       0.01f, 0.01f));
         },
         0x134f653212d7ccf7ull},
    };
    for (const Scene& scene : scenes) {
        world = std::make_unique<CPhysicsWorld>(kScale, 60);
        scene.make(*this);
        EXPECT_FALSE(P().pairs.empty()) << scene.name;
        EXPECT_FALSE(P().triads.empty()) << scene.name;
        const uint64_t hash = StateHash(P());
        if (std::getenv("PARTICLE_SCENE_HASHES"))
            std::printf("%s: 0x%016llxull\n", scene.name, static_cast<unsigned long long>(hash));
        EXPECT_EQ(hash, scene.hash) << scene.name << " (0x" << std::hex << hash << ")";
    }
}

} // namespace
