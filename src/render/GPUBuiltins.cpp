// The gpu_* built-ins over the GPU state cache, and the first-format alpha-blend
// switch. Every setter answers -1; a wrong argument count is a non-fatal report.
#include "GPUBuiltins.h"

#include "ArgGetters.h"
#include "CDS_Map.h"
#include "CodeFunction.h"
#include "Console.h"
#include "DsSlots.h"
#include "GPUStateCache.h"
#include "Legacy3D.h"
#include "Legacy3DBuiltins.h"
#include "MatrixBuiltins.h"
#include "MemoryManager.h"
#include "RefArray.h"
#include "RunnerHooks.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "ValueConvert.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Gives each built-in the one signature that the registration tables store as a BuiltinFunction.
// The self and other parameters are left unnamed, so a body can use only result, argc and args,
// and the SAMPLER_ and RENDER_ macros further down rely on those exact names.
#define GPU_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)

// Most built-ins call this before checking their arguments, so an early return after a report
// still leaves a defined number in result. Getters then call it again, or ReturnNumbers, to
// replace that default with the real answer.
void ReturnNumber(ScriptValue* result, double value)
{
    SetReal(result, value);
}

// Builds a script array of one row holding count reals and makes it the result. The values are
// copied, so callers may pass a local array.
void ReturnNumbers(ScriptValue* result, const double* values, int32_t count)
{
    // The result may already own a payload. F_GpuGetFog, for one, comes here without setting a
    // number first, and writing over the kind before freeing would lose the only record of what to
    // release.
    if (IsReleasingKind(result->kind))
        FreeValuePayload(result);
    result->kind = VALUE_ARRAY;
    result->flags = 0;
    RefArray* array = result->arr = CreateRefArray(result);
    // The row block is allocated cleared, so the row's remaining fields start at zero before the
    // elements and length are filled in.
    array->rows = static_cast<ArrayRow*>(MEM_ALLOC_CLEAR(sizeof(ArrayRow)));
    array->rowCount = 1;
    array->rows[0].elements = GrowValueBlock(nullptr, 0, count);
    array->rows[0].length = count;
    for (int32_t i = 0; i < count; ++i)
        SetReal(&array->rows[0].elements[i], values[i]);
}

// Reports and then comes back to the caller, so it does not end the built-in: each caller has to
// return by itself before it touches the GPU state.
bool Report(const char* message)
{
    ShowRuntimeError(message, false);
    return false;
}

// The values of a lone array argument: its first row when it holds `least` values
// (exactly `least` when exact), else null after the "invalid array" report.
const ScriptValue* ArrayArgument(const ScriptValue* args, int32_t least, bool exact, const char* invalid)
{
    // Lets a built-in read its values the same way from an array as from separate arguments, since
    // the row's elements are ScriptValues laid out like args. The pointer returned is into the
    // script's own array, not a copy, so it is for use at once and must not be freed.
    const ScriptValue* value = &args[0];
    if (ValueKindOf(value) == VALUE_ARRAY && value->arr && value->arr->rowCount > 0) {
        const ArrayRow& row = value->arr->rows[0];
        // With least 2 and exact false, a row of 3 passes and the extra value is ignored. With
        // least 4 and exact true, rows of 3 and 5 are both refused.
        if (exact ? row.length == least : row.length >= least)
            return row.elements;
    }
    Report(invalid);
    return nullptr;
}

// Keeps the bit pattern of a signed script integer for the cache's unsigned words: -1 becomes
// 0xFFFFFFFF.
uint32_t Word(int32_t value)
{
    return static_cast<uint32_t>(value);
}

// --- render-state setters -------------------------------------------------

template <int32_t Id, bool AsBool>
void SetOne(ScriptValue* result, int32_t argc, ScriptValue* args, const char* message)
{
    // The answer is set before the count is checked, so success and a wrong count both give -1;
    // the report is the only difference a script sees.
    ReturnNumber(result, -1);
    if (argc != 1) {
        Report(message);
        return;
    }
    // AsBool squeezes the argument to 0 or 1. Without it the integer goes to the cache as it is,
    // so a setter instantiated with false can store a word other than 0 or 1.
    const uint32_t value = AsBool ? (ArgAsBool(args, 0) ? 1u : 0u) : Word(ArgAsInt32(args, 0));
    GPUStateCache::SetRenderState(Id, value);
}

GPU_BUILTIN(F_GpuSetBlendEnable)
{
    // The integer is passed on unreduced, unlike in the zwriteenable and alphatestenable setters.
    // The matching getter turns any nonzero word into 1, but gpu_get_state gives the word itself.
    SetOne<RS_BlendEnable, false>(result, argc, args,
                                  "gpu_set_blendenable() - wrong number of parameters (takes a single true/false "
                                  "parameter)");
}

GPU_BUILTIN(F_GpuSetZTestEnable)
{
    SetOne<RS_ZTestEnable, false>(result, argc, args,
                                  "gpu_set_ztestenable() - wrong number of parameters (takes a single true/false "
                                  "parameter)");
}

GPU_BUILTIN(F_GpuSetZWriteEnable)
{
    SetOne<RS_ZWriteEnable, true>(result, argc, args,
                                  "gpu_set_zwriteenable() - wrong number of parameters (takes a single true/false "
                                  "parameter)");
}

GPU_BUILTIN(F_GpuSetAlphaTestEnable)
{
    SetOne<RS_AlphaTestEnable, true>(result, argc, args,
                                     "gpu_set_alphatestenable() - wrong number of parameters (takes a single "
                                     "true/false parameter)");
}

GPU_BUILTIN(F_GpuSetZFunc)
{
    SetOne<RS_ZFunc, false>(result, argc, args, "gpu_set_zfunc() - should be passed a single parameter");
}

GPU_BUILTIN(F_GpuSetCullMode)
{
    SetOne<RS_CullMode, false>(result, argc, args, "gpu_set_cullmode() - should be passed a single parameter");
}

GPU_BUILTIN(F_GpuSetAlphaTestRef)
{
    SetOne<RS_AlphaTestRef, false>(result, argc, args,
                                   "gpu_set_alphatestref() - wrong number of parameters (takes a single alpha value "
                                   "(0-255) parameter)");
}

