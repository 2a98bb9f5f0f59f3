// Start-up and shutdown of the interpreter's hooks.
#pragma once

void VM_Install();
void VM_Remove();
