// One of the collector's four generation records: its remembered set, its root
// list, the table-index range of its objects and the statistics that choose the
// next generation to collect.
#pragma once

#include "OpenHashMap.h"

#include <cstdint>

class QZObjectBase;

using RememberedSet = OpenHashMap<PointerKey, QZObjectBase>;

struct GCGeneration {
    static constexpr int32_t kRememberedSetCapacity = 16;
    static constexpr float kStartFreedRatio = 4096.0f;

    // Objects of older generations that refer to younger ones, and young objects
    // that older ones refer to: roots of this generation's collections.
    RememberedSet rememberedSet;
    QZObjectBase** roots = nullptr;
    int32_t rootCount = 0;
    int32_t rootCapacity = 0;
    int32_t number = 0;
    int32_t lowestIndex = 0x7FFFFFFF;
    int32_t highestIndex = -1;
    int32_t lastCollectionFrame = -1;
    int32_t baselineVisited = 0;
    int32_t lastVisited = 0;
    int32_t lastFreed = 0; // objects freed or given their "dispose" call
    float freedRatio = kStartFreedRatio;
    int32_t previousMaxAge = 0;
    int32_t maxAge = 0; // in collections
    int32_t target = 0;
    int64_t lastCollectionTime = 0; // microseconds

    constexpr GCGeneration() = default;
    ~GCGeneration() { FreeStorage(); }
    GCGeneration(const GCGeneration&) = delete;
    GCGeneration& operator=(const GCGeneration&) = delete;

    // Makes the remembered set when there is none.
    void EnsureStorage();
    void FreeStorage();
    // Root count 0, remembered set emptied at its present capacity, index range
    // empty, statistics back to their start values.
    void Reset();
    void ExtendIndexRange(int32_t index);
    void ClearIndexRange();
    void PushRoot(QZObjectBase* object);
};
