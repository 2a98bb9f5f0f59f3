// Releasing a bytecode container.
#include "VMBuffer.h"

#include "InterfaceHooks.h"
#include "MemoryManager.h"

VMBuffer::~VMBuffer()
{
    MEM_FREE(handlerList);
    MEM_FREE(indexMap);
    MEM_FREE(rawEnds);
    MEM_FREE(nextOffsets);
    MEM_FREE(provedShapes);
    const bool inGameData = viewsGameData || (InterfaceHooks.isInGameData && InterfaceHooks.isInGameData(code));
    if (!inGameData)
        MEM_FREE(code);
}
