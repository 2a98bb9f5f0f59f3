// The dump: one section per chunk. Fields print as "name: value", with the
// manifest's names, so a dump reads against the description it was packed from.
#include "PackDump.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"
#include "CodeDump.h"
#include "Dumper.h"
#include "GameDataLayout.h"
#include "PackExtensions.h"
#include "PackResourceDump.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

namespace L = GeneralHeaderLayout;

// Reads one little unit of the chunk by word index, not byte offset: word 3 is the four bytes from
// byte 12. The result of Read is not passed on, so a caller that must tell a missing word from a
// zero one asks HasWord or Contains first.
uint32_t Word(const ChunkBody& body, uint32_t word)
{
    uint32_t value = 0;
    // The index is widened before the multiplication; in 32 bits, word 0x40000000 times 4 would
    // wrap to byte 0 and read the wrong place.
    body.Read(uint64_t{word} * 4, value);
    return value;
}

// True only when all four bytes of the word lie inside the chunk, so a chunk that ends in the
// middle of a word does not hold it.
bool HasWord(const ChunkBody& body, uint32_t word)
{
    return body.Contains(uint64_t{word} * 4, 4);
}

// The raw hex value is printed first, so bits without a name in kWindowFlagNames still show. With
// no named bit set the parentheses are left out: 0 prints as just "0x00000000".
std::string FlagNames(uint32_t flags)
{
    std::string names;
    for (const WindowFlagName& flag : kWindowFlagNames) {
        if (flags & flag.bit)
            names += (names.empty() ? "" : ", ") + std::string(flag.name);
    }
    return Format("0x%08x", flags) + (names.empty() ? "" : " (" + names + ")");
}

// Each group needs two things: a header version that defines it and a chunk long enough to hold
// it. A header that ends early therefore loses lines from the dump, without a damage report from
// here.
void DumpWindowAndFeatures(const ChunkBody& body, uint8_t version, Dumper& d)
{
    // The one test on the flags word stands for all three fields, which relies on the width and
    // height words lying before it in the layout.
    if (version >= L::kWindowSince && HasWord(body, L::kWindowFlagsWord)) {
        d.Field("windowWidth", std::to_string(int32_t(Word(body, L::kWindowWidthWord))));
        d.Field("windowHeight", std::to_string(int32_t(Word(body, L::kWindowHeightWord))));
        d.Field("windowFlags", FlagNames(Word(body, L::kWindowFlagsWord)));
    }
    if (version >= L::kDisplayNameSince && HasWord(body, L::kDisplayNameWord))
        d.Field("displayName", d.Text(Word(body, L::kDisplayNameWord)));
    if (version >= L::kFeatureMaskSince && HasWord(body, L::kFeatureMaskHighWord)) {
        // The mask is stored as two 32-bit words. The high one is widened before the shift, since
        // shifting a 32-bit value by 32 is undefined; high 1 and low 2 print as
        // 0x0000000100000002.
        const uint64_t mask = uint64_t{Word(body, L::kFeatureMaskHighWord)} << 32 | Word(body, L::kFeatureMaskLowWord);
        d.Field("featureMask", Format("0x%016" PRIx64, mask));
    }
    if (version >= L::kApplicationIdSince && HasWord(body, L::kApplicationIdWord))
        d.Field("applicationId", std::to_string(Word(body, L::kApplicationIdWord)));
}

