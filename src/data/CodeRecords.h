// Checked readers of the records of the code, variable and function chunks, shared
// by the loader and the gamepack dump. Every record, text and table is checked
// against its chunk or the image; a reader stops at the first damage and says
// what it is.
#pragma once

#include "GameImage.h"

#include <cstdint>
#include <vector>

// What went wrong, for the readers below.
class RecordFault {
public:
    const char* Fault() const { return m_faulted ? m_text : nullptr; }

protected:
    bool Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

private:
    bool m_faulted = false;
    char m_text[160] = {};
};

// A "CODE" entry.
struct CodeRecord {
    uint32_t offset = 0; // file offset of the record
    const char* name = nullptr;
    uint32_t length = 0; // bytecode bytes
    uint16_t localCount = 0;
    uint16_t argumentCount = 0;
    uint8_t flags = 0;
    uint32_t bytecode = 0;     // file offset of the bytecode
    uint32_t sharedOffset = 0; // non-zero: inside another entry's bytecode
};

class CodeRecordReader : public RecordFault {
public:
    // The record at a file offset (a list entry), with its name and bytecode
    // inside the image; false with Fault() otherwise.
    bool Read(const GameImage& image, uint32_t offset, bool newLayout, CodeRecord& record);
};

// The three counts that open a newer "VARI" body.
struct VariableCountWords {
    uint32_t global = 0;
    uint32_t instance = 0;
    uint32_t local = 0;
};
// False when the body is shorter than the layout's minimum.
bool VariableCounts_Read(const ChunkBody& body, VariableCountWords& counts);

struct VariableRecord {
    const char* name = nullptr;
    int32_t scope = 0; // the older layout has none
    int32_t id = 0;
    uint32_t occurrences = 0;
    uint32_t first = 0; // file offset of the first occurrence
};

class VariableRecordReader : public RecordFault {
public:
    VariableRecordReader(const ChunkBody& body, bool newLayout);
    // The next record; false at the end of the records or at a damaged one.
    bool Next(VariableRecord& record);
    uint32_t Index() const { return m_index; }

private:
    ChunkBody m_body;
    bool m_new;
    uint32_t m_at;
    uint32_t m_index = 0;
};

struct FunctionRecord {
    const char* name = nullptr;
    uint32_t occurrences = 0;
    uint32_t first = 0;
};

class FunctionRecordReader : public RecordFault {
public:
    // Checks that the records fit the body (the older layout: that its length
    // is a whole number of records).
    FunctionRecordReader(const ChunkBody& body, bool newLayout);
    uint32_t Count() const { return m_count; }
    bool Next(FunctionRecord& record);
    // The body offset right after the records: the newer layout's locals table.
    uint32_t End() const;

private:
    ChunkBody m_body;
    uint32_t m_start = 0;
    uint32_t m_count = 0;
    uint32_t m_index = 0;
};

// One group of the locals table: a code entry's name and its locals' names.
struct CodeLocalsGroup {
    const char* codeName = nullptr;
    std::vector<const char*> names;
};

class CodeLocalsReader : public RecordFault {
public:
    // The table at a body offset: its count, unless the body ends right there
    // (no table, no groups).
    CodeLocalsReader(const ChunkBody& body, uint32_t at);
    uint32_t Count() const { return m_count; }
    bool Next(CodeLocalsGroup& group);

private:
    ChunkBody m_body;
    uint64_t m_at;
    uint32_t m_count = 0;
    uint32_t m_index = 0;
};
