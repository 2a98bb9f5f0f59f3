// The resource built-ins as compiled code calls them: the group installed as the
// program installs it, the resources fixture loaded, each built-in reached by
// name through the built-in table. Services of subsystems not built yet are
// stood in by small recording hooks where a test needs one.
#include "BuiltinCall.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CSprite.h"
#include "InstanceCollision.h"
#include "InstanceList.h"
#include "InstanceServices.h"
#include "CodeFunction.h"
#include "DataModule.h"
#include "CInstance.h"
#include "CodeTable.h"
#include "GameIds.h"
#include "DataTestSupport.h"
#include "FontRegistry.h"
#include "GameOptions.h"
#include "ObjectLists.h"
#include "PathRegistry.h"
#include "ResourceBuiltinServices.h"
#include "ResourceServices.h"
#include "RoomRegistry.h"
#include "ScriptArguments.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"

#include <initializer_list>

namespace {

ScriptValue Num(double value)
{
    ScriptValue v;
    SetReal(&v, value);
    return v;
}

// The value holds a reference to its string. Call releases its arguments, so a value handed to
// Call must not be released again by the test.
ScriptValue Str(const char* text)
{
    ScriptValue v;
    MakeStringValue(&v, text);
    return v;
}

// Only some kinds own a payload to free. Setting the value to undefined afterwards keeps the freed
// payload from being reached through it.
void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

// What the recording stand-ins saw.
std::vector<std::string> g_written;
std::vector<std::string> g_log;
int g_imagesLive = 0;
// Its address serves as the image handed around; the hooks below pass it on and do not read the
// pixels.
uint32_t g_pixels[4] = {};

int32_t g_scriptCount = -1;
std::vector<double> g_scriptArguments;
// Borrowed from the argument without a reference of its own, so it may be compared with another
// pointer but not read after the call.
const RefString* g_scriptFirstString = nullptr;

// Replaces the compiled scripts and notes how it was called. The result is 100 plus the number of
// arguments, so a caller can see from it both that the script ran and how much was passed.
ScriptValue* RecordingScript(CInstance*, CInstance*, ScriptValue* result, int32_t count, ScriptValue** arguments)
{
    // Taken from the shared argument state and not from the parameter, so the tests also check
    // that the caller set that state up.
    g_scriptCount = ScriptArguments_Current().count;
    g_scriptArguments.clear();
    g_scriptFirstString = count > 0 && ValueKindOf(arguments[0]) == VALUE_STRING ? arguments[0]->str : nullptr;
    for (int32_t i = 0; i < count; ++i)
        g_scriptArguments.push_back(ValueKindOf(arguments[i]) == VALUE_NUMBER ? arguments[i]->real : -999);
    SetReal(result, 100 + count);
    return result;
}

// Brings up the whole resource side for each test: hooks at their defaults, the built-ins
// installed, the fixture loaded, and its scripts bound to RecordingScript. Tests reach a built-in
// by name through Call, or through Number, Text and Unset, which also check the kind of the result
// and release it.
class ResourceBuiltinTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        g_written.clear();
        g_log.clear();
        g_imagesLive = 0;
        // Back to the defaults, so a test sees only the hooks it sets itself. TearDown does the
        // same, because the struct is global.
        ResourceBuiltinServices = ResourceBuiltinHooks();
        // Each texture page made during the load gets the id 7, which is why the texture tests
        // expect 7 in their logs.
        GameLoadHooks.createTexturePage = [](const uint8_t*, uint32_t, bool) { return 7; };
        for (CompiledCodeEntry& entry : m_code)
            entry = {"kzl_Script", {}};
        for (CompiledCodeEntry& entry : m_code)
            entry.script = RecordingScript;
        m_compiled.codeCount = 3;
        m_compiled.code = m_code;
        // Installed before the load: the header pass registers the group.
        Data_Install();
        ASSERT_TRUE(Load(ReadBuiltFixture("resources.win")));
        ASSERT_TRUE(Format2Game) << "the fixture is a second-format game";
        // The fixture lists no code entries: loaded with compiled code it would be
        // refused as another game's. Its scripts bind to the recording entries when
        // they are prepared.
        CompiledCode_Install(&m_compiled);
        // Comes after the compiled code is installed, since this is where the scripts find their
        // entries.
        ASSERT_TRUE(Script_Prepare());
    }

    void TearDown() override
    {
        // Runs before the base class closes the loaded data, undoing SetUp from the last layer
        // down.
        Data_Remove();
        ResourceBuiltinServices = ResourceBuiltinHooks();
        Code_FreeTable();
        GameDataTest::TearDown();
    }

    // Calls a built-in by name with the given arguments (released afterwards).
    ScriptValue Call(const char* name, std::initializer_list<ScriptValue> list)
    {
        // The copies share their payloads with the values in the list, and the loop at the end
        // releases them. The caller gives up what it passes in.
        std::vector<ScriptValue> args(list);
        int32_t id = -1;
        // EXPECT and not ASSERT, because an ASSERT cannot be used in a function that returns a
        // value. The check on id below then keeps an unknown name from being called.
        EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
        // The addresses are taken once args is complete; adding to that vector later would move
        // the values away from under them.
        std::vector<ScriptValue*> pointers;
        for (ScriptValue& arg : args)
            pointers.push_back(&arg);
        ScriptValue result;
        // Undefined is the starting state that Unset looks for: a built-in that sets no result
        // leaves it so.
        SetUndefined(&result);
        if (id >= 0)
            CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, pointers.data());
        for (ScriptValue& arg : args)
            Release(&arg);
        return result;
    }

    double Number(const char* name, std::initializer_list<ScriptValue> list)
    {
        ScriptValue result = Call(name, list);
        EXPECT_EQ(ValueKindOf(&result), VALUE_NUMBER) << name;
        // An unlikely number for a result of the wrong kind, so the caller's own comparison fails
        // too.
        const double value = ValueKindOf(&result) == VALUE_NUMBER ? result.real : -12345;
        Release(&result);
        return value;
    }

    std::string Text(const char* name, std::initializer_list<ScriptValue> list)
    {
        ScriptValue result = Call(name, list);
        EXPECT_EQ(ValueKindOf(&result), VALUE_STRING) << name;
        // The text is copied out before Release frees the string it came from.
        const std::string text = ValueStringOrEmpty(&result);
        Release(&result);
        return text;
    }

    // The built-in leaves its result as the call prepared it.
    bool Unset(const char* name, std::initializer_list<ScriptValue> list)
    {
        ScriptValue result = Call(name, list);
        const bool unset = ValueKindOf(&result) == VALUE_UNDEFINED;
        Release(&result);
        return unset;
    }

    // True when a non-fatal report carrying the text was made since the last look.
    bool Reported(const std::string& text)
    {
        // The error state is cleared whether or not the text was found, so a second question about
        // the same report finds nothing. Look at LastError directly when two things must be
        // checked.
        const bool found = LastError().find(text) != std::string::npos;
        RuntimeError_ResetState();
        return found;
    }

    // The descriptor points at this array, and the code table works from the descriptor, so both
    // are members and last as long as the test.
    CompiledCodeEntry m_code[3]{};
    CompiledCodeDescriptor m_compiled{};
};

