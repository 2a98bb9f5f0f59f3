// The legacy 3D layer of first-format games: the 3D mode and the 2D draw depth, the
// projection set-ups, the world transform with its own 51-deep stack, and the
// primitive accumulator with its six shapes. Main thread only.
#pragma once

#include "VertexBuilder.h"

#include <cstdint>

class GraphicsRecorder;

// What the layer reads of the drawing state above the renderer: the current draw
// colour word (colour in bits 0-23, draw alpha in 24-31). The drawing folder fills it;
// absent, opaque white.
struct Legacy3DHookTable {
    uint32_t (*drawColour)() = nullptr;
    // Sets the whole word, alpha byte included.
    void (*setDrawColour)(uint32_t word) = nullptr;
};
extern Legacy3DHookTable Legacy3DHooks;

// Switching flushes the batch and makes perspective and the 3D z test follow; always true.
bool GR_3D_SetMode(bool on);
// The 2D draw depth (GR_SetDrawDepth) sits with the emitters that read it.

void GR_3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                         float yup, float zup);
void GR_3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup, float angle, float aspect, float znear, float zfar);
// View and projection of the rectangle (x, y, w, h) turned by angle degrees, y down;
// sprites are then not culled against the view rectangle.
void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle);
// The plane z = 0 shows exactly (x, y, w, h), seen from a distance w.
void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle);

// While set, sprite drawing does not cull sprites against the view rectangle: the
// one no-cull flag, GR_CullingOff, which the surface stack saves with a target.
bool GR_3D_SpriteNoCull();
void GR_3D_SetSpriteNoCull(bool on);

// World transform: Set replaces the world matrix, Add applies the new transform after
// the ones already in it. Angles in degrees.
void GR_3D_TransformSetIdentity();
void GR_3D_TransformSetTranslation(float x, float y, float z);
void GR_3D_TransformSetScaling(float x, float y, float z);
void GR_3D_TransformSetRotationX(float angle);
void GR_3D_TransformSetRotationY(float angle);
void GR_3D_TransformSetRotationZ(float angle);
void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle);
void GR_3D_TransformAddTranslation(float x, float y, float z);
void GR_3D_TransformAddScaling(float x, float y, float z);
void GR_3D_TransformAddRotationX(float angle);
void GR_3D_TransformAddRotationY(float angle);
void GR_3D_TransformAddRotationZ(float angle);
void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle);
// The point through the world matrix (its fourth column unused).
void GR_3D_TransformVertex(float* x, float* y, float* z);

// The world-matrix stack (51 slots), apart from matrix_stack_*.
void GR_3D_TransformStackClear();
bool GR_3D_TransformStackDiscard();
bool GR_3D_TransformStackEmpty();
bool GR_3D_TransformStackPop();
bool GR_3D_TransformStackPush();
bool GR_3D_TransformStackTop();

// The lighting flag d3d_set_lighting keeps beside the lighting render state.
void GR_3D_SetLightingFlag(bool on);
bool GR_3D_GetLightingFlag();

// The primitive accumulator. texture is a script texture value: -1, a page in use or
// a live page entry; anything else draws without a texture.
constexpr int32_t kLegacy3DMaxVertices = 1001;
void GR_3D_PrimitiveBegin(int32_t kind, double texture);
// Hands the vertices to the batch (or the recorder being filled); keeps them.
void GR_3D_PrimitiveEnd();
// Submits a full array and starts it again with what the primitive still needs.
void GR_3D_PrimitiveContinue();
void GR_3D_Vertex(float x, float y, float z);
void GR_3D_VertexColour(float x, float y, float z, int32_t colour, float alpha);
void GR_3D_VertexTexture(float x, float y, float z, float u, float v);
void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha);
void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz);
void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha);
void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v);
void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     int32_t colour, float alpha);
// The accumulator's vertex count and vertices (the model recording, tests).
int32_t GR_3D_VertexCount();
const Vertex3D* GR_3D_Vertices();
// While set, every primitive end goes to this recorder instead of the batch.
void GR_3D_SetRecorder(GraphicsRecorder* recorder);

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                     float vrepeat);
void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                        float vrepeat, bool closed, int32_t steps);
void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                    float vrepeat, bool closed, int32_t steps);
void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                         float vrepeat, int32_t steps);
void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                    float vrepeat);
void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float hrepeat,
                     float vrepeat);

// Back to the start-up state: mode off, depth 0, empty stack and accumulator (tests).
void GR_3D_Reset();
