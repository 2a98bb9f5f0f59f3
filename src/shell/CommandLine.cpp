// The tokenizer, the parameter list and the switches.
#include "CommandLine.h"

#include "CodeTable.h"
#include "Console.h"
#include "GameDataHooks.h"
#include "IniFile.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "StartupOptions.h"
#include "Timing.h"
#include "VMRun.h"

#include <cstdlib>
#include <cstring>

// Turns a command line into tokens, keeps them as the parameter list and applies the switches to
// Shell and to globals of other modules. ParseCommandLineText cuts one text while ParseCommandLine
// takes ready tokens; both reset the per-parse settings first, then record the tokens and hand
// them to Parse. ReadWindowsOptions runs afterwards and fills in from the options file, leaving
// alone what a switch has already decided. CommandLine_ResetSettings goes further than a parse and
// restores the start values of everything written here.
ShellSettings Shell;

namespace {

constexpr int32_t kSleepMarginAtStart = 10; // the clock's own until a switch or key sets it

std::vector<std::string> g_parameters;
// Both marks are raised while tokens are collected and reported once, at the end of Parse.
bool g_tooMany = false;
bool g_tooLong = false;

bool IsSeparator(char byte)
{
    // Bytes from 0x80 up are negative as signed char, so they separate too: unquoted text outside
    // ASCII splits a token.
    return static_cast<signed char>(byte) < 33;
}

// A token past the limit is missing from the parameter list only; Parse works on the caller's own
// list and still obeys it.
void AddParameter(const std::string& token)
{
    if (static_cast<int32_t>(g_parameters.size()) < kParameterListSize)
        g_parameters.push_back(token);
    else
        g_tooMany = true;
}

std::string Cut(const std::string& token)
{
    if (token.size() <= kTokenLimit)
        return token;
    g_tooLong = true;
    return token.substr(0, kTokenLimit);
}

// Clears only what each parse must decide anew. Other settings, such as the game file, survive
// until CommandLine_ResetSettings.
void ResetForParse()
{
    RunnerDebugMode = false;
    RunnerDebugFlags = 0;
    DllCallsSuppressed = false;
    Shell.record = false;
    Shell.playback = false;
    Shell.noAudio = false;
    InAWindow = false;
    CodeOldExec = false;
    g_parameters.clear();
    g_tooMany = false;
    g_tooLong = false;
}

// The standard decimal rule: leading blanks, a sign, digits; 0 without digits.
int32_t DecimalOf(const std::string& text)
{
    return static_cast<int32_t>(std::strtol(text.c_str(), nullptr, 10));
}

void LaunchArguments(const std::string& token)
{
    std::string text = token;
    if (!text.empty() && text.back() == '/')
        text.pop_back();
    Shell.launchArguments = text.compare(0, 11, "kzplayer://") == 0 ? text.substr(11) : text.substr(9);
}

void DebugSwitch()
{
    // The switch counts only while no game file is known: "-debug -game x" turns debugging on,
    // "-game x -debug" does not.
    if (!Shell.gameFile.empty())
        return;
    RunnerDebugMode = true;
    // An assignment, so overlay bits set by earlier switches are replaced.
    RunnerDebugFlags = kOverlayFrameRate;
    if (GameLoadHooks.installPhysicsAssertHook)
        GameLoadHooks.installPhysicsAssertHook();
}

void Headless()
{
    RunnerHeadless = true;
    Shell.headlessHandlers = true;
    Shell.headlessExitAtFirstRoom = true;
    Shell.headlessNoDialogs = true;
    Shell.headlessNoSplash = true;
}

// The tokens in order; an argument past the end is empty and not a parameter.
class TokenStream {
public:
    // Keeps a reference, so the token list must outlive the stream.
    explicit TokenStream(const std::vector<std::string>& tokens) : m_tokens(tokens) {}
    bool Next(std::string* token)
    {
        if (m_at >= m_tokens.size())
            return false;
        *token = m_tokens[m_at++];
        return true;
    }
    std::string Argument()
    {
        // Next leaves its target untouched at the end, so a missing argument comes back as the
        // empty string.
        std::string token;
        Next(&token);
        return token;
    }

private:
    const std::vector<std::string>& m_tokens;
    size_t m_at = 0;
};

// False when the token is none of the switches with no argument.
bool PlainSwitch(const std::string& t)
{
    if (t == "-debug")
        DebugSwitch();
    else if (t == "-trace")
        ScriptCallTrace = true;
    else if (t == "-vmtrace")
        Shell.vmTrace = true;
    else if (t == "-vmlisting")
        VMListing = true;
    else if (t == "-ext")
        DllCallsSuppressed = true;
    else if (t == "-noerrors")
        ErrorState.errorsShown = false;
    else if (t == "-oldexec")
        CodeOldExec = true;
    else if (t == "-noaudio")
        Shell.noAudio = true;
    else if (t == "-inawindow")
        InAWindow = true;
    else if (t == "-steam")
        Shell.steam = NativeCallsDisabled = true;
    else if (t == "-software")
        Shell.software = true;
    else if (t == "-intel")
        Shell.intel = Shell.intelSecond = true;
    else if (t == "-audiodebug")
        RunnerDebugFlags |= kOverlayAudio;
    else if (t == "-networkdebug")
        Shell.networkDebug = true;
    else if (t == "-vanillaGFX")
        Shell.vanillaGraphics = true;
    else if (t == "-headless")
        Headless();
    else if (t.compare(0, 9, "kzplayer:") == 0)
        LaunchArguments(t);
    else if (t == "-multivb")
        Shell.vertexBufferMethodFromCommandLine = true, Shell.singleVertexBuffer = false;
    else if (t == "-novb")
        Shell.vertexBufferMethodFromCommandLine = true, Shell.noVertexBuffer = true;
    else if (t == "-compresstextures")
        Shell.compressTextures = true;
    else if (t == "-manualvsync")
        Shell.alternateSyncMethod = true;
    else if (t == "-nodirectinput")
        Shell.noDirectInput = true;
    else
        return false;
    return true;
}

// Takes the token after the switch as its argument whatever it looks like: "-game -debug" names
// "-debug" as the game file. A token that matches nothing, such as the program's path, is passed
// over.
void ArgumentSwitch(const std::string& t, TokenStream& tokens)
{
    if (t == "-game") {
        Shell.gameFile = tokens.Argument();
    } else if (t == "-exit") {
        Shell.exitGameFile = tokens.Argument();
    } else if (t == "-dir") {
        Shell.directory = tokens.Argument();
    } else if (t == "-qzdebugpath") {
        Shell.debugInfoPath = tokens.Argument();
    } else if (t == "-record" || t == "-playback") {
        (t == "-record" ? Shell.record : Shell.playback) = true;
        Shell.recordFile = tokens.Argument();
    } else if (t == "-output") {
        Shell.output = true;
        Shell.outputFile = tokens.Argument();
    } else if (t == "-debugoutput") {
        Shell.debugOutput = true;
        Shell.debugOutputFile = tokens.Argument();
    } else if (t == "-profiledump") {
        Shell.profileDumpFile = tokens.Argument();
        // Consumes a second argument; a missing or non-numeric count becomes 0.
        Shell.profileDumpCount = DecimalOf(tokens.Argument());
    } else if (t == "-debugserver") {
        // Text without digits gives 0 and is refused like any port out of range, which leaves the
        // earlier value standing.
        const int32_t port = DecimalOf(tokens.Argument());
        if (port > 0 && port < 65536)
            Shell.debugServerPort = port;
        else
            OutputConsole->Output("-debugserver: the port must be 1 to 65535; the debugger link stays off\n");
    } else if (t == "-sleepmargin") {
        SleepMargin = DecimalOf(tokens.Argument());
        // Makes ReadWindowsOptions leave the margin alone.
        Shell.sleepMarginFromCommandLine = true;
    }
}

void Parse(const std::vector<std::string>& tokens)
{
    TokenStream stream(tokens);
    for (std::string token; stream.Next(&token);) {
        if (!PlainSwitch(token))
            ArgumentSwitch(token, stream);
    }
    // One line at most is printed; when both limits were hit, the parameter limit is the one
    // named.
    if (g_tooMany || g_tooLong)
        OutputConsole->Output("Command line: %s\n", g_tooMany ? "only the first 100 tokens are kept as parameters"
                                                                : "a token was cut to 4095 bytes");
}

} // namespace

