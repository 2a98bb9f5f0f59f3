/*
 * Reduces a frame's pixels to a 256-entry palette and then finds the palette position nearest to a
 * given colour. Process runs Learn, Fix and BuildIndex in that order: Learn pulls the neurons
 * towards sampled pixels, Fix rounds them into the colour map, and BuildIndex sorts that map by
 * green. Map relies on the sorting and on the green index, so it needs a finished Process, which
 * in turn needs an Init that returned true. Colours travel as blue, green, red throughout.
 */
#include "GifQuant.h"

#include "RuntimeError.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

constexpr int32_t kReserved = 3;
constexpr int32_t kBackground = 2;
constexpr int32_t kMaxPosition = 255;
constexpr int32_t kCycles = 100;
// The radius carries six fraction bits, so small decreases are not lost: 32 is held as 2048, a
// first decrease of 2048 / 30 = 68 gives 1980, and 1980 >> 6 is 30.
constexpr int32_t kRadiusBiasShift = 6;
constexpr int32_t kInitialBiasedRadius = 32 << kRadiusBiasShift;
constexpr int32_t kRadiusDecrement = 30;
constexpr int32_t kInitialAlpha = 1 << 10;
constexpr double kAlphaScale = 1024.0;
constexpr double kGamma = 1024.0;
constexpr double kBeta = 1.0 / 1024.0;
constexpr double kBetaGamma = kBeta * kGamma;
constexpr int32_t kMinPixels = 503;

} // namespace

bool GifQuant::Init(PixelSource pixels, int64_t count, int32_t sampleFactor)
{
    if (count < kMinPixels) {
        RaiseRuntimeError("Gif too small");
        return false;
    }
    if (sampleFactor < 1 || sampleFactor > 30) {
        RaiseRuntimeError("Sample must be 1..30");
        return false;
    }
    m_pixels = std::move(pixels);
    m_count = count;
    m_sampleFactor = sampleFactor;
    for (int32_t c = 0; c < 3; ++c) {
        m_network[0][c] = 0.0;
        m_network[1][c] = 255.0;
        m_network[2][c] = 0.0;
    }
    // The free neurons start as a grey ramp: neuron 3 at 0, neuron 255 at 255 * 252 / 253, about
    // 254.
    for (int32_t i = kReserved; i < kNetSize; ++i)
        for (int32_t c = 0; c < 3; ++c)
            m_network[i][c] = 255.0 * (i - kReserved) / (kNetSize - kReserved);
    for (int32_t i = 0; i < kNetSize; ++i) {
        m_frequency[i] = 1.0 / kNetSize;
        m_bias[i] = 0.0;
    }
    return true;
}

// Returns the neuron with the smallest distance after its bias is subtracted, which need not be
// the nearest one. Each contest raises every free neuron's bias by its frequency and takes 1 from
// the nearest, so frequent winners step back and idle neurons get a share of the colours.
int32_t GifQuant::Contest(double blue, double green, double red)
{
    double bestDistance = 1e30;
    double bestBiasDistance = 1e30;
    int32_t best = -1;
    int32_t bestBias = -1;
    for (int32_t i = kReserved; i < kNetSize; ++i) {
        const double* n = m_network[i];
        const double distance = std::fabs(n[0] - blue) + std::fabs(n[1] - green) + std::fabs(n[2] - red);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = i;
        }
        const double biased = distance - m_bias[i];
        if (biased < bestBiasDistance) {
            bestBiasDistance = biased;
            bestBias = i;
        }
        m_frequency[i] -= kBeta * m_frequency[i];
        m_bias[i] += kBetaGamma * m_frequency[i];
    }
    m_frequency[best] += kBeta;
    m_bias[best] -= kBetaGamma;
    return bestBias;
}

// Pulls the neurons on both sides of i towards the colour, less strongly the farther away they
// are. lo and hi are exclusive, so rad 32 reaches 31 neurons each way, and a lo of at least 2
// keeps the reserved ones untouched. rad must not be 0, as its square is the divisor.
void GifQuant::AlterNeighbours(double alpha, int32_t rad, int32_t i, double blue, double green, double red)
{
    const int32_t lo = std::max(i - rad, kReserved - 1);
    const int32_t hi = std::min(i + rad, kNetSize);
    int32_t j = i + 1;
    int32_t k = i - 1;
    int32_t q = 0;
    const double radSquared = static_cast<double>(rad) * rad;
    while (j < hi || k > lo) {
        const double a = alpha * (radSquared - static_cast<double>(q) * q) / radSquared;
        ++q;
        if (j < hi) {
            double* n = m_network[j];
            n[0] -= a * (n[0] - blue);
            n[1] -= a * (n[1] - green);
            n[2] -= a * (n[2] - red);
            ++j;
        }
        if (k > lo) {
            double* n = m_network[k];
            n[0] -= a * (n[0] - blue);
            n[1] -= a * (n[1] - green);
            n[2] -= a * (n[2] - red);
            --k;
        }
    }
}

