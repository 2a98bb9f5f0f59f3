// Connects the built-in library's buffers to the services above it: the
// asynchronous request list and the write whitelist (world).
#pragma once

#include "AsyncRequests.h"

void LibWiring_Install();
void LibWiring_Remove();

// Completions of HTTP requests (other event 62): http_get_file's, whose user data
// is the save-area path (a memory-manager text, freed here), and a request into a
// buffer, whose user data is the buffer's index.
int32_t HttpGetFile_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
int32_t HttpRequestToBuffer_Complete(HTTP_REQ_CONTEXT* request, void* userData, int32_t* asyncLoad);
// Unlinks a record that never started and deletes it; takes no lock (the caller
// holds "HttpMutex" or owns the list).
void RequestList_RemoveAndDelete(HTTP_REQ_CONTEXT* request);
