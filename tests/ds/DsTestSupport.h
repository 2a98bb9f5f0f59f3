// Helpers for the data-structure tests: the DS group registered into an empty
// built-in table, calls by name, values that release themselves, and capture of
// run-time error reports and console lines.
#pragma once

#include "BuiltinCall.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DataStructures.h"
#include "DsSlots.h"
#include "DsValue.h"
#include "Random.h"
#include "RefString.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "ValueHooks.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

// A value in fixed storage that releases itself.
class Val {
public:
    Val() { SetUndefined(&v); }
    Val(double d) { SetReal(&v, d); }
    Val(int d) { SetReal(&v, d); }
    Val(const char* s) { MakeStringValue(&v, s); }
    Val(const Val& other) { CopyValue(&v, &other.v); }
    Val& operator=(const Val& other)
    {
        DsStore(&v, &other.v);
        return *this;
    }
    ~Val() { FreeValuePayload(&v); }

    static Val Int32(int32_t n)
    {
        Val value;
        value.v.v64 = 0;
        value.v.v32 = n;
        value.v.kind = VALUE_INT32;
        return value;
    }
    static Val Int64(int64_t n)
    {
        Val value;
        value.v.v64 = n;
        value.v.kind = VALUE_INT64;
        return value;
    }
    static Val Bool(bool b)
    {
        Val value(b ? 1.0 : 0.0);
        value.v.kind = VALUE_BOOL;
        return value;
    }

    uint32_t Kind() const { return v.kind; }
    bool IsUndefined() const { return v.kind == VALUE_UNDEFINED; }
    double Real() const { return v.real; }
    std::string Text() const { return ValueStringOrEmpty(&v); }

    ScriptValue v;
};

// The value of a temporary, for the length of the full expression.
inline const ScriptValue* P(const Val& value)
{
    return &value.v;
}

// Run-time error reports shown while a capture lives; fatal raises end in the
// game-end path instead of the process exit.
class ReportCapture {
public:
    ReportCapture()
    {
        Reports().clear();
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &Record;
        ErrorHooks.gameEnd = [] {};
        ErrorState.startedByAnotherGame = true;
        RunnerHeadless = false;
    }
    ~ReportCapture()
    {
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
    }
    ReportCapture(const ReportCapture&) = delete;
    ReportCapture& operator=(const ReportCapture&) = delete;

    static std::vector<std::string>& Reports()
    {
        static std::vector<std::string> reports;
        return reports;
    }
    // Reports that hold the text.
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& report : Reports())
            n += report.find(text) != std::string::npos;
        return n;
    }
    static int Missing() { return Count("Data structure with index does not exist."); }
    static void Clear()
    {
        Reports().clear();
        ErrorState.aborting = false;
    }

private:
    static int Record()
    {
        Reports().emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
        ErrorState.aborting = false;
        return 0;
    }
};

// Lines a console writes while the capture lives (0: OutputConsole, 1: DebugConsole).
class ConsoleCapture {
public:
    explicit ConsoleCapture(int selector) : m_selector(selector)
    {
        char path[] = "/tmp/ds_console_XXXXXX";
        const int fd = mkstemp(path);
        if (fd >= 0)
            close(fd);
        m_path = path;
        Console_SetFile(m_selector, m_path);
    }
    ~ConsoleCapture()
    {
        Console_SetFile(m_selector, "");
        std::remove(m_path.c_str());
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

    std::string Text() const
    {
        std::ifstream in(m_path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    int m_selector;
    std::string m_path;
};

// An empty built-in table holding the DS group, the slot tables empty and the
// generator seeded with 0.
class DsTest : public testing::Test {
protected:
    void SetUp() override
    {
        Code_Function_Free();
        DataStructures_Install();
        RegisterDsBuiltins();
        Random_Seed(0);
        Runner.asyncLoadMap = -1;
    }
    void TearDown() override
    {
        DataStructures_Remove();
        Code_Function_Free();
    }

    static Val Call(const char* name, std::vector<Val> arguments = {})
    {
        int32_t index = -1;
        if (!Code_Function_Find(name, &index)) {
            ADD_FAILURE() << name << " is not registered";
            return Val();
        }
        std::vector<ScriptValue*> pointers;
        for (Val& argument : arguments)
            pointers.push_back(&argument.v);
        Val result;
        CallBuiltinByIndex(nullptr, nullptr, &result.v, static_cast<int32_t>(pointers.size()), index,
                           pointers.data());
        return result;
    }
    static double Number(const char* name, std::vector<Val> arguments = {})
    {
        const Val result = Call(name, std::move(arguments));
        EXPECT_EQ(result.Kind(), static_cast<uint32_t>(VALUE_NUMBER)) << name;
        return result.Real();
    }
    static int32_t Handle(const char* create, std::vector<Val> arguments = {})
    {
        return static_cast<int32_t>(Number(create, std::move(arguments)));
    }
};
