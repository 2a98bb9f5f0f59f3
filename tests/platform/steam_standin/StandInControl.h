// What the tests see of the stand-in Steam library: its counters, its knobs and
// the answers it has been told to deliver at the next SteamAPI_RunCallbacks.
// Reached with dlsym("StandIn_Control") on the library the runner opened. Knobs
// needed before that (a failing start, missing interfaces) come from the
// environment: STANDIN_INIT_FAILS=1, STANDIN_NULL_CLIENT=1, STANDIN_NULL_FROM=<n>
// (the n-th lookup and every later one answer null). Every load adds one to the
// environment variable STANDIN_LOADS.
#pragma once

#include "SteamApi.h"

constexpr int kStandInMaxEntries = 160;
constexpr int kStandInMaxBoards = 16;
constexpr int kStandInMaxDeliveries = 32;

struct StandInEntry {
    CSteamID user;
    int32_t rank;
    int32_t score;
    int32_t detailCount;
};

struct StandInItem {
    PublishedFileId_t id;
    uint32_t state;
    char folder[512]; // "": not installed
};

struct StandInDelivery {
    bool callResult;
    int32_t callbackId;     // callback: who hears it
    SteamAPICall_t call;    // call result: the object armed with this handle
    SteamAPICall_t passAs;  // the handle handed to it (another one: a stale answer)
    bool ioFailure;
    alignas(8) unsigned char data[10000];
};

struct StandInControl {
    // Counters.
    int initSafeCalls;
    int runCallbacksCalls;
    int shutdownCalls;
    int lookups;
    char versions[20][64];
    SteamAPIWarningMessageHook_t warningHook;
    int registeredCallbacks;
    int armedCallResults;
    int requestStatsCalls;
    int setCalls;
    int storeCalls;
    int resetCalls;
    int findCalls;
    int findOrCreateCalls;
    int downloadCalls;
    int uploadCalls;
    int lastUploadMethod;
    int lastUploadScore;
    int lastDetailCount;
    int32_t lastDetails[64];
    int lastDownloadKind;
    SteamAPICall_t lastCall; // the handle of the last call made
    // Cloud files: every call in order, as "forget:name write:name:count ...".
    char storageLog[2048];
    int shareCalls;
    int publishCalls;
    char lastPublish[4][128]; // file, preview, title, description
    AppId_t lastPublishApp;
    // Workshop: the last UGC call by name, with its id or handle and its text.
    int ugcCalls;
    char lastUgcCall[64];
    uint64_t lastUgcArg;
    char lastUgcText[2100];
    int64_t lastUgcNumbers[8]; // a query's account, types, apps and page; a tag count
    int releasedQueries;
    int downloadToLocationCalls;
    // Overlay, friends and screenshots: the last call by kind.
    char lastOverlay[1100]; // "dialog:Friends", "web:<url>", "store:<app>", "user:<dialog>:<id>"
    int requestUserInfoCalls;
    bool screenshotsHooked;
    char lastScreenshot[1100]; // "<path> <width>x<height>"
    // Knobs.
    bool loggedOn;
    AppId_t appId;
    bool setsAccepted;
    bool storeAccepted;
    bool resetAccepted;
    bool zeroHandles; // every call fails at once
    bool writeFails;
    bool cloudForAccount;
    bool cloudForApp;
    int32_t quotaTotal;
    int32_t quotaFree;
    // Items Steam knows; the first subscribedCount are subscribed.
    int itemCount;
    int subscribedCount;
    StandInItem items[8];
    int32_t updateStatus;
    bool personaFetching; // Steam does not have the asked name yet
    bool overlayEnabled;
    int unreadableResult; // the query result index that cannot be read; -1 none
    int entryCount;
    StandInEntry entries[kStandInMaxEntries];
    char personaName[256]; // every user's name
    // Boards Steam knows: handle = 1000 + index.
    int boardCount;
    char boards[kStandInMaxBoards][129];
    // Answers waiting for the next SteamAPI_RunCallbacks.
    int deliveryCount;
    StandInDelivery deliveries[kStandInMaxDeliveries];
};

extern "C" {
StandInControl* StandIn_Control();
}
