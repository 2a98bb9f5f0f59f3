// Playing animations on a skeleton: tracks of one entry each, mixing from the
// entry a track had before over the mix table's duration, and keyed events
// handed to a listener as their keys are crossed.
#pragma once

#include "SkelAnimation.h"

#include <memory>
#include <vector>

struct SkelMixEntry {
    const SkelAnimation* from;
    const SkelAnimation* to;
    float duration;
};

// The mix table: seconds of mixing from one animation to another.
struct SkelAnimationStateData {
    const SkelSkeletonData* skeletonData = nullptr;
    float defaultMix = 0;
    std::vector<SkelMixEntry> entries;
};

SkelAnimationStateData* SkelAnimationStateData_Create(const SkelSkeletonData* skeletonData);
void SkelAnimationStateData_Dispose(SkelAnimationStateData* data);
// False when either name is not an animation of the skeleton data.
bool SkelAnimationStateData_SetMixByName(SkelAnimationStateData* data, const char* from, const char* to,
                                         float duration);
void SkelAnimationStateData_SetMix(SkelAnimationStateData* data, const SkelAnimation* from, const SkelAnimation* to,
                                   float duration);
float SkelAnimationStateData_GetMix(const SkelAnimationStateData* data, const SkelAnimation* from,
                                    const SkelAnimation* to);

struct SkelTrackEntry {
    const SkelAnimation* animation = nullptr;
    int32_t trackIndex = 0;
    bool loop = false;
    float trackTime = 0; // seconds since the entry was set; writable
    float trackLast = -1; // trackTime at the last apply (events after it are due)
    std::unique_ptr<SkelTrackEntry> mixingFrom;
    float mixTime = 0, mixDuration = 0;
};

struct SkelAnimationState;

constexpr int32_t kSkelEventKeyed = 5;
// Track indices run from 0 to below this.
constexpr int32_t kSkelMaxTracks = 1024;

using SkelAnimationListener = void (*)(SkelAnimationState* state, int32_t type, SkelTrackEntry* entry,
                                       const SkelEvent* event);

struct SkelAnimationState {
    SkelAnimationStateData* data = nullptr;
    std::vector<std::unique_ptr<SkelTrackEntry>> tracks;
    void* rendererObject = nullptr;
    SkelAnimationListener listener = nullptr;
    // Entries replaced while the listener runs stay alive until it returns.
    int32_t dispatching = 0;
    std::vector<std::unique_ptr<SkelTrackEntry>> retired;
};

SkelAnimationState* SkelAnimationState_Create(SkelAnimationStateData* data);
void SkelAnimationState_Dispose(SkelAnimationState* state);
// Replaces the track's entry (mixing from it when the table says so) with one
// that starts at 0; null for a track out of range or no animation.
SkelTrackEntry* SkelAnimationState_SetAnimation(SkelAnimationState* state, int32_t track,
                                                const SkelAnimation* animation, bool loop);
SkelTrackEntry* SkelAnimationState_SetAnimationByName(SkelAnimationState* state, int32_t track, const char* name,
                                                      bool loop);
void SkelAnimationState_ClearTrack(SkelAnimationState* state, int32_t track);
SkelTrackEntry* SkelAnimationState_GetCurrent(const SkelAnimationState* state, int32_t track);
void SkelAnimationState_Update(SkelAnimationState* state, float delta);
// Poses the skeleton from every track, lowest first, then hands the listener the
// keys crossed since the previous apply. False when no track has an entry.
bool SkelAnimationState_Apply(SkelAnimationState* state, SkelSkeleton* skeleton);
