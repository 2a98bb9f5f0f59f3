// The room draw pass.
#include "RoomDraw.h"

#include "AppSurface.h"
#include "BackgroundImage.h"
#include "BackgroundRegistry.h"
#include "BuiltinCall.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "Camera.h"
#include "CodeFunction.h"
#include "EventDispatch.h"
#include "EventPresence.h"
#include "FrameStandIn.h"
#include "GPUStateCache.h"
#include "GameHeader.h"
#include "GarbageCollector.h"
#include "GraphicsDisplay.h"
#include "GuiSettings.h"
#include "InstanceList.h"
#include "Layers.h"
#include "LayerBuiltinSupport.h"
#include "Matrix44.h"
#include "ObjectAlloc.h"
#include "ObjectLists.h"
#include "RoomFlow.h"
#include "RoomTiles.h"
#include "RoomViewVariables.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ScriptRegistry.h"
#include "ScriptValue.h"
#include "SpriteDrawBuiltins.h"
#include "SpriteDraw.h"
#include "SpriteRegistry.h"
#include "CSprite.h"
#include "ProfilerProbe.h"
#include "Surfaces.h"
#include "TextureEmitters.h"
#include "TilemapDraw.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewArea.h"
#include "ViewPorts.h"
#include "ViewportClear.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

// Draws one frame of the current room. DrawRoom readies the application surface, raises the
// pre-draw sub-event, has the room drawn whole or view by view, brings the surface to the back
// buffer, then finishes with the GUI sub-events and the cursor. DrawTheRoom draws one view: from
// the layers where the room has them, otherwise by merging tiles, instances and particles by
// depth. The visible rectangle and port scales travel between the steps in RoomDraw, so
// UpdateViews has to set the scales before DrawViews reads them. Event code can change lists and
// layers during a walk, hence the pins, saved ids and repeated lookups.
RoomDrawHookTable RoomDrawHooks;
// Holds what the steps of the pass hand on: the visible rectangle, the port scales, the instance
// being drawn, the texture of a view's target surface and the time spent in timed clears and
// target resets.
RoomDrawState RoomDraw;

namespace {

// The particle loops stop at any depth not above -1.0e8. This value lies below that limit, so a
// pass without particle hooks ends its particle part at once.
constexpr float kNoParticles = -1.0e9f;

CRoom* Room()
{
    return Runner.currentRoom;
}

int64_t NowMicroseconds()
{
    // Uses the steady clock, because the results are subtracted from each other and a change of
    // the system time must not distort popMicroseconds.
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t WindowColour()
{
    // Alpha is forced to 255 whatever the hook returns. Without a hook the colour comes out as
    // 0xFF000000, opaque black.
    const uint32_t colour = RoomDrawHooks.windowColour ? RoomDrawHooks.windowColour() : 0;
    return (colour & 0xFFFFFF) | 0xFF000000u;
}

void ClearToWindowColour()
{
    GR_D3D_Clear(WindowColour(), 1.0f, 0, kClearColour | kClearDepth);
}

void SetRect(int32_t out[4], int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    out[0] = left;
    out[1] = top;
    out[2] = right;
    out[3] = bottom;
}

void StoreVisible(const int32_t rect[4])
{
    // DrawTheRoom passes RoomDraw.visible itself back through PerformDrawSubEvent, so source and
    // destination can be the same array, which std::copy does not allow. The cull rectangle is
    // marked dirty in that case too.
    if (rect != RoomDraw.visible)
        std::copy(rect, rect + 4, RoomDraw.visible);
    GR_MarkCullRectDirty();
}

void VisibleFromRenderer(int32_t out[4])
{
    const GRRect& r = GR_GetVisibleArea();
    SetRect(out, r.left, r.top, r.right, r.bottom);
}

bool Drawable(const CInstance* instance)
{
    // Of the bits in mask 0x13 the visible flag must be the only one set; either of the others
    // rules the instance out even when it is visible. Null gives false, so callers can pass an
    // element's instance unchecked.
    return instance && (instance->instanceFlags & 0x13u) == kInstanceVisible;
}

// The layer's shader through the shader built-ins, which the shader registry owns.
void CallShaderBuiltin(const char* name, int32_t shader, bool withArgument)
{
    // The built-in is looked up by name at each call. An unknown name, or an index from
    // kCallableScriptBase upwards, makes the call do nothing, and the layer then draws with the
    // shader state as it stands.
    int32_t index = -1;
    if (!Code_Function_Find(name, &index) || index < 0 || index >= kCallableScriptBase)
        return;
    ScriptValue argument;
    SetReal(&argument, shader);
    ScriptValue* arguments[] = {&argument};
    ScriptValue result;
    SetUndefined(&result);
    // The argument array is filled either way; the count of 1 or 0 tells the built-in whether to
    // read it. The result is released because nothing here uses it.
    CallBuiltinByIndex(nullptr, nullptr, &result, withArgument ? 1 : 0, index, arguments);
    ReleaseValue(&result);
}

void SetLayerShader(const CLayer* layer)
{
    if (layer->shader != -1)
        CallShaderBuiltin("shader_set", layer->shader, true);
}

void ResetLayerShader(int32_t shader)
{
    // Takes the value the caller read before the begin script ran, not the layer's present one. A
    // script that changes layer->shader would otherwise leave a shader set without its reset, or
    // cause a reset without a set.
    if (shader != -1)
        CallShaderBuiltin("shader_reset", 0, false);
}

void SetLayerDepth(const CLayer* layer)
{
    // A forced depth replaces the depth of every layer drawn while it is on.
    GR_SetDrawDepth(LayerBuiltin::ForcedDepthOn ? LayerBuiltin::ForcedDepth : static_cast<float>(layer->depth));
}

// Particle systems draw through the particle subsystem once it exists; until then
// a room has none.
float HighestParticleDepth()
{
    // Starts the descent from 1.0e30, far above any practical depth, so the first answer is the
    // highest particle depth there is.
    return RoomDrawHooks.particleDepthBelow ? RoomDrawHooks.particleDepthBelow(1.0e30f) : kNoParticles;
}

float NextParticleDepth(float depth)
{
    // The drawing loops move on only through this answer. They end because it falls with each call
    // until it is no longer above -1.0e8.
    return RoomDrawHooks.particleDepthBelow ? RoomDrawHooks.particleDepthBelow(depth) : kNoParticles;
}

void DrawParticlesAt(float depth)
{
    // Only the renderer's depth is capped at 11000, which keeps it below the 12000 that
    // DrawTheRoom gives the backgrounds. The hook gets the uncapped depth, since it chooses the
    // systems by it.
    GR_SetDrawDepth(std::min(depth, 11000.0f));
    if (RoomDrawHooks.drawParticlesAt)
        RoomDrawHooks.drawParticlesAt(depth);
}

// A layer stays in its pool slot while it is walked: a destroy asked for meanwhile is
// carried out after the walk.
struct LayerPin {
    CRoom* room;
    CLayer* layer;
    // Pins are counted, not flagged, because a draw event can start another walk over a layer that
    // is already pinned.
    LayerPin(CRoom* r, CLayer* l) : room(r), layer(l) { ++layer->walkPins; }
    ~LayerPin()
    {
        // Only the last pin to go carries out the destroy. The layer pointer must not be used
        // after that, which is why the walks fetch the next layer while the pin is still in scope.
        if (--layer->walkPins == 0 && layer->destroyDeferred) {
            layer->destroyDeferred = false;
            CLayerManager::DestroyLayer(room, layer->id);
        }
    }
};

bool StillOnLayer(const CLayerElement* element, const CLayer* layer, int32_t id)
{
    // A matching pointer is not enough, as the memory may by now hold another element. The id
    // noted before event code ran has to match as well, and the element must still belong to the
    // same layer.
    return element && element->layer == layer && element->id == id;
}

// The next lower layer once this one is done (read after its walk, while it is
// still pinned and linked); null at the end or when the room's list no longer
// holds it.
CLayer* LowerLayer(CRoom* room, CLayer* layer)
{
    // Looks the layer up again by id, because a script or event may have replaced the room's
    // layers. Following prev from a layer that is no longer listed would lead the walk out of the
    // room.
    if (!room->layerSet || CLayerManager::GetLayerFromID(room, layer->id) != layer)
        return nullptr;
    return layer->prev;
}

} // namespace

bool RoomDraw_LayerRuntime()
{
    // The one switch between the layer and camera way of drawing and the older way with view areas
    // and depth-sorted lists.
    return Format2Game;
}

// ---------------------------------------------------------------------------------
// Layer scripts and draw sub-events.

void RunLayerScript(int32_t layerId, int32_t script, int32_t type, int32_t subtype)
{
    if (script == -1)
        return;
    // While the script runs, the current event names the layer id in the place of the object
    // index. The previous values go back at the end, since layer scripts run in the middle of a
    // pass that may itself be inside an event.
    const CurrentEventState saved = CurrentEvent;
    CurrentEvent.objectIndex = layerId;
    CurrentEvent.eventType = type;
    CurrentEvent.eventSubtype = subtype;
    CInstance* self = nullptr;
    // With the collector enabled and a global object present, that object is self. Otherwise a
    // shared instance stands in and is tied to the layer for the length of the call.
    const bool global = GameHeader.collectorEnabled && g_GlobalObject;
    if (global) {
        self = reinterpret_cast<CInstance*>(g_GlobalObject);
    } else {
        LayerScriptInstance_Ensure();
        self = LayerScriptInstance;
        self->instanceFlags |= kInstanceOnLayer;
        self->layerId = layerId;
    }
    ScriptValue result;
    SetUndefined(&result);
    Script_Perform(script, self, self, 0, &result, nullptr);
    ReleaseValue(&result);
    // Tested again because the script may have removed the shared instance. Clearing the layer id
    // and flag keeps it from seeming to belong to this layer between calls.
    if (!global && LayerScriptInstance) {
        LayerScriptInstance->layerId = -1;
        LayerScriptInstance->instanceFlags &= ~kInstanceOnLayer;
    }
    CurrentEvent.objectIndex = saved.objectIndex;
    CurrentEvent.eventType = saved.eventType;
    CurrentEvent.eventSubtype = saved.eventSubtype;
}

namespace {

// The three ways of raising a draw sub-event, shared by the pre-draw form (no draw
// depth, a clear just before the first event) and the others.
struct SubEventRun {
    int32_t type;
    int32_t subtype;
    bool preDraw;
    bool clear;
    // Becomes true when the first event has caused the clear, and is the answer
    // PerformPreDrawEvent gives its caller.
    bool cleared = false;

