// Dumping the resource records. Every read is checked; a record that leaves the
// file is reported as damage and the dump goes on with the next one.
#include "PackResourceDump.h"

#include "CObjectType.h"
#include "GameDataLayout.h"
#include "SkeletonScramble.h"

#include <cstdlib>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <vector>

using OrderedJson = nlohmann::ordered_json;

namespace {

namespace OL = ObjectRecordLayout;
namespace EL = EventRecordLayout;

std::string Bool(bool value)
{
    return value ? "true" : "false";
}

// The shortest decimal text that reads back as the same float.
std::string Real(float value)
{
    // Nine significant digits are enough to tell any two floats apart, so six, seven and eight are
    // tried first and nine is the fallback. 0.1f gives "0.1" at once; a third fails at 0.333333
    // and 0.3333333 and gives "0.33333334". A NaN equals nothing, itself included, so it falls
    // through to the last line.
    for (int digits = 6; digits < 9; ++digits) {
        const std::string text = Format("%.*g", digits, static_cast<double>(value));
        if (std::strtof(text.c_str(), nullptr) == value)
            return text;
    }
    return Format("%.9g", static_cast<double>(value));
}

// A float as a JSON number, printed as its shortest decimal text.
double Num(float value)
{
    // Going through the text keeps float noise out of the JSON. Widening 0.1f straight to double
    // would print 0.10000000149011612, while parsing "0.1" gives the double that prints as 0.1.
    return std::strtod(Real(value).c_str(), nullptr);
}

// Builds the field path of a record, so that Key(3, "name") is "[3].name". Callers pass c_str() of
// the temporary, which lives until the end of the full expression that calls Field.
std::string Key(uint32_t i, const char* field)
{
    return "[" + std::to_string(i) + "]." + field;
}

// A JSON text of an image text (null for none); damage is remembered.
OrderedJson TextValue(Dumper& d, uint32_t reference)
{
    const char* text = nullptr;
    // Text failing and Text giving a null pointer are two cases: the first is damage, the second a
    // reference to no text. Both come back as JSON null, so the damage message is what tells them
    // apart.
    if (!d.Image().Text(reference, text)) {
        d.Damage(Format("a text reference @%u leaves the file", reference));
        return nullptr;
    }
    return text ? OrderedJson(std::string(text)) : OrderedJson(nullptr);
}

std::string Compact(const OrderedJson& value)
{
    // Indent -1 keeps the value on one line, and the false leaves UTF-8 characters unescaped. The
    // replace handler matters because the texts are raw bytes from the file: with the default
    // handler, dump throws on invalid UTF-8 and the whole dump would end there.
    return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

// The offsets of a list {count, offsets} at an offset (0: none); false when it leaves the file.
bool ListAt(const GameImage& image, uint32_t offset, std::vector<uint32_t>& entries)
{
    // Clearing first lets a caller reuse one vector for several lists, as LayerRecord does, and
    // leaves it empty when the answer is false or the offset is 0.
    entries.clear();
    if (offset == 0)
        return true;
    uint32_t count = 0;
    // The sums and products are made in 64 bits. A count of 0x40000000 times 4 would wrap to 0 in
    // 32 bits and pass the check. Since the whole table is proved to be inside the file here, the
    // loop below reads without testing, and a damaged count cannot make the vector grow past what
    // the file holds.
    if (!image.Read(offset, count) || !image.Contains(uint64_t{offset} + 4, uint64_t{count} * 4))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        image.Read(uint64_t{offset} + 4 + uint64_t{i} * 4, entry);
        // Entries are passed on as they stand, zeros included; what a zero offset means is left to
        // the caller.
        entries.push_back(entry);
    }
    return true;
}

void DumpEntries(const ChunkBody& body, Dumper& d)
{
    // An entry is eleven 16-bit numbers, 22 bytes, read in one go so that a record cut off by the
    // end of the file gives no half-filled region. Fail leaves the report to Dump_EachRecord,
    // which tests Ok after each record.
    Dump_EachRecord(body, d, [&](uint32_t i, RecordReader& r) {
        int16_t f[11] = {};
        if (!r.Image().Read(r.Record(), f)) {
            r.Fail();
            return;
        }
        d.Field(Key(i, "region").c_str(),
                Format("x %d, y %d, width %d, height %d, xOffset %d, yOffset %d, targetWidth %d, targetHeight %d, "
                       "frameWidth %d, frameHeight %d",
                       f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9]) +
                    Format(", page %d", f[10]));
    });
}

// A PNG's size from its header chunk, or "not a PNG image".
std::string PngSize(const GameImage& image, uint32_t offset)
{
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The RAW form is tested first and needs 16 bytes: the tag and three words. The words are
    // copied out with memcpy, as the offset comes from the file and need not be aligned. With
    // fewer than 16 bytes left, At gives null and the PNG test below answers instead.
    if (const uint8_t* raw = image.At(offset, 16); raw && std::memcmp(raw, "RAW ", 4) == 0) {
        uint32_t words[3] = {};
        std::memcpy(words, raw + 4, sizeof words);
        return Format("RAW %u x %u, %s texels", words[0], words[1], words[2] == 1 ? "16-bit" : "32-bit");
    }
    // 24 bytes reach just past the size: 8 of signature, 4 of chunk length, 4 of "IHDR", then
    // width at 16 and height at 20. PNG requires IHDR to be the first chunk, so these places are
    // fixed.
    const uint8_t* bytes = image.At(offset, 24);
    if (!bytes || std::memcmp(bytes, signature, 8) != 0 || std::memcmp(bytes + 12, "IHDR", 4) != 0)
        return "not a PNG image";
    // PNG numbers are big-endian, unlike the words copied as they are elsewhere, so they are put
    // together byte by byte: 00 00 04 00 is 1024. The casts come before the shifts so that a top
    // byte of 0x80 or more does not shift into the sign of an int.
    auto big = [&](int at) { return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3]; };
    return Format("PNG %u x %u", big(16), big(20));
}

void DumpPages(const ChunkBody& body, Dumper& d)
{
    Dump_EachRecord(body, d, [&](uint32_t i, RecordReader& r) {
        d.Field(Key(i, "flags").c_str(), std::to_string(r.Word<uint32_t>(0)));
        if (d.format2)
            d.Field(Key(i, "extra").c_str(), std::to_string(r.Word<uint32_t>(1)));
        // Format 2 has one more word between the flags and the image offset, which moves the
        // offset from word 1 to word 2. It is followed only if the words were read in full.
        const uint32_t image = r.Word<uint32_t>(d.format2 ? 2 : 1);
        if (r.Ok())
            d.Field(Key(i, "image").c_str(), PngSize(d.Image(), image) + Format(" @%u", image));
    });
}

std::string Entry(uint32_t offset)
{
    return offset ? Format("entry @%u", offset) : "none";
}

