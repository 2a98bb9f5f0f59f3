// Shared by the physics tests: error reports caught instead of shown.
#pragma once

#include "CodeFunction.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

class CInstance;

// A built-in of numbers called as the game calls it, with self and other the instance
// given; its number, or NaN for any other result. Its argument count must match.
inline double CallPhysicsBuiltin(CInstance* self, const char* name, const std::vector<double>& arguments,
                                 CInstance* other = nullptr)
{
    int32_t id = -1;
    EXPECT_TRUE(Code_Function_Find(name, &id)) << name;
    const char* found = nullptr;
    BuiltinFunction function = nullptr;
    int32_t count = 0;
    Code_Function_GetInfo(id, &found, &function, &count);
    EXPECT_EQ(count, static_cast<int32_t>(arguments.size())) << name;
    std::vector<ScriptValue> args(arguments.size());
    size_t i = 0;
    for (double a : arguments)
        SetReal(&args[i++], a);
    ScriptValue result;
    SetUndefined(&result);
    function(&result, self, other ? other : self, count, args.data());
    return ValueKindOf(&result) == VALUE_NUMBER ? result.real : std::nan("");
}

// Every report made while it lives, fatal or not; nothing ends the process.
class ReportCapture {
public:
    ReportCapture()
    {
        Reports().clear();
        RuntimeError_ResetState();
        ErrorHooks = RuntimeErrorHooks{};
        ErrorHooks.showErrorDialog = &Record;
        ErrorHooks.gameEnd = [] {};
        // A fatal report would silence every later one.
        ErrorHooks.postQuit = [] { ErrorState.aborting = false; };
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
    static int Count(const std::string& text)
    {
        int n = 0;
        for (const std::string& report : Reports())
            n += report.find(text) != std::string::npos;
        return n;
    }

private:
    static int Record()
    {
        Reports().emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
        ErrorState.aborting = false;
        return 0;
    }
};
