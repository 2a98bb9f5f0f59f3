/*
 * Gathers legacy 3D primitives vertex by vertex, builds simple solids out of them, and sets the
 * view, projection and world matrices they are drawn with. All primitives share one accumulator: a
 * begin picks the kind, texture and capacity, vertex calls fill it, and the end copies it to the
 * vertex builder, or to a recorder while one is set. When it fills up midway, the piece is
 * submitted and the next one starts with the vertices that join the two. Since there is only one
 * accumulator, primitives cannot be nested, and drawing a solid discards one that is still open.
 * World matrices can be saved on a small fixed stack.
 */
#include "Legacy3D.h"

#include "GPUStateCache.h"
#include "GPUTexture.h"
#include "GraphicsRecorder.h"
#include "Matrix44.h"
#include "RunnerHooks.h"
#include "Surfaces.h"
#include "TextureEmitters.h"
#include "TexturePage.h"
#include "TransformState.h"
#include "ViewArea.h"

#include <algorithm>
#include <cmath>
#include <cstring>

Legacy3DHookTable Legacy3DHooks;

namespace {

constexpr float kPi = 3.1415927f;
// g_top runs from 0 to 50, with -1 for an empty stack.
constexpr int32_t kStackSlots = 51;
bool g_lighting = false;
Matrix44 g_stack[kStackSlots];
int32_t g_top = -1;

// The primitive being built. Vertex calls append at count, while PutVertex writes at cursor and
// leaves count to its caller.
struct Accumulator {
    int32_t kind = 0;
    int32_t page = -1;
    // The entry below means something only while this is set.
    bool hasEntry = false;
    TPageEntry entry = {};
    // Zero means the page size is not known, and texture coordinates then stay as given.
    float pageWidth = 0.0f;
    float pageHeight = 0.0f;
    int32_t count = 0;
    int32_t capacity = 0;
    int32_t cursor = 0;
    // Not owned. It stays set from one primitive to the next until it is replaced or reset.
    GraphicsRecorder* recorder = nullptr;
    Vertex3D vertices[kLegacy3DMaxVertices] = {};
};

Accumulator g_acc;

// 999 is a multiple of 3 and 1000 is even, so a full triangle or line list is cut between shapes
// and needs no joining vertices. An unknown kind gets 0: each vertex then restarts the accumulator
// and nothing is submitted.
int32_t CapacityOf(int32_t kind)
{
    if (kind == kPrimTriangleList)
        return 999;
    return kind >= kPrimPointList && kind <= kPrimTriangleFan ? 1000 : 0;
}

// Vertices without a colour of their own follow the draw colour: bit 0 clear marks them.
uint32_t DrawColourWord()
{
    // Opaque white when no hook is installed, before bit 0 is cleared.
    const uint32_t word = Legacy3DHooks.drawColour ? Legacy3DHooks.drawColour() : 0xFFFFFFFFu;
    return word & ~1u;
}

// The set bit 0 marks a colour that belongs to the vertex, the opposite of the cleared bit in
// DrawColourWord.
uint32_t OwnColourWord(int32_t colour, float alpha)
{
    return GR_ColourWord(static_cast<uint32_t>(colour) | 1u, alpha);
}

// Turns coordinates that run 0 to 1 across a texture entry into coordinates on its whole page. For
// an entry at x 64, 32 wide, on a 256 wide page, u 0.5 becomes (32 * 0.5 + 64) / 256 = 0.3125.
// Values beyond 0 to 1 reach into whatever lies beside the entry.
void MapIntoEntry(float* u, float* v)
{
    const Accumulator& a = g_acc;
    if (!a.hasEntry || a.pageWidth <= 0.0f || a.pageHeight <= 0.0f)
        return;
    *u = (static_cast<float>(a.entry.targetWidth) * *u + static_cast<float>(a.entry.x)) / a.pageWidth;
    *v = (static_cast<float>(a.entry.targetHeight) * *v + static_cast<float>(a.entry.y)) / a.pageHeight;
}

// The cut is made when a vertex arrives and finds the accumulator full, not when the last slot is
// filled, so a list of exactly 999 vertices goes out once, at its end.
void AddVertex(float x, float y, float z, float nx, float ny, float nz, uint32_t colour, float u, float v)
{
    Accumulator& a = g_acc;
    if (a.count >= a.capacity)
        GR_3D_PrimitiveContinue();
    // A kind that never submits keeps no more than the array holds.
    if (a.count >= kLegacy3DMaxVertices)
        return;
    MapIntoEntry(&u, &v);
    a.vertices[a.count++] = Vertex3D{x, y, z, nx, ny, nz, colour, u, v};
}

void SetWorld(const Matrix44& m)
{
    GR_SetMatrix(kMatrixWorld, m);
    GR_MarkCullRectDirty();
}

// The new matrix is the second factor, so it acts after what the world matrix already does. The
// result is written over an input, which Matrix_Multiply has to allow.
void AddWorld(const Matrix44& m)
{
    Matrix44 world;
    GR_GetMatrix(kMatrixWorld, &world);
    Matrix_Multiply(&world, world, m);
    SetWorld(world);
}

// Elements 12 to 14 hold the offset: points are row vectors, multiplied from the left.
void Translation(Matrix44* m, float x, float y, float z)
{
    Matrix_Identity(m);
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
}

void Scaling(Matrix44* m, float x, float y, float z)
{
    Matrix_Identity(m);
    m->m[0] = x;
    m->m[5] = y;
    m->m[10] = z;
}

// The axis builder turns the other way from the x, y and z ones.
void AxisRotation(Matrix44* m, float x, float y, float z, float angle)
{
    float axis[3] = {x, y, z};
    Matrix_BuildRotationAxis(m, axis, -angle);
}

void SetView(const float eye[3], const float at[3], const float up[3])
{
    Matrix44 view;
    Matrix_BuildLookAt(&view, eye, at, up);
    GR_SetMatrix(kMatrixView, view);
    GR_MarkCullRectDirty();
}

void SetProjectionMatrix(const Matrix44& projection)
{
    GR_SetMatrix(kMatrixProjection, projection);
    GR_MarkCullRectDirty();
}

// The view of a rectangle's centre from distance, turned by angle degrees.
void SetRectView(float x, float y, float w, float h, float angle, float distance)
{
    const float cx = x + w * 0.5f;
    const float cy = y + h * 0.5f;
    // The sign is flipped, so 0 degrees gives an up vector of (0, 1, 0) and 90 degrees gives (-1,
    // 0, 0).
    const float a = angle * -kPi / 180.0f;
    const float eye[3] = {cx, cy, distance};
    const float at[3] = {cx, cy, 0.0f};
    const float up[3] = {std::sin(a), std::cos(a), 0.0f};
    SetView(eye, at, up);
}

// Shapes draw with texture repeat on, and flush around themselves so that the
// change reaches no other draw.
class ShapeScope {
public:
    ShapeScope() : m_repeat(GR_GetTextureRepeat())
    {
        // Vertices already queued must go out under the repeat setting they were added with.
        VertexBuilder_Flush();
        GR_SetTextureRepeat(true);
    }
    ~ShapeScope()
    {
        // The shape's own vertices have to leave before the old setting comes back.
        VertexBuilder_Flush();
        GR_SetTextureRepeat(m_repeat);
    }
    ShapeScope(const ShapeScope&) = delete;
    ShapeScope& operator=(const ShapeScope&) = delete;

private:
    bool m_repeat;
};

// Unlike AddVertex this never submits a full batch; vertices past the end of the array are
// dropped.
void PutVertex(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    Accumulator& a = g_acc;
    if (a.cursor >= kLegacy3DMaxVertices)
        return;
    MapIntoEntry(&u, &v);
    a.vertices[a.cursor++] = Vertex3D{x, y, z, nx, ny, nz, DrawColourWord(), u, v};
}

struct Corner {
    float x, y, z, u, v;
};

// Two triangles that share the diagonal from corner 0 to corner 2, so the corners must be given in
// order around the face.
void PutFace(const Corner (&c)[4], float nx, float ny, float nz)
{
    constexpr int32_t kOrder[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t i : kOrder)
        PutVertex(c[i].x, c[i].y, c[i].z, nx, ny, nz, c[i].u, c[i].v);
}

// Room for 128 steps and the closing point.
struct CircleTable {
    int32_t steps = 0;
    float c[129] = {};
    float s[129] = {};
};

void BuildCircle(int32_t steps, CircleTable* t)
{
    t->steps = std::clamp(steps, 3, 128);
    // The last point repeats the first angle, which closes the rim while letting the seam have its
    // own texture coordinate. Four steps give 0, 90, 180, 270 and 360 degrees.
    for (int32_t i = 0; i <= t->steps; ++i) {
        const float angle = static_cast<float>(i) * 2.0f * kPi / static_cast<float>(t->steps);
        t->c[i] = std::cos(angle);
        t->s[i] = std::sin(angle);
    }
}

struct Box {
    float cx, cy, cz, rx, ry, rz;
};

// Centre and half sizes. A half size is negative when the corners are swapped, which mirrors the
// shape.
Box BoxOf(float x1, float y1, float z1, float x2, float y2, float z2)
{
    return Box{(x1 + x2) / 2.0f, (y1 + y2) / 2.0f, (z1 + z2) / 2.0f,
               (x2 - x1) / 2.0f, (y2 - y1) / 2.0f, (z2 - z1) / 2.0f};
}

// With 8 steps and a repeat of 2, point 4 gets 1 and the closing point 8 gets 2.
float RimU(const CircleTable& t, int32_t i, float hrepeat)
{
    return static_cast<float>(i) * hrepeat / static_cast<float>(t.steps);
}

// The closing fan at z, its rim walked backwards so that it faces away from the top.
void BottomFan(const Box& b, const CircleTable& t, float z, double texture)
{
    GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
    GR_3D_VertexNormalTexture(b.cx, b.cy, z, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f);
    for (int32_t i = t.steps; i >= 0; --i)
        GR_3D_VertexNormalTexture(b.cx + t.c[i] * b.rx, b.cy + t.s[i] * b.ry, z, 0.0f, 0.0f, -1.0f, 0.0f, 0.0f);
    GR_3D_PrimitiveEnd();
}

// The angle a runs from 0 at the +z pole to pi at the -z pole. The normal is the direction on a
// unit sphere, without the radii.
void EllipsoidVertex(const Box& b, const CircleTable& t, int32_t i, float a, float u, float v)
{
    const float sa = std::sin(a), ca = std::cos(a);
    GR_3D_VertexNormalTexture(b.cx + sa * b.rx * t.c[i], b.cy + sa * b.ry * t.s[i], b.cz + ca * b.rz, t.c[i] * sa,
                              t.s[i] * sa, ca, u, v);
}

} // namespace

