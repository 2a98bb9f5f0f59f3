// The background_* built-ins: queries, creation from colours, gradients, grabs
// and files, copies, saving and texture residency.
#include "ArgGetters.h"
#include "BackgroundRegistry.h"
#include "CBackground.h"
#include "ResourceBuiltinServices.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"

// Turns script calls about backgrounds into registry operations and calls to optional engine
// hooks, then writes the answer into the script's result. A background is named by its index and
// looked up anew on each call. Image work goes through Services(), whose hooks may be null and are
// tested before use; a creator still returns its new index when its hook is absent. Grabbed images
// all end in FromGrab, while prefetch and flush share one path for a single index and one for an
// array. The table at the end binds script names to handlers, and Resource_RegisterBackgrounds
// hands it over.
void Resource_BackgroundName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, Background_Name(ArgAsInt32(args, 0)));
}

namespace {

const ResourceBuiltinHooks& Services()
{
    return ResourceBuiltinServices;
}

// Gives null when the index has no background, so callers test the pointer first. The registry
// owns the object and deletes it with its slot; the pointer is only borrowed for the call.
CBackground* BackgroundArg(const ScriptValue* args, int32_t i)
{
    return Background_Data(ArgAsInt32(args, i));
}

// A run-time image's texture, else the page of its data-file entry.
int32_t BackgroundTexture(const CBackground& background)
{
    return background.texture != -1 ? background.texture : ResourceTexture_OfEntry(background.entry);
}

void F_BackgroundExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, Background_Exists(ArgAsInt32(args, 0)));
}

// Runs one getter on the background of argument 0 and returns its value as a double, or -1 when
// there is no such background. Boolean getters pass 1 or 0, so a script can tell false (0) from
// missing (-1).
template <class Field>
void Query(ScriptValue* result, ScriptValue* args, Field field)
{
    const CBackground* background = BackgroundArg(args, 0);
    Resource_ReturnNumber(result, background ? static_cast<double>(field(*background)) : -1.0);
}

void F_BackgroundGetWidth(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Query(result, args, [](const CBackground& b) { return b.GetWidth(); });
}

void F_BackgroundGetHeight(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Query(result, args, [](const CBackground& b) { return b.GetHeight(); });
}

void F_BackgroundGetTransparent(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Query(result, args, [](const CBackground& b) { return b.GetTransparent() ? 1 : 0; });
}

void F_BackgroundGetSmooth(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Query(result, args, [](const CBackground& b) { return b.GetSmooth() ? 1 : 0; });
}

void F_BackgroundGetPreload(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Query(result, args, [](const CBackground& b) { return b.GetPreload() ? 1 : 0; });
}

// Argument 0 is changed and argument 1 only read. If either has no background, or the hook is
// absent, nothing happens and nothing is reported; no result is written in any case.
void F_BackgroundSetAlphaFromBackground(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CBackground* background = BackgroundArg(args, 0);
    const CBackground* source = BackgroundArg(args, 1);
    if (background && source && Services().backgroundSetAlphaFrom)
        Services().backgroundSetAlphaFrom(background, source);
}

// Creation.

void F_BackgroundCreateColour(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // The slot is taken before the arguments are read, and its index is returned even if no hook
    // fills it. The background then stays as constructed, with width and height 0.
    const int32_t index = Background_Create();
    const int32_t width = ArgAsInt32(args, 0);
    const int32_t height = ArgAsInt32(args, 1);
    const uint32_t colour = static_cast<uint32_t>(ArgAsInt32(args, 2));
    // The fourth argument is optional, so argc is tested before args[3] is read; a call with three
    // arguments gets preload true.
    const bool preload = argc >= 4 ? ArgAsBool(args, 3) : true;
    CBackground* background = Background_Data(index);
    if (background && Services().backgroundCreateColour)
        Services().backgroundCreateColour(background, width, height, colour, preload);
    Resource_ReturnNumber(result, index);
}

