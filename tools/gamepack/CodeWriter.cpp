// The code chunks' writers, from the layouts the loader reads.
#include "CodeWriter.h"

#include "GameDataLayout.h"

#include <algorithm>

namespace {

namespace B = BytecodeLayout;
namespace C = CodeLayout;
namespace V = VariableLayout;

bool NewLayout(const GameDescription& game)
{
    return game.header.version >= GeneralHeaderLayout::kNewCodeLayoutSince;
}

std::string Indexed(const std::string& key, size_t index)
{
    return key + "[" + std::to_string(index) + "]";
}

// The same size goes into the record's length field and bounds the occurrences in
// CodePlacement::Find, so the two cannot disagree. Three words make 12 bytes.
uint32_t Bytes(const CodeEntryDescription& entry)
{
    return static_cast<uint32_t>(entry.bytecode.size() * B::kWordSize);
}

// CodePlacement is keyed by name, and a second entry of the same name would replace the first one
// there, so that occurrences would land in the wrong bytecode.
void CheckNames(const std::vector<CodeEntryDescription>& code)
{
    std::map<std::string, size_t> seen;
    for (size_t i = 0; i < code.size(); ++i) {
        // emplace leaves the earlier entry in place when the name is taken, so at->second is the
        // index the message needs.
        const auto [at, added] = seen.emplace(code[i].name, i);
        if (!added)
            throw PackError(Indexed("code", i) + ".name", "\"" + code[i].name + "\" names code[" +
                                                              std::to_string(at->second) + "] already");
    }
}

// Newer records: {name, length, u16 locals, u16 arguments and flags, s32 bytecode
// offset from its own field, u32 shared-block offset}. Answers the bytecode field.
size_t WriteRecord(const CodeEntryDescription& entry, PackWriter& out)
{
    out.TextRef(entry.name);
    out.U32(Bytes(entry));
    const uint32_t arguments = entry.argumentCount | uint32_t{entry.flags} << C::kArgumentFlagsShift;
    // The locals fill the low half and the arguments with their flags the high half: 3 locals and
    // 2 arguments without flags give 0x00020003.
    out.U32(static_cast<uint32_t>(entry.locals.size()) | arguments << 16);
    const size_t field = out.Position();
    // Holds the place of the bytecode offset, which is unknown until all records are out;
    // CodeWriter_Code patches it through the returned position.
    out.U32(0);
    // The shared-block offset is 0 because each entry gets bytecode of its own.
    out.U32(0);
    return field;
}

void WriteWords(const std::vector<uint32_t>& words, PackWriter& out)
{
    for (uint32_t word : words)
        out.U32(word);
}

// The chain of a name: each operand holds the distance to the next occurrence
// (kept bits and distance width by kind); answers the first occurrence.
uint32_t WriteChain(const std::vector<OccurrenceDescription>& occurrences, uint32_t keptBits, uint32_t distanceBits,
                    PackWriter& out, CodePlacement& placement)
{
    // Claiming the whole list first also checks each occurrence, so no operand of this chain is
    // patched if one of them is bad. An occurrence listed twice fails here as well.
    for (const OccurrenceDescription& occurrence : occurrences)
        placement.Claim(occurrence);
    for (size_t k = 0; k < occurrences.size(); ++k) {
        const uint32_t here = placement.Occurrence(occurrences[k]);
        // Distances run from instruction to instruction and may be negative; the last one is 0.
        // Occurrences at 100, 140 and 120 get 40, -20 and 0.
        int64_t distance = 0;
        if (k + 1 < occurrences.size())
            distance = int64_t{placement.Occurrence(occurrences[k + 1])} - here;
        // A signed distance of n bits reaches from -2^(n-1) to 2^(n-1)-1, so 8 bits would hold
        // -128 to 127. The last occurrence has distance 0 and passes, so the message can always
        // name the one after k.
        const int64_t limit = int64_t{1} << (distanceBits - 1);
        if (distance < -limit || distance >= limit)
            throw PackError(occurrences[k + 1].field, "lies " + std::to_string(distance) +
                                                          " bytes from the occurrence before it, too far for the " +
                                                          std::to_string(distanceBits) + "-bit distance of its chain");
        // Shifting a 32-bit value by 32 is undefined in C++, so the full width has a case of its
        // own.
        const uint32_t mask = distanceBits == 32 ? ~0u : (1u << distanceBits) - 1;
        // The kept bits come from the manifest's word, and whatever it held in the distance bits
        // is replaced. If the distance had 24 bits, -20 would become ffffec and an operand of
        // a0000000 would be patched to a0ffffec.
        const uint32_t operand = (placement.Operand(occurrences[k]) & keptBits) | (static_cast<uint32_t>(distance) & mask);
        out.PatchU32(here + B::kOperandOffset, operand);
    }
    // A name without occurrences gets 0 as its first occurrence.
    return occurrences.empty() ? 0 : placement.Occurrence(occurrences.front());
}

uint32_t CountOr(const std::optional<uint32_t>& given, uint32_t derived)
{
    return given ? *given : derived;
}

// CountsOf fills this by position, so the order of the members must stay global, instance, local.
struct VariableCounts {
    uint32_t global = 0;
    uint32_t instance = 0;
    uint32_t local = 0;
};

// Unset counts: one past the largest slot of each scope, and the most locals of a
// code entry.
VariableCounts CountsOf(const GameDescription& game)
{
    VariableCounts derived;
    for (const VariableDescription& variable : game.variables->names) {
        // A negative id claims no slot. The cast comes before the addition, so the largest signed
        // id does not overflow. Global ids 0, 4 and 2 give a count of 5.
        const uint32_t next = variable.id >= 0 ? static_cast<uint32_t>(variable.id) + 1 : 0;
        if (variable.scope == V::kScopeGlobal)
            derived.global = std::max(derived.global, next);
        if (variable.scope == V::kScopeInstance)
            derived.instance = std::max(derived.instance, next);
    }
    for (const CodeEntryDescription& entry : game.code.value_or(std::vector<CodeEntryDescription>()))
        derived.local = std::max(derived.local, static_cast<uint32_t>(entry.locals.size()));
    const VariablesDescription& given = *game.variables;
    return {CountOr(given.globalCount, derived.global), CountOr(given.instanceCount, derived.instance),
            CountOr(given.localCount, derived.local)};
}

// Derived counts cover each non-negative id, so this catches negative ids and counts given too
// small in the manifest. Other scopes have no count to be checked against.
void CheckSlot(const VariableDescription& variable, size_t index, const VariableCounts& counts)
{
    const bool global = variable.scope == V::kScopeGlobal;
    if (!global && variable.scope != V::kScopeInstance)
        return;
    const uint32_t count = global ? counts.global : counts.instance;
    if (variable.id < 0 || static_cast<uint32_t>(variable.id) >= count) {
        throw PackError("variables.names[" + std::to_string(index) + "].id",
                        "slot " + std::to_string(variable.id) + " is outside the " + std::to_string(count) + " " +
                            (global ? "global" : "instance") + " slots (variables." +
                            (global ? "globalCount" : "instanceCount") + ")");
    }
}

void WriteCodeLocals(const std::vector<CodeEntryDescription>& code, PackWriter& out)
{
    // The number of groups stands before the groups, so they are counted first. Both loops must
    // skip entries without locals by the same test: entries with 2, 0 and 1 locals make 2 groups.
    uint32_t groups = 0;
    for (const CodeEntryDescription& entry : code)
        groups += entry.locals.empty() ? 0 : 1;
    out.U32(groups);
    for (const CodeEntryDescription& entry : code) {
        if (entry.locals.empty())
            continue;
        out.U32(static_cast<uint32_t>(entry.locals.size()));
        out.TextRef(entry.name);
        for (size_t i = 0; i < entry.locals.size(); ++i) {
            // The position in the list is written as the local's slot number, so reordering the
            // names in the manifest renumbers them.
            out.U32(static_cast<uint32_t>(i));
            out.TextRef(entry.locals[i]);
        }
    }
}

} // namespace

