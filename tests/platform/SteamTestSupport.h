// The fixture of the Steam tests: a scratch program folder the stand-in library
// is copied beside, a fake clock, the stand-in's control block, answers queued
// for its next SteamAPI_RunCallbacks, and the events taken off the request list.
#pragma once

#include "lib/FileAreaTestSupport.h"

#include "SteamLibrary.h"
#include "steam_standin/StandInControl.h"

#include "AsyncRequests.h"
#include "BufferTable.h"
#include "CDS_List.h"
#include "CDS_Map.h"
#include "DataStructures.h"
#include "DsEventMaps.h"
#include "DsSlots.h"
#include "MainLoop.h"
#include "GameHeader.h"
#include "Steam.h"
#include "SteamCallbacks.h"
#include "SteamLeaderboards.h"
#include "SteamLoader.h"
#include "SteamUserStats.h"
#include "Timing.h"
#include "WorldHooks.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace steamtest {

// Ends in a slash, so file names are appended to it directly. It sits at namespace scope because
// the directory hook set in SetUp is a lambda without captures that hands out this string's
// buffer.
inline std::string ProgramFolder;
// Counts in microseconds and runs on from one test to the next, because SetUp does not reset it.
inline int64_t FakeNow = 0;

inline int64_t FakeClockNow()
{
    // Each reading moves time on by 1 ms, so a loop that polls the clock for a deadline ends
    // without sleeping: from 0 the readings are 1000, 2000, 3000.
    return FakeNow += 1000;
}

inline void FakeClockWait(int64_t ms)
{
    FakeNow += ms * 1000;
}

inline const TimingClock kFakeClock{&FakeClockNow, &FakeClockWait};

inline int Loads()
{
    const char* loads = std::getenv("STANDIN_LOADS");
    return loads ? std::atoi(loads) : 0;
}

// One event taken off the request list: its subtype and its map as texts
// (strings quoted, int64 values as "i64:<n>", numbers bare, a nested list as
// "[{key=value;...},...]" of its nested maps).
struct Event {
    int32_t id;
    int32_t subtype;
    std::map<std::string, std::string> map;
};

// Declared ahead because ValueText and MapTextsLocked call each other for nested maps.
inline std::map<std::string, std::string> MapTextsLocked(int32_t handle);

// The list mark is tested first, since a marked value holds a handle and not a number to print. A
// list that is not found gives "[]", and an element that is no map gives "{}". The caller holds
// the data structure lock.
inline std::string ValueText(const ScriptValue* value)
{
    if ((value->kind & kValueMarkDsList) != 0) {
        std::string out = "[";
        CDS_List* list = DsList_Lookup(static_cast<int32_t>(value->real));
        for (int32_t i = 0; list && i < list->Size(); ++i) {
            const ScriptValue* element = list->GetValue(i);
            out += i ? ",{" : "{";
            if ((element->kind & kValueMarkDsMap) != 0)
                for (const auto& [key, text] : MapTextsLocked(static_cast<int32_t>(element->real)))
                    out += key + "=" + text + ";";
            out += "}";
        }
        return out + "]";
    }
    if (ValueKindOf(value) == VALUE_STRING)
        return std::string("'") + ValueStringOrEmpty(value) + "'";
    if (ValueKindOf(value) == VALUE_INT64)
        return "i64:" + std::to_string(value->v64);
    char number[32];
    // Ten significant digits print a whole number such as 4000000000 without an exponent.
    std::snprintf(number, sizeof number, "%.10g", value->real);
    return number;
}

inline std::map<std::string, std::string> MapTextsLocked(int32_t handle)
{
    std::map<std::string, std::string> out;
    CDS_Map* map = DsMap_Lookup(handle);
    // A handle that finds no map skips the loop and gives an empty result. The std::map sorts the
    // keys, so comparisons do not depend on the order of the walk.
    for (DsMapPair* pair = map ? map->FindFirst() : nullptr; pair; pair = map->FindNext(&pair->key))
        out[ValueStringOrEmpty(&pair->key)] = ValueText(&pair->value);
    return out;
}

inline std::map<std::string, std::string> MapTexts(int32_t handle)
{
    // One lock covers the whole walk, nested lists and maps included, so the recursion goes
    // through MapTextsLocked and does not lock again.
    DsMutexLock lock;
    return MapTextsLocked(handle);
}

class SteamTest : public libtest::FileAreaTest {
protected:
    void SetUp() override
    {
        FileAreaTest::SetUp();
        RegisterDsBuiltins();
        ProgramFolder = m_root + "/program/";
        mkdir(ProgramFolder.c_str(), 0777);
        WorldHooks.programDirectory = [] { return ProgramFolder.c_str(); };
        m_output = m_root + "/output.log";
        Console_SetFile(0, m_output);
        Timing_SetClock(&kFakeClock);
        // Environment variables outlive a test in the same process, so settings left by an earlier
        // one are cleared before a library is loaded.
        for (const char* knob : {"STANDIN_INIT_FAILS", "STANDIN_NULL_CLIENT", "STANDIN_NULL_FROM"})
            unsetenv(knob);
        SteamLibrary_Install();
        Steam_Install();
        SteamLB_Reset();
    }
    void TearDown() override
    {
        Steam_Remove();
        SteamLibrary_Remove();
        // Closed after Steam and the loader are removed, so the library stays mapped while they
        // shut down.
        if (m_held)
            dlclose(m_held);
        AsyncRequests_FreeAll();
        FreeAllDataStructures();
        Timing_SetClock(nullptr);
        WorldHooks.programDirectory = nullptr;
        SteamAppId = 0;
        Console_SetFile(0, "");
        FileAreaTest::TearDown();
    }

