// Leaderboards: the table of boards by name, the finds and their retries, the
// queue of requests waiting for a find, and the upload and download events.
#include "SteamLeaderboards.h"

#include "Steam.h"
#include "SteamCallbacks.h"

#include "AsyncRequests.h"
#include "Base64.h"
#include "BufferTable.h"
#include "Console.h"
#include "DsEventMaps.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Turns leaderboard requests made by name into Steam calls and reports the outcome through async
// events. Steam wants a board handle, so a request for an unknown board starts a find and waits in
// Queue; OnFindResult stores the handle and ProcessQueue sends what has become ready. Each Steam
// request has its own heap handler, deleted once its outcome is settled. Failed finds are reissued
// only by SteamLB_RetryFinds, which therefore has to be called regularly. Downloads report through
// the HTTP request context carrying their id, uploads through an event map queued directly.
constexpr int32_t kSteamEvent = 69;
constexpr int32_t kMaxDetailBytes = 256;

// A bounded copy: at most 128 characters, always terminated.
void CopyName(char (&out)[kLeaderboardNameMax + 1], const char* name)
{
    std::strncpy(out, name ? name : "", kLeaderboardNameMax);
    // strncpy writes no terminator when the source fills the whole limit.
    out[kLeaderboardNameMax] = '\0';
}

bool SameName(const char* a, const char* b)
{
    // Compares no further than CopyName stores, so an overlong name still matches its shortened
    // copy.
    return std::strncmp(a, b ? b : "", kLeaderboardNameMax) == 0;
}

struct LeaderboardRecord {
    SteamLeaderboard_t handle = 0;
    char name[kLeaderboardNameMax + 1] = {};
    // Until this is set, handle means nothing and requests for the board are queued.
    bool found = false;
    // Set once a find-or-create has been issued, so that a repeated create does not start another.
    bool creating = false;
};

// An upload or a download waiting for its board's handle.
struct QueuedRequest {
    char name[kLeaderboardNameMax + 1] = {};
    bool isUpload = false;
    int32_t kind = 0;
    int32_t score = 0;
    int32_t rangeStart = 0;
    int32_t rangeEnd = 0;
    int32_t requestId = 0; // download: the context that delivers the event
    // For an upload: the number SteamLB_UploadScore returned, repeated in the event so the game
    // can match the two.
    int32_t postId = 0;
    bool force = false;
    std::vector<int32_t> details;
};

std::vector<LeaderboardRecord> Boards;
std::vector<QueuedRequest> Queue; // newest first
// Starts at 1, apart from the -1 that stands for a refused upload. Init and Shutdown leave it
// running; only SteamLB_Reset starts it again.
int32_t NextPostId = 1;

ISteamUserStats* Stats()
{
    return SteamInterfaces ? SteamInterfaces->userStats : nullptr;
}

bool LoggedOn()
{
    ISteamUser* user = SteamInterfaces ? SteamInterfaces->user : nullptr;
    // A true answer also means Stats() is not null, which SendDownload and SendUpload rely on
    // without a check of their own.
    return user && Stats() && user->BLoggedOn();
}

const char* BoardName(SteamLeaderboard_t handle)
{
    const char* name = Stats() ? Stats()->GetLeaderboardName(handle) : nullptr;
    return name ? name : "";
}

// The pointer leads into Boards, so it holds only until a record is added or removed.
LeaderboardRecord* FindRecord(const char* name)
{
    for (LeaderboardRecord& record : Boards)
        if (SameName(record.name, name))
            return &record;
    return nullptr;
}

void RemoveRecord(const char* name)
{
    for (size_t i = 0; i < Boards.size(); ++i) {
        if (SameName(Boards[i].name, name)) {
            // The last record fills the gap, so removal shifts nothing but does not keep the order
            // of the boards.
            Boards[i] = Boards.back();
            Boards.pop_back();
            return;
        }
    }
}

// Ends a download's context; a negative status makes its event report failure.
void FinishDownload(int32_t requestId, int32_t httpStatus)
{
    // OnScoresDownloaded calls this with the same mutex already held, so the lock must be one that
    // its thread can take again.
    MutexHold http(HttpMutex());
    for (HTTP_REQ_CONTEXT* context = AsyncRequestHead; context; context = context->next) {
        if (context->id == requestId) {
            context->httpStatus = httpStatus;
            // Stored last and with release order: a thread that reads the finished status with
            // acquire order also sees httpStatus and the filled buffer.
            context->status.store(kAsyncStatusFinished, std::memory_order_release);
            return;
        }
    }
}

