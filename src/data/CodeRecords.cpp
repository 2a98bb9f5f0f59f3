// The record readers of the code chunks.
#include "CodeRecords.h"

#include "GameDataLayout.h"

#include <cstdarg>
#include <cstdio>

namespace C = CodeLayout;
namespace V = VariableLayout;
namespace F = FunctionLayout;

// Answers false so that readers can return it directly, and cuts the text at 159 characters.
// Nothing here clears the mark again: once a reader has failed, Fault keeps answering.
bool RecordFault::Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(m_text, sizeof m_text, format, args);
    va_end(args);
    m_faulted = true;
    return false;
}

namespace {

// Whether the read succeeded is not passed on, so callers must have checked the range first.
template <class T>
T At(const GameImage& image, uint64_t offset)
{
    T value{};
    image.Read(offset, value);
    return value;
}

// The same for a chunk, with offsets counted from the start of its body and not of the file.
template <class T>
T At(const ChunkBody& body, uint64_t offset)
{
    T value{};
    body.Read(offset, value);
    return value;
}

} // namespace

// An earlier failure does not stop this reader, so one reader can serve a whole list and go on
// after a bad entry. Go by the returned value: Fault still answers after a later success. The
// record may be partly filled when the answer is false.
bool CodeRecordReader::Read(const GameImage& image, uint32_t offset, bool newLayout, CodeRecord& record)
{
    record = CodeRecord();
    record.offset = offset;
    const uint32_t size = newLayout ? C::kRecordSize : C::kOldRecordSize;
    if (!image.Contains(offset, size))
        return Fail("the record at @%u runs past the end of the file", offset);
    if (!image.Text(At<uint32_t>(image, uint64_t{offset} + C::kNameField), record.name))
        return Fail("the record at @%u has a name that is not a text inside the file", offset);
    record.length = At<uint32_t>(image, uint64_t{offset} + C::kLengthField);
    // In the older layout the bytecode follows the record directly. The sum is signed and 64-bit
    // so that the newer layout's distance can be added without wrapping.
    int64_t bytecode = int64_t{offset} + C::kOldRecordSize;
    if (newLayout) {
        record.localCount = At<uint16_t>(image, uint64_t{offset} + C::kLocalCountField);
        const uint16_t arguments = At<uint16_t>(image, uint64_t{offset} + C::kArgumentsField);
        record.argumentCount = arguments & C::kArgumentCountMask;
        // The shift binds before the mask: the flags are the bits above the argument count in the
        // same 16-bit word.
        record.flags = static_cast<uint8_t>(arguments >> C::kArgumentFlagsShift & C::kArgumentFlagsMask);
        // The distance is signed and counts from the field that holds it, not from the record. A
        // field at 1000 holding -200 puts the bytecode at 800.
        bytecode = int64_t{offset} + C::kBytecodeField + At<int32_t>(image, uint64_t{offset} + C::kBytecodeField);
        record.sharedOffset = At<uint32_t>(image, uint64_t{offset} + C::kSharedOffsetField);
    }
    // A negative position must be refused before the cast, which would turn it into a huge offset.
    if (bytecode < 0 || !image.Contains(static_cast<uint64_t>(bytecode), record.length))
        return Fail("the bytecode of the record at @%u (%u bytes at @%lld) lies outside the file", offset,
                    record.length, static_cast<long long>(bytecode));
    record.bytecode = static_cast<uint32_t>(bytecode);
    return true;
}

bool VariableCounts_Read(const ChunkBody& body, VariableCountWords& counts)
{
    // Cleared first, so a body that is too short leaves all three counts 0.
    counts = VariableCountWords();
    if (body.Length() < V::kMinimumBody)
        return false;
    counts.global = At<uint32_t>(body, V::kGlobalCountField);
    counts.instance = At<uint32_t>(body, V::kInstanceCountField);
    counts.local = At<uint32_t>(body, V::kLocalCountField);
    return true;
}

VariableRecordReader::VariableRecordReader(const ChunkBody& body, bool newLayout)
    : m_body(body), m_new(newLayout), m_at(newLayout ? V::kRecordsStart : 0)
{
}