bool GR_3D_SetMode(bool on)
{
    if (on == GR_Get3DMode())
        return true;
    // Queued vertices belong to the old mode, so they are drawn before perspective and depth
    // testing change with it.
    VertexBuilder_Flush();
    GR_Set3DMode(on);
    GR_SetPerspective(on);
    GR_SetZTestEnable(on);
    return true;
}

// Sets the view only; the projection matrix and the culling flag stay as they are.
void GR_3D_SetProjection(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                         float yup, float zup)
{
    const float eye[3] = {xfrom, yfrom, zfrom}, at[3] = {xto, yto, zto}, up[3] = {xup, yup, zup};
    SetView(eye, at, up);
}

void GR_3D_SetProjectionExt(float xfrom, float yfrom, float zfrom, float xto, float yto, float zto, float xup,
                            float yup, float zup, float angle, float aspect, float znear, float zfar)
{
    GR_3D_SetProjection(xfrom, yfrom, zfrom, xto, yto, zto, xup, yup, zup);
    Matrix44 projection;
    Matrix_BuildPerspectiveFov(&projection, angle * kDegreesToRadians, aspect, znear, zfar);
    SetProjectionMatrix(projection);
    GR_CullingOff = false;
}

void GR_3D_SetProjectionOrtho(float x, float y, float w, float h, float angle)
{
    // With the eye at z -16000 and depths from 1 to 32000, z from -15999 to 16000 is visible.
    SetRectView(x, y, w, h, angle, -16000.0f);
    Matrix44 projection;
    // The negative height turns y down, as in 2D drawing.
    Matrix_BuildOrtho(&projection, w, -h, 1.0f, 32000.0f);
    SetProjectionMatrix(projection);
    GR_CullingOff = true;
}

