// gamepack as its users run it: packed fixtures dump back to their manifests'
// values, bad manifests are refused with the file and field named, and damaged
// files dump as far as they can be read.
#include "tools/GamepackTestSupport.h"

using nlohmann::json;
using testing::HasSubstr;

namespace {

// A dumped text is "\"text\" @offset"; answers the text and checks that the
// offset is where the string table holds the same text.
std::string DumpedText(const std::string& value, const std::map<std::string, std::string>& strings)
{
    // The search runs from the end because the text itself may contain " @"; only the last one
    // introduces the offset.
    const size_t at = value.rfind(" @");
    // Parsing the quoted part as JSON undoes its escapes, so the answer can be compared with the
    // manifest's value directly.
    const std::string text = json::parse(value.substr(0, at)).get<std::string>();
    const std::string offset = value.substr(at + 2);
    // An entry matches when it starts with the same quoted text, the same offset and a space. The
    // space matters: without it, offset 44 would also match an entry at 440.
    bool found = false;
    for (const auto& [index, entry] : strings)
        found |= entry.rfind(value.substr(0, at) + " @" + offset + " ", 0) == 0;
    EXPECT_TRUE(found) << value << " is not an entry of the string table";
    return text;
}

// Window flags may be given in a manifest as a number or as a list of names; both come out as one
// word. For example, "fullscreen" and "sizeable" give 1 | 64 = 65. An unknown name makes at()
// throw, so a misspelt fixture fails the test instead of losing a bit.
uint32_t FlagBits(const json& flags)
{
    static const std::map<std::string, uint32_t> bits = {
        {"fullscreen", 1},        {"keepAspect", 1 << 4},  {"showCursor", 1 << 5},
        {"sizeable", 1 << 6},     {"steam", 1 << 12},      {"roamingSave", 1 << 13},
        {"borderless", 1 << 14},  {"collector", 1 << 15},  {"runnerSplash", 1 << 16}};
    if (flags.is_number())
        return flags.get<uint32_t>();
    uint32_t value = 0;
    for (const json& name : flags)
        value |= bits.at(name.get<std::string>());
    return value;
}

// The fixture's own manifest is the source of the expected values, so a changed fixture needs no
// change here. Fields that a manifest may leave out are read with value() and the default that the
// packed file must then carry.
TEST_F(GamepackTest, DumpGivesBackTheManifestsHeaderFields)
{
    for (const std::string name : {"basic_game", "old_header"}) {
        SCOPED_TRACE(name);
        const json manifest = json::parse(ReadText(Fixture(name)));
        const json& header = manifest.at("header");
        const ToolRun run = Gamepack({"dump", Built(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto gen8 = Section(run.out, "GEN8 at 8,");
        const auto strings = Section(run.out, "STRG at ");
        ASSERT_FALSE(gen8.empty()) << run.out;

        const int version = header.at("version");
        EXPECT_EQ(gen8.at("version"), std::to_string(version));
        EXPECT_EQ(gen8.at("debuggerDisabled"), std::to_string(header.value("debuggerDisabled", 0)));
        EXPECT_EQ(gen8.at("gameId"), std::to_string(header.value("gameId", 0)));
        EXPECT_EQ(gen8.at("lastInstanceId"), std::to_string(header.value("lastInstanceId", 0)));
        EXPECT_EQ(gen8.at("lastTileId"), std::to_string(header.value("lastTileId", 0)));
        EXPECT_EQ(DumpedText(gen8.at("configName"), strings), header.at("configName"));
        EXPECT_EQ(json::parse(gen8.at("roomOrder")), header.at("roomOrder"));
        // A header below version 8 has no window fields in its dump. The loop has to move on here,
        // since at() would throw on the missing keys that follow.
        if (version < 8) {
            EXPECT_EQ(gen8.count("windowWidth"), 0u);
            continue;
        }
        EXPECT_EQ(DumpedText(gen8.at("projectName"), strings), header.at("projectName"));
        EXPECT_EQ(DumpedText(gen8.at("displayName"), strings), header.at("displayName"));
        // A manifest that gives no majorVersion must be packed as 2, unlike the fields above,
        // whose default is 0.
        EXPECT_EQ(gen8.at("majorVersion"), std::to_string(header.value("majorVersion", 2)));
        EXPECT_EQ(gen8.at("windowWidth"), std::to_string(int(header.at("windowWidth"))));
        EXPECT_EQ(gen8.at("windowHeight"), std::to_string(int(header.at("windowHeight"))));
        // The dump prints the flags in hexadecimal, so they are parsed in base 16 and compared as
        // a number; padding and letter case do not matter.
        EXPECT_EQ(std::stoul(gen8.at("windowFlags"), nullptr, 16), FlagBits(header.at("windowFlags")));
        // Both sides are hexadecimal texts. They are compared as unsigned long long because the
        // mask may need more than 32 bits.
        EXPECT_EQ(std::stoull(gen8.at("featureMask"), nullptr, 16),
                  std::stoull(header.at("featureMask").get<std::string>(), nullptr, 16));
        EXPECT_EQ(gen8.at("applicationId"), std::to_string(int(header.at("applicationId"))));
        // Comparing as doubles keeps the test free of how the number is spelt, so 60 and 60.0
        // would agree.
        EXPECT_EQ(std::stod(gen8.at("frameRate")), header.at("frameRate").get<double>());
    }
}

// "[a, b]" of the dump as its items.
std::vector<std::string> Items(const std::string& list)
{
    // The brackets are dropped and the rest is cut at each ", ". For "[a, b]" the inner text is
    // "a, b": the comma at 1 gives "a", the next start is 3, and the last piece "b" ends the loop.
    // "[]" leaves nothing and gives no items. An item that contains ", " itself would be split, so
    // this suits only lists without such texts.
    std::vector<std::string> items;
    std::string inner = list.substr(1, list.size() - 2);
    for (size_t start = 0; start < inner.size();) {
        const size_t comma = inner.find(", ", start);
        items.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        start = comma == std::string::npos ? inner.size() : comma + 2;
    }
    return items;
}

// A dumped text reference without its offset, or "null".
std::string TextOf(const std::string& value)
{
    // The bare word null marks an absent text and has no offset to cut off, so it is answered
    // before any parsing.
    return value == "null" ? "null" : json::parse(value.substr(0, value.rfind(" @"))).get<std::string>();
}

TEST_F(GamepackTest, DumpGivesBackTheManifestsOptionsAndLanguages)
{
    // The values a packed file must hold when the manifest leaves a field out; a numeric field
    // that is not listed here falls back to 0. They are unsigned 32-bit because value() converts
    // to the type of its default, and a window colour may use the whole range.
    const std::map<std::string, uint32_t> defaults = {{"value1", 100}, {"windowColour", 16777215}, {"value4", 1}};
    for (const std::string name : {"options_new", "options_old"}) {
        SCOPED_TRACE(name);
        const json manifest = json::parse(ReadText(Fixture(name)));
        const json& options = manifest.at("options");
        const ToolRun run = Gamepack({"dump", Built(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const auto optn = Section(run.out, "OPTN at ");
        ASSERT_FALSE(optn.empty()) << run.out;
        EXPECT_EQ(optn.at("layout"), options.value("layout", "new"));
        std::vector<std::string> flags;
        for (const json& flag : options.at("flags"))
            flags.push_back(flag);
        // Compared as lists, so the order counts too: the fixtures must name their flags in the
        // order in which the dump prints them.
        EXPECT_EQ(Items(optn.at("flags")), flags);
        for (const char* field : {"value1", "windowColour", "colourDepth", "resolution", "frequency", "value4"}) {
            const uint32_t fallback = defaults.count(field) ? defaults.at(field) : 0;
            EXPECT_EQ(optn.at(field), std::to_string(options.value(field, fallback))) << field;
        }
        // An omitted text is expected as "null", the same word that TextOf answers for an absent
        // reference.
        EXPECT_EQ(TextOf(optn.at("text")), options.value("text", "null"));
        const json& constants = options.at("constants");
        EXPECT_EQ(optn.at("constantCount"), std::to_string(constants.size()));
        for (size_t i = 0; i < constants.size(); ++i) {
            const std::string pair = optn.at("constants[" + std::to_string(i) + "]");
            // A constant is dumped as name, " = " and value. The first " = " splits the pair, so a
            // fixture's constant name must not contain one; the value starts 3 characters later.
            const size_t equals = pair.find(" = ");
            EXPECT_EQ(TextOf(pair.substr(0, equals)), constants[i].at("name"));
            const json& value = constants[i].at("value");
            EXPECT_EQ(TextOf(pair.substr(equals + 3)), value.is_null() ? "null" : value.get<std::string>());
        }
        const json& language = manifest.at("language");
        const auto lang = Section(run.out, "LANG at ");
        EXPECT_EQ(lang.at("languageCount"), std::to_string(language.at("languages").size()));
        EXPECT_EQ(lang.at("entryCount"), std::to_string(language.at("entries").size()));
        // Without entries only the two counts can be compared. The checks below need an entries
        // list and at least two languages in the fixture.
        if (language.at("entries").empty())
            continue;
        std::vector<std::string> entries;
        for (const std::string& item : Items(lang.at("entries")))
            entries.push_back(TextOf(item));
        EXPECT_EQ(json(entries), language.at("entries"));
        const std::string second = lang.at("languages[1]");
        EXPECT_EQ(second.substr(0, second.find(" @")), "\"" + language.at("languages")[1].at("name").get<std::string>() + "\"");
        // The second language's last text must be null, which shows that a missing translation is
        // kept as an absent reference in its place.
        EXPECT_THAT(second, testing::EndsWith(", null]"));
    }
    // A layout version the runner does not take is reported inside the dump and is not counted as
    // damage, so the exit code stays 0.
    const ToolRun refused = Gamepack({"dump", Built("options_refused")});
    EXPECT_EQ(refused.exitCode, 0);
    EXPECT_THAT(refused.out, HasSubstr("  layoutVersion: 3\n  refused: the runner reads only layout version 2\n"));
}

// Equal manifests must give equal bytes, whatever the output is called and wherever the -o option
// stands on the command line. A timestamp or a file name in the output would break this.
TEST_F(GamepackTest, PackingIsRepeatable)
{
    const std::string folder = std::string(ENGINE_FIXTURES) + "/basic_game";
    ASSERT_EQ(Gamepack({"build", folder, "-o", Path("a.win")}).exitCode, 0);
    ASSERT_EQ(Gamepack({"build", "-o", Path("b.win"), folder}).exitCode, 0);
    const std::string first = ReadText(Path("a.win"));
    EXPECT_EQ(first, ReadText(Path("b.win")));
    EXPECT_EQ(first, ReadText(Built("basic_game")));
    // After a successful build no ".partial" file may be left beside the output.
    EXPECT_FALSE(Exists(Path("a.win.partial")));
}

// Each case pairs a manifest with the start of the message that must follow the path of its
// folder. Messages that list all known names are cut short in most cases, so that a new name does
// not touch each of them; the one for "sprties" spells out the full top-level list and has to
// follow every addition.
TEST_F(GamepackTest, BadManifestsAreRefusedWithTheFileAndField)
{
    struct Case {
        const char* manifest;
        const char* message;
    };
    const Case cases[] = {
        {"{\n  \"header\": {\n    \"version\": 14,\n  }\n}", "game.json: parse error at line 4, column 3"},
        {"[1, 2]", "game.json: (top level): expected an object, got [1,2]"},
        {"{}", "game.json: header: missing (it is required)"},
        {R"({"header": {}})", "game.json: header.version: missing (it is required)"},
        {R"({"header": {"version": 300}})", "game.json: header.version: expected an integer from 0 to 255, got 300"},
        {R"({"header": {"version": 14, "windowWidth": "wide"}})",
         "game.json: header.windowWidth: expected an integer from 1 to 2147483647, got \"wide\""},
        {R"({"header": {"version": 14, "windowWidht": 3}})", "game.json: header.windowWidht: unknown field (known here: "},
        {R"({"header": {"version": 9, "displayName": "x"}})",
         "game.json: header.displayName: needs header version 10 or later (this header is version 9)"},
        {R"({"header": {"version": 14, "windowFlags": ["collector", "fulscreen"]}})",
         "game.json: header.windowFlags[1]: unknown flag \"fulscreen\" (known: fullscreen, "},
        {R"({"header": {"version": 14, "roomOrder": [1, "two"]}})",
         "game.json: header.roomOrder[1]: expected an integer from -2147483648 to 2147483647, got \"two\""},
        {R"({"header": {"version": 14, "featureMask": "0xZZ"}})", "game.json: header.featureMask: expected an unsigned"},
        {R"({"header": {"version": 14, "frameRate": 0}})", "game.json: header.frameRate: expected a positive number"},
        {R"({"header": {"version": 14, "configName": 5}})", "game.json: header.configName: expected a text (or null), got 5"},
        {R"({"header": {"version": 7, "projectName": "P", "roomOrder": [1]}})",
         "game.json: header.projectName: a version 7 header keeps its room order in word 10, where this field belongs"},
        {R"({"header": {"version": 14}, "sprties": []})",
         "game.json: sprties: unknown field (known here: audioGroups, backgrounds, code, embeddedImages, extensions, fonts, functions, gameEnd, globalInit, "
         "header, language, objects, options, paths, rooms, scripts, shaders, sounds, sprites, strings, textureGroups, "
         "texturePageFormat, texturePageSize, timeLines, variables)"},
        {R"({"header": {"version": 14}, "options": {"flags": ["showCursor", "cursor"]}})",
         "game.json: options.flags[1]: unknown flag \"cursor\" (known: startFullScreen, "},
        {R"({"header": {"version": 14}, "options": {"layout": "old", "flags": ["collisionTree"]}})",
         "game.json: options.flags[0]: the old layout has no place for \"collisionTree\""},
        {R"({"header": {"version": 14}, "options": {"layout": "newer"}})",
         "game.json: options.layout: expected \"new\" or \"old\", got \"newer\""},
        {R"({"header": {"version": 14}, "options": {"layout": "old", "layoutVersion": 2}})",
         "game.json: options.layoutVersion: only the new layout has a layout version"},
        {R"({"header": {"version": 14}, "options": {"windowColour": "white"}})",
         "game.json: options.windowColour: expected an integer from 0 to 4294967295, got \"white\""},
        {R"({"header": {"version": 14}, "options": {"constants": [{"value": "1"}]}})",
         "game.json: options.constants[0].name: missing (it is required)"},
        {R"({"header": {"version": 14}, "options": {"constants": [{"name": "A", "vaule": "1"}]}})",
         "game.json: options.constants[0].vaule: unknown field (known here: name, value)"},
        {R"({"header": {"version": 14}, "language": {"languages": []}})",
         "game.json: language.entries: missing (it is required)"},
        {R"({"header": {"version": 14}, "language": {"entries": ["a"], "languages": [{"texts": ["x", "y"]}]}})",
         "game.json: language.languages[0].texts: expected one text per entry (1), got 2"},
        {R"({"header": {"version": 14}, "language": {"entries": [3], "languages": []}})",
         "game.json: language.entries[0]: expected a text (or null), got 3"},
        {R"({"header": {"version": 14}, "strings": ["a", 2]})", "game.json: strings[1]: expected a text, got 2"},
        {R"({"header": {"version": 14}, "extensions": [{"files": [{"functions": [{"id": 1}]}]}]})",
         "game.json: extensions[0].files[0].functions[0].name: missing (it is required)"},
        {R"({"header": {"version": 14}, "extensions": [{"files": [{"functions": [{"name": "f", "id": 1,
            "arguments": ["number", "text"]}]}]}]})",
         "game.json: extensions[0].files[0].functions[0].arguments[1]: expected \"number\", \"string\" or a kind number, got \"text\""},
        {R"({"header": {"version": 14}, "extensions": [{"fiels": []}]})",
         "game.json: extensions[0].fiels: unknown field (known here: files, name, second, third)"},
        {R"({"header": {"version": 14}, "globalInit": 3})", "game.json: globalInit: expected a list of code entries, got 3"},
        {R"({"header": {"version": 14}, "globalInit": [0, -1]})",
         "game.json: globalInit[1]: expected an integer from 0 to 2147483647, got -1"},
    };
    // The output path is the same for each case, so a file wrongly left behind by one case would
    // make the later ones fail too; the trace shows which manifest was first.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        const std::string folder = GameFolder(c.manifest);
        const ToolRun run = Gamepack({"build", folder, "-o", Path("out.win")});
        // Exit code 1 stands for input that cannot be used; a wrong command line gives 2, as the
        // next test checks.
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("gamepack: " + folder + "/" + c.message));
        EXPECT_FALSE(Exists(Path("out.win")));
    }
}

