// Cameras: their matrices against numpy, the follow rules, the manager's slots, the
// camera built-ins, a destroyed view camera and the saved camera record.
#include "room/RoomTestSupport.h"
#include "core/MemoryTestBuffer.h"

#include "Camera.h"
#include "CameraBuiltins.h"
#include "ViewPorts.h"

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using roomtest::Arg;
using roomtest::LayerBuiltinsTest;

// Checks cameras by three routes: the fields and methods of CCamera, the script built-ins called
// by name, and the byte stream CameraManager saves and loads. CallCamera is the bridge to the
// built-ins; it leaves the raw result in m_result, so a number is returned directly while a matrix
// is read with Array() straight after the call. Managed cameras live in the global CameraManager
// and are reached by id. The port test also changes the globals Format2Game and ViewGeometry,
// which it has to put back before it ends.
class CameraTest : public LayerBuiltinsTest {
protected:
    double CallCamera(const char* name, const std::vector<double>& args = {})
    {
        BuiltinFunction function = CameraBuiltins_Find(name);
        EXPECT_NE(function, nullptr) << name;
        // One element more than the arguments, so data() points at a real value even for a call
        // without arguments.
        std::vector<ScriptValue> values(args.size() + 1);
        for (size_t i = 0; i < args.size(); ++i)
            SetReal(&values[i], args[i]);
        // The previous result may hold an array, so it is released before being overwritten.
        ReleaseValue(&m_result);
        // -12345 marks a built-in that wrote no result, which keeps it apart from the -1 the tests
        // expect for errors. A result that is not a number comes back as -999.
        SetReal(&m_result, -12345);
        function(&m_result, nullptr, nullptr, static_cast<int32_t>(args.size()), values.data());
        return ValueKindOf(&m_result) == VALUE_NUMBER ? m_result.real : -999;
    }
};

// The tolerance is absolute up to a magnitude of 1 and relative above it: 1e-5 against an expected
// -270 allows 0.0027, since float32 error grows with the value.
void ExpectNear(const Matrix44& actual, const std::vector<double>& expected, double tolerance, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(actual.m[i], expected[i], tolerance * std::max(1.0, std::fabs(expected[i]))) << what << " " << i;
}

TEST_F(CameraTest, MatricesMatchAnIndependentFloat32Computation)
{
    std::ifstream file(std::string(ENGINE_BUILT_FIXTURES) + "/camera_matrices.txt");
    std::string line;
    int cases = 0;
    while (std::getline(file, line)) {
        std::istringstream in(line);
        std::vector<double> n;
        for (double v; in >> v;)
            n.push_back(v);
        // A row is x, y, width, height and angle, then five 4x4 matrices: 5 + 80 = 85 numbers.
        ASSERT_EQ(n.size(), 5u + 5 * 16);
        // Matrix k starts at 5 + 16k, so matrix(4) covers numbers 69 to 84, the end of the row.
        auto matrix = [&](int k) { return std::vector<double>(n.begin() + 5 + 16 * k, n.begin() + 21 + 16 * k); };
        CCamera camera;
        camera.viewX = static_cast<float>(n[0]);
        camera.viewY = static_cast<float>(n[1]);
        camera.viewWidth = static_cast<float>(n[2]);
        camera.viewHeight = static_cast<float>(n[3]);
        camera.angle = static_cast<float>(n[4]);
        camera.RebuildFromView();
        ExpectNear(camera.view, matrix(0), 1e-5, "view");
        ExpectNear(camera.proj, matrix(1), 1e-6, "ortho");
        // Matrix 4 is the inverse for the orthographic pair, so it is compared before
        // BuildPerspective replaces view and proj.
        ExpectNear(camera.invViewProj, matrix(4), 1e-4, "inverse");
        EXPECT_TRUE(camera.ortho2d); // a turn about z leaves the tested elements 0
        // The arguments are the centre of the view, not its corner.
        camera.BuildPerspective(camera.viewX + camera.viewWidth / 2.0f, camera.viewY + camera.viewHeight / 2.0f);
        ExpectNear(camera.view, matrix(2), 1e-5, "perspective view");
        ExpectNear(camera.proj, matrix(3), 1e-6, "perspective");
        EXPECT_FALSE(camera.ortho2d);
        ++cases;
    }
    // Without this count a fixture that failed to open would pass, because the loop would never
    // run.
    EXPECT_EQ(cases, 40);

    // A singular matrix keeps itself as its inverse.
    Matrix44 singular{};
    singular.m[0] = 2.0f;
    CCamera camera;
    camera.SetProjMatrix(singular);
    EXPECT_EQ(std::memcmp(&camera.invProj, &singular, sizeof singular), 0);
    EXPECT_FALSE(MatrixInverse(&singular));
    // The alpha replaces the top byte 0x12; the lower three bytes keep their order.
    EXPECT_EQ(ColourToARGB(0x12345678, 0x80), 0x80345678u);
    EXPECT_EQ(AlphaToByte(2.0f), 255u);
    // 0.5 x 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(AlphaToByte(0.5f), 127u);
}

