// What each chunk of a packed file holds. Every tag of the shared list is decided
// in ChunkContent, so a tag added to the list must be given a body here.
#include "PackWriter.h"

#include "CodeWriter.h"
#include "GameDataLayout.h"
#include "PackResourceChunks.h"

#include <cstring>
#include <map>

namespace {

namespace L = GeneralHeaderLayout;

// Packs a game description into the bytes of one data file, chunk by chunk. Pack_Build walks the
// tags in their numeric order, asks ChunkContent which kind of body a tag gets, and lets WriteBody
// send that kind to its writer between BeginChunk and EndChunk. Kinds None and StringTable open no
// chunk in that loop. The general header and the options are first laid out as word tables,
// because their fields sit at places that depend on the version or layout, and are then written
// front to back. One CodePlacement is shared by the code, variable and function writers, so the
// code chunk has to come before the other two.
enum class Content {
    None,
    GeneralHeader,
    Options,
    Language,
    EmptyList,
    Extensions,
    CodeList,
    StringTable,
    Resources,
    Code,
    Variables,
    Functions
};

// The result depends on the description as well as the tag: an optional section that is absent
// gives None, which leaves the chunk out altogether instead of writing it empty.
Content ChunkContent(ChunkTag tag, const GameDescription& game)
{
    switch (tag) {
    case ChunkTag::GEN8:
        return Content::GeneralHeader;
    case ChunkTag::OPTN:
        return game.options ? Content::Options : Content::None;
    case ChunkTag::LANG:
        return game.language ? Content::Language : Content::None;
    // The resources and the texture pages their images are packed onto.
    case ChunkTag::SPRT:
    case ChunkTag::BGND:
    case ChunkTag::PATH:
    case ChunkTag::SCPT:
    case ChunkTag::FONT:
    case ChunkTag::TMLN:
    case ChunkTag::OBJT:
    case ChunkTag::ROOM:
    case ChunkTag::TPAG:
    case ChunkTag::TXTR:
    case ChunkTag::SOND:
    case ChunkTag::AUDO:
    case ChunkTag::SHDR:
        return Content::Resources;
    case ChunkTag::AGRP:
        // Without audio groups the chunk still appears, holding a zero count, unlike the optional
        // chunks that vanish.
        return game.resources.audioGroups ? Content::Resources : Content::EmptyList;
    case ChunkTag::EXTN:
        return Content::Extensions;
    case ChunkTag::GLOB:
    case ChunkTag::KZEN:
        // Both lists are written even when empty; WriteBody picks the right one by the tag.
        return Content::CodeList;
    case ChunkTag::STRG: // placed last by PackWriter::Finish
        return Content::StringTable;
    // Written when the manifest has their sections.
    case ChunkTag::CODE:
        return game.code ? Content::Code : Content::None;
    case ChunkTag::VARI:
        return game.variables ? Content::Variables : Content::None;
    case ChunkTag::FUNC:
        return CodeWriter_HasFunctions(game) ? Content::Functions : Content::None;
    // Written when the manifest describes them: texture groups and embedded images.
    case ChunkTag::TGIN:
        return game.resources.textureGroupsVersion ? Content::Resources : Content::None;
    case ChunkTag::EMBI:
        return game.resources.embeddedImagesVersion ? Content::Resources : Content::None;
    // Older header forms, and chunks the runner ignores.
    case ChunkTag::GEN7:
    case ChunkTag::GENL:
    case ChunkTag::DAFL:
    case ChunkTag::HELP:
    case ChunkTag::PSPS:
    case ChunkTag::STAT:
    case ChunkTag::RASP:
        return Content::None;
    }
    // Reached only by a value that has no case above. The switch has no default label, so
    // compilers that check enum switches can point out a tag left undecided.
    return Content::None;
}

// The header's words. In headers below version 8 the room order starts at word 9
// and so can cover the project name and major version: the room order keeps those
// words, and a field given there is refused.
class HeaderWords {
public:
    explicit HeaderWords(uint8_t version) : m_version(version) {}

