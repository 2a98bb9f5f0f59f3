// The action library: the action_* built-ins behind the editor's drag-and-drop
// actions, registered as their own group.
#pragma once

#include <cstdint>

// Registers the family's built-ins that are built, in the group's order.
void RegisterActionBuiltins();

// Installs the group's registration into the program (and takes it out).
void Action_Install();
void Action_Remove();

// The private particle set of the particle actions: one system and this many type
// and emitter slots, all -1 (none) after registration. Read by the tests.
constexpr int32_t kActionParticleSlots = 16;
int32_t ActionParticles_System();
int32_t ActionParticles_Type(int32_t slot);
int32_t ActionParticles_Emitter(int32_t slot);
