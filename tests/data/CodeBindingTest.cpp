// The compiled game's descriptor: made for the game to fill, its counts and names
// given to the variable registries before the walk, its references bound by name
// after it, and a built-in that does not exist, or is not a built-in, failing
// the load.
#include "DataTestSupport.h"
#include "interface/InterfaceTestSupport.h"

#include "CodeBinding.h"
#include "CodeChunks.h"
#include "GameLoad.h"
#include "InterfaceHooks.h"
#include "ObjectAlloc.h"

#include <gmock/gmock.h>

#include <filesystem>
#include <string>

namespace {

const CompiledCodeDescriptor* g_filledBeforeTheFileWasRead = nullptr;

// A compiled game of the shape the real one has: its own variables first with
// their slots, built-in variables with -1, the built-ins it calls.
CompiledVariableRef Score{"score", 0};
CompiledVariableRef Lives{"lives", 1};
CompiledVariableRef X{"x", -1};
CompiledVariableRef* Variables[] = {&Score, &Lives, &X, nullptr};
CompiledFunctionRef RoomGoto{"room_goto", 0};
CompiledFunctionRef FileExists{"file_exists", 0};
CompiledFunctionRef Missing{"no_such_builtin", 0};
CompiledFunctionRef* Functions[] = {&RoomGoto, &FileExists, nullptr};
CompiledFunctionRef* FunctionsWithAMissingOne[] = {&RoomGoto, &Missing, &FileExists, nullptr};
CompiledCodeEntry Code[] = {{"kzl_Script_seconds", {.script = nullptr}}};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    descriptor->globalCount = 2;
    descriptor->instanceCount = 2;
    descriptor->codeCount = 1;
    descriptor->variables = Variables;
    descriptor->functions = Functions;
    descriptor->code = Code;
}

// A version 15 header and a variable chunk with counts of its own (5 global,
// 7 instance) and no names.
std::vector<uint8_t> SmallGame()
{
    std::vector<uint32_t> header(44);
    header[0] = 15u << 8;
    header[11] = 2;
    header[15] = 640; // the window size
    header[16] = 480;
    DataFile file;
    file.Chunk("GEN8", header).Chunk("VARI", std::vector<uint32_t>{5, 7, 1, 0, 0, 0, 0, 0});
    return file.Bytes();
}

int32_t g_builtinIdBeforeTheWalk = 0;

class CodeBindingTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        // Built-ins: file_exists 1, room_goto 2; built-in variables: y 0, x 1.
        BuiltinGroup_Install(BuiltinGroup::Game, [] {
            Code_Function_Add("abs", NoOpBuiltin, 1);
            Code_Function_Add("file_exists", NoOpBuiltin, 1);
            Code_Function_Add("room_goto", NoOpBuiltin, 1);
        });
        BuiltinVariable_InitTable();
        AddBuiltinVariable("y", NoOpGetter, nullptr);
        AddBuiltinVariable("x", NoOpGetter, nullptr);
        Score.id = 0;
        Lives.id = 1;
        X.id = -1;
        for (CompiledFunctionRef* ref : {&RoomGoto, &FileExists, &Missing})
            ref->index = 0;
        g_builtinIdBeforeTheWalk = 0;
        GameLoadHooks.fillCompiledCode = FillDescriptor;
        GameLoadHooks.makeGlobalObject = [] { g_builtinIdBeforeTheWalk = X.id; };
        g_filledBeforeTheFileWasRead = nullptr;
    }

    void TearDown() override
    {
        g_GlobalObject = nullptr;
        GameDataTest::TearDown();
    }
};

TEST_F(CodeBindingTest, ReferencesBindToTheirIdsAndIndices)
{
    GameData_LoadCompiledCode();
    const CompiledCodeDescriptor* loaded = CompiledCode_Loaded();
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->codeCount, 1);
    EXPECT_EQ(CompiledCode_Entry(0), &Code[0]);

    ASSERT_TRUE(Load(SmallGame())) << debug.text;
    // Before the walk: the descriptor's counts replace the chunk's, its own names
    // take their slots in both registries, the built-in variable its index.
    EXPECT_EQ(VariableCounts.global, 2);
    EXPECT_EQ(VariableCounts.instance, 2);
    EXPECT_EQ(Code_Variable_FindInstanceSlot("score"), 0);
    EXPECT_EQ(Code_Variable_FindInstanceSlot("lives"), 1);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("score"), 0);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("lives"), 1);
    EXPECT_EQ(Code_Variable_GlobalCount(), 2);
    EXPECT_EQ(g_builtinIdBeforeTheWalk, 1);
    // After the walk: every reference resolved by name.
    EXPECT_EQ(Score.id, kVariableSlotIdBase + 0);
    EXPECT_EQ(Lives.id, kVariableSlotIdBase + 1);
    EXPECT_EQ(X.id, 1);
    EXPECT_EQ(RoomGoto.index, 2);
    EXPECT_EQ(FileExists.index, 1);
    EXPECT_EQ(LastError(), "");

    GameData_FreeCompiledCode();
    EXPECT_EQ(CompiledCode_Loaded(), nullptr);
}

