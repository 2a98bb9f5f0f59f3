// Thousands of damaged data files through both walks: bytes flipped, chunk
// lengths and list words changed, files cut short or lengthened, with the length
// word sometimes repaired so that the walk reaches the damage. Every file must
// load or fail cleanly; the sanitizers catch any read outside the image, and the
// walks write nothing but the code chunks' chains, the texture-page entries' page
// indices and the room-instance records' code words.
#include "DataTestSupport.h"
#include "interface/InterfaceTestSupport.h"

#include "CFontKZ.h"
#include "CRoom.h"
#include "CSprite.h"
#include "FontRegistry.h"
#include "LanguageTable.h"
#include "ObjectLists.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "ShaderRegistry.h"
#include "SpriteRegistry.h"
#include "StringTable.h"
#include "TPageEntry.h"
#include "TextureGroups.h"

#include <random>

namespace {

// What the packed code games need to load whole: their built-ins and built-in
// variables, and a compiled game to bind.
CompiledVariableRef GameScore{"score", 0};
CompiledVariableRef GameX{"x", -1};
CompiledVariableRef* GameVariables[] = {&GameScore, &GameX, nullptr};
CompiledFunctionRef GameRoomGoto{"room_goto", 0};
CompiledFunctionRef* GameFunctions[] = {&GameRoomGoto, nullptr};

void PrepareCodeGames(CompiledCodeDescriptor& descriptor)
{
    BuiltinGroup_Install(BuiltinGroup::Game, [] {
        Code_Function_Add("file_exists", NoOpBuiltin, 1);
        Code_Function_Add("room_goto", NoOpBuiltin, 1);
    });
    BuiltinVariable_InitTable();
    AddBuiltinVariable("x", NoOpGetter, nullptr);
    GameX.id = -1;
    descriptor = CompiledCodeDescriptor{};
    descriptor.globalCount = 1;
    descriptor.instanceCount = 1;
    descriptor.variables = GameVariables;
    descriptor.functions = GameFunctions;
    CompiledCode_Install(&descriptor);
}

// A richer file than the packed fixture: every container-level chunk with
// entries, texts and a room order.
std::vector<uint8_t> RichFile()
{
    DataFile file;
    file.TextChunk({"Config", "Project", "Shown"});
    std::vector<uint32_t> header(32 + 3 + 11 + 1);
    header[0] = 15u << 8;
    header[2] = file.TextAt(0);
    header[10] = file.TextAt(1);
    header[11] = 2;
    header[15] = 960;
    header[16] = 540;
    header[17] = 0x8000;
    header[25] = file.TextAt(2);
    header[32] = 2;
    header[33] = 1;
    header[46] = 0x42700000; // 60.0f
    // A texture page: its record {flags, extra, image offset}, then its image bytes.
    const uint32_t page = file.NextBody();
    file.Chunk("DAFL", std::vector<uint32_t>{1, 7, page + 12, 0x474E5089, 0x0A1A0A0D});
    file.Chunk("GEN8", header)
        .Chunk("GLOB", std::vector<uint32_t>{2, 0, 1})
        .Chunk("TPAG", std::vector<uint32_t>{1, 8})
        .Chunk("TXTR", std::vector<uint32_t>{1, page})
        .Chunk("SHDR", std::vector<uint32_t>{2, 8, 0})
        .Chunk("KZEN", std::vector<uint32_t>{1, 3})
        .Chunk("GEN7", header)
        .StringTable({"one", "two", "three"});
    return file.Bytes();
}

// Reads every byte the page maker is allowed to.
int32_t ReadWholePage(const uint8_t* image, uint32_t sizeLimit, bool)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < sizeLimit; ++i)
        sum += image[i];
    return static_cast<int32_t>(sum & 0x7FFF);
}

// The offsets of the chunk length words of a sound file.
std::vector<size_t> LengthWords(const std::vector<uint8_t>& file)
{
    std::vector<size_t> at;
    for (size_t next = 8; next + 8 <= file.size(); next += 8 + GetU32(file, next + 4))
        at.push_back(next + 4);
    return at;
}