void DumpRoomOrderAndRate(const ChunkBody& body, uint8_t version, Dumper& d)
{
    // The position of the room count depends on the header version. The indices follow the count
    // directly, and the frame rate comes after them.
    const uint32_t countWord = L::RoomOrderWord(version);
    if (!HasWord(body, countWord))
        return;
    const uint32_t count = Word(body, countWord);
    // The list starts one word after the count, and 3 rooms need 12 bytes there. The check runs in
    // 64 bits before the loop, so a damaged count can neither wrap the size nor drive the loop
    // past the chunk.
    if (!body.Contains((uint64_t{countWord} + 1) * 4, uint64_t{count} * 4)) {
        d.Damage(Format("the room order of %u rooms runs past the end of the chunk", count));
        return;
    }
    std::string rooms = "[";
    // Indices are printed as signed numbers, the form ReadRoomOrder takes from a manifest, so
    // 0xFFFFFFFF shows as -1.
    for (uint32_t i = 0; i < count; ++i)
        rooms += (i ? ", " : "") + std::to_string(int32_t(Word(body, countWord + 1 + i)));
    d.Field("roomOrder", rooms + "]");
    float rate = 0;
    // The word depends on the number of rooms as well as the version, which is why a damaged room
    // order has to return before this point.
    const uint32_t rateWord = L::FrameRateWord(version, count);
    // Read itself decides whether the line appears, so a header ending before the rate prints
    // none. Nine significant digits are enough to get the same float back, and the number after @
    // is the chunk's offset plus four bytes per word.
    if (version >= L::kFrameRateSince && body.Read(uint64_t{rateWord} * 4, rate))
        d.Field("frameRate", Format("%.9g @%u", rate, body.Offset() + rateWord * 4));
}

void DumpGeneralHeader(const ChunkBody& body, Dumper& d)
{
    // The first two bytes are the debugger switch and the header version. The version steers every
    // later choice in this function, so nothing is decoded when the bytes are missing.
    uint8_t bytes[2] = {};
    if (!body.Read(0, bytes)) {
        d.Damage("the header is too short for its version byte");
        return;
    }
    const uint8_t version = bytes[1];
    // The version and the format are kept in the Dumper, which the same walk hands to every chunk.
    // A chunk that comes before the header in the file is dumped with the values the Dumper
    // started with.
    d.version = version;
    // A header too short for the major version word counts as format 2, as does any major version
    // from 2 up. The word is compared as signed, so 1 and 0xFFFFFFFF (-1) both give false.
    d.format2 = !HasWord(body, L::kMajorVersionWord) || int32_t(Word(body, L::kMajorVersionWord)) >= 2;
    d.Field("debuggerDisabled", std::to_string(bytes[0]));
    d.Field("version", std::to_string(version));
    if (HasWord(body, L::kConfigNameWord))
        d.Field("configName", d.Text(Word(body, L::kConfigNameWord)));
    const std::pair<const char*, uint32_t> ids[] = {
        {"lastInstanceId", L::kLastInstanceIdWord}, {"lastTileId", L::kLastTileIdWord}, {"gameId", L::kGameIdWord}};
    // Each word is tested separately, so a header that stops between two ids still shows the ones
    // it holds.
    for (const auto& [name, word] : ids) {
        if (HasWord(body, word))
            d.Field(name, std::to_string(int32_t(Word(body, word))));
    }
    if (HasWord(body, L::kProjectNameWord))
        d.Field("projectName", d.Text(Word(body, L::kProjectNameWord)));
    if (HasWord(body, L::kMajorVersionWord))
        d.Field("majorVersion", std::to_string(int32_t(Word(body, L::kMajorVersionWord))));
    DumpWindowAndFeatures(body, version, d);
    DumpRoomOrderAndRate(body, version, d);
}

