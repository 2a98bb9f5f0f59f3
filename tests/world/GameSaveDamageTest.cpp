// The game save against the running program. Copies of a good save cut short,
// with bytes flipped and with counts raised are each refused whole (the world
// saves exactly as before) or, when the damage left a readable stream, loaded;
// the sanitizers watch every one. A file of another version changes nothing and
// its buffer is freed. A load restores the id counters and the pending room
// change; a room with physics ends the game and leaves no file.
#include "Buffer.h"
#include "CInstance.h"
#include "CRoom.h"
#include "DebugMessages.h"
#include "GameIds.h"
#include "BufferTable.h"
#include "FileAreas.h"
#include "GameSave.h"
#include "GlobalVariables.h"
#include "RoomFlow.h"
#include "RunnerState.h"
#include "RunnerApp.h"
#include "RuntimeError.h"
#include "TestGame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class GameSaveDamageTest : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        std::vector<std::string> line = {"game_save_damage_tests", "-game",
                                         std::string(ENGINE_BUILT_FIXTURES) + "/world_save.win", "-headless",
                                         "-noaudio"};
        std::vector<char*> argv;
        for (std::string& word : line)
            argv.push_back(word.data());
        s_started = RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), nullptr);
        if (s_started)
            Run_Start();
        // A damaged global count raises "Save game format has changed": reported,
        // not the end of the test program.
        ErrorHooks.raiseHandler = [](const char*) { return true; };
    }
    static void TearDownTestSuite()
    {
        ErrorHooks.raiseHandler = nullptr;
        RoomFlow_FreeRooms();
        CarriedInstances_Free();
        RunnerApp_Stop();
    }
    void SetUp() override { ASSERT_TRUE(s_started); }

    static std::vector<uint8_t> Save()
    {
        const int32_t index = Buffer_Create(1024, buffer_grow, 1);
        EXPECT_TRUE(GameSave_SaveToBuffer(index));
        const Buffer_Standard* buffer = Buffer_GetByIndex(index);
        std::vector<uint8_t> bytes(buffer->data, buffer->data + buffer->position);
        Buffer_Destroy(index);
        return bytes;
    }

    // Queues the bytes from a buffer of exactly their size and runs the load.
    static bool Load(const std::vector<uint8_t>& bytes)
    {
        const int32_t size = bytes.empty() ? 1 : static_cast<int32_t>(bytes.size());
        const int32_t index = Buffer_Create(size, buffer_fixed, 1);
        Buffer_Standard* buffer = Buffer_GetByIndex(index);
        if (!bytes.empty())
            std::memcpy(buffer->data, bytes.data(), bytes.size());
        EXPECT_TRUE(GameSave_QueueLoadBuffer(index));
        const bool loaded = GameSave_ProcessQueuedLoad();
        Buffer_Destroy(index);
        return loaded;
    }

    static bool s_started;
};

bool GameSaveDamageTest::s_started = false;

// Flips and raised words land past `from` (the game's ten thousand global flags
// would take most of them otherwise), cuts anywhere.
std::vector<uint8_t> Damage(const std::vector<uint8_t>& good, int round, size_t from, std::mt19937& random)
{
    std::vector<uint8_t> bytes = good;
    const auto at = [&](size_t limit) { return static_cast<size_t>(random() % limit); };
    const auto past = [&](size_t limit) { return from + at(limit - from); };
    switch (round % 3) {
    case 0:
        bytes.resize(at(bytes.size()));
        break;
    case 1:
        for (int i = 1 + static_cast<int>(at(4)); i > 0; --i)
            bytes[past(bytes.size())] ^= static_cast<uint8_t>(1 + at(255));
        break;
    default: {
        // A word raised as a count would be: by a little, or far past the data.
        const size_t offset = past(bytes.size() - 4);
        int32_t word = 0;
        std::memcpy(&word, &bytes[offset], 4);
        const int32_t raised[] = {word + 1, word + static_cast<int32_t>(at(1000)), 0x7FFFFFFF, 0x10000000, 65536};
        word = raised[at(5)];
        std::memcpy(&bytes[offset], &word, 4);
        break;
    }
    }
    return bytes;
}