// Follows the steps of F_BackgroundCreateColour with a second colour and a kind, both handed to
// the hook as given. The optional preload flag moves to the sixth argument, so a call with five
// gets true.
void F_BackgroundCreateGradient(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    const int32_t index = Background_Create();
    const int32_t width = ArgAsInt32(args, 0);
    const int32_t height = ArgAsInt32(args, 1);
    const uint32_t colour1 = static_cast<uint32_t>(ArgAsInt32(args, 2));
    const uint32_t colour2 = static_cast<uint32_t>(ArgAsInt32(args, 3));
    const int32_t kind = ArgAsInt32(args, 4);
    const bool preload = argc >= 6 ? ArgAsBool(args, 5) : true;
    CBackground* background = Background_Data(index);
    if (background && Services().backgroundCreateGradient)
        Services().backgroundCreateGradient(background, width, height, colour1, colour2, kind, preload);
    Resource_ReturnNumber(result, index);
}

// The new background keeps its index whether or not anything was grabbed.
void FromGrab(int32_t index, ResourceImage image, const bool (&flags)[4])
{
    // A null image means that the grab gave nothing or that no grab hook is set, so there is
    // nothing to fill from or to release.
    if (!image)
        return;
    CBackground* background = Background_Data(index);
    if (background && Services().backgroundFromImage)
        Services().backgroundFromImage(background, image, flags[0], flags[1], flags[2], flags[3]);
    // The image is released here even when the background or the fill hook was missing. Callers
    // hand it over and must not use or release it afterwards.
    if (Services().releaseImage)
        Services().releaseImage(image);
}

void F_BackgroundCreateFromScreen(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    // A short call leaves before a slot is made, so it neither grows the registry nor writes a
    // result.
    if (argc < 6)
        return;
    const int32_t index = Background_Create();
    Resource_ReturnNumber(result, index);
    bool flags[4];
    // The fourth flag depends on the argument count. With seven or more, arguments 4 to 6 fill the
    // first three flags and the fourth is false. With six, the third is false and the fourth is
    // the opposite of the first: arguments 4 and 5 reading false and true give {false, true,
    // false, true}.
    if (argc >= 7) {
        flags[0] = Resource_ArgFlag(args, 4);
        flags[1] = Resource_ArgFlag(args, 5);
        flags[2] = Resource_ArgFlag(args, 6);
        flags[3] = false;
    } else {
        flags[0] = Resource_ArgFlag(args, 4);
        flags[1] = Resource_ArgFlag(args, 5);
        flags[2] = false;
        flags[3] = !flags[0];
    }
    const ResourceImage image =
        Services().grabScreen
            ? Services().grabScreen(ArgAsInt32(args, 0), ArgAsInt32(args, 1), ArgAsInt32(args, 2), ArgAsInt32(args, 3))
            : nullptr;
    FromGrab(index, image, flags);
}

// The grab takes five values here against four for the screen, so the flags start at argument 5.
// Fewer than seven arguments make no slot and write no result.
void F_BackgroundCreateFromSurface(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    if (argc < 7)
        return;
    const int32_t index = Background_Create();
    Resource_ReturnNumber(result, index);
    // Here the fourth flag is the opposite of the first whatever the argument count, and the third
    // defaults to true. Seven arguments with false and true at 5 and 6 give {false, true, true,
    // true}.
    const bool removeBackground = ArgAsBool(args, 5);
    const bool flags[4] = {removeBackground, ArgAsBool(args, 6), argc >= 8 ? ArgAsBool(args, 7) : true,
                           !removeBackground};
    const ResourceImage image = Services().grabSurface
                                    ? Services().grabSurface(ArgAsInt32(args, 0), ArgAsInt32(args, 1),
                                                             ArgAsInt32(args, 2), ArgAsInt32(args, 3),
                                                             ArgAsInt32(args, 4))
                                    : nullptr;
    FromGrab(index, image, flags);
}

// For an address the index comes back before the image does, so a script may hold a background
// whose width still reads 0. A null name gives -1 from Background_Add, and flag3 is true when the
// fourth argument is left out.
void F_BackgroundAdd(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    const bool flag1 = ArgAsBool(args, 1);
    const bool flag2 = ArgAsBool(args, 2);
    const bool flag3 = argc >= 4 ? ArgAsBool(args, 3) : true;
    Resource_ReturnNumber(result, Background_Add(name, flag1, flag2, flag3));
}

// Shared by two names in the table. It reads no arguments and touches no background, and answers
// -1 as the queries do for a missing one.
void F_BackgroundUnsupported(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, -1.0);
    ResourceDebugLine("unsupported function");
}

