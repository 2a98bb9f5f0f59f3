/*
 * Holds the shaders read from the game data, builds a native shader for each complete pair and
 * tracks which one draws. Selection has two steps: g_wanted is the shader asked for, g_current the
 * one applied, and g_pending says that they differ. Shader_Apply flushes the batch, makes the
 * wanted shader current and sends it the engine uniforms. The uniform setters write to the applied
 * shader, so a waiting one has to be applied before its uniforms are set. The batch, the clear and
 * the matrix code reach this state through hooks.
 */
#include "ShaderRegistry.h"

#include "Console.h"
#include "GameDataLog.h"
#include "GameImage.h"
#include "NativeShader.h"
#include "RuntimeError.h"
#include "StateManager.h"
#include "TransformState.h"
#include "VertexBuilder.h"
#include "ViewportClear.h"

#include <cstring>
#include <memory>

namespace {

// Owns the shaders. The pointers below borrow from it, and a shader's address stays put when the
// vector is moved.
std::vector<std::unique_ptr<CShader>> g_shaders;
CShader* g_wanted = nullptr;
CShader* g_current = nullptr;
bool g_pending = false;
// Kept in step with g_current: code that changes the applied shader must update this too.
int32_t g_baseStage = 0;

// Name i is looked up into engineUniforms[i], so the order here must match the kShader constants
// used as indexes.
constexpr const char* kEngineUniformNames[kShaderEngineUniforms] = {
    "kz_Matrices", "kz_Lights_Direction", "kz_Lights_PosRange", "kz_Lights_Colour", "kz_AmbientColour",
    "kz_LightingEnabled",
};

// True when the text is exactly prefix plus name, not merely when it ends that way: "sampler__"
// and "kz_BaseTexture" match a text of 9 + 14 = 23 characters.
bool EndsWith(const std::string& text, const char* prefix, const char* name)
{
    const size_t p = std::strlen(prefix);
    return text.size() == p + std::strlen(name) && text.compare(0, p, prefix) == 0 &&
           text.compare(p, std::string::npos, name) == 0;
}

// The applied shader's native shader, or null.
NativeShader* CurrentNative()
{
    return g_current ? NativeShader_Get(g_current->nativeIndex) : nullptr;
}

// One entry of the chunk: false when any part of it leaves the file.
bool ReadEntry(const GameImage& image, uint32_t entry, CShader* s)
{
    // Fields are addressed by word: 0 name, 1 type, 2 to 9 offsets, 10 the attribute count, and
    // the attribute names from 11 on.
    RecordReader r(image, entry);
    const char* name = r.Text(0);
    const uint32_t type = r.Word<uint32_t>(1);
    for (int32_t i = 0; i < 8; ++i)
        s->offsets[i] = r.Word<uint32_t>(2 + static_cast<uint64_t>(i));
    const uint32_t count = r.Word<uint32_t>(10);
    // The count is checked against the file before it sizes the reserve, so a corrupt one cannot
    // ask for a huge allocation.
    if (!r.Ok() || !r.Holds(11, count, 4))
        return false;
    s->name = name ? name : "";
    // The top bit flags an extended part and the other 31 bits are the kind: 0x80000001 is kind 1
    // with the extended part.
    s->kind = static_cast<int32_t>(type & 0x7FFFFFFFu);
    s->attributes.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* attribute = r.Text(11 + uint64_t{i});
        if (!r.Ok())
            return false;
        s->attributes.emplace_back(attribute ? attribute : "");
    }
    if (type & 0x80000000u) {
        // The extended part starts right after the attributes: with 3 of them the version is word
        // 14, and the four offset and size pairs fill words 15 to 22.
        const uint64_t v = 11 + uint64_t{count};
        const uint32_t version = r.Word<uint32_t>(v);
        if (version >= 1) {
            for (int32_t i = 0; i < 4; ++i) {
                s->extendedOffsets[i] = r.Word<uint32_t>(v + 1 + 2 * static_cast<uint64_t>(i));
                s->extendedSizes[i] = r.Word<uint32_t>(v + 2 + 2 * static_cast<uint64_t>(i));
            }
        }
        if (version >= 2) {
            s->extendedOffsets[4] = r.Word<uint32_t>(v + 9);
            s->extendedOffsets[5] = r.Word<uint32_t>(v + 11);
        }
        if (!r.Ok())
            return false;
    }
    // The GLSL pair is copied now: the texts must lie in the file.
    const char* vertex = nullptr;
    const char* fragment = nullptr;
    if (!image.Text(s->offsets[0], vertex) || !image.Text(s->offsets[1], fragment))
        return false;
    // Keeps a missing text apart from an empty one, as both leave the source string empty.
    s->hasVertex = vertex != nullptr;
    s->hasFragment = fragment != nullptr;
    s->vertexSource = vertex ? vertex : "";
    s->fragmentSource = fragment ? fragment : "";
    return true;
}

