// A chain of occurrences in the bytecode: the file offset of the first instruction,
// and in each operand word the distance to the next. The variable and function
// chunks patch every operand of their chains; the gamepack dump only reads them.
#pragma once

#include "CodeArea.h"
#include "GameImage.h"

#include <cstdint>
#include <vector>

// The words of the image that a chain (or a code record) has taken. No two chains
// may share an operand: patching one would change where the other goes.
class WordClaims {
public:
    void Reset(uint64_t imageSize);
    // Takes every word that the bytes touch; false when one was taken already.
    bool Claim(uint64_t offset, uint64_t length);

private:
    std::vector<uint64_t> m_bits;
};

// How an operand holds its distance.
enum class ChainKind {
    Function,    // the whole word, signed
    Variable,    // the low 28 bits, signed (newer layout)
    OldVariable, // the low 29 bits, signed (older layout)
};

class OccurrenceChain {
public:
    OccurrenceChain(const GameImage& image, const CodeArea& area, ChainKind kind, uint32_t first, uint32_t count);

    // The next occurrence: the file offset of its instruction word and its operand
    // as it stands now. The step after it is taken from that operand, so a caller
    // may patch the operand before asking for the next one. False at the end of
    // the chain, or at an occurrence that leaves the code area (Fault() says so).
    bool Next(uint32_t& occurrence, uint32_t& operand);
    // Writes the current occurrence's operand.
    void Patch(uint32_t operand) const;
    // Each step takes its operand word from these claims; a word taken already
    // (by another chain, or by this one coming round) is damage.
    void ClaimFrom(WordClaims* claims) { m_claims = claims; }

    // Null while the chain is sound.
    const char* Fault() const { return m_faulted ? m_fault : nullptr; }

private:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

    GameImage m_image;
    const CodeArea& m_area;
    ChainKind m_kind;
    int64_t m_next;
    uint32_t m_current = 0;
    uint32_t m_remaining;
    uint32_t m_taken = 0;
    WordClaims* m_claims = nullptr;
    bool m_faulted = false;
    char m_fault[96] = {};
};

// The distance an operand holds to the next occurrence.
int32_t Chain_Distance(ChainKind kind, uint32_t operand);