// A count word and its words, as "[a, b, c]"; damage when they leave the file.
std::string WordList(const GameImage& image, uint32_t offset, Dumper& d)
{
    if (offset == 0)
        return "none";
    uint32_t count = 0;
    // The whole list is checked even though no more than kEntriesShown words are printed, so
    // damage in a long list is still reported. A longer list ends in ", ...]".
    if (!image.Read(offset, count) || !image.Contains(uint64_t{offset} + 4, uint64_t{count} * 4)) {
        d.Damage(Format("a list @%u leaves the file", offset));
        return "?";
    }
    std::string text = "[";
    for (uint32_t i = 0; i < count && i < Dumper::kEntriesShown; ++i) {
        uint32_t word = 0;
        image.Read(offset + 4 + uint64_t{i} * 4, word);
        text += (i ? ", " : "") + std::to_string(word);
    }
    return text + (count > Dumper::kEntriesShown ? ", ...]" : "]");
}

// "TGIN" and "EMBI": a version, a count, then offsets to group records or
// (name, entry) pairs.
void DumpVersioned(const ChunkBody& body, Dumper& d, uint32_t pairWords,
                   const std::function<void(uint32_t, uint64_t)>& entry)
{
    uint32_t version = 0, count = 0;
    // The table begins at byte 8 of the chunk body, after version and count, and is checked as a
    // whole. The callbacks can therefore read their entry without testing the result, provided
    // that they read no more than pairWords words.
    if (!body.Read(0, version) || !body.Read(4, count) || !body.Contains(8, uint64_t{count} * pairWords * 4)) {
        d.Damage("the table runs past the end of the chunk");
        return;
    }
    d.Field("version", std::to_string(version));
    d.Field("count", std::to_string(count));
    // The callback gets an offset within the chunk body, not within the file. With two words per
    // entry, entry 3 starts at 8 + 3 * 8 = 32.
    for (uint32_t i = 0; i < count && i < Dumper::kEntriesShown; ++i)
        entry(i, 8 + uint64_t{i} * pairWords * 4);
}

void DumpTextureGroups(const ChunkBody& body, Dumper& d)
{
    // The order is that of the words in the group record: word 0 is the name and words 1 to 5 are
    // the offsets of these lists, so kLists[k] goes with words[k + 1].
    static const char* const kLists[] = {"textures", "sprites", "skeletonSprites", "fonts", "tileSets"};
    DumpVersioned(body, d, 1, [&](uint32_t i, uint64_t at) {
        uint32_t record = 0;
        body.Read(at, record);
        uint32_t words[6] = {};
        // The table entry was read through the chunk body, but the value found there is an offset
        // in the whole file, so it is checked and read through the image. Only when all 24 bytes
        // are inside is the record copied from Base().
        if (!d.Image().Contains(record, sizeof words)) {
            d.Damage(Format("group %u @%u leaves the file", i, record));
            return;
        }
        std::memcpy(words, d.Image().Base() + record, sizeof words);
        d.Field(Key(i, "name").c_str(), d.Text(words[0]));
        for (int k = 0; k < 5; ++k)
            d.Field(Key(i, kLists[k]).c_str(), WordList(d.Image(), words[k + 1], d));
    });
}

void DumpEmbeddedImages(const ChunkBody& body, Dumper& d)
{
    // Here the pair itself stands in the table, with no record behind an offset: the name
    // reference first and the texture-page entry 4 bytes later.
    DumpVersioned(body, d, 2, [&](uint32_t i, uint64_t at) {
        uint32_t name = 0, entry = 0;
        body.Read(at, name);
        body.Read(at + 4, entry);
        d.Field(Key(i, "name").c_str(), d.Text(name));
        d.Field(Key(i, "entry").c_str(), Entry(entry));
    });
}

// A skeleton block: its format, the two texts unscrambled (as JSON strings) and
// each page's size; a block that leaves the file stops where it does.
void DumpSkeleton(uint32_t i, RecordReader& r, uint32_t word, Dumper& d)
{
    const int32_t format = r.Word(word);
    const uint32_t json = r.Word<uint32_t>(word + 1);
    const uint32_t atlas = r.Word<uint32_t>(word + 2);
    d.Field(Key(i, "skeleton.format").c_str(), std::to_string(format));
    // The layout is known for formats 0, 1 and 2 alone. Any other value stops here, before a
    // length or count is taken from words that may mean something else.
    if (format < 0 || format > 2) {
        d.Field(Key(i, "skeleton").c_str(), "format not supported; not decoded");
        return;
    }
    const bool single = format < 2;
    // Formats 0 and 1 hold one page, whose width, height and size stand in the header, making six
    // words. Format 2 has four, the last being a page count. With the block at word 20, the texts
    // thus begin 26 * 4 = 104 bytes into the record for the first two formats and 24 * 4 = 96 for
    // the third.
    uint64_t at = r.Record() + uint64_t{word + (single ? 6u : 4u)} * 4;
    const ImageView& image = r.Image();
    // Each successful call moves the shared position past the text it read. The JSON text must
    // therefore be read before the atlas, and both before the pages. A failed call leaves the
    // position alone and makes the function return.
    const auto text = [&](const char* name, uint32_t length) {
        const uint8_t* bytes = image.At(at, length);
        if (!bytes) {
            d.Field(Key(i, name).c_str(), "leaves the file");
            return false;
        }
        // Skeleton_Scramble rewrites the bytes it is given, so it works on a copy and the loaded
        // image stays as it was read.
        std::string plain(reinterpret_cast<const char*>(bytes), length);
        Skeleton_Scramble(reinterpret_cast<uint8_t*>(plain.data()), plain.size());
        d.Field(Key(i, name).c_str(), Compact(OrderedJson(plain)));
        at += length;
        return true;
    };
    if (!text("skeleton.json", json) || !text("skeleton.atlas", atlas))
        return;
    const uint32_t pages = single ? 1u : r.Word<uint32_t>(word + 3);
    d.Field(Key(i, "skeleton.pages").c_str(), std::to_string(pages));
    // The page count comes unchecked from the file, but the loop is bounded all the same: in
    // format 2 each round moves on by at least the 12 bytes of a page header and returns at the
    // first page that does not fit.
    for (uint32_t p = 0; p < pages; ++p) {
        uint32_t width = 0, height = 0, size = 0;
        // The lone page of formats 0 and 1 is described in the block header, so the position
        // already points at its bytes. In format 2 each page has width, height and size in front
        // of its bytes, and the position must step over these before the size is checked.
        if (single) {
            width = r.Word<uint32_t>(word + 3);
            height = r.Word<uint32_t>(word + 4);
            size = r.Word<uint32_t>(word + 5);
        } else if (!image.Read(at, width) || !image.Read(at + 4, height) || !image.Read(at + 8, size)) {
            d.Field(Key(i, "skeleton.pages").c_str(), "leaves the file");
            return;
        } else {
            at += 12;
        }
        if (!image.Contains(at, size)) {
            d.Field(Key(i, "skeleton.pages").c_str(), "leaves the file");
            return;
        }
        d.Field((Key(i, "skeleton.pages") + Format("[%u]", p)).c_str(),
                Format("%u x %u, %u bytes @%llu", width, height, size, static_cast<unsigned long long>(at)));
        at += size;
    }
}

