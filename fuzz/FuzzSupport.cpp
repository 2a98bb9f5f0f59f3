/*
 * Gives a fuzz target a running engine, a private folder and calls of built-ins. Start gets the
 * folder from Area, hands it to the engine as program and save area, then puts back the signal
 * handlers that stood before. Call turns a name into an index and CallIndex does the rest: it
 * converts the arguments, runs the built-in and frees them, leaving only the result to the caller.
 * The folder's path, the options and the known indices are process-wide and unlocked, so calls
 * belong on one thread.
 */
#include "FuzzSupport.h"

#include "BuiltinCall.h"
#include "CallRunner.h"
#include "CodeFunction.h"
#include "RefString.h"
#include "ScratchText.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <unordered_map>
#include <unistd.h>

namespace fuzz {

namespace {

std::string g_area;
bool g_started = false;
CallRunnerOptions g_options;

// At exit the engine shuts down as the tool's does, so that what it holds is freed
// before the leak check.
void Stop()
{
    CallRunner_Stop(g_options);
}

void RemoveArea()
{
    std::error_code ignored;
    std::filesystem::remove_all(g_area, ignored);
}

// A process that crashed, timed out or was killed (libFuzzer's fork mode kills its
// children) never ran its exit handlers; its area is removed by the next process
// that starts. Areas are named fuzz_area_<pid>_XXXXXX so that a live owner's is kept.
void RemoveDeadAreas(const std::filesystem::path& base)
{
    constexpr std::string_view kPrefix = "fuzz_area_";
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(base, error)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, kPrefix.size(), kPrefix) != 0)
            continue;
        char* end = nullptr;
        const long pid = std::strtol(name.c_str() + kPrefix.size(), &end, 10);
        // In fuzz_area_1234_ab12cd the number read is 1234 and end stands on the second
        // underscore. Zero and negative numbers are passed over because kill would take them as
        // process groups.
        if (end == name.c_str() + kPrefix.size() || *end != '_' || pid <= 0)
            continue;
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone proves it
        // gone; a refusal such as EPERM means it lives under another user, so its folder stays.
        if (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)
            continue;
        std::error_code ignored;
        std::filesystem::remove_all(entry.path(), ignored);
    }
}

// Built-ins by name, looked up once: a lookup walks the whole table, and a target
// calling thousands of built-ins per input spent most of its time there.
int32_t FindFunction(const char* name)
{
    static std::unordered_map<std::string, int32_t> known;
    const auto found = known.find(name);
    if (found != known.end())
        return found->second;
    int32_t index = -1;
    if (!Code_Function_Find(name, &index)) {
        std::fprintf(stderr, "fuzz: no built-in %s\n", name);
        std::abort();
    }
    known.emplace(name, index);
    return index;
}

} // namespace

CrashHandlers::CrashHandlers() : m_terminate(std::get_terminate())
{
    // A null new action makes sigaction only report the current one, so nothing changes here.
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], nullptr, &m_actions[i]);
    sigaltstack(nullptr, &m_stack);
}

void CrashHandlers::PutBack() const
{
    // The stack goes back before the handlers, so that one that runs on it finds it in place as
    // soon as it is installed.
    sigaltstack(&m_stack, nullptr);
    for (size_t i = 0; i < std::size(kSignals); ++i)
        sigaction(kSignals[i], &m_actions[i], nullptr);
    std::set_terminate(m_terminate);
}

void Start(const char* game)
{
    if (g_started)
        return;
    g_started = true;
    CallRunnerOptions& options = g_options;
    options.bundle = Area();
    options.save = Area();
    options.noAudio = true;
    if (game)
        options.game = std::string(FUZZ_FIXTURES) + "/" + game + ".win";
    // Must be made before CallRunner_Start, or it would record the engine's own handlers instead
    // of the earlier ones.
    const CrashHandlers before;
    if (!CallRunner_Start(options)) {
        std::fprintf(stderr, "fuzz: the engine did not start on %s\n", options.game.c_str());
        std::abort();
    }
    before.PutBack();
    // Exit handlers run in reverse order. Area registered RemoveArea earlier, so the engine stops
    // while its folder still exists.
    std::atexit(Stop);
}

const std::string& Area()
{
    if (g_area.empty()) {
        // Windowless, silent: the null device and SDL's dummy drivers.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const char* base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
        RemoveDeadAreas(base);
        // mkdtemp overwrites the six X in place, so pattern holds the real path afterwards.
        std::string pattern = std::string(base) + "/fuzz_area_" + std::to_string(getpid()) + "_XXXXXX";
        if (!mkdtemp(pattern.data())) {
            std::perror("fuzz: mkdtemp");
            std::abort();
        }
        g_area = pattern + "/";
        std::atexit(RemoveArea);
    }
    return g_area;
}

void WriteFile(const char* name, const uint8_t* data, size_t size)
{
    std::ofstream out(Area() + name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

ScriptValue Call(const char* name, const std::vector<Arg>& args)
{
    return CallIndex(FindFunction(name), args);
}

ScriptValue CallIndex(int32_t index, const std::vector<Arg>& args, CInstance* self)
{
    // Sized once and never grown, since pointers keeps the addresses of its elements.
    std::vector<ScriptValue> values(args.size());
    std::vector<ScriptValue*> pointers;
    for (size_t i = 0; i < args.size(); ++i) {
        if (const double* number = std::get_if<double>(&args[i]))
            SetReal(&values[i], *number);
        else
            MakeStringValue(&values[i], std::get<std::string>(args[i]).c_str());
        pointers.push_back(&values[i]);
    }
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(self, self, &result, static_cast<int32_t>(args.size()), index, pointers.data());
    for (ScriptValue& value : values)
        Release(&value);
    (void)CallRunner_TakeRaised();
    ScratchText_Reset();
    return result;
}

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

// Takes over the payload: the caller must not release its own copy as well. A built-in that really
// answers -1 looks the same as one that answers no number.
double NumberOf(ScriptValue result)
{
    const double number = result.kind == VALUE_NUMBER || result.kind == VALUE_BOOL ? result.real
                          : result.kind == VALUE_INT32                             ? result.v32
                          : result.kind == VALUE_INT64                             ? static_cast<double>(result.v64)
                                                                                   : -1;
    Release(&result);
    return number;
}

double CallNumber(const char* name, const std::vector<Arg>& args)
{
    return NumberOf(Call(name, args));
}

} // namespace fuzz
