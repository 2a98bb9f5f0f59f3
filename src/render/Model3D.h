// Legacy 3D models: lists of primitive, vertex and shape commands that a game builds,
// draws through the primitive accumulator into one recording per texture value, and
// keeps in a line-based text format. Models live in a table addressed by index.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

class GraphicsRecorder;

enum Model3DCommandKind : int32_t {
    kModelPrimitiveBegin = 0,
    kModelPrimitiveEnd = 1,
    kModelVertex = 2,
    kModelVertexColour = 3,
    kModelVertexTexture = 4,
    kModelVertexTextureColour = 5,
    kModelVertexNormal = 6,
    kModelVertexNormalColour = 7,
    kModelVertexNormalTexture = 8,
    kModelVertexNormalTextureColour = 9,
    kModelBlock = 10,
    kModelCylinder = 11,
    kModelCone = 12,
    kModelEllipsoid = 13,
    kModelWall = 14,
    kModelFloor = 15,
};

// Fields are floats except the ones the kind keeps as integers (colours, closed, steps).
struct C3DModelCommand {
    int32_t kind = 0;
    union Field {
        float f;
        int32_t i;
    } fields[10] = {};
};

// Whether field n (0-based) of a kind holds an integer.
bool Model3D_IsIntegerField(int32_t kind, int32_t n);

class C3DModel {
public:
    C3DModel() = default;
    ~C3DModel();
    C3DModel(const C3DModel&) = delete;
    C3DModel& operator=(const C3DModel&) = delete;

    void AddCommand(int32_t kind, const C3DModelCommand::Field fields[10]);
    void Clear();
    void Draw(float x, float y, float z, double texture);
    bool LoadFromBuffer(int32_t bufferIndex);
    bool LoadFromFile(const char* path);
    // Parses the text format; false (model empty) for a missing or wrong header.
    bool LoadFromText(const uint8_t* data, int64_t size);
    bool SaveToBuffer(int32_t bufferIndex) const;
    bool SaveToFile(const char* path) const;
    // The file form of the text (" %10.4f" fields).
    std::string FileText() const;

    int32_t count = 0;
    int32_t capacity = 0;
    C3DModelCommand** commands = nullptr;
    GraphicsRecorder* head = nullptr;
    GraphicsRecorder* tail = nullptr;
    int32_t recordingCount = 0;
};

// The next line of data from *offset: runs of LF, CR and NUL are skipped, the line
// ends before the next one of them or at the end. False at the end of the data.
bool Model3D_ReadLine(const uint8_t* data, int64_t size, int64_t* offset, std::string* line);

int32_t Model3D_Create();
void Model3D_Destroy(int32_t index);
void Model3D_Clear(int32_t index);
void Model3D_Draw(int32_t index, float x, float y, float z, double texture);
bool Model3D_Load(int32_t index, const char* path);
bool Model3D_Save(int32_t index, const char* path);
bool Model3D_LoadBuffer(int32_t index, int32_t buffer);
bool Model3D_SaveBuffer(int32_t index, int32_t buffer);
// The model of an index, or null.
C3DModel* Model3D_Get(int32_t index);
// Every model freed and the table emptied (shutdown, tests).
void Model3D_FreeAll();

void Model3D_PrimitiveBegin(int32_t index, int32_t kind);
void Model3D_PrimitiveEnd(int32_t index);
void Model3D_Vertex(int32_t index, float x, float y, float z);
void Model3D_VertexColour(int32_t index, float x, float y, float z, int32_t colour, float alpha);
void Model3D_VertexTexture(int32_t index, float x, float y, float z, float u, float v);
void Model3D_VertexTextureColour(int32_t index, float x, float y, float z, float u, float v, int32_t colour,
                                 float alpha);
void Model3D_VertexNormal(int32_t index, float x, float y, float z, float nx, float ny, float nz);
void Model3D_VertexNormalColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                int32_t colour, float alpha);
void Model3D_VertexNormalTexture(int32_t index, float x, float y, float z, float nx, float ny, float nz, float u,
                                 float v);
void Model3D_VertexNormalTextureColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                       float u, float v, int32_t colour, float alpha);
void Model3D_Block(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat);
void Model3D_Cylinder(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat, bool closed, int32_t steps);
void Model3D_Cone(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                  float vrepeat, bool closed, int32_t steps);
void Model3D_Ellipsoid(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat, int32_t steps);
void Model3D_Wall(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                  float vrepeat);
void Model3D_Floor(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat);
