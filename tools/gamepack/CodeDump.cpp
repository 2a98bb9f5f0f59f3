// Dumping the code chunks through the loader's own record readers and chains.
#include "CodeDump.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"
#include "CodeManifest.h"
#include "CodeRecords.h"
#include "GameDataLayout.h"

namespace {

namespace B = BytecodeLayout;

// Caps the words printed per code entry, so that a long body still dumps as one line; Words marks
// the cut with an ellipsis.
constexpr uint32_t kWordsShown = 64;

// Prints whole words only, from the start of the range. A body of 70 words shows 64 of them and
// then the ellipsis.
std::string Words(const GameImage& image, uint32_t at, uint32_t length)
{
    std::string line;
    const uint32_t words = length / B::kWordSize;
    for (uint32_t i = 0; i < words && i < kWordsShown; ++i) {
        uint32_t word = 0;
        // The sum is taken in 64 bits, so that an offset near the top of the 32-bit range cannot
        // wrap to the front of the image.
        image.Read(uint64_t{at} + i * B::kWordSize, word);
        line += Format(i ? " %08x" : "%08x", word);
    }
    if (words > kWordsShown)
        line += " ...";
    // Bytes after the last whole word appear in no word, so their number is told: a length of 10
    // prints two words and "(and 2 bytes)".
    if (length % B::kWordSize)
        line += Format(" (and %u bytes)", length % B::kWordSize);
    return line;
}

bool IsGeneralHeader(uint32_t tag)
{
    return tag == ChunkTag_WordOf(ChunkTag::GEN8) || tag == ChunkTag_WordOf(ChunkTag::GEN7) ||
           tag == ChunkTag_WordOf(ChunkTag::GENL);
}

std::string Scope(int32_t scope)
{
    const char* name = Manifest_ScopeName(scope);
    return name ? Format("%s (%d)", name, scope) : std::to_string(scope);
}

} // namespace

// Works in two passes: the walk settles m_new and only collects the code chunks, and the entries
// are read afterwards. Reading them during the walk would use the wrong layout whenever the header
// comes after the code.
CodeDump::CodeDump(const GameImage& image) : m_image(image)
{
    m_area.Locate(image, false);
    bool headerSeen = false;
    ChunkWalker walker(image, false);
    ChunkBody body;
    std::vector<ChunkBody> codeChunks;
    while (walker.Next(body)) {
        uint8_t version = 0;
        // The first header whose version byte can be read decides. One too short for it leaves
        // headerSeen unset, so a later one may still count; with none, m_new stays false and the
        // older layout applies.
        if (!headerSeen && IsGeneralHeader(body.Tag()) && body.Read(GeneralHeaderLayout::kVersionByte, version)) {
            headerSeen = true;
            m_new = version >= GeneralHeaderLayout::kNewCodeLayoutSince;
        }
        if (body.Tag() == ChunkTag_WordOf(ChunkTag::CODE))
            codeChunks.push_back(body);
    }
    for (const ChunkBody& code : codeChunks) {
        uint32_t count = 0;
        code.ListCount(count);
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t offset = 0;
            CodeRecord record;
            CodeRecordReader reader;
            // Empty slots and unreadable records are passed over without a message here. Code
            // reads the same records again and reports the first one that fails.
            if (code.ListEntry(i, offset) && offset && reader.Read(image, offset, m_new, record))
                m_entries.push_back({record.name ? record.name : "", record.bytecode, record.length});
        }
    }
}

// The offset is a plain pointer difference from the image's base, so the text must point into the
// image's own bytes and not into a copy.
std::string CodeDump::Named(const char* text) const
{
    if (!text)
        return "null";
    return Quoted(text) + Format(" @%u", static_cast<uint32_t>(reinterpret_cast<const uint8_t*>(text) - m_image.Base()));
}

std::string CodeDump::Place(uint32_t occurrence) const
{
    for (const Entry& entry : m_entries) {
        // The first test keeps the unsigned subtraction from wrapping, and comparing the
        // difference avoids an overflow in bytecode + length. With bytecode at 1000 and length 40,
        // occurrence 1012 is name+12, while 1040 is outside. The first entry that matches wins.
        if (occurrence >= entry.bytecode && occurrence - entry.bytecode < entry.length)
            return Format("%s+%u @%u", entry.name.c_str(), occurrence - entry.bytecode, occurrence);
    }
    return Format("@%u", occurrence);
}

