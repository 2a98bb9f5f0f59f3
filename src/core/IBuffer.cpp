// The text operations every byte buffer shares; they go through the typed access.
#include "IBuffer.h"

namespace {

// A null text is written as this one-byte text.
const char kNullText[] = "\x04";

void ReleaseScratch(ScriptValue* scratch)
{
    if (IsReleasingKind(scratch->kind))
        FreeValuePayload(scratch);
    SetUndefined(scratch);
}

} // namespace

IBuffer::IBuffer()
{
    SetUndefined(&m_scratch);
}

IBuffer::~IBuffer()
{
    ReleaseScratch(&m_scratch);
}

int32_t IBuffer::WriteString(const char* text)
{
    ReleaseScratch(&m_scratch);
    MakeStringValue(&m_scratch, text ? text : kNullText);
    const int32_t result = Write(buffer_string, &m_scratch);
    ReleaseScratch(&m_scratch);
    return result;
}

char* IBuffer::ReadString()
{
    ReleaseScratch(&m_scratch);
    char* text = nullptr;
    if (Read(buffer_string, &m_scratch) == 0 && ValueKindOf(&m_scratch) == VALUE_STRING)
        text = DuplicateString(ValueStringOrEmpty(&m_scratch));
    ReleaseScratch(&m_scratch);
    return text;
}

int32_t IBuffer::WriteUInt64(int64_t n)
{
    ReleaseScratch(&m_scratch);
    m_scratch.v64 = n;
    m_scratch.flags = 0;
    m_scratch.kind = VALUE_INT64;
    const int32_t result = Write(buffer_u64, &m_scratch);
    SetUndefined(&m_scratch);
    return result;
}