// Each list entry is the file offset of a record: a length word, the characters, then a zero byte.
// A bad record is reported and the loop goes on, so one fault does not hide the remaining strings.
void DumpStringTable(const ChunkBody& body, Dumper& d)
{
    uint32_t count = 0;
    if (!body.ListCount(count)) {
        d.Damage("the string count runs past the end of the chunk");
        return;
    }
    d.Field("count", std::to_string(count));
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        uint32_t length = 0;
        body.ListEntry(i, record);
        const std::string name = Format("[%u]", i);
        // Text references point at the characters, not at the length word before them, so this is
        // the offset given to d.Text. It is computed in 64 bits because a record near 4 GiB would
        // wrap.
        const uint64_t text = uint64_t{record} + kStringLengthSize;
        // The order of the tests matters: the length must be read before the range check uses it,
        // and the range must hold before the last byte is fetched through Base(). A length of 5
        // needs 6 bytes, the sixth being zero.
        if (record == 0)
            d.Field(name.c_str(), "empty");
        else if (!d.Image().Read(record, length) || !d.Image().Contains(text, uint64_t{length} + 1) ||
                 d.Image().Base()[text + length] != 0)
            d.Damage(Format("string %u at @%u is not a string inside the file", i, record));
        else
            d.Field(name.c_str(), d.Text(static_cast<uint32_t>(text)) + Format(" (%u bytes)", length));
    }
}

void DumpCodeList(const ChunkBody& body, Dumper& d)
{
    uint32_t count = 0;
    // The count is at the start and the entries follow the header. Both tests must pass before any
    // entry is read, because Word does not report a failed read.
    if (!body.Read(0, count) || !body.Contains(kCodeListHeaderSize, uint64_t{count} * 4)) {
        d.Damage("the code list's count runs past the end of the chunk");
        return;
    }
    std::string entries = "[";
    // Word 0 is the count, so entry i is in word 1 + i.
    for (uint32_t i = 0; i < count; ++i)
        entries += (i ? ", " : "") + std::to_string(int32_t(Word(body, 1 + i)));
    d.Field("count", std::to_string(count));
    d.Field("codeEntries", entries + "]");
}

// Only switches listed in kOptionFlagFields appear; unlike FlagNames, this prints no raw value
// beside the names.
std::string OptionFlagNames(uint64_t flags, bool newLayout)
{
    std::string names;
    for (const OptionFlagField& flag : kOptionFlagFields) {
        // A switch that has no word in the old layout is named only for the new one.
        if ((flags & OptionFlag_Bit(flag.flag)) && (newLayout || flag.oldWord != OptionsLayout::kNoOldWord))
            names += (names.empty() ? "" : ", ") + std::string(flag.name);
    }
    return "[" + names + "]";
}

// The switches as the old layout's words hold them (any non-zero word is on).
uint64_t OldOptionFlags(const ChunkBody& body)
{
    // The result has the same bit positions as the new layout's mask, so OptionFlagNames serves
    // both layouts. The kNoOldWord test comes first because that marker is not a word to read.
    uint64_t flags = 0;
    for (const OptionFlagField& flag : kOptionFlagFields) {
        if (flag.oldWord != OptionsLayout::kNoOldWord && Word(body, static_cast<uint32_t>(flag.oldWord)))
            flags |= OptionFlag_Bit(flag.flag);
    }
    return flags;
}

// The caller must have checked that the count word is inside the chunk; DumpOptions does so for
// all bytes before pairsByte. The pairs themselves are checked here, since their number comes from
// the file.
void DumpOptionPairs(const ChunkBody& body, uint32_t countWord, uint32_t pairsByte, Dumper& d)
{
    const uint32_t count = Word(body, countWord);
    d.Field("constantCount", std::to_string(count));
    if (!body.Contains(pairsByte, uint64_t{count} * OptionsLayout::kPairSize)) {
        d.Damage(Format("the %u constant pairs run past the end of the chunk", count));
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // A pair is two words, the name and then the value. With pairs starting at byte 80, pair 3
        // has its name in word 20 + 6 = 26 and its value in word 27.
        const uint32_t word = pairsByte / 4 + 2 * i;
        const std::string name = Format("constants[%u]", i);
        d.Field(name.c_str(), d.Text(Word(body, word)) + " = " + d.Text(Word(body, word + 1)));
    }
}

