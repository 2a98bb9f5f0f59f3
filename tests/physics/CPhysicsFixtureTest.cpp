// Fixture definitions: ids, defaults, shapes and their point lists, and the
// library shapes built at binding.
#include "CPhysicsFixture.h"
#include "PhysicsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace {

// Builds fixture definitions through their setters, with no physics world, and reads back the
// stored numbers, the point lists and the Box2D shapes made from them. Definitions live in a
// registry reached by id, so FixtureTest empties it after each test, while its ReportCapture
// records the error reports that the tests count. The polygon test at the end uses neither: it
// compares Physics_PolygonPointsValid with what Box2D itself does in a forked child, over fixed
// and pseudo-random point lists.
struct FixtureTest : ::testing::Test {
    ReportCapture reports;
    // The destructor body runs before the members are destroyed, so the capture is still in place
    // while the definitions are deleted.
    ~FixtureTest() override { CPhysicsFixture::DeleteAll(); }
};

TEST_F(FixtureTest, IdsCountUpAndAreNeverReused)
{
    CPhysicsFixture* first = CPhysicsFixture::Create();
    CPhysicsFixture* second = CPhysicsFixture::Create();
    // Ids are compared with one another and not with fixed numbers, so the test holds whatever ids
    // earlier tests have used up.
    EXPECT_EQ(second->Id(), first->Id() + 1);
    const int32_t firstId = first->Id();
    EXPECT_TRUE(CPhysicsFixture::Delete(firstId));
    EXPECT_FALSE(CPhysicsFixture::Delete(firstId));
    EXPECT_EQ(CPhysicsFixture::Find(firstId), nullptr);
    EXPECT_EQ(CPhysicsFixture::Find(second->Id()), second);
    // The first id is free by now, yet the new definition must follow the second: a stale id can
    // then never find a newer fixture.
    EXPECT_EQ(CPhysicsFixture::Create()->Id(), second->Id() + 1);
}

TEST_F(FixtureTest, NewDefinitionHasTheDefaults)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    EXPECT_FLOAT_EQ(f->definition.friction, 0.2f);
    EXPECT_EQ(f->definition.restitution, 0.0f);
    EXPECT_EQ(f->definition.density, 0.0f);
    EXPECT_FALSE(f->definition.isSensor);
    EXPECT_EQ(f->filter.categoryBits, 1u);
    // 65535 sets all 16 mask bits, so a new fixture accepts every category; in Box2D, group 0
    // leaves the decision to the category and mask bits.
    EXPECT_EQ(f->filter.maskBits, 65535u);
    EXPECT_EQ(f->filter.groupIndex, 0);
    EXPECT_TRUE(f->awake);
    EXPECT_FALSE(f->kinematic);
    EXPECT_EQ(f->ShapeKind(), PhysicsShapeKind::None);
}

TEST_F(FixtureTest, StoresClampOnlyFrictionAndKeepTheGroupsLow16Bits)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    // Box2D mixes two frictions as the square root of their product, which one negative value
    // would turn into no number. Restitution and density keep their sign here.
    f->SetFriction(-3.0f);
    f->SetRestitution(-2.0f);
    f->SetDensity(-1.5f);
    // 0x18005 needs 17 bits. Its low 16 are 0x8005, which as a signed 16-bit number is -32763, so
    // a positive argument ends up as a negative group.
    f->SetCollisionGroup(0x18005);
    EXPECT_EQ(f->definition.friction, 0.0f);
    EXPECT_EQ(f->definition.restitution, -2.0f);
    EXPECT_EQ(f->definition.density, -1.5f);
    EXPECT_EQ(f->filter.groupIndex, static_cast<int16_t>(0x8005));
}