void QueueUploadEvent(const char* name, bool success, bool updated, int32_t postId, int32_t score)
{
    const DsMapTriple triples[] = {
        {"event_type", 0.0, "leaderboard_upload"},
        {"lb_name", 0.0, name},
        {"success", success ? 1.0 : 0.0, nullptr},
        {"updated", updated ? 1.0 : 0.0, nullptr},
        {"post_id", static_cast<double>(postId), nullptr},
        {"score", static_cast<double>(score), nullptr},
    };
    // The count must match the number of rows above.
    CreateAsyncEventWithMap(DsMap_CreateFromTriples(6, triples), kSteamEvent);
}

class CLeaderboardFindHandler;
// Declared ahead because the class calls it, while its body needs the whole class and the queue
// functions further down.
void OnFindResult(CLeaderboardFindHandler* handler, LeaderboardFindResult_t* result, bool ioFailure);

// One find, kept through all its retries. It goes when the board is found, is reported missing or
// runs out of retries, or when its record has vanished.
class CLeaderboardFindHandler final : public SteamRequestHandler {
public:
    CLeaderboardFindHandler(const char* boardName, bool create_, int32_t sort, int32_t display)
        : create(create_), sortMethod(sort), displayType(display)
    {
        // A copy, because the find outlives the caller's string and retries need the name again.
        CopyName(name, boardName);
        Live().push_back(this);
    }
    ~CLeaderboardFindHandler() override
    {
        std::vector<CLeaderboardFindHandler*>& live = Live();
        // Leaves the list on every kind of deletion, DestroyAll included, so SteamLB_RetryFinds
        // never meets a freed handler.
        live.erase(std::remove(live.begin(), live.end(), this), live.end());
    }
    void OnResult(LeaderboardFindResult_t* result, bool ioFailure) { OnFindResult(this, result, ioFailure); }

    // Asks Steam; a call that fails at once is asked again next frame.
    void Issue()
    {
        ISteamUserStats* stats = Stats();
        SteamAPICall_t call = 0;
        // Without the stats interface call stays 0, which is treated like a call that failed at
        // once.
        if (stats)
            call = create ? stats->FindOrCreateLeaderboard(name, sortMethod, displayType) : stats->FindLeaderboard(name);
        // Set cancels any earlier call first, so a handler waits for one answer at most.
        result.Set(call, this, &CLeaderboardFindHandler::OnResult);
        retryPending = call == 0;
    }

    static std::vector<CLeaderboardFindHandler*>& Live()
    {
        static std::vector<CLeaderboardFindHandler*> live;
        return live;
    }

    char name[kLeaderboardNameMax + 1] = {};
    CCallResult<CLeaderboardFindHandler, LeaderboardFindResult_t> result;
    bool create;
    int32_t sortMethod;
    int32_t displayType;
    bool retryPending = false;
    // Counts reissues only; the first Issue is not included.
    int32_t retries = 0;
};

class CLeaderboardDownloadHandler;
void OnScoresDownloaded(CLeaderboardDownloadHandler* handler, LeaderboardScoresDownloaded_t* result, bool ioFailure);

class CLeaderboardDownloadHandler final : public SteamRequestHandler {
public:
    explicit CLeaderboardDownloadHandler(int32_t id) : requestId(id) {}
    void OnResult(LeaderboardScoresDownloaded_t* r, bool ioFailure) { OnScoresDownloaded(this, r, ioFailure); }

    int32_t requestId;
    CCallResult<CLeaderboardDownloadHandler, LeaderboardScoresDownloaded_t> result;
};

class CLeaderboardUploadHandler;
void OnScoreUploaded(CLeaderboardUploadHandler* handler, LeaderboardScoreUploaded_t* result, bool ioFailure);

class CLeaderboardUploadHandler final : public SteamRequestHandler {
public:
    explicit CLeaderboardUploadHandler(int32_t id) : postId(id) {}
    void OnResult(LeaderboardScoreUploaded_t* r, bool ioFailure) { OnScoreUploaded(this, r, ioFailure); }

    int32_t postId;
    CCallResult<CLeaderboardUploadHandler, LeaderboardScoreUploaded_t> result;
};

