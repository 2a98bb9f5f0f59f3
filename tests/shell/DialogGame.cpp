// A test game's compiled code linked into the real runner: its first step opens
// the dialogs a case names, and each dialog event writes async_load as one JSON
// line, with whether the dialogs' answer and password buffers are all zero.
//
// Environment: SHELL_DIALOG_LOG (the line file), SHELL_DIALOG_CASE (string,
// messages, login, tall, question, fatal; create: the query opens in the first
// room's Create event; quit: the game ends at its third step; every: each step
// calls the modal built-ins SHELL_DIALOG_MODAL names, separated by blanks, in turn,
// logging "call N NAME" before and "done N NAME SECONDS" after each, from step
// SHELL_DIALOG_FROM on, 1 by default),
// SHELL_DIALOG_EVENTS (the events after which the game ends; it ends anyway after
// two minutes).
#include "TestGame.h"

#include "CDS_Map.h"
#include "CompiledCode.h"
#include "Dialogs.h"
#include "DsEventMaps.h"
#include "RunnerApp.h"
#include "RunnerState.h"
#include "ScriptValue.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

FILE* g_log = nullptr;
int32_t g_step = 0;
int32_t g_events = 0;

using testgame::Call;

std::string Case()
{
    const char* text = std::getenv("SHELL_DIALOG_CASE");
    return text ? text : "";
}

void Log(const std::string& line)
{
    std::fprintf(g_log, "%s\n", line.c_str());
    std::fflush(g_log);
}

bool AllZero(const char* buffer, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (buffer[i])
            return false;
    return true;
}

std::string Quoted(const char* text)
{
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        if (*p == '"' || *p == '\\')
            out += '\\';
        out += *p;
    }
    return out + "\"";
}

// A built-in given text arguments only.
double CallTexts(const char* name, std::initializer_list<const char*> texts)
{
    int32_t index = -1;
    Code_Function_Find(name, &index);
    std::vector<ScriptValue> args(texts.size());
    std::vector<ScriptValue*> pointers;
    size_t i = 0;
    for (const char* text : texts) {
        MakeStringValue(&args[i], text);
        pointers.push_back(&args[i++]);
    }
    ScriptValue result;
    SetUndefined(&result);
    CallBuiltinByIndex(nullptr, nullptr, &result, static_cast<int32_t>(args.size()), index, pointers.data());
    for (ScriptValue& arg : args)
        FreeValuePayload(&arg);
    const double value = result.kind == VALUE_NUMBER ? result.real : -1;
    FreeValuePayload(&result);
    return value;
}

// The modal built-ins, each with arguments that open its dialog.
void CallModal(const std::string& name)
{
    if (name == "show_message" || name == "show_question")
        CallTexts(name.c_str(), {"Again?"});
    else if (name == "get_string" || name == "get_integer")
        CallTexts(name.c_str(), {"Again?", "1"});
    else if (name == "get_open_filename" || name == "get_save_filename")
        CallTexts(name.c_str(), {"Text|*.txt", "again"});
    else if (name == "get_open_filename_ext" || name == "get_save_filename_ext")
        CallTexts(name.c_str(), {"Text|*.txt", "again", "", "Again?"});
    else if (name == "show_error")
        Call("show_error", {0}, "again");
    else
        Log("unknown modal " + name);
}

void CallModals(int32_t step)
{
    std::istringstream names(std::getenv("SHELL_DIALOG_MODAL") ? std::getenv("SHELL_DIALOG_MODAL") : "");
    std::string name;
    while (names >> name) {
        Log("call " + std::to_string(step) + " " + name);
        const auto start = std::chrono::steady_clock::now();
        CallModal(name);
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        Log("done " + std::to_string(step) + " " + name + " " + std::to_string(took.count()));
    }
}

