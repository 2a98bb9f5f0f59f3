// The legacy 3D built-ins of first-format games: mode, depth and render states,
// primitives and vertices, shapes, projections and world transforms. Each reads its
// arguments and calls one back end of the layer (Legacy3D).
#include "Legacy3DBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "GPUStateCache.h"
#include "Console.h"
#include "FileAreas.h"
#include "FileSupport.h"
#include "Legacy3D.h"
#include "Lights3D.h"
#include "MatrixBuiltins.h"
#include "Model3D.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "TextureEmitters.h"

#include <cmath>
#include <cstdio>

namespace {

// Spells out the signature that the table rows store as BuiltinFunction. Only result and args get
// names, because these bodies do not use self, other or argc; one that needs argc has to write its
// signature out, as F_LightGet does. A body that leaves result or args alone casts it to void,
// which keeps unused-parameter warnings away.
#define D3D_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t /*argc*/, ScriptValue* args)

// The index counts from 0 and is not compared with the argument count here, so a body may only use
// indices below the count in its table row.
float F(const ScriptValue* args, int32_t i)
{
    return ArgAsFloat(args, i);
}

// Colours come through here as well. The light built-ins cast the signed result to uint32_t, which
// keeps the bit pattern: -1 becomes 0xFFFFFFFF.
int32_t I(const ScriptValue* args, int32_t i)
{
    return ArgAsInt32(args, i);
}

bool B(const ScriptValue* args, int32_t i)
{
    return ArgAsBool(args, i);
}

// A texture value: a number or a pointer-kind value carrying one.
double TextureArg(const ScriptValue* args, int32_t i)
{
    // Widened to double because the back ends take the texture as a script number, with -1 among
    // the possible values.
    return static_cast<double>(ArgAsNumberOrPointer(args, i));
}

// A colour read as a real, rounded to the nearest integer (ties to even).
uint32_t RoundedColour(double value)
{
    // Infinity and NaN have no integer value: fmod would give NaN for them and the cast to int64_t
    // would be undefined, so they become 0.
    if (!std::isfinite(value))
        return 0;
    // fmod brings the magnitude below 2^32 and keeps the sign, so the rounded value fits int64_t;
    // the second cast then wraps modulo 2^32. Going straight from a negative double to uint32_t
    // would be undefined. Examples: 2.5 gives 2, 3.5 gives 4, 4294967297 gives 1, and -1 gives
    // 0xFFFFFFFF.
    return static_cast<uint32_t>(static_cast<int64_t>(std::nearbyint(std::fmod(value, 4294967296.0))));
}

// The arguments every shape starts with: two corners, the texture and its repeats.
struct Shape {
    // ShapeOf fills this struct by position, so the order of the fields has to stay the order of
    // its reads.
    float x1, y1, z1, x2, y2, z2;
    double texture;
    float hrepeat, vrepeat;
};

// Uses up arguments 0 to 8. What a shape adds starts at 9: the cylinder and the cone read the
// closed flag at 9 and the steps at 10, the ellipsoid reads its steps at 9.
Shape ShapeOf(const ScriptValue* args)
{
    return Shape{F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                 F(args, 5), TextureArg(args, 6), F(args, 7), F(args, 8)};
}

// Truth values go back to the script as the reals 1.0 and 0.0.
void SetBool(ScriptValue* result, bool value)
{
    SetReal(result, value ? 1.0 : 0.0);
}

// The 1 that comes back says nothing about the earlier mode, since GR_3D_SetMode gives true
// whichever way it switches.
D3D_BUILTIN(F_D3DStart)
{
    (void)args;
    SetReal(result, GR_3D_SetMode(true) ? 1.0 : 0.0);
}

// Returns 1 too: the value is the outcome of the switch, not the mode it leaves behind.
D3D_BUILTIN(F_D3DEnd)
{
    (void)args;
    SetReal(result, GR_3D_SetMode(false) ? 1.0 : 0.0);
}

// Lasts until the next d3d_start or d3d_end, because GR_3D_SetMode sets perspective along with the
// mode. A script that wants 3D without perspective has to call this after d3d_start.
D3D_BUILTIN(F_D3DSetPerspective)
{
    (void)result;
    GR_SetPerspective(B(args, 0));
}

// Hidden-surface removal is the z test itself. A mode switch overwrites this setting as it does
// perspective, so the order of the calls matters here as well.
D3D_BUILTIN(F_D3DSetHidden)
{
    (void)result;
    GR_SetZTestEnable(B(args, 0));
}

// Sets the depth for 2D drawing; 3D vertices bring their own z with each call.
D3D_BUILTIN(F_D3DSetDepth)
{
    (void)result;
    GR_SetDrawDepth(F(args, 0));
}

D3D_BUILTIN(F_D3DSetShading)
{
    (void)result;
    GR_SetShading(B(args, 0));
}

// The colour goes through RoundedColour instead of I, so 254.6 becomes 255. The start and end
// distances are read as whole numbers.
D3D_BUILTIN(F_D3DSetFog)
{
    (void)result;
    GR_SetFog(B(args, 0), RoundedColour(ArgAsReal(args, 1)), I(args, 2), I(args, 3));
}

D3D_BUILTIN(F_D3DSetCulling)
{
    (void)result;
    GR_SetCulling(B(args, 0));
}

// Writing depth and testing it are two states: this call leaves the test chosen by d3d_set_hidden
// as it was.
D3D_BUILTIN(F_D3DSetZWriteEnable)
{
    (void)result;
    GR_SetZWriteEnable(B(args, 0));
}

// Also registered as draw_set_lighting; F_GetLighting reads the same flag back.
D3D_BUILTIN(F_D3DSetLighting)
{
    (void)result;
    GR_3D_SetLightingFlag(B(args, 0));
}

// Lights_DefineAmbient keeps the whole word, top byte included, so F_LightGetAmbient later returns
// what was stored here.
D3D_BUILTIN(F_LightDefineAmbient)
{
    (void)result;
    Lights_DefineAmbient(static_cast<uint32_t>(I(args, 0)));
}

// The length of the vector does not matter, as Lights_DefineDirection scales it to 1. An index
// outside 0 to 7 raises the error there and changes no light, which is why the returned bool can
// be dropped.
D3D_BUILTIN(F_LightDefineDirection)
{
    (void)result;
    Lights_DefineDirection(I(args, 0), F(args, 1), F(args, 2), F(args, 3), static_cast<uint32_t>(I(args, 4)));
}

// The range at index 4 sits between position and colour, so the colour is read at 5, one place
// later than for a directional light.
D3D_BUILTIN(F_LightDefinePoint)
{
    (void)result;
    Lights_DefinePoint(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                       static_cast<uint32_t>(I(args, 5)));
}

// Defining a light leaves its enabled state alone, so a script may define and enable in either
// order and may redefine a lit light without enabling it again.
D3D_BUILTIN(F_LightEnable)
{
    (void)result;
    Lights_Enable(I(args, 0), B(args, 1));
}

// Goes from uint32_t straight to double, so a word with its top bit set stays positive: 0xFFFFFFFF
// is returned as 4294967295.
D3D_BUILTIN(F_LightGetAmbient)
{
    (void)args;
    SetReal(result, static_cast<double>(Lights_GetAmbient()));
}

// Checks argc itself, before reading any argument. Both error paths return without writing to
// result.
void F_LightGet(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)
{
    if (argc != 1) {
        ShowRuntimeError("draw_light_get() - wrong number of arguments - should take light index", false);
        return;
    }
    // Filled by Lights_Get: 0 is the enabled state, 1 the kind, 2 to 5 the direction or position
    // vector, 6 the colour word.
    double light[7];
    // Lights_Get reports a bad index only through its return value, unlike the define and enable
    // calls, so the error has to be raised here.
    if (!Lights_Get(I(args, 0), light)) {
        ShowRuntimeError("draw_light_get() - light index out of range", false);
        return;
    }
    Matrix_ReturnReals(result, light, 7);
}

D3D_BUILTIN(F_GetLighting)
{
    (void)args;
    SetBool(result, GR_3D_GetLightingFlag());
}

// The number returned is the index that the other model built-ins expect as argument 0.
D3D_BUILTIN(F_ModelCreate)
{
    (void)args;
    SetReal(result, Model3D_Create());
}

D3D_BUILTIN(F_ModelDestroy)
{
    (void)result;
    Model3D_Destroy(I(args, 0));
}

D3D_BUILTIN(F_ModelClear)
{
    (void)result;
    Model3D_Clear(I(args, 0));
}

// Looks in the save area first and in the bundle second, so a saved file hides a bundled one of
// the same name. Returns 0 when neither yields a path. A file that is found but does not load as a
// model still returns 1, with a line on the console.
D3D_BUILTIN(F_ModelLoad)
{
    const int32_t index = I(args, 0);
    const char* name = ArgAsString(args, 1);
    // Starts empty, and stays so when neither lookup finds the file; the test of the first
    // character below relies on that.
    char path[1024] = "";
    if (LoadSave_SaveFileExists(name))
        LoadSave_SavePath(path, sizeof path, name);
    else if (LoadSave_BundleFileExists(name))
        LoadSave_BundlePath(path, sizeof path, name);
    if (path[0] == '\0') {
        DebugConsole->Output("d3d_model_load - unable to find file %s\n", name ? name : "");
        SetReal(result, 0.0);
        return;
    }
    SetReal(result, 1.0);
    // The message blames the file, so it is held back when Model3D_Get finds no model at the
    // index.
    if (!Model3D_Load(index, path) && Model3D_Get(index))
        DebugConsole->Output("d3d_model_load - not a model file: %s\n", name);
}

// Saves go to the save area only, never to the bundle. The script gets no value back, whether or
// not anything was written.
D3D_BUILTIN(F_ModelSave)
{
    (void)result;
    const int32_t index = I(args, 0);
    char path[1024] = "";
    LoadSave_SavePath(path, sizeof path, ArgAsString(args, 1));
    // Both checks come before the directory is made, so an unusable name or an index without a
    // model leaves no stray folder behind.
    if (path[0] == '\0' || !Model3D_Get(index))
        return;
    // The name may contain a folder that does not exist yet, and it has to be there before the
    // file is written.
    EnsureFileDirectory(path);
    Model3D_Save(index, path);
}

// Gives the script no value, unlike d3d_model_load; a buffer that holds no model shows only on the
// console, and only when the index has a model.
D3D_BUILTIN(F_ModelLoadBuffer)
{
    (void)result;
    DebugConsole->Output("Calling d3d_model_load_buffer\n");
    const int32_t index = I(args, 0);
    const int32_t buffer = I(args, 1);
    if (!Model3D_LoadBuffer(index, buffer) && Model3D_Get(index))
        DebugConsole->Output("d3d_model_load_buffer - buffer %d holds no model\n", buffer);
}

D3D_BUILTIN(F_ModelSaveBuffer)
{
    (void)result;
    Model3D_SaveBuffer(I(args, 0), I(args, 1));
}

// Arguments 1 to 3 are the position. The texture is chosen here, at draw time, because the model
// primitives and shapes are recorded without one.
D3D_BUILTIN(F_ModelDraw)
{
    (void)result;
    Model3D_Draw(I(args, 0), F(args, 1), F(args, 2), F(args, 3), TextureArg(args, 4));
}

// Begin, vertex and end calls each carry the model index, so a script building one primitive must
// pass the same index throughout.
D3D_BUILTIN(F_ModelPrimitiveBegin)
{
    (void)result;
    Model3D_PrimitiveBegin(I(args, 0), I(args, 1));
}

D3D_BUILTIN(F_ModelPrimitiveEnd)
{
    (void)result;
    Model3D_PrimitiveEnd(I(args, 0));
}

// The model vertex calls mirror the d3d_vertex ones with each argument one place later, since 0 is
// the model index: z is argument 3 here and 2 there.
D3D_BUILTIN(F_ModelVertex)
{
    (void)result;
    Model3D_Vertex(I(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

// Colour and alpha travel as two arguments, an integer word and a float, in each vertex form that
// has a colour.
D3D_BUILTIN(F_ModelVertexColour)
{
    (void)result;
    Model3D_VertexColour(I(args, 0), F(args, 1), F(args, 2), F(args, 3), I(args, 4), F(args, 5));
}

// The texture coordinates follow the position at 4 and 5; in the forms with a normal they move to
// 7 and 8.
D3D_BUILTIN(F_ModelVertexTexture)
{
    (void)result;
    Model3D_VertexTexture(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}

D3D_BUILTIN(F_ModelVertexTextureColour)
{
    (void)result;
    Model3D_VertexTextureColour(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                I(args, 6), F(args, 7));
}

D3D_BUILTIN(F_ModelVertexNormal)
{
    (void)result;
    Model3D_VertexNormal(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6));
}

D3D_BUILTIN(F_ModelVertexNormalColour)
{
    (void)result;
    Model3D_VertexNormalColour(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                               F(args, 6), I(args, 7), F(args, 8));
}

D3D_BUILTIN(F_ModelVertexNormalTexture)
{
    (void)result;
    Model3D_VertexNormalTexture(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                F(args, 6), F(args, 7), F(args, 8));
}

// The longest form shows the order the others shorten: index 0, position 1 to 3, normal 4 to 6,
// texture coordinates 7 and 8, colour 9, alpha 10. That makes the 11 in its table rows.
D3D_BUILTIN(F_ModelVertexNormalTextureColour)
{
    (void)result;
    Model3D_VertexNormalTextureColour(I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                      F(args, 6), F(args, 7), F(args, 8), I(args, 9), F(args, 10));
}

// The model shapes: the index, then two corners and the repeats.
struct ModelShape {
    int32_t index;
    float x1, y1, z1, x2, y2, z2, hrepeat, vrepeat;
};

// The index at 0 pushes the corners to 1 to 6, and the absent texture makes up for it, so the
// repeats land at 7 and 8 just as in ShapeOf. Extra arguments therefore start at 9 in both
// families.
ModelShape ModelShapeOf(const ScriptValue* args)
{
    return ModelShape{I(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4),
                      F(args, 5), F(args, 6), F(args, 7), F(args, 8)};
}

D3D_BUILTIN(F_ModelBlock)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Block(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat);
}

// The step count is passed on as the script gave it; no limit is applied at this level.
D3D_BUILTIN(F_ModelCylinder)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Cylinder(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat, B(args, 9), I(args, 10));
}

D3D_BUILTIN(F_ModelCone)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Cone(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat, B(args, 9), I(args, 10));
}

// Has no closed flag, so the steps take index 9, where the cylinder and the cone keep that flag.
D3D_BUILTIN(F_ModelEllipsoid)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Ellipsoid(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat, I(args, 9));
}