void DumpSprite(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace SL = SpriteLayout;
    static const char* const collisions[] = {"box", "precise", "rotated"};
    // Texts are printed as JSON values, so a missing name appears as a bare null, while a sprite
    // that is really called null appears in quotes. Line breaks in a name are escaped and cannot
    // break up the output.
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(SL::kNameWord))));
    d.Field(Key(i, "size").c_str(), Format("%d x %d", r.Word(SL::kWidthWord), r.Word(SL::kHeightWord)));
    d.Field(Key(i, "bbox").c_str(), Format("[%d, %d, %d, %d]", r.Word(SL::kBBoxLeftWord), r.Word(SL::kBBoxTopWord),
                                           r.Word(SL::kBBoxRightWord), r.Word(SL::kBBoxBottomWord)));
    d.Field(Key(i, "bboxMode").c_str(), std::to_string(r.Word(SL::kBBoxModeWord)));
    const int32_t collision = r.Word(SL::kCollisionKindWord);
    d.Field(Key(i, "collision").c_str(), collision >= 0 && collision < 3 ? collisions[collision] : std::to_string(collision));
    d.Field(Key(i, "transparent").c_str(), Bool(r.Flag(SL::kTransparentWord)));
    d.Field(Key(i, "smooth").c_str(), Bool(r.Flag(SL::kSmoothWord)));
    d.Field(Key(i, "preload").c_str(), Bool(r.Flag(SL::kPreloadWord)));
    d.Field(Key(i, "xOrigin").c_str(), std::to_string(r.Word(SL::kOriginXWord)));
    d.Field(Key(i, "yOrigin").c_str(), std::to_string(r.Word(SL::kOriginYWord)));
    // This word is either the frame count or kVersionedMark. The mark says that a kind and a
    // longer header follow, and then the real payload starts further on; the variable word keeps
    // track of where.
    int32_t frames = r.Word(SL::kFrameCountWord);
    uint32_t word = SL::kPlainPayloadWord;
    if (frames == SL::kVersionedMark) {
        const int32_t kind = r.Word(SL::kKindWord);
        d.Field(Key(i, "kind").c_str(), std::to_string(kind));
        word = SL::kVersionedPayloadWord;
        // Format 2 puts the playback speed and its type before the payload, so the start moves
        // once more. The skeleton and bitmap branches below both depend on this having been
        // settled.
        if (d.format2) {
            d.Field(Key(i, "playbackSpeed").c_str(), Real(r.Float(SL::kPlaybackSpeedWord)));
            d.Field(Key(i, "speedType").c_str(), std::to_string(r.Word(SL::kSpeedTypeWord)));
            word = SL::kVersionedFormat2PayloadWord;
        }
        if (kind == 2) {
            DumpSkeleton(i, r, word, d);
            return;
        }
        if (kind != 0) {
            d.Field(Key(i, "payload").c_str(), Format("not a bitmap sprite; not decoded @%u", uint32_t(r.Record() + word * 4)));
            return;
        }
        // The mark is not a count. Setting 0 makes the next test take the count from the first
        // payload word in format 2.
        frames = 0;
    }
    // The increment steps over the count, leaving word at the first frame offset, which is what
    // the Holds check and the loop below expect.
    if (d.format2 && frames == 0)
        frames = r.Word(word++);
    d.Field(Key(i, "frames").c_str(), std::to_string(frames));
    // The sign is tested before the cast, since -1 as unsigned would be a count of over four
    // billion. Without a valid frame table the place of the masks is unknown too, so the record
    // ends here.
    if (frames < 0 || !r.Holds(word, uint32_t(frames), 4))
        return;
    for (int32_t f = 0; f < frames; ++f)
        d.Field((Key(i, "frames") + Format("[%d]", f)).c_str(), Entry(r.Word<uint32_t>(word + uint32_t(f))));
    // The mask count comes right after the frame offsets and the mask bytes one word later. With
    // three frames starting at word 20, the count is word 23 and the masks begin at word 24.
    word += uint32_t(frames);
    const int32_t masks = r.Word(word);
    // The size of one mask is not stored in the record but worked out from the sprite's width and
    // height, so a wrong size there also shows up as masks that do not fit.
    const uint64_t bytes = SpriteLayout::MaskBytes(r.Word(SL::kWidthWord), r.Word(SL::kHeightWord));
    d.Field(Key(i, "masks").c_str(), std::to_string(masks));
    if (masks > 0 && r.Holds(word + 1, uint64_t(masks), bytes))
        d.Field(Key(i, "maskBytes").c_str(), Format("%llu each @%u", static_cast<unsigned long long>(bytes),
                                                    uint32_t(r.Record() + (word + 1) * 4)));
}

void DumpBackground(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace BL = BackgroundLayout;
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(BL::kNameWord))));
    d.Field(Key(i, "transparent").c_str(), Bool(r.Flag(BL::kTransparentWord)));
    d.Field(Key(i, "smooth").c_str(), Bool(r.Flag(BL::kSmoothWord)));
    d.Field(Key(i, "preload").c_str(), Bool(r.Flag(BL::kPreloadWord)));
    d.Field(Key(i, "image").c_str(), Entry(r.Word<uint32_t>(BL::kEntryWord)));
    // The format is tested first because the record of an older file need not reach as far as the
    // version word. Reading it there would take bytes of whatever follows, or mark a good record
    // as failed at the end of the file.
    if (!d.format2 || r.Word(BL::kTileSetVersionWord) < BL::kTileSetSince)
        return;
    OrderedJson tiles;
    tiles["tileWidth"] = r.Word(BL::kTileWidthWord);
    tiles["tileHeight"] = r.Word(BL::kTileHeightWord);
    tiles["borderX"] = r.Word(BL::kBorderXWord);
    tiles["borderY"] = r.Word(BL::kBorderYWord);
    tiles["columns"] = r.Word(BL::kColumnsWord);
    const int32_t perTile = r.Word(BL::kFramesPerTileWord);
    const int32_t count = r.Word(BL::kTileCountWord);
    tiles["framesPerTile"] = perTile;
    tiles["tileCount"] = count;
    // The high word is widened before the shift, as shifting a 32-bit value by 32 is undefined.
    // High 0 and low 33333 give 33333; high 1 and low 0 give 4294967296.
    tiles["frameTime"] = int64_t(uint64_t{r.Word<uint32_t>(BL::kFrameTimeHighWord)} << 32 | r.Word<uint32_t>(BL::kFrameTimeLowWord));
    OrderedJson frames = OrderedJson::array();
    // Both factors are known to be non-negative before they are cast, and the product of two
    // 31-bit numbers fits in 64 bits. If the table does not fit in the file, the tile set is still
    // shown, with an empty list of frames.
    if (perTile >= 0 && count >= 0 && r.Holds(BL::kFrameTableWord, uint64_t(perTile) * uint64_t(count), 4)) {
        for (uint64_t f = 0; f < uint64_t(perTile) * uint64_t(count); ++f)
            frames.push_back(r.Word<uint32_t>(BL::kFrameTableWord + f));
    }
    tiles["frames"] = frames;
    d.Field(Key(i, "tileSet").c_str(), Compact(tiles));
}

