// What the HTTP requests take from the library: request header text from a map,
// response headers into a map, error texts, and the results of a download into a
// file or a buffer. The request record lives above the library; its owner hands
// these the fields they use.
#pragma once

#include <cstdint>

struct BufferRef;

struct HttpRequestView {
    int32_t id = 0;
    const char* url = nullptr;
    int32_t httpStatus = 0;
    int32_t responseHeaders = -1;   // map handle
    const uint8_t* data = nullptr;  // the bytes received
    int32_t dataSize = 0;
};

// One line "key: value\r\n" per map entry, in the map's order (a new memory-manager
// text; "" for a bad handle). An entry whose key or value holds CR or LF, or whose
// key is empty or holds ":", is skipped. With contentLength, a "Content-Length"
// entry lowers it (or sets it when negative) and is written with the result.
char* BuildHttpHeaderText(int32_t headerMap, int64_t* contentLength);
// Adds every "name: value" line of the text to the map; the first of two equal
// names stays.
void HTTP_ParseResponseHeaders(int32_t headerMap, const char* text);

// The system's text for an error code, installed by the owner of the HTTP
// transport; null or absent: no text.
struct HttpHookTable {
    const char* (*errorMessage)(int32_t code) = nullptr;
};
extern HttpHookTable HttpHooks;
// *errorText (512 bytes, made on first use) becomes "label: message\n", or the
// line saying no message could be formatted.
void FormatInternetError(int32_t code, const char* label, char** errorText);

// The event maps of the two completions; each answers other event 62.
// The download was streamed to path (a save-area path; freed here): written says
// whether the file now holds the whole body.
int32_t HttpGetFile_Finish(const HttpRequestView& request, char* path, bool written, int32_t* asyncLoad);
// The received bytes go to the buffer at its position, when that buffer still
// exists (status -1 and no copy otherwise: a buffer that took its index since is
// another's).
int32_t HttpRequestToBuffer_Finish(const HttpRequestView& request, const BufferRef& buffer, int32_t* asyncLoad);
