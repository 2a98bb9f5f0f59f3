// The layer built-ins: layers created, found, changed and destroyed, elements moved,
// instances put on layers and (de)activated by layer, the target room and the
// forced drawing depth.
#include "LayerBuiltinSupport.h"

#include "ActivationChanges.h"
#include "ArgGetters.h"
#include "CInstance.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "GlobalTables.h"
#include "JSException.h"
#include "RunnerState.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace LayerBuiltin;

namespace {

// One signature for all the built-ins, so that each fits the function column of kRows. The two
// instance parameters have no name because no function here uses them.
#define LAYER_FN(fn) void fn(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)

// The layer of the first argument, or null with the text reported (none: silent).
CLayer* FindLayer(CRoom* room, ScriptValue* args, const char* missing)
{
    // Argument 0 is read without a look at argc, so callers run their CountIs check first.
    CLayer* layer = LayerArg(room, args, 0);
    if (!layer && missing)
        Report(missing);
    return layer;
}

LAYER_FN(F_LayerGetId)
{
    // The failure value is written before any check, so every early return leaves a defined result
    // and only success overwrites it. Many of the functions below follow the same pattern.
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_get_id"))
        return;
    // Looks up by name only, unlike LayerArg, which would take a number as an id.
    const CLayer* layer = CLayerManager::GetLayerFromName(TargetRoom(), ArgAsString(args, 0));
    if (layer)
        ReturnNumber(result, layer->id);
}

// Turns a list of ids into a script array that is never empty: ids 4 and 7 give [4, 7], no ids
// give [-1]. Scripts therefore have to test the first entry, not the length.
void ReturnIdsOrNone(ScriptValue* result, const std::vector<int32_t>& ids)
{
    const int32_t none = -1;
    if (ids.empty())
        ReturnArray(result, &none, 1);
    else
        ReturnArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

LAYER_FN(F_LayerGetIdAtDepth)
{
    std::vector<int32_t> ids;
    // A wrong count also answers with the array [-1], so this built-in returns an array on every
    // path.
    if (!CountIs(argc, 1, "layer_get_id_at_depth", "layer_get_id_at_depth() - takes a single argument")) {
        ReturnIdsOrNone(result, ids);
        return;
    }
    CRoom* room = TargetRoom();
    const int32_t depth = ArgAsInt32(args, 0);
    // The layers of one depth lie together in the list, from the first found there.
    for (const CLayer* l = CLayerManager::GetLayerAtDepth(room, depth, false); l && l->depth == depth; l = l->next) {
        LAYER_LIST_STEP();
        // A dynamic layer is skipped but does not end the walk, since ordinary layers of the same
        // depth may follow it. A depth that holds only dynamic layers gives [-1].
        if (!l->dynamic)
            ids.push_back(l->id);
    }
    ReturnIdsOrNone(result, ids);
}

LAYER_FN(F_LayerGetDepth)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_get_depth"))
        return;
    // LayerArg takes a name or an id here. The text ends in a newline, so a missing layer is only
    // noted on the debug console.
    if (const CLayer* layer = FindLayer(TargetRoom(), args, "layer_get_depth() - layer not found in current room\n"))
        ReturnNumber(result, layer->depth);
}

LAYER_FN(F_LayerCreate)
{
    ReturnNumber(result, -1);
    if (argc < 1) {
        Report("layer_create() - must have at least 1 argument");
        return;
    }
    // CountIs knows a single expected count, but one or two arguments are valid here. A count of 1
    // is passed on as 2 and succeeds; a count of 3 is passed unchanged and is reported.
    if (!CountIs(argc > 2 ? argc : 2, 2, "layer_create"))
        return;
    const int32_t depth = ArgAsInt32(args, 0);
    // A null name marks that one has to be made up once the layer exists.
    const char* name = argc >= 2 ? ArgAsString(args, 1) : nullptr;
    CLayer* layer = CLayerManager::AddLayer(TargetRoom(), depth, name);
    if (!layer) {
        Report("layer_create() - can't create layer");
        return;
    }
    // The made-up name contains the layer's id, so it can only be set after AddLayer has given
    // one. Id 26 becomes "_layer_1a".
    if (!name) {
        // The longest text is "_layer_" with eight hex digits and the terminator, 16 bytes in all,
        // so it fits without being cut.
        char text[32];
        std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(layer->id));
        CLayerManager::SetLayerName(TargetRoom(), layer, text);
    }
    ReturnNumber(result, layer->id);
}

