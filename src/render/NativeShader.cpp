/*
 * Turns GLSL source pairs into GPU programs held in an index-addressed table, and keeps a CPU copy
 * of every uniform so that values outlive the program. Creation compiles the pair, then asks the
 * program for its uniforms, samplers and attributes and builds the records from the answers.
 * Writes change the CPU copy and mark the uniform dirty; BindConstantBuffers later sends what is
 * dirty. On device loss the programs and input layouts are released while sources, records and
 * values stay, and re-creation compiles the same sources and carries the values over.
 */
#include "NativeShader.h"

#include "Console.h"
#include "GraphicsDisplay.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

// An index handed out is a position in this vector. Entries are never removed singly, so indexes
// hold until NativeShader_FreeAll, and the unique_ptr keeps each shader's address fixed while the
// vector grows.
std::vector<std::unique_ptr<NativeShader>> g_natives;

int32_t TypeCode(const GPUUniformInfo& info)
{
    switch (info.kind) {
    case GPUUniformKind::Bool: return kUniformTypeBool;
    case GPUUniformKind::Int: return kUniformTypeInt;
    default: return info.rows > 1 ? kUniformTypeMatrix : kUniformTypeFloat;
    }
}

// True for arrays whose elements are padded to 16 bytes in the CPU copy. Four-component elements
// fill a register exactly and matrices are stored tightly, so both can be copied as they are.
bool IsRegisterArray(const NativeUniform& u)
{
    return u.columns != 4 && u.elements != 0 && u.rows == 1;
}

// Records of the program's uniforms and samplers; the previous copy's values are
// kept for uniforms of the same name and size (a re-created program).
void BuildRecords(NativeShader* shader, const std::vector<NativeUniform>& oldUniforms,
                  const std::vector<uint8_t>& oldConstants)
{
    GPUDevice* gpu = GR_GPU();
    shader->uniforms.clear();
    shader->samplers.clear();
    shader->inputs.clear();
    uint32_t total = 0;
    const int32_t count = gpu->ShaderUniformCount(shader->program);
    int32_t nextStage = 0;
    for (int32_t i = 0; i < count; ++i) {
        GPUUniformInfo info;
        if (!gpu->ShaderUniform(shader->program, i, &info))
            continue;
        // Only samplers advance nextStage, so stages run 0, 1, 2 without gaps however the samplers
        // are mixed with other uniforms.
        if (info.kind == GPUUniformKind::Sampler) {
            // Each sampler reads its own stage, in the program's order.
            NativeSampler s;
            s.name = info.name;
            s.reg = nextStage++;
            gpu->BindSamplerStage(shader->program, info.name, s.reg);
            shader->samplers.push_back(std::move(s));
            continue;
        }
        NativeUniform u;
        u.name = info.name;
        u.info = info;
        u.type = TypeCode(info);
        u.columns = info.columns;
        u.rows = info.rows;
        u.elements = info.elements;
        u.size = NativeShader_UniformSize(info);
        u.offset = total;
        // A new program has received no values yet, so each uniform must go out at the first bind,
        // including those restored from the old copy.
        u.dirty = true;
        // Each uniform starts on a 16-byte boundary: a float[3] of 36 bytes advances the total by
        // 48. The size itself stays unrounded, as the bounds checks in WriteUniform rely on it.
        total += (u.size + 15u) & ~15u;
        shader->uniforms.push_back(std::move(u));
    }
    shader->constants.assign(total, 0);
    for (NativeUniform& u : shader->uniforms)
        for (const NativeUniform& old : oldUniforms)
            if (old.name == u.name && old.size == u.size && old.offset + old.size <= oldConstants.size()) {
                std::memcpy(shader->constants.data() + u.offset, oldConstants.data() + old.offset, u.size);
                break;
            }
    const int32_t attributes = gpu->ShaderAttributeCount(shader->program);
    for (int32_t i = 0; i < attributes; ++i) {
        char name[128];
        if (!gpu->ShaderAttribute(shader->program, i, name, sizeof name))
            continue;
        ShaderInput input;
        // An attribute no usage names stays in the list: no format can feed it, so
        // its layout fails rather than drawing with a default value.
        if (!VertexFormat_ParseAttribute(name, &input.usage, &input.semanticIndex)) {
            input.usage = -1;
            input.semanticIndex = 0;
        }
        shader->inputs.push_back(input);
    }
}

// The program from the kept sources: 0, or -1 / -2 as NativeShader_Create answers.
int32_t CreateDeviceObjects(NativeShader* shader, std::string* log)
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !GraphicsDisplay.device) {
        if (log)
            *log = "no device";
        return -1;
    }
    char text[4096];
    int32_t failedStage = 0;
    shader->program = gpu->CreateShader(shader->vertexSource.c_str(), shader->fragmentSource.c_str(), text,
                                        sizeof text, &failedStage);
    if (log)
        *log = text;
    if (!shader->program)
        return failedStage == 1 ? -2 : -1;
    // Moved out only once the program exists, so a failed re-creation leaves the old records and
    // values for a later attempt. BuildRecords clears the lists, hence the move before the call.
    const std::vector<NativeUniform> oldUniforms = std::move(shader->uniforms);
    const std::vector<uint8_t> oldConstants = std::move(shader->constants);
    BuildRecords(shader, oldUniforms, oldConstants);
    return 0;
}

// Leaves the sources, uniform records and constants alone, since re-creation needs them. The
// layouts go first because they were made against this program. Calling it again with no program
// is harmless.
void ReleaseDeviceObjects(NativeShader* shader)
{
    InputLayoutCache_Clear(&shader->layouts);
    if (shader->program) {
        if (GPUDevice* gpu = GR_GPU())
            gpu->DestroyShader(shader->program);
        shader->program = nullptr;
    }
}

} // namespace