void GR_3D_SetProjectionPerspective(float x, float y, float w, float h, float angle)
{
    // The eye stands back by the width so that the plane z = 0 fills the view exactly. For 640 by
    // 480 the view is 1 by 0.75 at distance 1, hence 640 by 480 at distance 640.
    SetRectView(x, y, w, h, angle, -w);
    Matrix44 projection;
    Matrix_BuildPerspective(&projection, 1.0f, h / w, 1.0f, 32000.0f);
    SetProjectionMatrix(projection);
    GR_CullingOff = false;
}

bool GR_3D_SpriteNoCull()
{
    return GR_CullingOff;
}

// A later Ext, ortho or perspective projection call overwrites this flag, so set it after them.
void GR_3D_SetSpriteNoCull(bool on)
{
    GR_CullingOff = on;
}

// The Set calls replace the world matrix, while the Add calls combine with it.
void GR_3D_TransformSetIdentity()
{
    Matrix44 m;
    Matrix_Identity(&m);
    SetWorld(m);
}

void GR_3D_TransformSetTranslation(float x, float y, float z)
{
    Matrix44 m;
    Translation(&m, x, y, z);
    SetWorld(m);
}

void GR_3D_TransformSetScaling(float x, float y, float z)
{
    Matrix44 m;
    Scaling(&m, x, y, z);
    SetWorld(m);
}

