// Chain steps, each checked against the code area before its operand is read.
#include "OccurrenceChain.h"

#include "GameDataLayout.h"

#include <cstdarg>
#include <cstdio>

namespace B = BytecodeLayout;

// One bit stands for each 4-byte word of the image. Adding 64 before dividing gives one block more
// than the full ones, so a trailing partial word has a bit too: 257 bytes give (64 + 64) / 64 = 2
// blocks, and word 64 falls in the second.
void WordClaims::Reset(uint64_t imageSize)
{
    m_bits.assign(static_cast<size_t>((imageSize / 4 + 64) / 64), 0);
}

bool WordClaims::Claim(uint64_t offset, uint64_t length)
{
    if (length == 0)
        return true;
    const uint64_t first = offset / 4;
    // The last byte touched decides the last word, so an unaligned range takes both ends: offset
    // 6, length 4 covers bytes 6 to 9 and so words 1 and 2.
    const uint64_t last = (offset + length - 1) / 4;
    // Tested before any bit is set, so a range that runs past the image claims nothing.
    if (last / 64 >= m_bits.size())
        return false;
    bool fresh = true;
    for (uint64_t word = first; word <= last; ++word) {
        uint64_t& bits = m_bits[static_cast<size_t>(word / 64)];
        const uint64_t bit = uint64_t{1} << (word % 64);
        // The loop goes on after a clash, so the range's remaining words are marked as well.
        fresh = fresh && !(bits & bit);
        bits |= bit;
    }
    return fresh;
}

int32_t Chain_Distance(ChainKind kind, uint32_t operand)
{
    switch (kind) {
    case ChainKind::Variable:
        return B::SignedLowBits(operand, B::kVariableDistanceBits);
    case ChainKind::OldVariable:
        return B::SignedLowBits(operand, B::kOldVariableDistanceBits);
    case ChainKind::Function:
        break;
    }
    return static_cast<int32_t>(operand);
}

OccurrenceChain::OccurrenceChain(const GameImage& image, const CodeArea& area, ChainKind kind, uint32_t first,
                                 uint32_t count)
    : m_image(image), m_area(area), m_kind(kind), m_next(first), m_remaining(count)
{
    // Occurrences are distinct instructions with an operand each: a longer chain
    // than the code can hold must come round again.
    if (uint64_t{count} > area.Size() / B::kOccurrenceSize)
        Fail("its %u occurrences are more than the code can hold", count);
}

bool OccurrenceChain::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_fault, sizeof m_fault, format, args);
    va_end(args);
    m_faulted = true;
    m_remaining = 0;
    return false;
}

bool OccurrenceChain::Next(uint32_t& occurrence, uint32_t& operand)
{
    if (m_remaining == 0)
        return false;
    // m_next is 64-bit and signed, so a backward distance past the start shows as a negative
    // number here instead of wrapping to a large offset.
    if (m_next < 0 || !m_area.Contains(static_cast<uint64_t>(m_next), B::kOccurrenceSize))
        return Fail("occurrence %u (@%lld) lies outside the code", m_taken, static_cast<long long>(m_next));
    m_current = static_cast<uint32_t>(m_next);
    if (m_claims && !m_claims->Claim(uint64_t{m_current} + B::kOperandOffset, 4))
        return Fail("occurrence %u (@%u) is already part of a chain", m_taken, m_current);
    m_image.Read(uint64_t{m_current} + B::kOperandOffset, operand);
    occurrence = m_current;
    // The distance counts from the instruction word, not from its operand: an occurrence at 1000
    // holding 24 leads to 1024. After the last occurrence the sum is still made, but m_remaining
    // stops Next before it is used.
    m_next += Chain_Distance(m_kind, operand);
    --m_remaining;
    ++m_taken;
    return true;
}

// Valid only after Next has answered true. When a claim is refused m_current has already moved, so
// a write then would hit an operand that something else has taken.
void OccurrenceChain::Patch(uint32_t operand) const
{
    m_image.Write(uint64_t{m_current} + B::kOperandOffset, operand);
}
