// The record readers on hand-made records: the layout variants each reader must
// tell apart, and damaged records (offsets and counts that leave the file) that
// fail the load with the resource named instead of reading outside the image.
#include "DataTestSupport.h"

#include "CBackground.h"
#include "CCode.h"
#include "CFontKZ.h"
#include "CObjectType.h"
#include "CSprite.h"
#include "BackgroundRegistry.h"
#include "FontRegistry.h"
#include "InstanceServices.h"
#include "ObjectRegistry.h"
#include "SpriteRegistry.h"
#include "TexturePages.h"

#include <gmock/gmock.h>

#include <cstring>

using testing::HasSubstr;

namespace {

// Far beyond the end of these small files, yet 256 bytes short of the 32-bit limit. Adding a small
// field size to it does not wrap round to a low offset that would look valid.
constexpr uint32_t kOutside = 0xFFFFFF00u;

// A file with a general header of the version and format, any extra data, and one
// resource chunk of one record; RecordAt() is where the record will lie.
class RecordFile {
public:
    // Fills just the header words these tests need and leaves the rest zero. The version sits in
    // the second byte of word 0, so 17 is stored as 0x1100; the format's major number is word 11.
    RecordFile(uint8_t version, int32_t major)
    {
        std::vector<uint32_t> header(44);
        header[0] = uint32_t{version} << 8;
        header[11] = static_cast<uint32_t>(major);
        header[15] = 640; // the window size
        header[16] = 480;
        m_file.Chunk("GEN8", header);
    }

    // Extra bytes (entries, glyphs, lists) in an ignored chunk; answers their offset.
    uint32_t Data(const std::vector<uint8_t>& bytes)
    {
        // The offset has to be taken before the chunk is added, since adding it moves NextBody on
        // to the following chunk.
        const uint32_t at = m_file.NextBody();
        m_file.Chunk("DAFL", bytes);
        return at;
    }
    uint32_t Data(const std::vector<uint32_t>& words) { return Data(WordBytes(words)); }

    // The chunk body opens with the count and one record offset, eight bytes in all, and the
    // record follows them. The answer holds for the next chunk added, so a later Data call makes
    // an earlier answer stale.
    uint32_t RecordAt() const { return m_file.NextBody() + 8; }

