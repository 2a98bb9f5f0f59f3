// Fixed-layout records in a byte buffer, as the game-state save writes them: the
// writer and the reader remember the first failure, after which the reader
// answers 0 (saves are files a user can edit) and the record is refused.
#pragma once

#include "ArgGetters.h"
#include "IBuffer.h"
#include "QZObjectBase.h"
#include "ScriptValue.h"
#include "ValueBuffer.h"

#include <cstdint>

class BufferRecordWriter {
public:
    explicit BufferRecordWriter(IBuffer* buffer) : m_buffer(buffer) {}

    void S32(int32_t n) { Put(buffer_s32, n); }
    void U32(uint32_t n) { Put(buffer_u32, n); }
    void F32(float n) { Put(buffer_f32, n); }
    void F64(double n) { Put(buffer_f64, n); }
    void Bool(bool b) { S32(b ? 1 : 0); }
    void Value(const ScriptValue* value) { m_ok = m_ok && WriteValueToBuffer(value, m_buffer); }
    void Text(const char* text) { m_ok = m_ok && m_buffer->WriteString(text ? text : "") == 0; }
    bool Ok() const { return m_ok; }

private:
    void Put(int32_t type, double n)
    {
        ScriptValue item;
        SetReal(&item, n);
        m_ok = m_ok && m_buffer->Write(type, &item) == 0;
    }

    IBuffer* m_buffer;
    bool m_ok = true;
};

// After the first failed read every read answers 0 and the record is refused.
class BufferRecordReader {
public:
    explicit BufferRecordReader(IBuffer* buffer) : m_buffer(buffer) {}

    int32_t S32() { return Take(buffer_s32, ArgAsInt32, 0); }
    uint32_t U32() { return Take(buffer_u32, ArgAsUInt32, 0u); }
    float F32() { return Take(buffer_f32, ArgAsFloat, 0.0f); }
    double F64() { return Take(buffer_f64, ArgAsReal, 0.0); }
    bool Bool() { return Take(buffer_s32, ArgAsBool, false); }
    // A string the caller frees; null once a read failed.
    char* Text()
    {
        if (!m_ok)
            return nullptr;
        char* text = m_buffer->ReadString();
        if (!text)
            m_ok = false;
        return text;
    }
    // A count of records of at least recordBytes each that the bytes left can hold.
    int32_t Count(int64_t recordBytes)
    {
        const int32_t n = S32();
        if (!m_ok || n < 0 || int64_t{n} * recordBytes > m_buffer->BytesLeft()) {
            m_ok = false;
            return 0;
        }
        return n;
    }
    int64_t BytesLeft() const { return m_buffer->BytesLeft(); }
    bool Ok() const { return m_ok; }
    IBuffer* Buffer() const { return m_buffer; }
    void Fail() { m_ok = false; }

private:
    template <class T>
    T Take(int32_t type, T (*convert)(const ScriptValue*, int32_t), T fallback)
    {
        if (!m_ok)
            return fallback;
        ScriptValue item;
        SetUndefined(&item);
        T result = fallback;
        if (m_buffer->Read(type, &item) == 0)
            result = convert(&item, 0);
        else
            m_ok = false;
        ReleaseValue(&item);
        return result;
    }

    IBuffer* m_buffer;
    bool m_ok = true;
};
