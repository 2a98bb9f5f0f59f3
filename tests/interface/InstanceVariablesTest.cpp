// The instance built-in variables through the doors compiled code uses: the
// setter conventions as one table, read-only refusals, the motion pairs kept in
// step, and the variables that reach the box, the collision index, the depth
// list, layers, sprites and the path and time-line record.
#include "GlobalTables.h"
#include "InstanceScene.h"
#include "InstanceVariables.h"
#include "VariableAccess.h"
#include "core/ValueTestSupport.h"

#include <cmath>
#include <limits>
#include <map>

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
// As an expected value this asks the table loop for a NaN check, since NaN is not equal to itself.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Gives the value that a single-precision field hands back. Single(0.1) is about 0.1000000015, so
// an exact comparison with the double 0.1 would fail.
double Single(double x)
{
    return static_cast<double>(static_cast<float>(x));
}

class InstanceVariablesTest : public InstanceScene {
protected:
    // The scene's set-up resets the interface tables, so it has to run before the variables are
    // installed. The empty hook table at the end means that a test starts without a layer manager,
    // which the layer test relies on.
    void SetUp() override
    {
        InstanceScene::SetUp();
        InstanceVariables_Install();
        InitBuiltinVariables();
        InterfaceHooks = InterfaceHookTable{};
    }

    // A missing name is reported but does not stop the test: the id -1 goes on to the access call,
    // so further failures may follow from the first.
    static int32_t Id(const char* name)
    {
        const int32_t id = FindBuiltinVariable(name);
        EXPECT_GE(id, 0) << name;
        return id;
    }

    // The result tells whether the setter accepted the write. Many tests ignore it and check the
    // value read back instead.
    static bool Write(CInstance* in, const char* name, double number, int32_t index = NI)
    {
        ScopedValue value(number);
        return SetVariableDirect(in, Id(name), index, &value.v);
    }

    // A result of another kind is reported, but its bits are still returned as a number, so a
    // comparison that fails after it means little.
    static double Read(CInstance* in, const char* name, int32_t index = NI)
    {
        ScopedValue out;
        EXPECT_TRUE(GetVariableDirect(in, Id(name), index, &out.v)) << name;
        EXPECT_EQ(ValueKindOf(&out.v), VALUE_NUMBER) << name;
        return out.v.real;
    }
};