// Needs a handle that was found and a logged-on user. The handler stays on the heap until
// OnScoresDownloaded or DestroyAll deletes it.
void SendDownload(SteamLeaderboard_t handle, int32_t requestId, int32_t kind, int32_t start, int32_t end)
{
    auto* handler = new CLeaderboardDownloadHandler(requestId);
    const SteamAPICall_t call = Stats()->DownloadLeaderboardEntries(handle, kind, start, end);
    handler->result.Set(call, handler, &CLeaderboardDownloadHandler::OnResult);
    if (call == 0) {
        // No answer will ever come: the game hears of the failure instead of waiting.
        delete handler;
        FinishDownload(requestId, -1);
    }
}

void SendUpload(SteamLeaderboard_t handle, int32_t method, int32_t score, const std::vector<int32_t>& details,
                int32_t postId)
{
    auto* handler = new CLeaderboardUploadHandler(postId);
    // An upload without details passes a null pointer and a count of 0.
    const SteamAPICall_t call = Stats()->UploadLeaderboardScore(handle, method, score,
                                                                details.empty() ? nullptr : details.data(),
                                                                static_cast<int32_t>(details.size()));
    handler->result.Set(call, handler, &CLeaderboardUploadHandler::OnResult);
    if (call == 0) {
        delete handler;
        // The caller already has, or is about to get, its postId, so even an upload that never
        // left is answered, with success 0.
        QueueUploadEvent(BoardName(handle), false, false, postId, score);
    }
}

// Only looks, where Find may also start a search. The handle is left untouched when the answer is
// false.
bool GetKnownHandle(const char* name, SteamLeaderboard_t* handle)
{
    const LeaderboardRecord* record = FindRecord(name);
    if (!record || !record->found)
        return false;
    *handle = record->handle;
    return true;
}

// False means the caller has to queue its request. A board already being searched for also gives
// false, but starts no second find.
bool Find(const char* name, SteamLeaderboard_t* handle)
{
    if (const LeaderboardRecord* record = FindRecord(name)) {
        if (record->found)
            *handle = record->handle;
        return record->found;
    }
    LeaderboardRecord added;
    CopyName(added.name, name);
    // The record goes in before the find is issued: OnFindResult drops an answer whose board has
    // no record.
    Boards.push_back(added);
    (new CLeaderboardFindHandler(name, false, 0, 0))->Issue();
    return false;
}

void FindOrCreate(const char* name, int32_t sortMethod, int32_t displayType)
{
    LeaderboardRecord* record = FindRecord(name);
    // A board known only from a plain find still goes on, since that find would not create it.
    if (record && (record->found || record->creating))
        return;
    if (!record) {
        LeaderboardRecord added;
        CopyName(added.name, name);
        Boards.push_back(added);
        // Taken after push_back, which may move the records to new storage.
        record = &Boards.back();
    }
    record->creating = true;
    (new CLeaderboardFindHandler(name, true, sortMethod, displayType))->Issue();
}

void SendQueued(const QueuedRequest& request, SteamLeaderboard_t handle)
{
    const char* name = BoardName(handle);
    if (request.isUpload) {
        DebugConsole->Output("Sending queued LB post: %s, %d \n", name, request.score);
        SendUpload(handle, request.force ? kLeaderboardForceUpdate : kLeaderboardKeepBest, request.score,
                   request.details, request.postId);
    } else {
        DebugConsole->Output("Sending queued LB get: %s, %d, %d, %d, %d \n", name, request.requestId, request.kind,
                             request.rangeStart, request.rangeEnd);
        SendDownload(handle, request.requestId, request.kind, request.rangeStart, request.rangeEnd);
    }
}

void ProcessQueue()
{
    std::vector<QueuedRequest> waiting;
    std::vector<QueuedRequest> ready;
    for (QueuedRequest& request : Queue) {
        // Sorts by whether the board is known: with only A found, a queue of B2, A2, A1 gives
        // ready A2, A1 and waiting B2. Moving empties the old entries, so Queue is replaced before
        // anything is sent.
        SteamLeaderboard_t handle = 0;
        (GetKnownHandle(request.name, &handle) ? ready : waiting).push_back(std::move(request));
    }
    Queue = std::move(waiting);
    for (const QueuedRequest& request : ready) {
        SteamLeaderboard_t handle = 0;
        // Looked up a second time because the queued request has no field for the handle.
        GetKnownHandle(request.name, &handle);
        SendQueued(request, handle);
    }
}