TEST_F(CameraTest, FollowRules)
{
    struct Case {
        float view, size, border, speed, room, p, expected;
    };
    // With view 100, size 100 and border 10, the free band runs from 110 to 190. A point at 500
    // pulls the view to 500 + 10 - 100 = 410, or to 105 when the speed is 5; a point at 105 pulls
    // it back to 105 - 10 = 95.
    const Case cases[] = {
        {0, 100, 50, -1, 1000, 500, 450},   // 2 x border >= size: centred
        {0, 100, 60, -1, 1000, 500, 450},
        {0, 400, 0, -1, 300, 10, -100},     // wider than the room: ends at its right edge
        {100, 100, 10, 0, 1000, 500, 100},  // speed 0 freezes
        {100, 100, 10, -1, 1000, 500, 410}, // no limit
        {100, 100, 10, 5, 1000, 500, 105},
        {300, 100, 10, 5, 1000, 0, 295},
        {100, 100, 10, -1, 1000, 150, 100}, // inside the borders: stays
        {100, 100, 10, -1, 1000, 105, 95},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(Camera_FollowAxis(c.view, c.size, c.border, c.speed, c.room, c.p), c.expected) << c.p;

    Enter(2);
    CInstance* child = GetInstanceById(100053);
    CInstance* plain = GetInstanceById(100054);
    // Target 0 names an object, while 100054 names one instance.
    EXPECT_EQ(Camera_FollowTarget(0), child);       // the object's descendants count
    EXPECT_EQ(Camera_FollowTarget(100054), plain);
    // A deactivated instance is passed over for the next match; a marked one is refused even when
    // named by its own id.
    child->instanceFlags |= kInstanceDeactivated;
    EXPECT_EQ(Camera_FollowTarget(0), plain);
    plain->instanceFlags |= kInstanceMarked;
    EXPECT_EQ(Camera_FollowTarget(0), nullptr);
    EXPECT_EQ(Camera_FollowTarget(100054), nullptr);
    child->instanceFlags &= ~kInstanceDeactivated;
    plain->instanceFlags &= ~kInstanceMarked;

    // A camera following an instance keeps it inside its borders.
    CCamera* camera = CameraManager.CreateCamera();
    camera->viewWidth = 100;
    camera->viewHeight = 50;
    camera->borderX = camera->borderY = 10;
    camera->speedX = camera->speedY = -1;
    camera->target = 100054;
    // Right edge: 250 + 10 - 100 = 160, so the half in 250.5 does not reach the view. Vertically,
    // 160 + 10 - 50 = 120.
    plain->SetPosition(250.5f, 160.0f);
    camera->Update();
    EXPECT_FLOAT_EQ(camera->viewX, 160.0f);
    EXPECT_FLOAT_EQ(camera->viewY, 120.0f);
    // The border alone would ask for 179 + 10 - 50 = 139.
    plain->SetPosition(250.5f, 179.0f);
    camera->Update();
    EXPECT_FLOAT_EQ(camera->viewY, 130.0f); // held at the room height 180 - 50
}

TEST_F(CameraTest, BuiltinsAndADestroyedViewCamera)
{
    CRoom* room = Enter(1);
    EXPECT_EQ(CallCamera("camera_get_default"), 0);
    EXPECT_EQ(CallCamera("camera_create", {1.0}), -1);
    EXPECT_NE(LastError().find("camera_create() - doesn't take any arguments"), std::string::npos);
    EXPECT_EQ(CallCamera("camera_create_view", {1.0, 2.0, 3.0}), -1);
    EXPECT_NE(LastError().find("camera_create_view() - must have at least 4 arguments"), std::string::npos);
    const double id = CallCamera("camera_create_view", {10.0, 20.0, 320.0, 180.0});
    // Only four arguments were given, so these are defaults: no target, speed -1 for no limit,
    // border 0.
    EXPECT_EQ(CallCamera("camera_get_view_target", {id}), -1);
    EXPECT_EQ(CallCamera("camera_get_view_speed_x", {id}), -1);
    EXPECT_EQ(CallCamera("camera_get_view_border_y", {id}), 0);
    EXPECT_EQ(CallCamera("camera_get_view_width", {id}), 320);

    // An identity projection reads back with the vertical sign applied.
    const double plain = CallCamera("camera_create");
    CallCamera("camera_get_proj_mat", {plain});
    EXPECT_EQ(Array()[5], -1);
    EXPECT_EQ(Array()[0], 1);

    // Moving marks for rebuilding; reading the view matrix rebuilds it.
    CallCamera("camera_set_view_pos", {id, 110.0, 20.0});
    CallCamera("camera_get_view_mat", {id});
    EXPECT_FLOAT_EQ(static_cast<float>(Array()[12]), -(110.0f + 160.0f));

    // A view camera destroyed by script is forgotten by the view slots.
    room->views[0].cameraId = static_cast<int32_t>(id);
    // Room start fills the slots from the room's views, and view 0 lands in slot 1.
    Cameras_RoomStart();
    EXPECT_EQ(CameraManager.viewSlots[1]->id, id);
    CallCamera("camera_destroy", {id});
    EXPECT_EQ(CameraManager.viewSlots[1], nullptr);
    EXPECT_EQ(CallCamera("camera_get_view_x", {id}), -1);
    // Id 0 is the default camera, which can be destroyed as well; afterwards its getter answers
    // -1.
    CallCamera("camera_destroy", {0.0});
    EXPECT_EQ(CallCamera("camera_get_default"), -1);
    EXPECT_EQ(CallCamera("camera_get_active"), -1);
}

TEST_F(CameraTest, SavedCamerasComeBackAndDamagedRecordsAreRefused)
{
    Enter(1);
    const double id = CallCamera("camera_create_view", {10.0, 20.0, 320.0, 180.0, 15.0, 7.0, 2.0, 3.0, 4.0, 5.0});
    CallCamera("camera_set_update_script", {id, 4.0});
    MemoryTestBuffer saved;
    ASSERT_TRUE(CameraManager.Save(&saved));
    // A copy by value, because the camera itself is destroyed before the comparison.
    const CCamera before = *CameraManager.GetCamera(static_cast<int32_t>(id));

    // The update script 4 serves as the sign that a refused load left the live camera alone.
    // ASSERT_NE leaves only this lambda, so the loop goes on to the next record.
    auto expectUnchanged = [&] {
        const CCamera* now = CameraManager.GetCamera(static_cast<int32_t>(id));
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->updateScript, 4);
    };
    const size_t camera0 = 4 + 4;                  // capacity, presence of slot 0
    const size_t firstId = camera0;
    // Takes the bytes by value, so one damaged record does not carry over into the next.
    auto put = [](std::vector<uint8_t> bytes, size_t at, int32_t value) {
        std::memcpy(bytes.data() + at, &value, 4);
        return bytes;
    };
    // In order: a stream cut 2 bytes short, a negative capacity, a huge capacity, an id that does
    // not belong to slot 0, and a presence flag that is neither 0 nor 1.
    const std::vector<std::vector<uint8_t>> damaged = {
        std::vector<uint8_t>(saved.bytes.begin(), saved.bytes.end() - 2),
        put(saved.bytes, 0, -1),
        put(saved.bytes, 0, 100000),
        put(saved.bytes, firstId, 9999),
        put(saved.bytes, 4, 2),
    };
    for (const std::vector<uint8_t>& bytes : damaged) {
        MemoryTestBuffer reader(bytes);
        EXPECT_FALSE(CameraManager.Load(&reader));
        expectUnchanged();
    }

    // With the camera gone, finding it again proves that Load created it from the record.
    CallCamera("camera_destroy", {id});
    MemoryTestBuffer reader(saved.bytes);
    ASSERT_TRUE(CameraManager.Load(&reader));
    const CCamera* back = CameraManager.GetCamera(static_cast<int32_t>(id));
    ASSERT_NE(back, nullptr);
    // Compares six matrices in one go, which relies on CCamera keeping them adjacent with proj
    // first.
    EXPECT_EQ(std::memcmp(&back->proj, &before.proj, sizeof(Matrix44) * 6), 0);
    EXPECT_EQ(back->angle, 15.0f);
    EXPECT_EQ(back->target, 7);
    EXPECT_EQ(back->borderY, 5.0f);
    EXPECT_EQ(back->updateScript, 4);
    EXPECT_EQ(back->ortho2d, before.ortho2d);
}

