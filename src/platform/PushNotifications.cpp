// The push-notification group and its pending list.
#include "PushNotifications.h"

#include "BuiltinResults.h"
#include "Console.h"
#include "GameDataLog.h"
#include "LibBuiltins.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// What a local notification would carry to a service that shows it.
struct PushNotification {
    double fireTime = 0.0;
    std::string title;
    std::string message;
    std::string data;
};

// The list owns its records through the unique pointers; within this module only Push_Shutdown
// touches it.
std::vector<std::unique_ptr<PushNotification>> g_pending;

void F_PushLocalNotification(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // This name answers 0 and writes a line, whereas the other five answer -1 silently through
    // F_PushNone.
    ReturnReal(result, 0.0);
    DebugConsole->Output("Push notification functionality not supported on this platform\n");
}

void F_PushNone(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    // One answer serves the queries, the cancel and both badge names, and no argument is read or
    // checked on the way.
    ReturnReal(result, -1.0);
}

const BuiltinTableRow kPushRows[] = {
    {"push_local_notification", F_PushLocalNotification, 4},
    {"push_get_first_local_notification", F_PushNone, 1},
    {"push_get_next_local_notification", F_PushNone, 1},
    {"push_cancel_local_notification", F_PushNone, 1},
    {"push_get_application_badge_number", F_PushNone, 0},
    {"push_set_application_badge_number", F_PushNone, 1},
};

} // namespace

void InitPushFunctions()
{
    GameData_ProgressLog()->Output("InitPushFunctions...");
    RegisterBuiltinTable(kPushRows);
}

void Push_Step() {}

void Push_Shutdown()
{
    // Each record is freed while its slot still exists, then the emptied slots are dropped. A
    // second call finds an empty list and does nothing.
    for (std::unique_ptr<PushNotification>& record : g_pending)
        record.reset();
    g_pending.clear();
}