// Each row: points added in order, the result of each addition.
TEST_F(FixtureTest, PolygonPointsPassOnlyWhenConvexAndClockwiseWithYDown)
{
    struct Row {
        std::vector<std::pair<float, float>> points;
        std::vector<bool> results;
    };
    // The turn at the newest corner decides. In the last row, (10,0) then (-5,2) gives a cross
    // product of 20 and passes, while (-5,2) then (5,8) gives -50 and fails. The first two points
    // make no corner yet, so they pass in whatever order the polygon runs.
    const Row rows[] = {
        {{{0, 0}, {10, 0}, {10, 10}, {0, 10}}, {true, true, true, true}},
        {{{0, 10}, {10, 10}, {10, 0}, {0, 0}}, {true, true, false, false}},
        {{{0, 0}, {10, 0}, {5, 2}, {10, 10}}, {true, true, true, false}},
    };
    for (const Row& row : rows) {
        // Emptied for each row, because the count below must cover this row's refusals alone.
        ReportCapture::Reports().clear();
        CPhysicsFixture* f = CPhysicsFixture::Create();
        f->SetPolygonShape();
        int failures = 0;
        for (size_t i = 0; i < row.points.size(); ++i) {
            EXPECT_EQ(f->AddPoint(row.points[i].first, row.points[i].second), row.results[i]) << "point " << i;
            failures += row.results[i] ? 0 : 1;
        }
        // A refused point stays in the list.
        EXPECT_EQ(f->PointCount(), static_cast<int32_t>(row.points.size()));
        EXPECT_EQ(ReportCapture::Count("is concave or ordered anti-clockwise"), failures);
    }
}

TEST_F(FixtureTest, PolygonHoldsEightPointsAndRefusesTheNinth)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    f->SetPolygonShape();
    for (int i = 0; i < 8; ++i) {
        // The two minus signs cancel, so the points run through (1, 0), (0.71, 0.71), (0, 1) and
        // on around the circle. With y pointing down that is clockwise, the order AddPoint
        // accepts.
        const float a = -static_cast<float>(i) * 3.14159265f / 4.0f;
        EXPECT_TRUE(f->AddPoint(std::cos(a), -std::sin(a))) << i;
    }
    // Unlike a concave point, one beyond the limit is not stored, and it is refused without a
    // report.
    EXPECT_FALSE(f->AddPoint(0.5f, 0.5f));
    EXPECT_EQ(f->PointCount(), 8);
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

TEST_F(FixtureTest, ChainGrowsByHalfItsCount)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    f->SetChainShape(false);
    EXPECT_EQ(f->PointCapacity(), 8);
    std::vector<int32_t> capacities;
    // Growth adds half the capacity, rounded down: 8+4=12, 12+6=18, 18+9=27, 27+13=40. The 28th
    // point is the first that 27 places cannot hold, so the loop has to run this far to see 40.
    for (int i = 0; i < 28; ++i) {
        EXPECT_TRUE(f->AddPoint(static_cast<float>(i), 0.0f));
        // Records a capacity only when it differs from the last one noted, which leaves the
        // sequence of steps.
        if (capacities.empty() || capacities.back() != f->PointCapacity())
            capacities.push_back(f->PointCapacity());
    }
    EXPECT_EQ(capacities, (std::vector<int32_t>{8, 12, 18, 27, 40}));
    // Index 27 is the point that needed the last growth.
    EXPECT_EQ(f->Points()[27].x, 27.0f);
}

TEST_F(FixtureTest, PointsOnOtherShapesAreRefused)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    EXPECT_FALSE(f->AddPoint(1, 1));
    EXPECT_EQ(ReportCapture::Count("physics_fixture_add_point called without shape having been set"), 1);
    f->SetCircleShape(2.0f);
    EXPECT_FALSE(f->AddPoint(1, 1));
    f->SetEdgeShape(0, 0, 3, 4);
    EXPECT_FALSE(f->AddPoint(1, 1));
    // An edge exposes its two ends as points, so the count is 2 after the refusal, not 0.
    EXPECT_EQ(f->PointCount(), 2);
    f->SetBoxShape(1, 1);
    EXPECT_FALSE(f->AddPoint(1, 1));
    // A box has no point list to hand out, so callers must expect null here.
    EXPECT_EQ(f->Points(), nullptr);
}