TEST_F(InstanceVariablesTest, SetterConventions)
{
    // A row writes one variable and may read another, which shows effects elsewhere: alarm 12
    // lands in alarm 0, and image_single changes image_speed. Several values change when narrowed
    // to single precision: 0.49999999999 becomes 0.5 and counts as true, 0.99999999 becomes 1
    // before the floor, 16777217 becomes 16777216, 1e39 becomes infinity and 1e-46 becomes 0.
    const struct {
        const char* variable;
        int32_t index;
        double value;
        const char* readVariable;
        int32_t readIndex;
        double expected;
    } cases[] = {
        // Truth by single rounding: at least 0.5 or at most -0.5, after narrowing.
        {"visible", NI, 0.5, "visible", NI, 1},
        {"visible", NI, 0.4, "visible", NI, 0},
        {"visible", NI, -1, "visible", NI, 1},
        {"visible", NI, -0.4, "visible", NI, 0},
        {"visible", NI, 0.49999999999, "visible", NI, 1},
        {"visible", NI, kNaN, "visible", NI, 0},
        {"persistent", NI, 0.5, "persistent", NI, 1},
        {"solid", NI, -0.5, "solid", NI, 1},
        // Truth by rounding: 1 or more once rounded.
        {"timeline_running", NI, 0.4, "timeline_running", NI, 0},
        {"timeline_running", NI, 0.5, "timeline_running", NI, 1},
        {"timeline_running", NI, -3, "timeline_running", NI, 0},
        {"timeline_loop", NI, 1, "timeline_loop", NI, 1},
        // Alarms: indices outside 0..11 are alarm 0; the value is narrowed, then floored.
        {"alarm", 12, 5, "alarm", 0, 5},
        {"alarm", -1, 6, "alarm", 0, 6},
        {"alarm", NI, 7, "alarm", 0, 7},
        {"alarm", 3, 9, "alarm", NI, -1},
        {"alarm", 11, 4, "alarm", 11, 4},
        {"alarm", 11, 4, "alarm", 12, -1},
        {"alarm", 1, 2.7, "alarm", 1, 2},
        {"alarm", 1, -0.5, "alarm", 1, -1},
        {"alarm", 1, 0.99999999, "alarm", 1, 1},
        {"alarm", 2, 1e10, "alarm", 2, INT32_MIN},
        {"alarm", 2, kNaN, "alarm", 2, INT32_MIN},
        // Single-precision fields.
        {"image_index", NI, 2.5, "image_index", NI, 2.5},
        {"image_index", NI, 0.1, "image_index", NI, Single(0.1)},
        {"image_index", NI, -3, "image_index", NI, -3},
        {"image_index", NI, 16777217, "image_index", NI, 16777216},
        {"image_index", NI, 1e39, "image_index", NI, kInf},
        {"image_index", NI, kNaN, "image_index", NI, kNaN},
        {"image_speed", NI, 0.25, "image_speed", NI, 0.25},
        {"image_speed", NI, -1, "image_speed", NI, -1},
        {"image_speed", NI, 1e-46, "image_speed", NI, 0},
        {"image_speed", NI, -1e39, "image_speed", NI, -kInf},
        {"depth", NI, 10.3, "depth", NI, Single(10.3)},
        {"gravity_direction", NI, 0.1, "gravity_direction", NI, Single(0.1)},
        {"xstart", NI, 1e300, "xstart", NI, kInf},
        // Single-rounded integers.
        {"mask_index", NI, 2.5, "mask_index", NI, 3},
        {"mask_index", NI, 2.49999999, "mask_index", NI, 3},
        {"mask_index", NI, -0.5, "mask_index", NI, -1},
        {"path_endaction", NI, 1.5, "path_endaction", NI, 2},
        {"timeline_index", NI, -1.5, "timeline_index", NI, -2},
        // Path positions are clamped to 0..1.
        {"path_position", NI, 1.5, "path_position", NI, 1},
        {"path_position", NI, -0.2, "path_position", NI, 0},
        {"path_positionprevious", NI, 0.25, "path_positionprevious", NI, 0.25},
        // The blend colour is an unsigned 32-bit number.
        {"image_blend", NI, -1, "image_blend", NI, 4294967295.0},
        {"image_blend", NI, 255.9, "image_blend", NI, 255},
        // image_single stops or restarts the animation.
        {"image_single", NI, 2.7, "image_speed", NI, 0},
        {"image_single", NI, 2.7, "image_index", NI, Single(2.7)},
        {"image_single", NI, -1, "image_speed", NI, 1},
        {"image_single", NI, -1, "image_index", NI, 0},
    };
    for (const auto& c : cases) {
        // A new instance for each row keeps the rows independent. The row that writes alarm 11 and
        // reads index 12 expects -1, which holds only while alarm 0 is untouched.
        CInstance* in = InRoom(0);
        EXPECT_TRUE(Write(in, c.variable, c.value, c.index)) << c.variable;
        const double got = Read(in, c.readVariable, c.readIndex);
        if (std::isnan(c.expected))
            EXPECT_TRUE(std::isnan(got)) << c.variable << " = " << c.value;
        else
            EXPECT_EQ(got, c.expected) << c.variable << "[" << c.index << "] = " << c.value << ", read "
                                       << c.readVariable << "[" << c.readIndex << "]";
    }
}

TEST_F(InstanceVariablesTest, OtherKindsAreReadByTheirNumber)
{
    CInstance* in = InRoom(0);
    // Text is turned into its number before the setter runs, so the string "12.5" moves the
    // instance to 12.5.
    ScopedValue text("12.5");
    EXPECT_TRUE(SetVariableDirect(in, Id("x"), NI, &text.v));
    EXPECT_EQ(Read(in, "x"), 12.5);
    ScopedValue one("1");
    EXPECT_TRUE(SetVariableDirect(in, Id("sprite_index"), NI, &one.v));
    EXPECT_EQ(in->spriteIndex, 1);
}

