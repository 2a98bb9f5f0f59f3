// MD5 message digest (RFC 1321).
#pragma once

#include <cstdint>

struct MD5Context {
    uint32_t bits[2]; // message length in bits, low word first
    uint32_t state[4];
    uint8_t in[64];
    uint8_t digest[16]; // filled by MD5Final
};

void MD5Init(MD5Context* context);
void MD5Update(MD5Context* context, const void* data, uint32_t length);
// Pads, appends the length and leaves the 16 digest bytes in context->digest.
void MD5Final(MD5Context* context);