GPU_BUILTIN(F_GpuSetAlphaTestFunc)
{
    SetOne<RS_AlphaTestFunc, false>(result, argc, args,
                                    "gpu_set_alphatestfunc() - should be passed a single parameter");
}

// Writes all five blend words together, so that no factor or separate flag is left over from an
// earlier mode. The order is source, destination, source alpha, destination alpha. The callers
// without separate alpha pass the colour factors twice, which F_GpuGetBlendMode depends on when it
// compares the pairs.
void SetFactors(uint32_t source, uint32_t destination, uint32_t sourceAlpha, uint32_t destinationAlpha,
                uint32_t separate)
{
    GPUStateCache::SetRenderState(RS_SrcBlend, source);
    GPUStateCache::SetRenderState(RS_DestBlend, destination);
    GPUStateCache::SetRenderState(RS_SrcBlendAlpha, sourceAlpha);
    GPUStateCache::SetRenderState(RS_DestBlendAlpha, destinationAlpha);
    GPUStateCache::SetRenderState(RS_SepAlphaEnable, separate);
}

GPU_BUILTIN(F_GpuSetBlendMode)
{
    ReturnNumber(result, -1);
    if (argc != 1) {
        Report("gpu_set_blendmode() - should be passed a single parameter");
        return;
    }
    // Turns a mode number into a pair of factors. These pairs are matched in reverse by
    // F_GpuGetBlendMode, so a change here needs the same change there: mode 1 is stored as 5 and
    // 2, and reads back as 1.
    switch (ArgAsInt32(args, 0)) {
    case 1:
        SetFactors(5, 2, 5, 2, 0);
        break;
    case 2:
        SetFactors(5, 4, 5, 4, 0);
        break;
    case 3:
        SetFactors(1, 4, 1, 4, 0);
        break;
    // Mode 0 and every number without a case of its own land here, so gpu_set_blendmode(9) acts as
    // mode 0 and is read back as 0.
    default:
        SetFactors(5, 6, 5, 6, 0);
        break;
    }
}

GPU_BUILTIN(F_GpuSetBlendModeExt)
{
    ReturnNumber(result, -1);
    // By default the values are the arguments themselves; a lone argument is taken as an array and
    // values is pointed at its first row instead. The code after the checks then serves both
    // forms. The other setters that take several values work the same way.
    const ScriptValue* values = args;
    if (argc == 1) {
        // The length test is a minimum here, so a longer array is accepted and its first two
        // values are used. The four-value setters ask for the exact length.
        values = ArrayArgument(args, 2, false, "gpu_set_blendmode_ext() - invalid array (must be 2 values)");
        if (!values)
            return;
    } else if (argc != 2) {
        Report("gpu_set_blendmode_ext() - should be passed two parameters");
        return;
    }
    const uint32_t source = Word(ArgAsInt32(values, 0));
    const uint32_t destination = Word(ArgAsInt32(values, 1));
    // The same pair goes to colour and alpha with the separate flag at 0, which also undoes an
    // earlier gpu_set_blendmode_ext_sepalpha.
    SetFactors(source, destination, source, destination, 0);
}

GPU_BUILTIN(F_GpuSetBlendModeExtSepAlpha)
{
    ReturnNumber(result, -1);
    const ScriptValue* values = args;
    if (argc == 1) {
        values = ArrayArgument(args, 4, true, "gpu_set_blendmode_ext_sepalpha() - invalid array (must be 4 values)");
        if (!values)
            return;
    } else if (argc != 4) {
        Report("gpu_set_blendmode_ext_sepalpha() - should be passed four parameters");
        return;
    }
    // The four values keep their order: colour source, colour destination, alpha source, alpha
    // destination. The last 1 turns the separate flag on, even when both pairs are equal.
    SetFactors(Word(ArgAsInt32(values, 0)), Word(ArgAsInt32(values, 1)), Word(ArgAsInt32(values, 2)),
               Word(ArgAsInt32(values, 3)), 1);
}

GPU_BUILTIN(F_GpuSetColourWriteEnable)
{
    ReturnNumber(result, -1);
    const ScriptValue* values = args;
    if (argc == 1) {
        values = ArrayArgument(args, 4, true, "gpu_set_colourwriteenable() - invalid array (must be 4 values)");
        if (!values)
            return;
    } else if (argc != 4) {
        Report("gpu_set_colourwriteenable() - should be passed four parameters");
        return;
    }
    // Packs four flags into one word, value i into bit i, with any nonzero value counting as on.
    // For example 1, 0, 1, 1 gives 1 + 4 + 8 = 13, which F_GpuGetColourWriteEnable unpacks into
    // the same four numbers.
    uint32_t mask = 0;
    for (int32_t i = 0; i < 4; ++i)
        if (ArgAsInt32(values, i) != 0)
            mask |= 1u << i;
    GPUStateCache::SetRenderState(RS_ColourWriteEnable, mask);
}

GPU_BUILTIN(F_GpuSetFog)
{
    ReturnNumber(result, -1);
    const ScriptValue* values = args;
    if (argc == 1) {
        values = ArrayArgument(args, 4, true, "gpu_set_fog() - invalid array (must be 4 values)");
        if (!values)
            return;
    } else if (argc != 4) {
        Report("gpu_set_fog() - wrong number of parameters (parameters are (enable, color, start, end))");
        return;
    }
    const int32_t enable = ArgAsInt32(values, 0);
    GPUStateCache::SetRenderState(RS_FogEnable, Word(enable));
    // Turning fog off leaves the stored colour, start and end as they were. The other three values
    // must still be given, because the count or array length has been checked by now.
    if (enable == 0)
        return;
    const uint32_t colour = static_cast<uint32_t>(ArgAsInt32(values, 1));
    // The top byte is dropped and forced to 0xFF whatever the script passed: 0x00FF8040 is stored
    // as 0xFFFF8040.
    GPUStateCache::SetRenderState(RS_FogColour, (colour & 0x00FFFFFFu) | 0xFF000000u);
    // The cache holds 32-bit words, so the distances are stored as the bits of a float.
    // F_GpuGetFog and the isFloat entries of kRenderKeys must turn them back the same way.
    GPUStateCache::SetRenderState(RS_FogStart, FloatBits(ArgAsFloat(values, 2)));
    GPUStateCache::SetRenderState(RS_FogEnd, FloatBits(ArgAsFloat(values, 3)));
}