    void Perform(CInstance* instance)
    {
        // The clear waits until an event is really about to run, and happens once per run. If no
        // instance answers, nothing is cleared here and DrawRoom does it later.
        if (preDraw && clear && !cleared) {
            ClearToWindowColour();
            cleared = true;
        }
        PerformEvent(instance, instance, instance->objectIndex, type, subtype);
    }

    bool HasEvent(const CInstance* instance) const
    {
        return instance->objectType && instance->objectType->HasEvent(type, subtype);
    }

    void Legacy()
    {
        if (!CurrentRoomInstances)
            return;
        for (CInstance* instance = CurrentRoomInstances->active.last; instance;) {
            // The link is read before the event, which may take the instance out of the list.
            CInstance* next = instance->prev;
            if (Drawable(instance) && HasEvent(instance))
                Perform(instance);
            instance = next;
        }
    }

    // Answers false when the layer walk must be used.
    bool FastPath(CRoom* room)
    {
        // Once the scripts' shared instance exists, layers may have begin and end scripts that
        // must run even where no instance answers, so the shortcut is given up.
        if (LayerScriptInstance)
            return false;
        // Counts the listed types that have instances. None means there is nothing to raise and
        // the work is done. One listed type with one instance is handled directly. Two listed
        // types of which one has an instance (count 2, counted 1), or one type with three
        // instances, go to the layer walk, which settles the order.
        const int32_t count = ObjectLists_Count(type, subtype);
        int32_t counted = 0;
        CObjectType* only = nullptr;
        for (int32_t i = 0; i < count; ++i) {
            CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(type, subtype, i));
            if (objectType && objectType->ownInstances.Count() > 0) {
                ++counted;
                only = objectType;
            }
        }
        if (counted == 0)
            return true;
        if (count != 1 || counted != 1 || only->ownInstances.Count() != 1)
            return false;
        CInstance* instance = only->ownInstances.Head() ? only->ownInstances.Head()->element : nullptr;
        if (!instance)
            return true;
        // An instance on a hidden or missing layer gets no event, just as the layer walk would
        // pass it by. The answer is still true, because nothing is left to do.
        CLayer* layer = CLayerManager::GetLayerFromID(room, instance->layerId);
        if (!layer || !layer->visible)
            return true;
        // From here the steps follow those of LayerWalk for a single layer: shader, begin script,
        // depth, event, end script, reset. A change to the order in one place is needed in the
        // other, or the result would depend on how many instances exist.
        LayerPin pin(room, layer);
        const int32_t shader = layer->shader;
        SetLayerShader(layer);
        RunLayerScript(layer->id, layer->beginScript, 8, 0);
        if (Drawable(instance) && HasEvent(instance)) {
            if (!preDraw)
                SetLayerDepth(layer);
            Perform(instance);
        }
        RunLayerScript(layer->id, layer->endScript, 8, 0);
        ResetLayerShader(shader);
        return true;
    }

    void LayerWalk(CRoom* room)
    {
        for (CLayer* layer = room->layerSet ? room->layerSet->layers.last : nullptr; layer;) {
            // A layer waiting for its destroy is still linked while an outer walk pins it, so it
            // has to be skipped by its flag.
            if (!layer->visible || layer->destroyDeferred) {
                layer = layer->prev;
                continue;
            }
            LayerPin pin(room, layer);
            const int32_t shader = layer->shader;
            SetLayerShader(layer);
            RunLayerScript(layer->id, layer->beginScript, 8, 0);
            if (!preDraw)
                SetLayerDepth(layer);
            // Stops at the first element that is not an instance, so instance elements must come
            // first in the list to be reached. It also stops as soon as an event asks for the
            // layer's destroy.
            for (CLayerElement* element = layer->elements.first;
                 element && element->kind == kLayerElementInstance && !layer->destroyDeferred;) {
                CLayerElement* next = element->next;
                const int32_t nextId = next ? next->id : -1;
                CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
                if (instance) {
                    // A deactivated instance ends the walk of this layer, not just its own turn,
                    // so active instances have to stand before it.
                    if (instance->IsDeactivated())
                        break;
                    if (Drawable(instance) && HasEvent(instance))
                        Perform(instance);
                }
                if (next && !StillOnLayer(next, layer, nextId))
                    break;
                element = next;
            }
            RunLayerScript(layer->id, layer->endScript, 8, 0);
            ResetLayerShader(shader);
            // Runs before the pin goes out of scope. If the pin went first, a deferred destroy
            // could already have removed the layer whose prev link is read.
            layer = LowerLayer(room, layer);
        }
    }

