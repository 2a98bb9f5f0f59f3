// The background and sprite element built-ins: creators, lookups, destroyers, and
// one setter or getter per field.
#include "LayerBuiltinSupport.h"

#include "ArgGetters.h"
#include "CRoom.h"
#include "Console.h"
#include "MemoryManager.h"
#include "RunnerState.h"

using namespace LayerBuiltin;

namespace {

// Lets scripts create, find, destroy and edit the background and sprite elements of a room's
// layers. A call first stores a failure result and checks its argument count, then resolves the
// target room and, from its first argument, a layer or an element. The field functions are
// generated by macros: a shared template finds the element and checks its kind, and a small lambda
// does the single read or write. Background fields live in a separate record hung on the element,
// sprite fields in the element itself. The finished table of names and functions is handed out by
// LayerBuiltins_Elements.
#define LAYER_FN(fn) void fn(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

LAYER_FN(F_BackgroundCreate)
{
    // Stays the answer for a wrong count or an unknown layer; only a successful AddNewElement
    // replaces it with the new id.
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_background_create"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    // Checked before anything is taken from the pool or allocated, so this return has nothing to
    // give back.
    if (!layer) {
        OutputConsole->Output("%s", "layer_background_create() - could not find specified layer in current room");
        return;
    }
    // The kind asked for must match the type cast to, since the cast itself checks nothing.
    auto* e = static_cast<CLayerBackgroundElement*>(LayerPools::TakeElement(kLayerElementBackground));
    // The record starts zeroed, so tiling, stretch and the image index are already off or 0; the
    // lines below set just the defaults that are not zero, plus the sprite. A new field with a
    // nonzero default has to be added there.
    auto* b = static_cast<LayerBackgroundRecord*>(MEM_ALLOC_CLEAR(sizeof(LayerBackgroundRecord)));
    b->visible = true;
    b->sprite = ArgAsInt32(args, 1);
    b->xscale = 1.0f;
    b->yscale = 1.0f;
    // All 32 bits set, which as a signed value is -1.
    b->blend = static_cast<int32_t>(0xFFFFFFFFu);
    b->alpha = 1.0f;
    b->imageSpeed = 1.0f;
    // The record is attached before the element joins the layer, so the layer never receives a
    // background element without its data.
    e->background = b;
    // TargetRoom may be a room other than the one running; the last argument tells the manager
    // which case this is.
    ReturnNumber(result, CLayerManager::AddNewElement(room, layer, e, room == Runner.currentRoom));
}

LAYER_FN(F_SpriteCreate)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 4, "layer_sprite_create"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer) {
        OutputConsole->Output("%s", "layer_sprite_create() - could not find specified layer in current room\n");
        return;
    }
    auto* e = static_cast<CLayerSpriteElement*>(LayerPools::TakeElement(kLayerElementSprite));
    // The script order is layer, x, y, sprite: layer_sprite_create(layer, 32, 64, spr) stores x
    // 32, y 64 and takes the sprite from argument 3. Other fields, such as scale and alpha, keep
    // whatever TakeElement supplies.
    e->sprite = ArgAsInt32(args, 3);
    e->x = ArgAsFloat(args, 1);
    e->y = ArgAsFloat(args, 2);
    ReturnNumber(result, CLayerManager::AddNewElement(room, layer, e, room == Runner.currentRoom));
}

LAYER_FN(F_BackgroundGetId)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_background_get_id"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // The search below goes by the layer's own name, so a layer without one has nothing to search
    // for and the answer stays -1.
    if (!layer || !layer->name)
        return;
    // Finds the element that shares its layer's name. A background element under a different name
    // isn't found this way, even if it is the only one in the layer.
    const CLayerElement* e = CLayerManager::GetElementInLayerByName(layer, layer->name);
    // An element of that name but another kind counts as not found, so the id answered always
    // belongs to a background.
    if (e && e->kind == kLayerElementBackground)
        ReturnNumber(result, e->id);
}

LAYER_FN(F_SpriteGetId)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_sprite_get_id"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // Here the script supplies the element's name, where the background lookup borrows the
    // layer's. The kind check below again turns a match of another kind into -1.
    const CLayerElement* e = CLayerManager::GetElementInLayerByName(layer, ArgAsString(args, 1));
    if (e && e->kind == kLayerElementSprite)
        ReturnNumber(result, e->id);
}

// Serves both exists functions, with kind as the only difference between their tests. An element
// of the other kind answers 0.
void Exists(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, LayerElementKind kind)
{
    // The failure value is 0 and not -1, so a wrong count also reads as false in a script
    // condition.
    ReturnNumber(result, 0);
    if (!CountIs(argc, 2, name))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // The search covers only the given layer: an element that exists in a different layer of the
    // same room answers 0.
    const CLayerElement* e = CLayerManager::GetElementInLayer(layer, ArgAsInt32(args, 1));
    if (e && e->kind == kind)
        ReturnNumber(result, 1);
}

