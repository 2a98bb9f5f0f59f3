// The code, variable and function chunks: packed games whose chains are patched
// with the ids the registries give, the older opcode translation, the names that
// cannot be found, and damaged records and chains that fail the load without
// writing outside the code.
#include "DataTestSupport.h"
#include "interface/InterfaceTestSupport.h"

#include "CodeChunks.h"

#include <gmock/gmock.h>

#include <map>

using testing::HasSubstr;

namespace {

// Built-ins registered by the header pre-pass: file_exists 1, room_goto 2.
void RegisterTestBuiltins()
{
    Code_Function_Add("abs", NoOpBuiltin, 1);
    Code_Function_Add("file_exists", NoOpBuiltin, 1);
    Code_Function_Add("room_goto", NoOpBuiltin, 1);
}

// Built-in variables: y 0, x 1.
void AddTestVariables()
{
    BuiltinVariable_InitTable();
    AddBuiltinVariable("y", NoOpGetter, nullptr);
    AddBuiltinVariable("x", NoOpGetter, nullptr);
}

constexpr uint32_t kScoreId = 100000; // the first global slot
constexpr uint32_t kX = 1;
constexpr uint32_t kFileExists = 1;
constexpr uint32_t kRoomGoto = 2;

// File offset of code entry i's bytecode: newer records say where it is, older
// ones are followed by it.
size_t BytecodeOf(const std::vector<uint8_t>& file, uint32_t entry, bool newer = true)
{
    const size_t code = ChunkBodyOf(file, "CODE");
    const uint32_t record = GetU32(file, code + 4 + 4 * entry);
    return newer ? record + 12 + static_cast<int32_t>(GetU32(file, record + 12)) : record + 8;
}

std::vector<uint32_t> Words(const std::vector<uint8_t>& file, size_t at, size_t count)
{
    std::vector<uint32_t> words;
    for (size_t i = 0; i < count; ++i)
        words.push_back(GetU32(file, at + 4 * i));
    return words;
}

class CodeChunksTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        BuiltinGroup_Install(BuiltinGroup::Game, RegisterTestBuiltins);
        AddTestVariables();
    }
};

TEST_F(CodeChunksTest, PackedGameFillsTheRegistriesAndPatchesItsChains)
{
    const std::vector<uint8_t> file = ReadBuiltFixture("code_game.win");
    ASSERT_GT(file.size(), 8u);
    ASSERT_TRUE(Load(file)) << debug.text;
    EXPECT_EQ(debug.text, "");
    EXPECT_THAT(progress.text, HasSubstr("VARI_Load()\ngot 1 global variables\ngot 1 instance variables\n"
                                         "got 2 local variables\n"));
    EXPECT_EQ(VariableCounts.global, 1);
    EXPECT_EQ(VariableCounts.instance, 1);
    EXPECT_EQ(VariableCounts.local, 2);
    // The script interface learns of the code chunk, so code units are made for
    // it, and of the image, whose bytes code buffers must not free.
    EXPECT_TRUE(GameHasCodeChunk);
    ASSERT_NE(InterfaceHooks.gameHasCodeChunk, nullptr);
    EXPECT_TRUE(InterfaceHooks.gameHasCodeChunk());
    EXPECT_NE(Code_GetEntry(Code_Add(0, 0)), nullptr);
    ASSERT_NE(InterfaceHooks.isInGameData, nullptr);
    const GameImage& image = GameData_Image();
    EXPECT_TRUE(InterfaceHooks.isInGameData(image.Base() + image.Size() - 1));
    EXPECT_FALSE(InterfaceHooks.isInGameData(image.Base() + image.Size()));

    // tests/fixtures/code_game/game.json: "score" runs backwards (+8, then +0) and
    // keeps each operand's top four bits; "x" is looked up as a built-in.
    const std::vector<uint8_t> loaded = LoadedBytes();
    EXPECT_EQ(Words(loaded, BytecodeOf(loaded, 0), 7),
              (std::vector<uint32_t>{0x45000000, 0xA0000000 | kScoreId, 0x45000000, 0x50000000 | kScoreId, 0x4D000000,
                                     kRoomGoto, 0x9C000000}));
    EXPECT_EQ(Words(loaded, BytecodeOf(loaded, 1), 6),
              (std::vector<uint32_t>{0x45000000, 0x60000000 | kX, 0x4D000000, kRoomGoto, 0x4D000000, kFileExists}));

    EXPECT_EQ(Code_Variable_FindGlobalSlot("score"), 0);
    EXPECT_EQ(Code_Variable_FindInstanceSlot("lives"), 0);
    // The collector is on: "arguments" is the instance variable of its own slot.
    EXPECT_EQ(Code_Variable_FindInstanceSlot("arguments"), kArgumentsSlot);
    EXPECT_STREQ(Code_Variable_SlotName("kzl_Script_seconds", kScopeLocal, kVariableSlotIdBase + 1), "total");
    EXPECT_STREQ(Code_Variable_SlotName("kzl_Script_seconds", kScopeLocal, kVariableSlotIdBase + 2),
                 "<unknown variable>");
}

