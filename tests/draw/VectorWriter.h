// Writes vector data in the stored layout, field by field, for the vector sprite
// tests: header and version, items (shapes with their fills, line styles and
// meshes; bitmaps), the frame header, frames of placed objects, and masks.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

// Builds a byte buffer holding vector sprite data, which tests then hand to a reader. The caller
// makes the calls in stored order: the constructor writes the header, then come the item count and
// items, the frame header, the frames and the masks. Counts go out before the data they describe,
// and nothing checks that the promised number of parts follows. Everything lands in one shared
// buffer as 4-byte words, and the version given at construction decides which optional words are
// written.
struct VectorWriterMesh {
    int32_t fill = -1;
    int32_t line = -1;
    std::vector<float> vertices;        // x, y pairs in stored units
    std::vector<uint32_t> triangles;
    std::vector<float> lineVertices;
    std::vector<uint32_t> lineTriangles;
    std::vector<uint32_t> edgePairs;
    std::vector<float> edgeOffsets;
};

// The defaults place item 0 at depth 1 with an identity matrix. The stored order puts the
// translation third and sixth, so moving an object means setting matrix[2] and matrix[5], not the
// last two entries.
struct VectorWriterObject {
    int32_t kind = 1;
    int32_t item = 0;
    int32_t depth = 1;
    int32_t clipDepth = 0;
    int32_t multiply[4] = {256, 256, 256, 256}; // in stored order
    int32_t add[4] = {};
    float matrix[6] = {1, 0, 0, 0, 1, 0};       // m00, m10, m30, m01, m11, m31
};

class VectorWriter {
public:
    explicit VectorWriter(int32_t version, std::vector<uint8_t> tables = {}) : m_version(version)
    {
        // Version 4 without tables is a single zero word, with no version number in the data.
        // Otherwise the top bit of the first word is set and the low bits hold the table size:
        // version 8 with 6 table bytes gives 0x80000006, 8, the 6 bytes and 2 zeros.
        if (version == 4 && tables.empty()) {
            Word(0);
            return;
        }
        Word(0x80000000u | static_cast<uint32_t>(tables.size()));
        Int(version);
        Bytes(tables);
    }

