// room_assign onto a room whose creation code is in use: the room's own creation
// code running now, and a copy made from it (room_duplicate) that shares that code
// and starts after the room was replaced.
#include "data/DataTestSupport.h"
#include "BuiltinCallSupport.h"

#include "CompiledCode.h"
#include "CRoom.h"
#include "FrameRenderer.h"
#include "GlobalTables.h"
#include "MainLoop.h"
#include "ResourceBuiltins.h"
#include "RoomFlow.h"
#include "RoomInstances.h"
#include "RoomRegistry.h"
#include "World.h"
#include "WorldHooks.h"

namespace {

int RoomCodeRuns = 0;
double Copy = -1;

// The flow fixture: rm_start (room 0) has creation code 2; rm_third (room 2) none.
// The first run of rm_start's code copies rm_start, then replaces it, and carries on.
CompiledCodeEntry AssignFlowCode[3] = {
    {"goer_create", {[](CInstance*, CInstance*) {}}},
    {"log", {[](CInstance*, CInstance*) {}}},
    {"room_code", {[](CInstance*, CInstance*) {
         if (++RoomCodeRuns > 1)
             return;
         Copy = worldtest::CallNumber("room_duplicate", nullptr, {0});
         worldtest::CallBuiltin("room_assign", nullptr, {0, 2});
         worldtest::CallBuiltin("room_assign", nullptr, {0, 0});
         RoomCodeRuns += 10;
     }}},
};

class RoomAssignCodeTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        GlobalTables_Init();
        Runner_ResetState();
        World_Install();
        RoomCodeRuns = 0;
        Copy = -1;
        FrameRenderer = FrameRendererTable{};
        FrameRenderer.endFrame = [](bool) { return true; };
        FrameTick = FrameTickState{};
        FrameTick.sleepEnabled = false;
        m_compiled.code = AssignFlowCode;
        m_compiled.codeCount = 3;
        CompiledCode_Install(&m_compiled);
        ASSERT_TRUE(Load(ReadBuiltFixture("world_flow.win")));
        RegisterResourceBuiltins();
    }

    void TearDown() override
    {
        EndGame();
        CarriedInstances_Free();
        FreeAllInstances();
        Resources_FreeAll();
        World_Remove();
        FrameRenderer = FrameRendererTable{};
        WorldHooks = WorldHookTable{};
        Runner_Cleanup();
        GlobalTables_Free();
        GameDataTest::TearDown();
    }

    CompiledCodeDescriptor m_compiled{};
};

TEST_F(RoomAssignCodeTest, CreationCodeOutlivesTheRoomItCameFrom)
{
    Run_Start();
    ASSERT_EQ(CurrentRoomIndex, 0);
    ASSERT_EQ(RoomCodeRuns, 11) << "the code ran on after its room was replaced";
    ASSERT_GE(Copy, 3.0);
    EXPECT_EQ(Room_Data(0)->creationCode, nullptr) << "room 0 is rm_third's copy now";
    ASSERT_NE(Room_Data(static_cast<int32_t>(Copy))->creationCode, nullptr);
    // The copy starts with the code it shares with the room replaced.
    PendingRoomChange = static_cast<int32_t>(Copy);
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, static_cast<int32_t>(Copy));
    EXPECT_EQ(RoomCodeRuns, 12);
    PendingRoomChange = 0;
    Mainloop_Process();
    ASSERT_EQ(CurrentRoomIndex, 0);
    EXPECT_EQ(RoomCodeRuns, 12);
    Code_Function_Free();
}

} // namespace