TEST_F(CodeChunksTest, OlderGameTranslatesItsOpcodesAndPatchesTheOlderChains)
{
    const std::vector<uint8_t> file = ReadBuiltFixture("old_code.win");
    ASSERT_GT(file.size(), 8u);
    ASSERT_TRUE(Load(file)) << debug.text;
    EXPECT_FALSE(NewCodeLayout);
    // tests/fixtures/old_code/game.json. Operands are passed over by the size of
    // their data type, so the 8-byte operand after 0x5A000000 keeps 0xFFFFFFFF;
    // "score" steps back 32 bytes with a 29-bit distance whose top bit stays.
    const std::vector<uint8_t> loaded = LoadedBytes();
    EXPECT_EQ(Words(loaded, BytecodeOf(loaded, 0, false), 10),
              (std::vector<uint32_t>{0x45020000, kScoreId, 0x15000100, 0x15000600, 0x59000000, kRoomGoto,
                                     0xFFFFFFFF, 0x9F000000, 0x45020000, 0x10000000 | kScoreId}));

    // Bytecode that runs on past the code chunk is not rewritten there.
    TearDown();
    SetUp();
    std::vector<uint8_t> longer = file;
    const uint32_t record = GetU32(longer, ChunkBodyOf(longer, "CODE") + 4);
    PutU32(longer, record + 4, 48);
    EXPECT_FALSE(Load(longer));
    EXPECT_THAT(debug.text, HasSubstr("code entry 0: its 48 bytes of bytecode at @" + std::to_string(record + 8) +
                                      " leave the code\n"));
    const std::vector<uint8_t> after = LoadedBytes();
    for (size_t at : OutsideCode(longer))
        ASSERT_EQ(after[at], longer[at]) << "byte " << at;
}

TEST_F(CodeChunksTest, RemapOldOpcodesFollowsTheTable)
{
    // Old opcode -> new opcode, as the file format defines it.
    std::map<uint32_t, uint32_t> table = {{0, 0}, {23, 22}, {24, 23}, {25, 24}, {26, 25}, {27, 26},
                                          {28, 27}, {29, 28}, {30, 29}, {31, 31}};
    for (uint32_t old = 1; old <= 16; ++old)
        table[old] = old + 4;
    for (uint32_t old = 17; old <= 22; ++old)
        table[old] = 21;
    for (const auto& [old, expected] : table) {
        SCOPED_TRACE(old);
        // Bits 29 to 31 and 0 to 23 stay, except a comparison's kind in 8 to 15.
        uint32_t word = 0xA0000000u | old << 24 | 0x00123456u;
        RemapOldOpcodes(reinterpret_cast<uint8_t*>(&word), 4);
        const uint32_t kind = old >= 17 && old <= 22 ? (0xA0 + old - 16) & 0xFF : 0x34;
        EXPECT_EQ(word, 0xA0000000u | expected << 24 | 0x00120056u | kind << 8);
    }
    // A trailing partial word is left alone.
    uint8_t bytes[6] = {0, 0, 0, 0x11, 0xAB, 0xCD};
    RemapOldOpcodes(bytes, 6);
    EXPECT_EQ(bytes[3], 0x15);
    EXPECT_EQ(bytes[4], 0xAB);
}

TEST_F(CodeChunksTest, AFunctionThatCannotBeFoundFailsTheLoadWithItsMessage)
{
    // A function nobody registered, even one whose chain is empty.
    BuiltinGroup_Install(BuiltinGroup::Game, [] { Code_Function_Add("room_goto", NoOpBuiltin, 1); });
    std::vector<uint8_t> file = ReadBuiltFixture("code_game.win");
    const size_t func = ChunkBodyOf(file, "FUNC");
    PutU32(file, func + 4 + 12 + 4, 0); // "file_exists": no occurrences
    EXPECT_FALSE(Load(file));
    EXPECT_EQ(LastError(), "Error on load\nUnable to find function file_exists\n");
    ASSERT_EQ(g_errorDialogs.size(), 1u);
    EXPECT_THAT(g_errorDialogs[0], HasSubstr("Error on load\r\nUnable to find function file_exists\r\n"));
    EXPECT_EQ(debug.text, "");

}

TEST_F(CodeChunksTest, AVariableThatCannotBeFoundFailsTheLoadWhereItStands)
{
    ClearBuiltinVariables(); // "x" is looked up as a built-in
    const std::vector<uint8_t> file = ReadBuiltFixture("code_game.win");
    EXPECT_FALSE(Load(file));
    EXPECT_EQ(LastError(), "Error on load\nUnable to find variable x\n");
    EXPECT_EQ(debug.text, "");
    // The walk stopped at the variable chunk: the function chains are as packed.
    const size_t step = BytecodeOf(file, 1);
    EXPECT_EQ(GetU32(LoadedBytes(), step + 12), GetU32(file, step + 12));
}