TEST_F(FixtureTest, ShapeSettersBuildTheLibraryShapes)
{
    CPhysicsFixture* f = CPhysicsFixture::Create();
    f->SetCircleShape(2.5f);
    // Asserted, not just expected: the casts to a concrete shape class in this test are valid only
    // once the type is known.
    ASSERT_EQ(f->Shape()->GetType(), b2Shape::e_circle);
    EXPECT_EQ(f->Shape()->m_radius, 2.5f);

    f->SetBoxShape(2.0f, 1.0f);
    ASSERT_EQ(f->Shape()->GetType(), b2Shape::e_polygon);
    const auto* box = static_cast<const b2PolygonShape*>(f->Shape());
    EXPECT_EQ(box->m_count, 4);
    // The arguments are half sizes, and Box2D orders box corners from (-x, -y) round to (x, y) at
    // index 2, so that corner shows both unchanged.
    EXPECT_EQ(box->m_vertices[2].x, 2.0f);
    EXPECT_EQ(box->m_vertices[2].y, 1.0f);
    EXPECT_EQ(box->m_radius, 0.01f);

    f->SetEdgeShape(1, 2, 3, 4);
    ASSERT_EQ(f->Shape()->GetType(), b2Shape::e_edge);
    const auto* edge = static_cast<const b2EdgeShape*>(f->Shape());
    EXPECT_EQ(edge->m_vertex2.x, 3.0f);
    EXPECT_FALSE(edge->m_oneSided);

    // Polygon to circle and back leaves the point list empty.
    f->SetPolygonShape();
    f->AddPoint(0, 0);
    f->SetCircleShape(1.0f);
    f->SetPolygonShape();
    EXPECT_EQ(f->PointCount(), 0);
}

TEST_F(FixtureTest, FinalisedPolygonAndChainAreLibraryShapes)
{
    CPhysicsFixture* polygon = CPhysicsFixture::Create();
    polygon->SetPolygonShape();
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {2.0f, 0.0f}, {2.0f, 1.0f}})
        polygon->AddPoint(x, y);
    EXPECT_TRUE(polygon->FinaliseShape(nullptr));
    const auto* p = static_cast<const b2PolygonShape*>(polygon->Shape());
    EXPECT_EQ(p->m_count, 3);
    // A triangle's centroid is the mean of its corners: (0 + 2 + 2) / 3 = 4/3.
    EXPECT_NEAR(p->m_centroid.x, 4.0f / 3.0f, 1e-6);

    CPhysicsFixture* loop = CPhysicsFixture::Create();
    loop->SetChainShape(true);
    for (auto [x, y] : {std::pair{0.0f, 0.0f}, {4.0f, 0.0f}, {4.0f, 4.0f}})
        loop->AddPoint(x, y);
    EXPECT_TRUE(loop->FinaliseShape(nullptr));
    const auto* chain = static_cast<const b2ChainShape*>(loop->Shape());
    // A loop repeats its first point at the end, so 3 points become 4 vertices joined by 3 edges.
    EXPECT_EQ(chain->m_count, 4);
    EXPECT_EQ(chain->GetChildCount(), 3);
    // Finalising again rebuilds instead of asserting on a chain already made.
    EXPECT_TRUE(loop->FinaliseShape(nullptr));
    EXPECT_TRUE(ReportCapture::Reports().empty());
}

// Point lists the library would assert on are refused with a report.
TEST_F(FixtureTest, FinaliseRefusesWhatTheLibraryCannotTake)
{
    struct Row {
        PhysicsShapeKind kind;
        bool closed;
        std::vector<std::pair<float, float>> points;
        const char* message;
    };
    // Box2D welds polygon points closer than half its slop of 0.005, so an edge of 0.001 leaves
    // two corners. Chains need neighbours farther apart than the slop, two points when open and
    // three when closed. With a null argument the report names <undefined>.
    const Row rows[] = {
        {PhysicsShapeKind::Polygon, false, {{0, 0}, {1, 0}}, "Too few vertices in polygon shape fixture for <undefined>"},
        {PhysicsShapeKind::Polygon, false, {{0, 0}, {1, 0}, {2, 0}}, "Degenerate polygon"},
        {PhysicsShapeKind::Polygon, false, {{0, 0}, {1, 0}, {1, 0.001f}}, "Degenerate polygon"},
        {PhysicsShapeKind::Chain, false, {{0, 0}}, "chain shape fixture"},
        {PhysicsShapeKind::Chain, false, {{0, 0}, {1, 0}, {1, 0.001f}}, "chain shape fixture"},
        {PhysicsShapeKind::Chain, true, {{0, 0}, {1, 0}}, "chain shape fixture"},
    };
    for (const Row& row : rows) {
        ReportCapture::Reports().clear();
        CPhysicsFixture* f = CPhysicsFixture::Create();
        if (row.kind == PhysicsShapeKind::Polygon)
            f->SetPolygonShape();
        else
            f->SetChainShape(row.closed);
        {
            ErrorCatchScope quiet; // collinear points also fail the convexity check
            for (auto [x, y] : row.points)
                f->AddPoint(x, y);
        }
        // Called after the quiet scope has closed, so that its own report reaches the capture.
        EXPECT_FALSE(f->FinaliseShape(nullptr)) << row.message;
        EXPECT_EQ(ReportCapture::Count(row.message), 1) << row.message;
    }
}

} // namespace