LAYER_FN(F_LayerDestroy)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_destroy"))
        return;
    CRoom* room = TargetRoom();
    // The result stays -1 whether or not a layer was destroyed, so a script cannot tell the two
    // apart by it.
    if (const CLayer* layer = FindLayer(room, args, "layer_destroy() - layer not found in current room\n"))
        CLayerManager::DestroyLayer(room, layer->id);
}

LAYER_FN(F_LayerDestroyInstances)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_destroy_instances", "layer_destroy_instances() - takes one argument"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = FindLayer(room, args, "layer_destroy_instances() - can't find specified layer\n");
    if (!layer)
        return;
    // Destroy events may destroy or move other elements, add new ones or destroy
    // the layer itself: the first remaining instance element is read again after
    // every removal, and elements made during the walk are left alone.
    const int32_t layerId = layer->id;
    // New elements take their id from this rising counter, so the value read here splits old from
    // new. If it is 50, elements 12 and 49 are destroyed, while one made by a Destroy event gets
    // 50 or more and is passed over.
    const int32_t newerThan = LayerElementIdCounter;
    // A Destroy that threw, or that a quit stopped, ends the walk: the destroying code
    // goes no further.
    while (CLayerManager::GetLayerFromID(room, layerId) == layer && !VM_CallerStops()) {
        CLayerElement* target = nullptr;
        // The scan starts from the head on every round instead of keeping a next pointer, which a
        // Destroy event could have made stale.
        for (CLayerElement* e = layer->elements.first; e && !target; e = e->next) {
            if (e->kind == kLayerElementInstance && e->id < newerThan)
                target = e;
        }
        // Only elements of other kinds, or ones made during the walk, are left. The layer itself
        // stays.
        if (!target)
            break;
        CLayerManager::RemoveElementFromLayer(room, layer, target, true);
    }
}

LAYER_FN(F_LayerAddInstance)
{
    // The result stays -1 on success too; what went wrong is told only by the reports.
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_add_instance"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = FindLayer(room, args, "layer_add_instance() - could not find specified layer in current room");
    if (!layer)
        return;
    const int32_t id = ArgAsInt32(args, 1);
    // In the running room the argument names a live instance, which must exist. Any other room is
    // changed through instance ids alone, so no instance is looked up there.
    if (room == Runner.currentRoom) {
        CInstance* instance = GetInstanceById(id);
        if (!instance) {
            Report("layer_add_instance() - could not find specified instance");
            return;
        }
        // Taken off its old layer before it is put on the new one, so that the instance is not
        // held by two layers at once.
        CLayerManager::RemoveInstance(room, instance);
        CLayerManager::AddInstanceToLayer(room, layer, instance);
        return;
    }
    // The same rule for a room that is not running: an id already on one of its layers is removed
    // there first. -1 means that no layer holds it, and there is nothing to remove.
    const int32_t held = CLayerManager::GetLayerIdOfInstance(room, id);
    if (held != -1)
        CLayerManager::RemoveInstanceIdFromLayer(room, CLayerManager::GetLayerFromID(room, held), id);
    // Bound when that room starts.
    auto* element = static_cast<CLayerInstanceElement*>(LayerPools::TakeElement(kLayerElementInstance));
    // Has to come from the shared counter, because F_LayerDestroyInstances compares element ids
    // with it to tell old elements from new ones.
    element->id = LayerElementIdCounter++;
    element->instanceId = id;
    CLayerManager::AddElementToLayer(room, layer, element, false);
}