TEST_F(ResourceBuiltinTest, SpriteQueriesAndMissingSprites)
{
    EXPECT_EQ(Number("sprite_exists", {Num(0)}), 1);
    EXPECT_EQ(Text("sprite_get_name", {Num(1)}), "spr_seed");
    // An index out of range on either side gives -1 for a number, and the text <undefined> for a
    // name.
    EXPECT_EQ(Number("sprite_get_width", {Num(-1)}), -1);
    EXPECT_EQ(Number("sprite_get_width", {Num(99)}), -1);
    EXPECT_EQ(Text("sprite_get_name", {Num(99)}), "<undefined>");
    EXPECT_EQ(Number("sprite_get_number", {Num(0)}), Sprite_Data(0)->frameCount);
    EXPECT_EQ(Number("sprite_get_tpe", {Num(0), Num(0)}), 0);
    EXPECT_EQ(Number("sprite_set_cache_size_ext", {Num(0), Num(1), Num(2)}), 0);
    EXPECT_EQ(Number("font_set_cache_size", {Num(0), Num(1)}), 0);

    // A missing sprite is noted here in the debug output, not raised as an error, so the test
    // looks in debug.text and not in Reported.
    EXPECT_EQ(Number("sprite_get_speed", {Num(42)}), -1);
    EXPECT_NE(debug.text.find("Sprite id 42 not found\n"), std::string::npos);
    EXPECT_TRUE(Unset("sprite_set_speed", {Num(1), Num(12.5), Num(1)}));
    EXPECT_EQ(Number("sprite_get_speed", {Num(1)}), 12.5);
    EXPECT_EQ(Number("sprite_get_speed_type", {Num(1)}), 1);

    EXPECT_TRUE(Unset("sprite_set_offset", {Num(1), Num(3), Num(4)}));
    EXPECT_EQ(Number("sprite_get_xoffset", {Num(1)}), 3);
    EXPECT_EQ(Number("sprite_get_yoffset", {Num(1)}), 4);
    // The box takes edges only in manual mode.
    Sprite_Data(1)->bboxMode = 0;
    Call("sprite_set_bbox", {Num(1), Num(1), Num(2), Num(30), Num(40)});
    // In mode 0 the edges given were ignored. The same call takes effect once the mode is 2.
    EXPECT_NE(Number("sprite_get_bbox_right", {Num(1)}), 30);
    Call("sprite_set_bbox_mode", {Num(1), Num(2)});
    Call("sprite_set_bbox", {Num(1), Num(1), Num(2), Num(30), Num(40)});
    EXPECT_EQ(Number("sprite_get_bbox_mode", {Num(1)}), 2);
    EXPECT_EQ(Number("sprite_get_bbox_right", {Num(1)}), 30);
    EXPECT_EQ(Number("sprite_get_bbox_bottom", {Num(1)}), 40);
    Call("sprite_set_bbox_mode", {Num(1), Num(3)});
    EXPECT_EQ(Number("sprite_get_bbox_mode", {Num(1)}), 2) << "modes from 3 on are refused";

    Call("sprite_set_precise", {Num(1), Num(0)});
    EXPECT_EQ(Number("sprite_get_precise", {Num(1)}), 0);
    Call("sprite_set_precise", {Num(1), Num(1)});
    EXPECT_EQ(Number("sprite_get_precise", {Num(1)}), 1);

    EXPECT_EQ(Number("sprite_delete", {Num(77)}), -1);
    EXPECT_EQ(Number("sprite_duplicate", {Num(77)}), -1);
    // The message is the same whichever of the two sprites is missing.
    Call("sprite_assign", {Num(0), Num(77)});
    EXPECT_TRUE(Reported("Cannot assign to or from non-existing sprite"));
    // Marks an ordinary sprite as a skeleton one just to reach the refusals. The kind is put back
    // below, since the sprite has no skeleton data to go with it.
    Sprite_Data(1)->kind = kSpriteKindSkeleton;
    EXPECT_TRUE(Unset("sprite_duplicate", {Num(1)}));
    EXPECT_TRUE(Reported("sprite_duplicate: not supported for skeleton based sprites"));
    Call("sprite_merge", {Num(0), Num(1)});
    EXPECT_TRUE(
        Reported("sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton sprite"));
    Sprite_Data(1)->kind = kSpriteKindBitmap;

    EXPECT_EQ(Number("sprite_add_sprite", {Num(0)}), -1);
    EXPECT_NE(debug.text.find("unsupported function"), std::string::npos);
}

TEST_F(ResourceBuiltinTest, SpriteCreationFromAGrabKeepsItsIndexWithoutAnImage)
{
    // The count before the call is the index that the new sprite will get.
    const int32_t before = Sprite_Number();
    EXPECT_EQ(Number("sprite_create_from_screen", {Num(0), Num(0), Num(8), Num(8), Num(1), Num(0), Num(0), Num(0)}),
              before);
    // No grab hook is set at this point, so there is no image, and still the sprite is added and
    // its index returned.
    EXPECT_TRUE(Sprite_Exists(before));
    EXPECT_EQ(Text("sprite_get_name", {Num(before)}), "__newsprite" + std::to_string(before));
    // With a grab, the image reaches the sprite with the flags of the short form.
    static std::vector<std::string> made;
    // The vector is static so that lambdas without captures can reach it. It keeps its content
    // between runs of the test in one process and has to be emptied.
    made.clear();
    ResourceBuiltinServices.grabSurface = [](int32_t surface, int32_t, int32_t, int32_t w, int32_t) -> ResourceImage {
        ++g_imagesLive;
        return surface == 3 && w > 0 ? g_pixels : nullptr;
    };
    ResourceBuiltinServices.releaseImage = [](ResourceImage) { --g_imagesLive; };
    // Writes the four flags as digits in the order precise, transparent, smooth, preload, then the
    // origin, then the exact flag.
    ResourceBuiltinServices.spriteFromImage = [](CSprite*, ResourceImage, bool precise, bool transparent, bool smooth,
                                                 bool preload, int32_t x, int32_t y, bool exact) {
        made.push_back(std::to_string(precise) + std::to_string(transparent) + std::to_string(smooth) +
                       std::to_string(preload) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                       std::to_string(exact));
    };
    // Nine arguments are the short form: after the rectangle come transparent 1, smooth 0 and the
    // origin 2,3. Precise is filled in as 1 and preload as 0, which gives 1100. The long form
    // below names all four flags, giving 0111, and sets the exact flag.
    Number("sprite_create_from_surface", {Num(3), Num(0), Num(0), Num(4), Num(4), Num(1), Num(0), Num(2), Num(3)});
    Number("sprite_create_from_surface",
           {Num(3), Num(0), Num(0), Num(4), Num(4), Num(0), Num(1), Num(1), Num(1), Num(5), Num(6)});
    EXPECT_EQ(made, (std::vector<std::string>{"1100 2,3 0", "0111 5,6 1"}));
    EXPECT_EQ(g_imagesLive, 0) << "every grabbed image is released";
}

