// The code chunks checked whole before any of them writes into the image: every
// code record, and every variable and function chain walked without patching,
// each operand word taken once. Patching then cannot change a verdict, whatever
// the order of the chunks.
#include "CodeChunks.h"

#include "ChunkTags.h"
#include "ChunkWalker.h"
#include "CodeRecords.h"
#include "GameData.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "OccurrenceChain.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The verdict of one check, kept so that each code chunk can ask for it without walking the chains
// again. An image is recognised by base and size alone, so CodeChunks_ResetCheck has to run before
// another image could come to lie at the same address with the same size.
struct CheckState {
    bool done = false;
    const uint8_t* base = nullptr;
    uint64_t size = 0;
    uint32_t faultChunk = 0; // body offset of the damaged chunk; 0 while sound
    char fault[256] = {};
};

CheckState g_check;

bool Fail(const ChunkBody& body, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Always answers false, so a check can return it directly. The text is cut at 255 characters, and
// the body's offset is what later tells the damaged chunk from the others.
bool Fail(const ChunkBody& body, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_check.fault, sizeof g_check.fault, format, args);
    va_end(args);
    g_check.faultChunk = body.Offset();
    return false;
}

bool CheckChain(const ChunkBody& body, WordClaims& claims, ChainKind kind, const char* what, uint32_t index,
                const char* name, uint32_t first, uint32_t count)
{
    OccurrenceChain chain(body.Image(), GameData_CodeArea(), kind, first, count);
    chain.ClaimFrom(&claims);
    uint32_t occurrence = 0;
    uint32_t operand = 0;
    // The positions are not needed: walking is itself the check, as each step claims its operand
    // word. Next answers false at the end and at damage alike, so Fault has to be asked
    // afterwards.
    while (chain.Next(occurrence, operand)) {
    }
    if (chain.Fault())
        return Fail(body, "the chain of %s %u \"%s\": %s", what, index, name, chain.Fault());
    return true;
}

// The list and record headers of a code chunk are taken too: a chain that runs
// through them would rewrite a record.
bool CheckCode(const ChunkBody& body, WordClaims& claims)
{
    uint32_t count = 0;
    if (!body.ListCount(count))
        return true; // the code chunk's own reader reports it
    // Takes the count word and the offset table, 16 bytes for 3 entries. The sum is 64-bit, so a
    // large count cannot wrap.
    claims.Claim(body.Offset(), 4 + uint64_t{count} * 4);
    CodeRecordReader reader;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t offset = 0;
        body.ListEntry(i, offset);
        CodeRecord record;
        // An unreadable record is passed over here without a fault; ReadCodeChunk reads it again
        // and reports it with its entry number.
        if (offset != 0 && reader.Read(body.Image(), offset, NewCodeLayout, record))
            claims.Claim(offset, NewCodeLayout ? CodeLayout::kRecordSize : CodeLayout::kOldRecordSize);
    }
    return true;
}

bool CheckVariables(const ChunkBody& body, WordClaims& claims)
{
    VariableRecordReader records(body, NewCodeLayout);
    VariableRecord record;
    const ChainKind kind = NewCodeLayout ? ChainKind::Variable : ChainKind::OldVariable;
    while (records.Next(record)) {
        // Next has already moved Index past the record it gave, so the first record is named as 0.
        if (!CheckChain(body, claims, kind, "variable", records.Index() - 1, record.name, record.first,
                        record.occurrences))
            return false;
    }
    // The loop also ends at a damaged record, which only Fault tells from the end of the list.
    return records.Fault() ? Fail(body, "%s", records.Fault()) : true;
}

bool CheckFunctions(const ChunkBody& body, WordClaims& claims)
{
    FunctionRecordReader records(body, NewCodeLayout);
    FunctionRecord record;
    for (uint32_t index = 0; records.Next(record); ++index) {
        if (!CheckChain(body, claims, ChainKind::Function, "function", index, record.name, record.first,
                        record.occurrences))
            return false;
    }
    return records.Fault() ? Fail(body, "%s", records.Fault()) : true;
}

void RunCheck(const GameImage& image)
{
    g_check = CheckState();
    // Set before the walk, so a check that stops at damage counts as done and is not repeated for
    // the next chunk.
    g_check.done = true;
    g_check.base = image.Base();
    g_check.size = image.Size();
    WordClaims claims;
    claims.Reset(image.Size());
    // One pass per tag, so the code headers are claimed before any chain is walked, whatever order
    // the chunks have in the file.
    for (const ChunkTag pass : {ChunkTag::CODE, ChunkTag::VARI, ChunkTag::FUNC}) {
        ChunkWalker walker(image);
        ChunkBody body;
        while (walker.Next(body)) {
            // An empty body has no records to check; without this a newer function chunk of 0
            // bytes would fail for its absent count word.
            if (body.Tag() != ChunkTag_WordOf(pass) || body.Length() == 0)
                continue;
            const bool sound = pass == ChunkTag::CODE   ? CheckCode(body, claims)
                               : pass == ChunkTag::VARI ? CheckVariables(body, claims)
                                                        : CheckFunctions(body, claims);
            // The first damage ends the check, since the state holds one fault and one chunk.
            if (!sound)
                return;
        }
    }
}

} // namespace

CodeCheckVerdict CodeChunks_Check(const ChunkBody& body)
{
    // The first chunk to ask pays for the whole check; later ones get the stored verdict.
    if (!g_check.done || g_check.base != body.Image().Base() || g_check.size != body.Image().Size())
        RunCheck(body.Image());
    if (g_check.faultChunk == 0)
        return CodeCheckVerdict::Sound;
    return g_check.faultChunk == body.Offset() ? CodeCheckVerdict::DamagedHere : CodeCheckVerdict::DamagedElsewhere;
}

const char* CodeChunks_CheckFault()
{
    return g_check.fault;
}

void CodeChunks_ResetCheck()
{
    g_check = CheckState();
}
