// The resource sections: a packed fixture with sprites, a background, a path,
// scripts, a font, a time line, an object tree and two rooms dumps back to what
// its manifest said, images land on texture pages at their size, and resource
// mistakes are refused with the field named.
#include "tools/GamepackTestSupport.h"

using nlohmann::json;
using testing::HasSubstr;

namespace {

// A dumped value as JSON: JSON text as it is, anything else as a string.
json Parsed(const std::string& text)
{
    // With exceptions switched off, a failed parse gives a discarded value instead of throwing. So
    // [1, 2, 6, 7] becomes an array, while a text such as empty comes back as a string.
    json value = json::parse(text, nullptr, false);
    return value.is_discarded() ? json(text) : value;
}

bool IsHex(const json& value)
{
    // rfind with position 0 can match only at the start, so this is a prefix test.
    return value.is_string() && value.get<std::string>().rfind("0x", 0) == 0;
}

// True when every field the manifest gives has the same value in the dump
// (numbers as single-precision floats, colours as hex text or numbers).
bool Same(const json& dumped, const json& given, std::string& why, const std::string& at)
{
    // Hex text is compared by value, so case and leading zeros do not matter: "0xFF" matches both
    // 255 and "0x00ff". A mismatch does not return here but falls through to the message at the
    // end, as it does for numbers.
    if (IsHex(given) && (dumped.is_number() || IsHex(dumped))) {
        const uint64_t want = std::stoull(given.get<std::string>(), nullptr, 16);
        const uint64_t got = dumped.is_number() ? dumped.get<uint64_t>() : std::stoull(dumped.get<std::string>(), nullptr, 16);
        if (want == got)
            return true;
    } else if (given.is_number() && dumped.is_number()) {
        // Both sides are narrowed before comparing. A value like 0.1 that has passed through a
        // float is no longer the double the manifest gives, but it is the same float.
        if (static_cast<float>(given.get<double>()) == static_cast<float>(dumped.get<double>()))
            return true;
    } else if (given.is_array() && dumped.is_array() && given.size() == dumped.size()) {
        // The order counts, and lists of different length never get here; they end in the message
        // below, which shows both in full. The path grows on the way down, so a failure reads like
        // "layers[0].tiles[2].x".
        for (size_t i = 0; i < given.size(); ++i) {
            if (!Same(dumped[i], given[i], why, at + "[" + std::to_string(i) + "]"))
                return false;
        }
        return true;
    } else if (given.is_object() && dumped.is_object()) {
        // Only the manifest's keys are walked. A field that the dump shows and the manifest leaves
        // out, such as a default, is no mismatch.
        for (auto it = given.begin(); it != given.end(); ++it) {
            if (!dumped.contains(it.key())) {
                why = at + "." + it.key() + " is not in the dump";
                return false;
            }
            // Returns at once, so why keeps the message of the innermost field that differs.
            if (!Same(dumped.at(it.key()), it.value(), why, at + "." + it.key()))
                return false;
        }
        return true;
    } else if (given == dumped) {
        return true;
    }
    why = at + ": the manifest says " + given.dump() + ", the dump " + dumped.dump();
    return false;
}

// Every field of a manifest record, except those named, against the record's
// "[i].field" lines.
void ExpectRecord(const std::map<std::string, std::string>& section, size_t i, const json& given,
                  const std::set<std::string>& skip)
{
    const std::string prefix = "[" + std::to_string(i) + "].";
    for (auto it = given.begin(); it != given.end(); ++it) {
        // Callers skip fields that the dump shows in another form, such as a count in place of a
        // list, and check those themselves.
        if (skip.count(it.key()))
            continue;
        // This leaves only ExpectRecord, not the test that called it. It also keeps the at() below
        // from throwing on a missing key.
        ASSERT_TRUE(section.count(prefix + it.key())) << prefix + it.key() << " is not in the dump";
        std::string why;
        EXPECT_TRUE(Same(Parsed(section.at(prefix + it.key())), it.value(), why, prefix + it.key())) << why;
    }
}

// The dumped list "[i].field[k]" entries as JSON.
std::vector<json> Listed(const std::map<std::string, std::string>& section, size_t i, const std::string& field)
{
    std::vector<json> items;
    const std::string prefix = "[" + std::to_string(i) + "]." + field + "[";
    // Collects "[0].frames[0]", "[0].frames[1]" and so on, up to the first index that is missing.
    // A field without entries gives an empty list, so callers compare the size with the
    // manifest's.
    for (size_t k = 0; section.count(prefix + std::to_string(k) + "]"); ++k)
        items.push_back(Parsed(section.at(prefix + std::to_string(k) + "]")));
    return items;
}

// The size of the texture-page entry at "entry @N", from the TPAG section.
std::string EntrySize(const std::map<std::string, std::string>& tpag, const std::string& entry)
{
    for (const auto& [key, value] : tpag) {
        // An entry's own line has the value "record @N", so the text from the '@' on is what ties
        // it to a reference "entry @N". The key of that line, such as "[3]", then leads to
        // "[3].region".
        if (value == "record " + entry.substr(entry.find('@'))) {
            const std::string region = tpag.at(key + ".region");
            // The 6 and 7 below are the lengths of "width " and "height "; each number runs up to
            // the next comma. A region with width 16 and height 8 gives "16 x 8".
            const size_t width = region.find("width ");
            const size_t height = region.find("height ");
            return region.substr(width + 6, region.find(',', width) - width - 6) + " x " +
                   region.substr(height + 7, region.find(',', height) - height - 7);
        }
    }
    // Returned as text and not thrown, so the caller's comparison fails with the entry's name in
    // its message.
    return "no entry " + entry;
}

// Gives each test both sides of the comparison: the manifest the fixture was packed from, and the
// text of a dump of the packed game.
class GamepackResourcesTest : public GamepackTest {
protected:
    void SetUp() override
    {
        // An override replaces the base's SetUp, so it has to be called explicitly, and first,
        // because the lines below use the base's helpers.
        GamepackTest::SetUp();
        manifest = json::parse(ReadText(Fixture("resources")));
        const ToolRun run = Gamepack({"dump", Built("resources")});
        // A fatal failure in SetUp keeps the test body from running, so no test has to deal with
        // an empty dump.
        ASSERT_EQ(run.exitCode, 0) << run.err;
        dump = run.out;
    }

