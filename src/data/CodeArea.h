// Where a data file keeps its bytecode: the bodies of its "CODE" chunks. The
// "VARI" and "FUNC" chains write into the image, so every step of a chain must
// land inside this area.
#pragma once

#include "GameImage.h"

#include <cstdint>
#include <vector>

class CodeArea {
public:
    // The "CODE" bodies of the image, in file order, wherever they stand (the
    // variable chunk may come before the code chunk). Stops at a damaged
    // container: the walks report that themselves. The dump looks even when
    // the length word is wrong.
    void Locate(const GameImage& image, bool requireLength = true);
    void Clear() { m_ranges.clear(); }

    // True when the bytes [offset, offset + length) lie inside one body.
    bool Contains(uint64_t offset, uint64_t length) const;
    // Bytes of all bodies together.
    uint64_t Size() const;

private:
    struct Range {
        uint32_t offset;
        uint32_t length;
    };
    std::vector<Range> m_ranges;
};