// --- sampler setters ---------------------------------------------------------

enum class SamplerSet { Filter, Repeat, Int, Float, Aniso };

// One sampler setting as data, shared by its all-stages and its one-stage built-in. The how field
// picks the conversion from script value to word, and the two messages are the wrong-count reports
// of those two built-ins.
struct SamplerSetter {
    // The sampler state to write. The Filter and Repeat cases name their own pairs of states and
    // never read this field.
    int32_t kind;
    SamplerSet how;
    const char* message;
    const char* extMessage;
};

// Converts one value and writes it to one stage. The stage must already be in range, as it is not
// checked here. False means the value was refused and nothing was written.
bool SetSamplerOn(int32_t stage, const SamplerSetter& s, const ScriptValue* value)
{
    switch (s.how) {
    case SamplerSet::Filter: {
        // Magnification and minification are set together, so one flag governs both; the mip
        // filter is a separate setting and stays as it is.
        const uint32_t on = ArgAsBool(value, 0) ? 1u : 0u;
        GPUStateCache::SetSamplerState(stage, SK_MagFilter, on);
        GPUStateCache::SetSamplerState(stage, SK_MinFilter, on);
        return true;
    }
    case SamplerSet::Repeat: {
        // The sense is turned round, since the stored word is 0 for repeating and 1 for not.
        // SamplerValue reverses it again when it reads.
        const uint32_t clamp = ArgAsBool(value, 0) ? 0u : 1u;
        GPUStateCache::SetSamplerState(stage, SK_AddressU, clamp);
        GPUStateCache::SetSamplerState(stage, SK_AddressV, clamp);
        return true;
    }
    case SamplerSet::Float:
        GPUStateCache::SetSamplerState(stage, s.kind, FloatBits(ArgAsFloat(value, 0)));
        return true;
    case SamplerSet::Aniso: {
        const int32_t n = ArgAsInt32(value, 0);
        // A value outside 1 to 16 goes to the console instead of through Report, and the stage
        // keeps its old value: 0 and 17 are refused, 1 and 16 are accepted.
        if (n < 1 || n > 16) {
            DebugConsole->Output("gpu_set_tex_max_aniso() - value must be between 1 and 16\n");
            return false;
        }
        GPUStateCache::SetSamplerState(stage, s.kind, Word(n));
        return true;
    }
    case SamplerSet::Int:
        break;
    }
    // Reached only by the Int case, which breaks out of the switch; the other cases have returned.
    // The integer is stored without a range check.
    GPUStateCache::SetSamplerState(stage, s.kind, Word(ArgAsInt32(value, 0)));
    return true;
}

void SamplerSetAll(const SamplerSetter& s, ScriptValue* result, int32_t argc, ScriptValue* args)
{
    ReturnNumber(result, -1);
    if (argc != 1) {
        Report(s.message);
        return;
    }
    // The same value goes to each stage in turn. A refusal depends on the value and not on the
    // stage, so it comes at stage 0, before anything is written, and stopping there gives one
    // console line instead of one for each stage.
    for (int32_t stage = 0; stage < kSamplerStages; ++stage)
        if (!SetSamplerOn(stage, s, args))
            return;
}

void SamplerSetExt(const SamplerSetter& s, ScriptValue* result, int32_t argc, ScriptValue* args)
{
    ReturnNumber(result, -1);
    if (argc != 2) {
        Report(s.extMessage);
        return;
    }
    const int32_t stage = ArgAsInt32(args, 0);
    // A stage outside the range is ignored without a report; the script gets the same -1 as on
    // success.
    if (stage < 0 || stage >= kSamplerStages)
        return;
    // SetSamplerOn reads its value at index 0, so the pointer is moved past the stage argument.
    SetSamplerOn(stage, s, args + 1);
}

// The rows from here to kMipEnable are the data for the setters. The how of each row has to agree
// with its getter row further down and with isFloat in kSamplerKeys: a float written as bits but
// read as an integer would turn 0.5 into 1056964608.
constexpr SamplerSetter kTexFilter{0, SamplerSet::Filter, "gpu_set_texfilter() - should be passed a single parameter",
                                   "gpu_set_texfilter_ext() - incorrect number of parameters, should be (stage,linear)"};
constexpr SamplerSetter kTexRepeat{2, SamplerSet::Repeat, "gpu_set_texrepeat() - should be passed a single parameter",
                                   "gpu_set_texrepeat_ext() - incorrect number of parameters, should be (stage,repeat)"};
constexpr SamplerSetter kMipFilter{SK_MipFilter, SamplerSet::Int,
                                   "gpu_set_texmipfilter() - should be passed a single parameter",
                                   "gpu_set_texmipfilter_ext() - incorrect number of parameters, should be "
                                   "(stage,filter)"};
constexpr SamplerSetter kMipBias{SK_MipBias, SamplerSet::Float, "gpu_set_texmipbias() - should be passed a single parameter",
                                 "gpu_set_texmipbias_ext() - incorrect number of parameters, should be (stage,bias)"};
constexpr SamplerSetter kMinMip{SK_MinMip, SamplerSet::Float, "gpu_set_texminmip() - should be passed a single parameter",
                                "gpu_set_texminmip_ext() - incorrect number of parameters, should be (stage,minmip)"};
constexpr SamplerSetter kMaxMip{SK_MaxMip, SamplerSet::Float, "gpu_set_texmaxmip() - should be passed a single parameter",
                                "gpu_set_texmaxmip_ext() - incorrect number of parameters, should be (stage,maxmip)"};