    // Picks a section by the start of its heading, such as "SPRT at ". The result maps field names
    // to their text and is returned by value, so tests keep it in a local.
    std::map<std::string, std::string> Chunk(const char* tag) { return Section(dump, std::string(tag) + " at "); }

    json manifest;
    std::string dump;
};

TEST_F(GamepackResourcesTest, SpritesKeepTheirSettingsAndFramesLandOnPagesAtTheirSize)
{
    const auto sprt = Chunk("SPRT");
    const auto tpag = Chunk("TPAG");
    const json& sprites = manifest.at("sprites");
    ASSERT_EQ(sprt.at("count"), std::to_string(sprites.size()));
    // One size for each sprite of the fixture, in manifest order; a third sprite there needs a
    // third size here.
    const std::string sizes[] = {"8 x 8", "4 x 4"};
    for (size_t i = 0; i < sprites.size(); ++i) {
        SCOPED_TRACE(i);
        // The manifest gives frames as a list and masks as a flag, while the dump has counts under
        // those names, so both are checked separately below.
        ExpectRecord(sprt, i, sprites[i], {"frames", "masks"});
        const size_t frames = sprites[i].at("frames").size();
        EXPECT_EQ(sprt.at("[" + std::to_string(i) + "].frames"), std::to_string(frames));
        EXPECT_EQ(sprt.at("[" + std::to_string(i) + "].size"), sizes[i]);
        // Each frame line refers to a texture-page entry. Following it shows that the image kept
        // its size when it was placed on a page.
        for (const json& entry : Listed(sprt, i, "frames"))
            EXPECT_EQ(EntrySize(tpag, entry.get<std::string>()), sizes[i]);
        // With masks on there is one for each frame; with the flag false or left out there are
        // none.
        EXPECT_EQ(sprt.at("[" + std::to_string(i) + "].masks"), sprites[i].value("masks", false) ? std::to_string(frames) : "0");
    }
    // The box the runner would compute from the opaque pixels of all three frames,
    // and the full frame for the box mode that asks for it.
    EXPECT_EQ(sprt.at("[0].bbox"), "[1, 2, 6, 7]");
    // The edges are inclusive: the full frame of a 4 x 4 sprite runs from 0 to 3.
    EXPECT_EQ(sprt.at("[1].bbox"), "[0, 0, 3, 3]");
    // An 8 x 8 mask has 64 pixels, and in 8 bytes that is one bit for each. Only the first seven
    // characters are compared; the rest of the line is left open.
    EXPECT_EQ(sprt.at("[0].maskBytes").substr(0, 7), "8 each ");
}

TEST_F(GamepackResourcesTest, BackgroundsPathsScriptsFontsAndTimeLinesDumpAsDescribed)
{
    const auto tpag = Chunk("TPAG");
    const auto bgnd = Chunk("BGND");
    // The image is a file in the manifest but a texture-page entry in the dump, so it is skipped
    // here and checked by its size.
    ExpectRecord(bgnd, 0, manifest.at("backgrounds")[0], {"image"});
    EXPECT_EQ(EntrySize(tpag, bgnd.at("[0].image")), "16 x 8");

    ExpectRecord(Chunk("PATH"), 0, manifest.at("paths")[0], {});

    const auto scpt = Chunk("SCPT");
    // An empty slot still takes up its index, which is why the script after it is found at 2 in
    // the manifest and in the dump.
    EXPECT_EQ(scpt.at("[1]"), "empty");
    ExpectRecord(scpt, 0, manifest.at("scripts")[0], {});
    ExpectRecord(scpt, 2, manifest.at("scripts")[2], {});

    const auto font = Chunk("FONT");
    const json& given = manifest.at("fonts")[0];
    // The glyphs are dumped one to a line as "[0].glyphs[g]", which ExpectRecord does not gather;
    // Listed does that below.
    ExpectRecord(font, 0, given, {"image", "glyphs"});
    EXPECT_EQ(EntrySize(tpag, font.at("[0].image")), "12 x 6");
    const std::vector<json> glyphs = Listed(font, 0, "glyphs");
    // Fatal, because the loop uses g to index both lists.
    ASSERT_EQ(glyphs.size(), given.at("glyphs").size());
    for (size_t g = 0; g < glyphs.size(); ++g) {
        std::string why;
        EXPECT_TRUE(Same(glyphs[g], given.at("glyphs")[g], why, "glyph")) << why;
    }

    const std::vector<json> moments = Listed(Chunk("TMLN"), 0, "moments");
    std::string why;
    // Same compares the list's length as well, so no separate size check is needed here.
    EXPECT_TRUE(Same(json(moments), manifest.at("timeLines")[0].at("moments"), why, "moments")) << why;
}

TEST_F(GamepackResourcesTest, ObjectsKeepTheirTreeEventsAndPhysics)
{
    const auto objt = Chunk("OBJT");
    const json& objects = manifest.at("objects");
    ASSERT_EQ(objt.at("count"), std::to_string(objects.size()));
    for (size_t i = 0; i < objects.size(); ++i) {
        SCOPED_TRACE(i);
        // A null in the manifest is a gap in the numbering. It has no fields to compare, but it
        // must hold its place so that later objects keep their index.
        if (objects[i].is_null()) {
            EXPECT_EQ(objt.at("[" + std::to_string(i) + "]"), "empty");
            continue;
        }
        ExpectRecord(objt, i, objects[i], {"events"});
        // The file keeps events by type; each described one is there once.
        const std::vector<json> events = Listed(objt, i, "events");
        // Equal sizes here and a count of exactly 1 for each event below add up to a full match in
        // whatever order the events are dumped.
        ASSERT_EQ(events.size(), objects[i].at("events").size());
        // Taken by value because the copy is changed. The manifest may leave out subtype and code,
        // while the comparison needs both: {"type": 3} becomes type 3, subtype 0, code null.
        for (json event : objects[i].at("events")) {
            event["subtype"] = event.value("subtype", 0);
            event["code"] = event.value("code", json());
            // std::count uses plain JSON equality, stricter than Same: a dumped event with one
            // field more or less does not count.
            EXPECT_EQ(std::count(events.begin(), events.end(), event), 1) << event.dump();
        }
    }
}

TEST_F(GamepackResourcesTest, RoomsKeepTheirSlotsRecordsAndLayers)
{
    const auto room = Chunk("ROOM");
    const json& rooms = manifest.at("rooms");
    for (size_t i = 0; i < rooms.size(); ++i) {
        SCOPED_TRACE(i);
        // This one set says both what ExpectRecord skips and what the loop below checks, so a list
        // cannot drop out of both.
        const std::set<std::string> lists = {"backgrounds", "views", "instances", "tiles", "layers"};
        ExpectRecord(room, i, rooms[i], lists);
        for (const std::string& list : lists) {
            // A list the manifest leaves out counts as empty, so the dump must give its count as
            // 0.
            const json given = rooms[i].value(list, json::array());
            EXPECT_EQ(room.at("[" + std::to_string(i) + "]." + list), std::to_string(given.size()));
            std::string why;
            EXPECT_TRUE(Same(json(Listed(room, i, list)), given, why, list)) << why;
        }
    }
    const auto header = Section(dump, "GEN8 at ");
    // The order is a field of the header, apart from the room records: the records were compared
    // in manifest order above, yet the header says room 1 and then room 0.
    EXPECT_EQ(header.at("roomOrder"), "[1, 0]");
}

TEST_F(GamepackResourcesTest, ThePagesArePngImagesThatHoldEveryEntry)
{
    const auto txtr = Chunk("TXTR");
    ASSERT_EQ(txtr.at("count"), "1");
    // Three 8 x 8 frames, the 16 x 8 background and the 12 x 6 font image take 52 columns side by
    // side, which leaves room for the 4 x 4 frame within 64, and none is taller than 8.
    EXPECT_THAT(txtr.at("[0].image"), testing::StartsWith("PNG 64 x 8 @"));
    const auto tpag = Chunk("TPAG");
    // This count and the loop's limit belong together; an image added to the fixture changes both,
    // and possibly the page size above.
    EXPECT_EQ(tpag.at("count"), "6");
    for (int k = 0; k < 6; ++k)
        EXPECT_THAT(tpag.at("[" + std::to_string(k) + "].region"), testing::EndsWith(", page 0"));
}

TEST_F(GamepackTest, ResourceMistakesAreRefusedWithTheField)
{
    // The message is what follows the folder's path in the error output: the manifest's name, the
    // path of the field, and the reason.
    struct Case {
        const char* manifest;
        const char* message;
    };
    // Messages are searched for as substrings, so one may stop early, as the one for none.png does
    // after its colon. Where a count is wrong, the expected number follows from the manifest: a
    // tile map of width 2 and height 1 needs 2 cells and got 1.
    const Case cases[] = {
        {R"({"header": {"version": 17}, "sprites": [{"frames": []}]})", "game.json: sprites[0].name: missing"},
        {R"({"header": {"version": 17}, "sprites": [{"name": "s", "frames": ["none.png"]}]})",
         "game.json: sprites[0].frames[0]: "},
        {R"({"header": {"version": 17}, "sprites": [{"name": "s", "frames": [], "collision": "exact"}]})",
         "game.json: sprites[0].collision: expected \"box\", \"precise\" or \"rotated\""},
        {R"({"header": {"version": 17}, "sprites": [{"name": "s", "frames": [], "bboxMode": 2}]})",
         "game.json: sprites[0].bbox: a manual box (bboxMode 2) must be given"},
        {R"({"header": {"version": 17, "majorVersion": 1}, "sprites": [{"name": "s", "frames": [], "speedType": 1}]})",
         "game.json: sprites[0].playbackSpeed: needs a second-format game"},
        {R"({"header": {"version": 17}, "sprites": [{"name": "s", "frames": ["a.png"],
            "skeleton": {"json": "a.json", "atlas": "a.atlas", "pages": ["a.png"]}}]})",
         "game.json: sprites[0].frames: a skeleton sprite has no frames"},
        {R"({"header": {"version": 17}, "sprites": [{"name": "s",
            "skeleton": {"format": 1, "json": "a.json", "atlas": "a.atlas", "pages": ["a.png", "b.png"]}}]})",
         "game.json: sprites[0].skeleton.pages: formats 0 and 1 take one page"},
        {R"({"header": {"version": 5}, "objects": [{"name": "o", "physics": {"enabled": true}}]})",
         "game.json: objects[0].physics: needs header version 6 or later (this is 5)"},
        {R"({"header": {"version": 8}, "objects": [{"name": "o", "physics": {"friction": 0.5}}]})",
         "game.json: objects[0].physics: friction, awake and kinematic need header version 9"},
        {R"({"header": {"version": 17}, "objects": [{"name": "o", "events": [{"subtype": 1}]}]})",
         "game.json: objects[0].events[0].type: missing"},
        {R"({"header": {"version": 16}, "fonts": [{"name": "f", "size": 7.5}]})",
         "game.json: fonts[0].size: an ascender or a fractional size needs header version 17"},
        {R"({"header": {"version": 17}, "backgrounds": [{"name": "b", "tileSet": {"tileCount": 2, "frames": [0]}}]})",
         "game.json: backgrounds[0].tileSet.frames: expected tileCount x framesPerTile (2) tile indices, got 1"},
        {R"({"header": {"version": 17}, "paths": [{"name": "p", "points": [[1, 2]]}]})",
         "game.json: paths[0].points[0]: expected a list of 3 numbers"},
        {R"({"header": {"version": 17}, "rooms": [{"name": "r", "version": 1, "layers": [{"kind": "instances"}]}]})",
         "game.json: rooms[0].layers: layers need room version 2 or later"},
        {R"({"header": {"version": 17}, "rooms": [{"name": "r", "layers": [{"kind": "tileMap", "tileMap": {"width": 2, "height": 1, "cells": [0]}}]}]})",
         "game.json: rooms[0].layers[0].tileMap.cells: expected width x height cells, got 1"},
        {R"({"header": {"version": 17}, "rooms": [{"name": "r", "layers": [{"kind": "instances", "tiles": []}]}]})",
         "game.json: rooms[0].layers[0].tiles: unknown field"},
        {R"({"header": {"version": 17}, "rooms": [{"name": "r", "instances": [{"x": 1, "id": 5}]}]})",
         "game.json: rooms[0].instances[0].object: missing"},
        {R"({"header": {"version": 17}, "texturePageSize": 8})",
         "game.json: texturePageSize: expected an integer from 16 to 16384, got 8"},
        {R"({"header": {"version": 17}, "texturePageFormat": "jpeg"})",
         "game.json: texturePageFormat: expected \"png\", \"raw\" or \"raw16\", got \"jpeg\""},
        {R"({"header": {"version": 17}, "textureGroups": {"groups": [{"textures": [1]}]}})",
         "game.json: textureGroups.groups[0].name: missing"},
        {R"({"header": {"version": 17}, "textureGroups": {"version": -1, "groups": []}})",
         "game.json: textureGroups.version: expected an integer"},
        {R"({"header": {"version": 17}, "textureGroups": {"groups": [{"name": "g", "sprites": [-2]}]}})",
         "game.json: textureGroups.groups[0].sprites[0]: expected an integer"},
        {R"({"header": {"version": 17}, "embeddedImages": {"images": [{"name": "e", "sprite": 0, "background": 0}]}})",
         "game.json: embeddedImages.images[0].background: an embedded image names a sprite frame or a background, not both"},
        {R"({"header": {"version": 17}, "embeddedImages": {"images": [{"name": "e", "sprite": 3}]}})",
         "game.json: embeddedImages.images[0]: names no sprite frame"},
        {R"({"header": {"version": 17}, "embeddedImages": {"images": [], "extra": 1}})",
         "game.json: embeddedImages.extra: unknown field"},
    };
    for (const Case& c : cases) {
        // All cases share the checks below, so the trace is what tells which manifest failed.
        SCOPED_TRACE(c.manifest);
        const std::string folder = GameFolder(c.manifest);
        const ToolRun run = Gamepack({"build", folder, "-o", Path("out.win")});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, HasSubstr("gamepack: " + folder + "/" + c.message));
        // A refused build must leave no output behind. The cases share this path, so a file left
        // by one would fail the later ones too.
        EXPECT_FALSE(Exists(Path("out.win")));
    }
}

