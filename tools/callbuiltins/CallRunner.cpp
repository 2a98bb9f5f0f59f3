// Input: [[name, arg...], ...]. Arguments: number -> real, string -> string,
// true/false -> bool, null -> undefined, list -> one-row array, {"int32": n},
// {"int64": "digits"}, {"$": k} -> a copy of call k's result, {"object": {...}} ->
// a plain object with those named properties. ["@frames", n] runs
// n frames of the services that need no room. With a game: ["@with", id, [name,
// arg...]] calls with that instance as self and other; ["@var", id or "global",
// name, index?] reads a variable.
#include "CallRunner.h"

#include "AsyncRequests.h"
#include "JsonConvert.h"
#include "MainLoop.h"
#include "SoundSystem.h"

#include "BuiltinCall.h"
#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "CInstance.h"
#include "CodeConstant.h"
#include "CodeFunction.h"
#include "CodeVariable.h"
#include "CommandLine.h"
#include "FileAreas.h"
#include "DataWiring.h"
#include "GameSave.h"
#include "GlobalVariables.h"
#include "GameHeader.h"
#include "Gamepad.h"
#include "GlobalTables.h"
#include "HighScore.h"
#include "JSObject.h"
#include "JSRuntime.h"
#include "MemoryManager.h"
#include "ObjectAlloc.h"
#include "RefString.h"
#include "RoomFlow.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "RunnerApp.h"
#include "RunnerMain.h"
#include "RunnerModules.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "SDLGamepads.h"
#include "ScratchText.h"
#include "ScriptValue.h"
#include "Timing.h"
#include "ValueString.h"
#include "VariableAccess.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <thread>
#include <vector>

using Json = nlohmann::ordered_json;

namespace {

// The first message raised during the running call.
std::optional<std::string> g_raised;
// Without -game there is no sprite registry: the sprite built-ins are refused
// with a message instead of reaching it.
bool g_gameLoaded = false;
// -reports: lines carry the error reports their calls made.
bool g_reports = false;

bool CatchRaise(const char* message)
{
    if (!g_raised)
        g_raised = message ? message : "";
    return true;
}

void Release(ScriptValue* value)
{
    if (IsReleasingKind(value->kind))
        FreeValuePayload(value);
    SetUndefined(value);
}

struct CallError {
    std::string message;
};

// Builds value (storage that holds nothing) from one JSON argument.
void ToValue(const Json& arg, ScriptValue* value, const std::vector<ScriptValue>& results, size_t callIndex)
{
    SetUndefined(value);
    if (arg.is_number()) {
        SetReal(value, arg.get<double>());
    } else if (arg.is_string()) {
        MakeStringValue(value, arg.get<std::string>().c_str());
    } else if (arg.is_boolean()) {
        value->real = arg.get<bool>() ? 1.0 : 0.0;
        value->kind = VALUE_BOOL;
    } else if (arg.is_null()) {
    } else if (arg.is_array()) {
        value->kind = VALUE_ARRAY;
        value->arr = CreateRefArray(value);
        int32_t i = 0;
        for (const Json& element : arg) {
            ScriptValue item;
            ToValue(element, &item, results, callIndex);
            ArraySetValue(value, &item, i++);
            Release(&item);
        }
    } else if (arg.is_object() && arg.size() == 1 && arg.contains("int32") && arg["int32"].is_number()) {
        value->v64 = 0;
        value->v32 = static_cast<int32_t>(arg["int32"].get<int64_t>());
        value->kind = VALUE_INT32;
    } else if (arg.is_object() && arg.size() == 1 && arg.contains("int64") && arg["int64"].is_string()) {
        const std::string digits = arg["int64"].get<std::string>();
        char* end = nullptr;
        value->v64 = std::strtoll(digits.c_str(), &end, 10);
        if (digits.empty() || *end)
            throw CallError{"int64 argument is not a decimal integer: " + digits};
        value->kind = VALUE_INT64;
    } else if (arg.is_object() && arg.size() == 1 && arg.contains("$") && arg["$"].is_number_integer()) {
        const int64_t k = arg["$"].get<int64_t>();
        if (k < 0 || static_cast<size_t>(k) >= callIndex)
            throw CallError{"no earlier call " + std::to_string(k)};
        CopyValue(value, &results[static_cast<size_t>(k)]);
    } else if (arg.is_object() && arg.size() == 1 && arg.contains("object") && arg["object"].is_object()) {
        JS_NewObjectValue(value);
        for (const auto& [name, member] : arg["object"].items()) {
            ScriptValue item;
            try {
                ToValue(member, &item, results, callIndex);
            } catch (...) {
                Release(&item);
                throw;
            }
            item.flags = (item.flags & ~kAttrMask) | kAttrAll;
            JS_Object_DefineOwn(value->obj, name.c_str(), &item, false);
            Release(&item);
        }
    } else {
        throw CallError{"unknown argument form " + arg.dump()};
    }
}

std::string HexBytes(const char* text)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        out += digits[*p >> 4];
        out += digits[*p & 15];
    }
    return out;
}

