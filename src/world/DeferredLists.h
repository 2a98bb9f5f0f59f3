// The deferred instance lists drained between event stages: activation changes
// (ActivationChangeList, the activation list), object changes, depth changes (all
// three in the core's global tables) and the particle systems whose depth changed.
#pragma once

#include <cstdint>

// Brings the room's lists up to date: activation changes, relinking of changed
// instances, depth re-filing, particle systems; every list empty afterwards.
void UpdateActiveLists();
// Forgets the activation changes unapplied (their room ends); the lists holding
// them settle whole at their next update.
void DeferredLists_DropActivationChanges();
// Queues a particle system whose depth changed (no duplicate check).
void DeferredLists_QueueParticleDepth(int32_t system);
int32_t DeferredLists_ParticleDepthCount();
// Runner start: the object-change and depth-change lists (and the particle list)
// emptied.
void DeferredLists_Clear();
// Shutdown: the particle list's storage.
void DeferredLists_Free();