const std::vector<std::string>& CommandLine_Parameters()
{
    return g_parameters;
}

void CommandLine_ResetSettings()
{
    ResetForParse();
    // A fresh object brings back the defaults from the header, so a new field needs nothing more
    // here. Globals outside Shell each need their own line below.
    Shell = ShellSettings{};
    ScriptCallTrace = false;
    VMListing = false;
    ErrorState.errorsShown = true;
    NativeCallsDisabled = false;
    RunnerHeadless = false;
    SleepMargin = kSleepMarginAtStart;
    StartupOrientation = StartupOrientations{};
}

size_t CommandLine_NextToken(const char* text, size_t position, std::string* token, bool* found)
{
    token->clear();
    *found = false;
    if (!text || !text[position])
        return position;
    while (text[position] && IsSeparator(text[position]))
        ++position;
    if (!text[position])
        return position;
    // Quotes may open and close inside a token: a"b c"d gives "ab cd", and "" alone gives an empty
    // token that still counts as found. An unclosed quote runs to the end of the text.
    bool quoted = false;
    for (; text[position] && (quoted || !IsSeparator(text[position])); ++position) {
        if (text[position] == '"')
            quoted = !quoted;
        else
            token->push_back(text[position]);
    }
    *found = true;
    return position;
}

void ParseCommandLineText(const char* text)
{
    ResetForParse();
    std::vector<std::string> tokens;
    std::string token;
    bool found = false;
    for (size_t at = 0; text && text[at];) {
        at = CommandLine_NextToken(text, at, &token, &found);
        // Trailing separators move the position to the end without yielding a token.
        if (found) {
            tokens.push_back(Cut(token));
            AddParameter(tokens.back());
        }
    }
    Parse(tokens);
}