    void Run(const int32_t rect[4])
    {
        // Stored before the room is checked, so the visible rectangle is up to date even when
        // there is no room and no event is raised.
        StoreVisible(rect);
        CRoom* room = Room();
        if (!room)
            return;
        // A game without layer support, and a room whose layer list is empty, both walk the active
        // instance list instead.
        if (!RoomDraw_LayerRuntime() || !room->layerSet || room->layerSet->layers.count == 0) {
            Legacy();
            return;
        }
        if (!FastPath(room))
            LayerWalk(room);
    }
};

} // namespace

void PerformDrawSubEvent(const int32_t rect[4], int32_t type, int32_t subtype)
{
    // The two false values mean that layer depths are set and no clear is made.
    SubEventRun run{type, subtype, false, false};
    run.Run(rect);
}

bool PerformPreDrawEvent(const int32_t rect[4], int32_t type, int32_t subtype, bool clear)
{
    SubEventRun run{type, subtype, true, clear};
    run.Run(rect);
    // False means either that no clear was asked for or that no event ran. The caller has to
    // combine it with its own request to know whether a clear is still due.
    return run.cleared;
}

// ---------------------------------------------------------------------------------
// Instances and elements.

namespace {

// Whether a type has a Draw event, kept for the type last asked until a type or an
// event map changes (a Draw event may change either).
[[gnu::always_inline]] inline bool HasDrawEvent(const CObjectType* objectType)
{
    static const CObjectType* asked = nullptr;
    static uint32_t askedAt = 0;
    static bool answer = false;
    // An entry is valid for the same type at the same change count. A null type is worked out
    // afresh each time and gives false.
    if (objectType != asked || askedAt != ObjectTypes_Changes || !asked) {
        answer = objectType && objectType->HasEvent(kEventDraw, 0);
        asked = objectType;
        askedAt = ObjectTypes_Changes;
    }
    return answer;
}

// False when DrawOneInstance would neither run an event nor draw: not drawable, or no
// Draw event and no sprite. With no type answering Draw, the instance's type (a line
// of its own) is not read.
[[gnu::always_inline]] inline bool DrawsSomething(const CInstance* instance, bool anyDraw)
{
    return Drawable(instance) && (instance->spriteIndex >= 0 || (anyDraw && HasDrawEvent(instance->objectType)));
}

void DrawOneInstance(CInstance* instance)
{
    if (!Drawable(instance))
        return;
    if (HasDrawEvent(instance->objectType)) {
        // Kept because a Draw event may lead to another instance being drawn; the outer one must
        // be current again afterwards.
        CInstance* saved = RoomDraw.currentDrawInstance;
        RoomDraw.currentDrawInstance = instance;
        // Skeleton sprites drawn by the event pose this instance's skeleton.
        CurrentDrawInstance = instance;
        PerformEvent(instance, instance, instance->objectIndex, kEventDraw, 0);
        CurrentDrawInstance = nullptr;
        RoomDraw.currentDrawInstance = saved;
        // A Draw event takes the place of the default drawing, so the sprite is not drawn after
        // it.
        return;
    }
    CSprite* sprite = Sprite_Data(instance->spriteIndex);
    if (!sprite)
        return;
    if (instance->instanceFlags & kInstanceUntransformed)
        Sprite_DrawInstanceSimple(sprite, instance);
    else
        Sprite_DrawInstance(sprite, instance);
}

// Whether a drawn rectangle from (x, y) over (w, h), either sign, touches rect.
bool Touches(const int32_t rect[4], float x, float y, float w, float h)
{
    // Negative sizes come from negative scales, so both ends are ordered before the test. With
    // rect 0 to 100, x = 110 and w = -20, the span is 90 to 110 and touches. Edges count as
    // inside: a span starting exactly at 100 still passes.
    const float x2 = x + w;
    const float y2 = y + h;
    return static_cast<float>(rect[2]) >= std::min(x, x2) && static_cast<float>(rect[3]) >= std::min(y, y2) &&
           std::max(x, x2) >= static_cast<float>(rect[0]) && std::max(y, y2) >= static_cast<float>(rect[1]);
}

} // namespace

void DrawBackgroundElement(const int32_t rect[4], CLayer* layer, CLayerElement* element)
{
    const LayerBackgroundRecord* record = static_cast<CLayerBackgroundElement*>(element)->background;
    if (!record || !record->visible)
        return;
    if (CSprite* sprite = Sprite_Data(record->sprite)) {
        float xscale = record->xscale;
        float yscale = record->yscale;
        if (record->stretch && Room()) {
            // Scales the sprite to the size of the room, so a sprite 320 wide in a room 1280 wide
            // gets 4.0. The lower bound of 1 avoids a division by zero for an empty sprite.
            xscale = static_cast<float>(Room()->width) / static_cast<float>(std::max(sprite->width, 1));
            yscale = static_cast<float>(Room()->height) / static_cast<float>(std::max(sprite->height, 1));
        }
        // The origin is set to zero for the call so that the tiling starts at the sprite's corner,
        // not its origin point. It must be put back, because everything else that draws this
        // sprite reads the same fields.
        const int32_t xorigin = sprite->xOrigin;
        const int32_t yorigin = sprite->yOrigin;
        sprite->xOrigin = sprite->yOrigin = 0;
        Sprite_DrawTiled(sprite, static_cast<int32_t>(record->imageIndex), layer->x, layer->y, xscale, yscale,
                         record->htiled, record->vtiled, static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                         static_cast<float>(rect[2] - rect[0]), static_cast<float>(rect[3] - rect[1]),
                         static_cast<uint32_t>(record->blend), record->alpha);
        sprite->xOrigin = xorigin;
        sprite->yOrigin = yorigin;
        return;
    }
    // No sprite: the whole target in the record's colour.
    const float alpha = std::clamp(record->alpha * 255.0f, 0.0f, 255.0f);
    // Alpha is clamped before it is shifted into the top byte, so a value outside 0 to 1 cannot
    // spill over. For example 0.5 gives 127.5, cut to 127, or 0x7F in the top byte.
    const uint32_t colour = (static_cast<uint32_t>(record->blend) & 0xFFFFFF) | static_cast<uint32_t>(alpha) << 24;
    // Vertices collected so far belong to the old matrices and have to be drawn before these
    // change.
    VertexBuilder_Flush();
    Matrix44 saved[3];
    GR_GetMatrix(kMatrixWorld, &saved[0]);
    GR_GetMatrix(kMatrixView, &saved[1]);
    GR_GetMatrix(kMatrixProjection, &saved[2]);
    Matrix44 identity;
    Matrix_Identity(&identity);
    // With all three matrices at identity, the corners from -1 to 1 are already clip coordinates
    // and cover the whole target, whatever the camera shows.
    GR_SetMatrices(&identity, &identity, &identity);
    GPUStateCache::Push();
    GR_SetCulling(false);
    auto* v = static_cast<VertexColoured*>(VertexBuilder_AllocVerts(kPrimTriangleStrip, nullptr, kVertexFormatColour, 4));
    if (v) {
        const float corners[4][2] = {{-1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}};
        for (int32_t i = 0; i < 4; ++i)
            v[i] = {corners[i][0], corners[i][1], 1.0f, colour};
    }
    // The strip has to go out while the identity matrices and the pushed state still apply; only
    // then are both put back.
    VertexBuilder_Flush();
    GR_SetMatrices(&saved[0], &saved[1], &saved[2]);
    GPUStateCache::Pop();
    GR_MarkCullRectDirty();
}