TEST_F(GameSaveDamageTest, EveryDamagedCopyIsRefusedWholeOrReadInFull)
{
    testgame::Call("variable_global_set", {7}, "gold");
    const std::vector<uint8_t> good = Save();
    ASSERT_TRUE(Load(good));
    std::vector<uint8_t> before = Save();
    ASSERT_EQ(before, good) << "a load in place saves the same bytes";
    Buffer_Standard head(1024, buffer_grow, 1);
    ASSERT_TRUE(GameSave_WriteGlobals(&head) && SaveGlobalVariables(&head));
    const size_t rooms = static_cast<size_t>(head.position);

    std::mt19937 random(84);
    for (int round = 0; round < 2000; ++round) {
        const std::vector<uint8_t> damaged = Damage(good, round, rooms, random);
        const bool cut = damaged.size() < good.size();
        if (!Load(damaged)) {
            ASSERT_EQ(Save(), before) << "round " << round << ": a refused load changed the world";
            continue;
        }
        // Damage that still reads (a changed number) is a world of its own; a
        // stream cut short never reads.
        ASSERT_FALSE(cut) << "round " << round << ": a stream cut to " << damaged.size() << " bytes was loaded";
        ASSERT_TRUE(Load(good));
        before = Save();
    }
}

TEST_F(GameSaveDamageTest, AFileOfAnotherVersionChangesNothingAndItsBufferIsFreed)
{
    std::vector<uint8_t> bytes = Save();
    const std::vector<uint8_t> before = bytes;
    const int32_t other = 851;
    std::memcpy(bytes.data(), &other, 4);
    const std::string saveArea = FileAreas_SavePrePend();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("game_save_version_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    std::ofstream(dir / "old.sav", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::streamsize>(bytes.size()));

    // The file's bytes stay out of the scripts' buffer table; the leak checker
    // sees that they are freed.
    const int32_t live = Buffer_CountLive();
    EXPECT_TRUE(GameSave_LoadFile("old.sav"));
    EXPECT_FALSE(GameSave_ProcessQueuedLoad());
    EXPECT_FALSE(GameSave_ProcessQueuedLoad()) << "nothing left queued";
    EXPECT_EQ(Buffer_CountLive(), live);
    EXPECT_EQ(Save(), before);

    FileAreas_SetSavePrePend(saveArea.c_str());
    std::filesystem::remove_all(dir);
}

TEST_F(GameSaveDamageTest, ALoadRestoresTheCountersAndThePendingRoomChangeAndQueuesDebuggerMessages)
{
    const int32_t instances = InstanceIdCounter;
    const int32_t tiles = TileIdCounter;
    Debug_ClearMessages();
    PendingRoomChange = 1;
    const std::vector<uint8_t> saved = Save();
    PendingRoomChange = kRoomChangeNone;
    InstanceIdCounter += 10;
    TileIdCounter += 10;
    ASSERT_TRUE(Load(saved));
    EXPECT_EQ(InstanceIdCounter, instances);
    EXPECT_EQ(TileIdCounter, tiles);
    ASSERT_NE(GetInstanceById(100001), nullptr) << "the saved ids";
    EXPECT_EQ(CurrentRoomIndex, 0);
    // The room change pending at the save is carried out after the load.
    EXPECT_EQ(PendingRoomChange, 1);
    // A second-format game with debug messages on tells the debugger queue.
    ASSERT_EQ(Debug_MessageCount(), 2);
    int32_t type = 0;
    EXPECT_STREQ(Debug_MessageText(0, &type), "Save game");
    EXPECT_EQ(type, 2);
    EXPECT_STREQ(Debug_MessageText(1, &type), "Load game");
    PendingRoomChange = kRoomChangeNone;
}

TEST_F(GameSaveDamageTest, ARoomWithPhysicsReportsTheErrorAndWritesNoFile)
{
    const std::string saveArea = FileAreas_SavePrePend();
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("game_save_physics_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    FileAreas_SetSavePrePend((dir.string() + "/").c_str());
    GameSave_SaveFile("plain.sav");
    EXPECT_TRUE(std::filesystem::exists(dir / "plain.sav"));

    Runner.currentRoom->physicsEnabled = true;
    testing::internal::CaptureStderr();
    GameSave_SaveFile("physics.sav");
    const std::string err = testing::internal::GetCapturedStderr();
    Runner.currentRoom->physicsEnabled = false;
    EXPECT_NE(err.find("ERROR: game_save unavailable for rooms using physics"), std::string::npos) << err;
    EXPECT_TRUE(ErrorState.aborting) << "the game ends";
    EXPECT_FALSE(std::filesystem::exists(dir / "physics.sav"));
    ErrorState.aborting = false;
    PendingRoomChange = kRoomChangeNone;

    FileAreas_SetSavePrePend(saveArea.c_str());
    std::filesystem::remove_all(dir);
}

} // namespace