TEST_F(InstanceVariablesTest, ReadOnlyVariablesRefuseWrites)
{
    CInstance* in = InRoom(0);
    for (const char* name : {"in_collision_tree", "object_index", "id", "bbox_left", "bbox_right", "bbox_top",
                             "bbox_bottom", "image_number", "sprite_width", "sprite_height", "sprite_xoffset",
                             "sprite_yoffset", "path_index", "async_load", "event_data", "display_aa",
                             "delta_time", "webgl_enabled"}) {
        // The value is read first because a setter could answer false and still have stored the
        // number. Both the answer and the value are checked.
        const double before = Read(in, name);
        EXPECT_FALSE(Write(in, name, 77)) << name;
        EXPECT_EQ(Read(in, name), before) << name;
    }
    EXPECT_EQ(Read(in, "id"), in->id);
    // The variable mirrors this flag bit, so setting the bit directly changes what is read
    // although a write is refused.
    in->instanceFlags |= kInstanceInCollisionTree;
    EXPECT_EQ(Read(in, "in_collision_tree"), 1);
}

TEST_F(InstanceVariablesTest, SpeedAndDirectionStayInStepWithHSpeedAndVSpeed)
{
    // The vertical axis points down, so a negative vspeed means up: 3 and -4 give the speed 5 and
    // the direction 53.13, and a vspeed of 2 alone gives 270. A direction of 450 comes back as 90,
    // but -90 stays -90.
    const struct {
        const char* first;
        double a;
        const char* second;
        double b;
        double hspeed, vspeed, direction, speed;
    } cases[] = {
        {"hspeed", 3, "vspeed", -4, 3, -4, 53.13010235415598, 5},
        {"hspeed", 0, "vspeed", 2, 0, 2, 270, 2},
        {"hspeed", 0, "vspeed", -2, 0, -2, 90, 2},
        {"vspeed", 0, "hspeed", -2, -2, 0, 180, 2},
        {"vspeed", 0, "hspeed", 2, 2, 0, 0, 2},
        {"direction", 90, "speed", 2, 0, -2, 90, 2},
        {"direction", -90, "speed", 2, 0, 2, -90, 2},
        {"direction", 450, "speed", 3, 0, -3, 90, 3},
        {"direction", 30, "speed", 10, 8.660254037844387, -5, 30, 10},
        {"speed", 10, "direction", 180, -10, 0, 180, 10},
    };
    for (const auto& c : cases) {
        CInstance* in = InRoom(0);
        // The second write builds on what the first left behind. A direction of 90 set at speed 0
        // must be remembered, or the speed of 2 could not become a vspeed of -2.
        Write(in, c.first, c.a);
        Write(in, c.second, c.b);
        const char* label = c.first;
        // The values pass through single precision and trigonometry, so they are compared within a
        // tolerance, which is wider for the direction in degrees.
        EXPECT_NEAR(Read(in, "hspeed"), c.hspeed, 1e-5) << label << " " << c.a << ", " << c.b;
        EXPECT_NEAR(Read(in, "vspeed"), c.vspeed, 1e-5) << label << " " << c.a << ", " << c.b;
        EXPECT_NEAR(Read(in, "direction"), c.direction, 1e-4) << label << " " << c.a << ", " << c.b;
        EXPECT_NEAR(Read(in, "speed"), c.speed, 1e-5) << label << " " << c.a << ", " << c.b;
    }
    // Writing the speed it already has keeps the components as they were set.
    CInstance* in = InRoom(0);
    Write(in, "hspeed", 0.1);
    Write(in, "vspeed", 0.2);
    const double hspeed = Read(in, "hspeed");
    // The speed of 0.1 and 0.2 is about 0.2236. Working the components out again from speed and
    // direction could change their last bits, so the check that follows is exact.
    Write(in, "speed", Read(in, "speed"));
    EXPECT_EQ(Read(in, "hspeed"), hspeed);
}

