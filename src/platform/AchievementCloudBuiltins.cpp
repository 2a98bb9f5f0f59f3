// The achievement and cloud-storage built-ins of the platform group, and the cloud
// results' event. No achievement or cloud service exists on this desktop: the
// built-ins check their arguments and answer, and a cloud request still takes its
// id, so no later request's event carries an id a game is waiting for.
#include "CloudRequests.h"
#include "PlatformGroups.h"

#include "AchievementCache.h"
#include "ArgGetters.h"
#include "BuiltinResults.h"
#include "Console.h"
#include "DsEventMaps.h"
#include "FileAreas.h"
#include "LibBuiltins.h"
#include "MemoryManager.h"
#include "RuntimeError.h"

#include <algorithm>
#include <string>

namespace {

// The platform's achievement and cloud services, which take nothing here.
void PostAchievement(const char*, float) {}
void PostScore(const char*, int32_t) {}
void IncrementAchievement(const char*, float) {}
void CloudSave(const char*, const char*, AsyncCompletionFn, int32_t) {}
void CloudSynchronise(AsyncCompletionFn, int32_t) {}

// achievement_post and its kin: (name, number), exactly. False after the report.
bool NameAndNumber(int32_t argc, ScriptValue* args)
{
    if (argc != 2) {
        ShowRuntimeError("Illegal argument count", false);
        return false;
    }
    if (ValueKindOf(&args[0]) != VALUE_STRING || ValueKindOf(&args[1]) != VALUE_NUMBER) {
        ShowRuntimeError("Illegal argument type", false);
        return false;
    }
    return true;
}

void F_AchievementPost(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    if (NameAndNumber(argc, args) && AchievementCache_Enabled())
        PostAchievement(ArgAsString(args, 0), ArgAsFloat(args, 1));
}

void F_AchievementPostScore(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    if (NameAndNumber(argc, args) && AchievementCache_Enabled())
        PostScore(ArgAsString(args, 0), ArgAsInt32(args, 1));
}

void F_AchievementIncrement(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    if (NameAndNumber(argc, args) && AchievementCache_Enabled())
        IncrementAchievement(ArgAsString(args, 0), ArgAsFloat(args, 1));
}

void F_AchievementAvailable(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ReturnReal(result, AchievementCache_Enabled() ? 1.0 : 0.0);
}

// Two arguments of which at least one is a string. False after the report.
bool CloudArguments(int32_t argc, ScriptValue* args)
{
    if (argc != 2) {
        ShowRuntimeError("Illegal argument count", false);
        return false;
    }
    if (ValueKindOf(&args[0]) != VALUE_STRING && ValueKindOf(&args[1]) != VALUE_STRING) {
        ShowRuntimeError("Illegal argument type", false);
        return false;
    }
    return true;
}

// (file name, description): the file from the save area, else the game's folder.
void F_CloudFileSave(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    if (!CloudArguments(argc, args))
        return;
    const std::string name = ArgAsString(args, 0);
    std::string path;
    if (LoadSave_SaveFileExists(name.c_str()))
        path = FileAreas_SavePath(name.c_str());
    else if (LoadSave_BundleFileExists(name.c_str()))
        path = FileAreas_FindBundleFile(name.c_str());
    if (path.empty()) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name.c_str());
        return;
    }
    uint8_t* data = LoadSave_ReadWholeFile(path.c_str(), nullptr);
    if (!data) {
        DebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path.c_str());
        return;
    }
    const int32_t id = AsyncRequests_TakeId();
    CloudSave(reinterpret_cast<const char*>(data), ArgAsString(args, 1), &CloudFuncAsync, id);
    MEM_FREE(data);
    ReturnReal(result, id);
}

// (data, description).
void F_CloudStringSave(ScriptValue* result, CInstance*, CInstance*, int32_t argc, ScriptValue* args)
{
    ReturnReal(result, 0.0);
    if (!CloudArguments(argc, args))
        return;
    const int32_t id = AsyncRequests_TakeId();
    const std::string description = ArgAsString(args, 1);
    CloudSave(ArgAsString(args, 0), description.c_str(), &CloudFuncAsync, id);
    ReturnReal(result, id);
}

void F_CloudSynchronise(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    const int32_t id = AsyncRequests_TakeId();
    CloudSynchronise(&CloudFuncAsync, id);
    ReturnReal(result, id);
}

const BuiltinTableRow kAchievementCloudRows[] = {
    {"achievement_post", F_AchievementPost, 2},
    {"Qozo_PostAchievement", F_AchievementPost, 2},
    {"achievement_post_score", F_AchievementPostScore, 2},
    {"Qozo_PostScore", F_AchievementPostScore, 2},
    {"achievement_increment", F_AchievementIncrement, 2},
    {"achievement_available", F_AchievementAvailable, 0},
    {"Qozo_AchievementsAvailable", F_AchievementAvailable, 0},
    {"cloud_file_save", F_CloudFileSave, 2},
    {"cloud_string_save", F_CloudStringSave, 2},
    {"cloud_synchronise", F_CloudSynchronise, 0},
};

} // namespace

int32_t CloudFuncAsync(HTTP_REQ_CONTEXT* record, void*, int32_t* asyncLoad)
{
    const auto* cloud = dynamic_cast<const CloudRequest*>(record);
    const int32_t bytesReceived = record->bytesReceived.load();
    const int32_t received = record->buffer ? std::clamp(bytesReceived, 0, record->bufferSize) : 0;
    const int32_t offset = cloud ? std::clamp(cloud->descriptionLength, 0, received) : 0;
    // The lengths only: the payload is the player's data.
    OutputConsole->Output("CloudFuncAsync. nDownloadBufferSize: %d. nDownloadOffset: %d.\n", bytesReceived,
                          cloud ? cloud->descriptionLength : 0);
    const char* bytes = reinterpret_cast<const char*>(record->buffer);
    const std::string description = bytes ? std::string(bytes, static_cast<size_t>(offset)) : std::string();
    const std::string payload =
        bytes ? std::string(bytes + offset, static_cast<size_t>(received - offset)) : std::string();
    const int32_t status = record->httpStatus;
    // The texts end at their first zero byte, as the event's strings do.
    const DsMapTriple triples[] = {
        {"id", static_cast<double>(record->id), nullptr},
        {"errorString", 0.0, status < 0 ? payload.c_str() : nullptr},
        {"resultString", 0.0, status == 0 ? payload.c_str() : nullptr},
        {"status", static_cast<double>(status), nullptr},
        {"description", 0.0, status >= 0 ? description.c_str() : nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(5, triples);
    return kAsyncEventCloud;
}

void Platform_RegisterAchievementsAndCloud()
{
    RegisterBuiltinTable(kAchievementCloudRows);
}
