// The action library: the action_* built-ins behind the editor's drag-and-drop
// actions, registered as their own group.
#pragma once

// Registers the family's built-ins that are built, in the group's order.
void RegisterActionBuiltins();

// Installs the group's registration into the program (and takes it out).
void Action_Install();
void Action_Remove();
