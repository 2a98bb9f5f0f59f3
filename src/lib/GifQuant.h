// A neural-network colour quantiser (NeuQuant, floating point) with three reserved
// colours: black, white and the frame's first sampled colour.
#pragma once

#include <cstdint>
#include <vector>

class GifQuant {
public:
    // pixels: 32-bit, red in the lowest byte. Raises "Gif too small" below 503
    // pixels and "Sample must be 1..30" for a bad factor; false then.
    bool Init(const uint32_t* pixels, int32_t count, int32_t sampleFactor);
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
    std::vector<uint32_t> m_pixels;
    int32_t m_sampleFactor = 1;
    double m_network[kNetSize][3] = {};
    double m_frequency[kNetSize] = {};
    double m_bias[kNetSize] = {};
    int32_t m_colourMap[kNetSize][4] = {};
    int32_t m_greenIndex[256] = {};
};