TEST_F(GamepackTest, CommandLineMistakesShowTheUsage)
{
    // Each list is either empty, names an unknown command, lacks an argument or has one too many.
    // None of them may get as far as opening a file.
    const std::vector<std::vector<std::string>> mistakes = {
        {}, {"pack"}, {"build"}, {"build", "dir"}, {"build", "dir", "-o"}, {"dump"}, {"dump", "a", "b"}};
    for (const auto& args : mistakes) {
        const ToolRun run = Gamepack(args);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_THAT(run.err, HasSubstr("usage: gamepack build DIR -o FILE"));
    }
    // Here the command line is well formed and a file is the problem, so the exit code is 1 and
    // the message names the path, without the usage text being asked for.
    const ToolRun missing = Gamepack({"build", Path("nowhere"), "-o", Path("out.win")});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_THAT(missing.err, HasSubstr("nowhere/game.json: cannot read it: No such file or directory"));
    // The build does not create missing folders on the way to its output; it reports that the file
    // cannot be written.
    const ToolRun unwritable = Gamepack({"build", std::string(ENGINE_FIXTURES) + "/basic_game", "-o", Path("no/dir/x.win")});
    EXPECT_EQ(unwritable.exitCode, 1);
    EXPECT_THAT(unwritable.err, HasSubstr("no/dir/x.win: cannot write it: "));
}