void CodePlacement::Place(const CodeEntryDescription& entry, size_t bytecodeAt)
{
    // Keeps a pointer to the entry, not a copy: the game description must stay alive and unchanged
    // as long as this placement is used.
    m_entries[entry.name] = {&entry, bytecodeAt};
}

const CodePlacement::Placed& CodePlacement::Find(const OccurrenceDescription& occurrence) const
{
    const auto found = m_entries.find(occurrence.code);
    if (found == m_entries.end())
        throw PackError(occurrence.field + ".code", "no code entry is named \"" + occurrence.code + "\"");
    const uint32_t bytes = Bytes(*found->second.entry);
    // The sum is taken in 64 bits, so that a huge offset cannot wrap and pass. In 12 bytes of
    // bytecode, 4 is the last offset where an instruction and its operand word fit.
    if (occurrence.at % B::kWordSize != 0 || uint64_t{occurrence.at} + B::kOccurrenceSize > bytes)
        throw PackError(occurrence.field + ".at",
                        "byte " + std::to_string(occurrence.at) + " of \"" + occurrence.code +
                            "\" is no instruction with an operand word after it (the bytecode holds " +
                            std::to_string(bytes) + " bytes; instructions start on a multiple of 4)");
    return found->second;
}

uint32_t CodePlacement::Occurrence(const OccurrenceDescription& occurrence) const
{
    return static_cast<uint32_t>(Find(occurrence).bytecodeAt + occurrence.at);
}

