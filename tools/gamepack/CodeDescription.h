// The code chunks as the manifest describes them: code entries with their
// bytecode, and the variables and functions the bytecode names, each with the
// places in the bytecode that use it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An instruction with an operand: the code entry and the instruction's byte
// offset inside that entry's bytecode. Its operand word is where the chain runs.
struct OccurrenceDescription {
    std::string code;
    uint32_t at = 0;
    std::string field; // the manifest field, for messages
};

struct CodeEntryDescription {
    std::string name;
    std::vector<uint32_t> bytecode; // instruction and operand words
    uint16_t argumentCount = 0;     // newer layout only
    uint8_t flags = 0;              // newer layout only
    std::vector<std::string> locals; // newer layout only: the local variables' names in slot order
};

struct VariableDescription {
    std::string name;
    int32_t scope = 0; // newer layout only
    int32_t id = 0;    // newer layout only
    std::vector<OccurrenceDescription> occurrences;
};

struct VariablesDescription {
    // Newer layout only; unset counts follow from the names and code entries.
    std::optional<uint32_t> globalCount;
    std::optional<uint32_t> instanceCount;
    std::optional<uint32_t> localCount;
    std::vector<VariableDescription> names;
};

struct FunctionDescription {
    std::string name;
    std::vector<OccurrenceDescription> occurrences;
};