constexpr SamplerSetter kMaxAniso{SK_MaxAniso, SamplerSet::Aniso,
                                  "gpu_set_texmaxaniso() - should be passed a single parameter",
                                  "gpu_set_texmaxaniso_ext() - incorrect number of parameters, should be "
                                  "(stage,maxaniso)"};
constexpr SamplerSetter kMipEnable{SK_MipEnable, SamplerSet::Int,
                                   "gpu_set_texmipenable() - should be passed a single parameter",
                                   "gpu_set_texmipenable_ext() - incorrect number of parameters, should be "
                                   "(stage,mipenable)"};

// Makes the two built-ins of one setting from its row. A new setting needs a SamplerSetter, a line
// below and entries in kGPUBuiltins.
#define SAMPLER_SETTERS(setter, all, ext)        \
    GPU_BUILTIN(all) { SamplerSetAll(setter, result, argc, args); } \
    GPU_BUILTIN(ext) { SamplerSetExt(setter, result, argc, args); }

SAMPLER_SETTERS(kTexFilter, F_GpuSetTexFilter, F_GpuSetTexFilterExt)
SAMPLER_SETTERS(kTexRepeat, F_GpuSetTexRepeat, F_GpuSetTexRepeatExt)
SAMPLER_SETTERS(kMipFilter, F_GpuSetTexMipFilter, F_GpuSetTexMipFilterExt)
SAMPLER_SETTERS(kMipBias, F_GpuSetTexMipBias, F_GpuSetTexMipBiasExt)
SAMPLER_SETTERS(kMinMip, F_GpuSetTexMinMip, F_GpuSetTexMinMipExt)
SAMPLER_SETTERS(kMaxMip, F_GpuSetTexMaxMip, F_GpuSetTexMaxMipExt)
SAMPLER_SETTERS(kMaxAniso, F_GpuSetTexMaxAniso, F_GpuSetTexMaxAnisoExt)
SAMPLER_SETTERS(kMipEnable, F_GpuSetTexMipEnable, F_GpuSetTexMipEnableExt)

// --- getters ---------------------------------------------------------------

template <int32_t Id, bool AsBool>
void GetOne(ScriptValue* result, int32_t argc, const char* message)
{
    // Unlike the setters, these getters answer 0 after a wrong count, which a script can't tell
    // from a state that really is 0.
    ReturnNumber(result, 0);
    if (argc != 0) {
        Report(message);
        return;
    }
    const uint32_t value = GPUStateCache::GetRenderState(Id);
    // A 32-bit word fits a double exactly, so no value is rounded. With AsBool any nonzero word
    // reads as 1.
    ReturnNumber(result, AsBool ? (value != 0 ? 1.0 : 0.0) : static_cast<double>(value));
}

#define RENDER_GETTER(fn, id, asBool, message) \
    GPU_BUILTIN(fn) { (void)args; GetOne<id, asBool>(result, argc, message); }

RENDER_GETTER(F_GpuGetBlendEnable, RS_BlendEnable, true, "gpu_get_blendenable() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetZTestEnable, RS_ZTestEnable, true, "gpu_get_ztestenable() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetZWriteEnable, RS_ZWriteEnable, true, "gpu_get_zwriteenable() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetAlphaTestEnable, RS_AlphaTestEnable, true,
              "gpu_get_alphatestenable() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetZFunc, RS_ZFunc, false, "gpu_get_zfunc() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetCullMode, RS_CullMode, false, "gpu_get_cullmode() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetAlphaTestRef, RS_AlphaTestRef, false, "gpu_get_alphatestref() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetAlphaTestFunc, RS_AlphaTestFunc, false,
              "gpu_get_alphatestfunc() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetBlendModeSrc, RS_SrcBlend, false, "gpu_get_blendmode_src() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetBlendModeDest, RS_DestBlend, false, "gpu_get_blendmode_dest() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetBlendModeSrcAlpha, RS_SrcBlendAlpha, false,
              "gpu_get_blendmode_srcalpha() - shouldn't take any arguments")
RENDER_GETTER(F_GpuGetBlendModeDestAlpha, RS_DestBlendAlpha, false,
              "gpu_get_blendmode_destalpha() - shouldn't take any arguments")

GPU_BUILTIN(F_GpuGetBlendMode)
{
    (void)args;
    // The -1 stays as the answer both for a wrong count and for factors that match none of the
    // four modes.
    ReturnNumber(result, -1);
    if (argc != 0) {
        Report("gpu_get_blendmode() - shouldn't take any arguments");
        return;
    }
    const uint32_t s = GPUStateCache::GetRenderState(RS_SrcBlend), d = GPUStateCache::GetRenderState(RS_DestBlend);
    // A mode number can describe only one pair of factors, so differing alpha factors give -1. The
    // factors decide, not the separate flag: 5, 6, 5, 6 set through gpu_set_blendmode_ext_sepalpha
    // still reads as mode 0, while 5, 6, 1, 6 reads as -1.
    if (s != GPUStateCache::GetRenderState(RS_SrcBlendAlpha) || d != GPUStateCache::GetRenderState(RS_DestBlendAlpha))
        return;
    if (s == 5 && d == 6)
        ReturnNumber(result, 0);
    else if (s == 5 && d == 2)
        ReturnNumber(result, 1);
    else if (s == 5 && d == 4)
        ReturnNumber(result, 2);
    else if (s == 1 && d == 4)
        ReturnNumber(result, 3);
}

// Reads the given states in order into an array result. The count may be at most 4, the size of
// the local buffer.
void ReturnStates(ScriptValue* result, const int32_t* ids, int32_t count)
{
    double values[4];
    for (int32_t i = 0; i < count; ++i)
        values[i] = GPUStateCache::GetRenderState(ids[i]);
    ReturnNumbers(result, values, count);
}

GPU_BUILTIN(F_GpuGetBlendModeExt)
{
    (void)args;
    ReturnNumber(result, -1);
    if (argc != 0) {
        Report("gpu_get_blendmode_ext() - shouldn't take any arguments");
        return;
    }
    const int32_t ids[] = {RS_SrcBlend, RS_DestBlend};
    // Replaces the -1 set above with an array, so a script gets a number after a wrong count and
    // an array otherwise. The two values are in the order gpu_set_blendmode_ext takes them as a
    // lone array.
    ReturnStates(result, ids, 2);
}