void CodeDump::Chain(ChainKind kind, uint32_t first, uint32_t count, Dumper& d) const
{
    OccurrenceChain chain(m_image, m_area, kind, first, count);
    std::string places;
    uint32_t occurrence = 0;
    uint32_t operand = 0;
    while (chain.Next(occurrence, operand))
        places += (places.empty() ? "" : ", ") + Place(occurrence);
    // The count is the record's own, not the number of places reached, so a chain that broke off
    // shows fewer places than it announces. Those reached before the fault are still listed.
    d.Out() << "    occurrences: " << count << (places.empty() ? "" : ": " + places) << "\n";
    if (chain.Fault())
        d.Damage(Format("its chain: %s", chain.Fault()));
}

void CodeDump::Code(const ChunkBody& body, Dumper& d) const
{
    uint32_t count = 0;
    if (!body.ListCount(count)) {
        d.Damage("the list's count runs past the end of the chunk");
        return;
    }
    d.Field("count", std::to_string(count));
    CodeRecordReader reader;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        CodeRecord record;
        body.ListEntry(i, offset);
        const std::string index = Format("[%u]", i);
        if (offset == 0) {
            // An empty slot keeps its index, so the numbers match the positions in the chunk's
            // list.
            d.Field(index.c_str(), "empty");
            continue;
        }
        if (!reader.Read(body.Image(), offset, m_new, record)) {
            d.Damage(Format("code entry %u: %s", i, reader.Fault()));
            // The first unreadable record ends the dump of this chunk; the entries after it are
            // not tried.
            return;
        }
        d.Field(index.c_str(), Named(record.name) + Format(" (record @%u)", record.offset));
        std::string facts = Format("    bytecode: %u bytes @%u", record.length, record.bytecode);
        if (m_new) {
            facts += Format(", locals %u, arguments %u, flags %u", record.localCount, record.argumentCount,
                            record.flags);
            if (record.sharedOffset)
                facts += Format(", inside a shared block at offset %u", record.sharedOffset);
        }
        d.Out() << facts << "\n";
        if (record.length)
            d.Out() << "    words: " << Words(body.Image(), record.bytecode, record.length) << "\n";
    }
}

void CodeDump::Variables(const ChunkBody& body, Dumper& d) const
{
    if (m_new) {
        VariableCountWords counts;
        if (!VariableCounts_Read(body, counts)) {
            d.Damage(Format("the body holds %u bytes, fewer than the %u of its counts and first record",
                            body.Length(), VariableLayout::kMinimumBody));
            return;
        }
        d.Field("globalCount", std::to_string(counts.global));
        d.Field("instanceCount", std::to_string(counts.instance));
        d.Field("localCount", std::to_string(counts.local));
    }
    VariableRecordReader records(body, m_new);
    VariableRecord record;
    while (records.Next(record)) {
        // Next has already moved past the record it delivered, so its index is one less than
        // Index().
        const std::string index = Format("[%u]", records.Index() - 1);
        std::string line = Named(record.name);
        if (m_new)
            line += Format(", scope %s, id %d", Scope(record.scope).c_str(), record.id);
        d.Field(index.c_str(), line);
        // The kind tells the chain which operand format to follow; CodeWriter_Variables picks its
        // distance width by layout in the same way.
        Chain(m_new ? ChainKind::Variable : ChainKind::OldVariable, record.first, record.occurrences, d);
    }
    if (records.Fault())
        d.Damage(records.Fault());
}

void CodeDump::Functions(const ChunkBody& body, Dumper& d) const
{
    FunctionRecordReader records(body, m_new);
    // Only the newer layout stores a count. The fault is asked for first, so that a count that
    // could not be read is not printed.
    if (m_new && !records.Fault())
        d.Field("count", std::to_string(records.Count()));
    FunctionRecord record;
    for (uint32_t i = 0; records.Next(record); ++i) {
        d.Field(Format("[%u]", i).c_str(), Named(record.name));
        Chain(ChainKind::Function, record.first, record.occurrences, d);
    }
    if (records.Fault()) {
        d.Damage(records.Fault());
        // The local names start where the function records end, and that place is not known once
        // the records broke off.
        return;
    }
    if (m_new)
        CodeLocals(body, records.End(), d);
}

void CodeDump::CodeLocals(const ChunkBody& body, uint32_t at, Dumper& d) const
{
    CodeLocalsReader table(body, at);
    if (!table.Fault())
        d.Field("codeLocals", std::to_string(table.Count()));
    CodeLocalsGroup group;
    for (uint32_t i = 0; table.Next(group); ++i) {
        std::string names;
        for (const char* name : group.names)
            names += (names.empty() ? "" : ", ") + Named(name);
        d.Field(Format("locals[%u]", i).c_str(), Named(group.codeName) + ": [" + names + "]");
    }
    if (table.Fault())
        d.Damage(table.Fault());
}