void DrawInstanceElement(const int32_t[4], CLayer*, CLayerElement* element)
{
    // Rectangle and layer are not used: an instance carries its own position and is not culled at
    // this point.
    DrawOneInstance(static_cast<CLayerInstanceElement*>(element)->instance);
}

void DrawLegacyTileListElement(const int32_t rect[4], CLayer* layer, CLayerElement* element)
{
    auto* list = static_cast<CLayerLegacyTilesElement*>(element);
    // Tiles are stored in blocks, and only the first used entries of a block hold tiles.
    for (LegacyTileBlock* block = list->blocks.first; block; block = block->next) {
        for (int32_t i = 0; i < block->used; ++i) {
            const LegacyTileRuntime& tile = block->tiles[i];
            if (!tile.visible)
                continue;
            // On a layer the tile's background number is looked up among the sprites, unlike in
            // DrawLegacyTile, which asks the background registry.
            CSprite* sprite = Sprite_Data(tile.background);
            if (!sprite)
                continue;
            // Tile positions are relative to the layer, so moving the layer moves its tiles. A
            // tile 32 wide at x = 40 with xscale -1 covers 8 to 40, which Touches handles.
            const float x = layer->x + tile.x;
            const float y = layer->y + tile.y;
            if (!Touches(rect, x, y, static_cast<float>(tile.width) * tile.xscale,
                         static_cast<float>(tile.height) * tile.yscale))
                continue;
            Sprite_DrawPart(sprite, 0, static_cast<float>(tile.left), static_cast<float>(tile.top),
                            static_cast<float>(tile.width), static_cast<float>(tile.height), x, y, tile.xscale,
                            tile.yscale, static_cast<uint32_t>(tile.blend), tile.alpha);
        }
    }
}

void DrawTileElement(const int32_t rect[4], CLayer* layer, CLayerElement* element)
{
    const auto* tile = static_cast<CLayerTileElement*>(element);
    if (!tile->visible)
        return;
    CSprite* sprite = Sprite_Data(tile->sprite);
    if (!sprite)
        return;
    // The same offset and culling rule as for the tiles in a legacy list, applied to a tile that
    // is an element of its own.
    const float x = tile->x + layer->x;
    const float y = tile->y + layer->y;
    if (!Touches(rect, x, y, static_cast<float>(tile->width) * tile->xscale,
                 static_cast<float>(tile->height) * tile->yscale))
        return;
    Sprite_DrawPart(sprite, 0, static_cast<float>(tile->left), static_cast<float>(tile->top),
                    static_cast<float>(tile->width), static_cast<float>(tile->height), x, y, tile->xscale,
                    tile->yscale, tile->blend, tile->alpha);
}

namespace {

void DrawSpriteElement(CLayer* layer, CLayerElement* element)
{
    const auto* s = static_cast<CLayerSpriteElement*>(element);
    CSprite* sprite = Sprite_Data(s->sprite);
    if (!sprite)
        return;
    // Placed relative to the layer and drawn without a test against the visible rectangle.
    Sprite_Draw(sprite, s->imageIndex, s->x + layer->x, s->y + layer->y, s->xscale, s->yscale, s->angle, s->blend,
                s->alpha);
}

void DrawElement(const int32_t rect[4], CLayer* layer, CLayerElement* element)
{
    // Kinds not named in the switch draw nothing, and a particle system is skipped while no hook
    // for it is set.
    switch (element->kind) {
    case kLayerElementBackground:
        DrawBackgroundElement(rect, layer, element);
        break;
    case kLayerElementInstance:
        DrawInstanceElement(rect, layer, element);
        break;
    case kLayerElementLegacyTiles:
        DrawLegacyTileListElement(rect, layer, element);
        break;
    case kLayerElementSprite:
        DrawSpriteElement(layer, element);
        break;
    case kLayerElementTilemap: {
        const float visible[4] = {static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                                  static_cast<float>(rect[2]), static_cast<float>(rect[3])};
        Tilemap_Draw(visible, layer, static_cast<CLayerTilemapElement*>(element), 0.0f, 0.0f, 0.0f);
        break;
    }
    case kLayerElementParticleSystem:
        if (RoomDrawHooks.drawParticleSystem)
            RoomDrawHooks.drawParticleSystem(static_cast<CLayerParticleSystemElement*>(element)->system);
        break;
    case kLayerElementTile:
        DrawTileElement(rect, layer, element);
        break;
    default:
        break;
    }
}

// A layer of many thousand instances does not fit the caches, and most of them draw
// nothing: the walk then waits on each element's instance. Instances made together
// lie at a fixed distance from each other, so the line of the instance that distance
// several places further on is asked for early. A wrong guess costs a wasted fetch,
// never a wrong result (a prefetch reads nothing).
constexpr uintptr_t kDrawStrideAhead = 8;

const void* AheadOf(const void* from, const void* to, const void* field)
{
    const auto a = reinterpret_cast<uintptr_t>(from), b = reinterpret_cast<uintptr_t>(to);
    // With instances at 0x1000 and 0x1400 and a field at 0x1410, the address is 0x1410 + 8 * 0x400
    // = 0x3410. Unsigned arithmetic wraps, so falling addresses work out too, and no pointer
    // outside an object is formed by pointer arithmetic.
    return reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(field) + (b - a) * kDrawStrideAhead);
}

// The line of the flags and the sprite, what DrawsSomething reads of an instance
// when no type answers Draw, of the instance that far ahead.
[[gnu::always_inline]] inline void PrefetchInstanceAhead(const CInstance* of, const CInstance* next)
{
    __builtin_prefetch(AheadOf(of, next, &next->instanceFlags));
}

// The first element from element on that may draw or run something; null where the
// layer's walk ends (its last element passed, or a deactivated instance met). The
// instance elements passed run nothing, so the layer stays as it was meanwhile.
[[gnu::always_inline]] inline CLayerElement* PassIdle(CLayerElement* element, bool anyDraw)
{
    // Elements of other kinds are left to DrawElement, so only runs of instance elements are
    // searched for idle ones.
    if (!element || element->kind != kLayerElementInstance)
        return element;
    for (;;) {
        const CInstance* instance = static_cast<CLayerInstanceElement*>(element)->instance;
        // Ends the layer's walk under the same rule as LayerWalk. Elements of any kind after the
        // deactivated instance are not drawn either.
        if (instance && instance->IsDeactivated())
            return nullptr;
        CLayerElement* following = element->next;
        const bool instanceFollows = following && following->kind == kLayerElementInstance;
        if (instance && instanceFollows) {
            if (const CInstance* after = static_cast<const CLayerInstanceElement*>(following)->instance)
                PrefetchInstanceAhead(instance, after);
        }
        if (DrawsSomething(instance, anyDraw))
            return element;
        // What follows is either null, the end of the list, or an element of another kind, which
        // may draw. Both are the right answer as they stand.
        if (!instanceFollows)
            return following;
        element = following;
    }
}

} // namespace

