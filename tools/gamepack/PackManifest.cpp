// The manifest reader: the header and the string list here, the resources in
// PackResourceManifest.cpp, the code sections in CodeManifest.cpp, each object
// read through the checked view of ObjectView.h.
#include "PackManifest.h"

#include "CodeManifest.h"
#include "GameDataLayout.h"
#include "ObjectView.h"
#include "PackExtensions.h"
#include "PackResourceManifest.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

namespace {

namespace L = GeneralHeaderLayout;

// A field that only headers of a given version hold.
void NeedVersion(ObjectView& header, const std::string& key, uint8_t version, uint8_t since)
{
    // Fails only when the key is actually present, so an older header that leaves the field out
    // passes. Callers run this before reading the value, so the version is complained about before
    // the value is.
    if (version < since && header.Find(key)) {
        header.Fail(header.FieldPath(key), "needs header version " + std::to_string(since) +
                                                " or later (this header is version " + std::to_string(version) + ")");
    }
}

// Returns the bit of the first table entry with this name. The list of known names grows while the
// loop runs, so it is complete exactly when nothing matched and the message needs it.
uint32_t FlagBit(ObjectView& header, const json& name, size_t index)
{
    const std::string field = header.FieldPath("windowFlags") + "[" + std::to_string(index) + "]";
    std::string known;
    for (const WindowFlagName& flag : kWindowFlagNames) {
        // The type is tested first because get<std::string>() throws on a value that is not a
        // text.
        if (name.is_string() && name.get<std::string>() == flag.name)
            return flag.bit;
        known += (known.empty() ? "" : ", ") + std::string(flag.name);
    }
    header.Fail(field, "unknown flag " + Shown(name) + " (known: " + known + ")");
}

void ReadWindowFlags(ObjectView& header, uint32_t& flags)
{
    const json* value = header.Find("windowFlags");
    if (!value)
        return;
    // Two forms are accepted: a number taken as the whole 32-bit value, and a list of names. The
    // number form also allows bits that have no name.
    if (!value->is_array()) {
        flags = static_cast<uint32_t>(header.IntegerOf("windowFlags", *value, 0, UINT32_MAX));
        return;
    }
    // A list replaces the default flags instead of adding to them, so an empty list gives 0, while
    // a missing key keeps the default.
    flags = 0;
    for (size_t i = 0; i < value->size(); ++i)
        flags |= FlagBit(header, (*value)[i], i);
}

void ReadFeatureMask(ObjectView& header, uint64_t& mask)
{
    const json* value = header.Find("featureMask");
    if (!value)
        return;
    // Numbers are taken up to the full 64-bit range. A negative number is not unsigned in the json
    // library, nor is it a text, so it ends in the failure below.
    if (value->is_number_unsigned()) {
        mask = value->get<uint64_t>();
        return;
    }
    // The text form exists because JSON numbers cannot be written in hex.
    if (value->is_string()) {
        const std::string text = value->get<std::string>();
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an old error would
        // otherwise reject a good value.
        errno = 0;
        // Base 0 lets the prefix choose the base: "0xFFFF" gives 65535, "10" gives 10, and a
        // leading zero means octal, so "010" gives 8.
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        // The end test refuses trailing characters such as "12ab". An empty text would pass it
        // with the value 0, so that is tested separately. The minus sign is refused because
        // strtoull would turn "-1" into the largest 64-bit value.
        if (!text.empty() && *end == 0 && errno == 0 && text[0] != '-') {
            mask = parsed;
            return;
        }
    }
    header.Fail(header.FieldPath("featureMask"),
                "expected an unsigned 64-bit integer or a text such as \"0xFFFF\", got " + Shown(*value));
}

// Indices are kept in manifest order, duplicates and negative numbers included; only the 32-bit
// range is checked here.
void ReadRoomOrder(ObjectView& header, std::vector<int32_t>& rooms)
{
    const json* value = header.Find("roomOrder");
    if (!value)
        return;
    if (!value->is_array())
        header.Fail(header.FieldPath("roomOrder"), "expected a list of room indices, got " + Shown(*value));
    for (size_t i = 0; i < value->size(); ++i) {
        const std::string key = "roomOrder[" + std::to_string(i) + "]";
        rooms.push_back(static_cast<int32_t>(header.IntegerOf(key, (*value)[i], INT32_MIN, INT32_MAX)));
    }
}

void ReadFrameRate(ObjectView& header, float& rate)
{
    const json* value = header.Find("frameRate");
    if (!value)
        return;
    // is_number comes first, since get<double>() throws on other types. The upper limit keeps a
    // double such as 1e300 from reaching the cast to float, where an out-of-range value is
    // undefined.
    if (!value->is_number() || !std::isfinite(value->get<double>()) || value->get<double>() <= 0 ||
        value->get<double>() > std::numeric_limits<float>::max())
        header.Fail(header.FieldPath("frameRate"), "expected a positive number of frames per second, got " +
                                                       Shown(*value));
    rate = static_cast<float>(value->get<double>());
}

// Accepts true or false as 1 or 0, or a number for the raw byte from 0 to 255. A missing key keeps
// the default.
void ReadDebuggerDisabled(ObjectView& header, uint8_t& flag)
{
    const json* value = header.Find("debuggerDisabled");
    if (value && value->is_boolean())
        flag = value->get<bool>() ? 1 : 0;
    else if (value)
        flag = static_cast<uint8_t>(header.IntegerOf("debuggerDisabled", *value, 0, 255));
}

// Below version 8 the room order starts at word 9: its first index lies in the
// project name's word and its second in the major version's, and the runner reads
// them as such. The first must therefore be 0 (no name); the second becomes the
// major version, so that every other chunk is written in the layout the runner
// will read.
void SettleOverlappingRoomOrder(ObjectView& header, HeaderDescription& h)
{
    // The count is in countWord, the first index in the next word and the second in the one after.
    // Comparing these with the two header words detects the overlap without naming a version here.
    const uint32_t countWord = L::RoomOrderWord(h.version);
    const size_t rooms = h.roomOrder.size();
    if (rooms >= 1 && countWord + 1 == L::kProjectNameWord && h.roomOrder[0] != 0 && !h.projectName)
        header.Fail(header.FieldPath("roomOrder[0]"),
                    "a version " + std::to_string(h.version) +
                        " header reads the first room index as the project name's text, so it must be 0");
    // With fewer than two rooms no index reaches the major version's word, and the given or
    // default major version stands.
    if (rooms < 2 || countWord + 2 != L::kMajorVersionWord)
        return;
    // Stating the same number twice is fine: rooms [0, 2] with majorVersion 2 pass, while
    // majorVersion 1 is refused because one word cannot hold both.
    if (h.majorVersion && *h.majorVersion != h.roomOrder[1])
        header.Fail(header.FieldPath("majorVersion"),
                    "a version " + std::to_string(h.version) + " header reads the second room index (" +
                        std::to_string(h.roomOrder[1]) + ") as the major version");
    // For rooms [0, 3, 1] the major version becomes 3, whether or not the manifest gave one.
    h.majorVersion = h.roomOrder[1];
}

HeaderDescription ReadHeader(ObjectView& header)
{
    HeaderDescription h;
    // The version is read first because every NeedVersion call and the room order check below
    // depend on it.
    h.version = static_cast<uint8_t>(header.IntegerOf("version", header.Required("version"), 0, 255));
    ReadDebuggerDisabled(header, h.debuggerDisabled);
    header.Text("configName", h.configName);
    header.Integer("lastInstanceId", h.lastInstanceId);
    header.Integer("lastTileId", h.lastTileId);
    header.Integer("gameId", h.gameId);
    header.Text("projectName", h.projectName);
    // majorVersion is optional in the description, so that SettleOverlappingRoomOrder can tell a
    // missing value from a stated one.
    if (const json* major = header.Find("majorVersion"))
        h.majorVersion = static_cast<int32_t>(header.IntegerOf("majorVersion", *major, INT32_MIN, INT32_MAX));
    NeedVersion(header, "windowWidth", h.version, L::kWindowSince);
    NeedVersion(header, "windowHeight", h.version, L::kWindowSince);
    NeedVersion(header, "windowFlags", h.version, L::kWindowSince);
    header.Integer("windowWidth", h.windowWidth, 1);
    header.Integer("windowHeight", h.windowHeight, 1);
    ReadWindowFlags(header, h.windowFlags);
    NeedVersion(header, "displayName", h.version, L::kDisplayNameSince);
    header.Text("displayName", h.displayName);
    NeedVersion(header, "featureMask", h.version, L::kFeatureMaskSince);
    ReadFeatureMask(header, h.featureMask);
    NeedVersion(header, "applicationId", h.version, L::kApplicationIdSince);
    header.Integer("applicationId", h.applicationId);
    ReadRoomOrder(header, h.roomOrder);
    // This has to come after the project name, the major version and the room order, since it
    // compares all three and may set the second.
    SettleOverlappingRoomOrder(header, h);
    NeedVersion(header, "frameRate", h.version, L::kFrameRateSince);
    ReadFrameRate(header, h.frameRate);
    header.RejectUnknown();
    return h;
}

uint64_t OptionFlagBit(ObjectView& options, const json& name, size_t index, bool newLayout)
{
    const std::string field = options.FieldPath("flags") + "[" + std::to_string(index) + "]";
    std::string known;
    for (const OptionFlagField& flag : kOptionFlagFields) {
        if (name.is_string() && name.get<std::string>() == flag.name) {
            // A switch without a word in the old layout is refused here, because it would have
            // nowhere to be written. The layout must therefore be settled before any flag is read.
            if (!newLayout && flag.oldWord == OptionsLayout::kNoOldWord)
                options.Fail(field, "the old layout has no place for " + Shown(name));
            return OptionFlag_Bit(flag.flag);
        }
        known += (known.empty() ? "" : ", ") + std::string(flag.name);
    }
    options.Fail(field, "unknown flag " + Shown(name) + " (known: " + known + ")");
}

void ReadOptionLayout(ObjectView& options, OptionsDescription& o)
{
    // The layout is read before its version, because a version is allowed only once the layout is
    // known to be new. Without the key, the default of the description applies.
    if (const json* layout = options.Find("layout")) {
        if (*layout != "new" && *layout != "old")
            options.Fail(options.FieldPath("layout"), "expected \"new\" or \"old\", got " + Shown(*layout));
        o.newLayout = *layout == "new";
    }
    if (const json* version = options.Find("layoutVersion")) {
        if (!o.newLayout)
            options.Fail(options.FieldPath("layoutVersion"), "only the new layout has a layout version");
        // Any 32-bit version is accepted and is not compared with OptionsLayout::kNewVersion here;
        // DumpOptions is where another version is shown as refused.
        o.layoutVersion = static_cast<int32_t>(options.IntegerOf("layoutVersion", *version, INT32_MIN, INT32_MAX));
    }
}

void ReadOptionFlags(ObjectView& options, OptionsDescription& o)
{
    const json* flags = options.Find("flags");
    if (!flags)
        return;
    // A given list replaces the default switches, so an empty one turns them all off. A missing
    // key leaves the defaults in place.
    o.flags = 0;
    const json& list = ListOf(options, "flags", *flags);
    for (size_t i = 0; i < list.size(); ++i)
        o.flags |= OptionFlagBit(options, list[i], i, o.newLayout);
}

void ReadOptionPairs(ObjectView& options, OptionsDescription& o)
{
    const json* constants = options.Find("constants");
    if (!constants)
        return;
    const json& list = ListOf(options, "constants", *constants);
    // Pairs keep the order of the manifest, and a name that occurs twice gives two entries.
    for (size_t i = 0; i < list.size(); ++i) {
        ObjectView pair(list[i], options.FieldPath("constants") + "[" + std::to_string(i) + "]", options.File());
        OptionPair entry;
        pair.Required("name"); // null is allowed: a pair without a name text
        pair.Text("name", entry.name);
        pair.Text("value", entry.value);
        pair.RejectUnknown();
        o.constants.push_back(entry);
    }
}

// The layout comes first because the flags are checked against it. The numeric options are read
// through the same table that DumpOptions uses, so one entry there covers both reading and
// dumping.
OptionsDescription ReadOptions(ObjectView& options)
{
    OptionsDescription o;
    ReadOptionLayout(options, o);
    ReadOptionFlags(options, o);
    for (const OptionValueField& field : kOptionValueFields) {
        // The Text option is a string and not a number, so the loop skips it and it is read by
        // itself below. The others are stored under their enum value as index.
        if (field.value != OptionValue::Text)
            options.Integer(field.name, o.values[static_cast<size_t>(field.value)], 0, UINT32_MAX);
    }
    options.Text("text", o.text);
    ReadOptionPairs(options, o);
    options.RejectUnknown();
    return o;
}

// Null elements stay in the list as empty optionals. Dropping them would shift the later texts
// against the entries they belong to.
std::vector<std::optional<std::string>> TextList(ObjectView& view, const std::string& key, const json& value)
{
    std::vector<std::optional<std::string>> texts;
    const json& list = ListOf(view, key, value);
    for (size_t i = 0; i < list.size(); ++i)
        texts.push_back(TextOrNull(view, view.FieldPath(key) + "[" + std::to_string(i) + "]", list[i]));
    return texts;
}

LanguageTableDescription ReadLanguageTable(ObjectView& table)
{
    LanguageTableDescription t;
    // Entries are read before the languages because every language is measured against their
    // number.
    t.entries = TextList(table, "entries", table.Required("entries"));
    const json& languages = ListOf(table, "languages", table.Required("languages"));
    for (size_t i = 0; i < languages.size(); ++i) {
        ObjectView language(languages[i], table.FieldPath("languages") + "[" + std::to_string(i) + "]", table.File());
        LanguageDescription l;
        language.Text("name", l.name);
        language.Text("region", l.region);
        l.texts = TextList(language, "texts", language.Required("texts"));
        // Each language is stored as a block with exactly one text per entry, and a block's
        // position is computed from that number. With 3 entries, a language with 2 texts would
        // shift every block after it, so it is refused; a null fills a gap.
        if (l.texts.size() != t.entries.size()) {
            language.Fail(language.FieldPath("texts"), "expected one text per entry (" +
                                                           std::to_string(t.entries.size()) + "), got " +
                                                           std::to_string(l.texts.size()));
        }
        language.RejectUnknown();
        t.languages.push_back(std::move(l));
    }
    table.RejectUnknown();
    return t;
}

void ReadStrings(ObjectView& top, std::vector<std::string>& strings)
{
    const json* value = top.Find("strings");
    if (!value)
        return;
    if (!value->is_array())
        top.Fail("strings", "expected a list of texts, got " + Shown(*value));
    for (size_t i = 0; i < value->size(); ++i) {
        // Unlike TextList, a null is not accepted here: these are the strings themselves and not
        // references that may be empty.
        if (!(*value)[i].is_string())
            top.Fail("strings[" + std::to_string(i) + "]", "expected a text, got " + Shown((*value)[i]));
        strings.push_back((*value)[i].get<std::string>());
    }
}

// Serves both "globalInit" and "gameEnd"; the name is the key looked up and also the start of the
// path in messages. Entries start at 0, so a negative number is refused, unlike in the room order.
void ReadCodeList(ObjectView& top, const char* name, std::vector<int32_t>& entries)
{
    const json* value = top.Find(name);
    if (!value)
        return;
    if (!value->is_array())
        top.Fail(name, "expected a list of code entries, got " + Shown(*value));
    for (size_t i = 0; i < value->size(); ++i) {
        const std::string key = std::string(name) + "[" + std::to_string(i) + "]";
        entries.push_back(static_cast<int32_t>(top.IntegerOf(key, (*value)[i], 0, INT32_MAX)));
    }
}

// nlohmann's message without its "[json.exception...]" prefix.
std::string ParseProblem(const json::parse_error& error)
{
    std::string text = error.what();
    // The prefix ends at the first "] ", and two characters are skipped to drop both the bracket
    // and the space. A message without it is returned whole.
    const size_t bracket = text.find("] ");
    return bracket == std::string::npos ? text : text.substr(bracket + 2);
}

} // namespace

