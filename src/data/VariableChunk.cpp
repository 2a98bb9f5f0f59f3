// The variable chunk, read by the header pre-pass. The main loop passes over it,
// so the pre-pass keeps its verdict for the main loop to act on: the pre-pass
// walks quietly, and its chains cannot be walked twice (patching consumes them).
#include "CodeBinding.h"
#include "CodeChunks.h"

#include "BuiltinVariables.h"
#include "CodeRecords.h"
#include "CodeVariable.h"
#include "GameData.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "OccurrenceChain.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace B = BytecodeLayout;

// Gives each variable named in the chunk an id and writes that id into the bytecode that uses it.
// VARI_Load checks the code chunks, reads the counts in the newer layout and then walks the
// records, following each variable's chain of occurrences. The verdict and its message stay in
// PrePassStatus and PrePassFault, from which VARI_Recheck answers later without walking again.
// VARI_Reset puts this state back to its start. These assertions keep the scope numbers of the
// file equal to those used at run time.
static_assert(VariableLayout::kScopeInstance == kScopeInstance && VariableLayout::kScopeGlobal == kScopeGlobal &&
              VariableLayout::kScopeLookUp == kScopeLookUp && VariableLayout::kScopeLocal == kScopeLocal);

VariableCountValues VariableCounts;

