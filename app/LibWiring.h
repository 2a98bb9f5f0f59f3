// Connects the built-in library's buffers to the services above it: the
// asynchronous request list and the write whitelist (world).
#pragma once

#include "AsyncRequests.h"

void LibWiring_Install();
void LibWiring_Remove();