uint32_t CodePlacement::Operand(const OccurrenceDescription& occurrence) const
{
    // The operand is the word after the instruction, so offset 8 reads word 3. Find has already
    // made sure that this word exists.
    return Find(occurrence).entry->bytecode[occurrence.at / B::kWordSize + 1];
}

void CodePlacement::Claim(const OccurrenceDescription& occurrence)
{
    // Claims are kept by output position, across all names that share this placement. An operand
    // has room for one distance, so a second chain through it would break the first.
    const auto [at, added] = m_claims.emplace(Occurrence(occurrence), occurrence.field);
    if (!added)
        throw PackError(occurrence.field, "its operand carries the chain of " + at->second + " already");
}

// Has to run before the variables and functions are written with the same placement, since their
// chains look up and patch the bytecode placed here. game.code must be set.
void CodeWriter_Code(const GameDescription& game, PackWriter& out, CodePlacement& placement)
{
    const std::vector<CodeEntryDescription>& code = *game.code;
    CheckNames(code);
    out.U32(static_cast<uint32_t>(code.size()));
    const size_t list = out.Position();
    // Reserves the offset list with zeros; each slot is patched once the position of its record is
    // known.
    for (size_t i = 0; i < code.size(); ++i)
        out.U32(0);
    std::vector<size_t> bytecodeFields;
    for (size_t i = 0; i < code.size(); ++i) {
        out.PatchU32(list + 4 * i, static_cast<uint32_t>(out.Position()));
        // An older record holds its bytecode inline, right after name and length. It adds nothing
        // to bytecodeFields, so the second loop does not run for that layout.
        if (!NewLayout(game)) {
            out.TextRef(code[i].name);
            out.U32(Bytes(code[i]));
            placement.Place(code[i], out.Position());
            WriteWords(code[i].bytecode, out);
            continue;
        }
        bytecodeFields.push_back(WriteRecord(code[i], out));
    }
    for (size_t i = 0; i < bytecodeFields.size(); ++i) {
        const size_t at = out.Position();
        // The offset counts from the field itself, not from the start of the file: a field at 200
        // with its bytecode at 260 holds 60.
        out.PatchU32(bytecodeFields[i], static_cast<uint32_t>(static_cast<int64_t>(at) - int64_t(bytecodeFields[i])));
        placement.Place(code[i], at);
        WriteWords(code[i].bytecode, out);
    }
}

void CodeWriter_Variables(const GameDescription& game, PackWriter& out, CodePlacement& placement)
{
    const VariablesDescription& variables = *game.variables;
    const bool newer = NewLayout(game);
    const size_t start = out.Position();
    VariableCounts counts;
    if (newer) {
        counts = CountsOf(game);
        out.U32(counts.global);
        out.U32(counts.instance);
        out.U32(counts.local);
    }
    for (size_t i = 0; i < variables.names.size(); ++i) {
        const VariableDescription& variable = variables.names[i];
        out.TextRef(variable.name);
        if (newer) {
            CheckSlot(variable, i, counts);
            out.U32(static_cast<uint32_t>(variable.scope));
            out.U32(static_cast<uint32_t>(variable.id));
        }
        out.U32(static_cast<uint32_t>(variable.occurrences.size()));
        const uint32_t bits = newer ? B::kVariableDistanceBits : B::kOldVariableDistanceBits;
        // The chain patches operands in the code written earlier, while its first occurrence goes
        // into this record. The bits above the distance are kept from the manifest's word.
        out.U32(WriteChain(variable.occurrences, ~((1u << bits) - 1), bits, out, placement));
    }
    // A newer body is read only from its minimum size; a name offset of 0 ends the records.
    while (newer && out.Position() - start < V::kMinimumBody)
        out.U32(0);
}

void CodeWriter_Functions(const GameDescription& game, PackWriter& out, CodePlacement& placement)
{
    // Stands in for a missing section, because a newer body needs its count of 0 and the local
    // names even without functions.
    const std::vector<FunctionDescription> none;
    const std::vector<FunctionDescription>& functions = game.functions ? *game.functions : none;
    if (NewLayout(game))
        out.U32(static_cast<uint32_t>(functions.size()));
    for (const FunctionDescription& function : functions) {
        out.TextRef(function.name);
        out.U32(static_cast<uint32_t>(function.occurrences.size()));
        // Keeps no bits of the operand: the whole word is the distance, so whatever the manifest
        // gave there is overwritten.
        out.U32(WriteChain(function.occurrences, 0, 32, out, placement));
    }
    if (NewLayout(game))
        WriteCodeLocals(game.code.value_or(std::vector<CodeEntryDescription>()), out);
}

bool CodeWriter_HasFunctions(const GameDescription& game)
{
    // The newer layout stores the entries' local names behind the functions, so a game with code
    // needs this chunk even when it lists no functions.
    return game.functions.has_value() || (game.code.has_value() && NewLayout(game));
}
