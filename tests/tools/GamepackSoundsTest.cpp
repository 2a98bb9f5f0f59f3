// The sounds list: SOND records with their words and AUDO wave blobs for every
// packed file; a streamed sound is only named.
#include "tools/GamepackTestSupport.h"

#include <cstring>

using testing::HasSubstr;

namespace {

// Two packed sounds, one empty slot and one streamed sound show that slot numbers and wave numbers
// are counted apart from each other.
TEST_F(GamepackTest, SoundsArePackedWithTheirWordsAndWaves)
{
    // theme.ogg is not written to the folder, yet the build has to succeed: the sound with flags
    // 100 is recorded by name and its file is not needed.
    const std::string folder = GameFolder(R"({"header": {"version": 17}, "sounds": [
        {"name": "snd_jump", "flags": 101, "type": ".wav", "file": "jump.wav", "volume": 0.5, "pitch": 1.25, "group": 0},
        null,
        {"name": "mus_theme", "flags": 100, "type": ".ogg", "file": "theme.ogg"},
        {"name": "snd_coin", "flags": 102, "type": ".ogg", "file": "coin.ogg", "effects": 3, "group": 2}]})");
    // The zero bytes come from a counted string because a plain literal would end at the first of
    // them. The sizes add up to 4 + 4 + 4 + 20 = 32 bytes, which the dump reports as "32 WAV".
    const std::string wav = std::string("RIFF") + std::string(4, '\0') + "WAVE" + std::string(20, '\1');
    WriteText(folder + "/jump.wav", wav);
    // 4 + 7 bytes give the 11 that the dump must report for the second wave.
    WriteText(folder + "/coin.ogg", "OggS" + std::string(7, '\2'));
    const ToolRun built = Gamepack({"build", folder, "-o", Path("out.win")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolRun run = Gamepack({"dump", Path("out.win")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto sounds = Section(run.out, "SOND at ");
    EXPECT_EQ(sounds["count"], "4");
    EXPECT_EQ(sounds["[1]"], "empty");
    EXPECT_EQ(sounds["[0].name"], "\"snd_jump\"");
    EXPECT_EQ(sounds["[0].flags"], "101");
    EXPECT_EQ(sounds["[0].type"], "\".wav\"");
    EXPECT_EQ(sounds["[0].file"], "\"jump.wav\"");
    EXPECT_EQ(sounds["[0].volume"], "0.5");
    EXPECT_EQ(sounds["[0].pitch"], "1.25");
    EXPECT_EQ(sounds["[0].wave"], "0");
    EXPECT_EQ(sounds["[2].wave"], "-1") << "a streamed sound is read from beside the data file";
    EXPECT_EQ(sounds["[3].effects"], "3");
    EXPECT_EQ(sounds["[3].group"], "2");
    // Only packed sounds take a wave number: snd_jump takes 0, the empty slot and mus_theme take
    // none, so slot 3 gets wave 1. Its group is 2, but this manifest lists no audioGroups and the
    // wave stays in the data file.
    EXPECT_EQ(sounds["[3].wave"], "1");
    auto waves = Section(run.out, "AUDO at ");
    EXPECT_EQ(waves["count"], "2");
    EXPECT_EQ(waves["[0].bytes"], std::to_string(wav.size()) + " WAV");
    EXPECT_EQ(waves["[1].bytes"], "11 Ogg");

    // The sound gives no flags, and its file is still required, so leaving the flags out does not
    // make a sound streamed.
    const std::string missing = GameFolder(R"({"header": {"version": 17}, "sounds": [{"name": "s", "file": "none.wav"}]})");
    const ToolRun refused = Gamepack({"build", missing, "-o", Path("bad.win")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("sounds[0].file: cannot read"));
}

// Copies four bytes in the host's byte order; memcpy is used because the offset need not be
// aligned. The caller must make sure that at + 4 does not pass the end, as nothing is checked
// here.
uint32_t Word(const std::string& bytes, size_t at)
{
    uint32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// "audioGroups" becomes the AGRP chunk; the waves of every group above 0 go to
// "audiogroup<N>.dat" beside the data file, each sound's wave index counting in
// its own group's list.
TEST_F(GamepackTest, AudioGroupsGetTheirOwnFiles)
{
    // Sound d packs a.wav a second time, in another group. Sound e has flags 50 and names a file
    // that is not written, so it must get no wave. The group "spare" has no sounds at all.
    const std::string folder = GameFolder(R"({"header": {"version": 17},
        "audioGroups": ["audiogroup_default", "music", "voices", "spare"], "sounds": [
        {"name": "a", "flags": 101, "file": "a.wav", "group": 0},
        {"name": "b", "flags": 102, "file": "b.ogg", "group": 1},
        {"name": "c", "flags": 101, "file": "c.wav", "group": 2},
        {"name": "d", "flags": 101, "file": "a.wav", "group": 1},
        {"name": "e", "flags": 50, "file": "e.ogg", "group": 1}]})");
    const std::string a = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(20, '\1');
    const std::string b = "OggS" + std::string(9, '\2');
    const std::string c = "RIFF" + std::string(4, '\0') + "WAVE" + std::string(30, '\3');
    WriteText(folder + "/a.wav", a);
    WriteText(folder + "/b.ogg", b);
    WriteText(folder + "/c.wav", c);
    // The group files are written next to the output file, so the build gets a folder of its own,
    // which has to exist before it runs.
    mkdir(Path("out").c_str(), 0700);
    const ToolRun built = Gamepack({"build", folder, "-o", Path("out/game.win")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolRun run = Gamepack({"dump", Path("out/game.win")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto groups = Section(run.out, "AGRP at ");
    EXPECT_EQ(groups["count"], "4");
    EXPECT_EQ(groups["[0].name"], "\"audiogroup_default\"");
    EXPECT_EQ(groups["[1].name"], "\"music\"");
    EXPECT_EQ(groups["[3].name"], "\"spare\"");
    auto sounds = Section(run.out, "SOND at ");
    EXPECT_EQ(sounds["[0].wave"], "0");
    EXPECT_EQ(sounds["[1].wave"], "0");
    EXPECT_EQ(sounds["[2].wave"], "0");
    // Group 1 holds b and then d, so d is wave 1 there. The sounds a, b and c are each the first
    // of their own group and all have wave 0.
    EXPECT_EQ(sounds["[3].wave"], "1");
    EXPECT_EQ(sounds["[4].wave"], "-1");
    auto waves = Section(run.out, "AUDO at ");
    EXPECT_EQ(waves["count"], "1") << "only group 0's waves stay in the data file";

    // Indexed by group, with the waves in the order of the sounds list. Entry 0 is a placeholder
    // that the loop skips; the empty entry 3 demands a file for "spare" as well, holding a count
    // of zero.
    const std::vector<std::vector<std::string>> expected = {{}, {b, a}, {c}, {}};
    for (size_t g = 1; g < expected.size(); ++g) {
        const std::string file = ReadText(Path("out/audiogroup" + std::to_string(g) + ".dat"));
        // Twenty bytes are the least a group file can have: FORM and its length, AUDO and its
        // length, then the wave count. Stopping here keeps the word reads below inside the string.
        ASSERT_GE(file.size(), 20u) << g;
        EXPECT_EQ(file.substr(0, 4), "FORM");
        // A length word counts what follows it: the outer one leaves out the first 8 bytes, the
        // one of AUDO the first 16.
        EXPECT_EQ(Word(file, 4), file.size() - 8);
        EXPECT_EQ(file.substr(8, 4), "AUDO");
        EXPECT_EQ(Word(file, 12), file.size() - 16);
        ASSERT_EQ(Word(file, 16), expected[g].size()) << g;
        for (size_t w = 0; w < expected[g].size(); ++w) {
            // The offset table starts at byte 20, right after the count, so wave 1 of group 1 is
            // found through the word at 24. The offsets count from the start of the file and lead
            // to a length word followed by the wave's bytes.
            const uint32_t at = Word(file, 20 + 4 * w);
            ASSERT_LE(at + 4 + expected[g][w].size(), file.size());
            EXPECT_EQ(Word(file, at), expected[g][w].size());
            EXPECT_EQ(file.substr(at + 4, expected[g][w].size()), expected[g][w]) << g << "/" << w;
        }
    }
    // Group 0 lives in the data file and the list ends at group 3, so neither number may have a
    // file.
    EXPECT_FALSE(Exists(Path("out/audiogroup0.dat")));
    EXPECT_FALSE(Exists(Path("out/audiogroup4.dat")));

    // With one group listed, 0 is the only valid number; group 1 is the first one past the end.
    const std::string bad = GameFolder(R"({"header": {"version": 17}, "audioGroups": ["audiogroup_default"],
        "sounds": [{"name": "s", "flags": 101, "file": "a.wav", "group": 1}]})");
    WriteText(bad + "/a.wav", a);
    const ToolRun refused = Gamepack({"build", bad, "-o", Path("bad.win")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("sounds[0].group: no audio group 1 (audioGroups lists 1)"));
}

} // namespace