void F_BackgroundReplace(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // Stricter than Background_Replace, which would fill an empty slot within the list. Because of
    // this test a script cannot bring back a deleted background by replacing it.
    if (!Background_Exists(index)) {
        ReportResourceError("Trying to replace non-existing background.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    const char* name = ArgAsString(args, 1);
    const bool flag1 = ArgAsBool(args, 2);
    const bool flag2 = ArgAsBool(args, 3);
    const bool flag3 = argc >= 5 ? ArgAsBool(args, 4) : true;
    Resource_ReturnTruth(result, Background_Replace(index, name, flag1, flag2, flag3));
}

// Copies, deletion, saving.

void F_BackgroundDuplicate(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    // Background_Duplicate makes the same test and would return -1 by itself; testing here adds
    // the error report.
    if (!Background_Exists(index)) {
        ReportResourceError("Trying to duplicate non-existing background.");
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    Resource_ReturnNumber(result, Background_Duplicate(index));
}

// The destination may be an empty slot, which Background_Assign fills, but it must lie within the
// list. A missing source or an outside destination is reported; no result is written either way.
void F_BackgroundAssign(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (!Background_Assign(ArgAsInt32(args, 0), ArgAsInt32(args, 1)))
        ReportResourceError("Error assigning a background.");
}

// Deleting empties the slot without moving others, so the remaining indexes stay valid. Deleting
// the same index twice reports an error and returns 0 the second time.
void F_BackgroundDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!Background_Exists(index)) {
        ReportResourceError("Trying to delete non-existing background.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Resource_ReturnTruth(result, Background_Delete(index));
}

void F_BackgroundSave(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CBackground* background = BackgroundArg(args, 0);
    const char* name = ArgAsString(args, 1);
    if (!background || !name) {
        ReportResourceError("Trying to save non-existing background bitmap.");
        return;
    }
    // From here on this function holds the image and has to release it; the early return below is
    // taken only when there is none.
    const ResourceImage image = Services().backgroundImage ? Services().backgroundImage(background) : nullptr;
    if (!image) {
        ResourceDebugLine("background_save() failed - no bitmap data available\n");
        return;
    }
    // Without pixels no file is written, but the image is still released. The size comes from the
    // background, so the pixels must cover its width times its height.
    const void* pixels = Services().imagePixels ? Services().imagePixels(image) : nullptr;
    if (pixels)
        Resource_SavePng(name, pixels, background->GetWidth(), background->GetHeight());
    if (Services().releaseImage)
        Services().releaseImage(image);
}

// Texture residency.

enum class Residency { Prefetch, Flush };

// Acts on the background's own texture if it has one, else on the page of its data-file entry. It
// does not flush the batch, so for Flush the caller does that first.
void HandlePage(Residency what, const CBackground& background)
{
    const int32_t texture = BackgroundTexture(background);
    if (what == Residency::Prefetch)
        ResourceTexture_Prefetch(texture);
    else
        ResourceTexture_Flush(texture);
}

// Returns 0 whether or not the background exists; a missing one shows only in the debug log. The
// batch is flushed only after the lookup succeeds, so a bad index leaves it alone.
void Residency1(Residency what, const char* builtin, ScriptValue* result, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    const CBackground* background = Background_Data(index);
    if (!background) {
        ResourceDebugLine("%s: Background id %d not found\n", builtin, index);
    } else {
        if (what == Residency::Flush)
            ResourceTexture_FlushBatch();
        HandlePage(what, *background);
    }
    Resource_ReturnNumber(result, 0.0);
}

void ResidencyMulti(Residency what, const char* builtin, ScriptValue* result, ScriptValue* args)
{
    // The failure answer is written first, so both early returns below leave -1; only reaching the
    // end of the loop replaces it with 0.
    Resource_ReturnNumber(result, -1.0);
    if (args[0].kind != VALUE_ARRAY) {
        ResourceDebugLine("%s: parameter should be array of sprite indices\n", builtin);
        return;
    }
    const RefArray* array = args[0].arr;
    // Only a one-dimensional array is accepted, whose elements all lie in row 0. An array with
    // more rows is refused as a whole instead of being read in part.
    if (!array || !array->rows || array->rowCount != 1) {
        ResourceDebugLine("%s: array parameter invalid\n", builtin);
        return;
    }
    // One batch flush serves the whole array and comes ahead of the first page flush. It happens
    // even when the row is empty.
    if (what == Residency::Flush)
        ResourceTexture_FlushBatch();
    const ArrayRow& row = array->rows[0];
    // A bad entry is logged and skipped without stopping the others. For an array of 3, a string
    // and 7, backgrounds 3 and 7 are handled if they exist, entry 1 is logged, and the result is
    // still 0.
    for (int32_t i = 0; i < row.length; ++i) {
        const ScriptValue& entry = row.elements[i];
        if (entry.kind != VALUE_NUMBER) {
            ResourceDebugLine("%s: array entry %d has wrong type\n", builtin, i);
            continue;
        }
        // The entry is passed as an argument list of one, so it is converted to an index just as a
        // direct argument is.
        const int32_t index = ArgAsInt32(&entry, 0);
        const CBackground* background = Background_Data(index);
        if (!background) {
            ResourceDebugLine("%s: Background id %d not found\n", builtin, index);
            continue;
        }
        HandlePage(what, *background);
    }
    Resource_ReturnNumber(result, 0.0);
}

void F_BackgroundPrefetch(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Residency1(Residency::Prefetch, "background_prefetch", result, args);
}

void F_BackgroundFlush(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Residency1(Residency::Flush, "background_flush", result, args);
}

void F_BackgroundPrefetchMulti(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ResidencyMulti(Residency::Prefetch, "background_prefetch_multi", result, args);
}

void F_BackgroundFlushMulti(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    ResidencyMulti(Residency::Flush, "background_flush_multi", result, args);
}

// The number is how many arguments a script must supply, without the optional trailing ones:
// background_add has 3, and its handler looks at argc before it reads a fourth. A handler that
// reads one more argument unconditionally needs its number raised too. Both spellings of colour
// share a handler, as do background_name and background_get_name.
constexpr ResourceBuiltinRow kBackgroundRows[] = {
    {"background_name", Resource_BackgroundName, 1, RowFormat::Always},
    {"background_exists", F_BackgroundExists, 1, RowFormat::Always},
    {"background_get_name", Resource_BackgroundName, 1, RowFormat::Always},
    {"background_get_width", F_BackgroundGetWidth, 1, RowFormat::Always},
    {"background_get_height", F_BackgroundGetHeight, 1, RowFormat::Always},
    {"background_get_transparent", F_BackgroundGetTransparent, 1, RowFormat::Always},
    {"background_get_smooth", F_BackgroundGetSmooth, 1, RowFormat::Always},
    {"background_get_preload", F_BackgroundGetPreload, 1, RowFormat::Always},
    {"background_set_alpha_from_background", F_BackgroundSetAlphaFromBackground, 2, RowFormat::Always},
    {"background_create_color", F_BackgroundCreateColour, 3, RowFormat::Always},
    {"background_create_colour", F_BackgroundCreateColour, 3, RowFormat::Always},
    {"background_replace", F_BackgroundReplace, 4, RowFormat::Always},
    {"background_create_from_screen", F_BackgroundCreateFromScreen, 6, RowFormat::Always},
    {"background_create_from_surface", F_BackgroundCreateFromSurface, 7, RowFormat::Always},
    {"background_create_gradient", F_BackgroundCreateGradient, 5, RowFormat::Always},
    {"background_add", F_BackgroundAdd, 3, RowFormat::Always},
    {"background_add_background", F_BackgroundUnsupported, 1, RowFormat::Always},
    {"background_replace_background", F_BackgroundUnsupported, 2, RowFormat::Always},
    {"background_delete", F_BackgroundDelete, 1, RowFormat::Always},
    {"background_duplicate", F_BackgroundDuplicate, 1, RowFormat::Always},
    {"background_assign", F_BackgroundAssign, 2, RowFormat::Always},
    {"background_save", F_BackgroundSave, 2, RowFormat::Always},
    {"background_prefetch", F_BackgroundPrefetch, 1, RowFormat::Always},
    {"background_prefetch_multi", F_BackgroundPrefetchMulti, 1, RowFormat::Always},
    {"background_flush", F_BackgroundFlush, 1, RowFormat::Always},
    {"background_flush_multi", F_BackgroundFlushMulti, 1, RowFormat::Always},
};

} // namespace

// The table has internal linkage, so this function is how its rows reach the built-in registry.
void Resource_RegisterBackgrounds()
{
    RegisterResourceRows(kBackgroundRows);
}
