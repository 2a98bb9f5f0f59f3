// The code chunk: both walks' readings and the older opcode translation.
#include "CodeChunks.h"

#include "CodeBinding.h"

#include "CodeRecords.h"
#include "DebugInfo.h"
#include "GameData.h"
#include "GameDataLayout.h"
#include "GameHeader.h"

#include "CodeBytecode.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>
#include <unordered_set>

namespace B = BytecodeLayout;

namespace {

// Indexed by the older 5-bit opcode: the older comparisons 17 to 22 all became
// opcode 21, which carries the kind of comparison in bits 8 to 15.
constexpr uint8_t kNewOpcode[32] = {
    0,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
    20, 21, 21, 21, 21, 21, 21, 22, 23, 24, 25, 26, 27, 28, 29, 31,
};
constexpr uint32_t kCompareOpcode = 21;
constexpr uint32_t kFirstOldCompare = 16; // old opcode 17 is comparison kind 1
constexpr uint32_t kCompareKindShift = 8;
constexpr uint32_t kCompareKindMask = 0xFF;

} // namespace

namespace {

// Each entry's bytecode, for the units the compiled game does not cover. A list
// the reader cannot walk keeps nothing: the main loop reports it.
void KeepBytecode(const ChunkBody& body)
{
    CodeBytecode_Clear();
    uint32_t count = 0;
    if (!body.ListCount(count))
        return;
    std::vector<CodeBytecodeEntry> entries(count);
    CodeRecordReader reader;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        body.ListEntry(i, offset);
        CodeRecord record;
        if (offset == 0 || !reader.Read(body.Image(), offset, NewCodeLayout, record))
            continue;
        CodeBytecodeEntry& entry = entries[i];
        entry.name = record.name;
        entry.code = body.Image().At(record.bytecode, record.length);
        entry.size = static_cast<int32_t>(std::min<uint32_t>(record.length, INT32_MAX));
        entry.startOffset = static_cast<int32_t>(std::min<uint32_t>(record.sharedOffset, INT32_MAX));
        entry.localCount = record.localCount;
        entry.argumentCount = record.argumentCount;
        entry.flags = record.flags;
        entry.source = DebugInfo_CodeSource(i);
        entry.lines = DebugInfo_CodeLines(i, &entry.lineBytes);
    }
    CodeBytecode_Set(entries.data(), static_cast<int32_t>(entries.size()));
}

} // namespace

ChunkStatus Code_Load(const ChunkBody& body)
{
    GameHasCodeChunk = true;
    KeepBytecode(body);
    return ChunkStatus::Loaded;
}

void RemapOldOpcodes(uint8_t* bytecode, uint32_t length)
{
    uint64_t at = 0;
    while (at + B::kWordSize <= length) {
        uint32_t word = 0;
        std::memcpy(&word, bytecode + at, sizeof word);
        const uint32_t opcode = kNewOpcode[word >> B::kOpcodeShift & B::kOpcodeMask];
        uint32_t remapped = (word & ~(B::kOpcodeMask << B::kOpcodeShift)) | opcode << B::kOpcodeShift;
        if (opcode == kCompareOpcode) {
            const uint32_t kind = ((word >> B::kOpcodeShift) - kFirstOldCompare) & kCompareKindMask;
            remapped = (remapped & ~(kCompareKindMask << kCompareKindShift)) | kind << kCompareKindShift;
        }
        std::memcpy(bytecode + at, &remapped, sizeof remapped);
        at += B::kWordSize;
        if (word & B::kHasOperandBit)
            at += B::OperandSize(word >> B::kDataTypeShift);
    }
}

ChunkStatus ReadCodeChunk(const ChunkBody& body)
{
    uint32_t count = 0;
    if (!body.ListCount(count)) {
        body.Read(0, count);
        return GameData_Corrupt(body, "the list of %u entries runs past the end of the chunk", count);
    }
    // Nothing is rewritten while a code chunk is damaged; shared bytecode is
    // rewritten once.
    const bool rewrite = !NewCodeLayout && CodeChunks_Check(body) == CodeCheckVerdict::Sound;
    std::unordered_set<uint32_t> rewritten;
    CodeRecordReader reader;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        body.ListEntry(i, offset);
        if (offset == 0)
            continue;
        CodeRecord record;
        if (!reader.Read(body.Image(), offset, NewCodeLayout, record))
            return GameData_Corrupt(body, "code entry %u: %s", i, reader.Fault());
        if (ChunkStatus_Stops(CodeBinding_CheckCodeName(i, record.name)))
            return ChunkStatus::Fatal;
        // Newer files are left as they are (entries inside a shared block have
        // nothing of their own). Older bytecode is rewritten, so it must lie
        // inside the code.
        if (NewCodeLayout)
            continue;
        if (!GameData_CodeArea().Contains(record.bytecode, record.length))
            return GameData_Corrupt(body, "code entry %u: its %u bytes of bytecode at @%u leave the code", i,
                                    record.length, record.bytecode);
        if (rewrite && rewritten.insert(record.bytecode).second)
            RemapOldOpcodes(body.Image().At(record.bytecode, record.length), record.length);
    }
    return ChunkStatus::Loaded;
}