LAYER_FN(F_LayerHasInstance)
{
    // A miss leaves -1, the same value as an error, so only a result of 1 means that the layer has
    // it.
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_has_instance"))
        return;
    const CLayer* layer =
        FindLayer(TargetRoom(), args, "layer_has_instance() - could not find specified layer in current room\n");
    if (!layer)
        return;
    const int32_t id = ArgAsInt32(args, 1);
    // The argument is either an instance id or an object index, told apart by size: 100005 is
    // looked up as an instance, 12 is matched against the objects of the instances on the layer.
    if (id >= 100000) {
        const CInstance* instance = GetInstanceById(id);
        if (!instance) {
            Report("layer_has_instance() - could not find specified instance\n");
            return;
        }
        // The layer id counts only together with the flag; without the flag the instance is
        // treated as being on no layer.
        if ((instance->instanceFlags & kInstanceOnLayer) && instance->layerId == layer->id)
            ReturnNumber(result, 1);
        return;
    }
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != kLayerElementInstance)
            continue;
        const CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->instance;
        // An element may have no instance bound yet, so the pointer is tested first. Object 12 is
        // matched by its own instances and by those whose object type is a child of 12.
        if (instance && (instance->objectIndex == id || (instance->objectType && instance->objectType->IsChildOf(id)))) {
            ReturnNumber(result, 1);
            return;
        }
    }
}

LAYER_FN(F_LayerSetVisible)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_set_visible"))
        return;
    if (CLayer* layer = FindLayer(TargetRoom(), args, "layer_set_visible() - could not find specified layer in current room\n"))
        layer->visible = ArgAsBool(args, 1);
}

LAYER_FN(F_LayerGetVisible)
{
    // A missing layer answers 0, just like a hidden one; the console text is the only difference.
    ReturnNumber(result, 0);
    if (!CountIs(argc, 1, "layer_get_visible"))
        return;
    if (const CLayer* layer = FindLayer(TargetRoom(), args, "layer_get_visible() - could not find specified layer in current room\n"))
        ReturnNumber(result, layer->visible ? 1 : 0);
}

LAYER_FN(F_LayerExists)
{
    ReturnNumber(result, 0);
    if (!CountIs(argc, 1, "layer_exists"))
        return;
    // Uses LayerArg and not FindLayer, since a missing layer is a normal answer here and needs no
    // report.
    if (LayerArg(TargetRoom(), args, 0))
        ReturnNumber(result, 1);
}

// The setters and getters of one layer field.
template <class Set>
void SetField(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, Set set)
{
    ReturnNumber(result, -1);
    // The count is checked before the setter runs, because the setter reads argument 1 itself.
    if (!CountIs(argc, 2, name))
        return;
    // An unknown layer is skipped without a report, and the result is -1 whether or not the field
    // was set.
    if (CLayer* layer = LayerArg(TargetRoom(), args, 0))
        set(layer, args);
}

template <class Get>
void GetField(ScriptValue* result, int32_t argc, ScriptValue* args, const char* name, double missing, Get get)
{
    // The caller picks the value for a wrong count or an unknown layer: 0 for positions and
    // speeds, -1 for scripts and the shader. A 0 may therefore also be a real position.
    ReturnNumber(result, missing);
    if (!CountIs(argc, 1, name))
        return;
    if (const CLayer* layer = LayerArg(TargetRoom(), args, 0))
        ReturnNumber(result, get(layer));
}

