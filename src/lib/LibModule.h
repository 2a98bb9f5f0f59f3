// What the built-in library installs into the running program, and takes out again.
#pragma once

void Lib_Install();
void Lib_Remove();
