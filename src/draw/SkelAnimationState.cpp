// Tracks, mixing and event delivery.
#include "SkelAnimationState.h"

#include <algorithm>
#include <cmath>

namespace {

// More loops than this crossed in one apply deliver the events of the last ones only.
constexpr double kMaxLoopsPerApply = 1000;

// A crossed key together with the entry that played it. These are gathered while the tracks are
// posed and handed out afterwards, so the listener sees the finished pose of all tracks. Both
// pointers are borrowed.
struct DueEvent {
    SkelTrackEntry* entry;
    const SkelEvent* event;
};

// Takes the entry over. During an apply it is parked in the retired list, because events still
// waiting for delivery may point to it; otherwise it is destroyed on return, together with
// anything it was mixing from.
void Retire(SkelAnimationState* state, std::unique_ptr<SkelTrackEntry> entry)
{
    if (!entry)
        return;
    if (state->dispatching > 0)
        state->retired.push_back(std::move(entry));
}

const SkelEventTimeline* EventsOf(const SkelAnimation* animation)
{
    // The first event timeline found is used; an animation without one gives null.
    for (auto& timeline : animation->timelines)
        if (auto* events = dynamic_cast<const SkelEventTimeline*>(timeline.get()))
            return events;
    return nullptr;
}

// Wraps the running track time into the animation. With a duration of 2, a looping entry at 5
// gives 1, and at exactly 4 it gives 0, the start rather than the end. The duration and finiteness
// checks keep fmod from returning NaN.
float AnimationTime(const SkelTrackEntry& entry)
{
    const float duration = entry.animation->duration;
    if (entry.loop && duration > 0 && std::isfinite(entry.trackTime))
        return std::fmod(entry.trackTime, duration);
    return entry.trackTime;
}

// The keys crossed from trackLast to trackTime, loop by loop.
void CollectEvents(SkelTrackEntry* entry, std::vector<DueEvent>* due)
{
    const double last = entry->trackLast, now = entry->trackTime;
    // Moved forward before the early return below, so a rewound trackTime becomes the new starting
    // point and later keys are delivered again from there.
    entry->trackLast = entry->trackTime;
    const SkelEventTimeline* timeline = EventsOf(entry->animation);
    if (!timeline || !std::isfinite(last) || !std::isfinite(now) || now <= last)
        return;
    std::vector<const SkelEvent*> events;
    const double duration = entry->animation->duration;
    if (!entry->loop || duration <= 0) {
        timeline->Collect(static_cast<float>(last), static_cast<float>(now), &events);
    } else {
        // The initial trackLast of -1 lets a key at time 0 count as crossed on the first apply. It
        // is clamped here so that it does not select a loop before the first.
        const double lastLoop = std::floor(std::max(last, 0.0) / duration);
        const double nowLoop = std::floor(now / duration);
        // Each pass shifts the same interval into one loop's own time. With duration 2, last 1.5
        // and now 4.5, the passes cover (1.5, 4.5], (-0.5, 2.5] and (-2.5, 0.5]: a key at 1.8 is
        // found in the first two, a key at 0.2 in the last two, and the results come out in
        // playing order.
        for (double loop = std::max(lastLoop, nowLoop - kMaxLoopsPerApply); loop <= nowLoop; loop++)
            timeline->Collect(static_cast<float>(last - loop * duration), static_cast<float>(now - loop * duration),
                              &events);
    }
    for (const SkelEvent* event : events)
        due->push_back({entry, event});
}

} // namespace

SkelAnimationStateData* SkelAnimationStateData_Create(const SkelSkeletonData* skeletonData)
{
    auto* data = new SkelAnimationStateData;
    data->skeletonData = skeletonData;
    return data;
}

void SkelAnimationStateData_Dispose(SkelAnimationStateData* data)
{
    delete data;
}

bool SkelAnimationStateData_SetMixByName(SkelAnimationStateData* data, const char* from, const char* to,
                                         float duration)
{
    const SkelAnimation* a = SkelData_FindAnimation(data->skeletonData, from);
    const SkelAnimation* b = SkelData_FindAnimation(data->skeletonData, to);
    if (!a || !b)
        return false;
    SkelAnimationStateData_SetMix(data, a, b, duration);
    return true;
}

void SkelAnimationStateData_SetMix(SkelAnimationStateData* data, const SkelAnimation* from, const SkelAnimation* to,
                                   float duration)
{
    // The pair is directional, from one animation to the other. Overwriting a match keeps one row
    // per pair, which matters because the lookup stops at the first.
    for (SkelMixEntry& entry : data->entries)
        if (entry.from == from && entry.to == to) {
            entry.duration = duration;
            return;
        }
    data->entries.push_back({from, to, duration});
}

float SkelAnimationStateData_GetMix(const SkelAnimationStateData* data, const SkelAnimation* from,
                                    const SkelAnimation* to)
{
    for (const SkelMixEntry& entry : data->entries)
        if (entry.from == from && entry.to == to)
            return entry.duration;
    return data->defaultMix;
}

SkelAnimationState* SkelAnimationState_Create(SkelAnimationStateData* data)
{
    auto* state = new SkelAnimationState;
    // Borrowed, not owned: the table must outlive the state, since setting an animation on an
    // occupied track reads it.
    state->data = data;
    return state;
}

void SkelAnimationState_Dispose(SkelAnimationState* state)
{
    delete state;
}

