// The HTTP built-ins (registered inside the file group) and the completion of a
// request whose answer the script receives as text.
#pragma once

#include "AsyncRequests.h"

#include <cstdint>

// The event map {"id", "url", "result", "http_status", "response_headers",
// "status"}: "result" the body up to its first zero byte, "status" 0 when any
// byte arrived, else -1. Answers other event 62.
int32_t HTTP_CompleteWithText(HTTP_REQ_CONTEXT* record, void* userData, int32_t* asyncLoad);

// http_post_string, http_get, http_get_file, http_request and the two cross-origin
// settings, in that order.
void RegisterHttpBuiltins();