// The board does not exist: downloads end with status -1, uploads with success 0.
void DropQueued(const char* name)
{
    std::vector<QueuedRequest> dropped;
    std::vector<QueuedRequest> kept;
    for (QueuedRequest& request : Queue)
        (SameName(request.name, name) ? dropped : kept).push_back(std::move(request));
    // The requests to keep are put back before the failures are reported.
    Queue = std::move(kept);
    for (const QueuedRequest& request : dropped) {
        if (request.isUpload)
            QueueUploadEvent(request.name, false, false, request.postId, request.score);
        else
            FinishDownload(request.requestId, -1);
    }
}

void NotFound(CLeaderboardFindHandler* handler)
{
    DebugConsole->Output("Failed to find leaderboard \"%s\"\n", handler->name);
    // The name lives inside the handler, so it is copied out before the delete for the two calls
    // that follow.
    char name[kLeaderboardNameMax + 1];
    CopyName(name, handler->name);
    delete handler;
    DropQueued(name);
    // With the record gone, the next request for this name starts a new find instead of waiting
    // for one that has ended.
    RemoveRecord(name);
}

void OnFindResult(CLeaderboardFindHandler* handler, LeaderboardFindResult_t* result, bool ioFailure)
{
    LeaderboardRecord* record = FindRecord(handler->name);
    // Boards may have been cleared by Init or Shutdown while the find was under way.
    if (!record) {
        DebugConsole->Output("ERROR: failed to find entry for leaderboard: %s\n", handler->name);
        delete handler;
        return;
    }
    if (ioFailure) {
        DebugConsole->Output("IO Error finding leaderboard \"%s\" - retrying\n", handler->name);
        // The handler and its record both stay, and queued requests go on waiting until
        // SteamLB_RetryFinds asks again.
        handler->retryPending = true;
        return;
    }
    if (!result->found) {
        NotFound(handler);
        return;
    }
    DebugConsole->Output("found leaderboard: %s\n", handler->name);
    // The record must be marked as found before ProcessQueue runs, as that is what it goes by when
    // choosing requests to send.
    record->found = true;
    record->handle = result->leaderboard;
    delete handler;
    ProcessQueue();
}

void OnScoresDownloaded(CLeaderboardDownloadHandler* handler, LeaderboardScoresDownloaded_t* result, bool ioFailure)
{
    // The id is saved first because the handler is deleted next. Deleting it inside its own
    // callback works because Run has already cleared m_call and touches no member after the call.
    const int32_t id = handler->requestId;
    delete handler;
    MutexHold http(HttpMutex());
    HTTP_REQ_CONTEXT* context = AsyncRequestHead;
    while (context && context->id != id)
        context = context->next;
    // The whole record is written below, so a smaller buffer is turned away.
    if (!context || context->bufferSize < static_cast<int32_t>(sizeof(LeaderboardDownloadRecord))) {
        DebugConsole->Output("ERROR: failed to identify context for leaderboard download result\n");
        return;
    }
    if (ioFailure) {
        DebugConsole->Output("Download leaderboard scores: IO Failure\n");
        FinishDownload(id, -1);
        return;
    }
    auto* record = reinterpret_cast<LeaderboardDownloadRecord*>(context->buffer);
    std::memset(record, 0, sizeof *record);
    // Entries beyond the record's fixed array are left out.
    record->entryCount = std::clamp(result->entryCount, 0, kLeaderboardMaxEntries);
    record->handle = result->leaderboard;
    CopyName(record->name, BoardName(result->leaderboard));
    DebugConsole->Output("got scores for lb:%s %d entries\n", record->name, record->entryCount);
    for (int32_t i = 0; i < record->entryCount; ++i) {
        Stats()->GetDownloadedLeaderboardEntry(result->entries, i, &record->entries[i], record->details[i].values,
                                               kLeaderboardMaxDetails);
        // An entry may report more details than were asked for, so the count is limited to the
        // values that have room here.
        record->details[i].count = std::clamp(record->entries[i].details, 0, kLeaderboardMaxDetails);
    }
    // Comes after the buffer is complete, since it lets the event be built. Any status from 0 up
    // counts as success there.
    FinishDownload(id, 1);
}

void OnScoreUploaded(CLeaderboardUploadHandler* handler, LeaderboardScoreUploaded_t* result, bool ioFailure)
{
    const char* name = BoardName(result->leaderboard);
    bool success = false;
    bool updated = false;
    if (ioFailure) {
        DebugConsole->Output("IO Error uploading score %d to \"%s\"\n", result->score, name);
    } else if (!result->success) {
        DebugConsole->Output("Failed to upload score %d to \"%s\"\n", result->score, name);
    } else {
        // Success and update differ: a keep-best upload that does not beat the old score gives
        // success 1 and updated 0.
        updated = result->scoreChanged != 0;
        success = true;
        DebugConsole->Output(updated ? "uploaded score %d to lb %s - score was updated\n"
                                     : "uploaded score %d to lb %s - score was not updated\n",
                             result->score, name);
    }
    // Sent on every path, and before the delete because postId belongs to the handler.
    QueueUploadEvent(name, success, updated, handler->postId, result->score);
    delete handler;
}

