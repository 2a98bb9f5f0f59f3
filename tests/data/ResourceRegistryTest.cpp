// The registry rules: slots never reused and the count never shrinking, names of
// deleted and run-time resources, adds from files and addresses through the
// services above the game data, duplicates and assignments, the path and font
// capacities, the sprite name map, sprite fonts, scripts run by index, the room
// order walk and time-line moments.
#include "DataTestSupport.h"

#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "CCode.h"
#include "CFontKZ.h"
#include "CObjectType.h"
#include "CPath.h"
#include "CRoom.h"
#include "CScript.h"
#include "CSprite.h"
#include "CTimeLine.h"
#include "CompiledCode.h"
#include "FontRegistry.h"
#include "GlobalTables.h"
#include "Hash.h"
#include "InstanceServices.h"
#include "MemoryManager.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "ResourceServices.h"
#include "RoomOrder.h"
#include "RoomRegistry.h"
#include "ScriptArguments.h"
#include "ScriptRegistry.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"
#include "VMBuffer.h"

#include <gmock/gmock.h>

#include <functional>
#include <map>

using testing::HasSubstr;

namespace {

// Files the test's save area and game folder hold.
std::map<std::string, std::string> g_saveArea;
std::map<std::string, std::string> g_gameFolder;
// A log of "name:text" for each file handed to LoadSpriteFile, rejected files included. It shows
// which of the two areas a file was read from.
std::vector<std::string> g_loaded;

// Stands in for reading a file from disk: answers a newly allocated copy and its length, or null
// with the size left untouched when the area has no such file.
void* ReadFrom(const std::map<std::string, std::string>& area, const char* name, int64_t* size)
{
    auto found = area.find(name);
    if (found == area.end())
        return nullptr;
    *size = static_cast<int64_t>(found->second.size());
    // One byte more than the reported size, for the closing zero. LoadSpriteFile treats the bytes
    // as a C string and would read past the buffer without it.
    auto* bytes = static_cast<char*>(MEM_ALLOC(found->second.size() + 1));
    std::memcpy(bytes, found->second.data(), found->second.size() + 1);
    return bytes;
}

// A sprite file loader that accepts files whose text starts "image" and sizes the
// sprite by the frame count; a vector-file loader that marks the sprite.
bool LoadSpriteFile(CSprite* sprite, const SpriteImageRequest& request)
{
    g_loaded.push_back(std::string(request.name) + ":" + std::string(reinterpret_cast<const char*>(request.bytes)));
    if (std::strncmp(reinterpret_cast<const char*>(request.bytes), "image", 5) != 0)
        return false;
    sprite->frameCount = request.frames;
    sprite->xOrigin = request.xOrigin;
    return true;
}

// Starts every test with empty registries and two empty file areas, and puts the shared hooks back
// afterwards. Tests can therefore count on the first add answering index 0.
class RegistryTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        Load(DataFile().Bytes()); // every registry reset and empty
        debug.text.clear();
        g_saveArea.clear();
        g_gameFolder.clear();
        g_loaded.clear();
        // The readers are lambdas without captures, as plain function pointers require. That is
        // why the areas they look in are globals and not members of the fixture.
        SetFileAreaReaders([](const char* n, int64_t* s) { return ReadFrom(g_saveArea, n, s); },
                           [](const char* n, int64_t* s) { return ReadFrom(g_gameFolder, n, s); });
    }

    void TearDown() override
    {
        SetFileAreaReaders(nullptr, nullptr);
        // Replaced as a whole, so a loader or download hook set by one test cannot reach the next.
        ResourceServices = ResourceServiceHooks();
        GameDataTest::TearDown();
    }
};

// The rules every slot registry shares, one row per registry.
struct SlotRegistry {
    // One registry's calls under common names, so that the same steps can run over all of them. It
    // uses std::function because some registries need a lambda to fit the shape.
    const char* kind;
    std::function<int32_t()> add;
    std::function<bool(int32_t)> remove;
    std::function<bool(int32_t)> exists;
    std::function<const char*(int32_t)> name;
    std::function<int32_t()> number;
    std::function<int32_t()> countUsed;
    const char* newName; // of index 5
};

