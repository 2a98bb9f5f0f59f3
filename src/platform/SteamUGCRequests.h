// What the workshop items and queries share: the UGC interface, the maps of the
// Steam events they queue, and the per-request handler that turns one call's
// answer into its event.
#pragma once

#include "Steam.h"
#include "SteamCallbacks.h"

#include "AsyncRequests.h"
#include "DsEventMaps.h"

#include <string>

constexpr int32_t kSteamEventSubtype = 69;

inline ISteamUGC* SteamUGC_Interface()
{
    return SteamInterfaces ? SteamInterfaces->ugc : nullptr;
}

// An event's map, its entries added in order; queued as a Steam event.
class SteamEventMap {
public:
    SteamEventMap() : m_map(DsMap_Create()) {}
    SteamEventMap& Number(const char* key, double value)
    {
        DsMap_AddReal(m_map, key, value);
        return *this;
    }
    SteamEventMap& Text(const char* key, const char* value)
    {
        DsMap_AddString(m_map, key, value ? value : "");
        return *this;
    }
    SteamEventMap& Int64(const char* key, uint64_t value)
    {
        DsMap_AddInt64(m_map, key, static_cast<int64_t>(value));
        return *this;
    }
    int32_t Handle() const { return m_map; }
    void Queue() { CreateAsyncEventWithMap(m_map, kSteamEventSubtype); }

private:
    int32_t m_map;
};

// One request's answer: the function builds and queues its event from the id,
// the structure and the destination text a download keeps.
template <class Struct>
class SteamUGCResultHandler final : public SteamRequestHandler {
public:
    using Answer = void (*)(int32_t id, const Struct& result, bool ioFailure, const std::string& text);

    SteamUGCResultHandler(int32_t id, Answer answer, std::string text)
        : m_id(id), m_answer(answer), m_text(std::move(text))
    {
    }

    // Arms the handler with the call; a call Steam refused at once is answered
    // now as a failure with the fallback structure, so the game is not left
    // waiting for its id.
    static int32_t Send(SteamAPICall_t call, Answer answer, const Struct& fallback, std::string text = {})
    {
        const int32_t id = AsyncRequests_TakeId();
        if (call == 0) {
            answer(id, fallback, true, text);
            return id;
        }
        auto* handler = new SteamUGCResultHandler(id, answer, std::move(text));
        handler->m_result.Set(call, handler, &SteamUGCResultHandler::OnResult);
        return id;
    }

private:
    void OnResult(Struct* result, bool ioFailure)
    {
        const int32_t id = m_id;
        const Answer answer = m_answer;
        const std::string text = std::move(m_text);
        delete this;
        answer(id, *result, ioFailure, text);
    }

    int32_t m_id;
    Answer m_answer;
    std::string m_text;
    CCallResult<SteamUGCResultHandler, Struct> m_result;
};