Json RealJson(double real)
{
    if (std::isnan(real))
        return "NaN";
    if (std::isinf(real))
        return real > 0 ? "Infinity" : "-Infinity";
    // Whole numbers print without a fraction; -0 keeps its sign.
    if (real == std::trunc(real) && std::fabs(real) < 9007199254740992.0 && !(real == 0 && std::signbit(real)))
        return static_cast<int64_t>(real);
    return real;
}

// {"kind": K, "value": V} (plus "bytes" for strings) into object.
void DescribeValue(const ScriptValue* value, Json& object)
{
    object["kind"] = ValueKindName(value);
    switch (ValueKindOf(value)) {
    case VALUE_NUMBER:
        object["value"] = RealJson(value->real);
        break;
    case VALUE_STRING: {
        const char* text = ValueStringOrEmpty(value);
        object["value"] = text;
        object["bytes"] = HexBytes(text);
        break;
    }
    case VALUE_BOOL:
        object["value"] = value->real != 0.0;
        break;
    case VALUE_INT32:
        object["value"] = value->v32;
        break;
    case VALUE_INT64:
        object["value"] = std::to_string(value->v64);
        break;
    case VALUE_PTR: {
        char text[32];
        std::snprintf(text, sizeof text, "0x%" PRIxPTR, reinterpret_cast<uintptr_t>(value->ptr));
        object["value"] = text;
        break;
    }
    case VALUE_ARRAY: {
        Json rows = Json::array();
        if (const RefArray* array = value->arr) {
            for (int32_t r = 0; r < array->rowCount; ++r) {
                Json row = Json::array();
                for (int32_t i = 0; i < array->rows[r].length; ++i) {
                    Json element = Json::object();
                    DescribeValue(&array->rows[r].elements[i], element);
                    row.push_back(element);
                }
                rows.push_back(row);
            }
        }
        object["value"] = rows;
        break;
    }
    case VALUE_OBJECT: {
        char* text = ValueToAllocatedString(value);
        object["value"] = text;
        MEM_FREE(text);
        break;
    }
    default:
        object["value"] = nullptr;
        break;
    }
}

void PrintLine(FILE* out, const Json& line)
{
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace);
    std::fprintf(out, "%s\n", text.c_str());
    std::fflush(out);
}

constexpr int32_t kGlobalSlots = 16;

void StartEngine(const CallRunnerOptions& options)
{
    MarkMainThread();
    InstallOutOfMemoryHandler();
    MemoryManager_CreateMutex();
    Timing_Init();
    GlobalTables_Init();
    Runner_ResetState();
    // Without a window, dialogs that need one write their texts to standard error.
    RunnerHeadless = !options.dialogs;
    // The script mode runs as a game whose header sets the collector flag.
    GameHeader.collectorEnabled = options.script;
    RunnerModules_Install();
    SDLGamepads_Install();
    Code_Constant_AddBuiltins();
    InitBuiltinVariables();
    RegisterCameraGroup();
    InitKZLFunctions();
    // The pad slots as the runner makes them with its window.
    Shell.noDirectInput = options.noDirectInput;
    DInput_CreatePadPool();
    DInput_Init();
    if (options.script) {
        GameData_MakeGlobalObject();
        JS_InitRuntime();
    } else {
        // Globals set by name (variable_global_set) need a global object with slots.
        g_GlobalObject = AllocObjectBase(kGlobalSlots, VALUE_UNSET, false);
    }
    if (!options.uncaught)
        ErrorHooks.raiseHandler = CatchRaise;
}

