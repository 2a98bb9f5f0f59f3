// The phy_* instance variables: an instance's body read and written in room
// units, and the contact being reported to a collision event.
#pragma once

// The instance_physics rows of the built-in variable table, in their order.
void PhysicsVariables_Register();