    // Closes the file with a chunk holding the count 1, the record's offset and the record.
    // Offsets inside the record must come from earlier Data calls, because the record is copied in
    // unchanged.
    std::vector<uint8_t> With(const char* tag, const std::vector<uint32_t>& record)
    {
        std::vector<uint32_t> body = {1, RecordAt()};
        body.insert(body.end(), record.begin(), record.end());
        return m_file.Chunk(tag, body).Bytes();
    }

private:
    DataFile m_file;
};

// A 22-byte texture-page entry of that frame size.
std::vector<uint8_t> EntryBytes(int16_t width, int16_t height)
{
    // The eleven 16-bit fields are copied as they lie in memory, 22 bytes together. The last one,
    // at byte 20, is the page.
    int16_t fields[11] = {0, 0, width, height, 0, 0, width, height, width, height, 0};
    std::vector<uint8_t> bytes(sizeof fields);
    std::memcpy(bytes.data(), fields, sizeof fields);
    return bytes;
}

// A sprite record of the plain layout up to its frame count.
std::vector<uint32_t> SpriteHead(int32_t width, int32_t height, int32_t frames)
{
    // Fifteen words, so the frame count is the last of them (word 14). Whatever the layout puts
    // next, such as a second count, entries or masks, is appended by the caller.
    std::vector<uint32_t> words(15, 0);
    words[1] = static_cast<uint32_t>(width);
    words[2] = static_cast<uint32_t>(height);
    words[14] = static_cast<uint32_t>(frames);
    return words;
}

using ResourceRecordTest = GameDataTest;

TEST_F(ResourceRecordTest, SpriteLayouts)
{
    // Second format, plain layout, frame count 0: the next word is the count.
    RecordFile format2(17, 2);
    const uint32_t entry = format2.Data(EntryBytes(1, 1));
    std::vector<uint32_t> record = SpriteHead(1, 1, 0);
    // After the 0 in word 14 come the real count 2, the two entry offsets (the second one 0) and a
    // mask count of 0.
    record.insert(record.end(), {2, entry, 0, 0});
    ASSERT_TRUE(Load(format2.With("SPRT", record)));
    const CSprite* sprite = Sprite_Data(0);
    EXPECT_EQ(sprite->frameCount, 2);
    EXPECT_EQ(sprite->FrameEntry(0), entry);
    EXPECT_EQ(sprite->FrameEntry(1), 0u) << "an entry offset of 0 is a frame without an entry";
    EXPECT_EQ(sprite->cullRadius, 2) << "ceil(sqrt(2)) for a 1 x 1 sprite with origin 0, 0";

    // The first format takes the count as it stands.
    RecordFile format1(17, 1);
    record = SpriteHead(9, 2, 0);
    record.insert(record.end(), {2});                // two masks of 2 rows of 2 bytes
    // Nine pixels need two bytes a row, so a mask of two rows takes 4 bytes and the two masks take
    // 8: exactly these two words.
    record.insert(record.end(), {0x12345678, 0x9ABCDEF0});
    ASSERT_TRUE(Load(format1.With("SPRT", record)));
    // The same zero in word 14 is not a marker here. The following 2 is therefore read as the mask
    // count, not as a frame count.
    EXPECT_EQ(Sprite_Data(0)->frameCount, 0);
    EXPECT_EQ(Sprite_Data(0)->storedMaskCount, 2);
    EXPECT_FALSE(Sprite_Data(0)->oneMaskPerFrame);
    CollisionSprite collision;
    ASSERT_TRUE(Sprite_FindCollision(0, &collision));
    EXPECT_EQ(collision.width, 9) << "the collision code sees the frame size";
    EXPECT_EQ(collision.height, 2);

    // The boxes' own lookup answers the same fields as the full one.
    CSprite* edited = Sprite_Data(0);
    // The six values all differ, and some are negative or lie outside the 9 x 2 frame. A swapped,
    // clamped or unsigned field would show up in the comparisons below.
    edited->bboxLeft = -3;
    edited->bboxTop = 4;
    edited->bboxRight = 11;
    edited->bboxBottom = 7;
    edited->xOrigin = 5;
    edited->yOrigin = -6;
    for (const bool precise : {false, true}) {
        edited->precise = precise;
        CollisionSpriteBox box;
        ASSERT_TRUE(Sprite_FindCollisionBox(0, &box));
        ASSERT_TRUE(Sprite_FindCollision(0, &collision));
        EXPECT_EQ(box.maskLeft, collision.maskLeft);
        EXPECT_EQ(box.maskTop, collision.maskTop);
        EXPECT_EQ(box.maskRight, collision.maskRight);
        EXPECT_EQ(box.maskBottom, collision.maskBottom);
        EXPECT_EQ(box.originX, collision.originX);
        EXPECT_EQ(box.originY, collision.originY);
        EXPECT_EQ(box.precise, precise);
        // Comparing the two lookups with each other would not notice both being wrong in the same
        // way, so two fields are also held against the values set above.
        EXPECT_EQ(collision.maskLeft, -3);
        EXPECT_EQ(collision.originY, -6);
    }
    CollisionSpriteBox none;
    EXPECT_FALSE(Sprite_FindCollisionBox(1, &none));
    EXPECT_FALSE(Sprite_FindCollisionBox(-1, &none));
}

TEST_F(ResourceRecordTest, ObjectRecordsOfEachDataVersion)
{
    struct Case {
        uint8_t version;
        uint32_t spriteWord;
        int32_t sprite;
        float friction;
        bool awake;
    };
    // Version 5 answers sprite 5 for 0x80000005, so the top bit is dropped, while all ones in
    // version 7 stay -1. Version 7's friction 0.2 and awake state are not in its record, so the
    // reader has to supply them. Version 9 reads its own from the record.
    const Case cases[] = {{5, 0x80000005u, 5, 0.0f, false}, {7, 0xFFFFFFFFu, -1, 0.2f, true}, {9, 3, 3, 0.75f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RecordFile file(c.version, 2);
        // One Step event (type 3) whose action names code entry 4.
        const uint32_t action = file.Data(std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 4});
        // Built from the inside out, because each part stores the offset of one already placed:
        // the event holds subtype 0, one action and that action's offset, and the list holds one
        // event.
        const uint32_t event = file.Data(std::vector<uint32_t>{0, 1, action});
        const uint32_t list = file.Data(std::vector<uint32_t>{1, event});
        std::vector<uint32_t> record = {0, c.spriteWord, 1, 0, 0, 0, static_cast<uint32_t>(-1), static_cast<uint32_t>(-1)};
        if (c.version >= 6) {
            // These nine words follow the first eight from version 6 on. The first switches
            // physics on, the fourth (0.5) is not the friction, and the last is the point count.
            record.insert(record.end(), {1, 0, 1, FloatWord(0.5f), 0, 0, 0, 0, 1});
            if (c.version >= 9)
                record.insert(record.end(), {FloatWord(0.75f), 0, 1});
            // The one point's x and y. They come after the version 9 words, so a reader that
            // misjudges the version takes the wrong words as the point.
            record.insert(record.end(), {FloatWord(2.0f), FloatWord(3.0f)});
        }
        // Four event types follow: types 0 to 2 have no list, and type 3 has the one built above.
        // Finding the step event at the end proves that the reader consumed exactly the right
        // number of words before this.
        record.insert(record.end(), {4, 0, 0, 0, list});
        ASSERT_TRUE(Load(file.With("OBJT", record)));
        const CObjectType* type = ObjectType_Find(0);
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type->spriteIndex, c.sprite);
        EXPECT_EQ(type->physicsEnabled, c.version >= 6);
        EXPECT_FLOAT_EQ(type->physicsFriction, c.friction);
        EXPECT_EQ(type->physicsAwake, c.awake);
        EXPECT_EQ(type->physicsKinematic, c.version >= 9);
        EXPECT_EQ(type->pointCount, c.version >= 6 ? 1 : 0);
        ASSERT_NE(type->FindEvent(3, 0), nullptr) << "the event lists follow the points";
        EXPECT_EQ(type->FindEvent(3, 0)->objectIndex, 0);
    }
}