// The runner's own start-up on a game file: load, prepare (resources, sounds and
// the sound system); no room starts. Stopped with RunnerApp_Stop.
bool StartWithGame(const CallRunnerOptions& options, const std::function<void()>& setAreas)
{
    std::vector<std::string> line = {"callbuiltins", "-game", options.game, "-headless"};
    if (options.noAudio)
        line.push_back("-noaudio");
    if (options.noDirectInput)
        line.push_back("-nodirectinput");
    std::vector<char*> argv;
    for (std::string& word : line)
        argv.push_back(word.data());
    if (!RunnerApp_Start(static_cast<int>(argv.size()), argv.data(), nullptr)) {
        RunnerApp_Stop();
        std::fprintf(stderr, "callbuiltins: cannot load %s\n", options.game.c_str());
        return false;
    }
    if (!g_GlobalObject)
        g_GlobalObject = AllocObjectBase(kGlobalSlots, VALUE_UNSET, false);
    // The start-up read the high scores from the game's own save area: the run
    // sees those of the tool's save area, as the runner sees its own.
    setAreas();
    HighScore_Clear();
    HighScore_Load();
    // The run starts as -headless starts it: the first room is made with its
    // instances and the run stops before its Room Start.
    if (Room_First() >= 0)
        Run_Start();
    // Only the start was headless: with -dialogs the calls run as a windowed run's.
    RunnerHeadless = !options.dialogs;
    // The game's header decides whether the script runtime runs: its load started
    // it when the collector flag is set, and a game without has none.
    if (!options.uncaught)
        ErrorHooks.raiseHandler = CatchRaise;
    return true;
}

void StopEngine()
{
    ErrorHooks.raiseHandler = nullptr;
    // The program's finalisers: open files are written back, buffers freed.
    ShutdownRunner();
    Gamepads_Shutdown();
    SDLGamepads_Remove();
    RunnerModules_Remove();
    ScratchText_Free();
    Runner_Cleanup();
    GlobalTables_Free();
}

// Runs call k; its result lands in results[k].
void RunCall(const Json& call, size_t k, CInstance* self, std::vector<ScriptValue>& results, FILE* out)
{
    Json line;
    line["call"] = k;
    // The script-visible flag stays set once any call set it.
    const bool occurredBefore = ErrorState.errorOccurred;
    ErrorState.errorOccurred = false;
    std::vector<ScriptValue> args;
    try {
        if (!call.is_array() || call.empty() || !call[0].is_string())
            throw CallError{"a call is [name, arg...]"};
        const std::string name = call[0].get<std::string>();
        int32_t id = -1;
        if (!Code_Function_Find(name.c_str(), &id) || id < 0 || id >= Code_Function_Count())
            throw CallError{"unknown built-in function " + name};
        if (!g_gameLoaded && name.rfind("sprite_", 0) == 0)
            throw CallError{name + " needs a loaded game's sprites: run callbuiltins with -game FILE"};
        args.reserve(call.size() - 1);
        for (size_t i = 1; i < call.size(); ++i) {
            args.emplace_back();
            try {
                ToValue(call[i], &args.back(), results, k);
            } catch (...) {
                Release(&args.back());
                throw;
            }
        }
        std::vector<ScriptValue*> pointers;
        for (ScriptValue& arg : args)
            pointers.push_back(&arg);
        g_raised.reset();
        CallBuiltinByIndex(self, self, &results[k], static_cast<int32_t>(args.size()), id, pointers.data());
        if (g_raised)
            throw CallError{*g_raised};
        DescribeValue(&results[k], line);
    } catch (const CallError& error) {
        line = Json{{"call", k}, {"error", error.message}};
    }
    if (g_reports && ErrorState.errorOccurred) {
        const RefString* report = ErrorState.lastError;
        line["report"] = report && report->text ? report->text : "";
    }
    ErrorState.errorOccurred = ErrorState.errorOccurred || occurredBefore;
    for (ScriptValue& arg : args)
        Release(&arg);
    ScratchText_Reset();
    PrintLine(out, line);
}