LAYER_FN(F_LayerX)
{
    // SetField has already used argument 0 to find the layer, so the setter receives the layer and
    // takes only the new value from argument 1.
    SetField(result, argc, args, "layer_x", [](CLayer* l, ScriptValue* a) { l->x = ArgAsFloat(a, 1); });
}
LAYER_FN(F_LayerY)
{
    SetField(result, argc, args, "layer_y", [](CLayer* l, ScriptValue* a) { l->y = ArgAsFloat(a, 1); });
}
LAYER_FN(F_LayerHSpeed)
{
    SetField(result, argc, args, "layer_hspeed", [](CLayer* l, ScriptValue* a) { l->hspeed = ArgAsFloat(a, 1); });
}
LAYER_FN(F_LayerVSpeed)
{
    SetField(result, argc, args, "layer_vspeed", [](CLayer* l, ScriptValue* a) { l->vspeed = ArgAsFloat(a, 1); });
}
LAYER_FN(F_LayerGetX)
{
    GetField(result, argc, args, "layer_get_x", 0, [](const CLayer* l) { return l->x; });
}
LAYER_FN(F_LayerGetY)
{
    GetField(result, argc, args, "layer_get_y", 0, [](const CLayer* l) { return l->y; });
}
LAYER_FN(F_LayerGetHSpeed)
{
    GetField(result, argc, args, "layer_get_hspeed", 0, [](const CLayer* l) { return l->hspeed; });
}
LAYER_FN(F_LayerGetVSpeed)
{
    GetField(result, argc, args, "layer_get_vspeed", 0, [](const CLayer* l) { return l->vspeed; });
}
LAYER_FN(F_LayerScriptBegin)
{
    SetField(result, argc, args, "layer_script_begin", [](CLayer* l, ScriptValue* a) {
        l->beginScript = ArgAsInt32(a, 1);
        // -1 stands for no script, so clearing the field asks for no script instance. Any other
        // value makes sure of one as soon as the script is set.
        if (l->beginScript != -1)
            LayerScriptInstance_Ensure();
    });
}
LAYER_FN(F_LayerScriptEnd)
{
    SetField(result, argc, args, "layer_script_end", [](CLayer* l, ScriptValue* a) {
        l->endScript = ArgAsInt32(a, 1);
        // The same condition as for the begin script, so a layer with only an end script also gets
        // the script instance.
        if (l->endScript != -1)
            LayerScriptInstance_Ensure();
    });
}
LAYER_FN(F_LayerShader)
{
    SetField(result, argc, args, "layer_shader", [](CLayer* l, ScriptValue* a) { l->shader = ArgAsInt32(a, 1); });
}
LAYER_FN(F_LayerGetScriptBegin)
{
    GetField(result, argc, args, "layer_get_script_begin", -1, [](const CLayer* l) { return l->beginScript; });
}
LAYER_FN(F_LayerGetScriptEnd)
{
    GetField(result, argc, args, "layer_get_script_end", -1, [](const CLayer* l) { return l->endScript; });
}
LAYER_FN(F_LayerGetShader)
{
    GetField(result, argc, args, "layer_get_shader", -1, [](const CLayer* l) { return l->shader; });
}

LAYER_FN(F_LayerSetTargetRoom)
{
    (void)result;
    // Without an argument the old target stays. The index is stored unchecked; TargetRoom() deals
    // with one that has no room data by using the running room.
    if (argc >= 1)
        TargetRoomIndex = ArgAsInt32(args, 0);
}

LAYER_FN(F_LayerGetTargetRoom)
{
    (void)argc;
    (void)args;
    // Gives the stored index, not the room in effect: with no target set this is -1, although the
    // built-ins then act on the running room.
    ReturnNumber(result, TargetRoomIndex);
}

LAYER_FN(F_LayerResetTargetRoom)
{
    (void)result;
    (void)argc;
    (void)args;
    TargetRoomIndex = -1;
}

LAYER_FN(F_LayerGetAll)
{
    (void)args;
    // A wrong count leaves the plain number -1, while a room without ordinary layers gives the
    // array [-1].
    ReturnNumber(result, -1);
    if (!CountIs(argc, 0, "layer_get_all", "layer_get_all() - doesn't take any arguments"))
        return;
    CRoom* room = TargetRoom();
    std::vector<int32_t> ids;
    // A missing room or a room without a layer set is treated as an empty list, so it ends in [-1]
    // as well.
    for (const CLayer* l = room && room->layerSet ? room->layerSet->layers.first : nullptr; l; l = l->next) {
        if (!l->dynamic)
            ids.push_back(l->id);
    }
    ReturnIdsOrNone(result, ids);
}

