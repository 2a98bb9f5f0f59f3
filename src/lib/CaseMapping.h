// Upper- and lower-casing of UTF-8 text through a private UTF-8 locale: the
// process locale is never touched, so other threads and later calls see it as it was.
#pragma once

// A new memory-manager block; the caller frees it. Code points above U+FFFF are
// left as they are.
char* CaseMapping_Upper(const char* text);
char* CaseMapping_Lower(const char* text);
// Frees the private locale (shutdown); it is made again on the next use.
void CaseMapping_Free();