TEST_F(ResourceRecordTest, FontRecordsOfEachBytecodeVersion)
{
    struct Case {
        uint8_t version;
        uint32_t sizeWord;
        uint32_t rangeWord;
        float size;
        int32_t antialias;
    };
    // The range word packs three values: the first character in the low 16 bits, the charset in
    // the next 8 and the antialias level on top. The level is kept one lower but not below 0, so 0
    // and 1 give 0, 2 gives 1 and 4 gives 3. A negative size word is a float whose sign is
    // dropped, as -10.5 becomes 10.5; the others are whole numbers.
    const Case cases[] = {
        {17, FloatWord(-10.5f), 65, 10.5f, 0},
        {17, 12, 65 | 1u << 24, 12.0f, 0},
        {17, 12, 65 | 2u << 24 | 3u << 16, 12.0f, 1},
        {16, 9, 65 | 4u << 24, 9.0f, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        RecordFile file(c.version, 2);
        // Eight little-endian 16-bit fields: the character 65 first, and 4 in the fifth place as
        // the height. It is the font's one glyph, so the line height is 4 too.
        const uint32_t glyph = file.Data(std::vector<uint8_t>{65, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 0, 0});
        std::vector<uint32_t> record = {0, 0, c.sizeWord, 1, 0, c.rangeWord, 90, 0, FloatWord(1), FloatWord(2)};
        // The extra word of version 17 stands between the scales and the glyph count. Without this
        // branch, the reader would take the glyph count for the ascender offset.
        if (c.version >= 17)
            record.push_back(static_cast<uint32_t>(-3));
        record.insert(record.end(), {1, glyph});
        ASSERT_TRUE(Load(file.With("FONT", record)));
        const CFontKZ* font = Font_Data(0);
        EXPECT_FLOAT_EQ(font->GetSize(), c.size);
        EXPECT_EQ(font->antialias, c.antialias);
        // The shift binds tighter than the mask, so this picks bits 16 to 23. The third row gives
        // 3 and the others 0.
        EXPECT_EQ(font->charset, c.rangeWord >> 16 & 0xFF);
        EXPECT_EQ(font->GetFirst(), 65);
        EXPECT_EQ(font->ascenderOffset, c.version >= 17 ? -3 : 0);
        EXPECT_FLOAT_EQ(font->yScale, 2.0f);
        ASSERT_EQ(font->glyphCount, 1);
        EXPECT_EQ(font->GetGlyph(65)->height, 4);
        EXPECT_EQ(font->lineHeight, 4);
    }
}

TEST_F(ResourceRecordTest, BackgroundTileSetsOnlyFromVersionTwoOfSecondFormatGames)
{
    const std::pair<uint32_t, int32_t> cases[] = {{1, 0}, {2, 3}};
    for (const auto& [tileVersion, columns] : cases) {
        RecordFile file(17, 2);
        const uint32_t entry = file.Data(EntryBytes(6, 4));
        // Both cases use the same words apart from the tile version in word 5. Column count 3 sits
        // in word 10, and the last two words (7 and 8) are the 1 * 2 tile ids that words 11 and 12
        // announce.
        ASSERT_TRUE(Load(file.With("BGND", {0, 1, 0, 1, entry, tileVersion, 2, 2, 0, 0, 3, 1, 2, 0, 100, 0, 7, 8})));
        const CBackground* background = Background_Data(0);
        EXPECT_EQ(background->GetWidth(), 6);
        EXPECT_EQ(background->GetHeight(), 4);
        EXPECT_EQ(background->tileColumns, columns);
    }
    RecordFile noEntry(17, 2);
    // The entry offset is 0 here, which means there is no entry. The width must come out as 0
    // rather than from whatever lies at the start of the file.
    ASSERT_TRUE(Load(noEntry.With("BGND", std::vector<uint32_t>(16, 0))));
    EXPECT_EQ(Background_Data(0)->GetWidth(), 0);
}

TEST_F(ResourceRecordTest, DamagedRecordsFailTheLoadWithTheResourceNamed)
{
    struct Case {
        const char* what;
        const char* tag;
        std::vector<uint32_t> record;
        const char* message;
    };
    // At four bytes an entry offset, this many frames need more than 4 GB, so the list cannot fit
    // into the file.
    std::vector<uint32_t> frames = SpriteHead(4, 4, 0x7FFFFFFF);
    std::vector<uint32_t> entryOutside = SpriteHead(4, 4, 1);
    entryOutside.insert(entryOutside.end(), {kOutside, 0});
    std::vector<uint32_t> masksShort = SpriteHead(64, 64, 0);
    masksShort.insert(masksShort.end(), {1, 0});
    // Word 16 is the point count. At 8 bytes a point, 0x40000000 points take 2^33 bytes, which is
    // 0 in 32 bits, so a size worked out in 32 bits would seem to fit.
    std::vector<uint32_t> objectPoints = {0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0x40000000, 0, 0, 0};
    // Word 20 announces two event lists. The first has offset 0 and is skipped as empty, so the
    // reader has to reach the second one to meet the bad offset.
    std::vector<uint32_t> objectLists = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, kOutside};
    std::vector<uint32_t> room(23, 0);
    room[12] = kOutside;
    std::vector<uint32_t> layeredRoom(23, 0);
    layeredRoom[9] = 2u << 16;
    layeredRoom[22] = kOutside;
    // Several counts are picked so that a 32-bit product wraps to 0: 0x10000 * 0x10000 tile ids,
    // and 0x20000000 moments of 8 bytes. The other rows damage an offset or cut the record short.
    const Case cases[] = {
        {"frame count", "SPRT", frames, "sprite 0's record leaves the file"},
        {"frame entry", "SPRT", entryOutside, "sprite 0's record leaves the file"},
        {"masks", "SPRT", masksShort, "sprite 0's record leaves the file"},
        {"background entry", "BGND", {0, 0, 0, 0, kOutside}, "background 0's record leaves the file"},
        {"background tiles", "BGND", {0, 0, 0, 0, 0, 2, 8, 8, 0, 0, 1, 0x10000, 0x10000, 0, 0, 0},
         "background 0's record leaves the file"},
        {"path points", "PATH", {0, 0, 1, 4, 0x10000000}, "path 0's record leaves the file"},
        {"script name", "SCPT", {kOutside, 0}, "script 0's record leaves the file"},
        {"font glyph", "FONT", {0, 0, 10, 0, 0, 65, 90, 0, 0, 0, 0, 1, kOutside}, "font 0's record leaves the file"},
        {"font sheet", "FONT", {0, 0, 10, 0, 0, 65, 90, kOutside, 0, 0, 0, 0}, "font 0's record leaves the file"},
        {"moments", "TMLN", {0, 0x20000000}, "time line 0's record leaves the file"},
        {"moment event", "TMLN", {0, 1, 10, kOutside}, "time line 0's record leaves the file"},
        {"object points", "OBJT", objectPoints, "object 0's record leaves the file"},
        {"object event list", "OBJT", objectLists, "object 0's record leaves the file"},
        {"room instances", "ROOM", room, "room 0's record leaves the file"},
        {"room layers", "ROOM", layeredRoom, "room 0's record leaves the file"},
        {"short room", "ROOM", {0, 0, 0}, "room 0's record leaves the file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordFile file(17, 2);
        // Cleared for each case, so a message left by the case before cannot satisfy the check
        // below.
        debug.text.clear();
        EXPECT_FALSE(Load(file.With(c.tag, c.record)));
        EXPECT_THAT(debug.text, HasSubstr(c.message));
    }
    // A list entry that points past the end of the file.
    for (const char* tag : {"SPRT", "BGND", "PATH", "SCPT", "FONT", "TMLN", "OBJT", "ROOM"}) {
        SCOPED_TRACE(tag);
        std::vector<uint32_t> header(44);
        header[0] = 17u << 8;
        header[11] = 2;
        header[15] = 640; // the window size
        header[16] = 480;
        debug.text.clear();
        EXPECT_FALSE(Load(DataFile().Chunk("GEN8", header).Chunk(tag, std::vector<uint32_t>{1, kOutside}).Bytes()));
        EXPECT_THAT(debug.text, HasSubstr("record leaves the file"));
    }
}

TEST_F(ResourceRecordTest, AnObjectActionOutsideTheFileFailsBeforeAnyCodeIsMade)
{
    RecordFile file(17, 2);
    const uint32_t good = file.Data(std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 0, 1});
    // Two events of three words each. The first has a good action and the second one that lies
    // outside the file; the second event starts 12 bytes in, which is the offset given in the
    // list.
    const uint32_t events = file.Data(std::vector<uint32_t>{0, 1, good, 1, 1, kOutside});
    const uint32_t list = file.Data(std::vector<uint32_t>{2, events, events + 12});
    std::vector<uint32_t> record(20, 0);
    record.insert(record.end(), {1, list});
    debug.text.clear();
    // The count is taken before the load and compared after it, so the test does not depend on how
    // many units exist already. A unit made for the good first action would raise it.
    const int32_t units = CodeList_Count();
    EXPECT_FALSE(Load(file.With("OBJT", record)));
    EXPECT_THAT(debug.text, HasSubstr("object 0's record leaves the file"));
    EXPECT_EQ(CodeList_Count(), units);
}

TEST_F(ResourceRecordTest, PagesBeforeTheirEntriesLeaveTheEntriesUnbound)
{
    DataFile file;
    const uint32_t entry = file.NextBody();
    file.Chunk("DAFL", EntryBytes(8, 8));
    const uint32_t page = file.NextBody();
    file.Chunk("DAFL", std::vector<uint32_t>{0, page + 8, 0x474E5089});
    // The order is the point of the test: the page chunk is read before the chunk that lists the
    // entries, so no entry is known yet when page 77 is made.
    file.Chunk("TXTR", std::vector<uint32_t>{1, page}).Chunk("TPAG", std::vector<uint32_t>{2, entry, 0});
    GameLoadHooks.createTexturePage = [](const uint8_t*, uint32_t, bool) { return 77; };
    ASSERT_TRUE(Load(file.Bytes()));
    EXPECT_EQ(TextureIdTable.count, 1);
    // Starts at -1 so that the expected 0 must come from the image. Byte 20 is the entry's last
    // field, the page, which would read 77 if the entry had been bound.
    int16_t bound = -1;
    ASSERT_TRUE(GameData_Image().Read(entry + 20, bound));
    EXPECT_EQ(bound, 0) << "the entry keeps its page index";
}

} // namespace
