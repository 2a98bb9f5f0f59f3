// The compiled game as the program links it.
#pragma once

struct CompiledCodeDescriptor;

// The runner's entry into the compiled game: fills the descriptor once at load.
void FillCompiledCodeDescriptor(CompiledCodeDescriptor* descriptor);
