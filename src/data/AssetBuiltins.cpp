// asset_get_index and asset_get_type. The two search the kinds in different
// orders, so for a name that two kinds share they may name different resources.
#include "ArgGetters.h"
#include "AssetLookup.h"
#include "BackgroundRegistry.h"
#include "CodeConstant.h"
#include "FontRegistry.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "ResourceBuiltins.h"
#include "RoomRegistry.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"

namespace {

void F_AssetGetIndex(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Code_Constant_AssetIndex(ArgAsString(args, 0), result);
}

// This and the next two functions fix the kind argument of AssetLookup_Find, giving it the
// one-argument form that TypeLookup::find calls for.
int32_t FindSound(const char* name)
{
    return AssetLookup_Find(AssetKind::Sound, name);
}

int32_t FindAudio(const char* name)
{
    return AssetLookup_Find(AssetKind::Audio, name);
}

int32_t FindShader(const char* name)
{
    return AssetLookup_Find(AssetKind::Shader, name);
}

// Pairs a search with the number asset_get_type answers when that search finds the name.
struct TypeLookup {
    int32_t (*find)(const char* name);
    int32_t type;
};

// In the order asset_get_type tries them; both sound kinds answer 2.
constexpr TypeLookup kTypeLookups[] = {
    {Object_Find, 0}, {Sprite_Find, 1},   {FindSound, 2},      {FindAudio, 2},   {Background_Find, 4}, {Path_Find, 5},
    {Font_Find, 7},   {TimeLine_Find, 8}, {Script_Find, 6},    {Room_Find, 3},   {FindShader, 10},
};

// The first search that succeeds decides, so a name shared by a sprite and a room gives 1, because
// Sprite_Find stands before Room_Find. A null name, or one that no search finds, gives -1.
void F_AssetGetType(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const char* name = ArgAsString(args, 0);
    int32_t type = -1;
    if (name) {
        for (const TypeLookup& lookup : kTypeLookups) {
            // Index 0 counts as found; only a negative result moves on to the next search.
            if (lookup.find(name) >= 0) {
                type = lookup.type;
                break;
            }
        }
    }
    Resource_ReturnNumber(result, type);
}

constexpr ResourceBuiltinRow kAssetRows[] = {
    {"asset_get_index", F_AssetGetIndex, 1, RowFormat::Always},
    {"asset_get_type", F_AssetGetType, 1, RowFormat::Always},
};

} // namespace

// The handlers and their table are local to this source file, so the builtins become reachable by
// name only through this call.
void Resource_RegisterAssets()
{
    RegisterResourceRows(kAssetRows);
}
