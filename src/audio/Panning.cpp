// Speaker layouts of the device formats and the 512-entry panning table.
#include "ALCdevice.h"

#include "Console.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Computes how loud a source at a given angle plays on each speaker of the device. InitPanning
// picks the layout for the device format, converts its angles to radians, applies the layout text
// and has BuildTable fill one row of gains per table position. LutPosToAngle defines which angle a
// position stands for, so code that looks up a row must use the same mapping. StereoUpmixGain
// stands apart and spreads a stereo source over the outputs without any angle.
constexpr float kPi = 3.1415927f;
constexpr float kHalfPi = 1.5707964f;
constexpr float kTwoPi = 6.2831855f;

// Angles and channels are parallel arrays in ascending order of angle, with 0 in front and
// negative to the left. The order array lists the device's outputs instead and includes LFE, which
// has no angle; that is why 5.1 has 6 outputs but 5 speakers.
struct Layout {
    int outChannels;
    int speakers;
    float degrees[8];
    int channels[8];
    int order[8];
};

const Layout kMono = {1, 1, {0}, {FrontCenter}, {FrontCenter}};
const Layout kStereo = {2, 2, {-90, 90}, {FrontLeft, FrontRight}, {FrontLeft, FrontRight}};
const Layout kQuad = {4, 4, {-135, -45, 45, 135}, {BackLeft, FrontLeft, FrontRight, BackRight},
                      {FrontLeft, FrontRight, BackLeft, BackRight}};
const Layout k51 = {6, 5, {-110, -30, 0, 30, 110}, {BackLeft, FrontLeft, FrontCenter, FrontRight, BackRight},
                    {FrontLeft, FrontRight, FrontCenter, LFE, BackLeft, BackRight}};
const Layout k61 = {7, 6, {-90, -30, 0, 30, 90, 180},
                    {SideLeft, FrontLeft, FrontCenter, FrontRight, SideRight, BackCenter},
                    {FrontLeft, FrontRight, FrontCenter, LFE, SideLeft, SideRight, BackCenter}};
const Layout k71 = {8, 7, {-150, -90, -30, 0, 30, 90, 150},
                    {BackLeft, SideLeft, FrontLeft, FrontCenter, FrontRight, SideRight, BackRight},
                    {FrontLeft, FrontRight, FrontCenter, LFE, BackLeft, BackRight, SideLeft, SideRight}};

const Layout* LayoutOf(ALenum format)
{
    switch (format) {
    case AL_FORMAT_MONO8: case AL_FORMAT_MONO16: case AL_FORMAT_MONO_FLOAT32: return &kMono;
    case AL_FORMAT_STEREO8: case AL_FORMAT_STEREO16: case AL_FORMAT_STEREO_FLOAT32: return &kStereo;
    case AL_FORMAT_QUAD8: case AL_FORMAT_QUAD16: case AL_FORMAT_QUAD32: return &kQuad;
    case AL_FORMAT_51CHN8: case AL_FORMAT_51CHN16: case AL_FORMAT_51CHN32: return &k51;
    case AL_FORMAT_61CHN8: case AL_FORMAT_61CHN16: case AL_FORMAT_61CHN32: return &k61;
    case AL_FORMAT_71CHN8: case AL_FORMAT_71CHN16: case AL_FORMAT_71CHN32: return &k71;
    default: return nullptr;
    }
}

// The configuration of this library answers every key with its default.
std::string ConfigText(const char*, const char* fallback)
{
    return fallback;
}

int SpeakerChannel(const std::string& name)
{
    static const struct {
        const char* longName;
        const char* shortName;
        int channel;
    } kNames[] = {
        {"front-left", "fl", FrontLeft},   {"front-right", "fr", FrontRight}, {"front-center", "fc", FrontCenter},
        {"back-left", "bl", BackLeft},     {"back-right", "br", BackRight},   {"back-center", "bc", BackCenter},
        {"side-left", "sl", SideLeft},     {"side-right", "sr", SideRight},
    };
    for (const auto& n : kNames)
        if (name == n.longName || name == n.shortName)
            return n.channel;
    return -1;
}

std::string Trim(const std::string& s)
{
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b])))
        ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1])))
        --e;
    return s.substr(b, e - b);
}

void ApplyEntry(const char* key, const std::string& entry, float* angles, const int* channels, int count)
{
    size_t eq = entry.find('=');
    if (eq == std::string::npos)
        return;
    std::string name = Trim(entry.substr(0, eq));
    std::string value = Trim(entry.substr(eq + 1));
    int channel = SpeakerChannel(name);
    if (channel < 0) {
        DebugConsole->Output("Unknown speaker for %s: \"%s\"\n", key, name.c_str());
        return;
    }
    long degrees = std::strtol(value.c_str(), nullptr, 10);
    if (degrees < -180 || degrees > 180) {
        DebugConsole->Output("Invalid angle for speaker \"%s\": %ld\n", name.c_str(), degrees);
        return;
    }
    for (int i = 0; i < count; ++i)
        if (channels[i] == channel)
            angles[i] = static_cast<float>(degrees) * kPi / 180.0f;
}