void DumpOptions(const ChunkBody& body, Dumper& d)
{
    namespace OL = OptionsLayout;
    // The sign of the first word tells the layouts apart, so it is read as signed: negative means
    // new, zero or more means old.
    int32_t first = 0;
    body.Read(0, first);
    const bool newLayout = first < 0;
    const uint32_t pairsByte = newLayout ? OL::kNewPairsByte : OL::kOldPairsByte;
    d.Field("layout", newLayout ? "new" : "old");
    if (newLayout && HasWord(body, OL::kNewVersionWord)) {
        const auto version = static_cast<int32_t>(Word(body, OL::kNewVersionWord));
        d.Field("layoutVersion", std::to_string(version));
        // Another layout version ends the dump of this chunk before any further word is decoded,
        // since the positions below are known for one version only. It is printed as a field, not
        // as damage.
        if (version != OL::kNewVersion) {
            d.Field("refused", Format("the runner reads only layout version %d", OL::kNewVersion));
            return;
        }
    }
    // This covers all fixed words up to the pairs. The reads of flags, values and the pair count
    // below make no checks of their own and depend on it.
    if (!body.Contains(0, pairsByte)) {
        d.Damage(Format("the chunk holds %u bytes, too few for its layout", body.Length()));
        return;
    }
    const uint64_t flags = newLayout ? uint64_t{Word(body, OL::kNewBitsHighWord)} << 32 | Word(body, OL::kNewBitsLowWord)
                                     : OldOptionFlags(body);
    d.Field("flags", OptionFlagNames(flags, newLayout));
    // One table drives both layouts and only the word index differs. The Text value is a string
    // reference and is resolved; the others are plain unsigned numbers.
    for (const OptionValueField& field : kOptionValueFields) {
        const uint32_t value = Word(body, newLayout ? field.newWord : field.oldWord);
        d.Field(field.name, field.value == OptionValue::Text ? d.Text(value) : std::to_string(value));
    }
    DumpOptionPairs(body, newLayout ? OL::kNewPairCountWord : OL::kOldPairCountWord, pairsByte, d);
}

// The caller must have checked the whole run of words. DumpLanguageTable does that for the entire
// table, so narrowing the word index to 32 bits loses nothing.
std::string TextList(const ChunkBody& body, uint64_t word, uint32_t count, Dumper& d)
{
    std::string list = "[";
    for (uint32_t i = 0; i < count; ++i)
        list += (i ? ", " : "") + d.Text(Word(body, static_cast<uint32_t>(word + i)));
    return list + "]";
}

void DumpLanguageTable(const ChunkBody& body, Dumper& d)
{
    namespace LL = LanguageLayout;
    if (!HasWord(body, LL::kEntryCountWord)) {
        d.Damage("the chunk is too short for its counts");
        return;
    }
    const auto languages = static_cast<int32_t>(Word(body, LL::kLanguageCountWord));
    const auto entries = static_cast<int32_t>(Word(body, LL::kEntryCountWord));
    d.Field("languageCount", std::to_string(languages));
    d.Field("entryCount", std::to_string(entries));
    // Zero or negative counts end the dump after the two count lines and are not reported as
    // damage. The test also makes the casts to unsigned below valid.
    if (languages < 1 || entries < 1)
        return;
    const auto e = static_cast<uint32_t>(entries);
    // Languages are numbered from 0, so the block at index "languages" is the first word past the
    // table. With 2 languages, the start of block 2 is the end of block 1, and times 4 it is the
    // size in bytes.
    if (!body.Contains(0, LL::BlockWord(e, static_cast<uint32_t>(languages)) * 4)) {
        d.Damage(Format("%d languages of %d entries run past the end of the chunk", languages, entries));
        return;
    }
    d.Field("entries", TextList(body, LL::kEntryNamesWord, e, d));
    for (uint32_t l = 0; l < static_cast<uint32_t>(languages); ++l) {
        // A block holds two texts of its own and then one text per entry, so its entry texts start
        // at block + 2.
        const uint64_t block = LL::BlockWord(e, l);
        const std::string name = Format("languages[%u]", l);
        d.Field(name.c_str(), d.Text(Word(body, static_cast<uint32_t>(block))) + " " +
                                  d.Text(Word(body, static_cast<uint32_t>(block + 1))) + " " +
                                  TextList(body, block + 2, e, d));
    }
}