TEST_F(CodeBindingTest, AnExistingGlobalObjectKeepsTheChunksGlobalCount)
{
    alignas(16) static uint8_t standIn[64];
    g_GlobalObject = reinterpret_cast<QZObjectBase*>(standIn); // a game changed: only its presence counts
    GameData_LoadCompiledCode();
    ASSERT_TRUE(Load(SmallGame())) << debug.text;
    EXPECT_EQ(VariableCounts.global, 5);
    EXPECT_EQ(VariableCounts.instance, 2);
    EXPECT_EQ(Code_Variable_FindGlobalSlot("lives"), 1);
}

TEST_F(CodeBindingTest, NoCompiledGameNoDescriptor)
{
    GameLoadHooks.fillCompiledCode = nullptr;
    GameData_LoadCompiledCode();
    EXPECT_EQ(CompiledCode_Loaded(), nullptr);
    ASSERT_TRUE(Load(SmallGame()));
    EXPECT_EQ(VariableCounts.global, 5);
    EXPECT_EQ(VariableCounts.instance, 7);
}

TEST_F(CodeBindingTest, AMissingBuiltinFailsTheLoadWithItsMessage)
{
    GameLoadHooks.fillCompiledCode = [](CompiledCodeDescriptor* descriptor) {
        FillDescriptor(descriptor);
        descriptor->functions = FunctionsWithAMissingOne;
    };
    GameData_LoadCompiledCode();
    EXPECT_FALSE(Load(SmallGame()));
    EXPECT_EQ(LastError(), "Error on load\nUnable to find function no_such_builtin\n");
    ASSERT_EQ(g_errorDialogs.size(), 1u);
    EXPECT_EQ(debug.text, "");
    EXPECT_EQ(Missing.index, -1);
    // The others are bound all the same.
    EXPECT_EQ(RoomGoto.index, 2);
    EXPECT_EQ(FileExists.index, 1);
    EXPECT_EQ(Score.id, kVariableSlotIdBase);
}

bool g_nameAScript = false;

int32_t NamedFileExists(const char* name)
{
    return std::string(name) == "file_exists" ? 3 : -1;
}

TEST_F(CodeBindingTest, AScriptOrExtensionFunctionNamedLikeACalledBuiltinFailsTheLoad)
{
    for (const bool script : {true, false}) {
        SCOPED_TRACE(script ? "script" : "extension function");
        g_nameAScript = script;
        // The load starts its registries afresh: the names go in once it has.
        GameLoadHooks.makeGlobalObject = [] {
            (g_nameAScript ? InterfaceHooks.findScript : InterfaceHooks.findExtensionFunction) = NamedFileExists;
        };
        g_errorDialogs.clear();
        GameData_LoadCompiledCode();
        EXPECT_FALSE(Load(SmallGame()));
        EXPECT_EQ(LastError(), "Error on load\nThe compiled game calls the built-in file_exists, but the data file "
                               "names a script or extension function so\n");
        EXPECT_EQ(FileExists.index, -1);
        EXPECT_EQ(RoomGoto.index, 2);
        GameData_FreeCompiledCode();
        InterfaceHooks.findScript = nullptr;
        InterfaceHooks.findExtensionFunction = nullptr;
    }
}

TEST_F(CodeBindingTest, TheGameLoadFillsTheDescriptorBeforeReadingTheFileAndFreesItAtShutdown)
{
    std::string folder = testing::TempDir() + "codeloadXXXXXX";
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    const std::vector<uint8_t> game = ReadBuiltFixture("code_game.win");
    ASSERT_GT(game.size(), 8u);
    std::ofstream(folder + "/game.win", std::ios::binary)
        .write(reinterpret_cast<const char*>(game.data()), static_cast<std::streamsize>(game.size()));
    GameLoadHooks.fillCompiledCode = [](CompiledCodeDescriptor* descriptor) {
        FillDescriptor(descriptor);
        if (!GameLoad.image)
            g_filledBeforeTheFileWasRead = descriptor;
    };
    GameLoad_SetGameFile((folder + "/game.win").c_str());

    ASSERT_TRUE(RunnerLoadGame());
    ASSERT_NE(g_filledBeforeTheFileWasRead, nullptr);
    EXPECT_EQ(CompiledCode_Loaded(), g_filledBeforeTheFileWasRead);
    ReadHeaderChunks(GameLoad.image, static_cast<uint64_t>(GameLoad.imageSize));
    ASSERT_TRUE(LoadGameData()) << debug.text;
    EXPECT_EQ(VariableCounts.instance, 2);
    EXPECT_EQ(Score.id, kVariableSlotIdBase + 0);
    EXPECT_EQ(X.id, 1);
    EXPECT_EQ(RoomGoto.index, 2);
    EXPECT_EQ(LastError(), "");

    RunnerFreeGameData();
    EXPECT_EQ(CompiledCode_Loaded(), nullptr);
    GameLoad_FreeAll();
    Runner_Cleanup();
    std::filesystem::remove_all(folder);
}

} // namespace