// A 17 x 1 red RGBA PNG (written with Python's zlib and struct).
const unsigned char kWidePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x11, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x38, 0xbb, 0x45, 0x61, 0x00, 0x00, 0x00,
    0x0f, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x9f, 0x52, 0x0c, 0x00, 0x90, 0xec,
    0x21, 0xdf, 0xa7, 0xcc, 0xd6, 0xa9, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST_F(GamepackTest, RawPagesGroupsAndEmbeddedImagesDumpAsDescribed)
{
    // The group lists texture 3 and tile set 2, which this small game does not have: members are
    // plain numbers and come back as given. The second embedded image names neither a sprite nor a
    // background.
    const std::string folder = GameFolder(R"({"header": {"version": 17}, "texturePageSize": 32,
        "texturePageFormat": "raw16", "sprites": [{"name": "s", "frames": ["wide.png"]}],
        "textureGroups": {"version": 1, "groups": [{"name": "G", "textures": [0, 3], "tileSets": [2]}]},
        "embeddedImages": {"version": 1, "images": [{"name": "Star", "sprite": 0}, {"name": "none"}]}})");
    // The length is passed explicitly because the PNG contains zero bytes. The temporary stream
    // closes with the statement, so the file is complete before the build reads it.
    std::ofstream(folder + "/wide.png", std::ios::binary).write(reinterpret_cast<const char*>(kWidePng), sizeof kWidePng);
    ASSERT_EQ(Gamepack({"build", folder, "-o", Path("out.win")}).exitCode, 0);
    const ToolRun dump = Gamepack({"dump", Path("out.win")});
    EXPECT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_THAT(dump.out, HasSubstr("[0].image: RAW 32 x 1, 16-bit texels @"));
    // Lists the manifest left out appear as []. Matching across the line breaks also fixes the
    // order of the fields.
    EXPECT_THAT(dump.out, HasSubstr("[0].textures: [0, 3]\n  [0].sprites: []\n  [0].skeletonSprites: []\n"
                                    "  [0].fonts: []\n  [0].tileSets: [2]\n"));
    EXPECT_THAT(dump.out, HasSubstr("[0].name: \"Star\" @"));
    // An embedded image that names nothing is accepted and dumped without an entry.
    EXPECT_THAT(dump.out, HasSubstr("[1].entry: none"));
    // The texels: opaque red, 4:4:4:4 with blue in the low nibble (0xFF00), 32 wide.
    std::ifstream in(Path("out.win"), std::ios::binary);
    // The iterator pair reads the whole file byte by byte, and the empty braces are the end
    // iterator. The stream must be binary so that no byte is altered.
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    const size_t raw = bytes.find("RAW ");
    ASSERT_NE(raw, std::string::npos);
    // The first texel starts 16 bytes after the start of the "RAW " tag. 0xFF00 is stored low byte
    // first, so 0x00 comes before 0xFF. The casts matter because char may be signed, and 0xFF
    // would then read as -1.
    EXPECT_EQ(static_cast<uint8_t>(bytes[raw + 16]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(bytes[raw + 17]), 0xFF);
}