D3D_BUILTIN(F_ModelWall)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Wall(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat);
}

D3D_BUILTIN(F_ModelFloor)
{
    (void)result;
    const ModelShape s = ModelShapeOf(args);
    Model3D_Floor(s.index, s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.hrepeat, s.vrepeat);
}

// The script names no texture in this form, so the constant -1 is passed; from there both begin
// calls share one path.
D3D_BUILTIN(F_D3DPrimitiveBegin)
{
    (void)result;
    GR_3D_PrimitiveBegin(I(args, 0), -1.0);
}

// The texture is not checked here: GR_3D_PrimitiveBegin decides what to do with a value that names
// no usable page.
D3D_BUILTIN(F_D3DPrimitiveBeginTexture)
{
    (void)result;
    GR_3D_PrimitiveBegin(I(args, 0), TextureArg(args, 1));
}

// Submitting does not empty the accumulator: its vertices can still be read through GR_3D_Vertices
// afterwards.
D3D_BUILTIN(F_D3DPrimitiveEnd)
{
    (void)result;
    (void)args;
    GR_3D_PrimitiveEnd();
}

D3D_BUILTIN(F_D3DVertex)
{
    (void)result;
    GR_3D_Vertex(F(args, 0), F(args, 1), F(args, 2));
}

D3D_BUILTIN(F_D3DVertexColour)
{
    (void)result;
    GR_3D_VertexColour(F(args, 0), F(args, 1), F(args, 2), I(args, 3), F(args, 4));
}