// Expects the angles in ascending order. Each direction is shared by the two speakers around it
// with cosine and sine gains, whose squares add up to 1, so the power stays even as a sound moves.
// In stereo, straight ahead gives 45 degrees and 0.707 on both sides.
void BuildTable(ALCdevice_struct* device, const float* angles, const int* channels, int count)
{
    for (int k = 0; k < kPanningEntries; ++k) {
        float* gains = device->panning[k];
        for (int c = 0; c < MaxChannels; ++c)
            gains[c] = 0.0f;
        // A single speaker has no neighbour to share with and gets the full gain for every
        // direction.
        if (count == 1) {
            gains[channels[0]] = 1.0f;
            continue;
        }
        float theta = LutPosToAngle(k);
        int s = 0;
        // Two speakers at the same angle form an empty interval that no direction matches, so the
        // division below does not meet a zero width here.
        while (s < count - 1 && !(angles[s] <= theta && theta < angles[s + 1]))
            ++s;
        if (s < count - 1) {
            float a = (theta - angles[s]) * kHalfPi / (angles[s + 1] - angles[s]);
            gains[channels[s]] = std::cos(a);
            gains[channels[s + 1]] = std::sin(a);
            continue;
        }
        // The direction lies in the gap behind, between the last speaker and the first. Adding a
        // full turn makes that gap continuous: in stereo, -135 degrees becomes 225, which is 135
        // past the right speaker in a gap of 180, giving 0.383 right and 0.924 left.
        int last = count - 1;
        if (theta < angles[0])
            theta += kTwoPi;
        float a = (theta - angles[last]) * kHalfPi / (angles[0] + kTwoPi - angles[last]);
        gains[channels[last]] = std::cos(a);
        gains[channels[0]] = std::sin(a);
    }
}

} // namespace

// Each quarter of the table covers 90 degrees: positions 0, 128, 256 and 384 are front, right,
// back and left. The steps follow a ratio and are not equal angles: position 64 is 45 degrees, but
// 32 is atan(32/96), about 18.4. The divisor is at least 1 for positions 0 to 511.
float LutPosToAngle(int k)
{
    auto f = [](int n, int d) { return std::atan(static_cast<float>(n) / static_cast<float>(d)); };
    if (k < 128)
        return f(k, 128 - k);
    if (k < 256)
        return f(k - 128, 256 - k) + kHalfPi;
    if (k < 384)
        return f(k - 256, 384 - k) - kPi;
    return f(k - 384, 512 - k) - kHalfPi;
}

// Reads at most 255 characters of comma-separated entries and then sorts the speakers, since a
// changed angle may move one past its neighbour and BuildTable needs ascending order.
void ApplyLayoutConfig(const char* key, const char* layout, float* angles, int* channels, int count)
{
    if (!layout || !*layout)
        return;
    std::string text(layout, strnlen(layout, 255));
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(',', start);
        if (comma == std::string::npos)
            comma = text.size();
        ApplyEntry(key, text.substr(start, comma - start), angles, channels, count);
        start = comma + 1;
    }
    for (int i = 0; i < count; ++i) {
        int smallest = i;
        for (int j = i + 1; j < count; ++j)
            if (angles[j] < angles[smallest])
                smallest = j;
        // Angle and channel are swapped together so that each speaker keeps its own angle.
        std::swap(angles[i], angles[smallest]);
        std::swap(channels[i], channels[smallest]);
    }
}

void InitPanning(ALCdevice_struct* device)
{
    (void)ConfigText("stereodup", "");
    (void)ConfigText("scalemix", "");
    const Layout* layout = LayoutOf(device->format);
    // A format without a layout gets a table of zeros, so rows left from an earlier format are not
    // used.
    if (!layout) {
        for (auto& entry : device->panning)
            for (float& g : entry)
                g = 0.0f;
        return;
    }
    device->outChannels = layout->outChannels;
    float angles[8];
    int channels[8];
    for (int i = 0; i < layout->speakers; ++i) {
        angles[i] = layout->degrees[i] * kPi / 180.0f;
        channels[i] = layout->channels[i];
    }
    // With one speaker the angle has no effect on the gains, so mono skips the layout text.
    if (layout != &kMono) {
        std::string text = ConfigText("layout", "");
        ApplyLayoutConfig("layout", text.c_str(), angles, channels, layout->speakers);
    }
    BuildTable(device, angles, channels, layout->speakers);
    // Maps each device output to its channel; entries beyond the layout's outputs are set to 0.
    for (int i = 0; i < MaxChannels; ++i)
        device->speakerMap[i] = i < layout->outChannels ? layout->order[i] : 0;
}

// Gain from one stereo input channel, where 0 is left, to one output. The output numbers agree
// with the order arrays above: left goes to the left outputs at full gain, and centre and LFE take
// half of each side.
float StereoUpmixGain(int oc, int c, int o)
{
    bool left = c == 0;
    switch (oc) {
    case 1:
        // Half of each side, so two full-scale channels add up to full scale and no more.
        return 0.5f;
    case 2:
        return (left ? o == 0 : o == 1) ? 1.0f : 0.0f;
    case 4:
        return (left ? (o == 0 || o == 2) : (o == 1 || o == 3)) ? 1.0f : 0.0f;
    case 6:
        if (o == 2 || o == 3)
            return 0.5f;
        return (left ? (o == 0 || o == 4) : (o == 1 || o == 5)) ? 1.0f : 0.0f;
    case 8:
        if (o == 2 || o == 3)
            return 0.5f;
        return (left ? (o == 0 || o == 4 || o == 6) : (o == 1 || o == 5 || o == 7)) ? 1.0f : 0.0f;
    default:
        // No entry for 3, 5 or 7 outputs: a stereo source is silent on such a layout.
        return 0.0f;
    }
}
