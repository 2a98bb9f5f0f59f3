// A neural-network colour quantiser (NeuQuant, floating point) with three reserved
// colours: black, white and the frame's first sampled colour.
#pragma once

#include <cstdint>
#include <functional>

class GifQuant {
public:
    // The pixel at a position of the frame: 32-bit, red in the lowest byte. Read
    // on demand, so a large frame that is mostly one colour needs no copy.
    using PixelSource = std::function<uint32_t(int64_t position)>;

    // Raises "Gif too small" below 503 pixels and "Sample must be 1..30" for a bad
    // factor; false then.
    bool Init(PixelSource pixels, int64_t count, int32_t sampleFactor);
    void Process();
    // The position in the sorted colour map nearest the colour.
    int32_t Map(int32_t blue, int32_t green, int32_t red) const;
    // Entry i of the sorted map: blue, green, red, neuron.
    const int32_t* Entry(int32_t i) const { return m_colourMap[i]; }

private:
    void Learn();
    void Fix();
    void BuildIndex();
    int32_t Contest(double blue, double green, double red);
    void AlterNeighbours(double alpha, int32_t rad, int32_t i, double blue, double green, double red);

    static constexpr int32_t kNetSize = 256;
    PixelSource m_pixels;
    int64_t m_count = 0;
    int32_t m_sampleFactor = 1;
    double m_network[kNetSize][3] = {};
    double m_frequency[kNetSize] = {};
    double m_bias[kNetSize] = {};
    int32_t m_colourMap[kNetSize][4] = {};
    int32_t m_greenIndex[256] = {};
};