D3D_BUILTIN(F_D3DVertexTexture)
{
    (void)result;
    GR_3D_VertexTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

D3D_BUILTIN(F_D3DVertexTextureColour)
{
    (void)result;
    GR_3D_VertexTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), I(args, 5),
                              F(args, 6));
}

D3D_BUILTIN(F_D3DVertexNormal)
{
    (void)result;
    GR_3D_VertexNormal(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5));
}

D3D_BUILTIN(F_D3DVertexNormalColour)
{
    (void)result;
    GR_3D_VertexNormalColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), I(args, 6),
                             F(args, 7));
}

D3D_BUILTIN(F_D3DVertexNormalTexture)
{
    (void)result;
    GR_3D_VertexNormalTexture(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                              F(args, 7));
}

// Position 0 to 2, normal 3 to 5, texture coordinates 6 and 7, colour 8, alpha 9: each one place
// earlier than in the model form, as there is no index.
D3D_BUILTIN(F_D3DVertexNormalTextureColour)
{
    (void)result;
    GR_3D_VertexNormalTextureColour(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5),
                                    F(args, 6), F(args, 7), I(args, 8), F(args, 9));
}

// Takes its texture with every call, whereas a block recorded in a model gets one when the model
// is drawn.
D3D_BUILTIN(F_D3DDrawBlock)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawBlock(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat);
}

