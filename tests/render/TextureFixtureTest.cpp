// Packed fixtures through the texture loaders as the program installs them: "RAW "
// pages of both texel sizes read back exactly, "TGIN" groups with their remap,
// "EMBI" names, refused versions and damaged chunks.
#include "RenderTestSupport.h"

#include "ChunkWalker.h"
#include "Console.h"
#include "GPUTexture.h"
#include "GameData.h"
#include "GameDataLog.h"
#include "PNGImage.h"
#include "RunnerHooks.h"
#include "TPageEntryHandles.h"
#include "TextureCodec.h"
#include "TextureGroups.h"
#include "TexturePage.h"
#include "TexturePages.h"
#include "TextureWiring.h"

#include <gmock/gmock.h>

#include <cstdarg>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

class KeepConsole final : public tagIConsole {
public:
    void Output(const char* format, ...) override
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

std::vector<uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class TextureFixtureTest : public GLRenderTest {
protected:
    void SetUp() override
    {
        GLRenderTest::SetUp();
        if (IsSkipped())
            return;
        TextureCodec = TextureImageCodec{&ReadPNGFromMemory, &GetPNGSize, &PNG_FreeImage, nullptr};
        Textures_Install();
        GameData_SetConsoles({&m_log, &m_log, &m_log});
        ASSERT_TRUE(GR_D3D_Init(nullptr, 64, 64, 0));
    }

    void TearDown() override
    {
        Textures_Remove();
        TexturePages_Free();
        TPageEntryHandles_Clear();
        TexturePageEntryList = ChunkBody();
        GameData_SetConsoles({});
        GLRenderTest::TearDown();
        TextureCodec = TextureImageCodec{};
        Format2Game = false;
    }

    // Walks the file through the texture chunks' loaders; their results by tag.
    std::map<std::string, ChunkStatus> Load(std::vector<uint8_t> bytes)
    {
        m_file = std::move(bytes);
        GameData_ResetState(m_file.data(), m_file.size());
        Format2Game = true;
        std::map<std::string, ChunkStatus> results;
        const GameImage image(m_file.data(), m_file.size());
        ChunkWalker walker(image);
        ChunkBody body;
        while (walker.Next(body)) {
            std::string tag(4, ' ');
            const uint32_t word = body.Tag();
            std::memcpy(tag.data(), &word, 4);
            if (tag == "TPAG")
                TexturePageEntryList = body;
            else if (tag == "TGIN")
                results[tag] = TGIN_Load(body);
            else if (tag == "TXTR")
                results[tag] = TXTR_Load(body);
            else if (tag == "EMBI")
                results[tag] = EMBI_Load(body);
        }
        return results;
    }

    static std::vector<uint8_t> Fixture(const char* name)
    {
        return ReadFile(std::string(ENGINE_BUILT_FIXTURES) + "/" + name);
    }

    // The star image's pixels, as an independent decode of its PNG.
    static std::vector<uint8_t> Star()
    {
        const std::vector<uint8_t> png = ReadFile(std::string(ENGINE_SOURCE_DIR) + "/tests/fixtures/textures_raw/star.png");
        int32_t w = 0, h = 0;
        uint8_t* pixels = ReadPNGFromMemory(png.data(), png.size(), &w, &h, false);
        std::vector<uint8_t> out(pixels, pixels + size_t(w) * size_t(h) * 4);
        PNG_FreeImage(pixels);
        EXPECT_EQ(w, 6);
        return out;
    }

    // The region of the first embedded image ("Star") on its page, read back.
    std::vector<uint8_t> StarOnPage()
    {
        const EmbeddedImage* image = EmbeddedImage_Find("Star", false);
        TPageEntry entry{};
        if (!image || !TPageEntryHandle_Get(image->entry, &entry))
            return {};
        GPUTexture* texture = GR_Texture_GetTexture(entry.page);
        GPUTexture_Prepare(texture, true, -1);
        std::vector<uint8_t> out(size_t(entry.width) * size_t(entry.height) * 4);
        if (!device.ReadTexture(GPUTexture_Object(texture), entry.x, entry.y, entry.width, entry.height, out.data()))
            return {};
        return out;
    }

    KeepConsole m_log;
    std::vector<uint8_t> m_file;
};

TEST_F(TextureFixtureTest, GroupsImagesAndA32BitRawPage)
{
    const auto results = Load(Fixture("textures_raw.win"));
    EXPECT_EQ(results.at("TGIN"), ChunkStatus::Loaded);
    EXPECT_EQ(results.at("TXTR"), ChunkStatus::Loaded);
    EXPECT_EQ(results.at("EMBI"), ChunkStatus::Loaded);
    ASSERT_EQ(TextureIdTable.count, 1);
    const int32_t page = TextureIdTable.ids[0];
    ASSERT_TRUE(GR_Texture_Exists(page));
    EXPECT_EQ(GR_Texture_GetTexture(page)->format, kTexFormatRGBA8);

    // Remapped: data-file page 0 became its page index; 5 names no page and stays.
    ASSERT_EQ(TextureGroup_Count(), 2);
    const TextureGroup* group = TextureGroup_Find("Default");
    ASSERT_NE(group, nullptr);
    EXPECT_THAT(std::vector<int32_t>(group->lists.pages, group->lists.pages + group->lists.pageCount),
                ElementsAre(page, 5));
    EXPECT_THAT(std::vector<int32_t>(group->lists.sprites, group->lists.sprites + group->lists.spriteCount),
                ElementsAre(0, 1));
    EXPECT_EQ(group->lists.tileSetCount, 1);
    EXPECT_EQ(TextureGroup_Find("default"), nullptr);
    EXPECT_EQ(TextureGroup_FindByTexture(page), group);
    EXPECT_EQ(TextureGroup_Find("Empty")->lists.pageCount, 0);
    // The built-ins' services answer through the same groups.
    ASSERT_NE(ResourceBuiltinServices.findTextureGroup, nullptr);
    EXPECT_EQ(ResourceBuiltinServices.findTextureGroup("Default"), &group->lists);

    EXPECT_EQ(EmbeddedImage_Find("STAR", false), nullptr);
    const EmbeddedImage* star = EmbeddedImage_Find("STAR", true);
    ASSERT_NE(star, nullptr);
    EXPECT_STREQ(star->name, "Star");
    EXPECT_EQ(EmbeddedImage_Find("nothing", false)->entry, -1);
    EXPECT_EQ(StarOnPage(), Star());
}

TEST_F(TextureFixtureTest, A16BitRawPageAndRefusedVersions)
{
    const auto results = Load(Fixture("textures_raw16.win"));
    EXPECT_EQ(results.at("TGIN"), ChunkStatus::Failed);
    EXPECT_EQ(results.at("EMBI"), ChunkStatus::Failed);
    EXPECT_EQ(TextureGroup_Count(), 0);
    EXPECT_EQ(EmbeddedImage_Find("Star", true), nullptr);
    ASSERT_EQ(TextureIdTable.count, 1);
    GPUTexture* texture = GR_Texture_GetTexture(TextureIdTable.ids[0]);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, kTexFormatRGBA4);
    // Each byte keeps its high nibble, read back as nibble x 17. The star sits at the
    // page's top left (the tallest image is placed first).
    std::vector<uint8_t> expected = Star();
    for (uint8_t& byte : expected)
        byte = static_cast<uint8_t>((byte >> 4) * 17);
    GPUTexture_Prepare(texture, true, -1);
    std::vector<uint8_t> region(6 * 4 * 4);
    ASSERT_TRUE(device.ReadTexture(GPUTexture_Object(texture), 0, 0, 6, 4, region.data()));
    EXPECT_EQ(region, expected);
}