// The texts go in scrambled and dump back as the files hold them; the pages go
// in as their PNG bytes.
TEST_F(GamepackTest, SkeletonSpritesDumpTheirTextsAndPages)
{
    const std::string fixture = std::string(ENGINE_FIXTURES) + "/skeleton";
    ASSERT_EQ(Gamepack({"build", fixture, "-o", Path("out.win")}).exitCode, 0);
    const ToolRun dump = Gamepack({"dump", Path("out.win")});
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    // Finds the line "  key: value" and returns its value, or an empty text if there is none. The
    // 4 below counts the two spaces in front and the colon and space behind. These also keep
    // "[0].skeleton.pages" from matching "[0].skeleton.pages[1]". The search covers the whole dump
    // and takes the first match.
    const auto field = [&](const std::string& key) {
        const size_t at = dump.out.find("  " + key + ": ");
        if (at == std::string::npos)
            return std::string();
        const size_t start = at + key.size() + 4;
        return dump.out.substr(start, dump.out.find('\n', start) - start);
    };
    // The JSON text is longer than a dumped value: its start, and its length as JSON.
    const std::string shown = json(ReadText(fixture + "/hero.json")).dump();
    // Both the 2000 characters and the total are counted on the text as quoted JSON, with its
    // quotes and escapes, not on the file. That is why shown is built with dump().
    EXPECT_EQ(field("[0].skeleton.json"),
              shown.substr(0, 2000) + "... (" + std::to_string(shown.size()) + " characters in all)");
    // The atlas text is short enough to be dumped whole, so parsing it undoes the quoting and
    // gives the file's exact text.
    EXPECT_EQ(json::parse(field("[0].skeleton.atlas")).get<std::string>(), ReadText(fixture + "/hero.atlas"));
    EXPECT_EQ(field("[0].skeleton.pages"), "2");
    const std::string extra = ReadText(fixture + "/extra.png");
    // Page indices start at 0, so this is the second page. Its byte count equals the file's size,
    // so the image was not encoded again.
    EXPECT_THAT(field("[0].skeleton.pages[1]"), HasSubstr("16 x 16, " + std::to_string(extra.size()) + " bytes @"));
    EXPECT_EQ(field("[1].skeleton.format"), "3");
    std::ifstream in(Path("out.win"), std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    // Searches the packed file and not the dump, since the dump shows the text in readable form.
    EXPECT_EQ(bytes.find("\"bones\""), std::string::npos) << "the JSON text is stored scrambled";
    // The whole PNG must be found as one unbroken run of bytes.
    EXPECT_NE(bytes.find(extra), std::string::npos);
}

TEST_F(GamepackTest, AnImageLargerThanAPageIsRefused)
{
    // 16 is the smallest page size the manifest accepts, so the setting itself is valid and the
    // refusal comes from the image, which is one pixel too wide.
    const std::string folder = GameFolder(
        R"({"header": {"version": 17}, "texturePageSize": 16, "sprites": [{"name": "s", "frames": ["wide.png"]}]})");
    std::ofstream(folder + "/wide.png", std::ios::binary).write(reinterpret_cast<const char*>(kWidePng), sizeof kWidePng);
    const ToolRun run = Gamepack({"build", folder, "-o", Path("out.win")});
    EXPECT_EQ(run.exitCode, 1);
    // The message names the page size and not the sprite's frame, with the image's width and
    // height beside the limit.
    EXPECT_THAT(run.err, HasSubstr("texturePageSize: an image of 17 x 1 pixels does not fit on a texture page of 16"));
}

} // namespace