D3D_BUILTIN(F_D3DDrawCylinder)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawCylinder(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat, B(args, 9), I(args, 10));
}

D3D_BUILTIN(F_D3DDrawCone)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawCone(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat, B(args, 9), I(args, 10));
}

// The steps are at 9 because an ellipsoid has no ends to close.
D3D_BUILTIN(F_D3DDrawEllipsoid)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawEllipsoid(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat, I(args, 9));
}

D3D_BUILTIN(F_D3DDrawWall)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawWall(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat);
}

D3D_BUILTIN(F_D3DDrawFloor)
{
    (void)result;
    const Shape s = ShapeOf(args);
    GR_3D_DrawFloor(s.x1, s.y1, s.z1, s.x2, s.y2, s.z2, s.texture, s.hrepeat, s.vrepeat);
}

// Three triples in order: the viewpoint, the point looked at, and the up vector.
D3D_BUILTIN(F_D3DSetProjection)
{
    (void)result;
    GR_3D_SetProjection(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                        F(args, 7), F(args, 8));
}

// Starts with the nine arguments of d3d_set_projection, then adds the view angle at 9, the aspect
// at 10 and the near and far distances at 11 and 12.
D3D_BUILTIN(F_D3DSetProjectionExt)
{
    (void)result;
    GR_3D_SetProjectionExt(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4), F(args, 5), F(args, 6),
                           F(args, 7), F(args, 8), F(args, 9), F(args, 10), F(args, 11), F(args, 12));
}