// Whole numbers print without a fraction, as results do.
void WholeNumbers(Json& json)
{
    if (json.is_number_float())
        json = RealJson(json.get<double>());
    else if (json.is_structured())
        for (Json& item : json)
            WholeNumbers(item);
}

// A map as JSON through the engine's own encoder (nested maps and lists by
// their marks).
Json DsMapJson(int32_t handle)
{
    char* text = nullptr;
    EncodeDsMapAsJSON(handle, &text);
    Json map = text ? Json::parse(text, nullptr, false) : Json(nullptr);
    MEM_FREE(text);
    if (map.is_discarded())
        return nullptr;
    WholeNumbers(map);
    return map;
}

// Each record's own completion, while a frame delivers it.
std::map<HTTP_REQ_CONTEXT*, AsyncCompletionFn> g_completions;
FILE* g_eventOut = nullptr;

int32_t PrintingCompletion(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad)
{
    const auto found = g_completions.find(record);
    if (found == g_completions.end())
        return -1;
    const int32_t subtype = found->second(record, userData, asyncLoad);
    g_completions.erase(found);
    if (subtype >= 60) {
        Json line;
        line["event"] = Json::array({7, subtype});
        line["async_load"] = *asyncLoad >= 0 ? DsMapJson(*asyncLoad) : Json(nullptr);
        PrintLine(g_eventOut, line);
    }
    return subtype;
}

// One frame: the network service, the asynchronous event pump, printing each
// event it delivers, then the sound tick.
void RunFrame(FILE* out)
{
    // A loaded game's step begins with its queued game load.
    if (g_gameLoaded)
        GameSave_ProcessQueuedLoad();
    g_eventOut = out;
    if (StepStages.networkService)
        StepStages.networkService();
    {
        MutexHold http(HttpMutex());
        for (HTTP_REQ_CONTEXT* record = AsyncRequestHead; record; record = record->next) {
            if (record->completion && record->completion != PrintingCompletion) {
                g_completions[record] = record->completion;
                record->completion = PrintingCompletion;
            }
        }
    }
    AsyncEventPump();
    SoundTick();
    std::this_thread::sleep_for(std::chrono::microseconds(1000000 / 60));
}

void RunFrames(const Json& call, size_t k, FILE* out)
{
    if (call.size() != 2 || !call[1].is_number_integer() || call[1].get<int64_t>() < 0) {
        PrintLine(out, Json{{"call", k}, {"error", "a frames call is [\"@frames\", n]"}});
        return;
    }
    const int64_t frames = call[1].get<int64_t>();
    CallRunner_RunFrames(frames, out);
    PrintLine(out, Json{{"call", k}, {"frames", frames}});
}

CInstance* InstanceOf(const Json& id)
{
    if (!id.is_number_integer())
        throw CallError{"an instance id is a whole number"};
    CInstance* instance = GetInstanceById(static_cast<int32_t>(id.get<int64_t>()));
    if (!instance)
        throw CallError{"no instance " + id.dump()};
    return instance;
}

// ["@with", id, [name, arg...]]: the call with that instance as self and other.
void RunWith(const Json& call, size_t k, std::vector<ScriptValue>& results, FILE* out)
{
    try {
        if (!g_gameLoaded)
            throw CallError{"@with needs a loaded game: run callbuiltins with -game FILE"};
        if (call.size() != 3 || !call[2].is_array())
            throw CallError{"a with call is [\"@with\", id, [name, arg...]]"};
        RunCall(call[2], k, InstanceOf(call[1]), results, out);
    } catch (const CallError& error) {
        PrintLine(out, Json{{"call", k}, {"error", error.message}});
    }
}

// Reads variable name of object (an instance or the global object) into out;
// false when the object has no such variable.
bool ReadVariable(QZObjectBase* object, bool global, const std::string& name, int32_t index, ScriptValue* out)
{
    const int32_t builtin = FindBuiltinVariable(name.c_str());
    auto* instance = reinterpret_cast<CInstance*>(object);
    if (builtin >= 0)
        return GetVariableDirect(instance, builtin, index, out);
    const int32_t slot = object ? Code_Variable_FindSlot(object, name.c_str()) : -1;
    if (slot < 0)
        return false;
    if (global)
        return GetGlobalVariable(slot + kVariableSlotIdBase, index, out);
    return GetVariableDirect(instance, slot + kVariableSlotIdBase, index, out);
}

