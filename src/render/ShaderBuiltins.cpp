// The shader_* built-ins, texture_set_stage and the texel sizes. Misuse is reported
// without ending the game, except an unknown index asked for its name.
#include "ShaderBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "GPUTexture.h"
#include "RefArray.h"
#include "RefString.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "ShaderRegistry.h"
#include "TexturePage.h"
#include "TextureStages.h"
#include "TransformState.h"
#include "ValueConvert.h"
#include "VertexBuilder.h"

#include <vector>

namespace {

// Gives the built-ins below one shared signature, so they fit the function pointer in the table at
// the end. The two instance parameters are unnamed because no built-in here uses them.
#define SHADER_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)

void Report(const char* message)
{
    ShowRuntimeError(message, false);
}

// A uniform set right after shader_set reaches the shader that will draw.
void BeforeUniform()
{
    // Vertices already batched belong to the old uniform values, so they are drawn before a value
    // changes.
    VertexBuilder_Flush();
    Shader_ApplyPending();
}

// The first row of an array argument; null (with the message) when it is none or empty.
const ArrayRow* ArrayArgument(const ScriptValue* value)
{
    // The kind is tested before the array pointer is looked at, since other kinds of value carry
    // no array.
    if (ValueKindOf(value) != VALUE_ARRAY || !value->arr) {
        Report("Illegal argument type");
        return nullptr;
    }
    const RefArray* array = value->arr;
    if (array->rowCount < 1 || !array->rows || array->rows[0].length < 1) {
        Report("Illegal array count");
        return nullptr;
    }
    // Points into the script's own array: the caller reads it at once and does not free it.
    return &array->rows[0];
}

SHADER_BUILTIN(F_ShaderSet)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    // Index -1 is valid here and selects no shader; Shader_Set reports other unknown indexes and
    // keeps the selection.
    Shader_Set(ArgAsInt32(args, 0));
}

SHADER_BUILTIN(F_ShaderReset)
{
    (void)argc, (void)args, (void)result;
    Shader_Reset();
}

SHADER_BUILTIN(F_ShaderCurrent)
{
    (void)argc, (void)args;
    // Reports the shader asked for, even when it is still waiting to be applied, or -1 for none.
    SetReal(result, static_cast<double>(Shader_Current()));
}

SHADER_BUILTIN(F_ShaderGetName)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc;
    const int32_t index = ArgAsInt32(args, 0);
    const CShader* shader = Shader_Get(index);
    if (!shader) {
        RaiseRuntimeError("Illegal shader index %d", index);
        return;
    }
    MakeStringValue(result, shader->name.c_str());
}

// The shader an index names, or null with "Illegal shader handle".
const CShader* Handle(const ScriptValue* args)
{
    const CShader* shader = Shader_Get(ArgAsInt32(args, 0));
    if (!shader)
        Report("Illegal shader handle");
    return shader;
}

// A uniform's or sampler's index by name (argument 1), -1 without a shader or name.
void ReturnIndexByName(ScriptValue* result, int32_t argc, ScriptValue* args,
                       int32_t (*find)(const CShader*, const char*))
{
    // The count is tested first, so missing arguments are not read. A result of -1 can be handed
    // to the uniform setters, which then write nothing.
    const CShader* shader = argc < 2 ? nullptr : Handle(args);
    SetReal(result, shader ? static_cast<double>(find(shader, ArgAsString(args, 1))) : -1.0);
}

SHADER_BUILTIN(F_ShaderGetUniform)
{
    ReturnIndexByName(result, argc, args, &Shader_GetUniformIndex);
}

SHADER_BUILTIN(F_ShaderGetSamplerIndex)
{
    ReturnIndexByName(result, argc, args, &Shader_GetSamplerIndex);
}

SHADER_BUILTIN(F_ShaderIsCompiled)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    const CShader* shader = Handle(args);
    // An unknown handle is reported and also gives 0, so 0 alone does not prove that a compile
    // failed.
    SetReal(result, shader && !shader->hasError ? 1.0 : 0.0);
}