void DumpPath(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace PL = PathLayout;
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(PL::kNameWord))));
    const int32_t kind = r.Word(PL::kKindWord);
    d.Field(Key(i, "kind").c_str(), kind == 1 ? "smooth" : kind == 0 ? "straight" : std::to_string(kind));
    d.Field(Key(i, "closed").c_str(), Bool(r.Flag(PL::kClosedWord)));
    d.Field(Key(i, "precision").c_str(), std::to_string(r.Word(PL::kPrecisionWord)));
    const uint32_t count = r.Word<uint32_t>(PL::kPointCountWord);
    std::string points = "[";
    if (r.Holds(PL::kPointsWord, count, PL::kPointSize)) {
        for (uint32_t p = 0; p < count; ++p) {
            // A point is three floats, so point p starts 3 * p words after the first: point 2 is
            // words 6 to 8 of the table. The step of 3 here and kPointSize in the check above
            // describe the same layout and have to change together.
            const uint64_t at = PL::kPointsWord + uint64_t{p} * 3;
            points += (p ? ", [" : "[") + Real(r.Float(at)) + ", " + Real(r.Float(at + 1)) + ", " + Real(r.Float(at + 2)) + "]";
        }
    }
    d.Field(Key(i, "points").c_str(), points + "]");
}

void DumpSound(uint32_t i, RecordReader& r, Dumper& d)
{
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(0))));
    d.Field(Key(i, "flags").c_str(), std::to_string(r.Word(1)));
    d.Field(Key(i, "type").c_str(), Compact(TextValue(d, r.Word<uint32_t>(2))));
    d.Field(Key(i, "file").c_str(), Compact(TextValue(d, r.Word<uint32_t>(3))));
    d.Field(Key(i, "effects").c_str(), std::to_string(r.Word(4)));
    d.Field(Key(i, "volume").c_str(), Real(r.Float(5)));
    d.Field(Key(i, "pitch").c_str(), Real(r.Float(6)));
    d.Field(Key(i, "group").c_str(), std::to_string(r.Word(7)));
    d.Field(Key(i, "wave").c_str(), std::to_string(r.Word(8)));
}

void DumpAudioGroup(uint32_t i, RecordReader& r, Dumper& d)
{
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(0))));
}

void DumpShader(uint32_t i, RecordReader& r, Dumper& d)
{
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(0))));
    // The top bit is masked off and not shown, so 0x80000002 prints as 2.
    d.Field(Key(i, "kind").c_str(), std::to_string(r.Word<uint32_t>(1) & 0x7FFFFFFFu));
    static const char* const kSources[8] = {"vertex", "fragment", "vertex2", "fragment2",
                                            "vertex3", "fragment3", "vertexRecord", "fragmentRecord"};
    for (uint32_t w = 0; w < 8; ++w) {
        // The eight source offsets are words 2 to 9, in the order of kSources, which places the
        // attribute count at word 10 and the attribute names from word 11 on.
        const uint32_t offset = r.Word<uint32_t>(2 + w);
        d.Field(Key(i, kSources[w]).c_str(), offset ? Compact(TextValue(d, offset)) : "null");
    }
    const uint32_t count = r.Word<uint32_t>(10);
    std::string names = "[";
    // The count is not checked beforehand. The limit of 256 keeps a damaged one from running for
    // billions of rounds; names past it are not listed.
    for (uint32_t a = 0; a < count && a < 256; ++a)
        names += (a ? ", " : "") + Compact(TextValue(d, r.Word<uint32_t>(11 + a)));
    d.Field(Key(i, "attributes").c_str(), names + "]");
}

// The wave blobs: each a 32-bit length and the bytes of a WAV or Ogg file.
void DumpWaves(const ChunkBody& body, Dumper& d)
{
    Dump_EachRecord(body, d, [&](uint32_t i, RecordReader& r) {
        const uint32_t size = r.Word<uint32_t>(0);
        // At covers the entire blob, so a length that runs off the end fails the record. The
        // comparisons below need the size tests in front of them as well: a blob shorter than 12
        // bytes may lie at the very end of the file, where reading "WAVE" at byte 8 would leave
        // it.
        const uint8_t* bytes = r.Image().At(uint64_t{r.Record()} + 4, size);
        if (!bytes) {
            r.Fail();
            return;
        }
        const bool wav = size >= 12 && std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WAVE", 4) == 0;
        const bool ogg = size >= 4 && std::memcmp(bytes, "OggS", 4) == 0;
        d.Field(Key(i, "bytes").c_str(), std::to_string(size) + (wav ? " WAV" : ogg ? " Ogg" : ""));
    });
}

void DumpScript(uint32_t i, RecordReader& r, Dumper& d)
{
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(ScriptLayout::kNameWord))));
    d.Field(Key(i, "code").c_str(), std::to_string(r.Word(ScriptLayout::kCodeWord)));
}

// A glyph is eight 16-bit numbers, the last of which counts the kerning pairs that follow at byte
// 16, 4 bytes each. The flag is cleared on failure and not touched on success, so the caller has
// to set it to true for every glyph.
OrderedJson Glyph(const GameImage& image, uint32_t offset, bool& sound)
{
    uint16_t f[8] = {};
    if (offset == 0 || !image.Read(offset, f) || !image.Contains(uint64_t{offset} + 16, uint64_t{f[7]} * 4)) {
        sound = false;
        return nullptr;
    }
    OrderedJson glyph;
    glyph["code"] = f[0];
    glyph["x"] = f[1];
    glyph["y"] = f[2];
    // The numbers are read as unsigned, then the ones from width to offset are turned back into
    // signed values: 0xFFFF becomes -1. The code and the position in the sheet stay unsigned.
    glyph["width"] = int16_t(f[3]);
    glyph["height"] = int16_t(f[4]);
    glyph["shift"] = int16_t(f[5]);
    glyph["offset"] = int16_t(f[6]);
    OrderedJson kerning = OrderedJson::array();
    for (uint32_t k = 0; k < f[7]; ++k) {
        uint16_t pair[2] = {};
        image.Read(uint64_t{offset} + 16 + k * 4, pair);
        // Two numbers in braces make a JSON array, so a pair appears as [code, amount]. The amount
        // is signed, as kerning usually draws glyphs closer together.
        kerning.push_back({pair[0], int16_t(pair[1])});
    }
    glyph["kerning"] = kerning;
    return glyph;
}