// JSON string contents: quotes, backslashes and control characters escaped.
void AppendEscaped(std::string& out, const char* text)
{
    for (const char* c = text; *c; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += *c;
        } else if (byte < 0x20) {
            char escaped[16];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            out += escaped;
        } else {
            out += *c;
        }
    }
}

// Builds the JSON by hand; without the friends interface each name is an empty string. The "data"
// field appears only for entries that have details.
std::string EntriesText(const LeaderboardDownloadRecord& record)
{
    ISteamFriends* friends = SteamInterfaces ? SteamInterfaces->friends : nullptr;
    std::string text = "{\n\"entries\": [\n";
    for (int32_t i = 0; i < record.entryCount; ++i) {
        const LeaderboardEntry_t& entry = record.entries[i];
        const char* persona = friends ? friends->GetFriendPersonaName(entry.steamIdUser) : nullptr;
        text += "{ \"name\":\"";
        AppendEscaped(text, persona ? persona : "");
        text += "\" , \"score\":" + std::to_string(entry.score) + " , \"rank\":" + std::to_string(entry.globalRank);
        const int32_t count = record.details[i].count;
        if (count > 0) {
            // Base64 gives four characters for every three bytes begun, plus a terminator: one
            // value is 4 bytes, (4 + 2) / 3 * 4 + 1 = 9.
            std::vector<char> encoded(static_cast<size_t>((count * 4 + 2) / 3 * 4 + 1));
            Base64Encode(record.details[i].values, count * 4, encoded.data());
            text += std::string(", \"data\":\"") + encoded.data() + "\"";
        }
        // JSON allows no comma after the last entry.
        text += i + 1 < record.entryCount ? " },\n" : " }\n";
    }
    return text + "]}";
}

} // namespace

int32_t SteamLB_BuildDownloadEvent(HTTP_REQ_CONTEXT* context, void*, int32_t* asyncLoad)
{
    // Failure shows as the negative status set by FinishDownload. The buffer is then not read, and
    // the event still carries the id so the game can tell which request failed.
    const bool ok = context->httpStatus >= 0 &&
                    context->bufferSize >= static_cast<int32_t>(sizeof(LeaderboardDownloadRecord));
    const auto* record = ok ? reinterpret_cast<const LeaderboardDownloadRecord*>(context->buffer) : nullptr;
    // Kept in a named variable because the triples hold only a pointer into it.
    const std::string text = ok ? EntriesText(*record) : std::string();
    const DsMapTriple triples[] = {
        {"event_type", 0.0, "leaderboard_download"},
        {"id", static_cast<double>(context->id), nullptr},
        {"status", ok ? 0.0 : -1.0, nullptr},
        {"lb_name", 0.0, ok ? record->name : nullptr},
        {"num_entries", ok ? static_cast<double>(record->entryCount) : 0.0, nullptr},
        {"entries", 0.0, ok ? text.c_str() : nullptr},
    };
    *asyncLoad = DsMap_CreateFromTriples(6, triples);
    return kSteamEvent;
}

// An answer of 1 means the request was accepted or the board was already known, not that the board
// exists yet; the outcome raises no event of its own.
int32_t SteamLB_Create(const char* name, int32_t sortMethod, int32_t displayType)
{
    if (!LoggedOn()) {
        DebugConsole->Output("Create leaderboard failed: must be logged on\n");
        return 0;
    }
    FindOrCreate(name, sortMethod, displayType);
    return 1;
}

int32_t SteamLB_DownloadScores(const char* name, int32_t kind, int32_t rangeStart, int32_t rangeEnd)
{
    if (!LoggedOn()) {
        DebugConsole->Output("Download scores failed: must be logged on\n");
        return -1;
    }
    // Made before the board is looked up, because its id is the answer whether the download is
    // sent now or queued.
    auto* context = new HTTP_REQ_CONTEXT(nullptr, static_cast<int32_t>(sizeof(LeaderboardDownloadRecord)),
                                         &SteamLB_BuildDownloadEvent, nullptr, nullptr, false);
    std::memset(context->buffer, 0, sizeof(LeaderboardDownloadRecord));
    // Copied here so that the context is not touched again once the request has been passed on.
    const int32_t id = context->id;
    SteamLeaderboard_t handle = 0;
    if (Find(name, &handle)) {
        SendDownload(handle, id, kind, rangeStart, rangeEnd);
        return id;
    }
    QueuedRequest request;
    CopyName(request.name, name);
    request.kind = kind;
    request.rangeStart = rangeStart;
    request.rangeEnd = rangeEnd;
    request.requestId = id;
    Queue.insert(Queue.begin(), std::move(request));
    return id;
}

