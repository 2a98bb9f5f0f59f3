// The timeline_* built-ins: add and delete time lines, add and clear their
// script moments. Only timeline_delete reports a missing time line.
#include "ArgGetters.h"
#include "CTimeLine.h"
#include "ResourceBuiltins.h"
#include "ScriptValue.h"
#include "TimeLineRegistry.h"

namespace {

// Puts the time-line registry within reach of scripts. Each handler converts its arguments, finds
// the time line by the index in argument 0 and passes the work to the registry or to the CTimeLine
// itself. A missing time line comes back from this helper as null, and each caller has to test for
// it. The table at the end ties script names to handlers, and Resource_RegisterTimeLines hands it
// over.
CTimeLine* TimeLineArg(const ScriptValue* args)
{
    return TimeLine_Data(ArgAsInt32(args, 0));
}

void F_TimeLineName(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnText(result, TimeLine_Name(ArgAsInt32(args, 0)));
}

void F_TimeLineExists(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    Resource_ReturnTruth(result, TimeLine_Exists(ArgAsInt32(args, 0)));
}

void F_TimeLineAdd(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    Resource_ReturnNumber(result, TimeLine_Add());
}

// The index is tested first so that a missing time line can be reported and answered with 0. After
// a successful delete the later time lines sit one index lower, so indices a script has kept may
// name another one.
void F_TimeLineDelete(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const int32_t index = ArgAsInt32(args, 0);
    if (!TimeLine_Data(index)) {
        ReportResourceError("Trying to delete non-existing timeline.");
        Resource_ReturnNumber(result, 0.0);
        return;
    }
    Resource_ReturnTruth(result, TimeLine_Delete(index));
}

// Does nothing for a missing time line, and leaves the result as it was in both cases.
void F_TimeLineClear(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    if (CTimeLine* timeLine = TimeLineArg(args))
        timeLine->Clear();
}

void F_TimeLineMomentAddScript(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CTimeLine* timeLine = TimeLineArg(args);
    const int32_t time = ArgAsInt32(args, 1);
    const int32_t script = ArgAsInt32(args, 2);
    if (!timeLine)
        return;
    // A negative answer means that there is no moment at this time yet. An existing one has its
    // script replaced, so adding script 7 and then script 9 at time 30 leaves one moment that runs
    // 9.
    if (timeLine->FindMoment(time) < 0)
        timeLine->AddScriptMoment(time, script);
    else
        timeLine->SetScriptMoment(time, script);
}

void F_TimeLineMomentClear(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    CTimeLine* timeLine = TimeLineArg(args);
    const int32_t time = ArgAsInt32(args, 1);
    if (timeLine)
        timeLine->DeleteMoment(time);
}

// Writes a debug line and changes no time line; its arguments are not looked at.
void F_TimeLineMomentAdd(ScriptValue*, CInstance*, CInstance*, int32_t, ScriptValue*)
{
    ResourceDebugLine("timeline_moment_add :: deprecated function\n");
}

void F_TimeLineSize(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CTimeLine* timeLine = TimeLineArg(args);
    // Answers -1 for a missing time line, which a script can tell from 0 for an empty one.
    Resource_ReturnNumber(result, timeLine ? timeLine->GetMomentCount() : -1);
}

void F_TimeLineMaxMoment(ScriptValue* result, CInstance*, CInstance*, int32_t, ScriptValue* args)
{
    const CTimeLine* timeLine = TimeLineArg(args);
    if (!timeLine) {
        Resource_ReturnNumber(result, -1.0);
        return;
    }
    const int32_t count = timeLine->GetMomentCount();
    // Takes the time of the last moment as the largest, which relies on the moments being kept in
    // time order. With moments at 0, 10 and 45 the answer is 45. An empty time line answers 0, the
    // same as one whose last moment is at 0.
    Resource_ReturnNumber(result, count > 0 ? timeLine->GetTime(count - 1) : 0);
}

// Two names, timeline_name and timeline_get_name, share one handler, so a change to it shows under
// both.
constexpr ResourceBuiltinRow kTimeLineRows[] = {
    {"timeline_name", F_TimeLineName, 1, RowFormat::Always},
    {"timeline_exists", F_TimeLineExists, 1, RowFormat::Always},
    {"timeline_get_name", F_TimeLineName, 1, RowFormat::Always},
    {"timeline_add", F_TimeLineAdd, 0, RowFormat::Always},
    {"timeline_delete", F_TimeLineDelete, 1, RowFormat::Always},
    {"timeline_moment_clear", F_TimeLineMomentClear, 2, RowFormat::Always},
    {"timeline_clear", F_TimeLineClear, 1, RowFormat::Always},
    {"timeline_moment_add", F_TimeLineMomentAdd, 3, RowFormat::Always},
    {"timeline_moment_add_script", F_TimeLineMomentAddScript, 3, RowFormat::Always},
    {"timeline_size", F_TimeLineSize, 1, RowFormat::Always},
    {"timeline_max_moment", F_TimeLineMaxMoment, 1, RowFormat::Always},
};

} // namespace

void Resource_RegisterTimeLines()
{
    RegisterResourceRows(kTimeLineRows);
}