SHADER_BUILTIN(F_ShadersAreSupported)
{
    (void)argc, (void)args;
    SetReal(result, 1.0);
}

// The uniform, then up to four numbers; more than four are not read.
void SetUniformNumbers(int32_t argc, ScriptValue* args, bool integers)
{
    // Runs ahead of the argument check, so even a call without arguments sends the batch and
    // applies a waiting shader.
    BeforeUniform();
    if (argc < 1)
        return;
    double values[4] = {};
    // The uniform itself takes one argument: four arguments give count 3. With the uniform alone
    // the count is 0 and the setter refuses it.
    const int32_t count = std::min(argc - 1, 4);
    for (int32_t i = 0; i < count; ++i)
        values[i] = ArgAsReal(args, i + 1);
    const int32_t uniform = ArgAsInt32(args, 0);
    if (integers)
        Shader_SetUniformI(uniform, count, values);
    else
        Shader_SetUniformF(uniform, count, values);
}

SHADER_BUILTIN(F_ShaderSetUniformF)
{
    (void)result;
    SetUniformNumbers(argc, args, false);
}

SHADER_BUILTIN(F_ShaderSetUniformI)
{
    (void)result;
    SetUniformNumbers(argc, args, true);
}

SHADER_BUILTIN(F_ShaderSetUniformFArray)
{
    if (argc < 2) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    BeforeUniform();
    const ArrayRow* row = ArrayArgument(&args[1]);
    if (!row)
        return;
    // Script elements are full values, not packed floats, so they are converted into a temporary
    // buffer that lives until the upload call returns.
    std::vector<float> values(static_cast<size_t>(row->length));
    for (int32_t i = 0; i < row->length; ++i)
        values[static_cast<size_t>(i)] = static_cast<float>(ValueToReal(&row->elements[i]));
    // The whole row is passed on; its length is in floats, not in vectors.
    Shader_SetUniformFArray(ArgAsInt32(args, 0), row->length, values.data());
}

SHADER_BUILTIN(F_ShaderSetUniformIArray)
{
    if (argc < 2) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    BeforeUniform();
    const ArrayRow* row = ArrayArgument(&args[1]);
    if (!row)
        return;
    // Same path as the float version, but converted to 32-bit integers, because the upload copies
    // raw four-byte elements without converting them.
    std::vector<int32_t> values(static_cast<size_t>(row->length));
    for (int32_t i = 0; i < row->length; ++i)
        values[static_cast<size_t>(i)] = ValueToInt32(&row->elements[i]);
    Shader_SetUniformIArray(ArgAsInt32(args, 0), row->length, values.data());
}

SHADER_BUILTIN(F_ShaderSetUniformMatrix)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    BeforeUniform();
    Matrix44 world;
    // The script passes no matrix: the world matrix in force at this moment is sent, so a later
    // change to it does not alter this uniform.
    GR_GetMatrix(kMatrixWorld, &world);
    Shader_SetUniformMatrix(ArgAsInt32(args, 0), 1, world.m);
}

SHADER_BUILTIN(F_ShaderSetUniformMatrixArray)
{
    if (argc < 2) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    BeforeUniform();
    if (ValueKindOf(&args[1]) != VALUE_ARRAY || !args[1].arr) {
        Report("Illegal argument type");
        return;
    }
    const RefArray* array = args[1].arr;
    // A missing first row counts as length 0 and ends in the array count message below.
    const int32_t length = array->rowCount >= 1 && array->rows ? array->rows[0].length : 0;
    // Whole matrices only: 35 numbers give 2 matrices and the last 3 are not read, while 15 give 0
    // and are reported.
    const int32_t matrices = length / 16;
    if (matrices < 1) {
        Report("Illegal array count");
        return;
    }
    std::vector<float> values(static_cast<size_t>(matrices) * 16);
    // Elements stay in script order, so matrix k is made of elements 16k to 16k + 15.
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(ValueToReal(&array->rows[0].elements[i]));
    Shader_SetUniformMatrix(ArgAsInt32(args, 0), matrices, values.data());
}

