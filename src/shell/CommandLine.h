// The command line: the tokenizer, the parameter list that games read back, the
// switches and what they set, and the [Windows] keys of "options.ini".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IniFile;

constexpr int32_t kParameterListSize = 100;
constexpr size_t kTokenLimit = 4095; // bytes kept of one token

// Settings the switches set that nothing below the shell reads. A parse resets
// only the fields marked so; the rest keep a first run's switches for the runs a
// game change starts (a new start of the program resets them all).
struct ShellSettings {
    bool vmTrace = false;
    bool record = false;   // reset by each parse
    bool playback = false; // reset by each parse
    std::string recordFile;
    bool noAudio = false;  // reset by each parse
    std::string gameFile;  // empty: none known
    std::string exitGameFile;
    std::string directory;
    std::string debugInfoPath;
    bool steam = false;
    bool software = false;
    bool intel = false;
    bool intelSecond = false;
    bool vanillaGraphics = false;
    bool compressTextures = false;
    bool networkDebug = false;
    int32_t debugServerPort = 0; // -debugserver PORT: the debugger link on 127.0.0.1
    bool output = false;
    std::string outputFile;
    bool debugOutput = false;
    std::string debugOutputFile;
    bool headlessHandlers = false;
    bool headlessExitAtFirstRoom = false;
    bool headlessNoDialogs = false;
    bool headlessNoSplash = false;
    std::string profileDumpFile;
    int32_t profileDumpCount = 0;
    std::string launchArguments;
    bool sleepMarginFromCommandLine = false;
    bool vertexBufferMethodFromCommandLine = false;
    bool singleVertexBuffer = true;
    bool noVertexBuffer = false;
    bool alternateSyncMethod = false;
    bool noDirectInput = false;
};

extern ShellSettings Shell;

// The tokens of the last parse (switch arguments included), at most 100.
const std::vector<std::string>& CommandLine_Parameters();

// The next token of text from position: separators (bytes below 33 as signed
// bytes, so 0x80..0xFF too) end it, double quotes toggle a quoted run and are not
// kept. Answers the position after it; no token when only separators remain.
size_t CommandLine_NextToken(const char* text, size_t position, std::string* token, bool* found);

// Every setting the switches and the options file's runner keys write, back at
// the value a new process has: the program started again in one process begins
// with none of an earlier start's.
void CommandLine_ResetSettings();

// The whole text as the tokenizer cuts it.
void ParseCommandLineText(const char* text);
// Each element one token as given (the program's own path first).
void ParseCommandLine(const std::vector<std::string>& tokens);

// The [Windows] section of "options.ini" (the game load calls it first).
void ReadWindowsOptions(const IniFile& options);