void DumpChunk(const ChunkBody& body, Dumper& d, const CodeDump& code)
{
    // The heading shows where the chunk header starts, while body.Offset() is the position just
    // after it; hence the subtraction.
    const std::optional<ChunkTag> tag = ChunkTag_Find(body.Tag());
    d.Out() << ChunkTag_Text(body.Tag()).text << " at " << body.Offset() - kChunkHeaderSize << ", "
            << body.Length() << " bytes" << (tag ? "" : " (unknown tag)") << "\n";
    // An unknown tag has no record layout to follow, so its content is shown as bytes. An empty
    // chunk gets its heading line only, known or not, which spares the decoders a missing count.
    if (!tag || body.Length() == 0) {
        if (body.Length())
            d.Hex(body, 64);
        return;
    }
    // There is no default case, so a compiler that warns about unhandled enum values will point
    // here when a tag is added.
    switch (*tag) {
    case ChunkTag::GEN8:
    case ChunkTag::GEN7:
    case ChunkTag::GENL:
        return DumpGeneralHeader(body, d);
    case ChunkTag::STRG:
        return DumpStringTable(body, d);
    case ChunkTag::OPTN:
        return DumpOptions(body, d);
    case ChunkTag::LANG:
        return DumpLanguageTable(body, d);
    case ChunkTag::GLOB:
    case ChunkTag::KZEN:
        return DumpCodeList(body, d);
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
    case ChunkTag::TGIN:
    case ChunkTag::EMBI:
    case ChunkTag::SOND:
    case ChunkTag::AUDO:
    case ChunkTag::SHDR:
        return Dump_ResourceChunk(*tag, body, d);
    case ChunkTag::AGRP:
        return Dump_ResourceChunk(*tag, body, d);
    case ChunkTag::EXTN:
        return Dump_Extensions(body, d);
    case ChunkTag::CODE:
        return code.Code(body, d);
    case ChunkTag::VARI:
        return code.Variables(body, d);
    case ChunkTag::FUNC:
        return code.Functions(body, d);
    // Records not decoded yet: shown as bytes.
    case ChunkTag::DAFL:
    case ChunkTag::HELP:
    case ChunkTag::PSPS:
    case ChunkTag::STAT:
    case ChunkTag::RASP:
        return d.Hex(body, 64);
    }
}

} // namespace

bool Pack_Dump(std::vector<uint8_t>& file, std::ostream& out)
{
    const GameImage image(file.data(), file.size());
    Dumper d(image, out);
    uint32_t tag = 0;
    image.Read(0, tag);
    out << "file: " << file.size() << " bytes, tag " << Quoted(ChunkTag_Text(tag).text) << "\n";
    // A wrong length word is reported, and the chunks are shown all the same.
    ChunkWalker walker(image, false);
    // The fault is copied now because the walk may replace it, and the copy is compared with it
    // afterwards. A null fault becomes an empty text, as a std::string cannot be built from null.
    const std::string lengthFault = walker.Fault() ? walker.Fault() : "";
    if (lengthFault.empty())
        out << "FORM length " << walker.LengthWord() << "\n";
    else
        out << "damaged: " << lengthFault << "\n";
    // One CodeDump is built from the whole image and shared by the code, variable and function
    // chunks.
    const CodeDump code(image);
    ChunkBody body;
    while (walker.Next(body))
        DumpChunk(body, d, code);
    // A fault still equal to the length fault was printed above, so only one found during the walk
    // is added here.
    if (walker.Fault() && walker.Fault() != lengthFault)
        out << "damaged: " << walker.Fault() << "\n";
    // Damage inside a chunk is recorded by the Dumper and damage to the container by the walker;
    // either one makes the result false.
    return d.Sound() && !walker.Fault();
}
