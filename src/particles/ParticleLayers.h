// Particle systems on room layers (games that use layers): each system's element
// in the current room, and its place across room changes.
#pragma once

#include <cstdint>

struct CParticleSystem;
struct CLayerParticleSystemElement;

// The element for a new system: on the layer of the id in the current room (when
// the layer functions' target room is the current one), else on the dynamic layer at
// depth 0; null when the layer does not exist or the element cannot be placed.
CLayerParticleSystemElement* ParticleLayer_PlaceNew(int32_t layerId);
// Takes the system's element off the current room (an emptied dynamic layer goes too).
void ParticleLayer_Remove(CParticleSystem* ps);
