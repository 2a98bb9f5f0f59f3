// The script interface to the room's physics world, fixture definitions, the calling
// instance's body and joints: argument readers, preset results and the messages.
#pragma once

// The physics group's world, fixture, body and joint names, in table order.
void Physics_RegisterBuiltins();

// The group, installed in the program with the physics folder's hooks.
void PhysicsBuiltins_Install();
void PhysicsBuiltins_Remove();
