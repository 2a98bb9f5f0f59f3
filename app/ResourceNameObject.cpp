// The resource-name object walks every registry, the sounds and shaders of the
// layers above the game data included, so it lives with the program's wiring.
#include "ResourceNameObject.h"

#include "AudioEngine.h"
#include "BackgroundRegistry.h"
#include "FontRegistry.h"
#include "JSObject.h"
#include "ObjectAlloc.h"
#include "ObjectRegistry.h"
#include "PathRegistry.h"
#include "RoomRegistry.h"
#include "ScriptRegistry.h"
#include "ShaderRegistry.h"
#include "SoundTable.h"
#include "SpriteRegistry.h"
#include "TimeLineRegistry.h"

#include <cstdint>

namespace {

struct NameSource {
    int32_t (*count)();
    bool (*exists)(int32_t index);
    const char* (*name)(int32_t index);
};

const char* ShaderName(int32_t index)
{
    const CShader* shader = Shader_Get(index);
    return shader ? shader->name.c_str() : nullptr;
}

// In this order: a later kind wins a name an earlier one has.
const NameSource kSources[] = {
    {&Object_Number, &Object_Exists, &Object_Name},
    {&Sprite_Number, &Sprite_Exists, &Sprite_Name},
    {&Sound_Number, &Sound_Exists, &Sound_Name},
    {&Audio_GetSoundCount, &Audio_Exists, &Audio_GetSoundNameAt},
    {&Background_Number, &Background_Exists, &Background_Name},
    {&Path_Number, &Path_Exists, &Path_Name},
    {&Font_Number, &Font_Exists, &Font_Name},
    {&TimeLine_Number, &TimeLine_Exists, &TimeLine_Name},
    {&Script_Number, &Script_Exists, &Script_Name},
    {&Room_Number, &Room_Exists, &Room_Name},
    {&Shader_Count, &Shader_Exists, &ShaderName},
};

} // namespace

void Resource_MakeNameObject()
{
    if (!g_GlobalObject)
        return;
    QZObjectBase* names = JS_NewObject();
    // Held by the global object from the start, so the collector keeps it while it fills.
    g_GlobalObject->AddObject("resource", names, kAttrEnumerable);
    for (const NameSource& source : kSources) {
        const int32_t count = source.count();
        for (int32_t i = 0; i < count; ++i) {
            const char* name = source.exists(i) ? source.name(i) : nullptr;
            if (name && *name)
                names->AddReal(name, i, kAttrEnumerable);
        }
    }
}