namespace {

// Whether the library's own polygon set-up and mass of these points end its
// process: run in a child, so that its assertion ends only the child.
bool LibraryAborts(const std::vector<b2Vec2>& points)
{
    const pid_t child = fork();
    if (child == 0) {
        close(2); // its assertion text
        b2PolygonShape polygon;
        polygon.Set(points.data(), static_cast<int32_t>(points.size()));
        b2MassData mass;
        // Box2D also asserts on a polygon's area while computing its mass, so setting the points
        // alone would miss some slivers.
        polygon.ComputeMass(&mass, 1.0f);
        // Leaves without running the exit handlers or flushing the buffers copied from the test
        // process.
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // An assertion ends the child by a signal, so WIFEXITED is false; a non-zero exit code counts
    // as an abort too. The answer depends on the library's assertions being active.
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

// Polygons the library takes or aborts on, and the points check agreeing with it
// both ways: near-collinear points whose hull the library's rounding leaves with
// two vertices, slivers, welded points, and ordinary shapes, at sizes from
// millimetres to 1e18 m.
TEST(PolygonPointsTest, TheCheckAgreesWithTheLibrarysPolygonSetUp)
{
    std::vector<std::vector<b2Vec2>> cases = {
        {{-280.426636f, -713.061401f}, {1536.92896f, 195.617859f}, {31.1923218f, -557.251648f}},
        {{0, 0}, {1, 0}, {1, 1}},
        {{0, 0}, {1, 0}, {2, 0}},
        {{0, 0}, {0.001f, 0}, {0.0005f, 0.002f}, {0.0005f, 0.002f}},
        {{0, 0}, {0.002f, 0}, {0.001f, 0.001f}},
    };
    // A fixed seed gives the same generator sequence on each run, so a failing case can be
    // repeated.
    std::mt19937 random(141);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    for (int i = 0; i < 300; ++i) {
        // From 3 to 8 points, the range a Box2D polygon can hold.
        const int n = 3 + static_cast<int>(random() % 6);
        const float size = std::pow(10.0f, static_cast<float>(random() % 21) - 3.0f);
        // The spread goes from the full size down to 1e-7 of it. A float carries about seven
        // digits, so at the small end adding the offset to the base rounds many points together.
        const float spread = size * std::pow(10.0f, -static_cast<float>(random() % 8));
        const b2Vec2 base(unit(random) * size, unit(random) * size);
        const bool line = random() % 2 == 0; // near one line, where rounding decides
        std::vector<b2Vec2> points;
        for (int k = 0; k < n; ++k) {
            const float t = unit(random) * spread;
            points.emplace_back(base.x + t, base.y + (line ? 0.5f * t + unit(random) * spread * 1e-6f
                                                          : unit(random) * spread));
        }
        cases.push_back(points);
    }
    int refused = 0;
    for (const std::vector<b2Vec2>& points : cases) {
        const bool valid = Physics_PolygonPointsValid(points.data(), static_cast<int32_t>(points.size()));
        refused += !valid;
        // Points out of the library's reach are refused whatever its set-up makes of them.
        const bool reachable = std::all_of(points.begin(), points.end(),
                                           [](const b2Vec2& p) { return Physics_Reachable(p); });
        // Only reachable points are handed to the library; for the others the check alone has to
        // say no.
        if (reachable)
            EXPECT_EQ(valid, !LibraryAborts(points)) << "first point (" << points[0].x << ", " << points[0].y << ")";
        else
            EXPECT_FALSE(valid) << "first point (" << points[0].x << ", " << points[0].y << ")";
    }
    // Both answers occur, or the table shows nothing.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, static_cast<int>(cases.size()));
}

} // namespace
