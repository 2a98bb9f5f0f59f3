// Variable access and with-blocks are not part of this runner yet: bytecode that
// uses them stops with an error naming the instruction, never with a wrong value.
#include "VMHandlers.h"

#include "VMInstructions.h"
#include "VMSupport.h"

uint8_t* VM_Unavailable(uint32_t word, uint8_t* sp, VMRegisters* frame)
{
    RaiseVMError(frame, "%s%s: this runner cannot run the instruction 0x%08x (in %s at %d)",
                 VM_OpcodeName(VM_OpcodeByte(word)), VM_TypeSuffix(VM_FirstType(word)), word,
                 frame->codeName ? frame->codeName : "<unknown>", frame->currentOffset);
    return sp;
}

#define VM_UNAVAILABLE(name)                                                                                 \
    VM_HANDLER(name)                                                                                         \
    {                                                                                                        \
        (void)operand;                                                                                       \
        return VM_Unavailable(word, sp, frame);                                                              \
    }

VM_UNAVAILABLE(DoPushLocal)
VM_UNAVAILABLE(DoPushGlobal)
VM_UNAVAILABLE(DoPushBuiltin)
VM_UNAVAILABLE(DoPop)
VM_UNAVAILABLE(DoPopLocal)
VM_UNAVAILABLE(DoPushEnv)
VM_UNAVAILABLE(DoPopEnv)
