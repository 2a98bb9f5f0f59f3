// Helpers for the script value tests: values that release themselves, and a
// capture of raised run-time errors.
#pragma once

#include "ScriptValue.h"

#include <string>
#include <vector>

// A value in fixed storage (owners point at it, so it never moves), released at scope end.
struct ScopedValue {
    ScriptValue v;
    ScopedValue() { SetUndefined(&v); }
    explicit ScopedValue(double real) { SetReal(&v, real); }
    explicit ScopedValue(const char* text) { MakeStringValue(&v, text); }
    ~ScopedValue() { FreeValuePayload(&v); }
    ScopedValue(const ScopedValue&) = delete;
    ScopedValue& operator=(const ScopedValue&) = delete;
};

// Raised errors are recorded instead of ending the process while one of these lives.
class CapturedErrors {
public:
    CapturedErrors()
    {
        Messages().clear();
        ValueHooks_SetErrorHandler(&Record);
    }
    ~CapturedErrors() { ValueHooks_SetErrorHandler(nullptr); }
    CapturedErrors(const CapturedErrors&) = delete;
    CapturedErrors& operator=(const CapturedErrors&) = delete;

    static std::vector<std::string>& Messages()
    {
        static std::vector<std::string> messages;
        return messages;
    }

private:
    static void Record(const char* message) { Messages().emplace_back(message); }
};

// Writes a number at a combined index (the compiled form a[i] = x).
inline void WriteNumber(ScriptValue* target, int32_t index, double real)
{
    ScriptValue number;
    SetReal(&number, real);
    WriteIndexedValue(target, &number, index);
}

inline int32_t Index2(int32_t first, int32_t second)
{
    return first * kArrayIndexStride + second;
}