GPU_BUILTIN(F_GpuGetBlendModeExtSepAlpha)
{
    (void)args;
    ReturnNumber(result, -1);
    if (argc != 0) {
        Report("gpu_get_blendmode_ext_sepalpha() - shouldn't take any arguments");
        return;
    }
    const int32_t ids[] = {RS_SrcBlend, RS_DestBlend, RS_SrcBlendAlpha, RS_DestBlendAlpha};
    ReturnStates(result, ids, 4);
}

GPU_BUILTIN(F_GpuGetColourWriteEnable)
{
    (void)args;
    // The answer after a wrong count is the number 0 here, not the -1 of the blend getters.
    ReturnNumber(result, 0);
    if (argc != 0) {
        Report("gpu_get_colorwriteenable_r() - shouldn't take any arguments");
        return;
    }
    const uint32_t mask = GPUStateCache::GetRenderState(RS_ColourWriteEnable);
    // Bit i becomes value i as 0 or 1, the reverse of the packing in F_GpuSetColourWriteEnable.
    const double values[4] = {static_cast<double>(mask & 1), static_cast<double>((mask >> 1) & 1),
                              static_cast<double>((mask >> 2) & 1), static_cast<double>((mask >> 3) & 1)};
    ReturnNumbers(result, values, 4);
}

GPU_BUILTIN(F_GpuGetFog)
{
    (void)argc;
    (void)args;
    // The argument count is ignored, so there is no report and no default number. The colour is
    // given with its top byte included: black set through gpu_set_fog comes back as 0xFF000000,
    // that is 4278190080.
    const double values[4] = {GPUStateCache::GetRenderState(RS_FogEnable) != 0 ? 1.0 : 0.0,
                              static_cast<double>(GPUStateCache::GetRenderState(RS_FogColour)),
                              BitsFloat(GPUStateCache::GetRenderState(RS_FogStart)),
                              BitsFloat(GPUStateCache::GetRenderState(RS_FogEnd))};
    ReturnNumbers(result, values, 4);
}

enum class SamplerGet { Filter, Repeat, Int, Float };

// The reading side of a sampler setting: kind is the one state that is read, how turns its word
// into a script number, and the messages belong to the stage 0 and the chosen-stage built-ins.
struct SamplerGetter {
    int32_t kind;
    SamplerGet how;
    // The answer given when the argument count is wrong or the stage is out of range. It is 0 for
    // filter and repeat and -1 for the others.
    double first;
    const char* message;
    const char* extMessage;
};

// Undoes the conversion made by SetSamplerOn. As there, the caller must have checked the stage.
double SamplerValue(int32_t stage, const SamplerGetter& g)
{
    const uint32_t value = GPUStateCache::GetSamplerState(stage, g.kind);
    switch (g.how) {
    case SamplerGet::Filter:
        // Only the exact word 1 counts as filtered, so another nonzero word, which gpu_set_state
        // can put there, reads as 0.
        return value == 1 ? 1.0 : 0.0;
    case SamplerGet::Repeat:
        // Word 0 means repeating, so the test is the reverse of the filter's.
        return value == 0 ? 1.0 : 0.0;
    case SamplerGet::Float:
        return BitsFloat(value);
    case SamplerGet::Int:
        break;
    }
    return static_cast<double>(value);
}

// The form without a stage speaks for stage 0 alone. After the matching all-stages setter that
// stands for all of them, but a later _ext call on stage 3 does not show here.
void SamplerGetStage0(const SamplerGetter& g, ScriptValue* result, int32_t argc)
{
    ReturnNumber(result, g.first);
    if (argc != 0) {
        Report(g.message);
        return;
    }
    ReturnNumber(result, SamplerValue(0, g));
}

void SamplerGetExt(const SamplerGetter& g, ScriptValue* result, int32_t argc, ScriptValue* args)
{
    ReturnNumber(result, g.first);
    if (argc != 1) {
        Report(g.extMessage);
        return;
    }
    const int32_t stage = ArgAsInt32(args, 0);
    // An out-of-range stage keeps the default answer and makes no report.
    if (stage >= 0 && stage < kSamplerStages)
        ReturnNumber(result, SamplerValue(stage, g));
}

// Filter and repeat each read just one of the two states their setter writes. If gpu_set_state
// gives the pair different words, only the magnification filter or the U address is seen.
constexpr SamplerGetter kGetFilter{SK_MagFilter, SamplerGet::Filter, 0,
                                   "gpu_get_texfilter() - shouldn't take any arguments",
                                   "gpu_get_texfilter_ext() - wrong number of arguments - should take stage index"};
constexpr SamplerGetter kGetRepeat{SK_AddressU, SamplerGet::Repeat, 0,
                                   "gpu_get_texrepeat() - shouldn't take any arguments",
                                   "gpu_get_texrepeat_ext() - wrong number of arguments - should take stage index"};
constexpr SamplerGetter kGetMipFilter{SK_MipFilter, SamplerGet::Int, -1,
                                      "gpu_get_texmipfilter() - shouldn't take any arguments",
                                      "gpu_get_texmipfilter_ext() - incorrect number of parameters, should take "
                                      "stage index"};
constexpr SamplerGetter kGetMipBias{SK_MipBias, SamplerGet::Float, -1,
                                    "gpu_get_texmipbias() - shouldn't take any parameters",
                                    "gpu_get_texmipbias_ext() - incorrect number of parameters, should take stage "
                                    "index"};
constexpr SamplerGetter kGetMinMip{SK_MinMip, SamplerGet::Float, -1,
                                   "gpu_get_texminmip() - shouldn't take any parameters",
                                   "gpu_get_texminmip_ext() - incorrect number of parameters, should take stage "
                                   "index"};
constexpr SamplerGetter kGetMaxMip{SK_MaxMip, SamplerGet::Float, -1,
                                   "gpu_get_texmaxmip() - shouldn't take any parameters",
                                   "gpu_get_texmaxmip_ext() - should take stage index"};