// One packed file is changed in three steps that build on each other: a chunk is added, the end is
// cut off, and the first chunk's length is spoilt. The cut goes only into the written copy, so the
// last step works on the whole spliced file again.
TEST_F(GamepackTest, DamagedFilesDumpAsFarAsTheyCanBeRead)
{
    std::string file = ReadText(Built("basic_game"));
    // An unknown chunk added at the end is shown, not refused.
    const size_t spliceAt = file.size();
    // The length 11 is given because the literal holds zero bytes and would otherwise stop at the
    // first one. It covers a 4-byte tag, a length word of 3 and the 3 body bytes.
    file += std::string("ZZZZ\x03\0\0\0\x01\x02\xff", 11);
    // The outer length counts everything after its own 8 bytes, so it has to grow with the added
    // chunk or the file would count as damaged.
    const uint32_t length = static_cast<uint32_t>(file.size() - 8);
    // The word is stored lowest byte first. A length of 0x0203 would be written as 03 02 00 00.
    file.replace(4, 4, std::string{char(length), char(length >> 8), char(length >> 16), char(length >> 24)});
    WriteText(Path("spliced.win"), file);
    const ToolRun spliced = Gamepack({"dump", Path("spliced.win")});
    EXPECT_EQ(spliced.exitCode, 0) << spliced.err;
    EXPECT_THAT(spliced.out, HasSubstr("ZZZZ at " + std::to_string(spliceAt) + ", 3 bytes (unknown tag)\n  bytes: 01 02 ff\n"));

    // Losing two bytes makes two lengths wrong at once: the outer one, and that of ZZZZ, which
    // promises 3 bytes where 1 is left. Both must be reported, and the header before them must
    // still be shown.
    WriteText(Path("cut.win"), file.substr(0, file.size() - 2));
    const ToolRun cut = Gamepack({"dump", Path("cut.win")});
    EXPECT_EQ(cut.exitCode, 1);
    EXPECT_THAT(cut.out, HasSubstr("damaged: the length word"));
    EXPECT_THAT(cut.out, HasSubstr("  version: 15\n"));
    EXPECT_THAT(cut.out, HasSubstr("damaged: chunk ZZZZ at offset " + std::to_string(spliceAt) +
                                   ": its length 3 runs past the end of the file\n"));
    EXPECT_THAT(cut.err, HasSubstr("cut.win: the file is damaged (see the dump above)"));

    // GEN8 starts at offset 8 and its length word at 12, so byte 14 is the third lowest and adds
    // 16 * 65536 = 1048576 to the length.
    file[14] = '\x10'; // the header's length now runs past the end
    WriteText(Path("long.win"), file);
    const ToolRun longer = Gamepack({"dump", Path("long.win")});
    EXPECT_EQ(longer.exitCode, 1);
    EXPECT_THAT(longer.out, HasSubstr("damaged: chunk GEN8 at offset 8: its length"));
}