void DumpFont(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace FL = FontLayout;
    const bool newer = d.version >= FL::kAscenderSince;
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(FL::kNameWord))));
    d.Field(Key(i, "face").c_str(), Compact(TextValue(d, r.Word<uint32_t>(FL::kFaceWord))));
    const int32_t size = r.Word(FL::kSizeWord);
    // From kAscenderSince on, the size word may hold a negated float in place of an integer. The
    // sign bit of a negative float makes the word negative as an integer too, which is how the two
    // are told apart: 0xC1480000 is -12.5f and prints as 12.5, while a plain 12 prints as 12.
    d.Field(Key(i, "size").c_str(), newer && size < 0 ? Real(-r.Float(FL::kSizeWord)) : std::to_string(size));
    d.Field(Key(i, "bold").c_str(), Bool(r.Flag(FL::kBoldWord)));
    d.Field(Key(i, "italic").c_str(), Bool(r.Flag(FL::kItalicWord)));
    // Three values share this word: the first character in the low 16 bits, the charset in the
    // next 8 and antialias plus one in the top 8, so that zero can mean unset. 0x02010020 gives
    // first 32, charset 1 and antialias 1.
    const uint32_t range = r.Word<uint32_t>(FL::kRangeWord);
    d.Field(Key(i, "first").c_str(), std::to_string(range & 0xFFFF));
    d.Field(Key(i, "charset").c_str(), std::to_string(range >> 16 & 0xFF));
    d.Field(Key(i, "antialias").c_str(), range >> 24 ? std::to_string(int32_t(range >> 24) - 1) : "unset");
    d.Field(Key(i, "last").c_str(), std::to_string(r.Word(FL::kLastWord)));
    d.Field(Key(i, "image").c_str(), Entry(r.Word<uint32_t>(FL::kEntryWord)));
    d.Field(Key(i, "xScale").c_str(), Real(r.Float(FL::kXScaleWord)));
    d.Field(Key(i, "yScale").c_str(), Real(r.Float(FL::kYScaleWord)));
    if (newer)
        d.Field(Key(i, "ascender").c_str(), std::to_string(r.Word(FL::kAscenderWord)));
    // The ascender word pushes the glyph count along in newer files, so its place depends on the
    // version; the glyph offsets start at the word after it.
    const uint32_t countWord = FL::GlyphCountWord(d.version);
    const uint32_t count = r.Word<uint32_t>(countWord);
    d.Field(Key(i, "glyphs").c_str(), std::to_string(count));
    if (!r.Holds(countWord + 1, count, 4))
        return;
    for (uint32_t g = 0; g < count; ++g) {
        bool sound = true;
        const OrderedJson glyph = Glyph(d.Image(), r.Word<uint32_t>(countWord + 1 + g), sound);
        // A bad glyph is reported and shown as null, and the loop goes on, so the numbers of the
        // glyphs after it still match their places in the table.
        if (!sound)
            d.Damage(Format("glyph %u of font %u leaves the file", g, i));
        d.Field((Key(i, "glyphs") + Format("[%u]", g)).c_str(), Compact(glyph));
    }
}

// The code of an event record (null without an action); damage is remembered.
OrderedJson EventCode(Dumper& d, uint32_t record)
{
    // Follows two steps, from the event record to its first action and from there to the code
    // index; further actions are not looked at. DumpTimeLine and DumpObject both use it, and both
    // keep a zero record offset away from it, as 0 would be read like any other place in the file.
    RecordReader event(d.Image(), record);
    const uint32_t actions = event.Word<uint32_t>(EL::kActionCountWord);
    const uint32_t first = event.Word<uint32_t>(EL::kFirstActionWord);
    if (!event.Ok()) {
        d.Damage(Format("the event record @%u leaves the file", record));
        return nullptr;
    }
    // No actions is a normal state and gives null without a damage report. The test has to come
    // after the Ok check, since the two words mean nothing if they could not be read.
    if (actions == 0 || first == 0)
        return nullptr;
    RecordReader action(d.Image(), first);
    const int32_t code = action.Word(EL::kActionCodeWord);
    if (!action.Ok())
        d.Damage(Format("the action record @%u leaves the file", first));
    return code;
}

void DumpTimeLine(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace TL = TimeLineLayout;
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(TL::kNameWord))));
    const uint32_t count = r.Word<uint32_t>(TL::kMomentCountWord);
    d.Field(Key(i, "moments").c_str(), std::to_string(count));
    if (!r.Holds(TL::kMomentsWord, count, TL::kMomentSize))
        return;
    for (uint32_t m = 0; m < count; ++m) {
        // A moment is two words, the step and then the offset of its event record, so moment 4
        // takes words 8 and 9 of the table. An offset of 0 means no event and gives a null code.
        const uint32_t event = r.Word<uint32_t>(TL::kMomentsWord + uint64_t{m} * 2 + 1);
        OrderedJson moment;
        moment["step"] = r.Word(TL::kMomentsWord + uint64_t{m} * 2);
        moment["code"] = event ? EventCode(d, event) : OrderedJson(nullptr);
        d.Field((Key(i, "moments") + Format("[%u]", m)).c_str(), Compact(moment));
    }
}

// Physics (data version 6 on); answers the word the event lists start at.
uint64_t DumpObjectPhysics(uint32_t i, RecordReader& r, Dumper& d)
{
    // Records from before the physics fields have their event lists at a fixed word. Nothing is
    // shown for them, and the caller goes on from that word.
    if (d.version < OL::kPhysicsSince)
        return OL::kOldEventTypesWord;
    OrderedJson physics;
    physics["enabled"] = r.Flag(OL::kPhysicsWord);
    physics["sensor"] = r.Flag(OL::kSensorWord);
    physics["shape"] = r.Word(OL::kShapeWord);
    physics["density"] = Num(r.Float(OL::kDensityWord));
    physics["restitution"] = Num(r.Float(OL::kRestitutionWord));
    physics["group"] = r.Word(OL::kGroupWord);
    physics["linearDamping"] = Num(r.Float(OL::kLinearDampingWord));
    physics["angularDamping"] = Num(r.Float(OL::kAngularDampingWord));
    if (d.version >= OL::kFrictionSince) {
        physics["friction"] = Num(r.Float(OL::kFrictionWord));
        physics["awake"] = r.Flag(OL::kAwakeWord);
        physics["kinematic"] = r.Flag(OL::kKinematicWord);
    }
    const uint32_t count = r.Word<uint32_t>(OL::kPointCountWord);
    // Where the points begin depends on the version, because the friction, awake and kinematic
    // words were added before them.
    const uint32_t pointsWord = OL::PointsWord(d.version);
    OrderedJson points = OrderedJson::array();
    if (r.Holds(pointsWord, count, OL::kPointSize)) {
        for (uint32_t p = 0; p < count; ++p)
            points.push_back({Num(r.Float(pointsWord + uint64_t{p} * 2)), Num(r.Float(pointsWord + uint64_t{p} * 2 + 1))});
    }
    physics["points"] = points;
    d.Field(Key(i, "physics").c_str(), Compact(physics));
    // The event lists start right behind the points, two words each: four points move the start by
    // 8. The sum is made in 64 bits, so a damaged count leads to a word far outside the file, and
    // not back into the record by wrapping.
    return pointsWord + uint64_t{count} * 2;
}