    // Pass given as false for a value that is only a default: if the word is already taken, the
    // default is dropped silently where a given value would throw.
    void Put(uint32_t word, uint32_t value, const std::string& field, bool given = true)
    {
        Slot* slot = Claim(word, field, given);
        if (slot)
            slot->value = value;
    }

    // An absent text still claims a free word, and so keeps its place in the table.
    void PutText(uint32_t word, const std::optional<std::string>& text, const std::string& field)
    {
        Slot* slot = Claim(word, field, text.has_value());
        if (slot)
            slot->text = text;
    }

    void Write(PackWriter& out) const
    {
        for (const Slot& slot : m_slots) {
            // A slot without text falls through to its value, so an absent text and a word nobody
            // claimed both come out as 0.
            if (slot.text)
                out.TextRef(slot.text);
            else
                out.U32(slot.value);
        }
    }

private:
    struct Slot {
        uint32_t value = 0;
        std::optional<std::string> text;
        std::string owner;
    };

    // The first claim on a word wins. A later one gets null when it is not given and a PackError
    // when it is, even if both use the same field name. The returned pointer holds only until the
    // next claim, since growing m_slots may move the slots.
    Slot* Claim(uint32_t word, const std::string& field, bool given)
    {
        // Words may be claimed in any order; the gaps this opens are zero words until something
        // claims them.
        if (m_slots.size() <= word)
            m_slots.resize(word + 1);
        Slot& slot = m_slots[word];
        // An empty owner marks a free word, so field names passed in must not be empty.
        if (slot.owner.empty()) {
            slot.owner = field;
            return &slot;
        }
        if (given) {
            throw PackError("header." + field, "a version " + std::to_string(m_version) + " header keeps its " +
                                                   slot.owner + " in word " + std::to_string(word) +
                                                   ", where this field belongs");
        }
        return nullptr;
    }

