// What every compiled function of the game uses: its stack-trace frame, values
// released at every exit, built-ins called by table index, the game's variables by
// slot, built-in variables through the ids the load patched, checked argument
// reads, comparisons with the runtime's epsilon and the increment operator.
#pragma once

#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CompiledCode.h"
#include "GameNames.h"
#include "RefString.h"
#include "ScriptValue.h"
#include "Sprindle.h"
#include "StackTrace.h"
#include "ValueOperators.h"

#include <cstdint>
#include <initializer_list>

namespace kzl {

// The game's own variables: id = slot in every instance and in the global object.
enum GameVar : int32_t {
#define KZL_GAME_VAR(name, scope) v_##name,
    SPRINDLE_GAME_VARIABLES(KZL_GAME_VAR)
#undef KZL_GAME_VAR
    kGameVariableCount
};

// Built-in variables: their position among entries 55 to 78.
enum BuiltinVar : int32_t {
#define KZL_BUILTIN_VAR(name) b_##name,
    SPRINDLE_BUILTIN_VARIABLES(KZL_BUILTIN_VAR)
#undef KZL_BUILTIN_VAR
    kBuiltinVariableRefCount
};

// Built-ins called by index: their entry of the function-reference table.
enum Fn : int32_t {
#define KZL_FUNCTION(name) f_##name,
    SPRINDLE_FUNCTIONS(KZL_FUNCTION)
#undef KZL_FUNCTION
    kFunctionRefCount
};

// Code indices.
enum CodeIndex : int32_t {
#define KZL_CODE(symbol) c_##symbol,
    SPRINDLE_CODE_ENTRIES(KZL_CODE)
#undef KZL_CODE
    kCodeEntryCount
};

constexpr int32_t kVariableRefCount = int32_t{kGameVariableCount} + int32_t{kBuiltinVariableRefCount};
static_assert(kGameVariableCount == 55 && kVariableRefCount == 79);
static_assert(kFunctionRefCount == 72 && kCodeEntryCount == 81);

// The tables the runner patches at load.
extern CompiledVariableRef VariableRefs[kVariableRefCount];
extern CompiledFunctionRef FunctionRefs[kFunctionRefCount];
// The innermost running compiled function's frame.
extern StackTraceFrame* StackHead;

// Linked at the head of the chain for the life of the compiled function.
class Frame {
public:
    explicit Frame(const char* name) : m_frame{StackHead, name, 0} { StackHead = &m_frame; }
    ~Frame() { StackHead = m_frame.previous; }
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // The source line of the statement about to run.
    void Line(int32_t line) { m_frame.line = line; }

private:
    StackTraceFrame m_frame;
};

// A local or temporary: undefined when made, released when it goes.
class Temp {
public:
    Temp() { SetUndefined(&m_value); }
    explicit Temp(double real) { SetReal(&m_value, real); }
    explicit Temp(const char* text);
    ~Temp() { FreeValuePayload(&m_value); }
    Temp(const Temp&) = delete;
    Temp& operator=(const Temp&) = delete;
    ScriptValue* operator&() { return &m_value; }
    ScriptValue* get() { return &m_value; }
    // Releases what it holds and makes it undefined.
    void Clear();

private:
    ScriptValue m_value;
};

// A built-in by its patched index; result is released and set undefined first.
ScriptValue* Call(CInstance* self, CInstance* other, ScriptValue* result, Fn fn,
                  std::initializer_list<ScriptValue*> arguments);

// Built-ins the code calls through direct entry points with plain arguments,
// resolved by name the first time each is called after a load.
#define SPRINDLE_DIRECT_FUNCTIONS(X) \
    X(window_set_caption) \
    X(make_colour_rgb) \
    X(draw_sprite) \
    X(surface_set_target) \
    X(surface_reset_target) \
    X(keyboard_check) \
    X(shader_set) \
    X(shader_reset) \
    X(draw_set_colour) \
    X(draw_rectangle) \
    X(draw_set_font) \
    X(draw_set_halign) \
    X(draw_set_valign) \
    X(room_goto_next) \
    X(instance_exists) \
    X(instance_destroy) \
    X(game_end) \
    X(irandom_range) \
    X(min) \
    X(max) \
    X(sign) \
    X(buffer_write) \
    X(buffer_get_size) \
    X(buffer_peek) \
    X(ds_exists) \
    X(ds_map_destroy) \
    X(string_width)
// (buffer_get_size to ds_map_destroy serve the save-file check that guards the load
// scripts; string_width sizes the HUD's backing.)

enum Direct : int32_t {
#define KZL_DIRECT(name) d_##name,
    SPRINDLE_DIRECT_FUNCTIONS(KZL_DIRECT)
#undef KZL_DIRECT
    kDirectCount
};
// The names of the direct entry points, in enum order.
extern const char* const DirectNames[kDirectCount];
// Forgets the resolved indices (a new load may have a new table).
void ResetDirect();

// A number or 64-bit integer argument that needs no release.
class Num {
public:
    explicit Num(double real) { SetReal(&m_value, real); }
    ScriptValue* get() { return &m_value; }
    operator ScriptValue*() { return &m_value; }

private:
    ScriptValue m_value;
};
class I64 {
public:
    explicit I64(int64_t n)
    {
        m_value.v64 = n;
        m_value.flags = 0;
        m_value.kind = VALUE_INT64;
    }
    ScriptValue* get() { return &m_value; }
    operator ScriptValue*() { return &m_value; }

private:
    ScriptValue m_value;
};

// A direct entry point: numeric arguments already converted by the caller.
ScriptValue* CallDirect(CInstance* self, CInstance* other, ScriptValue* result, Direct fn,
                        std::initializer_list<ScriptValue*> arguments);
// The same when the result is not used.
void Do(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments);
void DoDirect(CInstance* self, CInstance* other, Direct fn, std::initializer_list<ScriptValue*> arguments);
// The result of a built-in as a number (ValueToReal), or as a truth value.
double CallReal(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments);
bool CallTruth(CInstance* self, CInstance* other, Fn fn, std::initializer_list<ScriptValue*> arguments);
double DirectReal(CInstance* self, CInstance* other, Direct fn, std::initializer_list<ScriptValue*> arguments);

// Game variables: the cell of slot id on the instance, or on the global object.
inline ScriptValue* Slot(CInstance* instance, GameVar id)
{
    return instance->GetSlot(id);
}
ScriptValue* Global(GameVar id);
// Writes value into a game variable's cell.
void Assign(ScriptValue* cell, const ScriptValue* value);
void AssignReal(ScriptValue* cell, double real);

// Built-in variables through the id read from their entry at every access; the
// array index is kNoArrayIndex when the variable is used without one.
void Get(CInstance* instance, BuiltinVar variable, ScriptValue* out, int32_t arrayIndex = kNoArrayIndex);
void Set(CInstance* instance, BuiltinVar variable, const ScriptValue* value, int32_t arrayIndex = kNoArrayIndex);
double GetReal(CInstance* instance, BuiltinVar variable, int32_t arrayIndex = kNoArrayIndex);
void SetRealVar(CInstance* instance, BuiltinVar variable, double real, int32_t arrayIndex = kNoArrayIndex);
// The variable of the instance or object that target names (GetVariableChecked).
void GetOf(int32_t target, BuiltinVar variable, ScriptValue* out);

// Argument i when the caller passed it, else the run-time error
// "referencing argument index out of range".
ScriptValue* Argument(int32_t argumentCount, ScriptValue** arguments, int32_t i);

// CompareValues with the runtime's epsilon: ordering tests (mode 1) and equality.
bool Less(const ScriptValue* a, const ScriptValue* b);
bool Greater(const ScriptValue* a, const ScriptValue* b);
bool Equal(const ScriptValue* a, const ScriptValue* b);
bool Truth(const ScriptValue* value);
double Real(const ScriptValue* value);
// A number argument of a direct entry point: the double of a number, else ValueToReal;
// Whole truncates toward zero for entry points that take an integer.
double Whole(const ScriptValue* value);
// The save folder and file name every caller of the save scripts passes.
void SaveFolder(CInstance* self, ScriptValue* out);
extern const char* const kSaveName;
// ++ in the value's own kind.
void Increment(ScriptValue* value);

} // namespace kzl
