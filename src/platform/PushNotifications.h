// Local push notifications: no notification service exists on this desktop, so the
// built-ins answer fixed values and the pending list stays empty.
#pragma once

// The push group: "InitPushFunctions..." on the start-up console, then the six
// push_* names.
void InitPushFunctions();
// The asynchronous stage's turn for the module: nothing to deliver here.
void Push_Step();
// Shutdown: frees every pending notification record.
void Push_Shutdown();
