// The colour conversions. Hue is computed in degrees and scaled to 0..255 at the
// end; mixing rounds to even, so black and white by one half give 128.
#include "ColourHelpers.h"

#include <algorithm>
#include <cmath>

namespace {

float Clamp255(float value)
{
    return std::clamp(value, 0.0f, 255.0f);
}

uint8_t ChannelToByte(float channel)
{
    // Adding a half before the cast cuts off the fraction rounds to nearest: 0.5 gives 128.0 and
    // so 128.
    const float scaled = channel * 255.0f + 0.5f;
    // Written as a negated test so that NaN also gives 0. Both bounds are settled before the cast,
    // which is undefined for values a byte cannot hold.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255 : static_cast<uint8_t>(scaled);
}

uint32_t Pack(uint32_t red, uint32_t green, uint32_t blue)
{
    // Each channel is masked so that extra high bits cannot spill into its neighbour.
    return (red & 0xFF) | (green & 0xFF) << 8 | (blue & 0xFF) << 16;
}

// Rounded to even under the default rounding mode; the low 8 bits of the integer.
uint32_t LowByte(double value)
{
    const double rounded = std::nearbyint(value);
    // NaN, infinities and huge values are turned away before the cast to an integer, which is
    // undefined when the value does not fit.
    if (!std::isfinite(rounded) || std::fabs(rounded) > 9.0e15)
        return 0;
    // Values outside a byte wrap instead of saturating: 256 gives 0 and -1 gives 255.
    return static_cast<uint32_t>(static_cast<int64_t>(rounded)) & 0xFF;
}

} // namespace

HSVColour RGBToHSV(uint8_t red, uint8_t green, uint8_t blue)
{
    const float r = red / 255.0f;
    const float g = green / 255.0f;
    const float b = blue / 255.0f;
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    float hue = 0.0f;
    float saturation = 0.0f;
    // Black would divide by zero here, and a grey would do so in the hue below, where delta is 0;
    // both keep hue 0.
    if (max != 0.0f) {
        saturation = delta / max;
        if (saturation != 0.0f) {
            // On a tie red is tested before green: yellow takes the red branch and gets 60
            // degrees. Pure blue reaches the last branch with 240 degrees, returned as 170.
            if (r == max)
                hue = (g - b) * 60.0f / delta;
            else if (g == max)
                hue = (b - r) * 60.0f / delta + 120.0f;
            else
                hue = (r - g) * 60.0f / delta + 240.0f;
            // Only the red branch can go below zero, when blue exceeds green.
            if (hue < 0.0f)
                hue += 360.0f;
        }
    }
    return {Clamp255(hue * 255.0f / 360.0f), Clamp255(saturation * 255.0f), Clamp255(max * 255.0f)};
}

ColourTriple HSVToRGB(float h, float s, float v)
{
    float hue = h * 360.0f / 255.0f;
    // A full turn would otherwise be sector 6 with f at 0, which lands in the default case with q
    // equal to val and turns pure red into magenta.
    if (hue == 360.0f)
        hue = 0.0f;
    const float sat = s / 255.0f;
    const float val = v / 255.0f;
    float r = val;
    float g = val;
    float b = val;
    if (sat != 0.0f) {
        const float sector = hue / 60.0f;
        // The clamp keeps the cast in range for hues outside 0..255; -1, 6 and 7 share the default
        // case with sector 5.
        const int i = static_cast<int>(std::clamp(sector, -1.0f, 7.0f));
        const float f = sector - static_cast<float>(i);
        // Within a sector one channel stays at val and one at p, while the third falls along q or
        // rises along t. Hue 85 at full saturation and value is 120 degrees, sector 2 with f at 0,
        // so p and t are 0 and the result is pure green.
        const float p = (1.0f - sat) * val;
        const float q = (1.0f - f * sat) * val;
        const float t = (1.0f - (1.0f - f) * sat) * val;
        switch (i) {
        case 0: r = val; g = t; b = p; break;
        case 1: r = q; g = val; b = p; break;
        case 2: r = p; g = val; b = t; break;
        case 3: r = p; g = q; b = val; break;
        case 4: r = t; g = p; b = val; break;
        default: r = val; g = p; b = q; break;
        }
    }
    ColourTriple triple;
    RGB_Set(&triple, ChannelToByte(r), ChannelToByte(g), ChannelToByte(b));
    return triple;
}

HSVColour ColourToHSV(uint32_t colour)
{
    // The casts keep the low byte of each shift, so bits 24 to 31 are ignored.
    return RGBToHSV(static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8), static_cast<uint8_t>(colour >> 16));
}

HSVColour ColourClamp(float h, float s, float v)
{
    return {Clamp255(h), Clamp255(s), Clamp255(v)};
}

uint32_t MakeColourHSV(const HSVColour& hsv)
{
    // The parts are not clamped first; ChannelToByte limits a channel that leaves 0..1.
    return RGB_ToColour(HSVToRGB(hsv.h, hsv.s, hsv.v));
}

uint32_t MergeColour(uint32_t colour1, uint32_t colour2, float amount)
{
    uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const float c1 = static_cast<float>(colour1 >> (8 * i) & 0xFF);
        const float c2 = static_cast<float>(colour2 >> (8 * i) & 0xFF);
        // An amount of 0 gives colour1 and 1 gives colour2. Beyond that the result wraps: from 0
        // towards 200 with amount 2 the mix is 400, stored as 144.
        const float mixed = c1 * (1.0f - amount) + c2 * amount;
        channels[i] = LowByte(static_cast<double>(mixed));
    }
    return Pack(channels[0], channels[1], channels[2]);
}

void RGB_Set(ColourTriple* triple, uint8_t red, uint8_t green, uint8_t blue)
{
    triple->blue = blue;
    triple->green = green;
    triple->red = red;
}

uint32_t RGB_ToColour(const ColourTriple& triple)
{
    return Pack(triple.red, triple.green, triple.blue);
}

uint32_t Colour_Lerp(uint32_t colour1, uint32_t colour2, double t)
{
    uint32_t channels[3];
    for (int i = 0; i < 3; ++i) {
        const double c1 = static_cast<double>(colour1 >> (8 * i) & 0xFF);
        const double c2 = static_cast<double>(colour2 >> (8 * i) & 0xFF);
        // Ties go to the even value: 10 and 20 at t 0.25 mix to 12.5, stored as 12.
        channels[i] = LowByte(c1 * (1.0 - t) + c2 * t);
    }
    return Pack(channels[0], channels[1], channels[2]);
}