void DrawLayers(const int32_t rect[4])
{
    CRoom* room = Room();
    if (!room || !room->layerSet)
        return;
    EventPresence drawAnswered(kEventDraw, 0);
    for (CLayer* layer = room->layerSet->layers.last; layer;) {
        if (!layer->visible || layer->destroyDeferred) {
            layer = layer->prev;
            continue;
        }
        LayerPin pin(room, layer);
        SetLayerDepth(layer);
        // Read before the begin script so that the reset after the layer matches the shader that
        // was set.
        const int32_t shader = layer->shader;
        SetLayerShader(layer);
        RunLayerScript(layer->id, layer->beginScript, 8, 0);
        // Code runs only in the layer's scripts and in drawn elements: the answer is
        // asked again after each.
        bool anyDraw = drawAnswered.Any();
        // The begin script may already have asked for the layer's destroy. The elements are then
        // skipped, but the end script and the shader reset still follow.
        CLayerElement* element = layer->destroyDeferred ? nullptr : PassIdle(layer->elements.first, anyDraw);
        while (element) {
            CLayerElement* next = element->next;
            // Event code may remove the next element as well as the current one, so its id is
            // noted before drawing and checked after.
            const int32_t nextId = next ? next->id : -1;
            DrawElement(rect, layer, element);
            anyDraw = drawAnswered.Any();
            if ((next && !StillOnLayer(next, layer, nextId)) || layer->destroyDeferred)
                break;
            element = PassIdle(next, anyDraw);
        }
        // Also reached when the element loop broke off early, so every begin script is paired with
        // an end script.
        RunLayerScript(layer->id, layer->endScript, 8, 0);
        ResetLayerShader(shader);
        layer = LowerLayer(room, layer);
    }
    VertexBuilder_Flush();
}

// ---------------------------------------------------------------------------------
// Rooms without layers.

namespace {

// The active list is kept from lowest to highest depth; drawing goes the other way.
CInstance* FirstDrawable(CInstance* from)
{
    // Returns null when no drawable instance is left, and accepts null to start with, so calls can
    // be chained along prev.
    while (from && !Drawable(from))
        from = from->prev;
    return from;
}

void DrawLegacyTile(const int32_t rect[4], const LegacyTile& tile)
{
    // Capped like the particle depth. The merge order still uses the tile's real depth, so tiles
    // beyond 11000 keep their order of drawing.
    GR_SetDrawDepth(std::min(tile.depth, 11000.0f));
    const CBackground* background = Background_Data(tile.background);
    if (!background)
        return;
    if (!Touches(rect, tile.x, tile.y, static_cast<float>(tile.width) * tile.xscale,
                 static_cast<float>(tile.height) * tile.yscale))
        return;
    Background_DrawPart(background, static_cast<float>(tile.left), static_cast<float>(tile.top),
                        static_cast<float>(tile.width), static_cast<float>(tile.height), tile.x, tile.y,
                        tile.xscale, tile.yscale, tile.blend, tile.alpha);
}

} // namespace

void DrawDepthMerged(const int32_t rect[4])
{
    CRoom* room = Room();
    if (!room)
        return;
    int32_t tileIndex = 0;
    // The tile count is read from the room each time, because event code may change it between two
    // calls.
    auto nextTile = [&](int32_t from) {
        while (from < room->tileCount && !room->tiles[from].visible)
            ++from;
        return from;
    };
    tileIndex = nextTile(0);
    CInstance* instance = FirstDrawable(CurrentRoomInstances ? CurrentRoomInstances->active.last : nullptr);
    float particles = HighestParticleDepth();
    for (;;) {
        const bool tileLeft = tileIndex < room->tileCount;
        const bool particlesLeft = particles > -1.0e8f;
        if (!tileLeft && !instance && !particlesLeft)
            break;
        const float tileDepth = tileLeft ? room->tiles[tileIndex].depth : 0.0f;
        // Equal depths are settled here and in the next branch. With an instance, particles and a
        // tile all at 100, the particles wait for the instance and the tile is not above it, so
        // the instance goes first. Then the particles are not below the tile and go next, and the
        // tile comes last.
        const bool particlesWait = (instance && particles <= instance->depth) ||
                                   (tileLeft && particles < tileDepth) || !particlesLeft;
        if (!particlesWait) {
            DrawParticlesAt(particles);
            particles = NextParticleDepth(particles);
        } else if (tileLeft && (!instance || tileDepth > instance->depth)) {
            const LegacyTile tile = room->tiles[tileIndex];
            DrawLegacyTile(rect, tile);
            tileIndex = nextTile(tileIndex + 1);
        } else {
            // The last branch is reached only with an instance present: with neither instance nor
            // tile left, remaining particles do not wait. The next one is chosen before the event
            // runs; if the event hides it, DrawOneInstance tests it again and draws nothing.
            CInstance* next = FirstDrawable(instance->prev);
            GR_SetDrawDepth(std::min(instance->depth, 11000.0f));
            DrawOneInstance(instance);
            instance = next;
        }
        // A draw event may delete tiles.
        if (tileIndex > room->tileCount)
            tileIndex = room->tileCount;
    }
    VertexBuilder_Flush();
}

void DrawInstancesOnly()
{
    if (!CurrentRoomInstances)
        return;
    for (CInstance* instance = CurrentRoomInstances->active.last; instance;) {
        CInstance* next = instance->prev;
        if (Drawable(instance)) {
            // In this path the depth matters only in 3D mode; otherwise the order of drawing alone
            // decides what lies on top.
            if (GR_Get3DMode())
                GR_SetDrawDepth(std::min(instance->depth, 11000.0f));
            DrawOneInstance(instance);
        }
        instance = next;
    }
}

void DrawInstancesAndParticles()
{
    float particles = HighestParticleDepth();
    auto drawParticles = [&](float depth) {
        if (GR_Get3DMode())
            GR_SetDrawDepth(std::min(depth, 11000.0f));
        if (RoomDrawHooks.drawParticlesAt)
            RoomDrawHooks.drawParticlesAt(depth);
    };
    for (CInstance* instance = CurrentRoomInstances ? CurrentRoomInstances->active.last : nullptr; instance;) {
        CInstance* next = instance->prev;
        if (Drawable(instance)) {
            // Only particles strictly above the instance's depth go first; those at the same depth
            // follow it, as in DrawDepthMerged. Hidden instances do not get this far and so do not
            // split the particles.
            while (particles > instance->depth && particles > -1.0e8f) {
                drawParticles(particles);
                particles = NextParticleDepth(particles);
            }
            if (GR_Get3DMode())
                GR_SetDrawDepth(std::min(instance->depth, 11000.0f));
            DrawOneInstance(instance);
        }
        instance = next;
    }
    // Draws the particles at or below the depth of the last drawn instance, or all of them when no
    // instance was drawn.
    while (particles > -1.0e8f) {
        drawParticles(particles);
        particles = NextParticleDepth(particles);
    }
}