// Arguments 2 and 3 are a width and a height, not a second corner; the angle comes last.
D3D_BUILTIN(F_D3DSetProjectionOrtho)
{
    (void)result;
    GR_3D_SetProjectionOrtho(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

// Takes the same five arguments as the ortho form, so a script can switch between the two with one
// rectangle.
D3D_BUILTIN(F_D3DSetProjectionPerspective)
{
    (void)result;
    GR_3D_SetProjectionPerspective(F(args, 0), F(args, 1), F(args, 2), F(args, 3), F(args, 4));
}

D3D_BUILTIN(F_D3DTransformSetIdentity)
{
    (void)result;
    (void)args;
    GR_3D_TransformSetIdentity();
}

// Throws away whatever the world matrix held. A script that needs the old transform later has to
// push it first or use the add form.
D3D_BUILTIN(F_D3DTransformSetTranslation)
{
    (void)result;
    GR_3D_TransformSetTranslation(F(args, 0), F(args, 1), F(args, 2));
}

D3D_BUILTIN(F_D3DTransformSetScaling)
{
    (void)result;
    GR_3D_TransformSetScaling(F(args, 0), F(args, 1), F(args, 2));
}

D3D_BUILTIN(F_D3DTransformSetRotationX)
{
    (void)result;
    GR_3D_TransformSetRotationX(F(args, 0));
}

D3D_BUILTIN(F_D3DTransformSetRotationY)
{
    (void)result;
    GR_3D_TransformSetRotationY(F(args, 0));
}

D3D_BUILTIN(F_D3DTransformSetRotationZ)
{
    (void)result;
    GR_3D_TransformSetRotationZ(F(args, 0));
}

// The axis comes first, at 0 to 2, and the angle last, at 3.
D3D_BUILTIN(F_D3DTransformSetRotationAxis)
{
    (void)result;
    GR_3D_TransformSetRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

// Order matters, as the new step acts on the result of the earlier ones. With scaling by 2 set
// first and a translation of 10 added, x = 1 becomes 2 and then 12.
D3D_BUILTIN(F_D3DTransformAddTranslation)
{
    (void)result;
    GR_3D_TransformAddTranslation(F(args, 0), F(args, 1), F(args, 2));
}

// The other order gives another result: with a translation of 10 set first and scaling by 2 added,
// x = 1 becomes 11 and then 22, so the translation is scaled too.
D3D_BUILTIN(F_D3DTransformAddScaling)
{
    (void)result;
    GR_3D_TransformAddScaling(F(args, 0), F(args, 1), F(args, 2));
}

D3D_BUILTIN(F_D3DTransformAddRotationX)
{
    (void)result;
    GR_3D_TransformAddRotationX(F(args, 0));
}

D3D_BUILTIN(F_D3DTransformAddRotationY)
{
    (void)result;
    GR_3D_TransformAddRotationY(F(args, 0));
}

D3D_BUILTIN(F_D3DTransformAddRotationZ)
{
    (void)result;
    GR_3D_TransformAddRotationZ(F(args, 0));
}

D3D_BUILTIN(F_D3DTransformAddRotationAxis)
{
    (void)result;
    GR_3D_TransformAddRotationAxis(F(args, 0), F(args, 1), F(args, 2), F(args, 3));
}

// Returns nothing, unlike the other five stack calls, which hand back a truth value.
D3D_BUILTIN(F_D3DTransformStackClear)
{
    (void)result;
    (void)args;
    GR_3D_TransformStackClear();
}

D3D_BUILTIN(F_D3DTransformStackEmpty)
{
    (void)args;
    SetBool(result, GR_3D_TransformStackEmpty());
}

// The back end's bool is returned and no error is raised here, so a script that nests pushes has
// to watch the result itself; the stack has 51 slots.
D3D_BUILTIN(F_D3DTransformStackPush)
{
    (void)args;
    SetBool(result, GR_3D_TransformStackPush());
}

D3D_BUILTIN(F_D3DTransformStackPop)
{
    (void)args;
    SetBool(result, GR_3D_TransformStackPop());
}

D3D_BUILTIN(F_D3DTransformStackTop)
{
    (void)args;
    SetBool(result, GR_3D_TransformStackTop());
}

D3D_BUILTIN(F_D3DTransformStackDiscard)
{
    (void)args;
    SetBool(result, GR_3D_TransformStackDiscard());
}

// Returns the three transformed coordinates together. With a translation of (10, 0, 0) as the
// world matrix, (1, 2, 3) comes back as (11, 2, 3).
D3D_BUILTIN(F_D3DTransformVertex)
{
    // One array serves as input and output: the back end overwrites the coordinates through the
    // pointers, so the script's own arguments stay unchanged.
    float p[3] = {F(args, 0), F(args, 1), F(args, 2)};
    GR_3D_TransformVertex(&p[0], &p[1], &p[2]);
    Matrix_ReturnNumbers(result, p, 3);
}

// One line of a registration table. Several names may share a function, as the color and colour
// spellings do.
struct D3DBuiltinRow {
    const char* name;
    BuiltinFunction function;
    // Has to be at least one more than the highest index the function reads, since the bodies do
    // not check it: F_D3DDrawCylinder reads up to 10, so its row says 11. Change both together.
    int32_t argumentCount;
};

// In the order of the group's table.
constexpr D3DBuiltinRow kD3DBuiltins[] = {
    {"d3d_start", F_D3DStart, 0},
    {"d3d_end", F_D3DEnd, 0},
    {"d3d_set_perspective", F_D3DSetPerspective, 1},
    {"d3d_set_hidden", F_D3DSetHidden, 1},
    {"d3d_set_depth", F_D3DSetDepth, 1},
    {"d3d_set_shading", F_D3DSetShading, 1},
    {"d3d_set_fog", F_D3DSetFog, 4},
    {"d3d_set_culling", F_D3DSetCulling, 1},
    {"d3d_set_zwriteenable", F_D3DSetZWriteEnable, 1},
    {"d3d_set_lighting", F_D3DSetLighting, 1},
    {"d3d_primitive_begin", F_D3DPrimitiveBegin, 1},
    {"d3d_primitive_begin_texture", F_D3DPrimitiveBeginTexture, 2},
    {"d3d_primitive_end", F_D3DPrimitiveEnd, 0},
    {"d3d_vertex", F_D3DVertex, 3},
    {"d3d_vertex_color", F_D3DVertexColour, 5},
    {"d3d_vertex_colour", F_D3DVertexColour, 5},
    {"d3d_vertex_texture", F_D3DVertexTexture, 5},
    {"d3d_vertex_texture_color", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_texture_colour", F_D3DVertexTextureColour, 7},
    {"d3d_vertex_normal", F_D3DVertexNormal, 6},
    {"d3d_vertex_normal_color", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_colour", F_D3DVertexNormalColour, 8},
    {"d3d_vertex_normal_texture", F_D3DVertexNormalTexture, 8},
    {"d3d_vertex_normal_texture_color", F_D3DVertexNormalTextureColour, 10},
    {"d3d_vertex_normal_texture_colour", F_D3DVertexNormalTextureColour, 10},
    {"d3d_draw_block", F_D3DDrawBlock, 9},
    {"d3d_draw_cylinder", F_D3DDrawCylinder, 11},
    {"d3d_draw_cone", F_D3DDrawCone, 11},
    {"d3d_draw_ellipsoid", F_D3DDrawEllipsoid, 10},
    {"d3d_draw_wall", F_D3DDrawWall, 9},
    {"d3d_draw_floor", F_D3DDrawFloor, 9},
    {"d3d_set_projection", F_D3DSetProjection, 9},
    {"d3d_set_projection_ext", F_D3DSetProjectionExt, 13},
    {"d3d_set_projection_ortho", F_D3DSetProjectionOrtho, 5},
    {"d3d_set_projection_perspective", F_D3DSetProjectionPerspective, 5},
    {"d3d_transform_set_identity", F_D3DTransformSetIdentity, 0},
    {"d3d_transform_set_translation", F_D3DTransformSetTranslation, 3},
    {"d3d_transform_set_scaling", F_D3DTransformSetScaling, 3},
    {"d3d_transform_set_rotation_x", F_D3DTransformSetRotationX, 1},
    {"d3d_transform_set_rotation_y", F_D3DTransformSetRotationY, 1},
    {"d3d_transform_set_rotation_z", F_D3DTransformSetRotationZ, 1},
    {"d3d_transform_set_rotation_axis", F_D3DTransformSetRotationAxis, 4},
    {"d3d_transform_add_translation", F_D3DTransformAddTranslation, 3},
    {"d3d_transform_add_scaling", F_D3DTransformAddScaling, 3},
    {"d3d_transform_add_rotation_x", F_D3DTransformAddRotationX, 1},
    {"d3d_transform_add_rotation_y", F_D3DTransformAddRotationY, 1},
    {"d3d_transform_add_rotation_z", F_D3DTransformAddRotationZ, 1},
    {"d3d_transform_add_rotation_axis", F_D3DTransformAddRotationAxis, 4},
    {"d3d_transform_stack_clear", F_D3DTransformStackClear, 0},
    {"d3d_transform_stack_empty", F_D3DTransformStackEmpty, 0},
    {"d3d_transform_stack_push", F_D3DTransformStackPush, 0},
    {"d3d_transform_stack_pop", F_D3DTransformStackPop, 0},
    {"d3d_transform_stack_top", F_D3DTransformStackTop, 0},
    {"d3d_transform_stack_discard", F_D3DTransformStackDiscard, 0},
    {"d3d_transform_vertex", F_D3DTransformVertex, 3},
    {"d3d_model_create", F_ModelCreate, 0},
    {"d3d_model_destroy", F_ModelDestroy, 1},
    {"d3d_model_clear", F_ModelClear, 1},
    {"d3d_model_load", F_ModelLoad, 2},
    {"d3d_model_save", F_ModelSave, 2},
    {"d3d_model_load_buffer", F_ModelLoadBuffer, 2},
    {"d3d_model_save_buffer", F_ModelSaveBuffer, 2},
    {"d3d_model_draw", F_ModelDraw, 5},
    {"d3d_model_primitive_begin", F_ModelPrimitiveBegin, 2},
    {"d3d_model_primitive_end", F_ModelPrimitiveEnd, 1},
    {"d3d_model_vertex", F_ModelVertex, 4},
    {"d3d_model_vertex_color", F_ModelVertexColour, 6},
    {"d3d_model_vertex_colour", F_ModelVertexColour, 6},
    {"d3d_model_vertex_texture", F_ModelVertexTexture, 6},
    {"d3d_model_vertex_texture_color", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_texture_colour", F_ModelVertexTextureColour, 8},
    {"d3d_model_vertex_normal", F_ModelVertexNormal, 7},
    {"d3d_model_vertex_normal_color", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_colour", F_ModelVertexNormalColour, 9},
    {"d3d_model_vertex_normal_texture", F_ModelVertexNormalTexture, 9},
    {"d3d_model_vertex_normal_texture_color", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_vertex_normal_texture_colour", F_ModelVertexNormalTextureColour, 11},
    {"d3d_model_block", F_ModelBlock, 9},
    {"d3d_model_cylinder", F_ModelCylinder, 11},
    {"d3d_model_cone", F_ModelCone, 11},
    {"d3d_model_ellipsoid", F_ModelEllipsoid, 10},
    {"d3d_model_wall", F_ModelWall, 9},
    {"d3d_model_floor", F_ModelFloor, 9},
    {"d3d_light_define_ambient", F_LightDefineAmbient, 1},
    {"d3d_light_define_direction", F_LightDefineDirection, 5},
    {"d3d_light_define_point", F_LightDefinePoint, 6},
    {"d3d_light_enable", F_LightEnable, 2},
};

// Second-format games: the lights under their draw_* names, and the queries.
constexpr D3DBuiltinRow kDrawLightBuiltins[] = {
    {"draw_light_define_ambient", F_LightDefineAmbient, 1},
    {"draw_light_define_direction", F_LightDefineDirection, 5},
    {"draw_light_define_point", F_LightDefinePoint, 6},
    {"draw_light_enable", F_LightEnable, 2},
    {"draw_set_lighting", F_D3DSetLighting, 1},
    {"draw_light_get_ambient", F_LightGetAmbient, 0},
    {"draw_light_get", F_LightGet, 1},
    {"draw_get_lighting", F_GetLighting, 0},
};

} // namespace

// Registers the rows in table order, so moving a row changes the order in which the functions are
// added.
void RegisterLegacy3DBuiltins()
{
    for (const D3DBuiltinRow& row : kD3DBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

// The rows reuse the functions of the d3d_light_* names, so both sets of names work on the same
// eight lights and the same lighting flag.
void RegisterDrawLightBuiltins()
{
    for (const D3DBuiltinRow& row : kDrawLightBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}