class Mutator {
public:
    explicit Mutator(uint32_t seed) : m_random(seed) {}

    std::vector<uint8_t> Mutate(const std::vector<uint8_t>& original)
    {
        std::vector<uint8_t> bytes = original;
        const std::vector<size_t> lengths = LengthWords(original);
        const int steps = 1 + Below(4);
        for (int i = 0; i < steps && !bytes.empty(); ++i)
            Step(bytes, lengths);
        if (Below(3) != 0 && bytes.size() >= 8)
            PutU32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8)); // let the walk reach the damage
        return bytes;
    }

private:
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(m_random); }

    uint32_t InterestingWord(uint32_t old, size_t size)
    {
        switch (Below(6)) {
        case 0: return old + Below(9) - 4;
        case 1: return 0xFFFFFFFFu - Below(16);
        case 2: return static_cast<uint32_t>(size) - Below(12);
        case 3: return 0;
        case 4: return 0x40000000u + Below(4);
        default: return static_cast<uint32_t>(m_random());
        }
    }

    void Step(std::vector<uint8_t>& bytes, const std::vector<size_t>& lengths)
    {
        switch (Below(5)) {
        case 0: // flip bits
            for (int n = 1 + Below(8); n > 0; --n)
                bytes[Below(static_cast<uint32_t>(bytes.size()))] ^= static_cast<uint8_t>(1u << Below(8));
            break;
        case 1: // a chunk length
            if (!lengths.empty()) {
                const size_t at = lengths[Below(static_cast<uint32_t>(lengths.size()))];
                if (at + 4 <= bytes.size())
                    PutU32(bytes, at, InterestingWord(GetU32(bytes, at), bytes.size()));
            }
            break;
        case 2: // any aligned word: counts, offsets, header fields
            if (bytes.size() >= 12) {
                const size_t at = 8 + 4 * Below(static_cast<uint32_t>((bytes.size() - 8) / 4));
                if (at + 4 <= bytes.size())
                    PutU32(bytes, at, InterestingWord(GetU32(bytes, at), bytes.size()));
            }
            break;
        case 3: // cut short
            bytes.resize(Below(static_cast<uint32_t>(bytes.size()) + 1));
            break;
        default: // grow by a few bytes
            for (int n = 1 + Below(12); n > 0; --n)
                bytes.push_back(static_cast<uint8_t>(m_random()));
            break;
        }
    }

    std::mt19937 m_random;
};

// What a loaded file's resources point at is inside the image, and the object
// tree can be walked for its event lists.
void TouchResources()
{
    for (int32_t i = 0; i < Sprite_Number(); ++i) {
        const CSprite* sprite = Sprite_Data(i);
        TPageEntry entry;
        for (int32_t f = 0; sprite && f < sprite->entryCount; ++f) {
            if (sprite->FrameEntry(f)) {
                ASSERT_TRUE(TPageEntry_Read(GameData_Image(), sprite->FrameEntry(f), &entry));
            }
        }
    }
    for (int32_t i = 0; i < Font_Number(); ++i) {
        if (const CFontKZ* font = Font_Data(i))
            (void)font->GetGlyph('A');
    }
    for (int32_t i = 0; i < Room_Number(); ++i) {
        const CRoom* room = Room_Data(i);
        for (int32_t l = 0; room && l < room->layers.count; ++l) {
            const RoomLayerData& layer = room->layers.layers[l];
            if (layer.name)
                (void)std::strlen(layer.name);
            const uint64_t cells = uint64_t(layer.mapWidth) * uint64_t(layer.mapHeight) * 4;
            ASSERT_TRUE(layer.type != 4 || GameData_Image().Contains(layer.cells, cells));
        }
    }
    for (int32_t i = 0; i < TextureGroup_Count(); ++i) {
        (void)TextureGroup_FindByTexture(i);
    }
    if (const TextureGroup* group = TextureGroup_Find("Default")) {
        const TextureGroupLists& lists = group->lists;
        int64_t sum = 0;
        for (const auto& [items, count] : {std::pair{lists.pages, lists.pageCount}, std::pair{lists.sprites, lists.spriteCount},
                                           std::pair{lists.fonts, lists.fontCount}, std::pair{lists.tileSets, lists.tileSetCount}})
            for (int32_t k = 0; k < count; ++k)
                sum += items[k];
        (void)sum;
    }
    for (const char* name : {"Star", "dot", "nothing"}) {
        if (const EmbeddedImage* image = EmbeddedImage_Find(name, true)) {
            TPageEntry entry;
            ASSERT_TRUE(image->entryOffset == 0 || TPageEntry_Read(GameData_Image(), image->entryOffset, &entry));
        }
    }
    for (int32_t i = 0; i < Shader_Count(); ++i) {
        const CShader* shader = Shader_Get(i);
        ASSERT_NE(shader, nullptr);
        (void)std::strlen(shader->name.c_str());
        for (const std::string& attribute : shader->attributes)
            (void)std::strlen(attribute.c_str());
    }
    ObjectLists_Build();
    ObjectLists_Free();
}