LAYER_FN(F_BackgroundExists)
{
    Exists(result, argc, args, "layer_background_exists", kLayerElementBackground);
}

LAYER_FN(F_SpriteExists)
{
    Exists(result, argc, args, "layer_sprite_exists", kLayerElementSprite);
}

// Any kind: the element goes, then its layer when dynamic and left empty.
void Destroy(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = nullptr;
    // Besides the element, this fills in the layer that holds it, which both the removal and the
    // empty-layer test need.
    CLayerElement* e = ElementArg(room, args, 0, &layer);
    if (!e || !layer)
        return;
    CLayerManager::RemoveElementFromLayer(room, layer, e, false);
    // Tested after the removal, so the count no longer includes the element. A dynamic layer that
    // held one element drops to 0 and goes too; with two it drops to 1 and stays, and a layer that
    // isn't dynamic stays even when empty.
    if (layer->dynamic && layer->elements.count == 0)
        CLayerManager::DestroyLayer(room, layer->id);
}

LAYER_FN(F_BackgroundDestroy)
{
    Destroy(result, argc, args, "layer_background_destroy");
}

LAYER_FN(F_SpriteDestroy)
{
    Destroy(result, argc, args, "layer_sprite_destroy");
}

// Null for no element, for another kind and for a background without a record, so callers need one
// test. The kind must be checked before the cast, because other element types have no background
// field.
LayerBackgroundRecord* BackgroundOf(CLayerElement* e)
{
    return e && e->kind == kLayerElementBackground ? static_cast<CLayerBackgroundElement*>(e)->background : nullptr;
}

// Sprite fields sit in the element itself, so the cast element is returned and there is no record
// to follow.
CLayerSpriteElement* SpriteOf(CLayerElement* e)
{
    return e && e->kind == kLayerElementSprite ? static_cast<CLayerSpriteElement*>(e) : nullptr;
}

// An id that isn't a background changes nothing and reports nothing. The result is -1 even after a
// successful write, so scripts can't use it to see whether the element was found.
template <class Set>
void SetBackground(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Set set)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, name))
        return;
    // The owning layer isn't needed for a field write, hence the null in its place.
    if (LayerBackgroundRecord* b = BackgroundOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        set(b, args);
}

// The sprite counterpart of SetBackground: a background's id passed to a sprite setter is filtered
// out by SpriteOf and nothing is written.
template <class Set>
void SetSprite(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Set set)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, name))
        return;
    if (CLayerSpriteElement* s = SpriteOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        set(s, args);
}

// There are two fallbacks: -1 for a wrong argument count and missing for an id that isn't a
// background. layer_background_get_xscale answers 1 for an unknown element, but -1 when called
// without arguments.
template <class Get>
void GetBackground(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, double missing, Get get)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    // Replaces the -1 once the count is right, and is itself replaced only when the record is
    // found.
    ReturnNumber(result, missing);
    if (const LayerBackgroundRecord* b = BackgroundOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        ReturnNumber(result, get(b));
}

// Works in the same two stages as GetBackground. With a missing value of 0, as for
// layer_sprite_get_x, an unknown element looks the same as a sprite at 0.
template <class Get>
void GetSprite(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, double missing, Get get)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, name))
        return;
    ReturnNumber(result, missing);
    if (const CLayerSpriteElement* s = SpriteOf(ElementArg(TargetRoom(), args, 0, nullptr)))
        ReturnNumber(result, get(s));
}

// Within the statement, b is the record and a the script arguments, with the new value at index 1
// because index 0 is the element id. The lambda captures nothing, so no other local can be used.
#define BACKGROUND_SETTER(fn, name, statement)                                                                      \
    LAYER_FN(fn)                                                                                                    \
    {                                                                                                               \
        SetBackground(result, argc, args, name, [](LayerBackgroundRecord* b, ScriptValue* a) { statement; });       \
    }
// As above, but s is the sprite element itself.
#define SPRITE_SETTER(fn, name, statement)                                                                          \
    LAYER_FN(fn)                                                                                                    \
    {                                                                                                               \
        SetSprite(result, argc, args, name, [](CLayerSpriteElement* s, ScriptValue* a) { statement; });             \
    }
// The missing value is picked per field to suit a caller that uses the answer directly: 1 for
// scales and visibility, -1 for the sprite and image index, 0 for the rest.
#define BACKGROUND_GETTER(fn, name, missing, expression)                                                            \
    LAYER_FN(fn)                                                                                                    \
    {                                                                                                               \
        GetBackground(result, argc, args, name, missing,                                                            \
                      [](const LayerBackgroundRecord* b) { return static_cast<double>(expression); });              \
    }