namespace {

constexpr const char* kMissingVariable = "Error on load\nUnable to find variable %s\n";
// A count past the limit is damage (and would ask for name lists of gigabytes).
constexpr uint32_t kSlotCountLimit = VariableLayout::kCountLimit;
// Slots below the limit can never equal the slot set aside for "arguments".
static_assert(VariableLayout::kCountLimit == kArgumentsSlot);

ChunkStatus PrePassStatus = ChunkStatus::Loaded;
char PrePassFault[256] = {};

ChunkStatus Damage(const ChunkBody& body, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Formats the message into PrePassFault before reporting it, so VARI_Recheck can report the same
// text again. A text longer than the buffer is cut off. It is passed on through "%s" because a
// variable name inside it may hold a percent sign.
ChunkStatus Damage(const ChunkBody& body, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(PrePassFault, sizeof PrePassFault, format, args);
    va_end(args);
    return GameData_Corrupt(body, "%s", PrePassFault);
}

ChunkStatus ReadCounts(const ChunkBody& body)
{
    VariableCountWords words;
    if (!VariableCounts_Read(body, words))
        return Damage(body, "its %u bytes are too few for its counts (%u at least)", body.Length(),
                      VariableLayout::kMinimumBody);
    // A stored 0 stands for the default count, so it is replaced before the limit test and before
    // the variables are set up.
    if (words.instance == 0)
        words.instance = VariableLayout::kDefaultInstanceCount;
    // Tested while the words are still unsigned; after the casts below a huge count could turn
    // negative and pass.
    if (words.global > kSlotCountLimit || words.instance > kSlotCountLimit || words.local > kSlotCountLimit)
        return Damage(body, "the variable counts %u, %u and %u go past %u slots", words.global, words.instance,
                      words.local, kSlotCountLimit);
    VariableCounts.global = static_cast<int32_t>(words.global);
    VariableCounts.instance = static_cast<int32_t>(words.instance);
    VariableCounts.local = static_cast<int32_t>(words.local);
    // The tables get their sizes here, before any record defines a variable in them.
    Code_Variable_Init(VariableCounts.global, VariableCounts.instance);
    tagIConsole* log = GameData_ProgressLog();
    log->Output("got %d global variables\n", VariableCounts.global);
    log->Output("got %d instance variables\n", VariableCounts.instance);
    log->Output("got %d local variables\n", VariableCounts.local);
    return ChunkStatus::Loaded;
}

bool IsArguments(const char* name)
{
    // The name has this special meaning only while the collector is enabled; otherwise it is an
    // ordinary variable.
    return GameHeader.collectorEnabled && std::strcmp(name, "arguments") == 0;
}

// The variable id of a newer record; false when its slot cannot make an id.
bool DefineRecord(const VariableRecord& record, int32_t& variableId)
{
    int32_t scope = record.scope;
    int32_t slot = record.id;
    // A record whose id is the look-up marker has no slot of its own. It is defined by name,
    // except "arguments", which gets the fixed instance slot that Load has already defined it
    // with.
    if (slot == VariableLayout::kScopeLookUp) {
        scope = IsArguments(record.name) ? kScopeInstance : kScopeLookUp;
        if (scope == kScopeInstance)
            slot = kArgumentsSlot;
    }
    // An id is the slot plus the id base, and must stay a 32-bit number.
    if (scope != kScopeLookUp && slot > INT32_MAX - kVariableSlotIdBase)
        return false;
    variableId = Code_Variable_Define(record.name, scope, slot);
    return true;
}

ChunkStatus PatchChain(const ChunkBody& body, const VariableRecord& record, uint32_t index, int32_t variableId,
                       ChainKind kind)
{
    OccurrenceChain chain(body.Image(), GameData_CodeArea(), kind, record.first, record.occurrences);
    uint32_t occurrence = 0;
    uint32_t operand = 0;
    // Each step takes one operand of the chain and overwrites it. The kept bits survive and the id
    // goes into the id bits, which destroys the link to the next occurrence, so a chain can be
    // followed only once.
    while (chain.Next(occurrence, operand))
        chain.Patch((operand & B::kVariableKeptBits) | (static_cast<uint32_t>(variableId) & B::kVariableIdBits));
    // The loop ends in the same way for a finished chain and for a damaged one, so the fault has
    // to be asked for afterwards.
    if (chain.Fault())
        return Damage(body, "the chain of variable %u \"%s\": %s", index, record.name, chain.Fault());
    return ChunkStatus::Loaded;
}

ChunkStatus LoadRecords(const ChunkBody& body)
{
    VariableRecordReader records(body, NewCodeLayout);
    VariableRecord record;
    while (records.Next(record)) {
        // The reader has already moved past this record, hence the 1 taken off for the messages.
        const uint32_t index = records.Index() - 1;
        int32_t variableId = -1;
        // The older layout knows a variable by its name alone and looks it up; the newer one also
        // gives scope and slot and defines it.
        if (!NewCodeLayout) {
            variableId = Code_Variable_Resolve(record.name);
        } else if (!DefineRecord(record, variableId)) {
            return Damage(body, "variable %u \"%s\" has slot %d, too large for a variable id", index, record.name,
                          record.id);
        }
        if (variableId < 0)
            return CodeBinding_NameNotFound(kMissingVariable, record.name);
        const ChainKind kind = NewCodeLayout ? ChainKind::Variable : ChainKind::OldVariable;
        const ChunkStatus status = PatchChain(body, record, index, variableId, kind);
        if (status != ChunkStatus::Loaded)
            return status;
    }
    // Next also answers false when the list itself is damaged, so leaving the loop is not yet
    // success.
    if (records.Fault())
        return Damage(body, "%s", records.Fault());
    return ChunkStatus::Loaded;
}

ChunkStatus Load(const ChunkBody& body)
{
    // The older layout has no counts to read, so VariableCounts keeps the fresh values set in
    // VARI_Load.
    if (NewCodeLayout) {
        const ChunkStatus counts = ReadCounts(body);
        if (counts != ChunkStatus::Loaded)
            return counts;
        if (GameHeader.collectorEnabled)
            Code_Variable_Define("arguments", kScopeInstance, kArgumentsSlot);
    }
    return LoadRecords(body);
}

} // namespace

// Walks the chunk only when the code chunks are sound, because patching writes into the bytecode.
// Damage found here is kept as this chunk's verdict; damage elsewhere is left for the other chunk
// to report.
ChunkStatus VARI_Load(const ChunkBody& body)
{
    VariableCounts = VariableCountValues();
    switch (CodeChunks_Check(body)) {
    case CodeCheckVerdict::DamagedHere:
        PrePassStatus = Damage(body, "%s", CodeChunks_CheckFault());
        break;
    case CodeCheckVerdict::DamagedElsewhere:
        PrePassStatus = ChunkStatus::Loaded; // the damaged chunk fails the load
        break;
    case CodeCheckVerdict::Sound:
        PrePassStatus = Load(body);
        break;
    }
    return PrePassStatus;
}

// Repeats a corrupt verdict with the stored text, now as the main loop's own result. A fatal
// verdict is passed on without a message from here.
ChunkStatus VARI_Recheck(const ChunkBody& body)
{
    switch (PrePassStatus) {
    case ChunkStatus::Corrupt:
        return GameData_Corrupt(body, "%s", PrePassFault);
    case ChunkStatus::Fatal:
        return ChunkStatus::Fatal;
    default:
        return ChunkStatus::Loaded;
    }
}

// Without this, the verdict and fault text of an earlier game would still answer VARI_Recheck.
void VARI_Reset()
{
    PrePassStatus = ChunkStatus::Loaded;
    PrePassFault[0] = 0;
    VariableCounts = VariableCountValues();
}
