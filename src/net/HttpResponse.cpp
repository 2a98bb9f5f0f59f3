// The response of a request, read on its worker into the record.
#include "HttpResponse.h"

#include "HttpSupport.h"
#include "MemoryManager.h"

#include <algorithm>
#include <climits>
#include <cstring>

HttpResponseReader::HttpResponseReader(HTTP_REQ_CONTEXT_WIN32* record, const std::atomic<bool>* cancel)
    : m_record(record), m_cancel(cancel)
{
}

void HttpResponseReader::Headers(int32_t status, const char* rawHeaders, int64_t contentLength)
{
    m_headersRead = true;
    m_record->httpStatus = status;
    HTTP_ParseResponseHeaders(m_record->responseHeaders, rawHeaders);
    m_record->status.store(kAsyncStatusDownloading, std::memory_order_release);
    m_record->contentLength.store(contentLength, std::memory_order_release);
    // A claim is only a claim: past the cap the buffer grows with what arrives.
    if (contentLength > m_record->bufferSize) {
        const int64_t size = std::min<int64_t>(contentLength + 1, kHttpMaxPreallocation);
        if (size > m_record->bufferSize) {
            m_record->buffer = static_cast<uint8_t*>(MEM_REALLOC(m_record->buffer, static_cast<size_t>(size)));
            m_record->bufferSize = static_cast<int32_t>(size);
        }
    }
}

bool HttpResponseReader::Body(const uint8_t* bytes, size_t count)
{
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

bool HttpResponseReader::Cancelled() const
{
    return m_cancel && m_cancel->load(std::memory_order_acquire);
}

void HttpResponseReader::Finish()
{
    if (m_chunkUsed > 0 && !m_failed)
        Append(m_chunk, m_chunkUsed);
    m_chunkUsed = 0;
}

bool HttpResponseReader::Append(const uint8_t* bytes, int32_t count)
{
    const int32_t received = m_record->bytesReceived.load(std::memory_order_relaxed);
    if (static_cast<int64_t>(received) + count > INT_MAX) {
        HTTP_SetRequestErrorText(HttpStep_Name(HttpStep::Read), "The body does not fit in 2 GiB", m_record);
        m_failed = true;
        return false;
    }
    if (m_record->bufferSize - received < count) {
        int64_t capacity = m_record->bufferSize > 0 ? m_record->bufferSize : kHttpReceiveBufferSize;
        while (capacity - received < count)
            capacity = capacity * 3 / 2;
        capacity = std::min<int64_t>(capacity, INT_MAX);
        m_record->buffer = static_cast<uint8_t*>(MEM_REALLOC(m_record->buffer, static_cast<size_t>(capacity)));
        m_record->bufferSize = static_cast<int32_t>(capacity);
    }
    std::memcpy(m_record->buffer + received, bytes, static_cast<size_t>(count));
    m_record->bytesReceived.store(received + count, std::memory_order_release);
    return true;
}
