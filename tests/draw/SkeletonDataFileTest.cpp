// Skeleton sprites packed by gamepack (tests/fixtures/skeleton): a two-page
// block that poses as the same skeleton read from its files, and a block of an
// unknown format reported once.
#include "data/DataTestSupport.h"

#include "CSkeletonInstance.h"
#include "CSkeletonSprite.h"
#include "CSprite.h"
#include "FakeTextures.h"
#include "FileAreas.h"
#include "ResourceServices.h"
#include "SkelAtlas.h"
#include "SkelSkeleton.h"
#include "SpriteRegistry.h"

namespace {

// Every bone's world transform after the same animation steps, the regions'
// texture coordinates and the pages' sizes.
std::vector<float> Pose(const CSkeletonSprite& sprite)
{
    CSkeletonInstance instance(&sprite);
    for (int frame = 1; frame <= 12; ++frame)
        instance.Update(static_cast<float>(frame), 20, 30, 1.5f, -1, 15, nullptr, nullptr);
    std::vector<float> out;
    for (const SkelBone& bone : instance.Skeleton()->bones)
        out.insert(out.end(), {bone.a, bone.b, bone.c, bone.d, bone.worldX, bone.worldY});
    for (const auto& region : sprite.Atlas()->regions)
        out.insert(out.end(), {region->u, region->v, region->u2, region->v2});
    for (const auto& page : sprite.Atlas()->pages)
        out.insert(out.end(), {static_cast<float>(page->width), static_cast<float>(page->height)});
    return out;
}

class SkeletonDataFileTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        FakeTextures_Install();
        Skeleton_Install();
    }
    void TearDown() override
    {
        GameDataTest::TearDown();
        Skeleton_Remove();
        FakeTextures_Remove();
    }
};

TEST_F(SkeletonDataFileTest, PackedBlockPosesAsItsFilesAndAnUnknownFormatIsReportedOnce)
{
    const int32_t errors = SkeletonErrorCount;
    ASSERT_TRUE(Load(ReadBuiltFixture("skeleton_game.win")));
    const CSprite* hero = Sprite_Data(0);
    ASSERT_NE(hero, nullptr);
    EXPECT_EQ(hero->kind, 2);
    EXPECT_EQ(hero->frameCount, 2147483647);
    const auto* packed = static_cast<const CSkeletonSprite*>(hero->skeleton);
    ASSERT_TRUE(packed && packed->IsValid()) << (packed ? packed->Error() : "");
    ASSERT_EQ(packed->GetAtlasPageCount(), 2);
    EXPECT_EQ(g_fakePages[packed->GetAtlasTextureID(0)].pixels[0], 0xFF0000FFu) << "hero.png's head is red";
    EXPECT_EQ(g_fakePages[packed->GetAtlasTextureID(1)].pixels[0], 0xFF00FFFFu) << "extra.png is yellow";

    const std::string kept = FileAreas_GameDirectory();
    FileAreas_SetGameDirectory(ENGINE_FIXTURES);
    FileAreas_InstallReaders();
    auto* files = static_cast<CSkeletonSprite*>(ResourceServices.makeSkeletonFromFile("skeleton/hero.json"));
    FileAreas_SetGameDirectory(kept.c_str());
    ASSERT_TRUE(files && files->IsValid());
    EXPECT_EQ(Pose(*packed), Pose(*files));
    ResourceServices.freeSkeleton(files);

    // The second sprite's block has format 3.
    const CSprite* broken = Sprite_Data(1);
    ASSERT_NE(broken, nullptr);
    EXPECT_EQ(broken->kind, 2);
    EXPECT_EQ(broken->skeleton, nullptr);
    EXPECT_EQ(SkeletonErrorCount, errors + 1);
    const std::string message = "Spine Error Detected: spr_broken - skeleton format 3 is not supported\n";
    EXPECT_EQ(SkeletonLastError, message);
    const std::string rule(77, '!');
    const std::string framed = rule + "\n" + rule + "\n" + message + rule + "\n" + rule + "\n";
    const size_t at = debug.text.find(framed);
    ASSERT_NE(at, std::string::npos) << debug.text;
    EXPECT_EQ(debug.text.find("Spine Error Detected", at + framed.size()), std::string::npos) << "reported once";
    EXPECT_EQ(debug.text.find("Spine Error Detected"), at + rule.size() * 2 + 2);
}

} // namespace
