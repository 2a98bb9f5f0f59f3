// What the fuzz targets share: the engine started once per process as
// callbuiltins starts it (bare, or on a packed game), a private folder that is
// both its program and its save area, and built-in calls by name.
#pragma once

#include "ScriptValue.h"

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iterator>
#include <string>
#include <variant>
#include <vector>

class CInstance;

namespace fuzz {

// The engine's -headless start puts in its own crash handlers (a report, then exit
// code 1), under which a fuzzer sees neither the crash nor its input: the handlers
// in place before it (the sanitizer's and libFuzzer's) are kept and put back, with
// the signal stack they run on, before any input reaches the engine.
class CrashHandlers {
public:
    CrashHandlers();
    void PutBack() const;

private:
    static constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
    struct sigaction m_actions[std::size(kSignals)];
    stack_t m_stack;
    std::terminate_handler m_terminate;
};

// The engine bare (game null) or on the fixture game <name>.win, headless and
// without audio. Later calls do nothing.
void Start(const char* game = nullptr);

// The program and save area, ending with '/'.
const std::string& Area();
// A file of the area (name relative to it), replaced.
void WriteFile(const char* name, const uint8_t* data, size_t size);

using Arg = std::variant<double, std::string>;

// The built-in's result (the caller releases it with Release); run-time errors
// the call raised are reported and dropped.
ScriptValue Call(const char* name, const std::vector<Arg>& args = {});
// The same for the built-in at a table index, with self and other the instance given.
ScriptValue CallIndex(int32_t index, const std::vector<Arg>& args, CInstance* self = nullptr);
void Release(ScriptValue* value);
// The result as a number, -1 for anything else; the value is released.
double NumberOf(ScriptValue result);
double CallNumber(const char* name, const std::vector<Arg>& args = {});

} // namespace fuzz