LAYER_FN(F_LayerGetAllElements)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_get_all_elements", "layer_get_all_elements() - takes one argument"))
        return;
    const CLayer* layer = FindLayer(TargetRoom(), args, "layer_get_all_elements() - can't find specified layer\n");
    if (!layer)
        return;
    std::vector<int32_t> ids;
    // Elements of every kind are listed, in the layer's own order.
    for (const CLayerElement* e = layer->elements.first; e; e = e->next)
        ids.push_back(e->id);
    // Unlike the layer lists, this does not go through ReturnIdsOrNone: a layer without elements
    // is returned with a count of 0, not as [-1].
    ReturnArray(result, ids.data(), static_cast<int32_t>(ids.size()));
}

LAYER_FN(F_LayerGetName)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 1, "layer_get_name", "layer_get_name() - takes a layer name or ID"))
        return;
    // A layer without a name gives an empty text, while an unknown layer leaves the number -1, so
    // the type of the result tells them apart.
    if (const CLayer* layer = LayerArg(TargetRoom(), args, 0))
        ReturnText(result, layer->name ? layer->name : "");
}

LAYER_FN(F_LayerDepth)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_depth", "layer_depth() - wrong number of parameters"))
        return;
    CRoom* room = TargetRoom();
    CLayer* layer = FindLayer(room, args, "layer_depth() - can't find specified layer\n");
    const int32_t depth = ArgAsInt32(args, 1);
    // An unchanged depth stops here, so the layer is not moved in the list and its instances are
    // not queued.
    if (!layer || layer->depth == depth)
        return;
    CLayerManager::ChangeLayerDepth(room, layer, depth, false);
    for (const CLayerElement* e = layer->elements.first; e; e = e->next) {
        if (e->kind != kLayerElementInstance)
            continue;
        CInstance* instance = static_cast<const CLayerInstanceElement*>(e)->instance;
        if (!instance)
            continue;
        // Instances carry a depth of their own, which has to follow the layer's. Elements without
        // a bound instance have nothing to update.
        instance->depth = static_cast<float>(depth);
        // An instance may already be waiting from an earlier change; the test keeps it in the list
        // only once.
        if (!DepthChangeList.Contains(instance))
            DepthChangeList.Append(instance);
    }
}

// The element of the first argument with the family's texts.
CLayerElement* FindElement(int32_t argc, ScriptValue* args, const char* name, const char* countText,
                           CRoom** outRoom, CLayer** outLayer)
{
    // Each way to fail reports its own text before null is returned, so callers need only return.
    // On a wrong count or a missing room outLayer is not written, so callers set their pointer to
    // null beforehand.
    if (!CountIs(argc, 1, name, countText))
        return nullptr;
    CRoom* room = TargetRoom();
    if (!room) {
        Report((std::string(name) + "() - room is invalid\n").c_str());
        return nullptr;
    }
    CLayerElement* element = ElementArg(room, args, 0, outLayer);
    if (!element)
        Report((std::string(name) + "() - can't find specified element\n").c_str());
    // Written even when no element was found; a caller has to test the returned element, not the
    // room.
    if (outRoom)
        *outRoom = room;
    return element;
}

LAYER_FN(F_LayerGetElementLayer)
{
    ReturnNumber(result, -1);
    CLayer* layer = nullptr;
    if (!FindElement(argc, args, "layer_get_element_layer", "layer_get_element_layer() - takes a single parameter",
                     nullptr, &layer))
        return;
    // The element can be found without a layer to go with it, which has its own text because
    // FindElement succeeded.
    if (!layer) {
        Report("layer_get_element_layer() - element is not on a valid layer\n");
        return;
    }
    ReturnNumber(result, layer->id);
}

