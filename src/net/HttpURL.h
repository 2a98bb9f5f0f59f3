// Cutting a request's address into host, port, path and user name.
#pragma once

#include "HttpTransport.h"

// Fills parts from an "http://" or "https://" address (scheme in any case):
// userinfo's name is kept and its password dropped, a host's ":port" is cut off
// (80 or 443 when absent), the path and query are canonicalised (dot segments
// folded, blanks, control bytes and unsafe bytes percent-encoded) and the fragment
// dropped. secure: https, or port 443. False (parts left empty) for an address that
// cannot be cut.
bool HTTP_ParseURL(const char* url, HttpUrlParts* parts);
void HTTP_FreeURLParts(HttpUrlParts* parts);
