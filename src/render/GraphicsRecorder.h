// A recording of legacy 3D primitives as plain triangle, line and point lists, drawn
// later from default-usage GPU buffers of its own: a model is tessellated once and
// replayed. Strips and fans become lists on the way in. Main thread only.
#pragma once

#include "VertexBuilder.h"

#include <cstdint>

struct GPUTexture;

// One list: its vertices (36-byte layout) and, from the first draw on, its GPU buffer.
struct RecordedList {
    Vertex3D* vertices = nullptr;
    GPUVertexBuffer* buffer = nullptr;
    int32_t count = 0;
    int32_t capacity = 0;
};

class GraphicsRecorder {
public:
    GraphicsRecorder();
    ~GraphicsRecorder();
    GraphicsRecorder(const GraphicsRecorder&) = delete;
    GraphicsRecorder& operator=(const GraphicsRecorder&) = delete;

    void AddPrimitive(int32_t kind, int32_t count, const Vertex3D* vertices);
    // The vertices that took the draw colour (colour word == key) take this one.
    void ReplaceColour(uint32_t colour);
    void ReleaseBuffers();
    // At (x, y, z), then through the current world matrix.
    void Draw(float x, float y, float z);

    GraphicsRecorder* next = nullptr;
    GraphicsRecorder* previous = nullptr;
    // Bit 0 set: never replaced.
    uint32_t colourKey = 0xFFFFFFFEu;
    double texture = -1;
    // The page the texture object was taken from (-1 none): a draw binds the object
    // only while that page still holds it.
    int32_t texturePage = -1;
    GPUTexture* textureObject = nullptr;
    RecordedList lists[3]; // triangles, lines, points
};

enum RecordedListKind : int32_t { kRecordedTriangles = 0, kRecordedLines = 1, kRecordedPoints = 2 };

// Room for n more vertices in a list (count grows by n); false when it cannot be had.
bool GraphicsRecorder_Reserve(RecordedList* list, int32_t n);

// Before the device goes: every live recording drops its GPU buffers and uploads its
// lists again on its next draw.
void GraphicsRecorder_ReleaseAllBuffers();