LAYER_FN(F_LayerGetElementType)
{
    ReturnNumber(result, -1);
    // The raw kind number is returned, the same value that the walks in this file compare with
    // kLayerElementInstance.
    if (const CLayerElement* e = FindElement(argc, args, "layer_get_element_type",
                                             "layer_get_element_type() - takes a single parameter", nullptr, nullptr))
        ReturnNumber(result, e->kind);
}

LAYER_FN(F_LayerElementMove)
{
    ReturnNumber(result, -1);
    if (!CountIs(argc, 2, "layer_element_move", "layer_element_move() - takes two parameters"))
        return;
    CRoom* room = TargetRoom();
    // Checked on its own because ElementArg also gives null for a missing room, which would then
    // be reported as a missing element.
    if (!room) {
        Report("layer_element_move() - room is invalid\n");
        return;
    }
    CLayerElement* element = ElementArg(room, args, 0, nullptr);
    if (!element) {
        Report("layer_element_move() - can't find specified element\n");
        return;
    }
    // The target by id only.
    CLayer* target = CLayerManager::GetLayerFromID(room, ArgAsInt32(args, 1));
    if (!target) {
        Report("layer_element_move() - can't find target layer\n");
        return;
    }
    // Element and target were both looked up in this one room, so a move never crosses rooms. The
    // result stays -1 after a move too.
    CLayerManager::MoveElement(room, element, target);
}

LAYER_FN(F_LayerForceDrawDepth)
{
    (void)result;
    if (!CountIs(argc, 2, "layer_force_draw_depth", "layer_force_draw_depth() - takes two parameters"))
        return;
    ForcedDepthOn = ArgAsBool(args, 0);
    // The depth is stored even when the first argument switches forcing off. It is held to the
    // range -16000 to 16000, so 20000 becomes 16000.
    ForcedDepth = std::clamp(static_cast<float>(ArgAsInt32(args, 1)), -16000.0f, 16000.0f);
}

LAYER_FN(F_LayerIsDrawDepthForced)
{
    (void)argc;
    (void)args;
    ReturnNumber(result, ForcedDepthOn ? 1 : 0);
}

LAYER_FN(F_LayerGetForcedDepth)
{
    (void)argc;
    (void)args;
    // The last stored depth, whether or not forcing is on, and 0 before the first call. Scripts
    // need layer_is_draw_depth_forced to know if it applies.
    ReturnNumber(result, ForcedDepth);
}