// The texture object a script texture value names; false when it names none that exists.
bool TextureArgument(const ScriptValue* value, GPUTexture** out, bool* changeNothing)
{
    *out = nullptr;
    *changeNothing = false;
    const double number = ValueToReal(value);
    ScriptTexture texture;
    if (!GR_Texture_FromScript(number, &texture)) {
        // A stale or forged entry handle changes nothing; a small number names no texture.
        *changeNothing = number >= static_cast<double>(GR_Texture_SlotCount());
        return false;
    }
    // A value can be understood and still have no page; that counts as no texture, not as a stale
    // handle.
    if (texture.page < 0)
        return false;
    *out = GR_Texture_GetTexture(texture.page);
    return *out != nullptr;
}

SHADER_BUILTIN(F_TextureSetStage)
{
    if (argc < 2) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc, (void)result;
    const int32_t stage = ArgAsInt32(args, 0);
    GPUTexture* texture = nullptr;
    bool changeNothing = false;
    // The return value is not needed: a number that names no texture leaves the pointer null with
    // changeNothing false, and the stage is then given null.
    TextureArgument(&args[1], &texture, &changeNothing);
    // Stages run from 0 to 7; others are ignored without a message.
    if (changeNothing || stage < 0 || stage > 7)
        return;
    // The batch goes out first, or vertices queued earlier would be drawn with the new texture.
    VertexBuilder_Flush();
    GR_D3D_SetTexture(stage, texture);
}

void TexelSize(ScriptValue* result, const ScriptValue* value, bool width)
{
    GPUTexture* texture = nullptr;
    bool changeNothing = false;
    // Without a texture the size is 0, which the next line turns into 1.0 instead of dividing by
    // zero. A width of 256 gives 1 / 256 = 0.00390625.
    const int32_t size = TextureArgument(value, &texture, &changeNothing) ? (width ? texture->width : texture->height)
                                                                           : 0;
    SetReal(result, size > 0 ? 1.0 / static_cast<double>(size) : 1.0);
}

SHADER_BUILTIN(F_TextureGetTexelWidth)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc;
    TexelSize(result, &args[0], true);
}

SHADER_BUILTIN(F_TextureGetTexelHeight)
{
    if (argc < 1) {
        SetReal(result, -1.0);
        return;
    }
    (void)argc;
    TexelSize(result, &args[0], false);
}

// One row per script function. An argumentCount of -1 marks the two uniform setters that take a
// varying number of values and work from argc.
struct ShaderBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

// Fixed counts are declared here, yet the functions that need arguments still test argc themselves
// before reading args.
constexpr ShaderBuiltinRow kShaderBuiltins[] = {
    {"shader_set", F_ShaderSet, 1},
    {"shader_reset", F_ShaderReset, 1},
    {"shader_current", F_ShaderCurrent, 0},
    {"shader_get_name", F_ShaderGetName, 1},
    {"shader_get_uniform", F_ShaderGetUniform, 2},
    {"shader_get_sampler_index", F_ShaderGetSamplerIndex, 2},
    {"shader_is_compiled", F_ShaderIsCompiled, 1},
    {"shaders_are_supported", F_ShadersAreSupported, 0},
    {"shader_set_uniform_f", F_ShaderSetUniformF, -1},
    {"shader_set_uniform_i", F_ShaderSetUniformI, -1},
    {"shader_set_uniform_f_array", F_ShaderSetUniformFArray, 2},
    {"shader_set_uniform_i_array", F_ShaderSetUniformIArray, 2},
    {"shader_set_uniform_matrix", F_ShaderSetUniformMatrix, 1},
    {"shader_set_uniform_matrix_array", F_ShaderSetUniformMatrixArray, 2},
    {"texture_set_stage", F_TextureSetStage, 2},
    {"texture_get_texel_width", F_TextureGetTexelWidth, 1},
    {"texture_get_texel_height", F_TextureGetTexelHeight, 1},
};

} // namespace

void RegisterShaderBuiltins()
{
    for (const ShaderBuiltinRow& row : kShaderBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}