// Must be called with the applied shader, because the setters used here write to g_current
// whatever s is. Uniforms the shader lacks have index -1 and are skipped by the setters.
void WriteEngineUniforms(CShader* s)
{
    NativeShader* native = NativeShader_Get(s->nativeIndex);
    if (!native)
        return;
    const Matrix44* m = GR_Matrices();
    float matrices[kMatrixSlots * 16];
    // Packs the matrices end to end, 16 floats or 64 bytes apiece, for a single upload.
    for (int32_t i = 0; i < kMatrixSlots; ++i)
        std::memcpy(matrices + i * 16, m[i].m, 64);
    Shader_SetUniformMatrix(s->engineUniforms[kShaderMatrices], kMatrixSlots, matrices);
    const float* ambient = StateManager::AmbientColour();
    double values[4] = {ambient[0], ambient[1], ambient[2], ambient[3]};
    Shader_SetUniformF(s->engineUniforms[kShaderAmbientColour], 4, values);
    float direction[32], posRange[32], colour[32];
    // Eight lights of four floats fill the 32-float arrays. The same three numbers go to direction
    // and posRange, and a disabled light keeps them but has its colour multiplied to zero.
    for (int32_t i = 0; i < 8; ++i) {
        const LightSlot& light = StateManager::Light(i);
        const float enabled = light.enabled ? 1.0f : 0.0f;
        for (int32_t c = 0; c < 3; ++c) {
            direction[i * 4 + c] = light.posdir[c];
            posRange[i * 4 + c] = light.posdir[c];
        }
        direction[i * 4 + 3] = 0.0f;
        posRange[i * 4 + 3] = light.range;
        for (int32_t c = 0; c < 4; ++c)
            colour[i * 4 + c] = light.colour[c] * enabled;
    }
    Shader_SetUniformFArray(s->engineUniforms[kShaderLightsDirection], 32, direction);
    Shader_SetUniformFArray(s->engineUniforms[kShaderLightsColour], 32, colour);
    Shader_SetUniformFArray(s->engineUniforms[kShaderLightsPosRange], 32, posRange);
    const int32_t lighting = StateManager::Lighting() ? 1 : 0;
    Shader_SetUniformIArray(s->engineUniforms[kShaderLightingEnabled], 1, &lighting);
}

// A shader without a native shader draws with the built-in pair, which reads stage 0.
int32_t BaseStageOf(const CShader* s)
{
    if (!s || !NativeShader_Get(s->nativeIndex))
        return 0;
    return s->baseTextureRegister;
}

void SetPendingFrom(CShader* wanted)
{
    g_wanted = wanted;
    // Going back to the applied shader cancels a waiting switch: with A applied and B wanted,
    // asking for A clears the flag.
    g_pending = g_wanted != g_current;
}

bool Current()
{
    return g_current != nullptr;
}

// False means no user shader is applied. True with native false means one is applied but has no
// program, so the built-in pair draws. The input layout depends on the vertex format, so it is
// fetched for each draw.
bool PrepareDraw(uint32_t format, UserShaderDraw* out)
{
    if (!g_current)
        return false;
    NativeShader* native = CurrentNative();
    if (!native || !native->program) {
        out->native = false;
        return true;
    }
    out->native = true;
    out->program = native->program;
    out->layout = native->GetInputLayout(format);
    native->BindConstantBuffers();
    return true;
}

int32_t BaseTextureStage()
{
    return g_baseStage;
}

