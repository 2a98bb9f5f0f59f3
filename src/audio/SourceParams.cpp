// Per-source gains and pitch factor from the listener and the source's 3D
// settings: distance model, cone, Doppler and panning. Single precision.
#include "ALInternal.h"

#include <cmath>

namespace {

// Turns a source's position, direction and velocity into a pitch factor and one gain per output
// channel. UpdateSourceParams moves the source into listener space unless it is already relative,
// then combines the distance and cone gains and limits the result. That single dry gain is spread
// over the speakers by a row of the device's panning table, picked by horizontal direction.
// Nothing is kept between calls.
struct Vec {
    float x, y, z;
};

Vec V(const float* v)
{
    return {v[0], v[1], v[2]};
}
float Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Sub(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
float Length(Vec a)
{
    return std::sqrt(Dot(a, a));
}
Vec Normalise(Vec a)
{
    float l = Length(a);
    return l > 0.0f ? Vec{a.x / l, a.y / l, a.z / l} : a;
}

struct Frame {
    Vec r, up, n;
    // The listener looks along negative z in its own space, hence the minus: a point straight
    // ahead gets a z below 0.
    Vec Express(Vec w) const { return {Dot(r, w), Dot(up, w), -Dot(n, w)}; }
};

float ConeGain(const ALsource* s, Vec toListener, Vec direction)
{
    // Rounding can push the dot product of two unit vectors just past 1, where acos would give
    // NaN.
    float cosine = std::fmax(-1.0f, std::fmin(1.0f, Dot(toListener, direction)));
    float theta = std::acos(cosine) * 180.0f / 3.1415927f;
    float inner = s->coneInner, outer = s->coneOuter, outerGain = s->coneOuterGain;
    // Between the two angles the gain changes linearly: inner 30, outer 90, outer gain 0 and theta
    // 60 give 0.5. Equal angles take the other branch, which avoids dividing by zero.
    if (inner <= theta && theta <= outer)
        return outer > inner ? 1.0f + (outerGain - 1.0f) * (theta - inner) / (outer - inner) : 1.0f;
    return theta > outer ? outerGain : 1.0f;
}

float DopplerPitch(const ALsource* s, const ALCcontext* context, float df, Vec toListener, Vec v, Vec lv)
{
    if (df == 0.0f)
        return s->pitch;
    float ss = context->speedOfSound * context->dopplerVelocity;
    float vmax = ss / df;
    // A speed of exactly vmax would make the divisor below zero; pulled back to vmax - 1 it leaves
    // df instead.
    auto clamp = [vmax](float x) {
        if (x >= vmax)
            return vmax - 1.0f;
        if (x <= -vmax)
            return 1.0f - vmax;
        return x;
    };
    float vs = clamp(Dot(v, toListener));
    float vl = clamp(Dot(lv, toListener));
    return (ss - df * vl) / (ss - df * vs);
}

// Numbers directions clockwise as seen from above, by the share of x in |x| + |z| rather than by a
// true angle: ahead is 0, right 128, behind 256, left 384.
int PanningEntry(float x, float z)
{
    float a = std::fabs(x), b = std::fabs(z);
    float share = a + b > 0.0f ? 128.0f * a / (a + b) + 0.5f : 0.0f;
    int k = share >= 0.0f && share < 256.0f ? static_cast<int>(share) : 0; // NaN from bad positions gives 0
    if (-z < 0.0f)
        k = 256 - k;
    if (x < 0.0f)
        k = 512 - k;
    return ((k % kPanningEntries) + kPanningEntries) % kPanningEntries;
}

} // namespace

float DistanceAttenuation(ALenum model, float d, float r, float m, float f)
{
    float clamped = std::fmin(std::fmax(d, r), m);
    auto inverse = [r, f](float dist) {
        // With r 1, f 1 and dist 4 this is 4, so the gain is 0.25.
        float denominator = r + f * (dist - r);
        return r > 0.0f && denominator > 0.0f ? r / denominator : 1.0f;
    };
    switch (model) {
    case AL_INVERSE_DISTANCE:
        return inverse(d);
    case AL_INVERSE_DISTANCE_CLAMPED:
        return r <= m ? inverse(clamped) : 1.0f;
    case AL_LINEAR_DISTANCE:
        return m != r ? 1.0f - f * (std::fmin(d, m) - r) / (m - r) : 1.0f;
    case AL_LINEAR_DISTANCE_CLAMPED:
        return r <= m && m != r ? 1.0f - f * (clamped - r) / (m - r) : 1.0f;
    case AL_EXPONENT_DISTANCE:
        return d > 0.0f && r > 0.0f ? std::pow(d / r, -f) : 1.0f;
    case AL_EXPONENT_DISTANCE_CLAMPED:
        return r <= m && clamped > 0.0f && r > 0.0f ? std::pow(clamped / r, -f) : 1.0f;
    default:
        return 1.0f;
    }
}

void UpdateSourceParams(const ALsource* s, const ALCcontext* context, const ALCdevice_struct* device, float gain,
                        SourceParams* out)
{
    const ALlistener& listener = context->listener;
    float df = s->dopplerFactor * context->dopplerFactor;
    Vec p = V(s->position), dir = V(s->direction), vel = V(s->velocity), lv{0, 0, 0};
    if (!s->relative) {
        Frame frame;
        frame.n = Normalise(V(listener.at));
        frame.up = Normalise(V(listener.up));
        frame.r = Normalise(Cross(frame.n, frame.up));
        p = frame.Express(Sub(p, V(listener.position)));
        dir = frame.Express(dir);
        vel = frame.Express(vel);
        lv = frame.Express(V(listener.velocity));
    }
    Vec toListener = Normalise({-p.x, -p.y, -p.z});
    dir = Normalise(dir);
    float d = Length(p);
    float a = DistanceAttenuation(s->distanceModel, d, s->referenceDistance, s->maxDistance, s->rolloff);
    float k = ConeGain(s, toListener, dir);
    // minGain is applied last and so wins over a smaller maxGain. The listener gain comes after
    // both and is not held by them.
    float dry = std::fmax(std::fmin(k * a * gain, s->maxGain), s->minGain) * listener.gain;

    int channels = device->outChannels;
    for (int o = 0; o < MaxChannels; ++o)
        out->gains[o] = 0.0f;
    if (s->unpanned) {
        out->pitch = 1.0f;
        for (int o = 0; o < channels && o < MaxChannels; ++o)
            out->gains[o] = dry;
        return;
    }
    out->pitch = DopplerPitch(s, context, df, toListener, vel, lv);

    // Inside the reference distance the scaled offset is shorter than 1, so part of the sound goes
    // evenly to the speakers. At half that distance to the right, directional is 0.5 and two
    // channels get an ambient share of about 0.35. Height shortens the horizontal part in the same
    // way.
    float l = std::fmax(d, s->referenceDistance);
    float x = l > 0.0f ? p.x / l : p.x;
    float z = l > 0.0f ? p.z / l : p.z;
    const float* entry = device->panning[PanningEntry(x, z)];
    float directional = std::sqrt(x * x + z * z);
    float ambient = (1.0f - directional) / std::sqrt(static_cast<float>(channels));
    for (int o = 0; o < channels && o < MaxChannels; ++o) {
        int c = device->speakerMap[o];
        out->gains[o] = c == LFE ? dry : (entry[c] * directional + ambient) * dry;
    }
}
