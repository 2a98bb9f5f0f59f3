// The response of a request, read on its worker into the record.
#include "HttpResponse.h"

#include "FileAreas.h"
#include "HttpSupport.h"
#include "MemoryManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

HttpResponseReader::HttpResponseReader(HTTP_REQ_CONTEXT_WIN32* record, const std::atomic<bool>* cancel,
                                       FileAreaWriter* file, int32_t floorSeconds, int32_t minBytesPerSecond)
    : m_record(record), m_cancel(cancel), m_file(file), m_started(std::chrono::steady_clock::now()),
      m_floorSeconds(floorSeconds), m_minBytesPerSecond(minBytesPerSecond > 0 ? minBytesPerSecond : 1)
{
}

void HttpResponseReader::Headers(int32_t status, const char* rawHeaders, int64_t contentLength)
{
    m_headersRead = true;
    m_record->httpStatus = status;
    HTTP_ParseResponseHeaders(m_record->responseHeaders, rawHeaders);
    m_record->status.store(kAsyncStatusDownloading, std::memory_order_release);
    m_record->contentLength.store(contentLength, std::memory_order_release);
    if (m_file || contentLength > kHttpMaxBody)
        return;
    // A claim is only a claim: past the cap the buffer grows with what arrives.
    // (Compared before adding one: a claim near the largest length must not overflow.)
    if (contentLength > m_record->bufferSize) {
        const int64_t size = contentLength >= kHttpMaxPreallocation ? kHttpMaxPreallocation : contentLength + 1;
        if (size > m_record->bufferSize) {
            m_record->buffer = static_cast<uint8_t*>(MEM_REALLOC(m_record->buffer, static_cast<size_t>(size)));
            m_record->bufferSize = static_cast<int32_t>(size);
        }
    }
}

bool HttpResponseReader::Body(const uint8_t* bytes, size_t count)
{
    if (m_failed)
        return false;
    m_arrived += static_cast<int64_t>(count);
    // A body claimed past the limit is refused at its first byte, not read up to it.
    if (!m_file && m_record->contentLength.load(std::memory_order_relaxed) > kHttpMaxBody) {
        Fail(HttpStep::Read, "The body is larger than 256 MiB");
        return false;
    }
    if (m_file) {
        if (!m_file->Write(bytes, static_cast<int64_t>(count))) {
            Fail(HttpStep::Read, "The file cannot be written");
            return false;
        }
        m_received += static_cast<int64_t>(count);
        // The count the progress event shows stops at the largest it can hold.
        m_record->bytesReceived.store(static_cast<int32_t>(std::min<int64_t>(m_received, INT_MAX)),
                                      std::memory_order_release);
        return !Cancelled();
    }
    while (count > 0) {
        const size_t room = static_cast<size_t>(kHttpReadChunk - m_chunkUsed);
        const size_t piece = std::min(room, count);
        std::memcpy(m_chunk + m_chunkUsed, bytes, piece);
        m_chunkUsed += static_cast<int32_t>(piece);
        bytes += piece;
        count -= piece;
        if (m_chunkUsed == kHttpReadChunk) {
            if (!Append(m_chunk, m_chunkUsed))
                return false;
            m_chunkUsed = 0;
        }
    }
    return !Cancelled();
}

bool HttpResponseReader::Cancelled()
{
    if (m_cancel && m_cancel->load(std::memory_order_acquire))
        return true;
    if (!m_failed && TooSlow())
        Fail(m_headersRead ? HttpStep::Read : HttpStep::Send, "The answer came too slowly");
    return m_failed;
}

bool HttpResponseReader::Connected(const HttpHop& hop)
{
    if (HTTP_TakeServer(m_record, hop.server)) {
        if (hop.redirects == 0 || !HTTP_LinesDifferAt(m_record, hop.url))
            return true;
        // Nothing has been sent on this connection yet: the request goes on from
        // here with the lines its chain sends.
        m_record->resumeUrl = hop.url;
        m_record->resumeMethod = hop.method;
        m_record->resumeWithBody = hop.body;
        m_record->redirects -= hop.redirects;
        m_record->goesOnAtOnce = true;
        return false;
    }
    // Past a redirect the request goes on from here once there is room: what was
    // sent before is not sent again.
    if (hop.redirects > 0) {
        m_record->resumeUrl = hop.url;
        m_record->resumeMethod = hop.method;
        m_record->resumeWithBody = hop.body;
        m_record->redirects -= hop.redirects;
    }
    m_record->fullServer = hop.server;
    m_record->waitsForRoom = true;
    return false;
}

bool HttpResponseReader::TooSlow() const
{
    // Only bytes that came buy time: a length the server announces would let it
    // choose its own limit.
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    return elapsed > m_floorSeconds + static_cast<double>(m_arrived) / m_minBytesPerSecond;
}

void HttpResponseReader::Finish()
{
    if (m_chunkUsed > 0 && !m_failed)
        Append(m_chunk, m_chunkUsed);
    m_chunkUsed = 0;
}

void HttpResponseReader::DropBody()
{
    m_chunkUsed = 0;
    m_received = 0;
    m_record->bytesReceived.store(0, std::memory_order_release);
    if (m_record->bufferSize > kHttpReceiveBufferSize) {
        m_record->buffer =
            static_cast<uint8_t*>(MEM_REALLOC(m_record->buffer, static_cast<size_t>(kHttpReceiveBufferSize)));
        m_record->bufferSize = kHttpReceiveBufferSize;
    }
}

void HttpResponseReader::Fail(HttpStep step, const char* why)
{
    HTTP_SetRequestErrorText(HttpStep_Name(step), why, m_record);
    m_failed = true;
    DropBody();
}

bool HttpResponseReader::Append(const uint8_t* bytes, int32_t count)
{
    const int32_t received = m_record->bytesReceived.load(std::memory_order_relaxed);
    if (static_cast<int64_t>(received) + count > kHttpMaxBody) {
        Fail(HttpStep::Read, "The body is larger than 256 MiB");
        return false;
    }
    if (m_record->bufferSize - received < count) {
        int64_t capacity = m_record->bufferSize > 0 ? m_record->bufferSize : kHttpReceiveBufferSize;
        while (capacity - received < count)
            capacity = capacity * 3 / 2;
        // Never more room than the limit lets a body use.
        capacity = std::min<int64_t>(capacity, kHttpMaxBody);
        m_record->buffer = static_cast<uint8_t*>(MEM_REALLOC(m_record->buffer, static_cast<size_t>(capacity)));
        m_record->bufferSize = static_cast<int32_t>(capacity);
    }
    std::memcpy(m_record->buffer + received, bytes, static_cast<size_t>(count));
    m_record->bytesReceived.store(received + count, std::memory_order_release);
    return true;
}