// The indented lines of the first chunk of a tag in a dump.
std::vector<std::string> ChunkLines(const std::string& dump, const std::string& tag)
{
    // Lines without an indent either open a chunk or stand between chunks. Collecting starts after
    // the line "TAG at ..." and stops at the next unindented line, so a second chunk of the same
    // tag is not mixed in. The result is empty when the tag does not occur.
    std::vector<std::string> lines;
    std::istringstream in(dump);
    std::string line;
    bool inside = false;
    while (std::getline(in, line)) {
        if (line.rfind("  ", 0) != 0) {
            if (inside)
                break;
            inside = line.rfind(tag + " at ", 0) == 0;
        } else if (inside) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The first line that starts with prefix, or "".
std::string LineStarting(const std::vector<std::string>& lines, const std::string& prefix)
{
    // Lines keep their indentation, so a prefix has to include it; that also tells a record's line
    // from the deeper lines below it.
    for (const std::string& line : lines) {
        if (line.rfind(prefix, 0) == 0)
            return line;
    }
    return "";
}

// Writing the text as JSON adds the quotes and the escapes that the dump uses, so the result can
// be searched for in its lines.
std::string Quote(const std::string& text)
{
    return json(text).dump();
}

// A manifest may give a word as a number or as a text. Base 0 lets the prefix decide, so
// "0x41000000" is read as hexadecimal and "12" as decimal.
uint32_t WordOf(const json& word)
{
    return word.is_string() ? static_cast<uint32_t>(std::stoul(word.get<std::string>(), nullptr, 0)) : word.get<uint32_t>();
}

// "code+at" of each occurrence, as the dump names them (file offsets dropped).
std::string Occurrences(const json& owner)
{
    // The count comes first, then the places in the manifest's order, as in "2: a+8, a+0". An
    // owner without occurrences gives just "0", because the colon is added only with the first
    // place.
    std::string text = std::to_string(owner.value("occurrences", json::array()).size());
    std::string places;
    for (const json& occurrence : owner.value("occurrences", json::array()))
        places += (places.empty() ? ": " : ", ") + occurrence.at("code").get<std::string>() + "+" +
                  std::to_string(occurrence.at("at").get<uint32_t>());
    return text + places;
}

// Brings a line of the dump into the form that Occurrences builds from the manifest, so the two
// can be compared as plain texts.
std::string DumpedOccurrences(const std::string& line)
{
    // "    occurrences: 2: a+8 @440, a+0 @432" without the offsets.
    std::string text = line.substr(line.find(": ") + 2);
    std::string out;
    // Text up to " @" is kept, and the offset is skipped up to the next comma, which is kept
    // again. From "2: a+8 @440, a+0 @432" this takes "2: a+8" and then ", a+0". A line with no
    // offset, such as "0", is copied whole.
    for (size_t at = 0; at < text.size();) {
        const size_t offset = text.find(" @", at);
        out += text.substr(at, offset == std::string::npos ? std::string::npos : offset - at);
        if (offset == std::string::npos)
            break;
        at = text.find(',', offset);
        if (at == std::string::npos)
            break;
    }
    return out;
}

// Two fixtures cover the two layouts. Code entries, variables and functions are each found by
// index and name in their own chunk, and the lines that follow a record are read relative to it.
TEST_F(GamepackTest, DumpGivesBackTheManifestsCodeSections)
{
    for (const std::string name : {"code_game", "old_code"}) {
        SCOPED_TRACE(name);
        const json manifest = json::parse(ReadText(Fixture(name)));
        // From header version 15 on, code records carry locals, arguments and flags, variables
        // carry a scope, and the FUNC chunk has counts and a list of locals. The older layout is
        // checked without them.
        const bool newer = manifest.at("header").at("version").get<int>() >= 15;
        const ToolRun run = Gamepack({"dump", Built(name)});
        ASSERT_EQ(run.exitCode, 0) << run.err << run.out;

        const std::vector<std::string> code = ChunkLines(run.out, "CODE");
        const json& entries = manifest.at("code");
        EXPECT_EQ(LineStarting(code, "  count: "), "  count: " + std::to_string(entries.size()));
        for (size_t i = 0; i < entries.size(); ++i) {
            const json& entry = entries[i];
            const std::string head = "  [" + std::to_string(i) + "]: ";
            EXPECT_EQ(LineStarting(code, head + Quote(entry.at("name")) + " @").empty(), false) << head;
            // The record's facts follow its line; the words are the manifest's,
            // except operands that carry a chain.
            const auto at = std::find_if(code.begin(), code.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
            // The checks below read at[1] and at[2], the two lines after the record's own, so the
            // search must have found it.
            ASSERT_NE(at, code.end());
            // The manifest lists the bytecode in 32-bit words while the dump gives bytes, hence
            // the factor 4.
            std::string facts = "    bytecode: " + std::to_string(entry.at("bytecode").size() * 4) + " bytes @";
            EXPECT_EQ(at[1].rfind(facts, 0), 0u) << at[1];
            if (newer) {
                EXPECT_THAT(at[1], HasSubstr(", locals " + std::to_string(entry.value("locals", json::array()).size()) +
                                             ", arguments " + std::to_string(entry.value("arguments", 0)) +
                                             ", flags " + std::to_string(entry.value("flags", 0))));
            }
            // Operand words of the chains: a function's holds a whole distance, a
            // variable's keeps its top bits (three of them in the older layout).
            std::map<size_t, uint32_t> kept;
            // Variables sit one level deeper in the manifest, under "names", while functions are a
            // plain list; their occurrences have the same form.
            for (const char* section : {"variables", "functions"}) {
                const json& names = std::string(section) == "variables" ? manifest.at(section).at("names")
                                                                         : manifest.at(section);
                for (const json& owner : names) {
                    for (const json& occurrence : owner.value("occurrences", json::array())) {
                        // An occurrence gives the byte offset of an instruction, and the operand
                        // is the word after it. With "at" 8 that is word 8 / 4 + 1 = 3. The value
                        // stored is the mask of the bits that packing must leave as the manifest
                        // has them.
                        if (occurrence.at("code") == entry.at("name"))
                            kept[occurrence.at("at").get<size_t>() / 4 + 1] =
                                std::string(section) == "functions" ? 0u : newer ? 0xF0000000u : 0xE0000000u;
                    }
                }
            }
            // The third line of a record holds its words in hexadecimal after a label, so reading
            // starts behind the first ": ".
            std::istringstream words(at[2].substr(at[2].find(": ") + 2));
            for (size_t w = 0; w < entry.at("bytecode").size(); ++w) {
                std::string dumped;
                words >> dumped;
                // A word outside any chain must match in all its bits. For a function's operand
                // the mask is 0 and nothing is compared, as the packer replaces the whole word;
                // for a variable's only the top four or three bits are.
                const uint32_t mask = kept.count(w) ? kept[w] : ~0u;
                EXPECT_EQ(std::stoul(dumped, nullptr, 16) & mask, WordOf(entry.at("bytecode")[w]) & mask)
                    << "word " << w << " of " << at[2];
            }
        }

        const std::vector<std::string> vari = ChunkLines(run.out, "VARI");
        const json& variables = manifest.at("variables").at("names");
        for (size_t i = 0; i < variables.size(); ++i) {
            const json& variable = variables[i];
            const std::string head = "  [" + std::to_string(i) + "]: " + Quote(variable.at("name")) + " @";
            const auto at = std::find_if(vari.begin(), vari.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
            ASSERT_NE(at, vari.end()) << head;
            if (newer) {
                EXPECT_THAT(*at, HasSubstr(", scope " + variable.at("scope").get<std::string>() + " ("));
            }
            // The order matters as well as the places: the dump follows the chain from one
            // occurrence to the next, and that has to give the manifest's order.
            EXPECT_EQ(DumpedOccurrences(at[1]), Occurrences(variable)) << at[1];
        }

        const std::vector<std::string> func = ChunkLines(run.out, "FUNC");
        const json& functions = manifest.at("functions");
        for (size_t i = 0; i < functions.size(); ++i) {
            const std::string head = "  [" + std::to_string(i) + "]: " + Quote(functions[i].at("name")) + " @";
            const auto at = std::find_if(func.begin(), func.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
            ASSERT_NE(at, func.end()) << head;
            EXPECT_EQ(DumpedOccurrences(at[1]), Occurrences(functions[i])) << at[1];
        }
        if (newer) {
            EXPECT_EQ(LineStarting(func, "  count: "), "  count: " + std::to_string(functions.size()));
            // Only one locals record is expected for the newer fixture, and it must belong to the
            // first code entry, so a second entry with locals would need this count changed.
            EXPECT_EQ(LineStarting(func, "  codeLocals: "), "  codeLocals: 1");
            const std::string locals = LineStarting(func, "  locals[0]: ");
            EXPECT_THAT(locals, HasSubstr(Quote(entries[0].at("name")) + " @"));
            for (const json& local : entries[0].at("locals"))
                EXPECT_THAT(locals, HasSubstr(Quote(local) + " @"));
        }
    }
}

// These refusals concern references between sections: an occurrence must name an existing code
// entry, point at an instruction with an operand, and not share that operand with another chain.
TEST_F(GamepackTest, BadCodeSectionsAreRefusedWithTheFileAndField)
{
    // One entry "a" of two instruction-and-operand pairs.
    const std::string code = R"("code": [{"name": "a", "bytecode": ["0x45000000", 0, "0x45000000", 0]}])";
    struct Case {
        std::string manifest;
        const char* message;
    };
    // Byte 12 is refused because the word after it would start at 16, the end of the bytecode.
    // Byte 8 is fine for the variable, but the function that names it too is refused, as variables
    // are taken first. With a globalCount of 2 the slots are 0 and 1, so id 3 lies outside.
    const Case cases[] = {
        {R"({"header": {"version": 14}, "code": [{"name": "a", "arguments": 1}]})",
         "game.json: code[0].arguments: needs header version 15 or later (this header is version 14)"},
        {R"({"header": {"version": 14}, "variables": {"names": [{"name": "v", "scope": "global", "id": 0}]}})",
         "game.json: variables.names[0].scope: needs header version 15 or later (this header is version 14)"},
        {R"({"header": {"version": 15}, "code": [{"name": "a", "bytecode": [1, "0xZZ"]}]})",
         "game.json: code[0].bytecode[1]: expected a 32-bit word (a number or a text such as \"0x41000000\"), got \"0xZZ\""},
        {R"({"header": {"version": 15}, "code": [{"name": "a"}, {"name": "a"}]})",
         "game.json: code[1].name: \"a\" names code[0] already"},
        {R"({"header": {"version": 15}, "code": [{"name": ""}]})", "game.json: code[0].name: expected a name, got \"\""},
        {R"({"header": {"version": 15}, )" + code + R"(, "functions": [{"name": "f", "occurrences": [{"code": "b", "at": 0}]}]})",
         "game.json: functions[0].occurrences[0].code: no code entry is named \"b\""},
        {R"({"header": {"version": 15}, )" + code + R"(, "functions": [{"name": "f", "occurrences": [{"code": "a", "at": 12}]}]})",
         "game.json: functions[0].occurrences[0].at: byte 12 of \"a\" is no instruction with an operand word after it (the bytecode holds 16 bytes"},
        {R"({"header": {"version": 15}, )" + code + R"(, "variables": {"names": [{"name": "v", "scope": "global", "id": 0, "occurrences": [{"code": "a", "at": 8}]}]}, "functions": [{"name": "f", "occurrences": [{"code": "a", "at": 8}]}]})",
         "game.json: functions[0].occurrences[0]: its operand carries the chain of variables.names[0].occurrences[0] already"},
        {R"({"header": {"version": 15}, "variables": {"names": [{"name": "v", "scope": "globl", "id": 0}]}})",
         "game.json: variables.names[0].scope: unknown scope \"globl\" (known: instance, global, lookup, local, or a number)"},
        {R"({"header": {"version": 15}, "variables": {"names": [{"name": "v", "scope": "global"}]}})",
         "game.json: variables.names[0].id: missing (it is required)"},
        {R"({"header": {"version": 15}, "variables": {"globalCount": 2, "names": [{"name": "v", "scope": "global", "id": 3}]}})",
         "game.json: variables.names[0].id: slot 3 is outside the 2 global slots (variables.globalCount)"},
        {R"({"header": {"version": 15}, "variables": {"globalCount": 10000001}})",
         "game.json: variables.globalCount: expected an integer from 0 to 10000000, got 10000001"},
        {R"({"header": {"version": 15}, "functions": [{"name": "f", "ocurrences": []}]})",
         "game.json: functions[0].ocurrences: unknown field (known here: name, occurrences)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.manifest);
        const std::string folder = GameFolder(c.manifest);
        const ToolRun run = Gamepack({"build", folder, "-o", Path("out.win")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("gamepack: " + folder + "/" + c.message));
        EXPECT_FALSE(Exists(Path("out.win")));
    }
}

// The chain is broken in the packed bytes because a manifest has no way to state a raw file
// offset.
TEST_F(GamepackTest, DamagedChainsAreShownWhereTheyLeaveTheCode)
{
    std::string file = ReadText(Built("code_game"));
    // Joins four bytes from the highest down, so the result does not depend on the host's byte
    // order. The cast to uint8_t stops a negative char from filling the upper bits.
    const auto u32 = [&](size_t at) {
        uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | static_cast<uint8_t>(file[at + i]);
        return value;
    };
    // The first chunk starts at 8, after the outer tag and length. A step passes a chunk's 8-byte
    // head and its body. The loop has no other end than finding VARI, so the fixture must contain
    // that chunk.
    size_t vari = 8;
    while (file.compare(vari, 4, "VARI") != 0)
        vari += 8 + u32(vari + 4);
    // The first record's first occurrence: now the general header.
    const size_t first = vari + 8 + 12 + 16;
    // The new offset is 8, inside the file but outside the code, which is the condition under
    // test. The length is given so that the three zero bytes are kept.
    file.replace(first, 4, std::string("\x08\0\0\0", 4));
    WriteText(Path("chain.win"), file);
    const ToolRun run = Gamepack({"dump", Path("chain.win")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_THAT(run.out, HasSubstr("  [0]: \"score\" @"));
    // The stored count of 2 is still printed, but no place is, because the chain already fails at
    // its first occurrence.
    EXPECT_THAT(run.out, HasSubstr("    occurrences: 2\n  damaged: its chain: occurrence 0 (@8) lies outside the code\n"));
    // The records after it are shown all the same.
    EXPECT_THAT(run.out, HasSubstr("  [1]: \"lives\" @"));
}

} // namespace

namespace {

// Reads in the host's byte order without needing alignment; the four bytes from the offset on must
// lie inside the string.
uint32_t WordAt(const std::string& bytes, size_t at)
{
    uint32_t word = 0;
    std::memcpy(&word, bytes.data() + at, 4);
    return word;
}

// Overwrites four existing bytes and leaves the size alone, so the lengths and offsets elsewhere
// in the file stay valid.
void SetWordAt(std::string& bytes, size_t at, uint32_t word)
{
    std::memcpy(bytes.data() + at, &word, 4);
}

// The body offset of the first chunk with the tag.
size_t BodyOf(const std::string& bytes, const char* tag)
{
    // Steps from chunk to chunk by the length words and stops when fewer than 8 bytes are left for
    // a tag and a length. The smallest answer for a found chunk is 16, so 0 is free to mean that
    // there is none, and callers must test for it.
    for (size_t at = 8; at + 8 <= bytes.size(); at += 8 + WordAt(bytes, at + 4)) {
        if (bytes.compare(at, 4, tag) == 0)
            return at + 8;
    }
    return 0;
}

} // namespace

// These manifests are well-formed JSON, but their values are too large, refer to themselves or
// cannot be stored. Each must be refused with the field named, a short message and no output file.
TEST_F(GamepackTest, HostileManifestsAreRefusedByField)
{
    // 50,000 levels of nesting (100 KB): the message shows the start of the value.
    const std::string nested = std::string(50000, '[') + std::string(50000, ']');
    // The long value is shown as its first 57 characters and "...", 60 in all. In the longer
    // parent loop, object 0 names 2 and object 2 names 0, with an empty slot between them, so
    // following only one parent would miss it.
    const struct {
        std::string manifest;
        std::string message;
    } cases[] = {
        {R"({"header": {"version": 14, "windowWidth": )" + nested + "}}",
         "game.json: header.windowWidth: expected an integer from 1 to 2147483647, got " + std::string(57, '[') +
             "...\n"},
        {R"({"header": {"version": 14}, "objects": [{"name": "a", "parent": 0}]})",
         "game.json: objects[0].parent: an object cannot be its own parent"},
        {R"({"header": {"version": 14}, "objects": [{"name": "a", "parent": 2}, null, {"name": "c", "parent": 0}]})",
         "game.json: objects[0].parent: the parents loop back to this object"},
        {R"({"header": {"version": 14}, "objects": [{"name": "a\u0000b"}]})",
         "game.json: objects[0].name: a text may not hold a NUL byte"},
        {R"({"header": {"version": 14}, "strings": ["x", "\u0000"]})",
         "game.json: strings[1]: a text may not hold a NUL byte"},
        {R"({"header": {"version": 7, "roomOrder": [1, 0]}, "rooms": [{"name": "a"}, {"name": "b"}]})",
         "game.json: header.roomOrder[0]: a version 7 header reads the first room index as the project name's text, "
         "so it must be 0"},
        {R"({"header": {"version": 7, "majorVersion": 2, "roomOrder": [0, 1]}, "rooms": [{"name": "a"}, {"name": "b"}]})",
         "game.json: header.majorVersion: a version 7 header reads the second room index (1) as the major version"},
    };
    for (const auto& c : cases) {
        // One manifest is over 100,000 characters long, so the trace shows only its start.
        SCOPED_TRACE(c.manifest.substr(0, 120));
        const std::string folder = GameFolder(c.manifest);
        const ToolRun run = Gamepack({"build", folder, "-o", Path("out.win")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("gamepack: " + folder + "/" + c.message));
        // The message must stay short however long the refused value is; the limit leaves room for
        // the folder's path.
        EXPECT_LT(run.err.size(), 400u);
        EXPECT_FALSE(Exists(Path("out.win")));
    }
}

// Below version 8 the second room index is the major version the runner reads:
// the rooms are written in that format's layout, and the dump reads them back.
TEST_F(GamepackTest, AnOldHeaderWithTwoRoomsIsWrittenAsTheRunnerReadsIt)
{
    // The room order [0, 1] satisfies both rules for such a header: the first index is 0, and no
    // majorVersion is given that could contradict the second.
    const std::string folder = GameFolder(R"({"header": {"version": 7, "roomOrder": [0, 1]},
        "rooms": [{"name": "first", "width": 320}, {"name": "second", "height": 200}]})");
    ASSERT_EQ(Gamepack({"build", folder, "-o", Path("old.win")}).exitCode, 0);
    const ToolRun dump = Gamepack({"dump", Path("old.win")});
    ASSERT_EQ(dump.exitCode, 0) << dump.out;
    // The 1 is no field of the manifest: it is the second room index, read again as the major
    // version.
    EXPECT_THAT(dump.out, HasSubstr("  majorVersion: 1\n  roomOrder: [0, 1]\n"));
    EXPECT_THAT(dump.out, HasSubstr("[0].width: 320"));
    EXPECT_THAT(dump.out, HasSubstr("[1].name: \"second\""));
}

// The file is built from a valid manifest and then changed in place, since the builder would not
// write a list that shares one record or an object that is its own parent.
TEST_F(GamepackTest, TheDumpStaysBoundedAndReportsParentLoops)
{
    // One object with 50 events is followed by 4999 empty slots. The list is therefore long enough
    // for 5000 entries while the file itself stays small.
    std::string objects = R"({"name": "big", "events": [)";
    for (int i = 0; i < 50; ++i)
        objects += std::string(i ? "," : "") + R"({"type": 7, "subtype": )" + std::to_string(i) + "}";
    objects += "]}";
    for (int i = 1; i < 5000; ++i)
        objects += ", null";
    const std::string folder = GameFolder(R"({"header": {"version": 14}, "objects": [)" + objects + "]}");
    ASSERT_EQ(Gamepack({"build", folder, "-o", Path("shared.win")}).exitCode, 0);
    std::string bytes = ReadText(Path("shared.win"));
    const size_t list = BodyOf(bytes, "OBJT");
    ASSERT_NE(list, 0u);
    // The chunk's body starts with the count, so the offset of entry 0 is the word 4 bytes in, and
    // entry i follows at 4 + 4 * i.
    const uint32_t big = WordAt(bytes, list + 4);
    // Each empty slot now points to the big object, so a dump that wrote all entries out in full
    // would repeat its 50 events 5000 times.
    for (uint32_t i = 1; i < 5000; ++i)
        SetWordAt(bytes, list + 4 + 4 * size_t{i}, big);
    WriteText(Path("shared.win"), bytes);
    const ToolRun shared = Gamepack({"dump", Path("shared.win")});
    // Sharing a record is no damage in itself, so the exit code is 0. Of the 5000 entries 1000 are
    // shown, and the other 4000 are only counted and checked.
    EXPECT_EQ(shared.exitCode, 0);
    EXPECT_THAT(shared.out, HasSubstr("  ...: 4000 more entries, not shown (checked)\n"));
    // A thousand copies shown, not five thousand.
    EXPECT_LT(shared.out.size(), 1000 * 2 * size_t{bytes.size() / 5000 + 4096});

    // Its own parent: the runner refuses it, and so does the dump.
    const uint32_t parentWord = 6;
    SetWordAt(bytes, big + parentWord * 4, 0);
    WriteText(Path("loop.win"), bytes);
    const ToolRun loop = Gamepack({"dump", Path("loop.win")});
    EXPECT_EQ(loop.exitCode, 1);
    EXPECT_THAT(loop.out, HasSubstr("damaged: the parents of object 0 loop back to object 0"));
}

// Both lists must come back in the order given, neither sorted nor checked against code: the
// manifest has no code entries, and index 7 is accepted.
TEST_F(GamepackTest, GlobalInitListBecomesTheGlobChunk)
{
    const std::string folder =
        GameFolder(R"({"header": {"version": 15}, "globalInit": [2, 0, 7], "gameEnd": [1, 3]})");
    ASSERT_EQ(Gamepack({"build", folder, "-o", Path("out.win")}).exitCode, 0);
    const ToolRun run = Gamepack({"dump", Path("out.win")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> glob = ChunkLines(run.out, "GLOB");
    EXPECT_EQ(LineStarting(glob, "  codeEntries: "), "  codeEntries: [2, 0, 7]");
    EXPECT_EQ(LineStarting(ChunkLines(run.out, "KZEN"), "  codeEntries: "), "  codeEntries: [1, 3]");

    // A manifest without a globalInit list still gets a GLOB chunk, with no entries in it. If the
    // chunk were left out, LineStarting would answer "" and the comparison would fail.
    const std::string empty = GameFolder(R"({"header": {"version": 15}})");
    ASSERT_EQ(Gamepack({"build", empty, "-o", Path("empty.win")}).exitCode, 0);
    EXPECT_EQ(LineStarting(ChunkLines(Gamepack({"dump", Path("empty.win")}).out, "GLOB"), "  codeEntries: "),
              "  codeEntries: []");
}

// The extensions fixture's dump: packages, empty slots, files and each function
// under the manifest's names; a list naming one record many times shows it once.
TEST_F(GamepackTest, DumpGivesBackTheManifestsExtensions)
{
    // The expected values are written out here instead of being read from the manifest, so a
    // change to the extensions fixture has to be repeated in this test.
    const ToolRun run = Gamepack({"dump", Built("extensions")});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::map<std::string, std::string> extn = Section(run.out, "EXTN");
    EXPECT_EQ(extn.at("count"), "3");
    EXPECT_THAT(extn.at("[0].name"), testing::StartsWith("\"Qozo\" @"));
    // Empty slots keep their index among packages and among files alike, so the package after this
    // one is still [2].
    EXPECT_EQ(extn.at("[1]"), "empty");
    EXPECT_THAT(extn.at("[2].second"), testing::StartsWith("\"kept\" @"));
    EXPECT_EQ(extn.at("[2].third"), "null");
    EXPECT_EQ(extn.at("[2].files[1]"), "empty");
    EXPECT_THAT(extn.at("[2].files[0].init"), testing::StartsWith("\"ext_start\" @"));
    EXPECT_EQ(extn.at("[2].files[0].kind"), "1");
    // A function is dumped as one line with the file offsets of its texts in it. The pieces around
    // those offsets are checked one by one, so the test does not depend on where the texts were
    // placed.
    const std::string stop = extn.at("[2].files[0].functions[1]");
    for (const char* part : {"{\"name\": \"ext_stop\" @", "\"id\": 7, \"kind\": 11, \"result\": \"number\"",
                             "\"external\": \"nt_extension_stop\" @", "\"arguments\": []}"})
        EXPECT_THAT(stop, HasSubstr(part));
    EXPECT_THAT(extn.at("[2].files[2].functions[1]"),
                HasSubstr("\"arguments\": [\"string\", \"number\", \"string\"]"));

    // A list that names one package twice: shown once, then pointed back to.
    const std::string twice = GameFolder(R"({"header": {"version": 15}, "extensions": [
        {"name": "A", "files": [{"file": "a.so"}]}, {"name": "B"}]})");
    ASSERT_EQ(Gamepack({"build", twice, "-o", Path("twice.win")}).exitCode, 0);
    // The change is made in the packed bytes because the manifest has no way to let two list
    // entries share one record.
    std::string bytes = ReadText(Path("twice.win"));
    const size_t list = BodyOf(bytes, "EXTN");
    ASSERT_NE(list, 0u);
    // The words at 4 and 8 of the body are the offsets of packages 0 and 1, after the count.
    // Copying the first over the second makes both entries lead to "A".
    const uint32_t first = WordAt(bytes, list + 4);
    SetWordAt(bytes, list + 8, first);
    WriteText(Path("twice.win"), bytes);
    const ToolRun dump = Gamepack({"dump", Path("twice.win")});
    EXPECT_EQ(dump.exitCode, 0);
    const std::map<std::string, std::string> shown = Section(dump.out, "EXTN");
    EXPECT_THAT(shown.at("[0].files[0].file"), testing::StartsWith("\"a.so\" @"));
    // The repeated entry gives the record's offset from the start of the file, the same number
    // that was copied into the list, and none of the package's fields again.
    EXPECT_EQ(shown.at("[1]"), "record @" + std::to_string(first) + ", shown above");
}