void DumpObject(uint32_t i, RecordReader& r, Dumper& d)
{
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(OL::kNameWord))));
    d.Field(Key(i, "sprite").c_str(), std::to_string(OL::SpriteIndex(r.Word<uint32_t>(OL::kSpriteWord))));
    d.Field(Key(i, "visible").c_str(), Bool(r.Flag(OL::kVisibleWord)));
    d.Field(Key(i, "solid").c_str(), Bool(r.Flag(OL::kSolidWord)));
    d.Field(Key(i, "depth").c_str(), std::to_string(r.Word(OL::kDepthWord)));
    d.Field(Key(i, "persistent").c_str(), Bool(r.Flag(OL::kPersistentWord)));
    d.Field(Key(i, "parent").c_str(), std::to_string(r.Word(OL::kParentWord)));
    d.Field(Key(i, "mask").c_str(), std::to_string(r.Word(OL::kMaskWord)));
    // This has to come before the events, as the number of collision points decides where they
    // start.
    const uint64_t eventsWord = DumpObjectPhysics(i, r, d);
    const uint32_t types = r.Word<uint32_t>(eventsWord);
    if (!r.Holds(eventsWord + 1, types, 4))
        return;
    // Numbers the events of the object in one run across all types. Two events of type 0 and one
    // of type 3 appear as events[0], events[1] and events[2], with the type given inside each.
    uint32_t shown = 0;
    for (uint32_t t = 0; t < types; ++t) {
        std::vector<uint32_t> events;
        // The place in this table is itself the event type. A list offset of 0 counts as an empty
        // list, so types without events pass without a report, and a broken list costs its own
        // type alone.
        if (!ListAt(d.Image(), r.Word<uint32_t>(eventsWord + 1 + t), events)) {
            d.Damage(Format("the event list of type %u of object %u leaves the file", t, i));
            continue;
        }
        for (uint32_t record : events) {
            int32_t subtype = 0;
            // Within a list that exists, a zero offset is damage, unlike in a chunk's main list,
            // where Dump_EachRecord shows it as an empty slot.
            if (record == 0 || !d.Image().Read(record, subtype)) {
                d.Damage(Format("an event record of object %u leaves the file", i));
                continue;
            }
            OrderedJson event;
            event["type"] = t;
            event["subtype"] = subtype;
            event["code"] = EventCode(d, record);
            d.Field((Key(i, "events") + Format("[%u]", shown++)).c_str(), Compact(event));
        }
    }
}

// Each record of a room's list as JSON, by a reader of its words.
void RoomList(Dumper& d, uint32_t room, const char* field, uint32_t offset,
              const std::function<OrderedJson(RecordReader&)>& read)
{
    std::vector<uint32_t> entries;
    if (!ListAt(d.Image(), offset, entries)) {
        d.Damage(Format("the %s list of room %u leaves the file", field, room));
        return;
    }
    d.Field(Key(room, field).c_str(), std::to_string(entries.size()));
    for (size_t e = 0; e < entries.size(); ++e) {
        RecordReader record(d.Image(), entries[e]);
        // The record is read before it is judged: a reader may follow further lists and call Fail
        // for them, as LayerRecord does, so Ok is final only afterwards. The value of a failed
        // record or a zero offset is thrown away, and the next record follows.
        const OrderedJson value = read(record);
        if (!record.Ok() || entries[e] == 0)
            d.Damage(Format("a %s record of room %u leaves the file", field, room));
        else
            d.Field((Key(room, field) + Format("[%zu]", e)).c_str(), Compact(value));
    }
}

OrderedJson TileRecord(RecordReader& t)
{
    OrderedJson tile;
    const char* const names[] = {"x", "y", "background", "left", "top", "width", "height", "depth", "id"};
    // Serves both the tiles of a room and those of an asset layer, so a change here shows in both
    // places. Words 0 to 8 are integers in the order of the names, then come two floats and an
    // unsigned colour.
    for (uint32_t w = 0; w < 9; ++w)
        tile[names[w]] = t.Word(w);
    tile["xscale"] = Num(t.Float(9));
    tile["yscale"] = Num(t.Float(10));
    tile["colour"] = t.Word<uint32_t>(11);
    return tile;
}

OrderedJson LayerRecord(Dumper& d, RecordReader& l)
{
    namespace LL = RoomLayerLayout;
    static const char* const kinds[] = {"background", "instances", "assets", "tileMap"};
    OrderedJson layer;
    layer["name"] = TextValue(d, l.Word<uint32_t>(LL::kNameWord));
    layer["id"] = l.Word(LL::kIdWord);
    const int32_t type = l.Word(LL::kTypeWord);
    // Types count from 1, so type 2 is kinds[1], "instances". An unknown type is shown as its
    // number and none of the branches below matches, which leaves the layer with its common fields
    // and no body.
    layer["kind"] = type >= 1 && type <= 4 ? OrderedJson(kinds[type - 1]) : OrderedJson(type);
    layer["depth"] = l.Word(LL::kDepthWord);
    layer["x"] = Num(l.Float(LL::kXWord));
    layer["y"] = Num(l.Float(LL::kYWord));
    layer["hspeed"] = Num(l.Float(LL::kHSpeedWord));
    layer["vspeed"] = Num(l.Float(LL::kVSpeedWord));
    layer["visible"] = l.Flag(LL::kVisibleWord);
    const uint32_t b = LL::kBodyWord;
    if (type == LL::kTypeBackground) {
        // Braces holding pairs that each start with a string become a JSON object, so each element
        // here must keep the form of name and value.
        layer["background"] = {{"visible", l.Flag(b)}, {"foreground", l.Flag(b + 1)}, {"sprite", l.Word(b + 2)},
                               {"htiled", l.Flag(b + 3)}, {"vtiled", l.Flag(b + 4)}, {"stretch", l.Flag(b + 5)},
                               {"colour", l.Word<uint32_t>(b + 6)}, {"imageIndex", Num(l.Float(b + 7))},
                               {"imageSpeed", Num(l.Float(b + 8))}, {"speedType", l.Word(b + 9)}};
    } else if (type == LL::kTypeInstances) {
        const uint32_t count = l.Word<uint32_t>(b);
        OrderedJson ids = OrderedJson::array();
        // Holds stands in the loop condition so that a count that does not fit stops the loop
        // before its first round, leaving the list empty and no word read beyond the file.
        for (uint32_t n = 0; l.Holds(b + 1, count, 4) && n < count; ++n)
            ids.push_back(l.Word(b + 1 + n));
        layer["instances"] = ids;
    } else if (type == LL::kTypeAssets) {
        OrderedJson tiles = OrderedJson::array();
        OrderedJson sprites = OrderedJson::array();
        std::vector<uint32_t> entries;
        if (!ListAt(d.Image(), l.Word<uint32_t>(b), entries))
            l.Fail();
        for (uint32_t at : entries) {
            RecordReader t(d.Image(), at);
            tiles.push_back(TileRecord(t));
            if (!t.Ok() || at == 0)
                l.Fail();
        }
        if (!ListAt(d.Image(), l.Word<uint32_t>(b + 1), entries))
            l.Fail();
        for (uint32_t at : entries) {
            RecordReader s(d.Image(), at);
            sprites.push_back({{"name", TextValue(d, s.Word<uint32_t>(0))}, {"sprite", s.Word(1)}, {"x", s.Word(2)},
                               {"y", s.Word(3)}, {"xscale", Num(s.Float(4))}, {"yscale", Num(s.Float(5))},
                               {"colour", s.Word<uint32_t>(6)}, {"imageSpeed", Num(s.Float(7))}, {"speedType", s.Word(8)},
                               {"imageIndex", Num(s.Float(9))}, {"angle", Num(s.Float(10))}});
            if (!s.Ok() || at == 0)
                l.Fail();
        }
        layer["tiles"] = tiles;
        layer["sprites"] = sprites;
    } else if (type == LL::kTypeTileMap) {
        const int32_t width = l.Word(b + 1);
        const int32_t height = l.Word(b + 2);
        OrderedJson cells = OrderedJson::array();
        // A width or height of zero or less gives no cells. The signs are tested before the casts,
        // since two negative sizes would otherwise turn into huge factors; the product is made in
        // 64 bits so that it cannot wrap to a small count.
        const uint64_t count = width > 0 && height > 0 ? uint64_t(width) * uint64_t(height) : 0;
        for (uint64_t c = 0; l.Holds(b + 3, count, 4) && c < count; ++c)
            cells.push_back(l.Word<uint32_t>(b + 3 + c));
        layer["tileMap"] = {{"tileSet", l.Word(b)}, {"width", width}, {"height", height}, {"cells", cells}};
    }
    return layer;
}