TEST_F(RegistryTest, DeletedSlotsStayEmptyAndTheNextAddTakesANewIndex)
{
    // Fonts need arguments to be added, and objects count their used slots through the table
    // itself; hence the two lambdas. The font file does not exist, yet the add still answers a
    // slot.
    const SlotRegistry registries[] = {
        {"sprites", Sprite_CreateEmpty, Sprite_Delete, Sprite_Exists, Sprite_Name, Sprite_Number, Sprite_CountUsed,
         "__newsprite5"},
        {"backgrounds", Background_AddEmpty, Background_Delete, Background_Exists, Background_Name, Background_Number,
         Background_CountUsed, "__newbackground5"},
        {"paths", Path_Add, Path_Delete, Path_Exists, Path_Name, Path_Number, Path_CountUsed, "__newpath5"},
        {"fonts", [] { return Font_Add("missing.ttf", 12, false, false, 32, 127); }, Font_Delete, Font_Exists,
         Font_Name, Font_Number, Font_CountUsed, "__newfont5"},
        {"objects", Object_Add, Object_Delete, Object_Exists, Object_Name, Object_Number,
         [] { return ObjectTypeTable.Count(); }, "__newobject5"},
    };
    for (const SlotRegistry& r : registries) {
        SCOPED_TRACE(r.kind);
        for (int32_t i = 0; i < 5; ++i)
            ASSERT_EQ(r.add(), i);
        // Deleting from the middle separates the two counts: five slots remain, four of them in
        // use.
        EXPECT_TRUE(r.remove(3));
        EXPECT_EQ(r.number(), 5);
        EXPECT_EQ(r.countUsed(), 4);
        EXPECT_FALSE(r.exists(3));
        EXPECT_STREQ(r.name(3), "<undefined>");
        EXPECT_STREQ(r.name(-1), "<undefined>");
        EXPECT_STREQ(r.name(5), "<undefined>");
        // Slot 3 is free, but the add takes index 5, so an index a script still holds for a
        // deleted resource does not come to mean a new one.
        EXPECT_EQ(r.add(), 5);
        EXPECT_STREQ(r.name(5), r.newName);
        EXPECT_TRUE(r.exists(4));
        EXPECT_EQ(std::string(r.name(4)).substr(0, 5), "__new");
    }
    // Objects answer true for any delete; the others only for a slot that held one.
    EXPECT_FALSE(Sprite_Delete(3));
    EXPECT_FALSE(Path_Delete(99));
    EXPECT_TRUE(Object_Delete(3));
    // The second delete of object 3 answers true but changes nothing: after indices 0 to 5, the
    // next add is still 6.
    EXPECT_EQ(Object_Add(), 6);
}