    uint8_t m_version;
    std::vector<Slot> m_slots;
};

// Copies the bit pattern and does not convert the number: 60.0f becomes 0x42700000, not 60.
uint32_t FloatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// Writes the count and then the indices in consecutive words. With the count at word 9, the order
// {4, 2} puts 2 in word 9, 4 in word 10 and 2 in word 11.
void PutRoomOrder(const HeaderDescription& h, HeaderWords& words)
{
    const uint32_t countWord = L::RoomOrderWord(h.version);
    words.Put(countWord, static_cast<uint32_t>(h.roomOrder.size()), "room order");
    for (size_t i = 0; i < h.roomOrder.size(); ++i)
        words.Put(countWord + 1 + static_cast<uint32_t>(i), static_cast<uint32_t>(h.roomOrder[i]), "room order");
    if (h.version >= L::kFrameRateSince) {
        const uint32_t rooms = static_cast<uint32_t>(h.roomOrder.size());
        // The word is computed from the number of rooms, so it moves as the room order grows.
        words.Put(L::FrameRateWord(h.version, rooms), FloatBits(h.frameRate), "frame rate");
    }
}

// A field newer than the header's version is left out without an error, even when the description
// sets it.
void PutVersionedFields(const HeaderDescription& h, HeaderWords& words)
{
    if (h.version >= L::kWindowSince) {
        words.Put(L::kWindowWidthWord, static_cast<uint32_t>(h.windowWidth), "windowWidth");
        words.Put(L::kWindowHeightWord, static_cast<uint32_t>(h.windowHeight), "windowHeight");
        words.Put(L::kWindowFlagsWord, h.windowFlags, "windowFlags");
    }
    if (h.version >= L::kDisplayNameSince)
        words.PutText(L::kDisplayNameWord, h.displayName, "displayName");
    if (h.version >= L::kFeatureMaskSince) {
        // The 64-bit mask takes two words, the low half in its own word and the high half shifted
        // down by 32.
        words.Put(L::kFeatureMaskLowWord, static_cast<uint32_t>(h.featureMask), "featureMask");
        words.Put(L::kFeatureMaskHighWord, static_cast<uint32_t>(h.featureMask >> 32), "featureMask");
    }
    if (h.version >= L::kApplicationIdSince)
        words.Put(L::kApplicationIdWord, h.applicationId, "applicationId");
}

void WriteGeneralHeader(const HeaderDescription& h, PackWriter& out)
{
    HeaderWords words(h.version);
    // Has to come before the other fields: the first claim keeps a word, so a later call would let
    // the project name or major version take words that belong to the room order.
    PutRoomOrder(h, words);
    // The debugger byte is the low byte and the version the one above it: version 17 with the
    // debugger disabled as 1 gives 0x1101.
    words.Put(0, h.debuggerDisabled | uint32_t{h.version} << 8, "version");
    words.PutText(L::kConfigNameWord, h.configName, "configName");
    words.Put(L::kLastInstanceIdWord, static_cast<uint32_t>(h.lastInstanceId), "lastInstanceId");
    words.Put(L::kLastTileIdWord, static_cast<uint32_t>(h.lastTileId), "lastTileId");
    words.Put(L::kGameIdWord, static_cast<uint32_t>(h.gameId), "gameId");
    words.PutText(L::kProjectNameWord, h.projectName, "projectName");
    // Below version 8 a second room index is the major version (the manifest reader
    // made them equal).
    const bool inRoomOrder = L::RoomOrderWord(h.version) + 2 == L::kMajorVersionWord && h.roomOrder.size() >= 2;
    // A major version that is not given is written as 2, but gives way to a room index already in
    // that word. One that is given but lies in the room order also passes without an error.
    words.Put(L::kMajorVersionWord, static_cast<uint32_t>(h.majorVersion.value_or(2)), "majorVersion",
              h.majorVersion.has_value() && !inRoomOrder);
    PutVersionedFields(h, words);
    words.Write(out);
}

// The words of one layout, each option at its place; text references are written
// as they are met.
class OptionWords {
public:
    explicit OptionWords(uint32_t count) : m_words(count) {}
    // The table has a fixed size, so a word at or past the count throws std::out_of_range.
    void Put(uint32_t word, uint32_t value) { m_words.at(word) = value; }
    // The word must be below the count, because Write visits no others. An entry marks the word as
    // a text even when the text is absent, and it takes precedence over a number put in the same
    // word.
    void PutText(uint32_t word, const std::optional<std::string>& text) { m_texts[word] = text; }
    void Write(PackWriter& out) const
    {
        for (uint32_t i = 0; i < m_words.size(); ++i) {
            auto text = m_texts.find(i);
            if (text != m_texts.end())
                out.TextRef(text->second);
            else
                out.U32(m_words[i]);
        }
    }

private:
    std::vector<uint32_t> m_words;
    std::map<uint32_t, std::optional<std::string>> m_texts;
};

// One field table serves both layouts; only the column that gives the word differs.
void PutOptionValues(const OptionsDescription& o, OptionWords& words)
{
    for (const OptionValueField& field : kOptionValueFields) {
        const uint32_t word = o.newLayout ? field.newWord : field.oldWord;
        if (field.value == OptionValue::Text)
            words.PutText(word, o.text);
        else
            words.Put(word, o.values[static_cast<size_t>(field.value)]);
    }
}

void WriteOptions(const OptionsDescription& o, PackWriter& out)
{
    namespace OL = OptionsLayout;
    // The layouts give the start of the pairs in bytes. Divided by 4 it is the number of words
    // ahead of them, so the pairs written after the table begin exactly there.
    const uint32_t pairsWord = (o.newLayout ? OL::kNewPairsByte : OL::kOldPairsByte) / 4;
    OptionWords words(pairsWord);
    if (o.newLayout) {
        words.Put(0, static_cast<uint32_t>(-1));
        words.Put(OL::kNewVersionWord, static_cast<uint32_t>(o.layoutVersion));
        words.Put(OL::kNewBitsLowWord, static_cast<uint32_t>(o.flags));
        words.Put(OL::kNewBitsHighWord, static_cast<uint32_t>(o.flags >> 32));
    } else {
        for (const OptionFlagField& field : kOptionFlagFields) {
            // The old layout spends a whole word, 1 or 0, on each flag. A flag with no old word is
            // dropped.
            if (field.oldWord != OL::kNoOldWord)
                words.Put(static_cast<uint32_t>(field.oldWord), (o.flags & OptionFlag_Bit(field.flag)) ? 1 : 0);
        }
    }
    PutOptionValues(o, words);
    words.Put(o.newLayout ? OL::kNewPairCountWord : OL::kOldPairCountWord, static_cast<uint32_t>(o.constants.size()));
    words.Write(out);
    for (const OptionPair& pair : o.constants) {
        out.TextRef(pair.name);
        out.TextRef(pair.value);
    }
}

// No length is stored per language, so each must hold exactly one text per entry; a shorter or
// longer list would shift all that follows. Two languages with three entries take 3 + 3 + 2 * (2 +
// 3) = 16 words.
void WriteLanguageTable(const LanguageTableDescription& t, PackWriter& out)
{
    out.U32(0); // not read by the runner
    out.U32(static_cast<uint32_t>(t.languages.size()));
    out.U32(static_cast<uint32_t>(t.entries.size()));
    for (const std::optional<std::string>& entry : t.entries)
        out.TextRef(entry);
    for (const LanguageDescription& language : t.languages) {
        out.TextRef(language.name);
        out.TextRef(language.region);
        for (const std::optional<std::string>& text : language.texts)
            out.TextRef(text);
    }
}

// What a chunk's body is written from: the description, and the resources and
// the code as they were placed.
struct BodySources {
    const GameDescription& game;
    const ResourcePacker& resources;
    CodePlacement& code;
};

void WriteBody(Content content, ChunkTag tag, BodySources& from, PackWriter& out)
{
    const GameDescription& game = from.game;
    switch (content) {
    case Content::Resources:
        from.resources.Write(tag, out);
        break;
    case Content::Code:
        CodeWriter_Code(game, out, from.code);
        break;
    case Content::Variables:
        CodeWriter_Variables(game, out, from.code);
        break;
    case Content::Functions:
        CodeWriter_Functions(game, out, from.code);
        break;
    case Content::GeneralHeader:
        WriteGeneralHeader(game.header, out);
        break;
    case Content::Options:
        // The optional can be dereferenced unchecked because ChunkContent chooses this kind only
        // when the section is present; the language table relies on the same rule.
        WriteOptions(*game.options, out);
        break;
    case Content::Language:
        WriteLanguageTable(*game.language, out);
        break;
    case Content::EmptyList:
        out.U32(0);
        break;
    case Content::Extensions:
        Pack_WriteExtensions(game.extensions, out);
        break;
    case Content::CodeList: {
        // Any tag other than GLOB gets the game-end list, so a further tag of this kind needs its
        // own choice here.
        const std::vector<int32_t>& entries = tag == ChunkTag::GLOB ? game.globalInit : game.gameEnd;
        out.U32(static_cast<uint32_t>(entries.size()));
        for (int32_t entry : entries)
            out.U32(static_cast<uint32_t>(entry));
        break;
    }
    case Content::StringTable:
    case Content::None:
        break;
    }
}

} // namespace

// Errors leave as exceptions, with no partial result returned. A null sideFiles means the audio
// group files are not handed out.
std::vector<uint8_t> Pack_Build(const GameDescription& game, std::vector<PackSideFile>* sideFiles)
{
    PackWriter out;
    const ResourcePacker resources(game);
    if (sideFiles)
        *sideFiles = resources.AudioGroupFiles();
    CodePlacement code;
    BodySources from{game, resources, code};
    // Must run before the loop, because the chunk writers refer to texts of their own and these
    // have to come first in the table.
    for (const std::string& text : game.strings)
        out.AddString(text);
    for (size_t i = 0; i < kChunkTagCount; ++i) {
        const ChunkTag tag = static_cast<ChunkTag>(i);
        const Content content = ChunkContent(tag, game);
        if (content == Content::None || content == Content::StringTable)
            continue;
        out.BeginChunk(tag);
        WriteBody(content, tag, from, out);
        out.EndChunk();
    }
    return out.Finish();
}
