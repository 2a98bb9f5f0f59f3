// The built-in variables of instances (position, motion, state, sprite, image,
// path, time line, layer) and the variable groups this library owns.
#pragma once

// x .. bbox_bottom.
void InstanceVariables_RegisterMotion();
// layer, which closes the instance groups.
void InstanceVariables_RegisterLayer();
// sprite_index .. timeline_loop.
void InstanceVariables_RegisterImage();

// Installs the groups built here: the instance group, the instance tail
// (display_aa, delta_time, webgl_enabled, layer), the argument group and the
// event-context group. The physics, room, view and input groups are their
// subsystems' to install.
void InstanceVariables_Install();