void DialogStep(CInstance*, CInstance*)
{
    if (!g_log) {
        const char* path = std::getenv("SHELL_DIALOG_LOG");
        g_log = path ? std::fopen(path, "w") : stdout;
    }
    ++g_step;
    const std::string c = Case();
    if (g_step == 2) {
        if (c == "string") {
            Log("request " + std::to_string(static_cast<int>(CallTexts("get_string_async", {"Name?", "Bob"}))));
        } else if (c == "messages") {
            for (const char* text : {"one", "two", "three"}) {
                const int id = static_cast<int>(Call("show_message_async", {}, text));
                Log("request " + std::to_string(id));
            }
        } else if (c == "login") {
            Log("request " + std::to_string(static_cast<int>(CallTexts("get_login_async", {"me", ""}))));
        } else if (c == "tall") {
            Log("request " + std::to_string(static_cast<int>(CallTexts("get_string_async", {"one\ntwo\nthree\nfour", ""}))));
            Log("request " + std::to_string(static_cast<int>(CallTexts("get_string_async", {"Name?", ""}))));
        } else if (c == "question") {
            Log("question " + std::to_string(static_cast<int>(CallTexts("show_question", {"Sure?"}))));
            PendingRoomChange = kRoomChangeEndGame;
        } else if (c == "message") {
            CallTexts("show_message", {"hello"});
            Log("message shown");
            PendingRoomChange = kRoomChangeEndGame;
        } else if (c == "fatal") {
            Log("error");
            Call("show_error", {1}, "boom");
            Log("survived");
        }
    }
    const char* from = std::getenv("SHELL_DIALOG_FROM");
    if (c == "every" && g_step >= (from ? std::atoi(from) : 1))
        CallModals(g_step);
    if (c == "quit" && g_step == 3) {
        Log("played");
        PendingRoomChange = kRoomChangeEndGame;
    }
    if (g_step > 30 * 120)
        PendingRoomChange = kRoomChangeEndGame;
}

// Runs before the game window is first shown.
void DialogCreate(CInstance*, CInstance*)
{
    if (!g_log) {
        const char* path = std::getenv("SHELL_DIALOG_LOG");
        g_log = path ? std::fopen(path, "w") : stdout;
    }
    if (Case() == "create")
        Log("request " + std::to_string(static_cast<int>(CallTexts("get_string_async", {"Name?", "Bob"}))));
}

void DialogEvent(CInstance*, CInstance*)
{
    std::string line = "{";
    CDS_Map* map = DsMap_Lookup(Runner.asyncLoadMap);
    for (DsMapPair* pair = map ? map->FindFirst() : nullptr; pair; pair = map->FindNext(&pair->key)) {
        line += (line.size() > 1 ? ", " : "") + Quoted(pair->key.str->text) + ": ";
        if (pair->value.kind == VALUE_STRING)
            line += Quoted(pair->value.str && pair->value.str->text ? pair->value.str->text : "");
        else
            line += std::to_string(static_cast<long long>(pair->value.real));
    }
    const bool zero = AllZero(DialogAnswer, sizeof DialogAnswer) && AllZero(DialogPassword, sizeof DialogPassword);
    line += std::string(line.size() > 1 ? ", " : "") + "\"buffers_zero\": " + (zero ? "1" : "0") + "}";
    Log(line);
    const char* wanted = std::getenv("SHELL_DIALOG_EVENTS");
    if (++g_events >= (wanted ? std::atoi(wanted) : 1))
        PendingRoomChange = kRoomChangeEndGame;
}

CompiledCodeEntry g_code[] = {
    {"kzl_Object_oDialog_Step_0", {.event = &DialogStep}},
    {"kzl_Object_oDialog_Other_63", {.event = &DialogEvent}},
    {"kzl_Object_oDialog_Create_0", {.event = &DialogCreate}},
};

void FillDescriptor(CompiledCodeDescriptor* descriptor)
{
    testgame::FillDescriptor(descriptor, g_code);
}

} // namespace

int main(int argc, char** argv)
{
    const int code = RunnerApp_Main(argc, argv, &FillDescriptor);
    if (g_log && g_log != stdout)
        std::fclose(g_log);
    return code;
}