// ---------------------------------------------------------------------------------
// One view of the room, and the whole pass.

namespace {

void DrawBackgroundRecords(const CRoom* room, const int32_t rect[4], bool foreground)
{
    for (const RoomBackground& b : room->backgrounds) {
        // Called twice by DrawTheRoom, once for the records behind the contents and once for those
        // in front, so each visible record is drawn in exactly one of the two calls.
        if (!b.visible || b.foreground != foreground)
            continue;
        const CBackground* background = Background_Data(b.index);
        if (!background)
            continue;
        Background_DrawTiled(background, b.x, b.y, b.xscale, b.yscale, b.tiledH, b.tiledV,
                             static_cast<float>(rect[0]), static_cast<float>(rect[1]),
                             static_cast<float>(rect[2] - rect[0]), static_cast<float>(rect[3] - rect[1]), b.blend,
                             b.alpha);
    }
}

} // namespace

void DrawTheRoom(const int32_t rect[4])
{
    ProfileScope profile(kProfileEngine, kStageDrawTheRoom);
    CRoom* room = Room();
    StoreVisible(rect);
    if (!room)
        return;
    // Decides whether to clear at all. The depth goes with any clear, so a room without layers or
    // 3D mode that shows its colour clears both, and one that does not show it clears nothing.
    uint32_t flags = 0;
    if (GR_Get3DMode() || RoomDraw_LayerRuntime())
        flags |= kClearDepth;
    if (room->showColour)
        flags |= kClearColour;
    if (flags) {
        const int64_t start = NowMicroseconds();
        GR_D3D_Clear((room->colour & 0xFFFFFF) | 0xFF000000u, 1.0f, 0, flags | kClearDepth);
        RoomDraw.popMicroseconds += NowMicroseconds() - start;
    }
    // Sub-event 72 comes after the clear and before the contents, and 73 after them. Raised
    // earlier, its drawing would be wiped by the clear.
    PerformDrawSubEvent(rect, kEventDraw, 72);
    if (room->layerSet && room->layerSet->layers.count > 0) {
        // Reads the shared rectangle, not the parameter, so a change made to it during the
        // sub-event takes effect.
        DrawLayers(RoomDraw.visible);
    } else {
        // Backgrounds lie at 12000 and foregrounds at -12000. Tiles, instances and particles are
        // capped at 11000 and so stay in front of the backgrounds.
        GR_SetDrawDepth(12000.0f);
        DrawBackgroundRecords(room, RoomDraw.visible, false);
        const bool instances = CurrentRoomInstances && CurrentRoomInstances->active.first;
        // The full merge is needed with tiles, and also serves a room without instances, which may
        // still have particles. With instances but no tiles, the particles decide between the two
        // simpler walks.
        if (room->tileCount > 0 || !instances)
            DrawDepthMerged(RoomDraw.visible);
        else if (HighestParticleDepth() > kNoParticles)
            DrawInstancesAndParticles();
        else
            DrawInstancesOnly();
        GR_SetDrawDepth(-12000.0f);
        DrawBackgroundRecords(room, RoomDraw.visible, true);
        GR_SetDrawDepth(-13000.0f);
    }
    PerformDrawSubEvent(RoomDraw.visible, kEventDraw, 73);
}

namespace {

int32_t BackBufferWidth()
{
    return GraphicsDisplay.backBufferWidth;
}

int32_t BackBufferHeight()
{
    return GraphicsDisplay.backBufferHeight;
}

int32_t Trunc(float value)
{
    return static_cast<int32_t>(value);
}

void DrawViews(CRoom* room)
{
    const bool layers = RoomDraw_LayerRuntime();
    if (room->clearWithWindowColour)
        ClearToWindowColour();
    for (int32_t index = 0; index < CRoom::kSlots; ++index) {
        // Set before the visibility test, so code run for a view finds that view's own index.
        RoomViewCurrent = index;
        const RoomView& view = room->views[index];
        if (!view.visible)
            continue;
        // Kept for this view and put back at its end, so changes made by its drawing do not carry
        // over to the ports of later views.
        const float portX = RoomDraw.portScaleX;
        const float portY = RoomDraw.portScaleY;
        CCamera* camera = layers ? CameraManager.GetCamera(view.cameraId) : nullptr;
        RoomDraw.viewTargetTexture = -1;
        if (view.surfaceId != -1 && Surface_Exists(view.surfaceId)) {
            VertexBuilder_Flush();
            if (camera)
                CameraManager.SetActiveCamera(camera->id);
            if (Surface_SetTarget(0, view.surfaceId)) {
                // Also marks that a target was set: the reset after the drawing depends on it. A
                // failed set leaves -1, and no reset follows to unbalance the surface stack.
                RoomDraw.viewTargetTexture = Surface_GetTexture(view.surfaceId);
                GR_SetViewport(0, 0, Surface_GetWidth(view.surfaceId), Surface_GetHeight(view.surfaceId));
            }
        } else {
            // Ports are given in room settings units and scaled to the application surface: a port
            // 640 wide at a scale of 1.5 becomes 960 pixels. Fractions are cut off.
            GR_SetViewport(Trunc(static_cast<float>(view.portX) * portX), Trunc(static_cast<float>(view.portY) * portY),
                           Trunc(static_cast<float>(view.portWidth) * portX),
                           Trunc(static_cast<float>(view.portHeight) * portY));
        }
        // The begin script and the draw events may destroy this camera.
        const CameraHold hold(camera);
        const CameraFraming framing(camera);
        if (layers) {
            CameraManager.SetActiveCamera(camera ? camera->id : -1);
            if (camera) {
                camera->Begin();
                // Destroyed by its own begin script, it still frames this view once, as
                // the script left it (the hold keeps it); the id is already refused.
                camera->Apply();
            }
        } else {
            GR_SetViewArea(view.viewX, view.viewY, view.viewWidth, view.viewHeight, view.angle);
        }
        int32_t rect[4];
        // Read back only after the camera or view area has been applied, since the visible area
        // follows from it.
        VisibleFromRenderer(rect);
        DrawTheRoom(rect);
        if (RoomDraw.viewTargetTexture != -1) {
            RoomDraw.viewTargetTexture = -1;
            Surface_ResetTarget();
        }
        RoomDraw.portScaleX = portX;
        RoomDraw.portScaleY = portY;
        if (layers) {
            // Asks for the active camera again instead of using the one from above, because the
            // drawing may have changed or destroyed it.
            if (CCamera* active = CameraManager.GetActiveCamera())
                active->End();
            CameraManager.SetActiveCamera(-1);
        }
    }
    VertexBuilder_Flush();
}

void DrawCursor()
{
    CSprite* sprite = Sprite_Data(Runner.cursorSprite);
    if (!sprite)
        return;
    Matrix44 view;
    Matrix_Identity(&view);
    // Moves the view by half the back buffer, so positions count from a corner instead of the
    // centre. For 1280 by 720 the shift is -640 and -360.
    view.m[12] = -static_cast<float>(BackBufferWidth()) * 0.5f;
    view.m[13] = -static_cast<float>(BackBufferHeight()) * 0.5f;
    view.m[14] = 16000.0f;
    GR_SetMatrices(nullptr, &view, nullptr);
    int32_t x = 0;
    int32_t y = 0;
    // Without both pointer functions the cursor is drawn at 0, 0.
    if (ViewPointer.rawX && ViewPointer.rawY) {
        x = ViewPointer.rawX(0);
        y = ViewPointer.rawY(0);
    }
    // The culling flag is changed for this one sprite and then put back to what it was.
    const bool culling = GR_CullingOff;
    GR_CullingOff = true;
    Sprite_Draw(sprite, FrameCounter, static_cast<float>(x), static_cast<float>(y), 1.0f, 1.0f, 0.0f, 0xFFFFFF,
                1.0f);
    GR_CullingOff = culling;
}

// No object with the draw sub-event has an instance, and no layer script runs.
bool SubEventIdle(int32_t subtype)
{
    if (LayerScriptInstance)
        return false;
    // Any instance of a listed type counts, even a hidden one that would not get the event. The
    // answer may thus be false without need, which costs only the direct path.
    const int32_t count = ObjectLists_Count(kEventDraw, subtype);
    for (int32_t i = 0; i < count; ++i) {
        const CObjectType* objectType = ObjectType_Find(ObjectLists_Entry(kEventDraw, subtype, i));
        if (objectType && objectType->ownInstances.Count() > 0)
            return false;
    }
    return true;
}

// The room can be drawn straight into the frame: the surface covers it 1:1 and no
// pre-draw draws into the frame before it. A post-draw, the GUI or the cursor that
// draws into the frame or reads it has the surface's pixels made at that moment (a
// swap, or a plain copy after the surface's own copy), in place of the surface's draw.
bool FrameCanHoldRoom(int32_t bw, int32_t bh)
{
    // For a back buffer of 1280 by 720 the surface must be exactly that size; 640 by 360 would
    // need scaling and fails. Idle sub-event 76 matters because its drawing would already be in
    // the frame.
    return Runner.applicationSurfaceDrawEnabled && Runner.applicationSurfaceWidth == bw &&
           Runner.applicationSurfaceHeight == bh && SubEventIdle(76) &&
           FrameStandIn_Possible(Runner.applicationSurfaceId);
}

} // namespace