constexpr SamplerGetter kGetMaxAniso{SK_MaxAniso, SamplerGet::Int, -1,
                                     "gpu_get_texmaxaniso() - shouldn't take any parameters",
                                     "gpu_get_texmaxaniso_ext() - should take stage index"};
constexpr SamplerGetter kGetMipEnable{SK_MipEnable, SamplerGet::Int, -1,
                                      "gpu_get_texmipenable() - shouldn't take any parameters",
                                      "gpu_get_texmipenable_ext() - should take stage index"};

#define SAMPLER_GETTERS(getter, stage0, ext)                                  \
    GPU_BUILTIN(stage0) { (void)args; SamplerGetStage0(getter, result, argc); } \
    GPU_BUILTIN(ext) { SamplerGetExt(getter, result, argc, args); }

SAMPLER_GETTERS(kGetFilter, F_GpuGetTexFilter, F_GpuGetTexFilterExt)
SAMPLER_GETTERS(kGetRepeat, F_GpuGetTexRepeat, F_GpuGetTexRepeatExt)
SAMPLER_GETTERS(kGetMipFilter, F_GpuGetTexMipFilter, F_GpuGetTexMipFilterExt)
SAMPLER_GETTERS(kGetMipBias, F_GpuGetTexMipBias, F_GpuGetTexMipBiasExt)
SAMPLER_GETTERS(kGetMinMip, F_GpuGetTexMinMip, F_GpuGetTexMinMipExt)
SAMPLER_GETTERS(kGetMaxMip, F_GpuGetTexMaxMip, F_GpuGetTexMaxMipExt)
SAMPLER_GETTERS(kGetMaxAniso, F_GpuGetTexMaxAniso, F_GpuGetTexMaxAnisoExt)
SAMPLER_GETTERS(kGetMipEnable, F_GpuGetTexMipEnable, F_GpuGetTexMipEnableExt)

// --- the stack and the whole state as a map ----------------------------------

GPU_BUILTIN(F_GpuPushState)
{
    (void)result;
    (void)argc;
    (void)args;
    // Result is not written by either stack built-in, so they give no -1 as the setters do.
    GPUStateCache::Push();
}

GPU_BUILTIN(F_GpuPopState)
{
    (void)result;
    (void)argc;
    (void)args;
    GPUStateCache::Pop();
}

// Ties a map key to a state id. The same tables serve gpu_get_state and gpu_set_state, so a
// changed spelling changes both what is written and what is accepted, and maps filled by scripts
// with the old key would no longer match.
struct StateKey {
    const char* key;
    int32_t id;
    // Marks words that hold the bits of a float. It must agree with how the setters store that
    // state, or the map would carry the bit pattern as a huge integer.
    bool isFloat;
};

constexpr StateKey kRenderKeys[] = {
    {"blendenable", RS_BlendEnable, false},     {"ztestenable", RS_ZTestEnable, false},
    {"zfunc", RS_ZFunc, false},                 {"zwriteenable", RS_ZWriteEnable, false},
    {"fogenable", RS_FogEnable, false},         {"fogcolor", RS_FogColour, false},
    {"fogstart", RS_FogStart, true},            {"fogend", RS_FogEnd, true},
    {"cullmode", RS_CullMode, false},           {"srcblend", RS_SrcBlend, false},
    {"destblend", RS_DestBlend, false},         {"srcblendalpha", RS_SrcBlendAlpha, false},
    {"destblendalpha", RS_DestBlendAlpha, false}, {"sepalphaenable", RS_SepAlphaEnable, false},
    {"colorwriteenable", RS_ColourWriteEnable, false}, {"alphatestenable", RS_AlphaTestEnable, false},
    {"alphatestref", RS_AlphaTestRef, false},   {"alphatestfunc", RS_AlphaTestFunc, false},
};

// These names are prefixes, completed by a stage number as in magfilter0. No name may be the start
// of another, because ApplyStateEntry takes the first one that matches.
constexpr StateKey kSamplerKeys[] = {
    {"magfilter", SK_MagFilter, false}, {"minfilter", SK_MinFilter, false}, {"mipfilter", SK_MipFilter, false},
    {"addressu", SK_AddressU, false},   {"addressv", SK_AddressV, false},   {"mipmip", SK_MinMip, true},
    {"maxmip", SK_MaxMip, true},        {"mipbias", SK_MipBias, true},      {"maxaniso", SK_MaxAniso, false},
    {"mipenable", SK_MipEnable, false},
};

// With isFloat the bits are read as a float, otherwise the word is taken as an unsigned integer,
// so 0xFFFFFFFF becomes 4294967295 and not -1. StateWord is the reverse.
double StateNumber(uint32_t value, bool isFloat)
{
    return isFloat ? static_cast<double>(BitsFloat(value)) : static_cast<double>(value);
}

uint32_t StateWord(const ScriptValue* value, bool isFloat)
{
    if (isFloat)
        return FloatBits(static_cast<float>(ValueToReal(value)));
    // Colours and masks come back as unsigned 32-bit numbers (up to 4294967295).
    const double number = ValueToReal(value);
    // Written as a negated range test so that NaN, which fails each comparison, also takes this
    // path and never reaches the cast below, where it would be undefined.
    if (!(number >= -2147483648.0 && number < 4294967296.0))
        return static_cast<uint32_t>(ValueToInt32(value));
    // Going through 64 bits lets both spellings of a word work: 4294967295 and -1 each end up as
    // 0xFFFFFFFF. A direct cast of a negative double to an unsigned type would be undefined.
    return static_cast<uint32_t>(static_cast<int64_t>(number));
}

