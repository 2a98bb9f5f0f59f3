// Operands for the operator and comparison tables: a value written as its kind and
// payload, built into storage and described back as "kind payload".
#pragma once

#include "ScriptValue.h"
#include "ValueTestSupport.h"

#include <cstdio>
#include <string>

// An operand written as its kind and payload.
struct Operand {
    // The payload field that counts depends on the tag: real for Number, Bool and Marked, integer
    // for Int32, Int64 and Ptr, and text for String. The remaining tags carry none.
    enum Tag { Number, Bool, Int32, Int64, String, NoHolder, Undefined, Array, Ptr, Object, Null, Marked } tag;
    double real = 0;
    int64_t integer = 0;
    // The pointer is stored as given, so the text must stay alive until Build has run; string
    // literals meet this.
    const char* text = nullptr;
};

inline Operand N(double x) { return {Operand::Number, x}; }
inline Operand B(double x) { return {Operand::Bool, x}; }
// The zero fills real, because the braces initialise the members in order and integer comes after
// it.
inline Operand I32(int32_t n) { return {Operand::Int32, 0, n}; }
inline Operand I64(int64_t n) { return {Operand::Int64, 0, n}; }
inline Operand S(const char* text) { return {Operand::String, 0, 0, text}; }
inline Operand NoHolder() { return {Operand::NoHolder}; }
inline Operand U() { return {Operand::Undefined}; }
inline Operand A() { return {Operand::Array}; }   // one row holding the number 1
inline Operand P(int64_t address) { return {Operand::Ptr, 0, address}; }
inline Operand Obj() { return {Operand::Object}; } // a null object
inline Operand Null() { return {Operand::Null}; }
inline Operand MarkedMap(double x) { return {Operand::Marked, x}; }

inline void Build(ScriptValue* v, const Operand& o)
{
    // The old payload is overwritten without being released, so v must not hold a string or array
    // reference that still has to be dropped. The zero is also what Null, Object and NoHolder keep
    // as their payload.
    v->v64 = 0;
    v->flags = 0;
    switch (o.tag) {
    case Operand::Number: SetReal(v, o.real); break;
    case Operand::Bool: v->real = o.real; v->kind = VALUE_BOOL; break;
    case Operand::Int32: v->v32 = static_cast<int32_t>(o.integer); v->kind = VALUE_INT32; break;
    case Operand::Int64: v->v64 = o.integer; v->kind = VALUE_INT64; break;
    case Operand::String: MakeStringValue(v, o.text); break;
    case Operand::NoHolder: v->kind = VALUE_STRING; break;
    case Operand::Undefined: SetUndefined(v); break;
    // The indexed write turns the undefined value into an array and makes v its owner, so the
    // built value should stay at its address.
    case Operand::Array: SetUndefined(v); WriteNumber(v, 0, 1); break;
    case Operand::Ptr: v->v64 = o.integer; v->kind = VALUE_PTR; break;
    case Operand::Object: v->kind = VALUE_OBJECT; break;
    case Operand::Null: v->kind = VALUE_NULL; break;
    // The mark bit is part of kind. Describe switches on the raw kind, so a marked number takes
    // its default branch and shows the kind as a number.
    case Operand::Marked: v->real = o.real; v->kind = VALUE_NUMBER | kValueMarkDsMap; break;
    }
}

inline std::string RealText(double x)
{
    // Seventeen significant digits tell any two different doubles apart: 0.1 is written as
    // 0.10000000000000001.
    char text[64];
    std::snprintf(text, sizeof text, "%.17g", x);
    return text;
}

// "kind payload", the form the expectations are written in.
inline std::string Describe(const ScriptValue* v)
{
    switch (v->kind) {
    case VALUE_NUMBER: return "number " + RealText(v->real);
    case VALUE_BOOL: return "bool " + RealText(v->real);
    case VALUE_INT32: return "int32 " + std::to_string(v->v32);
    case VALUE_INT64: return "int64 " + std::to_string(v->v64);
    case VALUE_STRING: return "string \"" + std::string(ValueStringOrEmpty(v)) + "\"";
    case VALUE_ARRAY: return "array";
    default: return ValueKindName(v) + std::string(" kind ") + std::to_string(v->kind);
    }
}