void DumpRoomSettings(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace RL = RoomLayout;
    d.Field(Key(i, "name").c_str(), Compact(TextValue(d, r.Word<uint32_t>(RL::kNameWord))));
    d.Field(Key(i, "caption").c_str(), Compact(TextValue(d, r.Word<uint32_t>(RL::kCaptionWord))));
    d.Field(Key(i, "width").c_str(), std::to_string(r.Word(RL::kWidthWord)));
    d.Field(Key(i, "height").c_str(), std::to_string(r.Word(RL::kHeightWord)));
    d.Field(Key(i, "speed").c_str(), std::to_string(r.Word(RL::kSpeedWord)));
    d.Field(Key(i, "persistent").c_str(), Bool(r.Flag(RL::kPersistentWord)));
    d.Field(Key(i, "colour").c_str(), Format("0x%08X", r.Word<uint32_t>(RL::kColourWord)));
    d.Field(Key(i, "showColour").c_str(), Bool(r.Flag(RL::kShowColourWord)));
    d.Field(Key(i, "code").c_str(), std::to_string(r.Word(RL::kCodeWord)));
    // The word carries more than flags: the room's version sits above kVersionShift and is taken
    // as a signed 16-bit number. DumpRoom reads it again in the same way to decide whether the
    // room has layers.
    const uint32_t flags = r.Word<uint32_t>(RL::kFlagsWord);
    d.Field(Key(i, "viewsEnabled").c_str(), Bool(flags & RL::kFlagViewsEnabled));
    d.Field(Key(i, "clearWithWindowColour").c_str(), Bool(flags & RL::kFlagClearWithWindowColour));
    d.Field(Key(i, "keepDisplayBuffer").c_str(), Bool(flags & RL::kFlagKeepDisplayBuffer));
    d.Field(Key(i, "version").c_str(), std::to_string(int16_t(flags >> RL::kVersionShift)));
    // The version is tested first, so in older files the word is not read as a physics flag.
    if (d.version >= RL::kPhysicsSince && r.Flag(RL::kPhysicsWord)) {
        d.Field(Key(i, "physics").c_str(),
                Compact(OrderedJson{{"gravityX", Num(r.Float(RL::kGravityXWord))}, {"gravityY", Num(r.Float(RL::kGravityYWord))},
                                    {"pixelsToMetres", Num(r.Float(RL::kPixelsToMetresWord))}}));
    }
}

void DumpRoom(uint32_t i, RecordReader& r, Dumper& d)
{
    namespace RL = RoomLayout;
    DumpRoomSettings(i, r, d);
    // All fixed words of the room must lie inside the file before any of its list offsets is
    // followed. The settings are shown by then, so a room that is cut off still shows what could
    // be read of it.
    if (!r.Holds(0, RL::kRecordWords, 4))
        return;
    RoomList(d, i, "backgrounds", r.Word<uint32_t>(RL::kBackgroundsWord), [](RecordReader& b) {
        return OrderedJson{{"visible", b.Flag(0)}, {"foreground", b.Flag(1)}, {"index", b.Word(2)}, {"x", b.Word(3)},
                           {"y", b.Word(4)}, {"tiledH", b.Flag(5)}, {"tiledV", b.Flag(6)}, {"hspeed", b.Word(7)},
                           {"vspeed", b.Word(8)}, {"stretch", b.Flag(9)}};
    });
    RoomList(d, i, "views", r.Word<uint32_t>(RL::kViewsWord), [](RecordReader& v) {
        OrderedJson view{{"visible", v.Flag(0)}};
        const char* const names[] = {"viewX", "viewY", "viewWidth", "viewHeight", "portX", "portY", "portWidth",
                                     "portHeight", "borderH", "borderV", "speedH", "speedV", "object"};
        // The 13 names belong to words 1 to 13, word 0 being the visible flag read above; hence w
        // + 1.
        for (uint32_t w = 0; w < 13; ++w)
            view[names[w]] = v.Word(w + 1);
        return view;
    });
    RoomList(d, i, "instances", r.Word<uint32_t>(RL::kInstancesWord), [](RecordReader& n) {
        return OrderedJson{{"x", n.Word(0)}, {"y", n.Word(1)}, {"object", n.Word(2)}, {"id", n.Word(3)},
                           {"code", n.Word(4)}, {"xscale", Num(n.Float(5))}, {"yscale", Num(n.Float(6))},
                           {"imageSpeed", Num(n.Float(7))}, {"imageIndex", n.Word(8)}, {"colour", n.Word<uint32_t>(9)},
                           {"angle", Num(n.Float(10))}, {"preCreateCode", n.Word(11)}};
    });
    RoomList(d, i, "tiles", r.Word<uint32_t>(RL::kTilesWord), TileRecord);
    // The layers word is read and followed only when the room's version says that it exists. This
    // reader captures d, which the others do without, because a layer has texts and lists of its
    // own to look up.
    if (int16_t(r.Word<uint32_t>(RL::kFlagsWord) >> RL::kVersionShift) >= RL::kLayersSince)
        RoomList(d, i, "layers", r.Word<uint32_t>(RL::kLayersWord), [&d](RecordReader& l) { return LayerRecord(d, l); });
}

} // namespace