TEST_F(RegistryTest, SpriteAddsReadTheSaveAreaFirstAndGiveTheSlotBackOnFailure)
{
    ResourceServices.loadSpriteFile = LoadSpriteFile;
    ResourceServices.loadVectorSpriteFile = [](CSprite* sprite, const SpriteImageRequest&) {
        sprite->kind = kSpriteKindVector;
        return true;
    };
    g_gameFolder["hero.png"] = "image from the game";
    // The same name stands in both areas with different text, so the log can tell which copy was
    // loaded.
    g_saveArea["hero.png"] = "image from the save area";
    g_gameFolder["broken.png"] = "garbage";
    // The extension is in capitals, and the text does not begin with "image". The plain loader
    // would refuse this file, so the add can succeed just by way of the vector loader.
    g_gameFolder["shape.QZS"] = "vector";

    EXPECT_EQ(Sprite_Add(nullptr, 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Add("missing.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), 0) << "a missing file adds nothing";
    EXPECT_EQ(Sprite_Add("broken.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), 0) << "a failed load gives the slot back";
    // Index 0 once more shows that the failed add of broken.png left no used-up slot behind,
    // unlike a delete, which would.
    ASSERT_EQ(Sprite_Add("hero.png", 4, false, false, false, false, 3, 0), 0);
    EXPECT_EQ(g_loaded.back(), "hero.png:image from the save area");
    EXPECT_EQ(Sprite_Data(0)->frameCount, 4);
    EXPECT_EQ(Sprite_Data(0)->xOrigin, 3);
    EXPECT_EQ(Sprite_Data(0)->index, 0);
    EXPECT_STREQ(Sprite_Data(0)->name, "__newsprite0");
    EXPECT_EQ(Sprite_Find("__newsprite0"), 0);
    ASSERT_EQ(Sprite_Add("shape.QZS", 1, false, false, false, false, 0, 0), 1);
    EXPECT_EQ(Sprite_Data(1)->kind, kSpriteKindVector);

    // Replace needs both an existing sprite and a readable file: index 7 fails on the first,
    // missing.png on the second. Neither touches sprite 0, which the next call then replaces in
    // place.
    EXPECT_FALSE(Sprite_Replace(7, "hero.png", 1, false, false, false, false, 0, 0));
    EXPECT_FALSE(Sprite_Replace(0, "missing.png", 1, false, false, false, false, 0, 0));
    EXPECT_TRUE(Sprite_Replace(0, "hero.png", 2, false, false, false, false, 0, 0));
    EXPECT_EQ(Sprite_Data(0)->frameCount, 2);

    // Without a file loader nothing can be read: the add fails cleanly.
    ResourceServices.loadSpriteFile = nullptr;
    EXPECT_EQ(Sprite_Add("hero.png", 1, false, false, false, false, 0, 0), -1);
    EXPECT_EQ(Sprite_Number(), 2);
}

ImageDownload g_download;
std::string g_address;

TEST_F(RegistryTest, ADownloadedSpriteIsAnsweredAtOnceAndFilledWhenTheBodyArrives)
{
    EXPECT_EQ(Sprite_Add("https://example.org/a.png", 1, false, false, false, false, 0, 0), -1)
        << "no HTTP service: no download";
    EXPECT_EQ(Sprite_Number(), 0);

    // Plays the HTTP service without a network: it keeps the request and answers whether it was
    // accepted. The copy lets the test deliver a body later, after Sprite_Add has returned.
    ResourceServices.startDownload = [](const char* address, int32_t kind, const ImageDownload& download) {
        g_address = address;
        g_download = download;
        return kind == kRequestKindSprite;
    };
    // Sets the frame count before it looks at the codec, so a changed count tells that this
    // decoder was called at all, even when it then answers false.
    ResourceServices.decodeSpriteImage = [](CSprite* sprite, ImageCodec codec, const SpriteImageRequest& request) {
        sprite->frameCount = request.frames;
        return codec == ImageCodec::Png;
    };
    const int32_t index = Sprite_Add("https://example.org/a.png", 3, true, false, false, true, 1, 2);
    ASSERT_EQ(index, 0);
    EXPECT_TRUE(Sprite_Exists(0));
    EXPECT_EQ(Sprite_Find("__newsprite0"), 0);
    EXPECT_EQ(g_address, "https://example.org/a.png");

    ImageDownloadResult result;
    const uint8_t notFound[] = {'n', 'o'};
    EXPECT_EQ(g_download.done(g_download.context, 404, notFound, sizeof notFound, &result), kAsyncImageLoadedEvent);
    EXPECT_EQ(result.id, 0);
    EXPECT_EQ(result.status, 0) << "a body arrived, even with 404";
    // The decoder above would have set 3 whatever it was given, so 0 proves that the two bytes of
    // the 404 answer were not passed to it.
    EXPECT_EQ(Sprite_Data(0)->frameCount, 0);

    const uint8_t png[] = {0x89, 'P', 'N', 'G', 1, 2};
    EXPECT_EQ(g_download.done(g_download.context, 200, png, sizeof png, &result), kAsyncImageLoadedEvent);
    EXPECT_EQ(Sprite_Data(0)->frameCount, 3);
    // Without a body the status is -1, but the event is still raised, so the game hears of the
    // failure.
    EXPECT_EQ(g_download.done(g_download.context, 200, nullptr, 0, &result), kAsyncImageLoadedEvent);
    EXPECT_EQ(result.status, -1);
    const uint8_t gif[] = {'G', 'I', 'F', '8', '9', 'a'};
    g_download.done(g_download.context, 200, gif, sizeof gif, &result);
    // Compares the whole text, not a part of it. The earlier bodies, the 404 one and the empty one
    // included, must have written no message of their own.
    EXPECT_EQ(debug.text, "Failed to decode data in Sprite_Add https://example.org/a.png\n");
    g_download.cleanUp(g_download.context);
}

TEST_F(RegistryTest, SpriteNamesThatShareAHashFindTheirOwnSprite)
{
    // Two loaded sprites whose names share the stored hash (the pair was found by
    // find_name_hash_collision.py).
    ASSERT_EQ(Hash_String("spr_64232") & 0x7FFFFFFF, Hash_String("spr_73307") & 0x7FFFFFFF);
    DataFile file;
    file.TextChunk({"spr_64232", "spr_73307"});
    const uint32_t records = file.NextBody();
    // The list is three words, so the first record starts 12 bytes in. A record is 16 words or 64
    // bytes, which puts the second at 76.
    std::vector<uint32_t> words = {2, records + 12, records + 12 + 16 * 4};
    for (uint32_t text : {file.TextAt(0), file.TextAt(1)}) {
        std::vector<uint32_t> record(16, 0);
        record[0] = text;
        record[1] = record[2] = 4;
        record[14] = 0; // plain layout, no frames; the mask count follows
        words.insert(words.end(), record.begin(), record.end());
    }
    std::vector<uint32_t> header(44);
    header[0] = 15u << 8;
    header[11] = 1;
    header[15] = 640; // the window size
    header[16] = 480;
    // The record offsets were worked out for the chunk right after the text, so SPRT has to come
    // next. GEN8 is put behind it because going first would shift them.
    ASSERT_TRUE(Load(file.Chunk("SPRT", words).Chunk("GEN8", header).Bytes()));
    EXPECT_EQ(Sprite_Find("spr_64232"), 0);
    EXPECT_EQ(Sprite_Find("spr_73307"), 1);
    EXPECT_TRUE(Sprite_Delete(0));
    // Deleting one of two names that share a hash must remove its own entry alone; the other
    // sprite is looked up again below to show that it survived.
    EXPECT_EQ(Sprite_Find("spr_64232"), -1);
    EXPECT_EQ(Sprite_Find("spr_73307"), 1);
}

TEST_F(RegistryTest, DuplicatesAndAssignmentsCopyIntoNewOrEmptySlots)
{
    ASSERT_EQ(Sprite_CreateEmpty(), 0);
    Sprite_Data(0)->width = 24;
    EXPECT_EQ(Sprite_Duplicate(-1), -1);
    EXPECT_EQ(Sprite_Duplicate(7), -1);
    ASSERT_EQ(Sprite_Duplicate(0), 1);
    EXPECT_EQ(Sprite_Data(1)->width, 24);
    // The fields are copied, but the index is the new slot's own.
    EXPECT_EQ(Sprite_Data(1)->index, 1);
    EXPECT_TRUE(Sprite_Delete(1));
    EXPECT_TRUE(Sprite_Assign(1, 0)) << "an empty destination gets a new sprite";
    EXPECT_EQ(Sprite_Data(1)->width, 24);
    // Slot 2 was never added, so it is out of range, unlike the deleted slot 1, which is in range
    // and gets filled. The call after it fails on its source instead.
    EXPECT_FALSE(Sprite_Assign(2, 0));
    EXPECT_FALSE(Sprite_Assign(0, 5));

    ASSERT_EQ(Background_AddEmpty(), 0);
    Background_Data(0)->width = 9;
    ASSERT_EQ(Background_Duplicate(0), 1);
    EXPECT_EQ(Background_Data(1)->width, 9);
    EXPECT_STREQ(Background_Name(1), "__newbackground1");
    EXPECT_EQ(Background_Find("__newbackground1"), 1);

    ASSERT_EQ(Path_Add(), 0);
    CPath* path = Path_Data(0);
    path->kind = 1;
    path->closed = false;
    ASSERT_EQ(Path_Duplicate(0), 1);
    EXPECT_EQ(Path_Data(1)->kind, 1);
    EXPECT_EQ(Path_Capacity(), 2) << "a duplicate sizes the arrays to the count";
    // Static, so that the hook can write to it without a capture. The dialog's text is copied at
    // once into a string the test owns, with null taken as empty.
    static std::string shown;
    ErrorHooks.showErrorDialog = [] {
        shown = ErrorDialog.text ? ErrorDialog.text : "";
        return 0;
    };
    EXPECT_FALSE(Path_Assign(0, 0));
    ErrorHooks.showErrorDialog = nullptr;
    EXPECT_THAT(shown, HasSubstr("ERROR: Can not assign a path to itself!"));
    EXPECT_TRUE(Path_Assign(0, 1));
    EXPECT_FALSE(Path_Assign(2, 1));
}

TEST_F(RegistryTest, PathCapacityGrowsByHalfOrToTheCountPlusTen)
{
    // Growing by half is used when that makes room: 10 gives 15 and 2 gives 3. From 1 it would
    // stay 1 and from 0 it stays 0, so the new count plus ten is taken: 2 + 10 = 12 and 1 + 10 =
    // 11.
    const std::pair<uint32_t, int32_t> cases[] = {{10, 15}, {2, 3}, {1, 12}, {0, 11}};
    for (const auto& [loaded, grown] : cases) {
        SCOPED_TRACE(loaded);
        // A count followed by that many zero offsets: the slots exist but are empty, which is
        // enough to set the capacity without any path records.
        std::vector<uint32_t> list(loaded + 1, 0);
        list[0] = loaded;
        ASSERT_TRUE(Load(DataFile().Chunk("PATH", list).Bytes()));
        ASSERT_EQ(Path_Capacity(), static_cast<int32_t>(loaded));
        EXPECT_EQ(Path_Add(), static_cast<int32_t>(loaded));
        EXPECT_EQ(Path_Capacity(), grown);
        EXPECT_EQ(Path_Number(), static_cast<int32_t>(loaded) + 1);
    }
}

TEST_F(RegistryTest, FontsGrowByFiveAndSpriteFontsAreBuiltFromFrames)
{
    for (int32_t i = 0; i < 6; ++i)
        Font_Add("face.ttf", 10, true, false, -5, 300);
    // Five fonts fill the first step, so the sixth grows the table to 10.
    EXPECT_EQ(Font_Capacity(), 10);
    // The asked range of -5 to 300 is cut to what one byte can hold, 0 to 255.
    EXPECT_EQ(Font_Data(0)->GetFirst(), 0);
    EXPECT_EQ(Font_Data(0)->GetLast(), 255);
    EXPECT_TRUE(Font_Data(0)->GetBold());

    EXPECT_EQ(Font_AddSprite(0, 65, false, 0), -1) << "no sprite 0";
    EXPECT_FALSE(Font_ReplaceSprite(0, 0, 65, false, 0));
    ASSERT_EQ(Sprite_CreateEmpty(), 0);
    CSprite* sprite = Sprite_Data(0);
    sprite->frameCount = 4;
    sprite->width = 5;
    sprite->height = 7;
    // Four zero offsets, meaning frames without a texture-page entry. The glyphs then have nothing
    // but the sprite's own 5 x 7 size to go by.
    sprite->entries = static_cast<uint32_t*>(MEM_ALLOC_CLEAR(4 * sizeof(uint32_t)));
    sprite->entryCount = 4;

    // Four frames from 65: "ABCD", and a space sized as the widest glyph.
    const int32_t abcd = Font_AddSprite(0, 65, false, 2);
    ASSERT_EQ(abcd, 6);
    const CFontKZ* font = Font_Data(abcd);
    EXPECT_STREQ(Font_Name(abcd), "__newfont6");
    // Four frames give A to D, and the space is added in front, which makes five glyphs and moves
    // A to position 1.
    ASSERT_EQ(font->glyphCount, 5);
    EXPECT_EQ(font->glyphs[0].code, ' ');
    EXPECT_EQ(font->glyphs[1].code, 'A');
    EXPECT_EQ(font->glyphs[4].code, 'D');
    EXPECT_EQ(font->glyphs[4].width, 3) << "the frame index";
    // The sprite's width 5 plus the separation 2 passed to Font_AddSprite; the added space gets
    // the same step.
    EXPECT_EQ(font->glyphs[1].shift, 7);
    EXPECT_EQ(font->glyphs[0].shift, 7);
    EXPECT_EQ(font->GetFirst(), 32);
    // Not the code of D, which is 68: the last value is 32 plus the number of glyphs, here 32 + 5.
    // The font of four glyphs below gives 36 in the same way.
    EXPECT_EQ(font->GetLast(), 37);
    EXPECT_EQ(font->lineHeight, 7);

    // Three frames for "PQRS": S is dropped; a map with a space keeps its own.
    sprite->frameCount = 3;
    const int32_t pqrs = Font_AddSpriteExt(0, "PQRS", false, 0);
    EXPECT_EQ(Font_Data(pqrs)->glyphCount, 4);
    EXPECT_EQ(Font_Data(pqrs)->GetLast(), 36);
    EXPECT_EQ(Font_Data(pqrs)->GetGlyph('S'), nullptr);
    const int32_t spaced = Font_AddSpriteExt(0, "P Q", false, 0);
    // The map names the space itself, as its second character. No fourth glyph is added, and the
    // space uses frame 1 as its picture.
    EXPECT_EQ(Font_Data(spaced)->glyphCount, 3);
    EXPECT_EQ(Font_Data(spaced)->GetGlyph(' ')->width, 1);

    EXPECT_TRUE(Font_Delete(1));
    EXPECT_TRUE(Font_ReplaceSprite(1, 0, 48, false, 0)) << "an empty slot in range is filled";
    EXPECT_EQ(Font_Data(1)->GetGlyph('0')->width, 0);
    EXPECT_FALSE(Font_ReplaceSprite(99, 0, 48, false, 0));
    // Slot 1 is valid, so this call fails on its source: there is no sprite 5.
    EXPECT_FALSE(Font_ReplaceSpriteExt(1, 5, "x", false, 0));
}

CompiledCodeEntry g_code[3];
int32_t g_calls = 0;
int32_t g_argumentCount = -1;

// Counts its calls, notes the argument count it sees, and answers its first argument plus one, or
// -1 without arguments. The test learns from this both that the script ran and what it was given.
ScriptValue* CountingScript(CInstance*, CInstance*, ScriptValue* result, int32_t count, ScriptValue** arguments)
{
    ++g_calls;
    g_argumentCount = ScriptArguments_Current().count;
    // Any of the first sixteen slots is the script's to write, whatever the count.
    ScriptValue* last = &ScriptArguments_Current().values[kArgumentSlotCount - 1];
    // Whatever an earlier run left in the slot is released before it is overwritten; a string held
    // there would otherwise leak.
    if (IsReleasingKind(last->kind))
        FreeValuePayload(last);
    last->kind = VALUE_STRING;
    last->flags = 0;
    last->str = new RefString("written");
    SetReal(result, count > 0 ? arguments[0]->real + 1 : -1);
    return result;
}

TEST_F(RegistryTest, ScriptsAreFoundFromTheTopAndRunByIndexConsumingTheirArguments)
{
    DataFile file;
    file.TextChunk({"scr_a", "scr_b"});
    const uint32_t records = file.NextBody();
    // Three records of two words, a name and a code index. The chunk's list then gives slot 0 code
    // 1, slot 1 nothing, slot 2 the same name with code 2, and slot 3 code 5.
    file.Chunk("DAFL", std::vector<uint32_t>{file.TextAt(0), 1, file.TextAt(0), 2, file.TextAt(1), 5});
    ASSERT_TRUE(Load(file.Chunk("SCPT", std::vector<uint32_t>{4, records, 0, records + 8, records + 16}).Bytes()));
    EXPECT_EQ(Script_Number(), 4);
    EXPECT_EQ(Script_Find("scr_a"), 2) << "the highest index wins";
    EXPECT_EQ(Script_Find("scr_c"), -1);
    EXPECT_EQ(Script_CountUsed(), 3);

    g_code[1] = {"kzl_Script_scr_a", {}};
    g_code[1].script = CountingScript;
    g_code[2] = g_code[1];
    CompiledCodeDescriptor descriptor{};
    // Entries 0 to 2 exist. Script 3 names code 5 and so cannot be bound, while script 0 finds
    // CountingScript in entry 1.
    descriptor.codeCount = 3;
    descriptor.code = g_code;
    CompiledCode_Install(&descriptor);
    ScriptValue arguments[2];
    SetReal(&arguments[0], 41);
    arguments[1].kind = VALUE_STRING;
    arguments[1].flags = 0;
    arguments[1].str = new RefString("text");
    ScriptValue result;
    SetUndefined(&result);
    g_calls = 0;
    EXPECT_FALSE(Script_Perform(1, nullptr, nullptr, 2, &result, arguments)) << "an empty slot";
    EXPECT_FALSE(Script_Perform(0, nullptr, nullptr, 2, &result, arguments)) << "not bound yet";
    // A call that fails must leave its arguments to the caller. A successful one releases them, so
    // mixing the two up would leak the string or free it twice.
    EXPECT_EQ(ValueKindOf(&arguments[1]), VALUE_STRING) << "untouched";
    // Binds the scripts to the installed code. The same call that failed on script 0 before this
    // line succeeds after it.
    ASSERT_TRUE(Script_Prepare());
    EXPECT_TRUE(Script_Perform(0, nullptr, nullptr, 2, &result, arguments));
    EXPECT_EQ(g_calls, 1);
    EXPECT_EQ(g_argumentCount, 2);
    EXPECT_EQ(result.real, 42);
    EXPECT_EQ(ValueKindOf(&arguments[0]), VALUE_UNDEFINED);
    EXPECT_EQ(ValueKindOf(&arguments[1]), VALUE_UNDEFINED) << "the string was released";
    EXPECT_EQ(ScriptArguments_Current().count, 0) << "restored afterwards";
    EXPECT_FALSE(Script_Perform(3, nullptr, nullptr, 0, &result, nullptr)) << "code 5 is past the table";

    // Units with nothing to run: a compiled entry of their own, no bytecode, empty bytecode.
    const std::function<CCode*()> units[] = {
        [] { return new CCode(1, 0); },
        [] { return new CCode(-1, 0); },
        [] {
            auto* unit = new CCode(-1, 0);
            unit->bytecode = new VMBuffer();
            return unit;
        },
    };
    for (const auto& make : units) {
        // Script 3 failed above for want of a unit. With one set, the call counts as done even
        // though there is nothing to run, so it answers true and must consume its arguments like a
        // real call.
        Script_Data(3)->SetCode(make());
        arguments[0].kind = VALUE_STRING;
        arguments[0].flags = 0;
        arguments[0].str = new RefString("held");
        g_calls = 0;
        EXPECT_TRUE(Script_Perform(3, nullptr, nullptr, 1, &result, arguments));
        EXPECT_EQ(g_calls, 0);
        EXPECT_EQ(ValueKindOf(&arguments[0]), VALUE_UNDEFINED) << "the string was released";
    }
    Script_Data(3)->SetCode(nullptr);
    // The descriptor is a local of this test, so it is taken out again before it goes out of
    // scope; the runner would otherwise keep a pointer to dead stack memory.
    CompiledCode_Install(nullptr);
}

TEST_F(RegistryTest, TheRoomOrderIsWalkedForwardAndBack)
{
    struct Case {
        std::vector<int32_t> order;
        int32_t first, last, nextOf1, previousOf1;
    };
    // In the first row, room 1 stands between 3 and 2, so the walk gives 2 forward and 3 back.
    // With one room or none there is nowhere to go, and both answer -1.
    const Case cases[] = {
        {{3, 1, 2}, 3, 2, 2, 3},
        {{7}, 7, 7, -1, -1},
        {{}, -1, -1, -1, -1},
        // A room outside the order finds no position: entry 1 forward, count - 2 back.
        {{4, 5, 6}, 4, 6, 5, 5},
    };
    for (const Case& c : cases) {
        RoomOrder_Resize(static_cast<int32_t>(c.order.size()));
        for (size_t i = 0; i < c.order.size(); ++i)
            RoomOrder.rooms[i] = c.order[i];
        EXPECT_EQ(Room_First(), c.first);
        EXPECT_EQ(Room_Last(), c.last);
        EXPECT_EQ(Room_Next(1), c.nextOf1);
        EXPECT_EQ(Room_Previous(1), c.previousOf1);
    }
}

TEST_F(RegistryTest, RoomsAreAddedDuplicatedAndAssigned)
{
    EXPECT_EQ(Room_Duplicate(0), -1);
    EXPECT_EQ(Room_Number(), 0) << "a duplicate without a source adds nothing";
    ASSERT_EQ(Room_Add(), 0);
    EXPECT_STREQ(Room_Name(0), "__newroom0");
    EXPECT_TRUE(Room_Data(0)->ownsRecord);
    Room_Data(0)->width = 100;
    Room_Data(0)->views[2].portX = 7;
    // The source is given a name of its own so that the check on the duplicate means something: it
    // must get the generated "__newroom1" and not a copy of "rm".
    Room_Data(0)->SetName("rm");
    ASSERT_EQ(Room_Duplicate(0), 1);
    EXPECT_EQ(Room_Data(1)->width, 100);
    EXPECT_EQ(Room_Data(1)->views[2].portX, 7);
    // A duplicate owns its record just as an added room does, rather than leaning on the record of
    // the room it was copied from.
    EXPECT_TRUE(Room_Data(1)->ownsRecord);
    EXPECT_STREQ(Room_Name(1), "__newroom1");
    EXPECT_EQ(Room_Find("__newroom1"), 1);
    ASSERT_EQ(Room_Add(), 2);
    EXPECT_TRUE(Room_Assign(2, 0));
    EXPECT_EQ(Room_Data(2)->width, 100);
    // Rooms 0 to 2 exist, so 3 is one past the end as a destination, and 9 fails as a source.
    EXPECT_FALSE(Room_Assign(3, 0));
    EXPECT_FALSE(Room_Assign(0, 9));
    EXPECT_EQ(Room_CountUsed(), 3);
}

TEST_F(RegistryTest, TimeLineMomentsStayInStepOrder)
{
    CTimeLine line;
    // Added out of order on purpose. The script number is the step divided by ten, so after
    // sorting, entry i must hold step 10 * (i + 1) and script i + 1.
    for (int32_t step : {30, 10, 20})
        line.AddScriptMoment(step, step / 10);
    line.AddScriptMoment(20, 9); // a step that has a moment: nothing
    ASSERT_EQ(line.GetMomentCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line.GetTime(i), 10 * (i + 1));
        ASSERT_TRUE(TimeLineEntry_IsScript(line.GetEvent(i)));
        EXPECT_EQ(TimeLineEntry_Script(line.GetEvent(i)), i + 1);
    }
    // Positions outside the list answer 0 for the entry and for the time, on either side. A time
    // of 0 alone therefore does not prove that a moment exists.
    EXPECT_EQ(line.GetEvent(3), 0u);
    EXPECT_EQ(line.GetTime(-1), 0);
    // Setting replaces the script of the moment already at step 20, where adding left it alone.
    // The count stays at 3.
    line.SetScriptMoment(20, 7);
    EXPECT_EQ(TimeLineEntry_Script(line.GetEvent(1)), 7);
    EXPECT_EQ(line.GetMomentCount(), 3);
    line.AddScriptMoment(40, 4);
    line.DeleteMoment(25);
    EXPECT_EQ(line.GetMomentCount(), 4) << "no moment at 25";
    line.DeleteMoment(20);
    ASSERT_EQ(line.GetMomentCount(), 3);
    EXPECT_EQ((std::vector<int32_t>{line.GetTime(0), line.GetTime(1), line.GetTime(2)}),
              (std::vector<int32_t>{10, 30, 40}));
    // The entries move together with their steps: position 1 now holds step 30 and still its own
    // script, 3.
    EXPECT_EQ(TimeLineEntry_Script(line.GetEvent(1)), 3);
    EXPECT_EQ(line.FindMoment(30), 1);
    // The steps are now 10, 30 and 40, and the position asked for may be a fraction: 31.5 gives
    // index 2. Past the end, the answer is the count, 3, and the backward search answers -1 when
    // nothing lies before.
    EXPECT_EQ(line.FirstAtOrAfter(31.5), 2);
    EXPECT_EQ(line.FirstAtOrAfter(41), 3);
    EXPECT_EQ(line.LastAtOrBefore(29.9), 0);
    EXPECT_EQ(line.LastAtOrBefore(5), -1);
    EXPECT_EQ(CTimeLine().FirstAtOrAfter(1), 0);
}

TEST_F(RegistryTest, DeletingATimeLineMovesTheLaterOnesDown)
{
    for (int32_t i = 0; i < 4; ++i)
        ASSERT_EQ(TimeLine_Add(), i);
    // The pointer is kept to show that the time line itself moves to the lower slot, not a copy of
    // it.
    CTimeLine* second = TimeLine_Data(2);
    EXPECT_TRUE(TimeLine_Delete(1));
    // The number of slots stays 4 though one time line is gone. The free slot ends up at the top,
    // so index 3 no longer exists, and indices above the deleted one now name a different time
    // line.
    EXPECT_EQ(TimeLine_Number(), 4);
    EXPECT_EQ(TimeLine_Data(1), second);
    EXPECT_STREQ(TimeLine_Name(1), "__newtimeline2");
    EXPECT_STREQ(TimeLine_Name(2), "__newtimeline3");
    EXPECT_FALSE(TimeLine_Exists(3));
    EXPECT_FALSE(TimeLine_Delete(3));
    EXPECT_EQ(TimeLine_Find("__newtimeline3"), 2);
    EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
}

} // namespace