void SendMatrices(const Matrix44 matrices[kMatrixSlots])
{
    // With no shader applied nothing is lost: Shader_Apply sends the matrices in force when one
    // is.
    if (!g_current)
        return;
    float values[kMatrixSlots * 16];
    for (int32_t i = 0; i < kMatrixSlots; ++i)
        std::memcpy(values + i * 16, matrices[i].m, 64);
    Shader_SetUniformMatrix(g_current->engineUniforms[kShaderMatrices], kMatrixSlots, values);
}

// The clear by quad draws with the built-in colour shader: the applied shader steps
// aside and comes back as it was.
int32_t SuspendForClear()
{
    if (!g_current)
        return -1;
    // Vertices queued before the clear still need the applied shader, so they are drawn before it
    // steps aside.
    VertexBuilder_Flush();
    const int32_t index = g_current->index;
    g_current = nullptr;
    g_baseStage = 0;
    return index;
}

void ResumeAfterClear(int32_t index)
{
    if (index < 0)
        return;
    // Draws what was queued during the clear while no user shader is applied.
    VertexBuilder_Flush();
    g_current = Shader_Get(index);
    g_baseStage = BaseStageOf(g_current);
    // Worked out afresh, since the wanted shader is not touched by the suspension and may differ
    // from the one restored.
    g_pending = g_wanted != g_current;
}

} // namespace

ChunkStatus SHDR_Load(const ChunkBody& body)
{
    // The old shaders go first, so a corrupt chunk leaves the list empty, not stale.
    Shader_FreeAll();
    uint32_t count = 0;
    if (!body.ListCount(count))
        return GameData_Corrupt(body, "the list of %u shaders runs past the end of the chunk", count);
    std::vector<std::unique_ptr<CShader>> shaders;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t entry = 0;
        if (!body.ListEntry(i, entry))
            return GameData_Corrupt(body, "shader %u does not lie inside the file", i);
        // A zero entry takes no index, so later shaders move up: entries A, 0, B give B index 1.
        if (entry == 0)
            continue;
        auto shader = std::make_unique<CShader>();
        if (!ReadEntry(body.Image(), entry, shader.get()))
            return GameData_Corrupt(body, "shader %u does not lie inside the file", i);
        shader->index = static_cast<int32_t>(shaders.size());
        shaders.push_back(std::move(shader));
    }
    // Published once the whole list has been read; compiling comes after that.
    g_shaders = std::move(shaders);
    for (auto& shader : g_shaders) {
        // A failure without hasError means that neither source was present, as the other failures
        // fill in their own error.
        if (!Shader_CompileNative(shader.get()) && !shader->hasError) {
            DebugConsole->Output("Invalid shader (is it marked as incompatible type for this target?) \"%s\":\n",
                                 shader->name.c_str());
            shader->hasError = true;
            shader->errorText = "Invalid shader";
        }
    }
    return ChunkStatus::Loaded;
}

void Shader_FreeAll()
{
    // The batch may hold vertices for the applied shader, so it is drawn before the shader and its
    // native part are freed.
    if (g_current)
        VertexBuilder_Flush();
    g_shaders.clear();
    g_wanted = g_current = nullptr;
    g_pending = false;
    g_baseStage = 0;
    NativeShader_FreeAll();
}

int32_t Shader_Count()
{
    return static_cast<int32_t>(g_shaders.size());
}

CShader* Shader_Get(int32_t index)
{
    if (index < 0 || index >= Shader_Count())
        return nullptr;
    return g_shaders[static_cast<size_t>(index)].get();
}

bool Shader_Exists(int32_t index)
{
    return Shader_Get(index) != nullptr;
}

int32_t Shader_Find(const char* name)
{
    if (!name)
        return -1;
    // The match is exact and case-sensitive; of two shaders with one name, the lower index wins.
    for (const auto& shader : g_shaders)
        if (shader && shader->name == name)
            return shader->index;
    return -1;
}