namespace {

// The runner refuses objects whose parents loop back; each object is walked once.
void DumpParentLoops(const ChunkBody& body, Dumper& d)
{
    // An unreadable count needs no message here, since Dump_EachRecord has gone over the same list
    // first and reported it.
    uint32_t count = 0;
    if (!body.ListCount(count))
        return;
    // Holds the parent of each object: an index, -1 for none or one that could not be read, or -2
    // for an empty slot. The type is wider than the stored word so that every index can be
    // compared with count without a change of sign.
    std::vector<int64_t> parents(count, -1);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        int32_t parent = -1;
        body.ListEntry(i, record);
        // The comparison is made on the unsigned value, which turns a negative parent into a very
        // large number. What lies at kNoParentFrom or above counts as no parent.
        if (record != 0 && d.Image().Read(uint64_t{record} + OL::kParentWord * 4, parent))
            parents[i] = static_cast<uint32_t>(parent) < kNoParentFrom ? parent : -1;
        else
            parents[i] = record == 0 ? -2 : -1; // -2: an empty slot, which is no parent
    }
    const auto parentOf = [&](uint32_t i) -> int64_t {
        // The chain also ends at a parent beyond the list or in an empty slot. This check is what
        // makes the unchecked indexing of marks and parents in the walk safe to bound by count.
        const int64_t p = parents[i];
        return p >= 0 && p < int64_t{count} && parents[static_cast<size_t>(p)] != -2 ? p : -1;
    };
    std::vector<uint8_t> marks(count, 0); // 1: on the walk in progress, 2: done
    std::vector<uint32_t> walk;
    for (uint32_t start = 0; start < count; ++start) {
        walk.clear();
        int64_t at = parents[start] == -2 ? -1 : int64_t{start};
        // Each walk climbs from one object until it runs out of parents or meets one marked 2.
        // Meeting a 1 means it has come back to itself. With 0 -> 1 -> 2 -> 1, the walk from 0
        // marks all three and reports that object 0 loops back to object 1; the walks from 1 and 2
        // then stop at once, so one loop gives one report.
        for (; at >= 0 && marks[static_cast<size_t>(at)] != 2; at = parentOf(static_cast<uint32_t>(at))) {
            if (marks[static_cast<size_t>(at)] == 1) {
                d.Damage(Format("the parents of object %u loop back to object %lld", start, static_cast<long long>(at)));
                break;
            }
            marks[static_cast<size_t>(at)] = 1;
            walk.push_back(static_cast<uint32_t>(at));
        }
        // The marks become 2 only after the walk is over, loop or not. Doing it during the climb
        // would hide the loop, as the walk would stop at its own objects.
        for (uint32_t done : walk)
            marks[done] = 2;
    }
}

} // namespace

void Dump_EachRecord(const ChunkBody& body, Dumper& d, const std::function<void(uint32_t, RecordReader&)>& dumpRecord)
{
    uint32_t count = 0;
    if (!body.ListCount(count)) {
        d.Damage("the list's count runs past the end of the chunk");
        return;
    }
    d.Field("count", std::to_string(count));
    // Past the first entries, each record not met before is checked without being
    // shown: a record named thousands of times is walked once more, not thousands.
    std::unordered_set<uint32_t> seen;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t record = 0;
        body.ListEntry(i, record);
        // This test has to stay above the skipping of repeats. Otherwise, if the first entry past
        // the limit were a repeat, its round would end early and quiet would not be switched on
        // for those after it.
        if (i == Dumper::kEntriesShown) {
            d.Field("...", Format("%u more entries, not shown (checked)", count - i));
            d.SetQuiet(true);
        }
        // Shown entries go into the set as well, so a later repeat of one of them is skipped.
        // Among the shown entries themselves, repeats are dumped again.
        const bool fresh = seen.insert(record).second;
        if (i >= Dumper::kEntriesShown && !fresh)
            continue;
        const std::string name = Format("[%u]", i);
        if (record == 0) {
            d.Field(name.c_str(), "empty");
            continue;
        }
        // Only the first word is checked here, enough to know that the offset points into the
        // file. How long a record is depends on its contents, so the rest is left to the reader
        // and to the Ok test below.
        if (!d.Image().Contains(record, 4)) {
            d.Damage(Format("entry %u points outside the file (@%u)", i, record));
            continue;
        }
        d.Field(name.c_str(), Format("record @%u", record));
        RecordReader r(d.Image(), record);
        dumpRecord(i, r);
        if (!r.Ok())
            d.Damage(Format("record %u runs past the end of the file", i));
    }
    // Quiet has to end with this list, or whatever the same Dumper is given next would not be
    // shown. The loop moves past bad records with continue and not return, so that it gets here.
    d.SetQuiet(false);
}

void Dump_ResourceChunk(ChunkTag tag, const ChunkBody& body, Dumper& d)
{
    using Record = void (*)(uint32_t, RecordReader&, Dumper&);
    // Chunks whose dumpers find their own entries, or need a closure over them, return straight
    // from the switch. The others share one signature and one pass through Dump_EachRecord below,
    // so a new record kind needs a function and a case here. A tag not listed prints nothing.
    Record dump = nullptr;
    switch (tag) {
    case ChunkTag::TPAG:
        return DumpEntries(body, d);
    case ChunkTag::TXTR:
        return DumpPages(body, d);
    case ChunkTag::TGIN:
        return DumpTextureGroups(body, d);
    case ChunkTag::EMBI:
        return DumpEmbeddedImages(body, d);
    case ChunkTag::AUDO:
        return DumpWaves(body, d);
    case ChunkTag::SOND:
        dump = DumpSound;
        break;
    case ChunkTag::SHDR:
        dump = DumpShader;
        break;
    case ChunkTag::AGRP:
        dump = DumpAudioGroup;
        break;
    case ChunkTag::SPRT:
        dump = DumpSprite;
        break;
    case ChunkTag::BGND:
        dump = DumpBackground;
        break;
    case ChunkTag::PATH:
        dump = DumpPath;
        break;
    case ChunkTag::SCPT:
        dump = DumpScript;
        break;
    case ChunkTag::FONT:
        dump = DumpFont;
        break;
    case ChunkTag::TMLN:
        dump = DumpTimeLine;
        break;
    case ChunkTag::OBJT:
        dump = DumpObject;
        break;
    case ChunkTag::ROOM:
        dump = DumpRoom;
        break;
    default:
        return;
    }
    Dump_EachRecord(body, d, [&](uint32_t i, RecordReader& r) { dump(i, r, d); });
    // Loops can be found only with the whole object list at hand, so this runs as a separate pass
    // once the single records have been dumped.
    if (tag == ChunkTag::OBJT)
        DumpParentLoops(body, d);
}