TEST_F(CodeChunksTest, DamagedRecordsAndChainsFailTheLoadWithoutWritingOutsideTheCode)
{
    const std::vector<uint8_t> good = ReadBuiltFixture("code_game.win");
    ASSERT_GT(good.size(), 8u);
    const size_t code = ChunkBodyOf(good, "CODE");
    const size_t vari = ChunkBodyOf(good, "VARI");
    const size_t func = ChunkBodyOf(good, "FUNC");
    const size_t variable = vari + 12; // records of 20 bytes: name, scope, id, occurrences, first
    const size_t function = func + 4;  // records of 12 bytes: name, occurrences, first
    const size_t seconds = BytecodeOf(good, 0);
    const uint32_t record0 = GetU32(good, code + 4);
    struct Case {
        const char* tag;
        size_t at;
        uint32_t value;
        std::string fault;
    };
    const std::vector<Case> cases = {
        {"VARI", variable + 16, 8, "the chain of variable 0 \"score\": occurrence 0 (@8) lies outside the code"},
        {"VARI", seconds + 12, 0x57FFFFF0, "the chain of variable 0 \"score\": occurrence 1 (@"},
        {"VARI", variable + 12, 0xFFFFFFFF, "the chain of variable 0 \"score\": its 4294967295 occurrences are more than the code can hold"},
        {"VARI", vari, 20000000, "the variable counts 20000000, 1 and 2 go past 10000000 slots"},
        {"VARI", variable + 8, 0x7FFFFFFF, "variable 0 \"score\" has slot 2147483647, too large for a variable id"},
        {"VARI", variable + 20, 0xFFFFFF00, "variable 1 has a name that is not a text inside the file (@4294967040)"},
        {"FUNC", function + 12 + 8, 0, "the chain of function 1 \"file_exists\": occurrence 0 (@0) lies outside"},
        {"FUNC", func, 1000, "its 1000 records run past the end of the chunk"},
        {"FUNC", function + 24, 1000, "its 1000 groups of code locals run past the end of the chunk"},
        {"FUNC", function, 0, "function 0 has a name that is not a text inside the file (@0)"},
        {"CODE", code + 4, static_cast<uint32_t>(good.size()),
         "code entry 0: the record at @" + std::to_string(good.size()) + " runs past the end of the file"},
        {"CODE", record0 + 12, 0x7FFFFFF0,
         "code entry 0: the bytecode of the record at @" + std::to_string(record0) + " (28 bytes at @"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        TearDown();
        SetUp();
        debug.text.clear();
        std::vector<uint8_t> file = good;
        PutU32(file, c.at, c.value);
        EXPECT_FALSE(Load(file));
        const size_t body = ChunkBodyOf(file, c.tag);
        EXPECT_THAT(debug.text, HasSubstr("Corrupt game data: chunk " + std::string(c.tag) + " at offset " +
                                          std::to_string(body - 8) + ": " + c.fault));
        const std::vector<uint8_t> loaded = LoadedBytes();
        for (size_t at : OutsideCode(file))
            ASSERT_EQ(loaded[at], file[at]) << "byte " << at << " outside the code was written";
    }
}

// A version 15 header of a second-format game without rooms.
std::vector<uint32_t> BareHeader()
{
    std::vector<uint32_t> words(44);
    words[0] = 15u << 8;
    words[11] = 2;
    words[15] = 640; // the window size
    words[16] = 480;
    return words;
}

TEST_F(CodeChunksTest, VariableCountsAsTheChunkGivesThem)
{
    // Shorter than its counts and one record: damage (skipping it would leave
    // every chain unpatched).
    DataFile shortFile;
    shortFile.Chunk("GEN8", BareHeader()).Chunk("VARI", std::vector<uint32_t>{3, 4, 5, 0, 0, 0, 0});
    EXPECT_FALSE(Load(shortFile.Bytes()));
    EXPECT_THAT(debug.text, HasSubstr("chunk VARI at offset 192: its 28 bytes are too few for its counts (32 at least)"));

    // An instance count of 0 is read as 2.
    TearDown();
    SetUp();
    progress.text.clear();
    std::vector<uint8_t> file = ReadBuiltFixture("code_game.win");
    PutU32(file, ChunkBodyOf(file, "VARI") + 4, 0);
    EXPECT_TRUE(Load(file)) << debug.text;
    EXPECT_EQ(VariableCounts.instance, 2);
    EXPECT_THAT(progress.text, HasSubstr("got 2 instance variables\n"));
}

} // namespace