GameDescription Manifest_Parse(const std::string& text, const std::string& file)
{
    json document;
    try {
        document = json::parse(text);
    } catch (const json::parse_error& error) {
        // The library's exception is turned into a ManifestError with the file name in front, so
        // callers see malformed JSON in the same form as a wrong field.
        throw ManifestError(file + ": " + ParseProblem(error));
    }
    // Runs over the whole document before any field is read, so a text it rejects is reported
    // ahead of other mistakes in the manifest.
    RejectNulTexts(document, file);
    ObjectView top(document, "", file);
    GameDescription game;
    // The header is the one section that must exist. It is read before the others because the code
    // sections need its version.
    ObjectView header(top.Required("header"), "header", file);
    game.header = ReadHeader(header);
    if (const json* options = top.Find("options")) {
        ObjectView view(*options, "options", file);
        game.options = ReadOptions(view);
    }
    if (const json* language = top.Find("language")) {
        ObjectView view(*language, "language", file);
        game.language = ReadLanguageTable(view);
    }
    ReadStrings(top, game.strings);
    ReadCodeList(top, "globalInit", game.globalInit);
    ReadCodeList(top, "gameEnd", game.gameEnd);
    Manifest_ReadResources(top, game.resources);
    Manifest_ReadExtensions(top, game.extensions);
    // Gets the whole game description and not a single member, together with the version that
    // ReadHeader has already settled.
    Manifest_ReadCodeSections(top, game.header.version, game);
    // Comes after every section has been looked up, the optional ones included, so that only keys
    // no reader asked for are left to reject.
    top.RejectUnknown();
    return game;
}

GameDescription Manifest_Read(const std::string& folder)
{
    const std::string file = folder + "/" + kManifestName;
    // Binary mode hands the bytes to the parser unchanged; text mode on Windows would translate
    // line ends.
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw ManifestError(file + ": cannot read it: " + std::strerror(errno));
    std::stringstream text;
    text << in.rdbuf();
    GameDescription game = Manifest_Parse(text.str(), file);
    // Manifest_Parse sees only the text and a name for messages, so the folder is filled in here.
    // A caller that parses a text directly has to set it if it needs one.
    game.folder = folder;
    return game;
}
