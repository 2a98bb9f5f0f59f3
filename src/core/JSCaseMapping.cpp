// Simple case mappings through the generated two-stage table.
#include "JSCaseMapping.h"

namespace {

#include "JSCaseMappingTable.inc"

int32_t Delta(uint32_t codePoint, int which)
{
    if (codePoint >= 0x110000)
        return 0;
    // The high bits pick a page's block, the low 8 an entry in it, and that names a record of
    // deltas: column 0 for upper case, 1 for lower.
    return kCaseRecords[kCaseBlocks[kCasePages[codePoint >> 8]][codePoint & 0xFF]][which];
}

} // namespace

uint32_t JS_ToUpperCodePoint(uint32_t codePoint)
{
    return static_cast<uint32_t>(static_cast<int32_t>(codePoint) + Delta(codePoint, 0));
}

uint32_t JS_ToLowerCodePoint(uint32_t codePoint)
{
    return static_cast<uint32_t>(static_cast<int32_t>(codePoint) + Delta(codePoint, 1));
}
