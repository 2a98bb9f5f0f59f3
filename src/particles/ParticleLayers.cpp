/*
 * Keeps particle systems attached to the layers of the current room. A system's elementId names
 * its element there, or is -1 while it has none, and a move removes the old element before placing
 * a new one. ParticleSystem_RoomEnd notes layer names and detaches the systems, and
 * ParticleSystem_RoomStart uses those names to place them in the next room, so the two must run as
 * a pair around the change of Runner.currentRoom.
 */
#include "ParticleLayers.h"

#include "ParticleSystems.h"

#include "CRoom.h"
#include "DeferredLists.h"
#include "LayerBuiltinSupport.h"
#include "Layers.h"
#include "RunnerHooks.h"
#include "RunnerState.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// Per system slot, the name of the layer it stood on when the room ended.
std::vector<std::optional<std::string>> g_savedNames;

// Converting a float outside the int32_t range is undefined in C++, so such depths are clamped
// first and NaN becomes 0. Other values lose their fraction: -3.7 gives -3.
int32_t LayerDepth(float depth)
{
    // Written as a negated comparison so that NaN, which fails every ordering test, also enters
    // this branch.
    if (!(depth > -2147483648.0f))
        return depth != depth ? 0 : INT32_MIN;
    if (depth >= 2147483648.0f)
        return INT32_MAX;
    return static_cast<int32_t>(depth);
}

// A new element for the system on the layer (or, failing that or without one, the
// dynamic layer at the depth); its id, -1 when it could not be placed.
int32_t Place(int32_t system, CLayer* layer, int32_t depth, bool dynamicFallback)
{
    CRoom* room = Runner.currentRoom;
    CLayerParticleSystemElement* element = CLayerManager::NewParticleSystemElement();
    element->system = system;
    int32_t id = -1;
    if (layer != nullptr)
        id = CLayerManager::AddNewElement(room, layer, element, true);
    if (id == -1 && dynamicFallback)
        id = CLayerManager::AddNewElementAtDepth(room, depth, element, true, true);
    // An element that no layer accepted goes back to its pool here, since nothing else holds it.
    if (id == -1)
        LayerPools::GiveBack(element);
    return id;
}

} // namespace

CLayerParticleSystemElement* ParticleLayer_PlaceNew(int32_t layerId)
{
    CRoom* current = Runner.currentRoom;
    CLayer* layer = nullptr;
    // A named layer must exist in the target room, or nothing is made. If that room is not the
    // current one, the element goes to depth 0 of the current room instead.
    if (layerId != -1) {
        CRoom* target = LayerBuiltin::TargetRoom();
        if (target == nullptr || CLayerManager::GetLayerFromID(target, layerId) == nullptr)
            return nullptr;
        if (target == current)
            layer = CLayerManager::GetLayerFromID(current, layerId);
    }
    CLayerParticleSystemElement* element = CLayerManager::NewParticleSystemElement();
    const int32_t id = layer != nullptr ? CLayerManager::AddNewElement(current, layer, element, true)
                                        : CLayerManager::AddNewElementAtDepth(current, 0, element, true, true);
    if (id == -1) {
        LayerPools::GiveBack(element);
        return nullptr;
    }
    // Unlike Place, this leaves the element's system field unset.
    return element;
}

void ParticleLayer_Remove(CParticleSystem* ps)
{
    if (ps->elementId != -1)
        CLayerManager::RemoveElement(Runner.currentRoom, ps->elementId, true, false);
    // Resetting the id makes a second call harmless.
    ps->elementId = -1;
}

void ParticleSystem_Depth(int32_t system, float depth)
{
    if (CParticleSystem* ps = ParticleSystem_Get(system)) {
        ps->depth = depth;
        // The element moves only when ParticleSystem_ApplyDepth runs; until then it stays on its
        // old layer.
        DeferredLists_QueueParticleDepth(system);
    }
}

void ParticleSystem_ApplyDepth(int32_t system)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    // Without layers systems are drawn by their depth and have no element to move.
    if (ps == nullptr || !Format2Game)
        return;
    ParticleLayer_Remove(ps);
    ps->elementId = Place(system, nullptr, LayerDepth(ps->depth), true);
}

int32_t ParticleSystem_GetLayer(int32_t system)
{
    const CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr || ps->elementId == -1)
        return -1;
    CLayer* layer = nullptr;
    CLayerManager::GetElementFromID(Runner.currentRoom, ps->elementId, &layer);
    return layer != nullptr ? layer->id : -1;
}

void ParticleSystem_SetLayer(int32_t system, int32_t layerId)
{
    CParticleSystem* ps = ParticleSystem_Get(system);
    if (ps == nullptr || !Format2Game)
        return;
    ParticleLayer_Remove(ps);
    CRoom* current = Runner.currentRoom;
    // A layer of another room: the system waits, without an element, for the next room start.
    CLayer* layer = LayerBuiltin::TargetRoom() == current ? CLayerManager::GetLayerFromID(current, layerId) : nullptr;
    if (layer == nullptr)
        return;
    // No fallback here: if the layer refuses the element, the system stays unplaced and keeps its
    // old depth.
    ps->elementId = Place(system, layer, 0, false);
    if (ps->elementId != -1)
        ps->depth = static_cast<float>(layer->depth);
}

void ParticleSystem_RoomEnd()
{
    if (!Format2Game)
        return;
    CRoom* room = Runner.currentRoom;
    g_savedNames.assign(static_cast<size_t>(ParticleSystem_Count()), std::nullopt);
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        CParticleSystem* ps = ParticleSystem_Get(i);
        if (ps == nullptr)
            continue;
        std::optional<std::string> name;
        if (ps->elementId != -1) {
            CLayer* layer = nullptr;
            CLayerManager::GetElementFromID(room, ps->elementId, &layer);
            // Dynamic layers are not remembered by name; their systems are placed by depth in the
            // next room.
            if (layer != nullptr && !layer->dynamic && layer->name != nullptr)
                name = layer->name;
            // Must follow the lookup above, which needs the element to find its layer.
            ParticleLayer_Remove(ps);
        }
        if (ps->destroyAtRoomEnd)
            ParticleSystem_Destroy(i);
        else
            g_savedNames[static_cast<size_t>(i)] = std::move(name);
    }
}

void ParticleSystem_RoomStart()
{
    if (!Format2Game)
        return;
    CRoom* room = Runner.currentRoom;
    // Covers systems made since the names were saved, or no saved names at all, so the index below
    // stays in range.
    if (g_savedNames.size() < static_cast<size_t>(ParticleSystem_Count()))
        g_savedNames.resize(static_cast<size_t>(ParticleSystem_Count()));
    for (int32_t i = 0; i < ParticleSystem_Count(); ++i) {
        CParticleSystem* ps = ParticleSystem_Get(i);
        // A system that already has an element keeps it, since a second one would leave the first
        // without an owner.
        if (ps == nullptr || ps->elementId != -1)
            continue;
        const int32_t depth = LayerDepth(ps->depth);
        CLayer* layer = nullptr;
        if (const std::optional<std::string>& name = g_savedNames[static_cast<size_t>(i)]) {
            layer = CLayerManager::GetLayerFromName(room, name->c_str());
            // If the new room has no layer of that name, one is made at the system's depth, and
            // later systems with the same saved name can then find it.
            if (layer == nullptr)
                layer = CLayerManager::AddLayer(room, depth, name->c_str());
        }
        ps->elementId = Place(i, layer, depth, true);
    }
    // The names serve one room change only.
    g_savedNames.clear();
}