// Both walks rely on the order rule: active instances first, deactivated last.
LAYER_FN(F_InstanceActivateLayer)
{
    ReturnNumber(result, 0);
    if (!CountIs(argc, 1, "instance_activate_layer"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // Goes from the tail, where the deactivated instances are. An unknown layer starts the walk at
    // null, so nothing happens and nothing is reported.
    for (CLayerElement* e = layer ? layer->elements.last : nullptr; e; e = e->prev) {
        if (e->kind != kLayerElementInstance)
            continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance)
            continue;
        // The first active instance ends the walk, as those before it are active too. With A and B
        // active and C and D deactivated, D and C are activated and B stops it.
        if (!instance->IsDeactivated())
            break;
        instance->SetDeactivated(false);
        // Noted only for instances whose state was really switched here.
        ActivationChanges_Note(instance);
    }
}

LAYER_FN(F_InstanceDeactivateLayer)
{
    ReturnNumber(result, 0);
    if (!CountIs(argc, 1, "instance_deactivate_layer"))
        return;
    CLayer* layer = LayerArg(TargetRoom(), args, 0);
    // The mirror of activation: it goes from the head, where the active instances are.
    for (CLayerElement* e = layer ? layer->elements.first : nullptr; e; e = e->next) {
        if (e->kind != kLayerElementInstance)
            continue;
        CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
        if (!instance)
            continue;
        // From here on the rest are deactivated already. With A and B active and C deactivated, A
        // and B are switched and C ends the walk.
        if (instance->IsDeactivated())
            break;
        instance->SetDeactivated(true);
        ActivationChanges_Note(instance, true);
    }
}

LAYER_FN(F_LayerInstanceGetInstance)
{
    // -4 remains for a wrong count, an unknown element and an element that is not an instance;
    // none but the wrong count is reported.
    ReturnNumber(result, -4);
    if (!CountIs(argc, 1, "layer_instance_get_instance"))
        return;
    const CLayerElement* e = ElementArg(TargetRoom(), args, 0, nullptr);
    // Reads the id stored in the element and not the instance pointer, so it also answers for an
    // element that is not bound yet.
    if (e && e->kind == kLayerElementInstance)
        ReturnNumber(result, static_cast<const CLayerInstanceElement*>(e)->instanceId);
}

// The rows are registered in this order under these names. The count column is what gets
// registered; the functions check argc themselves, and layer_create, listed with 2, also accepts
// 1.
const LayerBuiltinRow kRows[] = {
    {"layer_get_id", 1, F_LayerGetId},
    {"layer_get_id_at_depth", 1, F_LayerGetIdAtDepth},
    {"layer_get_depth", 1, F_LayerGetDepth},
    {"layer_create", 2, F_LayerCreate},
    {"layer_destroy", 1, F_LayerDestroy},
    {"layer_destroy_instances", 1, F_LayerDestroyInstances},
    {"layer_add_instance", 2, F_LayerAddInstance},
    {"layer_has_instance", 2, F_LayerHasInstance},
    {"layer_set_visible", 2, F_LayerSetVisible},
    {"layer_get_visible", 1, F_LayerGetVisible},
    {"layer_exists", 1, F_LayerExists},
    {"layer_x", 2, F_LayerX},
    {"layer_y", 2, F_LayerY},
    {"layer_hspeed", 2, F_LayerHSpeed},
    {"layer_vspeed", 2, F_LayerVSpeed},
    {"layer_get_x", 1, F_LayerGetX},
    {"layer_get_y", 1, F_LayerGetY},
    {"layer_get_hspeed", 1, F_LayerGetHSpeed},
    {"layer_get_vspeed", 1, F_LayerGetVSpeed},
    {"layer_script_begin", 2, F_LayerScriptBegin},
    {"layer_script_end", 2, F_LayerScriptEnd},
    {"layer_shader", 2, F_LayerShader},
    {"layer_get_script_begin", 1, F_LayerGetScriptBegin},
    {"layer_get_script_end", 1, F_LayerGetScriptEnd},
    {"layer_get_shader", 1, F_LayerGetShader},
    {"layer_set_target_room", 1, F_LayerSetTargetRoom},
    {"layer_get_target_room", 0, F_LayerGetTargetRoom},
    {"layer_reset_target_room", 0, F_LayerResetTargetRoom},
    {"layer_get_all", 0, F_LayerGetAll},
    {"layer_get_all_elements", 1, F_LayerGetAllElements},
    {"layer_get_name", 1, F_LayerGetName},
    {"layer_depth", 2, F_LayerDepth},
    {"layer_get_element_layer", 1, F_LayerGetElementLayer},
    {"layer_get_element_type", 1, F_LayerGetElementType},
    {"layer_element_move", 2, F_LayerElementMove},
    {"layer_force_draw_depth", 2, F_LayerForceDrawDepth},
    {"layer_is_draw_depth_forced", 0, F_LayerIsDrawDepthForced},
    {"layer_get_forced_depth", 0, F_LayerGetForcedDepth},
    {"instance_activate_layer", 1, F_InstanceActivateLayer},
    {"instance_deactivate_layer", 1, F_InstanceDeactivateLayer},
    {"layer_instance_get_instance", 1, F_LayerInstanceGetInstance},
};

} // namespace

LayerBuiltinTable LayerBuiltins_Layers()
{
    // The count is worked out from the array, so a new row in kRows is registered and found by
    // name without a change here.
    return {kRows, static_cast<int32_t>(sizeof kRows / sizeof kRows[0])};
}
