// Console objects: printf-style sinks for the engine's diagnostics. The debug
// console appends to the -debugoutput file, the release console to -output; the
// silent console discards what it is given.
#pragma once

#include <string>

class tagIConsole {
public:
    virtual ~tagIConsole() = default;
    virtual bool IsReady(int) { return true; }
    virtual void Output(const char* format, ...) __attribute__((format(printf, 2, 3))) = 0;
};

class TConsole final : public tagIConsole {
public:
    explicit TConsole(int fileSelector) : m_fileSelector(fileSelector) {}
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));

private:
    int m_fileSelector;
};

class DummyConsole final : public tagIConsole {
public:
    void Output(const char*, ...) override {}
};

extern tagIConsole* const DebugConsole;
extern tagIConsole* const OutputConsole;
extern tagIConsole* const SilentConsole;

// The file a console appends to: selector 0 is -output, 1 is -debugoutput; an
// empty path turns the file off.
void Console_SetFile(int fileSelector, const std::string& path);
// The "OutputDebugOn"/"OutputDebugOff" switch: copies console text to standard error,
// which is where a debugger attached to this process reads it.
void Console_SetDebuggerOutput(bool on);