TEST_F(InstanceVariablesTest, MovingMarksTheBoxAndTheBoxFollows)
{
    // The sprite's box runs from 0 to 15, so at position 10 it covers 10 to 25.
    CInstance* in = WithSprite(insttest::BoxSprite(0, 0, 15, 15), 10, 10);
    EXPECT_EQ(Read(in, "bbox_left"), 10);
    EXPECT_EQ(Read(in, "bbox_bottom"), 25);
    // Making and placing the instance may already have marked it, so the log is emptied to count
    // just the two moves.
    insttest::Tree().dirty.clear();
    Write(in, "x", 50);
    Write(in, "y", 60.4);
    // The log has an entry for each mark, so one instance moved twice appears twice.
    EXPECT_EQ(insttest::Tree().dirty.size(), 2u);
    EXPECT_EQ(Read(in, "bbox_left"), 50);
    EXPECT_EQ(Read(in, "bbox_right"), 65);
    // The box is in whole pixels, so 60.4 gives a top of 60, while y itself keeps its fraction.
    EXPECT_EQ(Read(in, "bbox_top"), 60);
    EXPECT_EQ(Read(in, "y"), Single(60.4));
    // The same place again changes nothing.
    Write(in, "x", 50);
    // Reading the box above brought it up to date and cleared the flag. A write of the same x must
    // neither set it again nor add to the log.
    EXPECT_FALSE(in->instanceFlags & kInstanceBBoxDirty);
    EXPECT_EQ(insttest::Tree().dirty.size(), 2u);
}

TEST_F(InstanceVariablesTest, DepthJoinsTheDepthListOnceAndOnlyWhenItChanges)
{
    CInstance* in = InRoom(0);
    // A new instance already has depth 0, so this write is no change and must not put it on the
    // list.
    Write(in, "depth", 0);
    EXPECT_FALSE(DepthChangeList.Contains(in));
    // Both writes change the depth, but the instance may be on the list only once, and the last
    // value counts.
    Write(in, "depth", 5);
    Write(in, "depth", 6);
    EXPECT_EQ(DepthChangeList.Count(), 1);
    EXPECT_EQ(Read(in, "depth"), 6);
}

TEST_F(InstanceVariablesTest, SolidFilesOrRemovesTheInstance)
{
    // The two types differ only in having collision events, which decides whether an instance that
    // is not solid may leave the collision index.
    AddType(1, -1, kObjectTypeVisible);
    AddType(2, -1, kObjectTypeVisible | kObjectTypeHasCollisionEvents);
    CInstance* plain = InRoom(1);
    CInstance* watched = InRoom(2);
    // Emptied after the instances are made, so that the log holds only what the solid writes
    // cause.
    insttest::Tree() = insttest::TreeLog{};

    Write(plain, "solid", 1);
    EXPECT_TRUE(plain->instanceFlags & kInstanceBBoxDirty);
    EXPECT_EQ(insttest::Tree().dirty, std::vector<CInstance*>{plain});
    Write(plain, "solid", 0);
    Write(watched, "solid", 0);
    // Only the plain instance is taken out. The watched one is not solid either, but its type has
    // collision events, so it must stay.
    EXPECT_EQ(insttest::Tree().removed, std::vector<CInstance*>{plain});
    // With this set, writing 0 again takes nothing more out, and the variable still reads 0.
    insttest::Tree().keepsAll = true;
    Write(plain, "solid", 0);
    EXPECT_EQ(insttest::Tree().removed.size(), 1u);
    EXPECT_EQ(Read(plain, "solid"), 0);
}

// The current room's layers: 7 made with the room, 8 made at run time.
struct FakeLayers {
    // Answers whether the layer exists and reports through the pointer whether it was made at run
    // time. Id 7 gives true and not dynamic, 8 gives true and dynamic, 99 gives false.
    static bool RoomLayer(int32_t id, bool* dynamicLayer)
    {
        *dynamicLayer = id == 8;
        return id == 7 || id == 8;
    }
    static void Remove(CInstance* in)
    {
        removed.push_back(in);
        in->instanceFlags &= ~kInstanceOnLayer;
    }
    static void Add(int32_t id, CInstance* in)
    {
        added.push_back(id);
        in->instanceFlags |= kInstanceOnLayer;
        // Stands for a layer giving its depth to the instance; the test reads the 100 back through
        // "depth".
        in->depth = 100.0f;
    }
    static inline std::vector<CInstance*> removed;
    static inline std::vector<int32_t> added;
};