// The last element of a register array is not padded: float[3] gives 2 * 16 + 4 = 36 bytes and
// vec4[3] gives 2 * 16 + 16 = 48. Matrices have no padding, so a 4x4 takes 64 bytes per element.
uint32_t NativeShader_UniformSize(const GPUUniformInfo& info)
{
    const uint32_t columns = static_cast<uint32_t>(std::clamp(info.columns, 1, 4));
    const uint32_t rows = static_cast<uint32_t>(std::clamp(info.rows, 1, 4));
    const uint32_t elements = static_cast<uint32_t>(std::max(info.elements, 0));
    if (rows > 1)
        return columns * rows * 4 * std::max(elements, 1u);
    if (elements == 0)
        return columns * 4;
    return (elements - 1) * 16 + columns * 4;
}

int32_t NativeShader_Create(const char* vertexSource, const char* fragmentSource, std::string* log)
{
    auto shader = std::make_unique<NativeShader>();
    shader->vertexSource = vertexSource ? vertexSource : "";
    shader->fragmentSource = fragmentSource ? fragmentSource : "";
    // A failed shader is never added to the table, so it uses up no index and the negative result
    // cannot be mistaken for one.
    const int32_t result = CreateDeviceObjects(shader.get(), log);
    if (result != 0) {
        ReleaseDeviceObjects(shader.get());
        return result;
    }
    g_natives.push_back(std::move(shader));
    return static_cast<int32_t>(g_natives.size() - 1);
}

NativeShader* NativeShader_Get(int32_t index)
{
    if (index < 0 || static_cast<size_t>(index) >= g_natives.size())
        return nullptr;
    return g_natives[static_cast<size_t>(index)].get();
}

int32_t NativeShader_Count()
{
    return static_cast<int32_t>(g_natives.size());
}

void NativeShader_FreeAll()
{
    for (auto& shader : g_natives)
        ReleaseDeviceObjects(shader.get());
    g_natives.clear();
}

void NativeShader_ReleaseAllDevice()
{
    for (auto& shader : g_natives)
        ReleaseDeviceObjects(shader.get());
}

// Shaders that still have a program are skipped. One that fails to compile keeps its index with a
// null program, does not stop the others, and is tried again on the next call.
void NativeShader_RecreateAllDevice()
{
    for (auto& shader : g_natives) {
        if (shader->program)
            continue;
        if (CreateDeviceObjects(shader.get(), nullptr) != 0)
            ReleaseDeviceObjects(shader.get());
    }
}

void NativeShader::BindConstantBuffers()
{
    GPUDevice* gpu = GR_GPU();
    if (!gpu || !program)
        return;
    // Shared by the loop's passes to reuse its storage; data may point into it, so each uniform
    // must be sent before the next is packed.
    std::vector<uint8_t> packed;
    for (NativeUniform& u : uniforms) {
        if (!u.dirty)
            continue;
        u.dirty = false;
        const uint8_t* data = constants.data() + u.offset;
        int32_t count = std::max(u.elements, 1);
        if (IsRegisterArray(u)) {
            // The program takes the elements packed together.
            const uint32_t e = static_cast<uint32_t>(u.columns) * 4;
            packed.assign(static_cast<size_t>(e) * static_cast<uint32_t>(count), 0);
            // For float[3] the values at bytes 0, 16 and 32 of the copy move to 0, 4 and 8.
            for (int32_t i = 0; i < count; ++i)
                std::memcpy(packed.data() + static_cast<size_t>(i) * e, data + static_cast<size_t>(i) * 16, e);
            data = packed.data();
        }
        gpu->SetShaderUniform(program, u.info, count, data);
    }
}

GPUInputLayoutObject* NativeShader::GetInputLayout(uint32_t format)
{
    return InputLayoutCache_Get(format, &layouts, &inputs, program);
}

bool NativeShader::WriteUniform(int32_t index, const void* data, uint32_t n)
{
    if (index < 0 || static_cast<size_t>(index) >= uniforms.size() || !data)
        return false;
    NativeUniform& u = uniforms[static_cast<size_t>(index)];
    uint8_t* address = constants.data() + u.offset;
    if (IsRegisterArray(u)) {
        const uint32_t e = static_cast<uint32_t>(u.columns) * 4;
        // Whole elements in the input: 20 bytes for a vec3[2] give k = 1 with 8 left over, which
        // land at byte 16 of the copy.
        const uint32_t k = n / e;
        if (k < 1) {
            OutputConsole->Output("Trying to set too little data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        // Measured to the end of the last element, without its padding. For a float[3] of 36
        // bytes, 12 bytes of input reach 2 * 16 + 4 = 36 and pass; 16 bytes reach 52 and nothing
        // is written.
        if (uint64_t{k - 1} * 16 + e > u.size) {
            OutputConsole->Output("Trying to set too much data for shader uniform %s...\n", u.name.c_str());
            return false;
        }
        const auto* source = static_cast<const uint8_t*>(data);
        for (uint32_t i = 0; i < k; ++i)
            std::memcpy(address + uint64_t{i} * 16, source + uint64_t{i} * e, e);
        // The remainder goes to the next register only as far as the uniform reaches.
        const uint64_t rest = n - uint64_t{k} * e;
        const uint64_t next = uint64_t{k} * 16;
        if (rest > 0 && next < u.size)
            std::memcpy(address + next, source + uint64_t{k} * e, std::min<uint64_t>(rest, u.size - next));
        u.dirty = true;
        return true;
    }
    // Matrices go as stored: the program reads them column by column, which is the
    // transpose a shader written as M * v needs.
    std::memcpy(address, data, std::min(n, u.size));
    u.dirty = true;
    return true;
}