bool Shader_CompileNative(CShader* s)
{
    s->nativeIndex = -1;
    if (s->hasVertex && s->hasFragment) {
        std::string log;
        const int32_t result = NativeShader_Create(s->vertexSource.c_str(), s->fragmentSource.c_str(), &log);
        if (result >= 0) {
            // Must be stored before the lookups below, which find the native shader through this
            // index.
            s->nativeIndex = result;
            NativeShader* native = NativeShader_Get(result);
            s->baseTextureRegister = Shader_GetSamplerIndex(s, "kz_BaseTexture");
            for (int32_t i = 0; i < kShaderEngineUniforms; ++i)
                s->engineUniforms[i] = Shader_GetUniformIndex(s, kEngineUniformNames[i]);
            (void)native;
            return true;
        }
        s->hasError = true;
        // A result of -1 is the vertex stage, recorded as 0; other negative results are recorded
        // as the pixel stage, 1.
        s->errorStage = result == -1 ? 0 : 1;
        s->errorText = result == -1 ? "Vertex shader not compatible with this device"
                                    : "Pixel shader not compatible with this device";
        // The compiler's own words say what to mend.
        if (!log.empty())
            s->errorText += "\n" + log;
        return false;
    }
    // With half a pair nothing is compiled, and the text that is present becomes the error message
    // itself.
    if (s->hasVertex || s->hasFragment) {
        s->hasError = true;
        s->errorStage = s->hasVertex ? 0 : 1;
        s->errorText = s->hasVertex ? s->vertexSource : s->fragmentSource;
    }
    return false;
}

void Shader_Set(int32_t index)
{
    CShader* wanted = nullptr;
    if (index != -1) {
        wanted = Shader_Get(index);
        if (!wanted) {
            ShowRuntimeError("Illegal shader handle", false);
            return;
        }
    }
    // Selecting the shader already applied leaves g_pending false, so no flush or uniform upload
    // happens.
    SetPendingFrom(wanted);
    if (g_pending)
        Shader_Apply();
}

void Shader_Reset()
{
    // Flushes even when no shader is selected, unlike Shader_Set(-1).
    VertexBuilder_Flush();
    SetPendingFrom(nullptr);
    if (g_pending)
        Shader_Apply();
}

void Shader_SetWanted(CShader* shader)
{
    // Marks the switch without applying it; Shader_ApplyPending carries it out later.
    if (shader != g_wanted)
        SetPendingFrom(shader);
}

void Shader_Apply()
{
    // Has to come before g_current changes, because the batch asks PrepareDraw for the applied
    // shader when it draws.
    VertexBuilder_Flush();
    g_pending = false;
    g_current = g_wanted;
    // A shader with an error still becomes current; without a native shader it draws with the
    // built-in pair.
    if (g_current && g_current->hasError)
        Shader_ReportCompileError(g_current);
    if (!g_current) {
        g_baseStage = 0;
        return;
    }
    g_baseStage = BaseStageOf(g_current);
    WriteEngineUniforms(g_current);
}

void Shader_ApplyPending()
{
    if (g_pending) {
        VertexBuilder_Flush();
        Shader_Apply();
    }
}

int32_t Shader_Current()
{
    return g_wanted ? g_wanted->index : -1;
}

CShader* Shader_Applied()
{
    return g_current;
}

int32_t Shader_BaseTextureStage()
{
    return g_baseStage;
}

int32_t Shader_GetSamplerIndex(const CShader* shader, const char* name)
{
    const NativeShader* native = shader && name ? NativeShader_Get(shader->nativeIndex) : nullptr;
    if (!native)
        return -1;
    // Returns the sampler's register, whereas the uniform lookup below returns a position in the
    // uniform list.
    for (const NativeSampler& s : native->samplers)
        if (s.name == name || EndsWith(s.name, "sampler__", name))
            return s.reg;
    return -1;
}

int32_t Shader_GetUniformIndex(const CShader* shader, const char* name)
{
    const NativeShader* native = shader && name ? NativeShader_Get(shader->nativeIndex) : nullptr;
    if (!native)
        return -1;
    for (size_t i = 0; i < native->uniforms.size(); ++i)
        if (native->uniforms[i].name == name || EndsWith(native->uniforms[i].name, "_", name))
            return static_cast<int32_t>(i);
    return -1;
}

