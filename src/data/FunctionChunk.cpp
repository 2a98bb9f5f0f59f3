// The function chunk: callable ids patched along their chains, then the local
// names of each code entry.
#include "CodeBinding.h"
#include "CodeChunks.h"

#include "CodeFunction.h"
#include "CodeRecords.h"
#include "CodeVariable.h"
#include "GameData.h"
#include "GameHeader.h"
#include "OccurrenceChain.h"

#include <vector>

namespace {

// Links the bytecode's function references to this run's callable ids. After the code chunks pass
// their check, each record's name is looked up and the id found is written over every operand in
// that record's chain, directly in the loaded image. The first unknown name or broken chain ends
// the load. In the newer layout a table of local names follows the records and is handed on last.
constexpr const char* kMissingFunction = "Error on load\nUnable to find function %s\n";

ChunkStatus PatchChain(const ChunkBody& body, const FunctionRecord& record, uint32_t index, int32_t id)
{
    OccurrenceChain chain(body.Image(), GameData_CodeArea(), ChainKind::Function, record.first, record.occurrences);
    uint32_t occurrence = 0;
    uint32_t operand = 0;
    while (chain.Next(occurrence, operand))
        chain.Patch(static_cast<uint32_t>(id));
    // Next stops both at the end and on a fault, so the fault must be tested afterwards. Operands
    // reached before the fault are already patched.
    if (chain.Fault())
        return GameData_Corrupt(body, "the chain of function %u \"%s\": %s", index, record.name, chain.Fault());
    return ChunkStatus::Loaded;
}

ChunkStatus LoadCodeLocals(const ChunkBody& body, uint32_t at)
{
    CodeLocalsReader table(body, at);
    std::vector<CodeLocalsGroup> groups;
    groups.reserve(table.Count());
    CodeLocalsGroup group;
    while (table.Next(group))
        groups.push_back(std::move(group));
    if (table.Fault())
        return GameData_Corrupt(body, "%s", table.Fault());
    std::vector<CodeLocalsRecord> records;
    records.reserve(groups.size());
    // The records point into the name arrays owned by groups, so groups must be complete before
    // this loop and stay alive until the call below returns.
    for (const CodeLocalsGroup& entry : groups)
        records.push_back({entry.codeName, static_cast<int32_t>(entry.names.size()), entry.names.data()});
    Code_Variable_LoadCodeLocals(records.data(), static_cast<int32_t>(records.size()));
    return ChunkStatus::Loaded;
}

} // namespace

ChunkStatus ReadFunctionChunk(const ChunkBody& body)
{
    switch (CodeChunks_Check(body)) {
    case CodeCheckVerdict::DamagedHere:
        return GameData_Corrupt(body, "%s", CodeChunks_CheckFault());
    case CodeCheckVerdict::DamagedElsewhere:
        return ChunkStatus::Loaded; // the damaged chunk fails the load
    case CodeCheckVerdict::Sound:
        break;
    }
    FunctionRecordReader records(body, NewCodeLayout);
    FunctionRecord record;
    // The index only serves the error text.
    for (uint32_t index = 0; records.Next(record); ++index) {
        int32_t id = -1;
        if (!Code_Function_Find(record.name, &id))
            return CodeBinding_NameNotFound(kMissingFunction, record.name);
        const ChunkStatus status = PatchChain(body, record, index, id);
        if (status != ChunkStatus::Loaded)
            return status;
    }
    if (records.Fault())
        return GameData_Corrupt(body, "%s", records.Fault());
    // End gives the place where the records stop, which is where the locals table begins, so it is
    // asked for after the loop.
    return NewCodeLayout ? LoadCodeLocals(body, records.End()) : ChunkStatus::Loaded;
}