GPU_BUILTIN(F_GpuGetState)
{
    (void)argc;
    (void)args;
    ReturnNumber(result, -1);
    // Held until the function returns, so that filling the map and storing it in DsMaps happen
    // under one lock.
    DsMutexLock lock;
    auto* map = new CDS_Map;
    for (const StateKey& k : kRenderKeys)
        map->AddTextKey(k.key, StateNumber(GPUStateCache::GetRenderState(k.id), k.isFloat), nullptr);
    char key[32];
    for (const StateKey& k : kSamplerKeys)
        for (int32_t stage = 0; stage < kSamplerStages; ++stage) {
            // The longest sampler name has 9 characters, and with a stage number and the
            // terminator it fits well within the 32 bytes.
            std::snprintf(key, sizeof key, "%s%d", k.key, stage);
            map->AddTextKey(key, StateNumber(GPUStateCache::GetSamplerState(stage, k.id), k.isFloat), nullptr);
        }
    // The map goes into DsMaps and the script receives its handle, in place of the -1 set at the
    // start.
    ReturnNumber(result, DsMaps.Store(map));
}

// Applies one map entry to the cache. Keys that aren't strings or match no name are passed over in
// silence, so a partial map changes only the states it names.
void ApplyStateEntry(const DsMapPair* pair)
{
    if (ValueKindOf(&pair->key) != VALUE_STRING)
        return;
    const char* key = ValueStringText(&pair->key);
    if (!key)
        return;
    // Render states need the whole key to match and are tried first; sampler names are then
    // compared by their beginning only.
    for (const StateKey& k : kRenderKeys)
        if (std::strcmp(key, k.key) == 0) {
            GPUStateCache::SetRenderState(k.id, StateWord(&pair->value, k.isFloat));
            return;
        }
    for (const StateKey& k : kSamplerKeys) {
        const size_t length = std::strlen(k.key);
        if (std::strncmp(key, k.key, length) != 0)
            continue;
        // Only the leading digits count; none give stage 0.
        int64_t stage = 0;
        // Stopping once the number reaches 100 keeps it from overflowing on a long run of digits:
        // 123456 stops at 123. For magfilter12 the result is 12, for magfilter3x it is 3.
        for (const char* p = key + length; *p >= '0' && *p <= '9' && stage < 100; ++p)
            stage = stage * 10 + (*p - '0');
        // A stage past the last is dropped without a report. Digits alone can't give a negative
        // number, so there is no lower test.
        if (stage < kSamplerStages)
            GPUStateCache::SetSamplerState(static_cast<int32_t>(stage), k.id, StateWord(&pair->value, k.isFloat));
        return;
    }
}

GPU_BUILTIN(F_GpuSetState)
{
    ReturnNumber(result, -1);
    if (argc != 1) {
        Report("gpu_set_state() - wrong number of arguments - should take ds_map");
        return;
    }
    const int32_t handle = ArgAsInt32(args, 0);
    // Taken before the lookup and held through the walk, so the map found by the handle stays
    // under the lock while its entries are read.
    DsMutexLock lock;
    CDS_Map* map = DsMaps.Get(handle);
    if (!map) {
        Report("gpu_set_state() - ds_map index is invalid");
        return;
    }
    // Entries are applied one by one over the current state, and states the map doesn't name are
    // kept. Two keys can reach the same stage, as magfilter and magfilter0 do; the one walked last
    // then wins.
    map->ForEach([](const DsMapPair* pair) { ApplyStateEntry(pair); });
}

// draw_enable_alphablend: the count is not checked.
GPU_BUILTIN(F_DrawEnableAlphaBlend)
{
    (void)result;
    // With no arguments nothing happens, and there is no report. Extra arguments are ignored and
    // result is left alone.
    if (argc >= 1)
        GPUStateCache::SetRenderState(RS_BlendEnable, Word(ArgAsInt32(args, 0)));
}

// One registration: the script name, the function and the count passed to Code_Function_Add.
// Several names may share a function, as both spellings of colour do. The count is -1 for the
// built-ins that take either one array or separate values and so check argc themselves.
struct GPUBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

// First-format games.
constexpr GPUBuiltinRow kAlphaBlendBuiltins[] = {
    {"Qozo_EnableAlphaBlend", F_DrawEnableAlphaBlend, 1},
    {"draw_enable_alphablend", F_DrawEnableAlphaBlend, 1},
};