    // Puts a stand-in beside the program (the full one, or the one lacking two exports).
    void PlaceLibrary(const char* folder = STANDIN_FULL_DIR)
    {
        const std::string from = std::string(folder) + "/libsteam_api.so";
        libtest::WriteFile(ProgramFolder + "libsteam_api.so", libtest::ReadFile(from));
    }
    // The stand-in the runner opened, kept open by the test so its counters
    // outlive the runner's unload.
    StandInControl* Control()
    {
        // RTLD_NOLOAD hands back a reference if the library is already loaded and does not load it
        // otherwise, so before Steam_Init this gives null.
        if (!m_held)
            m_held = dlopen((ProgramFolder + "libsteam_api.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (!m_held)
            return nullptr;
        auto control = reinterpret_cast<StandInControl* (*)()>(dlsym(m_held, "StandIn_Control"));
        return control ? control() : nullptr;
    }
    // A started Steam over the full stand-in, statistics received.
    StandInControl* Start(bool statsReady = true)
    {
        PlaceLibrary();
        SteamAppId = 480;
        Steam_Init();
        StandInControl* control = Control();
        EXPECT_TRUE(Steam_IsInitialised()) << TakeLog();
        if (control && statsReady) {
            UserStatsReceived_t received{480, kSteamResultOK, 0};
            Broadcast(received);
            Steam_Process();
        }
        // Drops the log of the start, so a test compares just what its own calls wrote.
        TakeLog();
        return control;
    }
    template <class Struct>
    void Broadcast(const Struct& data)
    {
        // Takes the next slot and clears it, so no field of an earlier delivery remains. The
        // library must be loaded by now, and Struct must be plain bytes that fit in the slot's
        // data.
        StandInDelivery& d = Control()->deliveries[Control()->deliveryCount++];
        d = StandInDelivery{};
        d.callbackId = Struct::kCallbackId;
        std::memcpy(d.data, &data, sizeof data);
    }
    template <class Struct>
    void Answer(SteamAPICall_t call, const Struct& data, bool ioFailure = false, SteamAPICall_t passAs = 0)
    {
        StandInDelivery& d = Control()->deliveries[Control()->deliveryCount++];
        d = StandInDelivery{};
        d.callResult = true;
        d.call = call;
        // Zero stands for the handle of the call itself; a test passes another one to make the two
        // differ.
        d.passAs = passAs ? passAs : call;
        d.ioFailure = ioFailure;
        std::memcpy(d.data, &data, sizeof data);
    }
    // Boards the stand-in knows; handle 1000 + index.
    SteamLeaderboard_t Board(const char* name)
    {
        StandInControl* c = Control();
        std::snprintf(c->boards[c->boardCount], sizeof c->boards[0], "%s", name);
        return 1000 + static_cast<SteamLeaderboard_t>(c->boardCount++);
    }
    // Finds the board: the download or upload that asked goes out.
    void FindAnswered(const char* name)
    {
        Answer(Control()->lastCall, LeaderboardFindResult_t{Board(name), 1});
        Steam_Process();
    }
    // The finished records on the request list, oldest first, taken off it.
    std::vector<Event> TakeEvents()
    {
        std::vector<Event> events;
        MutexHold http(HttpMutex());
        HTTP_REQ_CONTEXT* previous = nullptr;
        for (HTTP_REQ_CONTEXT* record = AsyncRequestHead; record;) {
            HTTP_REQ_CONTEXT* next = record->next;
            if (record->status.load() != kAsyncStatusFinished) {
                // An unfinished record stays linked and becomes the one whose next is patched when
                // a later record is taken out.
                previous = record;
                record = next;
                continue;
            }
            (previous ? previous->next : AsyncRequestHead) = next;
            int32_t map = -1;
            // Without a completion the map stays -1 and nothing is destroyed. With one, the texts
            // are copied before the map goes, and cleanup runs while the record still exists.
            const int32_t subtype = record->completion ? record->completion(record, record->userData, &map) : 0;
            events.push_back({record->id, subtype, MapTexts(map)});
            if (map >= 0)
                DsMap_Destroy(map);
            if (record->cleanup)
                record->cleanup(record);
            delete record;
            record = next;
        }
        // Ids rise with each request, so sorting by id gives the order of asking, whatever the
        // order of the list.
        std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.id < b.id; });
        return events;
    }
    std::string Output() { return libtest::ReadFile(m_output); }

    void* m_held = nullptr;
    std::string m_output;
};

} // namespace steamtest
