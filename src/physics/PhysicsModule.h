// The physics folder's hooks into the instances, rooms, frame step and start-up.
#pragma once

struct PhysicsFixtureDef;

void Physics_Install();
void Physics_Remove();