void GifQuant::Learn()
{
    const int64_t n = m_count;
    const int64_t samplePixels = n / m_sampleFactor;
    // At least 1, since it is a divisor below: 503 pixels at factor 30 give 16 samples, and 16 /
    // 100 is 0.
    const int64_t delta = std::max<int64_t>(samplePixels / kCycles, 1);
    int32_t alpha = kInitialAlpha;
    int32_t biasedRadius = kInitialBiasedRadius;
    int32_t rad = biasedRadius >> kRadiusBiasShift;
    if (rad <= 1)
        rad = 0;
    const int32_t alphaDecrement = 30 + (m_sampleFactor - 1) / 3;
    int32_t step;
    // A prime step that does not divide n reaches every position once before it repeats, so the
    // samples spread over the whole frame.
    if (n % 499 != 0)
        step = 499;
    else if (n % 491 != 0)
        step = 491;
    else if (n % 487 != 0)
        step = 487;
    else
        step = 503;
    int64_t p = 0;
    for (int64_t i = 0; i < samplePixels; ++i) {
        const uint32_t pixel = m_pixels(p);
        const double blue = (pixel >> 16) & 0xFF;
        const double green = (pixel >> 8) & 0xFF;
        const double red = pixel & 0xFF;
        if (i == 0) {
            m_network[kBackground][0] = blue;
            m_network[kBackground][1] = green;
            m_network[kBackground][2] = red;
        }
        int32_t chosen = -1;
        // A pixel equal to a reserved colour trains nothing, so a large plain background does not
        // use up free neurons.
        for (int32_t r = 0; r < kReserved; ++r)
            if (m_network[r][0] == blue && m_network[r][1] == green && m_network[r][2] == red) {
                chosen = r;
                break;
            }
        if (chosen < 0)
            chosen = Contest(blue, green, red);
        if (chosen >= kReserved) {
            const double a = alpha / kAlphaScale;
            double* neuron = m_network[chosen];
            neuron[0] -= a * (neuron[0] - blue);
            neuron[1] -= a * (neuron[1] - green);
            neuron[2] -= a * (neuron[2] - red);
            if (rad > 0)
                AlterNeighbours(a, rad, chosen, blue, green, red);
        }
        p += step;
        while (p >= n)
            p -= n;
        // Rate and radius shrink after every delta samples, so late samples only fine-tune. A
        // radius of 1 or less becomes 0, which leaves the neighbours alone.
        if ((i + 1) % delta == 0) {
            alpha -= alpha / alphaDecrement;
            biasedRadius -= biasedRadius / kRadiusDecrement;
            rad = biasedRadius >> kRadiusBiasShift;
            if (rad <= 1)
                rad = 0;
        }
    }
}

void GifQuant::Fix()
{
    for (int32_t i = 0; i < kNetSize; ++i) {
        for (int32_t c = 0; c < 3; ++c) {
            const int32_t v = static_cast<int32_t>(m_network[i][c] + 0.5);
            m_colourMap[i][c] = std::clamp(v, 0, 255);
        }
        m_colourMap[i][3] = i;
    }
}

void GifQuant::BuildIndex()
{
    int32_t previous = 0;
    int32_t start = 0;
    for (int32_t i = 0; i < kNetSize; ++i) {
        int32_t smallest = i;
        for (int32_t j = i + 1; j < kNetSize; ++j)
            if (m_colourMap[j][1] < m_colourMap[smallest][1])
                smallest = j;
        if (smallest != i)
            for (int32_t c = 0; c < 4; ++c)
                std::swap(m_colourMap[i][c], m_colourMap[smallest][c]);
        const int32_t green = m_colourMap[i][1];
        if (green != previous) {
            // Map starts in the middle of a green value's run. With green 40 at entries 10 to 13
            // and 43 at entry 14, index 40 gets (10 + 14) / 2 = 12, while 41 and 42 get 14.
            m_greenIndex[previous] = (start + i) / 2;
            for (int32_t g = previous + 1; g < green; ++g)
                m_greenIndex[g] = i;
            previous = green;
            start = i;
        }
    }
    m_greenIndex[previous] = (start + kMaxPosition) / 2;
    for (int32_t g = previous + 1; g < 256; ++g)
        m_greenIndex[g] = kMaxPosition;
}

void GifQuant::Process()
{
    Learn();
    Fix();
    BuildIndex();
}

// Searches outward from the green index, i upwards and j downwards. The map is sorted by green, so
// once the green difference alone reaches the best distance, nothing further on that side can win
// and the side is closed. The starting 1000 exceeds the largest distance between two byte colours,
// 3 * 255 = 765.
int32_t GifQuant::Map(int32_t blue, int32_t green, int32_t red) const
{
    int32_t bestDistance = 1000;
    int32_t best = -1;
    int32_t i = m_greenIndex[green & 0xFF];
    int32_t j = i - 1;
    while (i < kNetSize || j >= 0) {
        if (i < kNetSize) {
            const int32_t* p = m_colourMap[i];
            int32_t distance = p[1] - green;
            if (distance >= bestDistance) {
                i = kNetSize;
            } else {
                ++i;
                distance = std::abs(distance) + std::abs(p[0] - blue);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - red);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = i - 1;
                    }
                }
            }
        }
        if (j >= 0) {
            const int32_t* p = m_colourMap[j];
            int32_t distance = green - p[1];
            if (distance >= bestDistance) {
                j = -1;
            } else {
                --j;
                distance = std::abs(distance) + std::abs(p[0] - blue);
                if (distance < bestDistance) {
                    distance += std::abs(p[2] - red);
                    if (distance < bestDistance) {
                        bestDistance = distance;
                        best = j + 1;
                    }
                }
            }
        }
    }
    return best < 0 ? 0 : best;
}