void DrawRoom()
{
    CRoom* room = Room();
    if (!room)
        return;
    const bool layers = RoomDraw_LayerRuntime();
    const int32_t bw = BackBufferWidth();
    const int32_t bh = BackBufferHeight();
    RoomDraw.popMicroseconds = 0;

    ApplicationSurface_Prepare();
    // Read after the prepare call and kept for the whole pass, so that setting and resetting the
    // target stay paired even if event code changes the state.
    const bool inUse = AppSurface.inUseThisFrame;
    bool direct = inUse && FrameCanHoldRoom(bw, bh);
    if (!direct)
        FrameStandIn_Realise();

    // In a game with layers, 3D mode is off during the pre-draw and then put back for the room.
    bool mode3D = GR_Get3DMode();
    if (layers)
        GR_Set3DMode(false);
    GR_SetViewport(0, 0, bw, bh);
    if (layers) {
        Camera_SetupForRect(0.0f, 0.0f, static_cast<float>(bw), static_cast<float>(bh), 0.0f,
                            CameraManager.GetCamera(DefaultCameraId));
        CameraManager.SetActiveCamera(DefaultCameraId);
    } else {
        GR_SetViewArea(0.0f, 0.0f, static_cast<float>(bw), static_cast<float>(bh), 0.0f);
    }
    int32_t rect[4];
    SetRect(rect, 0, 0, bw, bh);
    // The pre-draw works in back buffer pixels, so ports are not scaled. With views disabled
    // UpdateViews leaves these values of 1 in place.
    RoomDraw.portScaleX = RoomDraw.portScaleY = 1.0f;

    const bool clearRequested = room->clearDisplayBuffer && inUse;
    const bool cleared = PerformPreDrawEvent(rect, kEventDraw, 76, clearRequested);
    // The clear is still owed if it was asked for and no pre-draw event ran. It is made after the
    // room is drawn, which does no harm because the room went into the application surface.
    const bool clearLater = clearRequested && !cleared;
    if (layers)
        GR_Set3DMode(mode3D);

    if (inUse) {
        const FrameStandInEngineUse engine;
        Surface_SetTarget(0, Runner.applicationSurfaceId);
        // The earlier answer was only that it is possible. The final one comes once the surface is
        // the target.
        if (direct)
            direct = FrameStandIn_BeginRoom(Runner.applicationSurfaceId);
    }
    // Has to precede the drawing: it moves the cameras and views and works out the port scales
    // that DrawViews uses.
    UpdateViews();
    ViewGeometry_Update();
    // Tiles are read by index in DrawDepthMerged, which relies on their depths falling from first
    // to last. Rooms drawn by layers do not use this list.
    if (!layers || !room->layerSet || room->layerSet->layers.count == 0)
        RoomTiles_Sort(room);
    RoomDraw.viewTargetTexture = -1;

    if (room->viewsEnabled) {
        DrawViews(room);
    } else {
        RoomViewCurrent = 0;
        VertexBuilder_Flush();
        GR_SetViewport(0, 0, Runner.applicationSurfaceWidth, Runner.applicationSurfaceHeight);
        if (layers) {
            // Without views the whole room is fitted to the application surface, so a room of 1920
            // by 1080 on a surface of 960 by 540 is drawn at half size.
            Camera_SetupForRect(0.0f, 0.0f, static_cast<float>(room->width), static_cast<float>(room->height), 0.0f,
                                CameraManager.GetCamera(DefaultCameraId));
            CameraManager.SetActiveCamera(DefaultCameraId);
        } else {
            GR_SetViewArea(0.0f, 0.0f, static_cast<float>(room->width), static_cast<float>(room->height), 0.0f);
        }
        int32_t visible[4];
        VisibleFromRenderer(visible);
        DrawTheRoom(visible);
    }

    if (inUse) {
        const int64_t start = NowMicroseconds();
        const FrameStandInEngineUse engine;
        Surface_ResetTarget();
        RoomDraw.popMicroseconds += NowMicroseconds() - start;
        FrameStandIn_EndRoom();
    }

    // Read again, because code run while drawing the room may have switched the mode. This newer
    // value is the one in force after the pass.
    mode3D = GR_Get3DMode();
    GR_Set3DMode(false);
    SetRect(rect, 0, 0, bw, bh);
    GR_SetViewport(0, 0, bw, bh);
    GR_SetViewArea(0.0f, 0.0f, static_cast<float>(bw), static_cast<float>(bh), 0.0f);
    // The post-draw also works in back buffer pixels at scale 1; the room's scales return once it
    // is over.
    const float savedScaleX = RoomDraw.portScaleX;
    const float savedScaleY = RoomDraw.portScaleY;
    RoomDraw.portScaleX = RoomDraw.portScaleY = 1.0f;
    // Held, the copy below covers the frame with the surface's own pixels, so the clear
    // it hides is left pending: made only if the post-draw draws into the frame or reads
    // it, or the copy turns out not to be the identity under the states the post-draw
    // leaves. The depth is cleared as it would be.
    if (FrameStandIn.mode == FrameStandInMode::Held) {
        FrameStandIn_BeforeCopy(clearLater, WindowColour());
        if (clearLater)
            GR_D3D_Clear(WindowColour(), 1.0f, 0, kClearDepth);
    } else if (clearLater) {
        ClearToWindowColour();
    }

    PerformDrawSubEvent(rect, kEventDraw, 77);
    // Checked after the post-draw, because its code may leave states under which the copy would no
    // longer give the surface's own pixels.
    if (FrameStandIn.mode == FrameStandInMode::Held && !ApplicationSurface_CopyIsIdentity())
        FrameStandIn_Realise();
    FrameStandIn_AtCopy();

    // A target left set by draw code would receive the application surface and the GUI in place of
    // the back buffer, so the pass stops with an error.
    if (Surface_StackDepth() != 0) {
        ShowRuntimeError("Unbalanced surface stack. You MUST use surface_reset_target() for each set.", false);
        return;
    }
    RoomDraw.portScaleX = savedScaleX;
    RoomDraw.portScaleY = savedScaleY;
    if (layers)
        GR_SetDrawDepth(0.0f);
    if (Runner.applicationSurfaceDrawEnabled && inUse)
        DrawApplicationSurface(0.0f, 0.0f, static_cast<float>(bw), static_cast<float>(bh), GraphicsDisplay.keepAspect);

    // Read before the mode switches and put back as the last step of the pass.
    const bool perspective = GR_GetPerspective();
    GR_Set3DMode(mode3D);
    GR_Set3DMode(false);
    if (!layers)
        GR_SetDrawDepth(0.0f);

    // The flag covers exactly the three GUI sub-events, which run in the order 74, 64, 75. The
    // cursor comes after them and so lies on top.
    GuiSettings.guiPass = true;
    GUI_BeginPass();
    PerformDrawSubEvent(RoomDraw.visible, kEventDraw, 74);
    PerformDrawSubEvent(RoomDraw.visible, kEventDraw, 64);
    PerformDrawSubEvent(RoomDraw.visible, kEventDraw, 75);
    GuiSettings.guiPass = false;

    DrawCursor();
    VertexBuilder_Flush();

    if (mode3D)
        GR_Set3DMode(true);
    RoomViewCurrent = 0;
    GR_SetPerspective(perspective);
}

