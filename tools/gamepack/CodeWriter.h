// Writes the code, variable and function chunks. The code chunk places each
// entry's bytecode; the variable and function chunks then thread their chains
// through the operand words of the occurrences the manifest lists.
#pragma once

#include "GameDescription.h"
#include "PackWriter.h"

#include <map>
#include <string>

class CodePlacement {
public:
    void Place(const CodeEntryDescription& entry, size_t bytecodeAt);
    // The file offset of an occurrence's instruction word.
    uint32_t Occurrence(const OccurrenceDescription& occurrence) const;
    // The operand word the description gives an occurrence (before any chain).
    uint32_t Operand(const OccurrenceDescription& occurrence) const;
    // One operand carries one chain: a second claim is refused.
    void Claim(const OccurrenceDescription& occurrence);

private:
    struct Placed {
        const CodeEntryDescription* entry;
        size_t bytecodeAt;
    };
    const Placed& Find(const OccurrenceDescription& occurrence) const;

    std::map<std::string, Placed> m_entries;
    std::map<uint32_t, std::string> m_claims; // occurrence offset -> manifest field
};

// Each writes its chunk's body; the header version decides the layout.
void CodeWriter_Code(const GameDescription& game, PackWriter& out, CodePlacement& placement);
void CodeWriter_Variables(const GameDescription& game, PackWriter& out, CodePlacement& placement);
void CodeWriter_Functions(const GameDescription& game, PackWriter& out, CodePlacement& placement);
// Whether the function chunk is written: for its section, or for the local
// names of the code entries, which the newer layout keeps there.
bool CodeWriter_HasFunctions(const GameDescription& game);