// ["@var", id or "global", name, index?]: the variable's value, as a call result.
void RunVar(const Json& call, size_t k, std::vector<ScriptValue>& results, FILE* out)
{
    Json line;
    line["call"] = k;
    try {
        if (!g_gameLoaded)
            throw CallError{"@var needs a loaded game: run callbuiltins with -game FILE"};
        if (call.size() < 3 || call.size() > 4 || !call[2].is_string() || (call.size() == 4 && !call[3].is_number_integer()))
            throw CallError{"a variable read is [\"@var\", id or \"global\", name, index?]"};
        const bool global = call[1] == "global";
        QZObjectBase* object = global ? g_GlobalObject : InstanceOf(call[1]);
        const int32_t index = call.size() == 4 ? static_cast<int32_t>(call[3].get<int64_t>()) : kNoArrayIndex;
        const std::string name = call[2].get<std::string>();
        g_raised.reset();
        if (!ReadVariable(object, global, name, index, &results[k]))
            throw CallError{"no variable " + name};
        if (g_raised)
            throw CallError{*g_raised};
        DescribeValue(&results[k], line);
    } catch (const CallError& error) {
        line = Json{{"call", k}, {"error", error.message}};
    }
    ScratchText_Reset();
    PrintLine(out, line);
}

} // namespace

bool CallRunner_Start(const CallRunnerOptions& options)
{
    const bool withGame = !options.game.empty();
    g_gameLoaded = withGame;
    const auto setAreas = [&] {
        if (!withGame || !options.bundle.empty()) {
            const std::string bundle = FileAreas_FullPath(options.bundle.empty() ? "." : options.bundle.c_str());
            FileAreas_SetGameDirectory(bundle.c_str());
            FileAreas_SetWorkingDirectory(bundle.c_str());
        }
        FileAreas_SetSavePrePend(FileAreas_FullPath(options.save.c_str()).c_str());
    };
    if (withGame) {
        if (!StartWithGame(options, setAreas))
            return false;
    } else {
        // The start-up reads files too ("gamecontrollerdb.txt"): the areas are set
        // before it, and again after it in case a module's install reset them.
        setAreas();
        StartEngine(options);
    }
    setAreas();
    return true;
}

void CallRunner_Stop(const CallRunnerOptions& options)
{
    if (!options.game.empty()) {
        ErrorHooks.raiseHandler = nullptr;
        RoomFlow_FreeRooms();
        CarriedInstances_Free();
        RunnerApp_Stop();
    } else {
        StopEngine();
    }
}

void CallRunner_RunFrames(int64_t frames, FILE* out)
{
    for (int64_t i = 0; i < frames; ++i)
        RunFrame(out);
}

std::optional<std::string> CallRunner_TakeRaised()
{
    std::optional<std::string> raised = g_raised;
    g_raised.reset();
    return raised;
}

int RunCalls(const std::string& input, const CallRunnerOptions& options, FILE* out)
{
    Json calls = Json::parse(input, nullptr, false);
    if (calls.is_discarded() || !calls.is_array()) {
        std::fprintf(stderr, "callbuiltins: the input is not a JSON list of calls\n");
        return 2;
    }
    if (!CallRunner_Start(options))
        return 1;
    g_reports = options.reports;
    auto* self = new CInstance(0.0f, 0.0f, Instance_NextId(), -1, false);
    std::vector<ScriptValue> results(calls.size());
    for (ScriptValue& result : results)
        SetUndefined(&result);
    for (size_t k = 0; k < calls.size(); ++k) {
        if (calls[k].is_array() && !calls[k].empty() && calls[k][0] == "@frames")
            RunFrames(calls[k], k, out);
        else if (calls[k].is_array() && !calls[k].empty() && calls[k][0] == "@with")
            RunWith(calls[k], k, results, out);
        else if (calls[k].is_array() && !calls[k].empty() && calls[k][0] == "@var")
            RunVar(calls[k], k, results, out);
        else
            RunCall(calls[k], k, self, results, out);
    }
    for (ScriptValue& result : results)
        Release(&result);
    delete self;
    CallRunner_Stop(options);
    return 0;
}
