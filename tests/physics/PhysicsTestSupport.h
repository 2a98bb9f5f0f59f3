// Shared by the physics tests: error reports caught instead of shown.
#pragma once

#include "RunnerHooks.h"
#include "RuntimeError.h"

#include <string>
#include <vector>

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
