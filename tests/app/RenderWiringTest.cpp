// The renderer's shaders and vertex buffers as the program installs them: the
// "SHDR" loader and the shader finder, kzl_release_mode swapping the vertex writers,
// the byte buffers' view of vertex buffers, and nothing left after removal.
#include "AssetLookup.h"
#include "BufferHooks.h"
#include "BuiltinCall.h"
#include "ChunkWalker.h"
#include "DrawState.h"
#include "GPUBuiltins.h"
#include "GameDataHooks.h"
#include "InterfaceTestSupport.h"
#include "RunnerModules.h"
#include "RunnerHooks.h"
#include "ScriptValue.h"
#include "ShaderRegistry.h"
#include "VertexBuilder.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Checks what installing the runner's modules leaves in the global hook tables, the built-in
// function table and the draw state. The fixture installs the modules, then refills an emptied
// function table with the camera and KZL groups, so tests look built-ins up by name and compare
// their function pointers. That state is shared by the whole process, so each test has to undo
// what it changes beyond the fixture's own teardown.
class RenderWiringTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
        Code_Function_Free();
        RegisterCameraGroup();
        InitKZLFunctions();
    }
    void TearDown() override
    {
        // Undoes SetUp in reverse: the modules go before the base fixture they were installed on.
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }

    // A missing name fails the test without stopping it, so the id is checked before it is used as
    // an index.
    static BuiltinFunction FunctionOf(const char* name)
    {
        int32_t id = -1;
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        return id >= 0 ? Code_Function_Entry(id).function : nullptr;
    }
};

TEST_F(RenderWiringTest, TheShaderChunkLoadsThroughTheProgramsHookAndIsFoundByName)
{
    ASSERT_NE(GameLoadHooks.loadShaders, nullptr);
    std::ifstream in(std::string(ENGINE_BUILT_FIXTURES) + "/shaders.win", std::ios::binary);
    std::vector<uint8_t> file{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(file.size(), 8u);
    const GameImage image(file.data(), file.size());
    ChunkWalker walker(image);
    ChunkBody body;
    uint32_t tag = 0;
    std::memcpy(&tag, "SHDR", 4);
    // Stops at the wanted chunk or at the end of the file; the assert below tells the two apart.
    while (walker.Next(body) && body.Tag() != tag) {
    }
    ASSERT_EQ(body.Tag(), tag);
    // No device here: every shader fails to compile, and is still there by name.
    EXPECT_EQ(GameLoadHooks.loadShaders(body), ChunkStatus::Loaded);
    EXPECT_EQ(AssetLookup_Find(AssetKind::Shader, "shTextured"), 3);
    EXPECT_EQ(AssetLookup_Find(AssetKind::Shader, "none"), -1);
    EXPECT_EQ(Shader_Count(), 4);
    EXPECT_NE(FunctionOf("shader_current"), nullptr);
}

TEST_F(RenderWiringTest, ReleaseModeSwapsTheVertexWritersAndBufferCopiesSeeVertexBuffers)
{
    // Taken before the switch, as the baseline for both comparisons below.
    const BuiltinFunction checked = FunctionOf("vertex_position");
    const BuiltinFunction submit = FunctionOf("vertex_submit");
    int32_t id = -1;
    ASSERT_TRUE(Code_Function_Find("kzl_release_mode", &id));
    ScriptValue on{};
    SetReal(&on, 1.0);
    ScriptValue* args[] = {&on};
    ScriptValue result{};
    CallBuiltinByIndex(nullptr, nullptr, &result, 1, id, args);
    EXPECT_NE(FunctionOf("vertex_position"), checked);
    EXPECT_NE(FunctionOf("vertex_submit"), submit);
    SetReal(&on, 0.0);
    // args still points at the same value, so setting it to 0 in place is enough to switch back.
    CallBuiltinByIndex(nullptr, nullptr, &result, 1, id, args);
    EXPECT_EQ(FunctionOf("vertex_position"), checked);
    EXPECT_EQ(FunctionOf("vertex_submit"), submit);
    EXPECT_NE(BufferHooks.vertexBuffer, nullptr);
    EXPECT_NE(BufferHooks.vertexFormatSize, nullptr);
}

TEST_F(RenderWiringTest, SecondFormatGamesStartDrawingInOpaqueWhite)
{
    // The flag is global, so it is put back at the end for later tests.
    const bool format2 = Format2Game;
    Draw_SetAlpha(0.5);
    Draw_SetColour(0x123456u);
    Format2Game = false;
    RegisterD3DGroup();
    // Registering without the flag keeps the colour: alpha 0.5 * 255 = 127.5, cut to 0x7F, sits
    // above 0x123456.
    EXPECT_EQ(Draw_GetColour(), 0x7F123456u);
    Code_Function_Free();
    Format2Game = true;
    RegisterD3DGroup();
    EXPECT_EQ(Draw_GetColour(), 0xFFFFFFFFu);
    EXPECT_NE(FunctionOf("draw_light_get"), nullptr);
    Format2Game = format2;
    Draw_ResetState();
}

// Uses no fixture, because the test itself calls the removal that the fixture would run at
// teardown.
TEST(RenderWiringRemoved, NothingIsLeftAfterRemove)
{
    RunnerModules_Install();
    // Shows the hook was set, so the null below comes from the removal.
    EXPECT_NE(GameLoadHooks.loadShaders, nullptr);
    RunnerModules_Remove();
    EXPECT_EQ(GameLoadHooks.loadShaders, nullptr);
    EXPECT_EQ(BufferHooks.vertexBuffer, nullptr);
    EXPECT_EQ(AssetLookup_Find(AssetKind::Shader, "shTextured"), -1);
    EXPECT_EQ(Shader_Count(), 0);
}

} // namespace