// ---------------------------------------------------------------------------------
// Views before drawing.

void UpdateViews()
{
    CRoom* room = Room();
    if (!room)
        return;
    if (!room->viewsEnabled) {
        // Clears the published ports, so none is left over from a time when views were enabled.
        for (int32_t i = 0; i < CRoom::kSlots; ++i)
            View_ClearPort(i);
        return;
    }
    const bool layers = RoomDraw_LayerRuntime();
    for (int32_t i = 0; i < CRoom::kSlots; ++i) {
        RoomView& view = room->views[i];
        if (!view.visible)
            continue;
        if (layers) {
            if (view.cameraId != -1) {
                // The camera's update script sees the index of its own view; afterwards the index
                // returns to 0.
                RoomViewCurrent = i;
                if (CCamera* camera = CameraManager.GetCamera(view.cameraId)) {
                    // Its update script may destroy it.
                    const CameraHold hold(camera);
                    camera->Update();
                }
                RoomViewCurrent = 0;
            }
        } else if (CInstance* followed = Camera_FollowTarget(view.object)) {
            // Following uses whole positions, rounded down: 10.7 becomes 10 and -0.5 becomes -1. A
            // view thus does not shake with fractions of a pixel.
            const float px = std::floor(followed->x);
            const float py = std::floor(followed->y);
            view.viewX = Camera_FollowAxis(view.viewX, view.viewWidth, static_cast<float>(view.borderH),
                                           static_cast<float>(view.speedH), static_cast<float>(room->width), px);
            view.viewY = Camera_FollowAxis(view.viewY, view.viewHeight, static_cast<float>(view.borderV),
                                           static_cast<float>(view.speedV), static_cast<float>(room->height), py);
        }
    }
    // Start values lie beyond any usual port on the far side, so the first visible view replaces
    // all four.
    float left = 999999.0f;
    float top = 999999.0f;
    float right = -999999.0f;
    float bottom = -999999.0f;
    for (int32_t i = 0; i < CRoom::kSlots; ++i) {
        // Every port is cleared first, so a hidden view does not keep what was published for it
        // earlier.
        View_ClearPort(i);
        const RoomView& view = room->views[i];
        if (!view.visible)
            continue;
        // The view's own values serve when it has no camera. This second loop runs after all
        // cameras have been updated, so one camera's script can still affect another view's
        // published values.
        float vx = view.viewX, vy = view.viewY, vw = view.viewWidth, vh = view.viewHeight, angle = view.angle;
        if (layers) {
            if (const CCamera* camera = CameraManager.GetCamera(view.cameraId)) {
                vx = camera->viewX;
                vy = camera->viewY;
                vw = camera->viewWidth;
                vh = camera->viewHeight;
                angle = camera->angle;
            }
        }
        View_PublishPort(i, static_cast<float>(view.portX), static_cast<float>(view.portY),
                         static_cast<float>(view.portWidth), static_cast<float>(view.portHeight), vx, vy, vw, vh,
                         angle, layers ? view.cameraId : -1);
        // Builds the box around all visible ports. Two ports 640 wide at 0 and 640 span 1280, so a
        // surface 1920 wide gives a horizontal scale of 1.5.
        left = std::min(left, static_cast<float>(view.portX));
        top = std::min(top, static_cast<float>(view.portY));
        right = std::max(right, static_cast<float>(view.portX + view.portWidth));
        bottom = std::max(bottom, static_cast<float>(view.portY + view.portHeight));
    }
    // Ports of no extent give 0, never an infinite scale.
    RoomDraw.portScaleX = right != left ? static_cast<float>(Runner.applicationSurfaceWidth) / (right - left) : 0.0f;
    RoomDraw.portScaleY = bottom != top ? static_cast<float>(Runner.applicationSurfaceHeight) / (bottom - top) : 0.0f;
    // The same scales are kept in ViewGeometry and must be changed together with those in
    // RoomDraw.
    ViewGeometry.portScaleX = RoomDraw.portScaleX;
    ViewGeometry.portScaleY = RoomDraw.portScaleY;
}

void UpdateWindowSizeForRoom()
{
    const CRoom* room = Room();
    if (!room)
        return;
    int32_t width = room->width;
    int32_t height = room->height;
    if (room->viewsEnabled) {
        width = height = 0;
        for (const RoomView& view : room->views) {
            if (!view.visible)
                continue;
            // Measures from 0 to the farthest edge, not the box around the ports: a single port at
            // 100 with width 640 needs 740. Each visible view counts for at least 8.
            width = std::max(width, std::max(view.portX + view.portWidth, 8));
            height = std::max(height, std::max(view.portY + view.portHeight, 8));
        }
    }
    // The result is held to the back buffer size, and the port is set only when it differs from
    // the present surface size, so an unchanged room causes no resize.
    width = std::min(width, BackBufferWidth());
    height = std::min(height, BackBufferHeight());
    if (width != Runner.applicationSurfaceWidth || height != Runner.applicationSurfaceHeight)
        GR_SetPort(width, height);
}