TEST_F(CameraTest, WindowAndRoomPointsRoundTripThroughAView)
{
    Enter(1);
    ViewGeometry = ViewWindowGeometry{640, 360, 0, 0, 640, 360, 1, 1};
    // Kept for the end of the test, since both values of the flag are tried.
    const bool format2 = Format2Game;
    for (const bool cameras : {false, true}) {
        Format2Game = cameras;
        for (const float angle : {0.0f, 90.0f, 33.0f}) {
            CCamera* camera = CameraManager.CreateCamera();
            camera->viewX = 100;
            camera->viewY = 50;
            camera->viewWidth = 640;
            camera->viewHeight = 360;
            camera->angle = angle;
            // The fields were written directly, so the matrices are out of date until they are
            // rebuilt.
            camera->rebuild = true;
            View_PublishPort(0, 0, 0, 640, 360, 100, 50, 640, 360, angle, camera->id);
            for (float px = 40; px < 640; px += 97) {
                for (float py = 20; py < 360; py += 61) {
                    int32_t rx = -1, ry = -1, wx = -1, wy = -1;
                    ASSERT_TRUE(Window_ViewMouseToRoom(0, px, py, &rx, &ry));
                    View_RoomToWindow(0, static_cast<float>(rx), static_cast<float>(ry), &wx, &wy);
                    // Room points are whole numbers, so the way back may miss by up to one pixel.
                    EXPECT_NEAR(wx, px, 1) << cameras << " " << angle << " " << px << "," << py;
                    EXPECT_NEAR(wy, py, 1) << cameras << " " << angle << " " << px << "," << py;
                }
            }
            // A round trip alone would also accept two conversions wrong in opposite ways. The
            // window's centre must hit the view's centre at any angle: 100 + 320 = 420 and 50 +
            // 180 = 230.
            if (angle == 90.0f) {
                int32_t rx = -1, ry = -1;
                Window_ViewMouseToRoom(0, 320, 180, &rx, &ry);
                EXPECT_NEAR(rx, 420, 1) << cameras;
                EXPECT_NEAR(ry, 230, 1) << cameras;
            }
            CameraManager.DestroyCamera(camera->id);
        }
    }
    // A window of size 0 gives the port's origin, never a division by 0.
    Format2Game = false;
    ViewGeometry = ViewWindowGeometry{0, 0, 0, 0, 640, 360, 1, 1};
    // Camera id -1 publishes the port without a camera.
    View_PublishPort(0, 0, 0, 640, 360, 100, 50, 640, 360, 0, -1);
    int32_t rx = -1, ry = -1;
    ASSERT_TRUE(Window_ViewMouseToRoom(0, 300, 200, &rx, &ry));
    EXPECT_EQ(rx, 100);
    EXPECT_EQ(ry, 50);
    // A cleared port makes the conversion report failure, unlike the window of size 0, which still
    // succeeds.
    View_ClearPort(0);
    EXPECT_FALSE(Window_ViewMouseToRoom(0, 300, 200, &rx, &ry));
    Format2Game = format2;
    ViewGeometry = ViewWindowGeometry{};
}

} // namespace