bool VariableRecordReader::Next(VariableRecord& record)
{
    record = VariableRecord();
    const uint32_t size = m_new ? V::kRecordSize : V::kOldRecordSize;
    // A fault is final: further calls keep answering false without reading on.
    if (Fault() || m_at >= m_body.Length())
        return false;
    // A record the chunk's end cuts off would leave its chain unpatched.
    if (!m_body.Contains(m_at, size)) {
        // In the newer layout a zero name word ends the list, even in a tail too short for a
        // record: 8 bytes left that begin with zero end it quietly. With fewer than 4 bytes left
        // there is no name word to read, and the 1 makes the tail count as damage.
        const uint32_t name = m_body.Contains(m_at, 4) ? At<uint32_t>(m_body, m_at) : 1;
        if (m_new && name == 0)
            return false;
        return Fail("variable %u is cut short: %u bytes remain of a %u-byte record", m_index,
                    m_body.Length() - m_at, size);
    }
    const uint32_t name = At<uint32_t>(m_body, m_at);
    if (m_new && name == 0)
        return false;
    // Zero gets this far only in the older layout, where it is damage and not an end mark.
    if (name == 0 || !m_body.Image().Text(name, record.name))
        return Fail("variable %u has a name that is not a text inside the file (@%u)", m_index, name);
    // The newer layout puts scope and id after the name, which moves the occurrence count from
    // byte 4 to 12 and the first occurrence from 8 to 16.
    uint32_t field = m_at + 4;
    if (m_new) {
        record.scope = At<int32_t>(m_body, field);
        record.id = At<int32_t>(m_body, field + 4);
        field += 8;
    }
    record.occurrences = At<uint32_t>(m_body, field);
    record.first = At<uint32_t>(m_body, field + 4);
    m_at += size;
    // Advanced only after a good record, so a fault message carries the number of the damaged one.
    ++m_index;
    return true;
}

FunctionRecordReader::FunctionRecordReader(const ChunkBody& body, bool newLayout) : m_body(body)
{
    // The older layout stores no count, so it comes from the body's length. Leftover bytes are a
    // fault, and Next then gives no record at all.
    if (!newLayout) {
        m_count = body.Length() / F::kRecordSize;
        if (body.Length() % F::kRecordSize != 0)
            Fail("its %u bytes are not a whole number of %u-byte records", body.Length(), F::kRecordSize);
        return;
    }
    m_start = F::kCountSize;
    // The stored count reaches m_count only once all its records are known to fit; until then it
    // stays 0.
    uint32_t count = 0;
    if (!body.Read(0, count))
        Fail("its %u bytes are too few for its count of records", body.Length());
    else if (!body.Contains(m_start, uint64_t{count} * F::kRecordSize))
        Fail("its %u records run past the end of the chunk", count);
    else
        m_count = count;
}

// Depends on the count and not on how far Next has come, so it can be asked before or after the
// records are read.
uint32_t FunctionRecordReader::End() const
{
    return m_start + m_count * F::kRecordSize;
}

bool FunctionRecordReader::Next(FunctionRecord& record)
{
    record = FunctionRecord();
    if (Fault() || m_index >= m_count)
        return false;
    const uint64_t at = m_start + uint64_t{m_index} * F::kRecordSize;
    const uint32_t name = At<uint32_t>(m_body, at);
    // The count fixes the end of this list, so a zero name is damage in both layouts.
    if (name == 0 || !m_body.Image().Text(name, record.name))
        return Fail("function %u has a name that is not a text inside the file (@%u)", m_index, name);
    record.occurrences = At<uint32_t>(m_body, at + 4);
    record.first = At<uint32_t>(m_body, at + 8);
    ++m_index;
    return true;
}

CodeLocalsReader::CodeLocalsReader(const ChunkBody& body, uint32_t at) : m_body(body), m_at(at)
{
    uint32_t count = 0;
    if (at == body.Length())
        return; // a body that ends with its records has no locals
    // Once this read succeeds, at least 4 bytes follow the offset, so the subtraction in the next
    // check cannot go below zero.
    if (!body.Read(at, count))
        Fail("the table of code locals after the function records is cut short");
    // Each group takes at least its own header.
    else if (uint64_t{count} * F::kLocalsGroupSize > body.Length() - at - 4)
        Fail("its %u groups of code locals run past the end of the chunk", count);
    else
        m_count = count;
    m_at += 4;
}

bool CodeLocalsReader::Next(CodeLocalsGroup& group)
{
    group = CodeLocalsGroup();
    if (Fault() || m_index >= m_count)
        return false;
    if (!m_body.Contains(m_at, F::kLocalsGroupSize))
        return Fail("group %u of code locals runs past the end of the chunk", m_index);
    const uint32_t count = At<uint32_t>(m_body, m_at);
    const uint32_t name = At<uint32_t>(m_body, m_at + 4);
    // Must come before the names are resized, or a damaged count could ask for a huge allocation.
    if (!m_body.Contains(m_at + F::kLocalsGroupSize, uint64_t{count} * F::kLocalEntrySize))
        return Fail("the %u locals of group %u run past the end of the chunk", count, m_index);
    if (!m_body.Image().Text(name, group.codeName))
        return Fail("group %u of code locals has a code name that is not a text inside the file", m_index);
    m_at += F::kLocalsGroupSize;
    group.names.resize(count);
    // The offset moves along with the index and so ends at the next group's header. Each local's
    // name offset is the second word of its entry.
    for (uint32_t i = 0; i < count; ++i, m_at += F::kLocalEntrySize) {
        if (!m_body.Image().Text(At<uint32_t>(m_body, m_at + 4), group.names[i]))
            return Fail("local %u of group %u has a name that is not a text inside the file", i, m_index);
    }
    ++m_index;
    return true;
}