TEST_F(InstanceVariablesTest, LayerNamesOnlyALayerTheRoomDefines)
{
    CInstance* in = InRoom(0);
    // Without a layer manager no room has layers.
    Write(in, "layer", 7.9);
    // The fraction is cut off and the id is stored even though the layer cannot be confirmed.
    // Reading the variable still gives -1.
    EXPECT_EQ(in->layerId, 7);
    EXPECT_EQ(Read(in, "layer"), -1);

    // The two logs are static and outlast a test, so they are emptied before use.
    FakeLayers::removed.clear();
    FakeLayers::added.clear();
    InterfaceHooks.roomLayer = &FakeLayers::RoomLayer;
    InterfaceHooks.layerRemoveInstance = &FakeLayers::Remove;
    InterfaceHooks.layerAddInstance = &FakeLayers::Add;
    Write(in, "layer", 7);
    EXPECT_EQ(Read(in, "layer"), 7);
    EXPECT_EQ(Read(in, "depth"), 100);
    Write(in, "layer", 8);
    // Layer 8 exists and the instance was added to it, but it was made at run time, so the
    // variable does not name it.
    EXPECT_EQ(Read(in, "layer"), -1);
    Write(in, "layer", 99);
    // An id that the room does not have is still stored. The instance leaves layer 8 and joins no
    // other.
    EXPECT_EQ(in->layerId, 99);
    EXPECT_FALSE(in->instanceFlags & kInstanceOnLayer);
    EXPECT_EQ(Read(in, "layer"), -1);
    // The three writes since the hooks were set each cause a removal, even the first, when the
    // instance was on no layer yet. Only 7 and 8 cause an addition.
    EXPECT_EQ(FakeLayers::removed.size(), 3u);
    EXPECT_EQ(FakeLayers::added, (std::vector<int32_t>{7, 8}));
}

TEST_F(InstanceVariablesTest, SpriteSizeOriginAndFramesFollowTheScales)
{
    CInstance* none = InRoom(0);
    // Without a sprite these variables read 0 instead of failing.
    for (const char* name : {"sprite_width", "sprite_height", "sprite_xoffset", "sprite_yoffset", "image_number"})
        EXPECT_EQ(Read(none, name), 0) << name;

    // The origin is 4, 6 and there are 3 frames. Width and height are set by hand because the
    // tests of size need them as well as the box.
    CollisionSprite sprite = insttest::BoxSprite(0, 0, 31, 15, 4, 6, 3);
    sprite.width = 32;
    sprite.height = 16;
    CInstance* in = WithSprite(sprite, 0, 0, 5);
    Write(in, "image_xscale", -2);
    Write(in, "image_yscale", 0.1);
    // The sign of the scale is kept: 32 times -2 is -64, and the origin 4 becomes -8.
    EXPECT_EQ(Read(in, "sprite_width"), -64);
    EXPECT_EQ(Read(in, "sprite_xoffset"), -8);
    // The product is formed in single precision. Comparing with the double 1.6 would fail in the
    // last digits.
    EXPECT_EQ(Read(in, "sprite_height"), static_cast<double>(16.0f * 0.1f));
    EXPECT_EQ(Read(in, "sprite_yoffset"), static_cast<double>(6.0f * 0.1f));
    EXPECT_EQ(Read(in, "image_number"), 3);
    EXPECT_EQ(Read(in, "sprite_index"), 5);
    // A sprite with fewer frames than the image index starts it again.
    Write(in, "image_index", 2);
    // Index -1 means no sprite and so no frames. Frame 2 is then out of range and the image index
    // goes back to 0.
    Write(in, "sprite_index", -1);
    EXPECT_EQ(Read(in, "image_index"), 0);
}

TEST_F(InstanceVariablesTest, ImageSingleReadsTheFrameOnlyWhileStill)
{
    CInstance* in = InRoom(0);
    Write(in, "image_index", 2);
    // A new instance is animating, so there is no single frame to report and the variable reads
    // -1.
    EXPECT_EQ(Read(in, "image_single"), -1);
    Write(in, "image_speed", 0);
    EXPECT_EQ(Read(in, "image_single"), 2);
    // Writing -1 sets the speed to 1 again but leaves the frame at 2. The 0 in the setter table is
    // just the frame of a new instance.
    Write(in, "image_single", -1);
    EXPECT_EQ(Read(in, "image_speed"), 1);
    EXPECT_EQ(Read(in, "image_index"), 2);
}