// The cast gives integer, unsigned and float fields one return type, so a single GetSprite
// template can take them.
#define SPRITE_GETTER(fn, name, missing, expression)                                                                \
    LAYER_FN(fn)                                                                                                    \
    {                                                                                                               \
        GetSprite(result, argc, args, name, missing,                                                                \
                  [](const CLayerSpriteElement* s) { return static_cast<double>(expression); });                    \
    }

// Values are converted and stored as given, with no range check at this level. Switches go through
// ArgAsBool, the sprite and blend through ArgAsInt32, and the remaining fields through ArgAsFloat.
BACKGROUND_SETTER(F_BackgroundVisible, "layer_background_visible", b->visible = ArgAsBool(a, 1))
BACKGROUND_SETTER(F_BackgroundHTiled, "layer_background_htiled", b->htiled = ArgAsBool(a, 1))
BACKGROUND_SETTER(F_BackgroundVTiled, "layer_background_vtiled", b->vtiled = ArgAsBool(a, 1))
BACKGROUND_SETTER(F_BackgroundStretch, "layer_background_stretch", b->stretch = ArgAsBool(a, 1))
BACKGROUND_SETTER(F_BackgroundXScale, "layer_background_xscale", b->xscale = ArgAsFloat(a, 1))
BACKGROUND_SETTER(F_BackgroundYScale, "layer_background_yscale", b->yscale = ArgAsFloat(a, 1))
BACKGROUND_SETTER(F_BackgroundBlend, "layer_background_blend", b->blend = ArgAsInt32(a, 1))
BACKGROUND_SETTER(F_BackgroundAlpha, "layer_background_alpha", b->alpha = ArgAsFloat(a, 1))
BACKGROUND_SETTER(F_BackgroundIndex, "layer_background_index", b->imageIndex = ArgAsFloat(a, 1))
BACKGROUND_SETTER(F_BackgroundSpeed, "layer_background_speed", b->imageSpeed = ArgAsFloat(a, 1))
// layer_background_sprite and layer_background_change share it (and its name).
BACKGROUND_SETTER(F_BackgroundSprite, "layer_background_sprite", b->sprite = ArgAsInt32(a, 1))
SPRITE_SETTER(F_SpriteChange, "layer_sprite_change", s->sprite = ArgAsInt32(a, 1))
SPRITE_SETTER(F_SpriteIndex, "layer_sprite_index", s->imageIndex = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteSpeed, "layer_sprite_speed", s->imageSpeed = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteXScale, "layer_sprite_xscale", s->xscale = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteYScale, "layer_sprite_yscale", s->yscale = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteAngle, "layer_sprite_angle", s->angle = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteBlend, "layer_sprite_blend", s->blend = static_cast<uint32_t>(ArgAsInt32(a, 1)))
SPRITE_SETTER(F_SpriteAlpha, "layer_sprite_alpha", s->alpha = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteX, "layer_sprite_x", s->x = ArgAsFloat(a, 1))
SPRITE_SETTER(F_SpriteY, "layer_sprite_y", s->y = ArgAsFloat(a, 1))

BACKGROUND_GETTER(F_BackgroundGetVisible, "layer_background_get_visible", 1, b->visible ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetSprite, "layer_background_get_sprite", -1, b->sprite)
BACKGROUND_GETTER(F_BackgroundGetHTiled, "layer_background_get_htiled", 0, b->htiled ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetVTiled, "layer_background_get_vtiled", 0, b->vtiled ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetXScale, "layer_background_get_xscale", 1, b->xscale)
BACKGROUND_GETTER(F_BackgroundGetYScale, "layer_background_get_yscale", 1, b->yscale)
BACKGROUND_GETTER(F_BackgroundGetStretch, "layer_background_get_stretch", 0, b->stretch ? 1 : 0)
BACKGROUND_GETTER(F_BackgroundGetBlend, "layer_background_get_blend", 0, b->blend)
BACKGROUND_GETTER(F_BackgroundGetAlpha, "layer_background_get_alpha", 0, b->alpha)
BACKGROUND_GETTER(F_BackgroundGetIndex, "layer_background_get_index", -1, b->imageIndex)
BACKGROUND_GETTER(F_BackgroundGetSpeed, "layer_background_get_speed", 0, b->imageSpeed)
SPRITE_GETTER(F_SpriteGetSprite, "layer_sprite_get_sprite", -1, s->sprite)
SPRITE_GETTER(F_SpriteGetIndex, "layer_sprite_get_index", -1, s->imageIndex)
SPRITE_GETTER(F_SpriteGetSpeed, "layer_sprite_get_speed", 0, s->imageSpeed)
SPRITE_GETTER(F_SpriteGetXScale, "layer_sprite_get_xscale", 1, s->xscale)
SPRITE_GETTER(F_SpriteGetYScale, "layer_sprite_get_yscale", 1, s->yscale)
SPRITE_GETTER(F_SpriteGetAngle, "layer_sprite_get_angle", 0, s->angle)
SPRITE_GETTER(F_SpriteGetBlend, "layer_sprite_get_blend", 0, s->blend)
SPRITE_GETTER(F_SpriteGetAlpha, "layer_sprite_get_alpha", 0, s->alpha)
SPRITE_GETTER(F_SpriteGetX, "layer_sprite_get_x", 0, s->x)
SPRITE_GETTER(F_SpriteGetY, "layer_sprite_get_y", 0, s->y)

