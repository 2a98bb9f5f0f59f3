// Reading a response into its record, the worker's last step: status, headers
// into the record's map, the claimed length, and the body: in 32 KiB reads
// appended to the receive buffer, which grows by half whenever a read does not
// fit, up to the body limit; or, for a download to a file, written to that file
// as it arrives.
#pragma once

#include "HttpRequests.h"

#include <atomic>
#include <chrono>
#include <cstdint>

class FileAreaWriter;

class HttpResponseReader final : public HttpResponseSink {
public:
    // With file, the body goes there and the receive buffer only counts it. The
    // answer must be whole within floorSeconds plus a second for every
    // minBytesPerSecond of body that came, counted from here; past that the
    // transfer stops with a failure.
    HttpResponseReader(HTTP_REQ_CONTEXT_WIN32* record, const std::atomic<bool>* cancel,
                       FileAreaWriter* file = nullptr, int32_t floorSeconds = kHttpTimeFloorSeconds,
                       int32_t minBytesPerSecond = kHttpMinBytesPerSecond);
    HttpResponseReader(const HttpResponseReader&) = delete;
    HttpResponseReader& operator=(const HttpResponseReader&) = delete;

    void Headers(int32_t status, const char* rawHeaders, int64_t contentLength) override;
    bool Body(const uint8_t* bytes, size_t count) override;
    bool Cancelled() override;
    // The request takes its place with the server the connection reached, or,
    // when that server has none free, is marked to wait for one from this step;
    // at a redirect where the transport would send other header lines than the
    // request's chain, it is marked to go on from this step at once.
    bool Connected(const HttpHop& hop) override;
    // The last partial read, after the transfer ended (well or not).
    void Finish();
    // A request that failed keeps none of its body: what came is not the answer.
    void DropBody();
    // True when the record already holds the reason the transfer stopped.
    bool Failed() const { return m_failed; }
    bool HeadersRead() const { return m_headersRead; }

private:
    bool Append(const uint8_t* bytes, int32_t count);
    void Fail(HttpStep step, const char* why);
    bool TooSlow() const;

    HTTP_REQ_CONTEXT_WIN32* m_record;
    const std::atomic<bool>* m_cancel;
    FileAreaWriter* m_file;
    std::chrono::steady_clock::time_point m_started;
    double m_floorSeconds;
    double m_minBytesPerSecond;
    int64_t m_arrived = 0; // every body byte the transfer brought
    int64_t m_received = 0;
    uint8_t m_chunk[kHttpReadChunk];
    int32_t m_chunkUsed = 0;
    bool m_headersRead = false;
    bool m_failed = false;
};