TEST_F(InstanceVariablesTest, AlphaAndTransformKeepTheUntransformedFlag)
{
    CInstance* in = InRoom(0);
    Write(in, "image_alpha", 0.5);
    EXPECT_FALSE(in->instanceFlags & kInstanceUntransformed);
    // Cleared so that the check below sees only the write of alpha, which does not alter the box,
    // unlike the angle.
    insttest::Tree().dirty.clear();
    Write(in, "image_alpha", 1);
    EXPECT_TRUE(in->instanceFlags & kInstanceUntransformed);
    EXPECT_TRUE(insttest::Tree().dirty.empty()) << "alpha marks no box";
    Write(in, "image_angle", 10);
    EXPECT_FALSE(in->instanceFlags & kInstanceUntransformed);
    EXPECT_EQ(insttest::Tree().dirty.size(), 1u);
    // The angle has to be back at 0 first. The flag stands only while alpha, angle and blend all
    // have their plain values, so a leftover angle would hide what the blend does.
    Write(in, "image_angle", 0);
    Write(in, "image_blend", 0xFF);
    EXPECT_FALSE(in->instanceFlags & kInstanceUntransformed);
    Write(in, "image_blend", 0xFFFFFF);
    EXPECT_TRUE(in->instanceFlags & kInstanceUntransformed);
}

TEST_F(InstanceVariablesTest, PathAndTimeLineRecordIsMadeByTheFirstWrite)
{
    CInstance* in = InRoom(0);
    EXPECT_EQ(Read(in, "path_index"), -1);
    EXPECT_EQ(Read(in, "path_scale"), 0);
    EXPECT_EQ(Read(in, "timeline_index"), -1);
    EXPECT_EQ(Read(in, "timeline_position"), -1);
    EXPECT_EQ(Read(in, "timeline_speed"), -1);
    // The five reads above answered defaults and must not have made the record, so that merely
    // looking costs an instance nothing.
    EXPECT_EQ(in->pathState, nullptr);

    Write(in, "path_speed", 4);
    ASSERT_NE(in->pathState, nullptr);
    EXPECT_EQ(Read(in, "path_speed"), 4);
    EXPECT_EQ(Read(in, "path_scale"), 0);
    EXPECT_EQ(Read(in, "path_index"), -1);
    // This read -1 while there was no record. The new record starts with a time-line speed of 1,
    // while the path index is still -1.
    EXPECT_EQ(Read(in, "timeline_speed"), 1);
    Write(in, "timeline_position", 12.5);
    Write(in, "path_orientation", 45);
    EXPECT_EQ(Read(in, "timeline_position"), 12.5);
    EXPECT_EQ(Read(in, "path_orientation"), 45);
    Write(in, "timeline_index", 3);
    EXPECT_EQ(Read(in, "timeline_position"), 12.5) << "the position is kept";
}

// A skeleton sprite's frame count can change with its animation: the image
// index keeps its place in proportion.
TEST_F(InstanceVariablesTest, ImageIndexFollowsASkeletonsFrameCount)
{
    // Static locals can be used by the lambdas without a capture, and the test can change the
    // count between reads. They are set only once, so the assignment below restores 4 if the test
    // runs again in the same process.
    static int32_t frames = 4;
    static int skeletonToken = 0;
    frames = 4;
    // The skeleton is only the address of a static int. It may be passed around and compared but
    // not read as a skeleton, and freeing it does nothing because nothing was allocated.
    InstanceServices.makeSkeleton = [](CInstance*, const CollisionSprite&) {
        return reinterpret_cast<CSkeletonInstance*>(&skeletonToken);
    };
    InstanceServices.freeSkeleton = [](CSkeletonInstance*) {};
    InstanceServices.skeletonFrameCount = [](CSkeletonInstance*) { return frames; };
    // The sprite itself has one frame, so the 4 read below can only come from the skeleton.
    CollisionSprite sprite = insttest::BoxSprite(0, 0, 7, 7, 0, 0, 1);
    sprite.kind = kSpriteKindSkeleton;
    CInstance* in = WithSprite(sprite, 0, 0, 3);
    ASSERT_NE(in->skeleton, nullptr);
    EXPECT_EQ(Read(in, "image_number"), 4);
    Write(in, "image_index", 2);
    EXPECT_EQ(Read(in, "image_index"), 2);
    frames = 8;
    // Frame 2 of 4 is halfway, which is frame 4 of 8. The second read must give 4 again: the index
    // is scaled once for a change of the count, not at each read.
    EXPECT_EQ(Read(in, "image_index"), 4);
    EXPECT_EQ(Read(in, "image_index"), 4);
    EXPECT_EQ(Read(in, "image_number"), 8);
}

} // namespace