namespace {

// The buffer's bytes up to its position as little-endian i32 values, the last
// completed with zero bytes.
std::vector<int32_t> UploadDetails(int32_t index)
{
    // A negative index stands for an upload without data.
    if (index < 0)
        return {};
    const Buffer_Standard* buffer = Buffer_GetByIndex(index);
    if (!buffer) {
        DebugConsole->Output("buffer index %d does not exist - no data will be uploaded\n", index);
        return {};
    }
    int32_t count = buffer->position;
    if (count <= 0 || !buffer->data)
        return {};
    if (count > kMaxDetailBytes) {
        DebugConsole->Output(
            "steam_upload_score_buffer: requested upload of %d bytes was truncated to max of 256 bytes\n", count);
        // 256 bytes make 64 values, the most Steam takes with a score.
        count = kMaxDetailBytes;
    }
    uint8_t bytes[kMaxDetailBytes] = {};
    // The position may lie beyond the buffer's size; the copy stops at the size and the zeroed
    // array supplies the rest.
    std::memcpy(bytes, buffer->data, static_cast<size_t>(std::min(count, buffer->size)));
    // Rounds up to whole values: bytes 1, 2, 3, 4, 5 give (5 + 3) / 4 = 2 values, 0x04030201 and
    // 0x00000005.
    std::vector<int32_t> details(static_cast<size_t>((count + 3) / 4));
    for (size_t i = 0; i < details.size(); ++i)
        details[i] = static_cast<int32_t>(static_cast<uint32_t>(bytes[i * 4]) |
                                          static_cast<uint32_t>(bytes[i * 4 + 1]) << 8 |
                                          static_cast<uint32_t>(bytes[i * 4 + 2]) << 16 |
                                          static_cast<uint32_t>(bytes[i * 4 + 3]) << 24);
    return details;
}

} // namespace

int32_t SteamLB_UploadScore(const char* name, int32_t score, int32_t buffer, bool forceUpdate)
{
    if (!LoggedOn()) {
        DebugConsole->Output("Upload score failed: must be logged on\n");
        return -1;
    }
    // The bytes are copied now, so later changes to the buffer do not reach an upload that is
    // still queued.
    std::vector<int32_t> details = UploadDetails(buffer);
    const int32_t postId = NextPostId++;
    SteamLeaderboard_t handle = 0;
    if (Find(name, &handle)) {
        SendUpload(handle, forceUpdate ? kLeaderboardForceUpdate : kLeaderboardKeepBest, score, details, postId);
        return postId;
    }
    QueuedRequest request;
    CopyName(request.name, name);
    request.isUpload = true;
    request.score = score;
    request.postId = postId;
    request.force = forceUpdate;
    request.details = std::move(details);
    Queue.insert(Queue.begin(), std::move(request));
    return postId;
}

void SteamLB_RetryFinds()
{
    // A copy, because NotFound deletes the handler, whose destructor erases it from the live list
    // during the walk.
    const std::vector<CLeaderboardFindHandler*> live = CLeaderboardFindHandler::Live();
    for (CLeaderboardFindHandler* handler : live) {
        if (!handler->retryPending)
            continue;
        // The count goes up before the test, so a find gets kLeaderboardFindRetries more tries and
        // is given up on the next failure, which also ends its queued requests.
        if (++handler->retries > kLeaderboardFindRetries)
            NotFound(handler);
        else
            handler->Issue();
    }
}

void SteamLB_Init()
{
    Boards.clear();
    // Room for 64 boards before the records have to move.
    Boards.reserve(64);
    Queue.clear();
}

// Queued requests go without an event. Handlers under way are not freed here but by
// SteamRequestHandler::DestroyAll.
void SteamLB_Shutdown()
{
    Boards.clear();
    Queue.clear();
}

void SteamLB_Reset()
{
    SteamLB_Shutdown();
    // Post ids start over, so they may repeat those given out before the reset.
    NextPostId = 1;
}
