// The sounds list: SOND records with their words and AUDO wave blobs for every
// packed file; a streamed sound is only named.
#include "tools/GamepackTestSupport.h"

using testing::HasSubstr;

namespace {

TEST_F(GamepackTest, SoundsArePackedWithTheirWordsAndWaves)
{
    const std::string folder = GameFolder(R"({"header": {"version": 17}, "sounds": [
        {"name": "snd_jump", "flags": 101, "type": ".wav", "file": "jump.wav", "volume": 0.5, "pitch": 1.25, "group": 0},
        null,
        {"name": "mus_theme", "flags": 100, "type": ".ogg", "file": "theme.ogg"},
        {"name": "snd_coin", "flags": 102, "type": ".ogg", "file": "coin.ogg", "effects": 3, "group": 2}]})");
    const std::string wav = std::string("RIFF") + std::string(4, '\0') + "WAVE" + std::string(20, '\1');
    WriteText(folder + "/jump.wav", wav);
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
    EXPECT_EQ(sounds["[3].wave"], "1");
    auto waves = Section(run.out, "AUDO at ");
    EXPECT_EQ(waves["count"], "2");
    EXPECT_EQ(waves["[0].bytes"], std::to_string(wav.size()) + " WAV");
    EXPECT_EQ(waves["[1].bytes"], "11 Ogg");

    const std::string missing = GameFolder(R"({"header": {"version": 17}, "sounds": [{"name": "s", "file": "none.wav"}]})");
    const ToolRun refused = Gamepack({"build", missing, "-o", Path("bad.win")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("sounds[0].file: cannot read"));
}

} // namespace