const LayerBuiltinRow kRows[] = {
    {"layer_background_create", 2, F_BackgroundCreate},
    {"layer_sprite_create", 4, F_SpriteCreate},
    {"layer_background_get_id", 1, F_BackgroundGetId},
    {"layer_sprite_get_id", 2, F_SpriteGetId},
    {"layer_background_exists", 2, F_BackgroundExists},
    {"layer_sprite_exists", 2, F_SpriteExists},
    {"layer_background_destroy", 1, F_BackgroundDestroy},
    {"layer_sprite_destroy", 1, F_SpriteDestroy},
    {"layer_background_visible", 2, F_BackgroundVisible},
    {"layer_background_htiled", 2, F_BackgroundHTiled},
    {"layer_background_vtiled", 2, F_BackgroundVTiled},
    {"layer_background_stretch", 2, F_BackgroundStretch},
    {"layer_background_xscale", 2, F_BackgroundXScale},
    {"layer_background_yscale", 2, F_BackgroundYScale},
    {"layer_background_blend", 2, F_BackgroundBlend},
    {"layer_background_alpha", 2, F_BackgroundAlpha},
    {"layer_background_index", 2, F_BackgroundIndex},
    {"layer_background_speed", 2, F_BackgroundSpeed},
    {"layer_background_sprite", 2, F_BackgroundSprite},
    {"layer_background_change", 2, F_BackgroundSprite},
    {"layer_sprite_change", 2, F_SpriteChange},
    {"layer_sprite_index", 2, F_SpriteIndex},
    {"layer_sprite_speed", 2, F_SpriteSpeed},
    {"layer_sprite_xscale", 2, F_SpriteXScale},
    {"layer_sprite_yscale", 2, F_SpriteYScale},
    {"layer_sprite_angle", 2, F_SpriteAngle},
    {"layer_sprite_blend", 2, F_SpriteBlend},
    {"layer_sprite_alpha", 2, F_SpriteAlpha},
    {"layer_sprite_x", 2, F_SpriteX},
    {"layer_sprite_y", 2, F_SpriteY},
    {"layer_background_get_visible", 1, F_BackgroundGetVisible},
    {"layer_background_get_sprite", 1, F_BackgroundGetSprite},
    {"layer_background_get_htiled", 1, F_BackgroundGetHTiled},
    {"layer_background_get_vtiled", 1, F_BackgroundGetVTiled},
    {"layer_background_get_xscale", 1, F_BackgroundGetXScale},
    {"layer_background_get_yscale", 1, F_BackgroundGetYScale},
    {"layer_background_get_stretch", 1, F_BackgroundGetStretch},
    {"layer_background_get_blend", 1, F_BackgroundGetBlend},
    {"layer_background_get_alpha", 1, F_BackgroundGetAlpha},
    {"layer_background_get_index", 1, F_BackgroundGetIndex},
    {"layer_background_get_speed", 1, F_BackgroundGetSpeed},
    {"layer_sprite_get_sprite", 1, F_SpriteGetSprite},
    {"layer_sprite_get_index", 1, F_SpriteGetIndex},
    {"layer_sprite_get_speed", 1, F_SpriteGetSpeed},
    {"layer_sprite_get_xscale", 1, F_SpriteGetXScale},
    {"layer_sprite_get_yscale", 1, F_SpriteGetYScale},
    {"layer_sprite_get_angle", 1, F_SpriteGetAngle},
    {"layer_sprite_get_blend", 1, F_SpriteGetBlend},
    {"layer_sprite_get_alpha", 1, F_SpriteGetAlpha},
    {"layer_sprite_get_x", 1, F_SpriteGetX},
    {"layer_sprite_get_y", 1, F_SpriteGetY},
};

} // namespace

LayerBuiltinTable LayerBuiltins_Elements()
{
    // The row count is worked out from the array, so adding a row needs no other change. The table
    // has static lifetime, so the pointer handed out stays valid while the program runs.
    return {kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0])};
}
