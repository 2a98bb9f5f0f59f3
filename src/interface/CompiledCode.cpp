// The loaded compiled-code descriptor.
#include "CompiledCode.h"

#include "StackTrace.h"

namespace {
// Keeps a borrowed pointer to one descriptor, which must outlive its use here, and looks up code
// entries in it.
const CompiledCodeDescriptor* Loaded = nullptr;
}

void CompiledCode_Install(const CompiledCodeDescriptor* descriptor)
{
    Loaded = descriptor;
    StackTrace_SetHeadAddress(descriptor ? descriptor->stackTraceHead : nullptr);
}

const CompiledCodeDescriptor* CompiledCode_Loaded()
{
    return Loaded;
}

const CompiledCodeEntry* CompiledCode_Entry(int32_t index)
{
    // With a codeCount of 3, indices 0 to 2 pass.
    if (!Loaded || !Loaded->code || index < 0 || index >= Loaded->codeCount)
        return nullptr;
    return &Loaded->code[index];
}