TEST_F(TextureFixtureTest, DamagedChunksAreReportedCorrupt)
{
    const std::vector<uint8_t> original = Fixture("textures_raw.win");
    // Offsets of the two chunks' bodies, found by their tags.
    auto body = [&](const char* tag) {
        for (size_t at = 8; at + 8 <= original.size();) {
            uint32_t length = 0;
            std::memcpy(&length, original.data() + at + 4, 4);
            if (std::memcmp(original.data() + at, tag, 4) == 0)
                return at + 8;
            at += 8 + length;
        }
        return size_t{0};
    };
    const size_t tgin = body("TGIN"), embi = body("EMBI");
    ASSERT_GT(tgin, 0u);
    ASSERT_GT(embi, 0u);
    struct Damage {
        size_t at;
        uint32_t value;
        const char* tag;
    };
    const Damage cases[] = {
        {tgin + 4, 1000, "TGIN"},               // more groups than the table holds
        {tgin + 8, 0xFFFFFF00u, "TGIN"},        // a group record outside the file
        {embi + 4, 0x40000000u, "EMBI"},        // a count that runs past the chunk
        {embi + 8, static_cast<uint32_t>(original.size() + 4), "EMBI"}, // a name outside the file
        {embi + 12, static_cast<uint32_t>(original.size() - 3), "EMBI"}, // an entry cut by the end
    };
    for (const Damage& damage : cases) {
        std::vector<uint8_t> bytes = original;
        std::memcpy(bytes.data() + damage.at, &damage.value, 4);
        m_log.text.clear();
        const auto results = Load(bytes);
        EXPECT_EQ(results.at(damage.tag), ChunkStatus::Corrupt) << damage.tag << " @" << damage.at;
        EXPECT_THAT(m_log.text, HasSubstr("Corrupt game data")) << damage.tag << " @" << damage.at;
    }
    // A list whose count runs past the end of the file.
    std::vector<uint8_t> bytes = original;
    uint32_t record = 0, list = 0;
    std::memcpy(&record, bytes.data() + tgin + 8, 4);
    std::memcpy(&list, bytes.data() + record + 4, 4);
    const uint32_t huge = 0x3FFFFFFF;
    std::memcpy(bytes.data() + list, &huge, 4);
    EXPECT_EQ(Load(bytes).at("TGIN"), ChunkStatus::Corrupt);
    EXPECT_EQ(TextureGroup_Count(), 0);
}

} // namespace
