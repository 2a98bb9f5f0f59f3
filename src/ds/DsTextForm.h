// The hex text form of the structures: the value records every kind shares, a
// writer that ends in upper-case hex text and a reader over decoded text that
// checks every count and length against the bytes left before it allocates.
#pragma once

#include "CStream.h"

#include <cstdint>

struct ScriptValue;

enum class DsLayout : int32_t {
    Current = 0,
    Legacy = 1,
    Older = 2,
};

// Header numbers of the current layout; the older one of each kind is one less.
constexpr int32_t kDsHeaderStack = 102;
constexpr int32_t kDsHeaderQueue = 202;
constexpr int32_t kDsHeaderList = 302;
constexpr int32_t kDsHeaderMap = 402;
constexpr int32_t kDsHeaderPriority = 502;
constexpr int32_t kDsHeaderGrid = 602;

class DsTextWriter {
public:
    explicit DsTextWriter(int32_t header) { m_stream.WriteInteger(header); }
    void WriteInteger(int32_t n) { m_stream.WriteInteger(n); }
    void WriteValue(const ScriptValue* value);
    // A new memory-manager text the caller frees.
    char* Finish() const;

private:
    CStream m_stream;
};

class DsTextReader {
public:
    // Decodes hex pairs of either case up to the first pair that is not hex.
    explicit DsTextReader(const char* text);

    // Past the end: 0.
    int32_t ReadInteger();
    int64_t Left() const;
    // A count of records: false when negative or more than the bytes left can hold
    // (every record takes at least its 4-byte kind).
    bool ReadCount(int32_t* count);
    // Reads the next record into storage that holds no value (left undefined or a
    // number 0 on failure). False when a count or length lies.
    bool ReadValue(ScriptValue* value, DsLayout layout);

private:
    bool ReadPayload(ScriptValue* value, uint32_t kind, DsLayout layout, int32_t depth);
    bool ReadRecord(ScriptValue* value, DsLayout layout, int32_t depth);
    bool ReadArray(ScriptValue* value, DsLayout layout, int32_t depth);
    bool ReadStringValue(ScriptValue* value);
    double ReadReal();
    int64_t ReadInteger64();

    CStream m_stream;
};

// Whether header is the current or the older header of a kind.
inline bool DsHeaderAccepted(int32_t header, int32_t current)
{
    return header == current || header == current - 1;
}
