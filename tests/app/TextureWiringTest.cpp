// Texture pages as the program installs them: the game load's page hook makes
// pages, PNG sizes come through the drawing folder's reader, the texture
// built-ins' services answer, and everything is gone after removal.
#include "GameDataHooks.h"
#include "InterfaceTestSupport.h"
#include "MemoryManager.h"
#include "ResourceBuiltinServices.h"
#include "RunnerModules.h"
#include "TextureCodec.h"
#include "TexturePage.h"

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

// Installs the program's modules on top of the base fixture's set-up for each test, so the hooks
// are reached the way the running program reaches them.
class TextureWiringTest : public InterfaceTest {
protected:
    void SetUp() override
    {
        InterfaceTest::SetUp();
        RunnerModules_Install();
    }
    void TearDown() override
    {
        // Teardown mirrors SetUp: the modules go first, while what the base fixture set up is
        // still there.
        RunnerModules_Remove();
        InterfaceTest::TearDown();
    }
};

TEST_F(TextureWiringTest, PagesComeFromTheLoadHookWithPngSizes)
{
    // An assertion rather than an expectation, because the hook is called through this pointer a
    // few lines down.
    ASSERT_NE(GameLoadHooks.createTexturePage, nullptr);
    std::ifstream in(std::string(ENGINE_SOURCE_DIR) + "/tests/fixtures/resources/seed.png", std::ios::binary);
    const std::vector<uint8_t> png{std::istreambuf_iterator<char>(in), {}};
    // The hook gets a block from MEM_ALLOC, not the vector's own storage, and the test does not
    // free that block itself.
    auto* bytes = static_cast<uint8_t*>(MEM_ALLOC(png.size()));
    std::memcpy(bytes, png.data(), png.size());
    const int32_t page = GameLoadHooks.createTexturePage(bytes, static_cast<uint32_t>(png.size()), true);
    ASSERT_TRUE(GR_Texture_Exists(page));
    EXPECT_EQ(GR_Texture_Get(page)->width, 4);
    EXPECT_EQ(GR_Texture_Get(page)->height, 4);
    ASSERT_NE(ResourceBuiltinServices.textureInUse, nullptr);
    EXPECT_TRUE(ResourceBuiltinServices.textureInUse(page));
    EXPECT_FALSE(ResourceBuiltinServices.textureResident(page)); // no device: never built
    EXPECT_EQ(ResourceBuiltinServices.findTextureGroup("none"), nullptr);
}

TEST(TextureWiringRemoved, NothingIsLeftAfterRemove)
{
    // No fixture here: the test has to look at the hooks after the removal, so it installs and
    // removes by itself.
    RunnerModules_Install();
    // Seen filled first, so that the null below is the work of the removal and not of a hook that
    // was never set.
    EXPECT_NE(TextureCodec.readPNGFromMemory, nullptr);
    RunnerModules_Remove();
    EXPECT_EQ(TextureCodec.readPNGFromMemory, nullptr);
    EXPECT_EQ(GameLoadHooks.createTexturePage, nullptr);
    EXPECT_EQ(GameLoadHooks.loadTextureGroups, nullptr);
    EXPECT_EQ(ResourceBuiltinServices.texturePrefetch, nullptr);
    EXPECT_EQ(GR_Texture_SlotCount(), 0);
}

} // namespace