SkelTrackEntry* SkelAnimationState_SetAnimation(SkelAnimationState* state, int32_t track,
                                                const SkelAnimation* animation, bool loop)
{
    if (!animation || track < 0 || track >= kSkelMaxTracks)
        return nullptr;
    // Growing may add empty slots for lower tracks, so code walking the tracks has to expect null.
    // It must happen before the reference to the slot is taken below.
    if (state->tracks.size() <= static_cast<size_t>(track))
        state->tracks.resize(static_cast<size_t>(track) + 1);
    auto entry = std::make_unique<SkelTrackEntry>();
    entry->animation = animation;
    entry->trackIndex = track;
    entry->loop = loop;
    std::unique_ptr<SkelTrackEntry>& slot = state->tracks[static_cast<size_t>(track)];
    if (slot) {
        const float mix = SkelAnimationStateData_GetMix(state->data, slot->animation, animation);
        // Only one entry mixes out: what the old one was itself leaving goes.
        Retire(state, std::move(slot->mixingFrom));
        // Without a mix the old entry still stays for one apply, which puts what
        // it alone keyed back to the setup pose.
        entry->mixDuration = mix > 0 && std::isfinite(mix) ? mix : 0;
        // The old entry keeps its own track time, so it goes on playing while it fades.
        entry->mixingFrom = std::move(slot);
    }
    slot = std::move(entry);
    return slot.get();
}

SkelTrackEntry* SkelAnimationState_SetAnimationByName(SkelAnimationState* state, int32_t track, const char* name,
                                                      bool loop)
{
    return SkelAnimationState_SetAnimation(state, track, SkelData_FindAnimation(state->data->skeletonData, name),
                                           loop);
}

void SkelAnimationState_ClearTrack(SkelAnimationState* state, int32_t track)
{
    // The slot is emptied but the list keeps its length, so other tracks keep their indices. The
    // skeleton is not touched here.
    if (track >= 0 && static_cast<size_t>(track) < state->tracks.size())
        Retire(state, std::move(state->tracks[static_cast<size_t>(track)]));
}

SkelTrackEntry* SkelAnimationState_GetCurrent(const SkelAnimationState* state, int32_t track)
{
    if (track < 0 || static_cast<size_t>(track) >= state->tracks.size())
        return nullptr;
    return state->tracks[static_cast<size_t>(track)].get();
}

void SkelAnimationState_Update(SkelAnimationState* state, float delta)
{
    for (auto& entry : state->tracks) {
        if (!entry)
            continue;
        entry->trackTime += delta;
        if (!entry->mixingFrom)
            continue;
        // The outgoing entry advances by the same delta. Only clocks move here; posing and events
        // wait for the apply.
        entry->mixingFrom->trackTime += delta;
        entry->mixTime += delta;
    }
}

bool SkelAnimationState_Apply(SkelAnimationState* state, SkelSkeleton* skeleton)
{
    std::vector<DueEvent> due;
    // Entries retired from here on (a finished mix, or by the listener) outlive
    // the events that name them.
    state->dispatching++;
    bool lowest = true;
    for (auto& slot : state->tracks) {
        SkelTrackEntry* entry = slot.get();
        if (!entry)
            continue;
        SkelTrackEntry* from = entry->mixingFrom.get();
        // With a mix duration of 0.4 and 0.1 elapsed this is 0.25, so on the lowest track the old
        // entry weighs 0.75 and the new one 0.25. No duration counts as a finished mix.
        const float mix =
            from && entry->mixDuration > 0 ? std::clamp(entry->mixTime / entry->mixDuration, 0.0f, 1.0f) : 1.0f;
        // The entry mixing out shows its attachments and draw order until the mix
        // is over; the new entry's keys, applied after, win where it has them.
        if (lowest) {
            // Everything either entry keys starts from the setup pose, so the
            // two add up to their weighted average.
            if (from)
                SkelAnimation_SetToSetup(from->animation, skeleton);
            // Both resets must come before either add; resetting later would wipe out what the
            // outgoing entry had contributed.
            SkelAnimation_SetToSetup(entry->animation, skeleton);
            if (from)
                SkelAnimation_Apply(from->animation, skeleton, AnimationTime(*from), 1 - mix, kSkelMixAdd, mix < 1);
            SkelAnimation_Apply(entry->animation, skeleton, AnimationTime(*entry), mix, kSkelMixAdd, true);
        } else {
            // The outgoing entry is applied in full here and the new one then moves the pose from
            // it by the mix, so the tracks below do not show through halfway.
            if (from)
                SkelAnimation_Apply(from->animation, skeleton, AnimationTime(*from), 1, kSkelMixReplace, mix < 1);
            SkelAnimation_Apply(entry->animation, skeleton, AnimationTime(*entry), mix, kSkelMixReplace, true);
        }
        // Lowest means the first occupied track, not track 0.
        lowest = false;
        // An entry replaced without a mix delivers no further events, though it is still applied
        // once.
        if (from && entry->mixDuration > 0)
            CollectEvents(from, &due);
        CollectEvents(entry, &due);
        // A finished mix ends after the apply that set what it keyed to the new pose.
        if (from && mix >= 1)
            Retire(state, std::move(entry->mixingFrom));
    }
    // Runs after the loop over the tracks, because the listener may set animations and so resize
    // that list.
    if (state->listener)
        for (const DueEvent& event : due)
            state->listener(state, kSkelEventKeyed, event.entry, event.event);
    // A counter rather than a flag: if the listener applies this state again, retired entries
    // survive until the outermost call is done.
    if (--state->dispatching == 0)
        state->retired.clear();
    return !lowest;
}