TEST_F(ResourceBuiltinTest, SpriteSaveWritesOnlyPlainNamesThroughTheSaveAreaWriter)
{
    // Only frame 0 has an image. Asking for another frame gives null, which the call for frame 5
    // below uses to reach the failure message.
    ResourceBuiltinServices.spriteFrameImage = [](CSprite*, int32_t frame) -> ResourceImage {
        if (frame != 0)
            return nullptr;
        ++g_imagesLive;
        return g_pixels;
    };
    ResourceBuiltinServices.imagePixels = [](ResourceImage image) -> const void* { return image; };
    // May be handed the null image of a missing frame, which was never counted and so must not be
    // counted down.
    ResourceBuiltinServices.releaseImage = [](ResourceImage image) {
        if (image)
            --g_imagesLive;
    };
    ResourceBuiltinServices.spriteHasFrameBitmaps = [](const CSprite*) { return true; };
    ResourceBuiltinServices.spriteStripImage = [](CSprite*) -> ResourceImage {
        ++g_imagesLive;
        return g_pixels;
    };
    // Notes the name and size in place of writing a file, so the test sees exactly what would have
    // reached the save area.
    ResourceBuiltinServices.writePngFile = [](const char* name, const void*, int32_t w, int32_t h) {
        g_written.push_back(std::string(name) + " " + std::to_string(w) + "x" + std::to_string(h));
        return true;
    };
    const int32_t width = Sprite_Data(0)->width;
    const int32_t height = Sprite_Data(0)->height;
    // Names that climb out, also after starting in a folder, and absolute ones. Backslashes and a
    // drive letter are refused as well, whatever system the test runs on.
    for (const char* refused : {"../x.png", "/tmp/x.png", "saves/../../x.png", "..\\x.png", "C:\\x.png", "\\x.png"})
        Call("sprite_save", {Num(0), Num(0), Str(refused)});
    EXPECT_TRUE(g_written.empty());
    EXPECT_NE(debug.text.find("Cannot save \"../x.png\": the name leaves the save area\n"), std::string::npos);
    Call("sprite_save", {Num(0), Num(0), Str("shots/x.png")});
    ASSERT_EQ(g_written.size(), 1u);
    EXPECT_EQ(g_written[0], "shots/x.png " + std::to_string(width) + "x" + std::to_string(height));
    Call("sprite_save_strip", {Num(0), Str("strip.png")});
    ASSERT_EQ(g_written.size(), 2u);
    // The frames lie side by side, so the strip is as wide as all of them together and as high as
    // one.
    EXPECT_EQ(g_written[1],
              "strip.png " + std::to_string(width * Sprite_Data(0)->frameCount) + "x" + std::to_string(height));
    Call("sprite_save", {Num(0), Num(5), Str("y.png")});
    EXPECT_NE(debug.text.find("sprite_save() failed - no bitmap data available\n"), std::string::npos);
    EXPECT_EQ(g_written.size(), 2u);
    // Also holds after the failed save: an image obtained on the way is released on that path too.
    EXPECT_EQ(g_imagesLive, 0);

    // The game's option lets any name through.
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::UnrestrictedFileNames);
    Call("background_save", {Num(0), Str("/tmp/bg.png")});
    EXPECT_EQ(g_written.size(), 2u) << "no background image service: nothing to write";
    Call("sprite_save", {Num(0), Num(0), Str("../x.png")});
    // Checks the start of the entry only, since the size follows the name. The very name refused
    // above is now written.
    EXPECT_EQ(g_written.back().rfind("../x.png", 0), 0u);

    // Without the writer nothing is written and nothing fails.
    ResourceBuiltinServices.writePngFile = nullptr;
    Call("sprite_save", {Num(0), Num(0), Str("z.png")});
    EXPECT_EQ(g_written.size(), 3u);
}

TEST_F(ResourceBuiltinTest, TextureResidencyOfSpritesAndBackgrounds)
{
    // 7 is the id that SetUp gives to each texture page, so the pages of the fixture count as in
    // use and others do not.
    ResourceBuiltinServices.textureInUse = [](int32_t id) { return id == 7; };
    ResourceBuiltinServices.textureFlush = [](int32_t id) { g_log.push_back("flush " + std::to_string(id)); };
    ResourceBuiltinServices.texturePrefetch = [](int32_t id) { g_log.push_back("prefetch " + std::to_string(id)); };
    ResourceBuiltinServices.flushVertexBatch = [] { g_log.push_back("batch"); };

    EXPECT_EQ(Number("sprite_flush", {Num(50)}), 0);
    EXPECT_NE(debug.text.find("sprite_flush: Sprite id 50 not found\n"), std::string::npos);
    g_log.clear();
    EXPECT_EQ(Number("sprite_prefetch", {Num(1)}), 0);
    // Prefetching leaves the vertex batch alone. Flushing, below, sends out the batch first, as
    // the queued vertices may still need the texture about to go.
    EXPECT_EQ(g_log, std::vector<std::string>{"prefetch 7"});

    // A number, a string and a missing index.
    ScriptValue list;
    SetUndefined(&list);
    // The array is put together by hand: the value is marked as an array and then filled slot by
    // slot.
    list.kind = VALUE_ARRAY;
    ScriptValue entry = Num(1);
    ArraySetValue(&list, &entry, 0);
    entry = Str("x");
    ArraySetValue(&list, &entry, 1);
    // The array has its own hold on the string by now, so the local one is given back. The numbers
    // have nothing to release.
    Release(&entry);
    entry = Num(60);
    ArraySetValue(&list, &entry, 2);
    g_log.clear();
    EXPECT_EQ(Number("sprite_flush_multi", {list}), 0);
    // The batch goes out once for the whole array. The two bad entries are noted and skipped
    // without ending the walk: entry 2 is still looked at after entry 1 failed.
    EXPECT_EQ(g_log, (std::vector<std::string>{"batch", "flush 7"}));
    EXPECT_NE(debug.text.find("sprite_flush_multi: array entry 1 has wrong type\n"), std::string::npos);
    EXPECT_NE(debug.text.find("sprite_flush_multi: Sprite id 60 not found\n"), std::string::npos);
    EXPECT_EQ(Number("sprite_prefetch_multi", {Num(3)}), -1);
    EXPECT_NE(debug.text.find("sprite_prefetch_multi: parameter should be array of sprite indices\n"),
              std::string::npos);

    Sprite_Data(1)->kind = kSpriteKindSkeleton;
    // A skeleton sprite without its skeleton answers -1, while a missing sprite, above, answers 0.
    EXPECT_EQ(Number("sprite_flush", {Num(1)}), -1);
    EXPECT_NE(debug.text.find("sprite_flush: spine sprite does not have skeleton (sprite id 1)\n"), std::string::npos);
    Sprite_Data(1)->kind = kSpriteKindBitmap;

    EXPECT_EQ(Number("background_flush", {Num(9)}), 0);
    EXPECT_NE(debug.text.find("background_flush: Background id 9 not found\n"), std::string::npos);
    g_log.clear();
    EXPECT_EQ(Number("background_flush", {Num(0)}), 0);
    EXPECT_EQ(g_log, (std::vector<std::string>{"batch", "flush 7"}));
}