namespace {

// The shared gate of the setters: a negative index, one past the list or no native shader gives
// null, and the setter returns false without a message.
NativeShader* Target(int32_t index)
{
    NativeShader* native = index >= 0 ? CurrentNative() : nullptr;
    if (!native || static_cast<size_t>(index) >= native->uniforms.size())
        return nullptr;
    return native;
}

} // namespace

bool Shader_SetUniformI(int32_t index, int32_t count, const double values[4])
{
    NativeShader* native = Target(index);
    if (!native || count < 1 || count > 4)
        return false;
    // Fractions are cut toward zero, so 2.9 becomes 2. A count of 3 writes 12 bytes and leaves the
    // fourth component out.
    int32_t n[4] = {};
    for (int32_t i = 0; i < count; ++i)
        n[i] = static_cast<int32_t>(values[i]);
    return native->WriteUniform(index, n, static_cast<uint32_t>(count) * 4);
}

bool Shader_SetUniformF(int32_t index, int32_t count, const double values[4])
{
    NativeShader* native = Target(index);
    if (!native || count < 1 || count > 4)
        return false;
    float f[4] = {};
    for (int32_t i = 0; i < count; ++i)
        f[i] = static_cast<float>(values[i]);
    return native->WriteUniform(index, f, static_cast<uint32_t>(count) * 4);
}

bool Shader_SetUniformFArray(int32_t index, int32_t count, const float* values)
{
    NativeShader* native = Target(index);
    if (!native || count < 0 || !values)
        return false;
    return native->WriteUniform(index, values, static_cast<uint32_t>(count) * 4);
}

bool Shader_SetUniformIArray(int32_t index, int32_t count, const int32_t* values)
{
    NativeShader* native = Target(index);
    if (!native || count < 0 || !values)
        return false;
    return native->WriteUniform(index, values, static_cast<uint32_t>(count) * 4);
}

bool Shader_SetUniformMatrix(int32_t index, int32_t count, const float* matrices)
{
    NativeShader* native = Target(index);
    // The cap keeps the byte count in 32 bits: 2^24 matrices of 64 bytes make 2^30, while 2^26
    // would wrap to 0.
    if (!native || count < 0 || !matrices || count > (1 << 24))
        return false;
    return native->WriteUniform(index, matrices, static_cast<uint32_t>(count) * 64);
}

void Shader_ReportCompileError(CShader* shader)
{
    if (!shader || !shader->hasError)
        return;
    // The full message is shown once per shader; later applies write a console line instead of
    // raising it again.
    if (shader->errorReported) {
        DebugConsole->Output("Shader \"%s\" did not compile; drawing uses the built-in shaders\n",
                             shader->name.c_str());
        return;
    }
    shader->errorReported = true;
    // The event fields describe the shader while the error is shown, then go back, so the
    // interrupted event carries on with its own values and shaderName does not keep pointing into
    // this shader.
    const CurrentEventState saved = CurrentEvent;
    CurrentEvent.eventType = kEventShaderCompilation;
    CurrentEvent.shaderKind = static_cast<uint8_t>(shader->errorStage);
    CurrentEvent.shaderName = shader->name.c_str();
    ShowRuntimeError(shader->errorText.c_str(), false);
    CurrentEvent = saved;
}

void Shader_InstallHooks()
{
    VertexBuilderShaderHooks hooks;
    hooks.prepareDraw = &PrepareDraw;
    hooks.current = &Current;
    hooks.baseTextureStage = &BaseTextureStage;
    VertexBuilder_SetShaderHooks(hooks);
    ClearShaderHooks clear;
    clear.suspend = &SuspendForClear;
    clear.resume = &ResumeAfterClear;
    GR_D3D_SetClearShaderHooks(clear);
    GR_SetMatrixUniformSender(&SendMatrices);
}

void Shader_RemoveHooks()
{
    // Default hooks replace the installed ones, so the batch and the clear no longer call into
    // this code.
    VertexBuilder_SetShaderHooks({});
    GR_D3D_SetClearShaderHooks({});
    GR_SetMatrixUniformSender(nullptr);
}

void Shader_ReleaseDevice()
{
    // Touches just the native side; the shader list and the selection stay for
    // Shader_RecreateDevice.
    NativeShader_ReleaseAllDevice();
}

void Shader_RecreateDevice()
{
    NativeShader_RecreateAllDevice();
}