void ParseCommandLine(const std::vector<std::string>& given)
{
    ResetForParse();
    std::vector<std::string> tokens;
    for (const std::string& token : given) {
        tokens.push_back(Cut(token));
        AddParameter(tokens.back());
    }
    Parse(tokens);
}

void ReadWindowsOptions(const IniFile& options)
{
    auto integer = [&options](const char* key) { return DecimalOf(options.ReadString("Windows", key, "0")); };
    // The key's presence is tested separately because 0 is a real choice and also what a missing
    // key reads as.
    if (!Shell.vertexBufferMethodFromCommandLine && options.GetKey("Windows", "VertexBufferMethod")) {
        const int32_t method = integer("VertexBufferMethod");
        // 0 selects the single buffer, 2 none, and 1 clears both fields; other numbers change
        // nothing.
        if (method >= 0 && method <= 2) {
            Shell.singleVertexBuffer = method == 0;
            Shell.noVertexBuffer = method == 2;
        }
    }
    // The file can turn this on but never off again.
    if (!Shell.alternateSyncMethod && integer("AlternateSyncMethod") != 0)
        Shell.alternateSyncMethod = true;
    if (!Shell.sleepMarginFromCommandLine && options.GetKey("Windows", "SleepMargin")) {
        const int32_t margin = integer("SleepMargin");
        SleepMargin = margin < 0 ? 0 : margin;
    }
}
