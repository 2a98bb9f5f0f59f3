// The shaders list: SHDR entries with their name, kind, the GLSL source texts in
// the first target pair and the attribute names; a missing source is refused.
#include "tools/GamepackTestSupport.h"

using testing::HasSubstr;

namespace {

// The manifest goes through "build", the packed file through "dump", and values are looked up by
// key in the dump's SHDR section. Each step is asserted first, because the checks after it mean
// nothing without its output.
TEST_F(GamepackTest, ShadersCarryTheirSourcesAndAttributes)
{
    // The null keeps slot 1 occupied, so sh_kind must come back as [2] and not [1]. sh_plain gives
    // no kind and must dump as 1; sh_kind gives no attributes and must dump as [].
    const std::string folder = GameFolder(R"({"header": {"version": 17}, "shaders": [
        {"name": "sh_plain", "vertex": "plain.vsh", "fragment": "plain.fsh", "attributes": ["in_Position", "in_Colour"]},
        null,
        {"name": "sh_kind", "kind": 3, "vertex": "plain.vsh", "fragment": "plain.fsh"}]})");
    WriteText(folder + "/plain.vsh", "#version 330 core\nvoid main() {}\n");
    WriteText(folder + "/plain.fsh", "#version 330 core\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n");
    const ToolRun built = Gamepack({"build", folder, "-o", Path("out.win")});
    ASSERT_EQ(built.exitCode, 0) << built.err;
    const ToolRun run = Gamepack({"dump", Path("out.win")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    auto shaders = Section(run.out, "SHDR at ");
    EXPECT_EQ(shaders["count"], "3");
    EXPECT_EQ(shaders["[1]"], "empty");
    EXPECT_EQ(shaders["[0].name"], "\"sh_plain\"");
    EXPECT_EQ(shaders["[0].kind"], "1");
    // The dump quotes and escapes texts, so a real line break in the source file is expected here
    // as a backslash and an n.
    EXPECT_EQ(shaders["[0].vertex"], "\"#version 330 core\\nvoid main() {}\\n\"");
    EXPECT_EQ(shaders["[0].fragment"], "\"#version 330 core\\nout vec4 c;\\nvoid main() { c = vec4(1.0); }\\n\"");
    EXPECT_EQ(shaders["[0].vertexRecord"], "null");
    EXPECT_EQ(shaders["[0].attributes"], "[\"in_Position\", \"in_Colour\"]");
    EXPECT_EQ(shaders["[2].kind"], "3");
    EXPECT_EQ(shaders["[2].attributes"], "[]");

    // Neither a.vsh nor a.fsh is written into this folder; the vertex source is the one the
    // message must name.
    const std::string missing = GameFolder(
        R"({"header": {"version": 17}, "shaders": [{"name": "s", "vertex": "a.vsh", "fragment": "a.fsh"}]})");
    const ToolRun refused = Gamepack({"build", missing, "-o", Path("bad.win")});
    EXPECT_NE(refused.exitCode, 0);
    EXPECT_THAT(refused.err, HasSubstr("shaders[0].vertex: cannot read"));
}

} // namespace