using DataFuzzTest = GameDataTest;

TEST_F(DataFuzzTest, DamagedFilesLoadOrFailCleanly)
{
    const std::vector<std::vector<uint8_t>> originals = {ReadBuiltFixture("basic_game.win"), RichFile(),
                                                         ReadBuiltFixture("code_game.win"),
                                                         ReadBuiltFixture("old_code.win"),
                                                         ReadBuiltFixture("options_new.win"),
                                                         ReadBuiltFixture("resources.win"),
                                                         ReadBuiltFixture("textures_raw.win"),
                                                         ReadBuiltFixture("shaders.win")};
    for (const std::vector<uint8_t>& original : originals)
        ASSERT_GT(original.size(), 8u);
    GameDataHooks hooks;
    hooks.loadShaders = SHDR_Load;
    hooks.createTexturePage = ReadWholePage;
    hooks.loadTextureGroups = TGIN_Load;
    hooks.loadEmbeddedImages = EMBI_Load;
    Mutator mutator(20240611);
    int loaded = 0;
    int codeLoaded = 0;
    CompiledCodeDescriptor descriptor{};
    for (int iteration = 0; iteration < 36000; ++iteration) {
        GameLoadHooks = hooks;
        PrepareCodeGames(descriptor);
        ErrorState.errorsCaught = true; // names a mutation hides are reported without a console line each
        const size_t which = static_cast<size_t>(iteration) % originals.size();
        const std::vector<uint8_t> bytes = mutator.Mutate(originals[which]);
        const bool result = Load(bytes);
        const std::vector<uint8_t> after = LoadedBytes();
        for (size_t at : NeverWritten(bytes, after))
            ASSERT_EQ(after[at], bytes[at]) << "iteration " << iteration << ": byte " << at << " was written";
        if (result && (which == 2 || which == 3))
            ++codeLoaded;
        if (result) {
            ++loaded;
            ASSERT_GT(bytes.size(), 8u);
            ASSERT_EQ(GetU32(bytes, 4), bytes.size() - 8);
            for (uint32_t i = 0; i < StringTable_Count(); ++i) {
                if (const char* text = StringTable_Get(i))
                    (void)std::strlen(text);
            }
            for (uint32_t i = 0; i < GlobalInitCodeList.count; ++i)
                (void)CodeIndexList_Get(GlobalInitCodeList, i);
            ASSERT_GE(RoomOrder.count, 0);
            for (int32_t i = 0; i < GameOptions.constantCount; ++i)
                (void)std::strlen(GameOptions.constantNames[i]);
            for (int32_t l = 0; l < LanguageTable.languageCount; ++l) {
                for (int32_t e = 0; e < LanguageTable.entryCount; ++e) {
                    if (const char* text = LanguageTable.languages[l].texts[e])
                        (void)std::strlen(text);
                }
            }
            TouchResources();
        }
        TearDown();
        TextureGroups_Free();
        EmbeddedImages_Free();
        Shader_FreeAll();
        SetUp();
    }
    TextureGroups_Free();
    EmbeddedImages_Free();
    Shader_FreeAll();
    // Mutations that miss everything that matters still load: the test walked
    // real files, not only ones rejected at the door.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(codeLoaded, 50);
}

} // namespace