void GR_3D_TransformSetRotationX(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationX(&m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationY(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationY(&m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationZ(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationZ(&m, angle);
    SetWorld(m);
}

void GR_3D_TransformSetRotationAxis(float x, float y, float z, float angle)
{
    Matrix44 m;
    AxisRotation(&m, x, y, z, angle);
    SetWorld(m);
}

// Order matters for the Add calls: a translation by 10 in x followed by a scaling by 2 takes the
// origin to x 20, the other way round to x 10.
void GR_3D_TransformAddTranslation(float x, float y, float z)
{
    Matrix44 m;
    Translation(&m, x, y, z);
    AddWorld(m);
}

void GR_3D_TransformAddScaling(float x, float y, float z)
{
    Matrix44 m;
    Scaling(&m, x, y, z);
    AddWorld(m);
}

void GR_3D_TransformAddRotationX(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationX(&m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationY(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationY(&m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationZ(float angle)
{
    Matrix44 m;
    Matrix_BuildRotationZ(&m, angle);
    AddWorld(m);
}

void GR_3D_TransformAddRotationAxis(float x, float y, float z, float angle)
{
    Matrix44 m;
    AxisRotation(&m, x, y, z, angle);
    AddWorld(m);
}

// Applies the world matrix only, not view or projection. The input is copied first because the
// results go back through the same pointers.
void GR_3D_TransformVertex(float* x, float* y, float* z)
{
    Matrix44 w;
    GR_GetMatrix(kMatrixWorld, &w);
    const float in[3] = {*x, *y, *z};
    float out[3];
    Matrix_TransformPoint(w, in, out);
    *x = out[0];
    *y = out[1];
    *z = out[2];
}

void GR_3D_TransformStackClear()
{
    g_top = -1;
}

// Drops the newest saved matrix without touching the world matrix.
bool GR_3D_TransformStackDiscard()
{
    if (g_top < 0)
        return false;
    --g_top;
    return true;
}

bool GR_3D_TransformStackEmpty()
{
    return g_top < 0;
}

// On an empty stack the world matrix is left as it is and false is returned.
bool GR_3D_TransformStackPop()
{
    if (g_top < 0)
        return false;
    SetWorld(g_stack[g_top]);
    --g_top;
    return true;
}

// The 52nd push without a pop fails and saves nothing, so a caller that ignores the result would
// pop a matrix belonging to an outer level.
bool GR_3D_TransformStackPush()
{
    if (g_top >= kStackSlots - 1)
        return false;
    GR_GetMatrix(kMatrixWorld, &g_stack[++g_top]);
    return true;
}

bool GR_3D_TransformStackTop()
{
    if (g_top < 0)
        return false;
    GR_SetMatrix(kMatrixWorld, g_stack[g_top]);
    return true;
}

void GR_3D_SetLightingFlag(bool on)
{
    g_lighting = on;
    GR_SetLighting(on);
}

bool GR_3D_GetLightingFlag()
{
    return g_lighting;
}

// Throws away vertices gathered but not submitted. The recorder is kept, so a recording can span
// many primitives.
void GR_3D_PrimitiveBegin(int32_t kind, double texture)
{
    Accumulator& a = g_acc;
    a.count = 0;
    a.cursor = 0;
    a.kind = kind;
    a.page = -1;
    a.hasEntry = false;
    a.pageWidth = a.pageHeight = 0.0f;
    ScriptTexture named;
    // A value that names no texture leaves the page at -1, and the primitive is drawn untextured.
    if (GR_Texture_FromScript(texture, &named) && named.page >= 0) {
        a.page = named.page;
        if (named.isEntry) {
            a.hasEntry = true;
            a.entry = named.entry;
            // MapIntoEntry divides by this size; if the page has no texture object it stays 0 and
            // no mapping is done.
            if (const GPUTexture* object = GR_Texture_GetTexture(named.page)) {
                a.pageWidth = static_cast<float>(object->width);
                a.pageHeight = static_cast<float>(object->height);
            }
        }
    }
    a.capacity = CapacityOf(kind);
}

// Leaves count and the vertices in place, so they can still be read afterwards, but a second end
// would submit them again.
void GR_3D_PrimitiveEnd()
{
    Accumulator& a = g_acc;
    if (a.kind < kPrimPointList || a.kind > kPrimTriangleFan)
        return;
    // The recorder gets vertices only. The texture chosen at the begin is not passed on, since a
    // recording binds its own.
    if (a.recorder) {
        a.recorder->AddPrimitive(a.kind, a.count, a.vertices);
        return;
    }
    if (a.count <= 0)
        return;
    // The page may have gone since the begin: then nothing is bound.
    GPUTexture* texture = a.page >= 0 && GR_Texture_Exists(a.page) ? GR_Texture_GetTexture(a.page) : nullptr;
    // When no room can be had, the batch is dropped without a report.
    void* memory = VertexBuilder_AllocVerts(a.kind, texture, kVertexFormat3D, a.count);
    if (memory)
        std::memcpy(memory, a.vertices, static_cast<size_t>(a.count) * sizeof(Vertex3D));
}

// Submits what has been gathered and reopens the same primitive. The joining vertices are saved
// first, because they move to the front of the array that is being submitted.
void GR_3D_PrimitiveContinue()
{
    Accumulator& a = g_acc;
    const int32_t n = a.count;
    Vertex3D keep[3] = {};
    int32_t kept = 0;
    // The last point starts the next segment, so the line has no gap.
    if (a.kind == kPrimLineStrip && n >= 1) {
        keep[kept++] = a.vertices[n - 1];
    } else if (a.kind == kPrimTriangleStrip && n >= 2) {
        // An odd cut repeats A: the degenerate triangle keeps the winding that follows.
        keep[kept++] = a.vertices[n - 2];
        // Cut after 5 vertices, the next piece starts 3, 3, 4. Its first triangle is empty and 3,
        // 4, 5 comes second, in an odd place as it was in the uncut strip. An even cut needs just
        // the last two.
        if (n % 2 != 0)
            keep[kept++] = a.vertices[n - 2];
        keep[kept++] = a.vertices[n - 1];
    } else if (a.kind == kPrimTriangleFan && n >= 2) {
        // The hub and the last rim point are enough for the fan to go on.
        keep[kept++] = a.vertices[0];
        keep[kept++] = a.vertices[n - 1];
    }
    GR_3D_PrimitiveEnd();
    std::copy(keep, keep + kept, a.vertices);
    a.count = kept;
}

// The vertex calls differ only in what they are given. A missing normal or texture coordinate is
// zero, and a missing colour is the draw colour at the time of the call, not at the end of the
// primitive.
void GR_3D_Vertex(float x, float y, float z)
{
    AddVertex(x, y, z, 0.0f, 0.0f, 0.0f, DrawColourWord(), 0.0f, 0.0f);
}

void GR_3D_VertexColour(float x, float y, float z, int32_t colour, float alpha)
{
    AddVertex(x, y, z, 0.0f, 0.0f, 0.0f, OwnColourWord(colour, alpha), 0.0f, 0.0f);
}

void GR_3D_VertexTexture(float x, float y, float z, float u, float v)
{
    AddVertex(x, y, z, 0.0f, 0.0f, 0.0f, DrawColourWord(), u, v);
}

void GR_3D_VertexTextureColour(float x, float y, float z, float u, float v, int32_t colour, float alpha)
{
    AddVertex(x, y, z, 0.0f, 0.0f, 0.0f, OwnColourWord(colour, alpha), u, v);
}

void GR_3D_VertexNormal(float x, float y, float z, float nx, float ny, float nz)
{
    AddVertex(x, y, z, nx, ny, nz, DrawColourWord(), 0.0f, 0.0f);
}

void GR_3D_VertexNormalColour(float x, float y, float z, float nx, float ny, float nz, int32_t colour, float alpha)
{
    AddVertex(x, y, z, nx, ny, nz, OwnColourWord(colour, alpha), 0.0f, 0.0f);
}

void GR_3D_VertexNormalTexture(float x, float y, float z, float nx, float ny, float nz, float u, float v)
{
    AddVertex(x, y, z, nx, ny, nz, DrawColourWord(), u, v);
}

void GR_3D_VertexNormalTextureColour(float x, float y, float z, float nx, float ny, float nz, float u, float v,
                                     int32_t colour, float alpha)
{
    AddVertex(x, y, z, nx, ny, nz, OwnColourWord(colour, alpha), u, v);
}

// Counts what is in the accumulator now, not the whole primitive: after the 1001st vertex of a
// line strip it is 2, the joining point and the new one.
int32_t GR_3D_VertexCount()
{
    return g_acc.count;
}

// Points into the shared accumulator, so the next primitive overwrites what it shows.
const Vertex3D* GR_3D_Vertices()
{
    return g_acc.vertices;
}

// Null sends primitives to the vertex builder again. The recorder is looked up when a batch is
// submitted, so a change between begin and end redirects vertices already gathered.
void GR_3D_SetRecorder(GraphicsRecorder* recorder)
{
    g_acc.recorder = recorder;
}

void GR_3D_DrawBlock(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h, float v)
{
    ShapeScope scope;
    GR_3D_PrimitiveBegin(kPrimTriangleList, texture);
    // In each face the corners run so that the cross product of its first two edges points along
    // the given normal, provided x1 < x2, y1 < y2 and z1 < z2.
    PutFace({{x1, y1, z1, 0, 0}, {x1, y2, z1, 0, v}, {x2, y2, z1, h, v}, {x2, y1, z1, h, 0}}, 0, 0, -1);
    PutFace({{x1, y1, z2, 0, 0}, {x2, y1, z2, h, 0}, {x2, y2, z2, h, v}, {x1, y2, z2, 0, v}}, 0, 0, 1);
    PutFace({{x1, y2, z1, 0, 0}, {x1, y2, z2, 0, v}, {x2, y2, z2, h, v}, {x2, y2, z1, h, 0}}, 0, 1, 0);
    PutFace({{x2, y2, z1, 0, 0}, {x2, y2, z2, 0, v}, {x2, y1, z2, h, v}, {x2, y1, z1, h, 0}}, 1, 0, 0);
    PutFace({{x2, y1, z1, 0, 0}, {x2, y1, z2, 0, v}, {x1, y1, z2, h, v}, {x1, y1, z1, h, 0}}, 0, -1, 0);
    PutFace({{x1, y1, z1, 0, 0}, {x1, y1, z2, 0, v}, {x1, y2, z2, h, v}, {x1, y2, z1, h, 0}}, -1, 0, 0);
    // Six faces of 6 vertices. PutVertex moved only the cursor, so without this the end would
    // submit nothing.
    g_acc.count = 36;
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawCylinder(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h,
                        float v, bool closed, int32_t steps)
{
    ShapeScope scope;
    CircleTable t;
    BuildCircle(steps, &t);
    const Box b = BoxOf(x1, y1, z1, x2, y2, z2);
    if (closed) {
        GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
        // The top fan walks the rim forwards, opposite to BottomFan, so the two caps face away
        // from each other.
        GR_3D_VertexNormalTexture(b.cx, b.cy, z2, 0.0f, 0.0f, 1.0f, 0.0f, v);
        for (int32_t i = 0; i <= t.steps; ++i)
            GR_3D_VertexNormalTexture(b.cx + t.c[i] * b.rx, b.cy + t.s[i] * b.ry, z2, 0.0f, 0.0f, 1.0f, 0.0f, v);
        GR_3D_PrimitiveEnd();
    }
    // Two vertices a step, at most 2 * 129 = 258, so the side always fits in one batch. Its
    // normals point straight out from the axis.
    GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
    for (int32_t i = 0; i <= t.steps; ++i) {
        const float x = b.cx + t.c[i] * b.rx, y = b.cy + t.s[i] * b.ry, u = RimU(t, i, h);
        GR_3D_VertexNormalTexture(x, y, z2, t.c[i], t.s[i], 0.0f, u, v);
        GR_3D_VertexNormalTexture(x, y, z1, t.c[i], t.s[i], 0.0f, u, 0.0f);
    }
    GR_3D_PrimitiveEnd();
    if (closed)
        BottomFan(b, t, z1, texture);
}

void GR_3D_DrawCone(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h, float v,
                    bool closed, int32_t steps)
{
    ShapeScope scope;
    CircleTable t;
    BuildCircle(steps, &t);
    const Box b = BoxOf(x1, y1, z1, x2, y2, z2);
    GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
    for (int32_t i = 0; i <= t.steps; ++i) {
        const float u = RimU(t, i, h);
        // The apex is repeated for each step so that it can take that step's u. One triangle in
        // each pair is therefore empty.
        GR_3D_VertexNormalTexture(b.cx, b.cy, z2, 0.0f, 0.0f, 1.0f, u, v);
        GR_3D_VertexNormalTexture(b.cx + t.c[i] * b.rx, b.cy + t.s[i] * b.ry, z1, t.c[i], t.s[i], 0.0f, u, 0.0f);
    }
    GR_3D_PrimitiveEnd();
    if (closed)
        BottomFan(b, t, z1, texture);
}

void GR_3D_DrawEllipsoid(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h,
                         float v, int32_t steps)
{
    ShapeScope scope;
    CircleTable t;
    BuildCircle(steps, &t);
    const Box b = BoxOf(x1, y1, z1, x2, y2, z2);
    // Half as many rings as steps, rounded up: 8 steps give 4 rings of 45 degrees, and 7 steps
    // also give 4.
    const int32_t rings = (t.steps + 1) / 2;
    const float ringCount = static_cast<float>(rings);
    for (int32_t j = 0; j < rings; ++j) {
        const float a0 = static_cast<float>(j) * kPi / ringCount;
        const float a1 = static_cast<float>(j + 1) * kPi / ringCount;
        const float v0 = static_cast<float>(j) * v / ringCount;
        const float v1 = static_cast<float>(j + 1) * v / ringCount;
        // Each ring is a strip of its own between the angles a0 and a1; neighbouring rings compute
        // the same edge, so they meet without a gap.
        GR_3D_PrimitiveBegin(kPrimTriangleStrip, texture);
        for (int32_t i = 0; i <= t.steps; ++i) {
            EllipsoidVertex(b, t, i, a0, RimU(t, i, h), v0);
            EllipsoidVertex(b, t, i, a1, RimU(t, i, h), v1);
        }
        GR_3D_PrimitiveEnd();
    }
}

void GR_3D_DrawWall(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h, float v)
{
    ShapeScope scope;
    const float dx = x2 - x1, dy = y2 - y1;
    const float len = std::sqrt(dx * dx + dy * dy);
    // Without a length in x and y there is no direction to take a normal from, and the division
    // below would fail. The scope still restores the repeat setting.
    if (len == 0.0f)
        return;
    // The wall's direction turned a quarter in the xy plane: a wall running along +x gets (0, -1).
    const float nx = dy / len, ny = -dx / len;
    GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, ny, 0.0f, 0.0f, 0.0f);
    GR_3D_VertexNormalTexture(x2, y2, z1, nx, ny, 0.0f, h, 0.0f);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, ny, 0.0f, h, v);
    GR_3D_VertexNormalTexture(x1, y1, z2, nx, ny, 0.0f, 0.0f, v);
    GR_3D_PrimitiveEnd();
}

void GR_3D_DrawFloor(float x1, float y1, float z1, float x2, float y2, float z2, double texture, float h, float v)
{
    ShapeScope scope;
    const float dx = x2 - x1, dz = z2 - z1;
    const float len = std::sqrt(dx * dx + dz * dz);
    if (len == 0.0f)
        return;
    // The floor may slope along x but is level along y. A flat one with x2 > x1 gets (0, 0, 1); a
    // rise of 4 over 3 gets (-0.8, 0, 0.6).
    const float nx = -dz / len, nz = dx / len;
    GR_3D_PrimitiveBegin(kPrimTriangleFan, texture);
    GR_3D_VertexNormalTexture(x1, y1, z1, nx, 0.0f, nz, 0.0f, 0.0f);
    GR_3D_VertexNormalTexture(x1, y2, z1, nx, 0.0f, nz, 0.0f, v);
    GR_3D_VertexNormalTexture(x2, y2, z2, nx, 0.0f, nz, h, v);
    GR_3D_VertexNormalTexture(x2, y1, z2, nx, 0.0f, nz, h, 0.0f);
    GR_3D_PrimitiveEnd();
}

// Vertices still gathered are dropped, not drawn, and the recorder is let go without being freed.
// The world, view and projection matrices are not touched.
void GR_3D_Reset()
{
    GR_Set3DMode(false);
    GR_SetDrawDepth(0.0f);
    g_lighting = false;
    g_top = -1;
    g_acc.kind = 0;
    g_acc.count = 0;
    g_acc.cursor = 0;
    g_acc.page = -1;
    g_acc.hasEntry = false;
    g_acc.recorder = nullptr;
}
