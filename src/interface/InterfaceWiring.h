// What the script interface installs into the running program at start-up and
// takes out again at shutdown: the variable-name registries give object
// properties their slot ids (property access by name, the "dispose" lookup).
#pragma once

void InterfaceWiring_Install();
void InterfaceWiring_Remove();