TEST_F(ResourceBuiltinTest, BackgroundEdgeCases)
{
    EXPECT_EQ(Number("background_get_width", {Num(-1)}), -1);
    EXPECT_EQ(Number("background_get_smooth", {Num(5)}), -1) << "not 0";
    EXPECT_EQ(Number("background_exists", {Num(0)}), 1);
    EXPECT_EQ(Text("background_name", {Num(0)}), "bg_tiles");
    EXPECT_EQ(Number("background_add_background", {Num(0)}), -1);
    // The failing calls do not agree on their answer: delete and replace give 0, duplicate gives
    // -1. Each is checked together with its report, because games can test for the number.
    EXPECT_EQ(Number("background_delete", {Num(5)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing background."));
    EXPECT_EQ(Number("background_duplicate", {Num(5)}), -1);
    EXPECT_TRUE(Reported("Trying to duplicate non-existing background."));
    EXPECT_EQ(Number("background_replace", {Num(5), Str("x.png"), Num(0), Num(0)}), 0);
    EXPECT_TRUE(Reported("Trying to replace non-existing background."));
    Call("background_save", {Num(5), Str("x.png")});
    EXPECT_TRUE(Reported("Trying to save non-existing background bitmap."));
    // Made even when nothing can be drawn into it.
    const double made = Number("background_create_colour", {Num(16), Num(16), Num(255)});
    // With no drawing hook the background stays without an image but still takes an index, so the
    // next one made gets the index after it, even when its grab fails.
    EXPECT_TRUE(Background_Exists(static_cast<int32_t>(made)));
    EXPECT_EQ(Number("background_create_from_screen", {Num(0), Num(0), Num(4), Num(4), Num(0), Num(0)}), made + 1);
}

TEST_F(ResourceBuiltinTest, FontEdgeCases)
{
    // Added and deleted again to get an index that is within the table but empty.
    const int32_t added = Font_Add("Sans", 10, false, false, 32, 127);
    ASSERT_TRUE(Font_Delete(added));
    EXPECT_EQ(Number("font_exists", {Num(added)}), 0);
    // Reports an error and yet answers 1, because the font is made in the empty slot all the same.
    EXPECT_EQ(Number("font_replace_sprite", {Num(added), Num(0), Num(32), Num(1), Num(0)}), 1);
    EXPECT_TRUE(Reported("Trying to replace non-existing font."));
    EXPECT_EQ(Number("font_exists", {Num(added)}), 1) << "the empty slot is filled";
    // Here the sprite is what is missing, so nothing can be built and the answer is 0.
    EXPECT_EQ(Number("font_replace_sprite", {Num(added), Num(40), Num(32), Num(1), Num(0)}), 0);
    EXPECT_TRUE(Reported("Trying to replace font from non-existing sprite."));
    // The defaults for a missing font differ by question: -1 for the first character, 0 for bold
    // and for the size.
    EXPECT_EQ(Number("font_get_first", {Num(-1)}), -1);
    EXPECT_EQ(Number("font_get_bold", {Num(-1)}), 0);
    EXPECT_EQ(Number("font_get_size", {Num(-1)}), 0);
    EXPECT_EQ(Number("font_set_cache_size", {Num(3), Num(4)}), 0);
    EXPECT_EQ(Number("font_add_sprite", {Num(40), Num(32), Num(1), Num(0)}), -1);
    EXPECT_TRUE(Reported("Trying to create font from non-existing sprite."));
    Call("font_set_dynamic_texture_size", {Num(512)});
    EXPECT_EQ(Number("font_get_dynamic_texture_size", {}), 512);
    Call("font_add_enable_aa", {Num(0)});
    EXPECT_EQ(Number("font_add_get_enable_aa", {}), 0);
    Call("font_add_enable_aa", {Num(1)});
    EXPECT_EQ(Number("font_add_get_enable_aa", {}), 1);
    // Fetched with Call and not with Text, which would turn a string without text into an empty
    // one and hide the difference.
    ScriptValue name = Call("font_get_fontname", {Num(-1)});
    EXPECT_EQ(ValueKindOf(&name), VALUE_STRING);
    EXPECT_EQ(ValueStringText(&name), nullptr) << "a string made from no text";
    Release(&name);
}

// obj_base <- obj_enemy <- obj_ant; obj_player alone.
TEST_F(ResourceBuiltinTest, ObjectParentsRedoInheritanceAndTheEventLists)
{
    // The indices of the four objects in the fixture.
    constexpr int32_t kBase = 0, kEnemy = 1, kAnt = 2, kPlayer = 3;
    // Looks for an object in a built event list. Checking the list beside HasEvent matters, since
    // the two are kept apart and could disagree.
    const auto listed = [](int32_t type, int32_t subtype, int32_t object) {
        for (int32_t i = 0; i < ObjectLists_Count(type, subtype); ++i)
            if (ObjectLists_Entry(type, subtype, i) == object)
                return true;
        return false;
    };
    EXPECT_EQ(Number("object_is_ancestor", {Num(kAnt), Num(kBase)}), 1);
    // An object is not its own ancestor.
    EXPECT_EQ(Number("object_is_ancestor", {Num(kAnt), Num(kAnt)}), 0);
    EXPECT_EQ(Number("object_get_solid", {Num(50)}), 0);
    EXPECT_EQ(Number("object_get_parent", {Num(50)}), -1);
    int32_t id = 0;
    EXPECT_FALSE(Code_Function_Find("object_get_depth", &id)) << "a first-format built-in in a second-format game";

    // To a child: the cycle is reported and the old parent stays.
    Call("object_set_parent", {Num(kBase), Num(kAnt)});
    // obj_base under obj_ant would lead from obj_base to obj_ant to obj_enemy and back to
    // obj_base.
    EXPECT_TRUE(Reported("Creating a cycle in the parent relation."));
    EXPECT_EQ(Number("object_get_parent", {Num(kBase)}), -1);
    EXPECT_TRUE(ObjectType_Find(kAnt)->HasEvent(0, 0)) << "still inherits obj_base's create event";
    Call("object_set_parent", {Num(kAnt), Num(77)});
    // 77 is refused and the old parent kept, while -1, used next, is a valid way to say no parent.
    EXPECT_TRUE(Reported("Setting a non-existing parent."));
    EXPECT_EQ(Number("object_get_parent", {Num(kAnt)}), kEnemy);
    EXPECT_TRUE(listed(3, 0, kAnt)) << "the step event inherited from obj_enemy";

    Call("object_set_parent", {Num(kAnt), Num(-1)});
    EXPECT_EQ(Number("object_get_parent", {Num(kAnt)}), -1);
    // Cut off from obj_enemy, obj_ant also loses what came down from obj_base, since that reached
    // it through the same chain.
    EXPECT_FALSE(ObjectType_Find(kAnt)->HasEvent(0, 0));
    EXPECT_FALSE(listed(3, 0, kAnt)) << "the lists were rebuilt at once";
    // obj_enemy has the step event itself, so rebuilding the lists must not drop it with its
    // former child.
    EXPECT_TRUE(listed(3, 0, kEnemy));

    Call("object_set_parent", {Num(kAnt), Num(kPlayer)});
    EXPECT_EQ(Number("object_get_parent", {Num(kAnt)}), kPlayer);
    EXPECT_TRUE(listed(8, 0, kAnt));
    EXPECT_EQ(Number("object_is_ancestor", {Num(kAnt), Num(kPlayer)}), 1);

    // Moving obj_enemy under obj_player moves what obj_ant... (obj_ant is no longer
    // below it) but obj_enemy itself loses obj_base's events.
    Call("object_set_parent", {Num(kEnemy), Num(kPlayer)});
    EXPECT_FALSE(ObjectType_Find(kEnemy)->HasEvent(0, 0));
    EXPECT_FALSE(listed(0, 0, kEnemy));

    // The fixture's objects end at 3, so 4 is the first index that does not exist.
    EXPECT_EQ(Number("object_delete", {Num(4)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing object."));
    const double added = Number("object_add", {});
    EXPECT_EQ(Text("object_get_name", {Num(added)}), "__newobject" + std::to_string(static_cast<int>(added)));
    EXPECT_EQ(Number("object_delete", {Num(added)}), 1);
    EXPECT_EQ(Number("object_exists", {Num(added)}), 0);
    Call("object_event_add", {Num(0), Num(0), Num(0), Num(0)});
    EXPECT_NE(debug.text.find("object_event_add :: deprecated function\n"), std::string::npos);
    Call("object_set_solid", {Num(kPlayer), Num(1)});
    EXPECT_EQ(Number("object_get_solid", {Num(kPlayer)}), 1);
}

// A child of the changed object inherits along its new chain.
TEST_F(ResourceBuiltinTest, DescendantsOfAMovedObjectInheritAlongTheNewChain)
{
    // Only obj_enemy (1) is named, and it goes under obj_player (3). obj_ant (2) keeps obj_enemy
    // as its parent, so its events change only if the built-in also redoes the descendants.
    Call("object_set_parent", {Num(1), Num(3)});
    EXPECT_TRUE(ObjectType_Find(2)->HasEvent(8, 0)) << "obj_ant now inherits obj_player's event through obj_enemy";
    EXPECT_FALSE(ObjectType_Find(2)->HasEvent(0, 0)) << "and no longer obj_base's";
}

TEST_F(ResourceBuiltinTest, PathAndTimeLineEdgeCases)
{
    // A missing path answers 0 to duplicate and closed but -1 to length.
    EXPECT_EQ(Number("path_duplicate", {Num(9)}), 0);
    EXPECT_TRUE(Reported("Trying to duplicate non-existing path."));
    EXPECT_EQ(Number("path_get_closed", {Num(9)}), 0);
    EXPECT_EQ(Number("path_get_length", {Num(9)}), -1);
    const int32_t path = static_cast<int32_t>(Number("path_add", {}));
    for (int i = 0; i < 3; ++i)
        Call("path_add_point", {Num(path), Num(i * 10), Num(0), Num(100)});
    // A point out of range reads as x 0 with speed 1, the same default point that the path itself
    // gives.
    EXPECT_EQ(Number("path_get_point_speed", {Num(path), Num(99)}), 1);
    EXPECT_EQ(Number("path_get_point_x", {Num(path), Num(99)}), 0);
    Call("path_append", {Num(path), Num(9)});
    EXPECT_TRUE(Reported("Appending a non-existing path."));
    EXPECT_EQ(Number("path_get_number", {Num(path)}), 3);
    Call("path_append", {Num(9), Num(path)});
    // LastError is read twice and cleared by hand, because Reported would wipe the text after the
    // first question. A missing target must give its own message and not also the one about the
    // source.
    EXPECT_NE(LastError().find("Appending to non-existing path."), std::string::npos);
    EXPECT_EQ(LastError().find("Appending a non-existing path."), std::string::npos);
    RuntimeError_ResetState();
    Call("path_append", {Num(path), Num(path)});
    // Three points appended to themselves make six, with no endless growth.
    EXPECT_EQ(Number("path_get_number", {Num(path)}), 6);
    Call("path_set_kind", {Num(path), Num(2)});
    EXPECT_EQ(Number("path_get_kind", {Num(path)}), 0);
    Call("path_set_precision", {Num(path), Num(12)});
    EXPECT_EQ(Number("path_get_precision", {Num(path)}), 8);
    EXPECT_EQ(Number("path_delete", {Num(path)}), 1);
    EXPECT_EQ(Number("path_delete", {Num(path)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing path."));

    EXPECT_EQ(Number("timeline_delete", {Num(30)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing timeline."));
    // An empty timeline answers 0 for its last moment, while one that does not exist answers -1.
    const double line = Number("timeline_add", {});
    EXPECT_EQ(Number("timeline_size", {Num(line)}), 0);
    EXPECT_EQ(Number("timeline_max_moment", {Num(line)}), 0);
    EXPECT_EQ(Number("timeline_max_moment", {Num(-1)}), -1);
    Call("timeline_moment_add_script", {Num(line), Num(20), Num(0)});
    // Moment 10 is added after 20, so the last moment is the highest one and not the latest added.
    Call("timeline_moment_add_script", {Num(line), Num(10), Num(0)});
    Call("timeline_moment_add_script", {Num(line), Num(20), Num(2)});
    EXPECT_EQ(Number("timeline_size", {Num(line)}), 2) << "a second script at 20 replaces the first";
    EXPECT_EQ(Number("timeline_max_moment", {Num(line)}), 20);
    // Nothing is set at 15, so clearing it changes nothing. Clearing 20 afterwards leaves 10 as
    // the last moment.
    Call("timeline_moment_clear", {Num(line), Num(15)});
    EXPECT_EQ(Number("timeline_size", {Num(line)}), 2);
    Call("timeline_moment_clear", {Num(line), Num(20)});
    EXPECT_EQ(Number("timeline_max_moment", {Num(line)}), 10);
}

TEST_F(ResourceBuiltinTest, AssetTypeAndIndexSearchInTheirOwnOrders)
{
    // An object named like the sprite spr_seed (sprite 1).
    const int32_t object = static_cast<int32_t>(Number("object_add", {}));
    // Now a sprite and an object share one name. Both built-ins answer for the sprite: type 0, and
    // index 1, which is the sprite's and not the object's.
    ObjectType_Find(object)->SetName("spr_seed");
    EXPECT_EQ(Number("asset_get_type", {Str("spr_seed")}), 0);
    EXPECT_EQ(Number("asset_get_index", {Str("spr_seed")}), 1);
    EXPECT_EQ(Number("asset_get_type", {Str("path_patrol")}), 5);
    EXPECT_EQ(Number("asset_get_type", {Str("rm_first")}), 3);
    EXPECT_EQ(Number("asset_get_type", {Str("scr_land")}), 6);
    EXPECT_EQ(Number("asset_get_type", {Str("nothing")}), -1);
    // An unknown name gives -1 from both, and so cannot be mistaken for type 0 or index 0.
    EXPECT_EQ(Number("asset_get_index", {Str("nothing")}), -1);
}

TEST_F(ResourceBuiltinTest, ScriptExecutePassesAtMostFifteenArguments)
{
    EXPECT_EQ(Number("script_exists", {Num(2)}), 1);
    // Index 1 is a deleted script in the fixture. Its name reads as <undefined> and its text is a
    // string without any text.
    EXPECT_EQ(Text("script_get_name", {Num(1)}), "<undefined>");
    ScriptValue text = Call("script_get_text", {Num(1)});
    EXPECT_EQ(ValueKindOf(&text), VALUE_STRING);
    EXPECT_EQ(ValueStringText(&text), nullptr);
    Release(&text);

    // The first argument is the index of the script and is not passed on, so no arguments remain
    // and the result is 100 + 0.
    EXPECT_EQ(Number("script_execute", {Num(0)}), 100);
    EXPECT_EQ(g_scriptCount, 0);
    EXPECT_EQ(Number("script_execute", {Num(2), Num(1), Num(2)}), 102);
    EXPECT_EQ(g_scriptArguments, (std::vector<double>{1, 2}));
    // Twenty-one values: the index of the script and twenty arguments. Only the first fifteen go
    // through, so the result is 115 and the last argument seen is 15.
    std::initializer_list<ScriptValue> many = {Num(0),  Num(1),  Num(2),  Num(3),  Num(4),  Num(5),  Num(6),
                                               Num(7),  Num(8),  Num(9),  Num(10), Num(11), Num(12), Num(13),
                                               Num(14), Num(15), Num(16), Num(17), Num(18), Num(19), Num(20)};
    EXPECT_EQ(Number("script_execute", many), 115);
    EXPECT_EQ(g_scriptCount, 15);
    EXPECT_EQ(g_scriptArguments.back(), 15);
    // A script can run inside another, so the count set for the call has to be put back when it
    // returns.
    EXPECT_EQ(ScriptArguments_Current().count, 0) << "the caller's count is back";

    // A string passed through is shared with the caller's value, not copied.
    ScriptValue shared = Str("shared");
    RefString* holder = shared.str;
    // The count is now 2. Call releases the argument's share, so 1 must remain; a copy forgotten
    // by the built-in would leave more.
    holder->IncRef(); // the caller's own hold; the call releases the argument's
    Call("script_execute", {Num(0), shared});
    // The same address shows that the script was handed the caller's own string object.
    EXPECT_EQ(g_scriptFirstString, holder);
    EXPECT_EQ(holder->refCount.load(), 1) << "every copy made for the call was released";
    ReleaseRefString(holder);

    EXPECT_TRUE(Unset("script_execute", {Num(1)})) << "a deleted script";
    EXPECT_TRUE(Reported("Trying to execute non-existing script."));
    EXPECT_TRUE(Unset("script_execute", {Num(40)}));
    EXPECT_TRUE(Reported("Trying to execute non-existing script."));
}

TEST_F(ResourceBuiltinTest, LegacySoundsAnswerFromTheirServiceOrNeutrally)
{
    // No sound service is set yet, so each question gets its neutral answer, and only deleting
    // raises a report.
    EXPECT_EQ(Number("sound_exists", {Num(0)}), 0);
    EXPECT_EQ(Text("sound_get_name", {Num(0)}), "<undefined>");
    EXPECT_EQ(Number("sound_get_kind", {Num(0)}), -1);
    EXPECT_EQ(Number("sound_delete", {Num(0)}), 0);
    EXPECT_TRUE(Reported("Trying to delete non-existing sound."));
    // With the audio engine chosen, these calls leave their results unset and raise no report, as
    // the two lines and the check after them show.
    GameOptions.flags |= OptionFlag_Bit(OptionFlag::AudioEngine);
    EXPECT_TRUE(Unset("audio_delete", {Num(0)}));
    EXPECT_TRUE(Unset("sound_add", {Str("a.wav"), Num(0), Num(1)}));
    EXPECT_FALSE(Reported("Trying to delete non-existing sound."));
    ResourceBuiltinServices.audioExists = [](int32_t index) { return index == 4; };
    // Once a service is there, the answer comes from it.
    EXPECT_EQ(Number("sound_exists", {Num(4)}), 1);
}

TEST_F(ResourceBuiltinTest, TextureGroupsAndTheirLists)
{
    // Static, like the group below, so that the lookup lambda can use them without captures and
    // the pointers stay good for as long as the hook is set.
    static const int32_t pages[] = {7, 8};
    static const int32_t sprites[] = {1, 0};
    static TextureGroupLists group;
    // Emptied first, since a static group keeps its values when the test runs again.
    group = {};
    group.name = "Default";
    group.pages = pages;
    group.pageCount = 2;
    group.sprites = sprites;
    group.spriteCount = 2;
    ResourceBuiltinServices.findTextureGroup = [](const char* name) -> const TextureGroupLists* {
        return std::string(name) == "Default" ? &group : nullptr;
    };
    ResourceBuiltinServices.textureInUse = [](int32_t) { return true; };
    // Both pages are in use but only 7 is resident. The group also needs page 8, so it is not
    // ready, while texture 7 asked for alone is.
    ResourceBuiltinServices.textureResident = [](int32_t id) { return id == 7; };
    EXPECT_EQ(Number("texture_is_ready", {Str("Default")}), 0);
    EXPECT_EQ(Number("texture_is_ready", {Num(7)}), 1);
    EXPECT_EQ(Number("texture_is_ready", {Str("None")}), 0);
    EXPECT_NE(debug.text.find("texture_is_ready(): Texture group None not found\n"), std::string::npos);
    EXPECT_EQ(Number("texture_flush", {Str("Default")}), -1);

    ScriptValue list = Call("texturegroup_get_sprites", {Str("Default")});
    ASSERT_EQ(ValueKindOf(&list), VALUE_ARRAY);
    ASSERT_EQ(list.arr->rowCount, 1);
    ASSERT_EQ(list.arr->rows[0].length, 2);
    // The order is the group's own, 1 before 0, and is not sorted.
    EXPECT_EQ(list.arr->rows[0].elements[0].real, 1);
    EXPECT_EQ(list.arr->rows[0].elements[1].real, 0);
    Release(&list);
    list = Call("texturegroup_get_fonts", {Str("Nope")});
    ASSERT_EQ(ValueKindOf(&list), VALUE_ARRAY);
    // An unknown group still gives an array with one row, of length 0, so a game can loop over the
    // answer without checking it first.
    EXPECT_EQ(list.arr->rows[0].length, 0);
    Release(&list);
    // One argument too many is an error of its own, even though the group exists.
    EXPECT_EQ(Number("texturegroup_get_textures", {Str("Default"), Num(1)}), -1);
    EXPECT_TRUE(Reported("texturegroup_get_textures() - needs the name of the texture group"));
}

} // namespace

namespace {

TEST_F(ResourceBuiltinTest, RoomTilesTakeTheirAlphaAndIdsFromTheCounter)
{
    const int32_t room = static_cast<int32_t>(Number("room_add", {}));
    // Ids come from a counter that goes up before it is used, so the next tile gets the present
    // value plus one.
    const int32_t firstId = TileIdCounter + 1;
    // The alpha is held to 0 to 1, multiplied by 255 and cut off: 0.5 gives 127.5 and so 127, 2.0
    // gives 255 and -1.0 gives 0.
    const std::vector<std::pair<double, uint32_t>> alphas = {{2.0, 255}, {0.5, 127}, {-1.0, 0}, {1.0, 255}};
    for (const auto& [alpha, top] : alphas) {
        const double id = Number("room_tile_add_ext", {Num(room), Num(0), Num(1), Num(2), Num(16), Num(8), Num(40),
                                                       Num(50), Num(-3), Num(2), Num(0.5), Num(alpha)});
        // The record just added is the last in the list. It is looked up again on each pass, as
        // adding a tile can move the list.
        const RoomTileRecord& tile = Room_Data(room)->tileRecords.items[Room_Data(room)->tileRecords.count - 1];
        EXPECT_EQ(tile.colour >> 24, top) << alpha;
        EXPECT_EQ(tile.colour & 0xFFFFFF, 0xFFFFFFu);
        EXPECT_EQ(tile.id, id);
    }
    const CRoom& made = *Room_Data(room);
    ASSERT_EQ(made.tileRecords.count, 4);
    EXPECT_EQ(made.tileRecords.items[0].id, firstId);
    EXPECT_EQ(made.tileRecords.items[3].id, firstId + 3);
    const RoomTileRecord& t = made.tileRecords.items[0];
    // Follows the order of the arguments after the room: background, left, top, width, height, x,
    // y, depth. The extended form goes on with the two scales and the alpha.
    EXPECT_EQ((std::vector<int32_t>{t.background, t.left, t.top, t.width, t.height, t.x, t.y, t.depth}),
              (std::vector<int32_t>{0, 1, 2, 16, 8, 40, 50, -3}));
    EXPECT_EQ(t.xscale, 2);
    EXPECT_EQ(t.yscale, 0.5f);
    EXPECT_EQ(Number("room_tile_add", {Num(room), Num(0), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0), Num(0)}),
              firstId + 4);
    // The short form has no alpha argument, so the tile is fully opaque white.
    EXPECT_EQ(made.tileRecords.items[4].colour, 0xFFFFFFFFu);

    EXPECT_EQ(Number("room_tile_add", {Num(room), Num(9), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0), Num(0)}), -1);
    EXPECT_TRUE(Reported("Background does not exist.")) << "even though the room exists";
    EXPECT_EQ(Number("room_tile_add", {Num(70), Num(0), Num(0), Num(0), Num(8), Num(8), Num(0), Num(0), Num(0)}), -1);
    // The last good id is firstId + 4, so the two refused calls did not move the counter.
    EXPECT_EQ(TileIdCounter, firstId + 4) << "failures take no id";
    Call("room_tile_clear", {Num(room)});
    EXPECT_EQ(made.tileRecords.count, 0);
}

TEST_F(ResourceBuiltinTest, RoomInstanceRecordsAndSettings)
{
    const int32_t room = static_cast<int32_t>(Number("room_add", {}));
    // Works like the tile ids, with a counter of its own.
    const int32_t next = InstanceIdCounter + 1;
    EXPECT_GT(next, 100010) << "after the header's last instance id";
    EXPECT_EQ(Number("room_instance_add", {Num(room), Num(10.9), Num(-4.5), Num(3)}), next);
    EXPECT_EQ(Number("room_instance_add", {Num(room), Num(0), Num(0), Num(1)}), next + 1);
    EXPECT_EQ(Number("room_instance_add", {Num(80), Num(0), Num(0), Num(1)}), -1);
    const CRoom& made = *Room_Data(room);
    ASSERT_EQ(made.instanceRecords.count, 2);
    const RoomInstanceRecord& r = made.instanceRecords.items[0];
    // Positions are cut off towards zero: 10.9 becomes 10 and -4.5 becomes -4, where rounding down
    // would give -5.
    EXPECT_EQ(r.x, 10);
    EXPECT_EQ(r.y, -4);
    EXPECT_EQ(r.objectIndex, 3);
    EXPECT_EQ(r.xscale, 1);
    EXPECT_EQ(r.imageSpeed, 1);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    EXPECT_EQ(Code_GetEntry(r.creationCode), nullptr) << "a new record runs no code";
    EXPECT_EQ(Code_GetEntry(r.preCreateCode), nullptr);
    EXPECT_TRUE(Unset("room_instance_clear", {Num(room)}));
    // Both records are still there after the clear, and the duplicate further down is expected to
    // have them too.
    EXPECT_EQ(made.instanceRecords.count, 2) << "the list stays";

    // Background and view numbers outside 0..7 name nothing.
    const RoomBackground before = made.backgrounds[0];
    // One step beyond each end of the valid range. Background 0 is compared with its earlier state
    // and 7 is checked for a stray x, to show that neither number was bent into the range.
    for (double number : {8.0, -1.0})
        Call("room_set_background", {Num(room), Num(number), Num(1), Num(1), Num(0), Num(5), Num(6), Num(0), Num(0),
                                     Num(1), Num(1), Num(0.5)});
    EXPECT_EQ(made.backgrounds[0].visible, before.visible);
    EXPECT_EQ(made.backgrounds[7].x, 0);
    Call("room_set_background", {Num(room), Num(7), Num(1), Num(1), Num(0), Num(5), Num(6), Num(0), Num(1), Num(2),
                                 Num(3), Num(0.5)});
    EXPECT_TRUE(made.backgrounds[7].visible);
    EXPECT_EQ(made.backgrounds[7].x, 5);
    // This layer is tiled on one axis only, which tells the two tiling arguments apart.
    EXPECT_FALSE(made.backgrounds[7].tiledH);
    EXPECT_EQ(made.backgrounds[7].vspeed, 3);
    EXPECT_EQ(made.backgrounds[7].alpha, 0.5f);
    // The call takes no blend colour, so the layer gets white.
    EXPECT_EQ(made.backgrounds[7].blend, 0xFFFFFFu);

    Call("room_set_viewport", {Num(room), Num(2), Num(1), Num(10), Num(20), Num(300), Num(200)});
    ScriptValue port = Call("room_get_viewport", {Num(room), Num(2)});
    ASSERT_EQ(ValueKindOf(&port), VALUE_ARRAY);
    ASSERT_EQ(port.arr->rows[0].length, 5);
    // The array holds the values in the order they were set: visible, x, y, width, height. Element
    // 3 is therefore the width of 300.
    EXPECT_EQ(port.arr->rows[0].elements[0].real, 1);
    EXPECT_EQ(port.arr->rows[0].elements[3].real, 300);
    Release(&port);
    port = Call("room_get_viewport", {Num(90), Num(2)});
    ASSERT_EQ(ValueKindOf(&port), VALUE_ARRAY) << "five zeros, not -1";
    ASSERT_EQ(port.arr->rows[0].length, 5);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(port.arr->rows[0].elements[i].real, 0);
    Release(&port);

    Call("room_set_caption", {Num(room), Str("Title")});
    EXPECT_STREQ(made.caption, "Title");
    Call("room_set_background_colour", {Num(room), Num(0x123456), Num(0)});
    EXPECT_EQ(made.colour, 0x123456u);
    EXPECT_FALSE(made.showColour);
    EXPECT_EQ(Number("room_get_camera", {Num(90), Num(0)}), -1);
    // Gives one camera to the room, so that just this one has to be copied below.
    Call("room_set_camera", {Num(room), Num(1), Num(5)});
    EXPECT_EQ(Number("room_get_camera", {Num(room), Num(1)}), 5);

    // The copy's cameras are kept past the next room end.
    static std::vector<int32_t> kept;
    kept.clear();
    ResourceBuiltinServices.keepClonedCamera = [](int32_t camera) { kept.push_back(camera); };
    // Copies are told apart by an offset of 100: camera 5 becomes 105. Unused slots hold -1 and
    // stay so, which is why a single camera ends up in kept.
    ResourceServices.cloneCamera = [](int32_t camera) { return camera == -1 ? -1 : camera + 100; };
    const double copy = Number("room_duplicate", {Num(room)});
    // This hook belongs to another struct than the one the fixture resets, so the test removes it
    // itself.
    ResourceServices.cloneCamera = nullptr;
    EXPECT_EQ(copy, room + 1);
    EXPECT_EQ(kept, std::vector<int32_t>{105});
    EXPECT_EQ(Room_Data(static_cast<int32_t>(copy))->instanceRecords.count, 2);
    EXPECT_EQ(Number("room_duplicate", {Num(90)}), -1);
    Call("room_assign", {Num(90), Num(room)});
    EXPECT_TRUE(Reported("Error assigning a room."));
}

} // namespace

namespace {

// The instances handed to the re-filing hook, in the order of the calls.
std::vector<CInstance*> g_refiled;

// Every built-in that changes what a sprite's box is made from marks the instances
// showing it, or masked by it, active or not, and queues each once for re-filing.
TEST_F(ResourceBuiltinTest, ChangedSpritesRefreshTheInstancesShowingThem)
{
    RoomInstanceLists lists;
    CInstance showing(0, 0, 200001, -1, false);
    CInstance other(0, 0, 200002, -1, false);
    CInstance deactivated(0, 0, 200003, -1, false);
    CInstance masked(0, 0, 200004, -1, false);
    // Two instances show sprite 1, one of them deactivated. The masked one shows sprite 0 but
    // takes its box from sprite 1, so it has to be found by its mask.
    showing.spriteIndex = deactivated.spriteIndex = 1;
    other.spriteIndex = masked.spriteIndex = 0;
    masked.maskIndex = 1;
    InstanceList_Append(&lists.active, &showing);
    InstanceList_Append(&lists.active, &other);
    InstanceList_Append(&lists.active, &masked);
    InstanceList_Append(&lists.inactive, &deactivated);
    RoomInstanceLists* previous = CurrentRoomInstances;
    // The built-ins find the instances through this global, which points at the local lists for
    // the length of the test and is restored before they go out of scope.
    CurrentRoomInstances = &lists;
    InstanceServices.treeMarkDirty = [](CInstance* instance) { g_refiled.push_back(instance); };

    // A second sprite to assign from and merge with, leaving the fixture's sprite 0 to the
    // instance that must not be touched.
    const int32_t copy = static_cast<int32_t>(Number("sprite_duplicate", {Num(1)}));
    ASSERT_GT(copy, 1);
    const struct {
        const char* builtin;
        std::vector<double> args;
    } cases[] = {
        {"sprite_set_offset", {1, 2, 2}},
        {"sprite_assign", {1, static_cast<double>(copy)}},
        {"sprite_merge", {1, static_cast<double>(copy)}},
        {"sprite_collision_mask", {1, 0, 1, 0, 0, 0, 0, 0, 0}},
        {"sprite_delete", {1}}, // last: the sprite is gone after it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.builtin);
        // The mark is cleared before each case, so that one built-in cannot pass on the mark left
        // by another.
        for (CInstance* instance : {&showing, &other, &deactivated, &masked})
            instance->instanceFlags &= ~kInstanceBBoxDirty;
        g_refiled.clear();
        int32_t id = -1;
        ASSERT_TRUE(Code_Function_Find(c.builtin, &id));
        std::vector<ScriptValue> args;
        for (double value : c.args)
            args.push_back(Num(value));
        // Calls by index directly, because Call takes a braced list and the arguments here come
        // from a vector. They are all numbers, so none needs a release.
        std::vector<ScriptValue*> pointers;
        for (ScriptValue& arg : args)
            pointers.push_back(&arg);
        ScriptValue result;
        SetUndefined(&result);
        CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), id, pointers.data());
        Release(&result);
        EXPECT_NE(showing.instanceFlags & kInstanceBBoxDirty, 0u);
        EXPECT_NE(deactivated.instanceFlags & kInstanceBBoxDirty, 0u);
        EXPECT_NE(masked.instanceFlags & kInstanceBBoxDirty, 0u) << "the sprite is its mask";
        EXPECT_EQ(other.instanceFlags & kInstanceBBoxDirty, 0u);
        // Active instances come first in list order, without the unaffected one, then the
        // inactive. Exactly one entry per instance means that marking it twice would fail.
        EXPECT_EQ(g_refiled, (std::vector<CInstance*>{&showing, &masked, &deactivated})) << "each queued once";
    }

    InstanceServices.treeMarkDirty = nullptr;
    CurrentRoomInstances = previous;
    // The instances are destroyed before the lists, having been declared after them, so they are
    // unlinked while both still exist.
    InstanceList_Remove(&lists.active, &showing);
    InstanceList_Remove(&lists.active, &other);
    InstanceList_Remove(&lists.active, &masked);
    InstanceList_Remove(&lists.inactive, &deactivated);
}

// After sprite_assign an instance showing the sprite reads the new sprite's box
// (as bbox_left and the others read it: made again only when marked) and answers
// a collision test by it at once, moved or not.
TEST_F(ResourceBuiltinTest, AnAssignedSpriteGivesItsInstancesItsBoxAtOnce)
{
    RoomInstanceLists lists;
    CInstance showing(100, 100, 200001, -1, false);
    CInstance masked(100, 100, 200002, -1, false);
    showing.spriteIndex = 1;
    // Shows sprite 0 from the start, so only its mask can make the assigned sprite matter to it.
    masked.spriteIndex = 0;
    masked.maskIndex = 1;
    InstanceList_Append(&lists.active, &showing);
    InstanceList_Append(&lists.active, &masked);
    RoomInstanceLists* previous = CurrentRoomInstances;
    CurrentRoomInstances = &lists;
    // Reads the box as a game would: a box not marked dirty is returned as it stands. If the
    // assign forgot to mark an instance, the old box would come back here.
    const auto boxRead = [](CInstance* in) {
        if (in->instanceFlags & kInstanceBBoxDirty)
            Compute_BoundingBox(in, true);
        return in->bbox;
    };
    // Gives both instances a box from the old sprite, so a stale one can be recognised afterwards.
    for (CInstance* in : {&showing, &masked})
        Compute_BoundingBox(in, false);
    // Serves for both instances, since they stand at the same place and take their box from the
    // same sprite.
    const InstanceBBox before = showing.bbox;
    // sprite 0 has another origin and size than sprite 1.
    EXPECT_TRUE(Unset("sprite_assign", {Num(1), Num(0)}));
    for (CInstance* in : {&showing, &masked}) {
        SCOPED_TRACE(in == &showing ? "showing the sprite" : "masked by the sprite");
        bool precise = false;
        // The expected box, worked out straight from the new sprite at the instance's position and
        // returned, to compare with what the instance itself reports.
        const InstanceBBox fresh = Compute_BoundingBoxAt(in, in->x, in->y, &precise);
        // Guards the test itself: if both sprites gave the same box, a stale one would pass
        // unnoticed.
        ASSERT_FALSE(fresh.left == before.left && fresh.top == before.top && fresh.right == before.right &&
                     fresh.bottom == before.bottom)
            << "the fixture's two sprites give the same box";
        // A corner of the new box outside the old one: only the new box holds it.
        const int32_t px = fresh.left < before.left ? fresh.left : fresh.right;
        // On each axis the near edge is taken if it lies beyond the old box, and otherwise the far
        // edge. With a new box wholly inside the old one neither would do, which the next check
        // catches.
        const int32_t py = fresh.top < before.top ? fresh.top : fresh.bottom;
        ASSERT_TRUE(px < before.left || px > before.right || py < before.top || py > before.bottom)
            << "no corner of the new box lies outside the old";
        // The collision test first: the box read below would make the box again.
        EXPECT_TRUE(in->Collision_Point(static_cast<float>(px), static_cast<float>(py), false));
        // Read after the collision test, so that a box renewed here cannot help that test to pass.
        const InstanceBBox read = boxRead(in);
        EXPECT_EQ(read.left, fresh.left);
        EXPECT_EQ(read.top, fresh.top);
        EXPECT_EQ(read.right, fresh.right);
        EXPECT_EQ(read.bottom, fresh.bottom);
    }
    CurrentRoomInstances = previous;
    // As in the test before, the instances leave the lists before they are destroyed.
    InstanceList_Remove(&lists.active, &showing);
    InstanceList_Remove(&lists.active, &masked);
}

} // namespace