    void Word(uint32_t w)
    {
        // Lowest byte first on any host, so 0x80000006 is stored as 06 00 00 80.
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(w >> (i * 8)));
    }
    void Int(int32_t v) { Word(static_cast<uint32_t>(v)); }
    void Float(float f)
    {
        uint32_t w = 0;
        std::memcpy(&w, &f, 4);
        Word(w);
    }
    // The bytes, padded to a multiple of 4.
    void Bytes(const std::vector<uint8_t>& b)
    {
        bytes.insert(bytes.end(), b.begin(), b.end());
        // Pads by the length of the whole buffer. That equals padding the block itself, because
        // everything written before it is a multiple of 4 long. Callers store the unpadded length.
        while (bytes.size() % 4)
            bytes.push_back(0);
    }
    void Matrix(const float m[6])
    {
        for (int i = 0; i < 6; ++i)
            Float(m[i]);
    }

    void ItemCount(uint32_t n) { Word(n); }

    // type 1; per subshape the fill, line and mesh counts, then fills, lines, meshes.
    void ShapeStart(int32_t id, uint32_t subshapes)
    {
        Word(1);
        Int(id);
        for (int i = 0; i < 4; ++i)
            Int(0);
        Word(subshapes);
    }
    void SubshapeCounts(uint32_t fills, uint32_t lines, uint32_t meshes)
    {
        Word(fills);
        Word(lines);
        Word(meshes);
    }
    void SolidFill(uint32_t colour)
    {
        Word(1);
        Word(colour);
    }
    void GradientFill(int32_t kind, int32_t entry, const float m[6], const std::vector<std::pair<uint32_t, uint32_t>>& stops)
    {
        Word(2);
        Int(kind);
        // The entry word exists from version 8 on; below that the argument is dropped. Two stops
        // take 14 words in version 8 and 13 in version 7.
        if (m_version >= 8)
            Int(entry);
        Matrix(m);
        Word(static_cast<uint32_t>(stops.size()));
        for (const auto& [ratio, colour] : stops) {
            Word(ratio);
            Word(colour);
        }
    }
    void BitmapFill(int32_t kind, int32_t bitmapId, const float m[6])
    {
        Word(3);
        Int(kind);
        Int(bitmapId);
        Matrix(m);
        Word(0);
        Word(0);
        Word(0);
    }
    void Mesh(const VectorWriterMesh& m)
    {
        Word(0);
        Int(m.fill);
        Int(m.line);
        // Counts are in pairs and triples while the loops below write every element, so the arrays
        // must hold whole pairs and triples or count and data disagree. SquareMesh gives 4
        // vertices, 2 triangles, 4 edge pairs and 4 offsets.
        Word(static_cast<uint32_t>(m.vertices.size() / 2));
        Word(0);
        Word(static_cast<uint32_t>(m.triangles.size() / 3));
        Word(static_cast<uint32_t>(m.lineVertices.size() / 2));
        Word(static_cast<uint32_t>(m.lineTriangles.size() / 3));
        // Must use the same version limit as the edge data at the end of the method, or the counts
        // would announce data that is not written.
        if (m_version >= 5) {
            Word(static_cast<uint32_t>(m.edgePairs.size() / 2));
            Word(static_cast<uint32_t>(m.edgeOffsets.size() / 2));
        }
        if (m_version >= 6) {
            Word(0);
            Word(0);
        }
        for (float f : m.vertices)
            Float(f);
        for (uint32_t i : m.triangles)
            Word(i);
        for (float f : m.lineVertices)
            Float(f);
        for (uint32_t i : m.lineTriangles)
            Word(i);
        if (m_version >= 5) {
            for (uint32_t i : m.edgePairs)
                Word(i);
            for (float f : m.edgeOffsets)
                Float(f);
        }
    }
    // One subshape with one solid fill and one mesh.
    void SolidShape(int32_t id, uint32_t colour, const VectorWriterMesh& mesh)
    {
        ShapeStart(id, 1);
        SubshapeCounts(1, 0, 1);
        SolidFill(colour);
        // Works on a copy because the mesh is const; fill 0 is the index of the only fill written
        // above.
        VectorWriterMesh m = mesh;
        m.fill = 0;
        Mesh(m);
    }

    void PaletteBitmap(int32_t id, int32_t format, int32_t width, int32_t height, const std::vector<uint8_t>& indices,
                       const std::vector<uint8_t>& table)
    {
        Word(2);
        Int(id);
        Int(format);
        Int(width);
        Int(height);
        Word(static_cast<uint32_t>(indices.size()));
        Word(0);
        Word(static_cast<uint32_t>(table.size()));
        // Indices and table are joined before padding, so the table starts right after the last
        // index. 3 indices and 4 table bytes give 7 bytes and one zero.
        std::vector<uint8_t> all = indices;
        all.insert(all.end(), table.begin(), table.end());
        Bytes(all);
    }
    void PageBitmap(int32_t id, int32_t format, int32_t width, int32_t height, int32_t entry)
    {
        Word(2);
        Int(id);
        Int(format);
        Int(width);
        Int(height);
        // Shares type 2 with PaletteBitmap, but a single entry word takes the place of the sizes
        // and pixel bytes.
        Int(entry);
    }

    // Bounds in stored units (the reader scales them by 0.05).
    void FrameHeader(uint32_t frames, const float bounds[4], uint32_t masks = 0, int32_t width = 0, int32_t height = 0)
    {
        Word(77);
        Word(frames);
        for (int i = 0; i < 4; ++i)
            Float(bounds[i]);
        Word(masks);
        Int(width);
        Int(height);
    }
    void Frame(const std::vector<VectorWriterObject>& objects, const float bounds[4])
    {
        Word(static_cast<uint32_t>(objects.size()));
        for (int i = 0; i < 4; ++i)
            Float(bounds[i]);
        // Each object takes 25 words, so a frame with one object is 30 words, or 120 bytes,
        // including its count and bounds.
        for (const VectorWriterObject& o : objects) {
            Int(o.kind);
            Int(o.item);
            Int(o.depth);
            Int(o.clipDepth);
            for (int32_t v : o.multiply)
                Int(v);
            for (int32_t v : o.add)
                Int(v);
            for (int i = 0; i < 4; ++i)
                Float(0);
            Matrix(o.matrix);
            Word(0);
            Word(0);
            Word(0);
        }
    }
    void Mask(const std::vector<uint8_t>& runs)
    {
        Word(static_cast<uint32_t>(runs.size()));
        Bytes(runs);
    }

    std::vector<uint8_t> bytes;

private:
    // Kept even when the header leaves the version out, since GradientFill and Mesh choose their
    // words by it.
    int32_t m_version;
};

// A square of side stored units from (0, 0), two triangles, with edge pairs and
// outward unit offsets at its corners.
inline VectorWriterMesh SquareMesh(float side)
{
    VectorWriterMesh m;
    m.vertices = {0, 0, side, 0, side, side, 0, side};
    m.triangles = {0, 1, 2, 0, 2, 3};
    // Only the four outer sides; the diagonal 0-2 shared by both triangles is no edge.
    m.edgePairs = {0, 1, 1, 2, 2, 3, 3, 0};
    // The square root of one half, so that (d, d) has length 1.
    const float d = 0.70710678f;
    m.edgeOffsets = {-d, -d, d, -d, d, d, -d, d};
    return m;
}
