// Console objects: printf-style sinks for the engine's diagnostics. The debug
// console appends to the -debugoutput file, the release console to -output; the
// silent console discards what it is given; an error-stream console collects a
// report's text.
#pragma once

#include <cstdint>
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

// Collects everything written to it in one growing memory-manager block; lives
// only while a run-time error report is built.
class TErrStreamConsole final : public tagIConsole {
public:
    TErrStreamConsole();
    ~TErrStreamConsole() override;
    TErrStreamConsole(const TErrStreamConsole&) = delete;
    TErrStreamConsole& operator=(const TErrStreamConsole&) = delete;

    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)));
    const char* Text() const { return m_text; }
    int32_t Capacity() const { return m_capacity; }

private:
    int32_t m_capacity;
    int32_t m_length;
    char* m_text;
};

// Sees every line the file consoles write (the debugger link's capture).
extern void (*Console_CaptureHook)(const char* text);

extern tagIConsole* const DebugConsole;
extern tagIConsole* const OutputConsole;
extern tagIConsole* const SilentConsole;

// The file a console appends to: selector 0 is -output, 1 is -debugoutput; an
// empty path turns the file off.
void Console_SetFile(int fileSelector, const std::string& path);
// The "OutputDebugOn"/"OutputDebugOff" switch: copies console text to standard error,
// which is where a debugger attached to this process reads it.
void Console_SetDebuggerOutput(bool on);
