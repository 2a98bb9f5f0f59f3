// SHA-1 (RFC 3174). Unlike the RFC's reference, SHA1Result answers 1 on success
// and 0 for a corrupted context, and leaves the digest in the five hash words.
#pragma once

#include <cstdint>

struct SHA1Context {
    uint32_t hash[5]; // the digest after SHA1Result, most significant word first
    uint32_t lengthLow; // message length in bits
    uint32_t lengthHigh;
    uint8_t block[64];
    int32_t blockIndex;
    int32_t computed;
    int32_t corrupted;
};

void SHA1Reset(SHA1Context* context);
// Input after a result, or a length count past 2^64 bits, marks the context corrupted.
void SHA1Input(SHA1Context* context, const void* data, uint32_t length);
int SHA1Result(SHA1Context* context);