// Second-format games, in the order of the group's table.
constexpr GPUBuiltinRow kGPUBuiltins[] = {
    {"gpu_set_blendenable", F_GpuSetBlendEnable, 1},
    {"gpu_set_ztestenable", F_GpuSetZTestEnable, 1},
    {"gpu_set_zwriteenable", F_GpuSetZWriteEnable, 1},
    {"gpu_set_alphatestenable", F_GpuSetAlphaTestEnable, 1},
    {"gpu_set_zfunc", F_GpuSetZFunc, 1},
    {"gpu_set_cullmode", F_GpuSetCullMode, 1},
    {"gpu_set_alphatestref", F_GpuSetAlphaTestRef, 1},
    {"gpu_set_alphatestfunc", F_GpuSetAlphaTestFunc, 1},
    {"gpu_set_blendmode", F_GpuSetBlendMode, 1},
    {"gpu_set_blendmode_ext", F_GpuSetBlendModeExt, -1},
    {"gpu_set_blendmode_ext_sepalpha", F_GpuSetBlendModeExtSepAlpha, -1},
    {"gpu_set_colorwriteenable", F_GpuSetColourWriteEnable, -1},
    {"gpu_set_colourwriteenable", F_GpuSetColourWriteEnable, -1},
    {"gpu_set_fog", F_GpuSetFog, -1},
    {"gpu_set_texfilter", F_GpuSetTexFilter, 1},
    {"gpu_set_tex_filter", F_GpuSetTexFilter, 1},
    {"gpu_set_texfilter_ext", F_GpuSetTexFilterExt, 2},
    {"gpu_set_tex_filter_ext", F_GpuSetTexFilterExt, 2},
    {"gpu_set_texrepeat", F_GpuSetTexRepeat, 1},
    {"gpu_set_tex_repeat", F_GpuSetTexRepeat, 1},
    {"gpu_set_texrepeat_ext", F_GpuSetTexRepeatExt, 2},
    {"gpu_set_tex_repeat_ext", F_GpuSetTexRepeatExt, 2},
    {"gpu_set_tex_mip_filter", F_GpuSetTexMipFilter, 1},
    {"gpu_set_tex_mip_filter_ext", F_GpuSetTexMipFilterExt, 2},
    {"gpu_set_tex_mip_bias", F_GpuSetTexMipBias, 1},
    {"gpu_set_tex_mip_bias_ext", F_GpuSetTexMipBiasExt, 2},
    {"gpu_set_tex_min_mip", F_GpuSetTexMinMip, 1},
    {"gpu_set_tex_min_mip_ext", F_GpuSetTexMinMipExt, 2},
    {"gpu_set_tex_max_mip", F_GpuSetTexMaxMip, 1},
    {"gpu_set_tex_max_mip_ext", F_GpuSetTexMaxMipExt, 2},
    {"gpu_set_tex_max_aniso", F_GpuSetTexMaxAniso, 1},
    {"gpu_set_tex_max_aniso_ext", F_GpuSetTexMaxAnisoExt, 2},
    {"gpu_set_tex_mip_enable", F_GpuSetTexMipEnable, 1},
    {"gpu_set_tex_mip_enable_ext", F_GpuSetTexMipEnableExt, 2},
    {"gpu_get_blendenable", F_GpuGetBlendEnable, 0},
    {"gpu_get_ztestenable", F_GpuGetZTestEnable, 0},
    {"gpu_get_zwriteenable", F_GpuGetZWriteEnable, 0},
    {"gpu_get_alphatestenable", F_GpuGetAlphaTestEnable, 0},
    {"gpu_get_zfunc", F_GpuGetZFunc, 0},
    {"gpu_get_cullmode", F_GpuGetCullMode, 0},
    {"gpu_get_alphatestref", F_GpuGetAlphaTestRef, 0},
    {"gpu_get_alphatestfunc", F_GpuGetAlphaTestFunc, 0},
    {"gpu_get_blendmode_src", F_GpuGetBlendModeSrc, 0},
    {"gpu_get_blendmode_dest", F_GpuGetBlendModeDest, 0},
    {"gpu_get_blendmode_srcalpha", F_GpuGetBlendModeSrcAlpha, 0},
    {"gpu_get_blendmode_destalpha", F_GpuGetBlendModeDestAlpha, 0},
    {"gpu_get_blendmode", F_GpuGetBlendMode, 0},
    {"gpu_get_blendmode_ext", F_GpuGetBlendModeExt, 0},
    {"gpu_get_blendmode_ext_sepalpha", F_GpuGetBlendModeExtSepAlpha, 0},
    {"gpu_get_colorwriteenable", F_GpuGetColourWriteEnable, 0},
    {"gpu_get_colourwriteenable", F_GpuGetColourWriteEnable, 0},
    {"gpu_get_fog", F_GpuGetFog, 0},
    {"gpu_get_texfilter", F_GpuGetTexFilter, 0},
    {"gpu_get_tex_filter", F_GpuGetTexFilter, 0},
    {"gpu_get_texfilter_ext", F_GpuGetTexFilterExt, 1},
    {"gpu_get_tex_filter_ext", F_GpuGetTexFilterExt, 1},
    {"gpu_get_texrepeat", F_GpuGetTexRepeat, 0},
    {"gpu_get_tex_repeat", F_GpuGetTexRepeat, 0},
    {"gpu_get_texrepeat_ext", F_GpuGetTexRepeatExt, 1},
    {"gpu_get_tex_repeat_ext", F_GpuGetTexRepeatExt, 1},
    {"gpu_get_tex_mip_filter", F_GpuGetTexMipFilter, 0},
    {"gpu_get_tex_mip_filter_ext", F_GpuGetTexMipFilterExt, 1},
    {"gpu_get_tex_mip_bias", F_GpuGetTexMipBias, 0},
    {"gpu_get_tex_mip_bias_ext", F_GpuGetTexMipBiasExt, 1},
    {"gpu_get_tex_min_mip", F_GpuGetTexMinMip, 0},
    {"gpu_get_tex_min_mip_ext", F_GpuGetTexMinMipExt, 1},
    {"gpu_get_tex_max_mip", F_GpuGetTexMaxMip, 0},
    {"gpu_get_tex_max_mip_ext", F_GpuGetTexMaxMipExt, 1},
    {"gpu_get_tex_max_aniso", F_GpuGetTexMaxAniso, 0},
    {"gpu_get_tex_max_aniso_ext", F_GpuGetTexMaxAnisoExt, 1},
    {"gpu_get_tex_mip_enable", F_GpuGetTexMipEnable, 0},
    {"gpu_get_tex_mip_enable_ext", F_GpuGetTexMipEnableExt, 1},
    {"gpu_push_state", F_GpuPushState, 0},
    {"gpu_pop_state", F_GpuPopState, 0},
    {"gpu_get_state", F_GpuGetState, 0},
    {"gpu_set_state", F_GpuSetState, 1},
};

// The row count is deduced from the table, so adding a row needs no other change. Rows are
// registered in table order.
template <size_t N>
void Register(const GPUBuiltinRow (&rows)[N])
{
    for (const GPUBuiltinRow& row : rows)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

} // namespace

// Registers just one of the two tables, by game format. RegisterD3DGroup registers the same table
// along with the related groups.
void RegisterGPUBuiltins()
{
    if (Format2Game)
        Register(kGPUBuiltins);
    else
        Register(kAlphaBlendBuiltins);
}

void RegisterD3DGroup()
{
    // The legacy 3D built-ins and the alpha-blend switch belong to first-format games; the gpu_*
    // table in the later branch takes their place in the second format.
    if (!Format2Game) {
        RegisterLegacy3DBuiltins();
        Register(kAlphaBlendBuiltins);
    }
    // These two groups are registered for both formats, after the legacy group and before the
    // second-format ones.
    RegisterMatrixBuiltins();
    RegisterDrawFlushBuiltins();
    if (Format2Game) {
        // Second-format games start drawing in opaque white.
        if (Legacy3DHooks.setDrawColour)
            Legacy3DHooks.setDrawColour(0xFFFFFFFFu);
        RegisterMatrixStackBuiltins();
        Register(kGPUBuiltins);
        RegisterDrawLightBuiltins();
    }
}
