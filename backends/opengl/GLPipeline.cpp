// OpenGL execution of buffers, shader programs, input layouts and draws.
// Every vertex shader gets the layer's epilogue: the y flip into framebuffer objects
// and depth from 0..w to -w..w.
#include "GLDevice.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

struct GPUBufferObject {
    GLuint id = 0;
    GLenum target = GL_ARRAY_BUFFER;
    GLenum usage = GL_STATIC_DRAW;
    uint32_t size = 0;
    bool mapped = false;
};

struct GPUShaderObject {
    GLuint program = 0;
    GLint flipLocation = -1;
    float flip = 0.0f; // last value sent; 0 = none yet
};

struct GPUInputLayoutObject {
    struct Attribute {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalised;
        uint32_t offset;
    };
    std::vector<Attribute> attributes;
    uint32_t mask = 0;
};

namespace {

constexpr uint32_t kMaxAttributes = 16;

const char kEpilogue[] =
    "\n#undef main\n"
    "uniform float kz_FlipY;\n"
    "void main()\n"
    "{\n"
    "    kz_user_main();\n"
    "    gl_Position.y = gl_Position.y * kz_FlipY;\n"
    "    gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
    "}\n";

// The source with its #version line first, main renamed and the epilogue after it.
std::string WithEpilogue(const char* source)
{
    std::string text(source ? source : "");
    size_t bodyStart = 0;
    std::string head = "#version 330 core\n";
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first != std::string::npos && text.compare(first, 8, "#version") == 0) {
        const size_t end = text.find('\n', first);
        head = text.substr(0, end == std::string::npos ? text.size() : end + 1);
        if (end == std::string::npos)
            head += '\n';
        bodyStart = head.size();
    }
    return head + "#define main kz_user_main\n" + text.substr(std::min(bodyStart, text.size())) + kEpilogue;
}

GLuint Compile(GLenum kind, const std::string& source, std::string* log)
{
    const GLuint shader = glCreateShader(kind);
    const char* text = source.c_str();
    glShaderSource(shader, 1, &text, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok)
        return shader;
    GLint length = 0;
    glGetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
    std::string text2(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text2.data());
    *log += kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ";
    *log += text2.c_str();
    glDeleteShader(shader);
    return 0;
}

void CopyLog(const std::string& text, char* log, size_t logSize)
{
    if (!log || logSize == 0)
        return;
    const size_t n = std::min(text.size(), logSize - 1);
    std::memcpy(log, text.data(), n);
    log[n] = '\0';
}

GLenum Topology(int32_t primitive)
{
    switch (primitive) {
    case 2: return GL_LINES;
    case 3: return GL_LINE_STRIP;
    case 4: return GL_TRIANGLES;
    case 5: return GL_TRIANGLE_STRIP;
    default: return GL_POINTS;
    }
}

} // namespace

GPUBufferObject* GLDevice::CreateBuffer(GPUBufferKind kind, GPUBufferUsage usage, uint32_t bytes, const void* data)
{
    if (!m_context || bytes == 0)
        return nullptr;
    auto* buffer = new GPUBufferObject;
    buffer->target = kind == GPUBufferKind::Constant ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
    buffer->usage = usage == GPUBufferUsage::Dynamic ? GL_STREAM_DRAW
                    : kind == GPUBufferKind::Constant ? GL_DYNAMIC_DRAW
                                                      : GL_STATIC_DRAW;
    buffer->size = bytes;
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &buffer->id);
    glBindBuffer(buffer->target, buffer->id);
    glBufferData(buffer->target, bytes, data, buffer->usage);
    glBindBuffer(buffer->target, 0);
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer->id);
        delete buffer;
        return nullptr;
    }
    return buffer;
}

void GLDevice::DestroyBuffer(GPUBufferObject* buffer)
{
    if (!buffer)
        return;
    if (m_context)
        glDeleteBuffers(1, &buffer->id);
    delete buffer;
}

void GLDevice::UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data)
{
    if (!m_context || !buffer || !data || offset > buffer->size || bytes > buffer->size - offset || bytes == 0)
        return;
    glBindBuffer(buffer->target, buffer->id);
    glBufferSubData(buffer->target, offset, bytes, data);
    glBindBuffer(buffer->target, 0);
}

void* GLDevice::MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool discard)
{
    if (!m_context || !buffer || buffer->mapped || bytes == 0 || offset > buffer->size ||
        bytes > buffer->size - offset)
        return nullptr;
    glBindBuffer(buffer->target, buffer->id);
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    if (discard) {
        // Orphaning: draws still reading the old storage keep it.
        glBufferData(buffer->target, buffer->size, nullptr, buffer->usage);
    }
    void* memory = glMapBufferRange(buffer->target, offset, bytes, access);
    glBindBuffer(buffer->target, 0);
    buffer->mapped = memory != nullptr;
    return memory;
}

void GLDevice::UnmapBuffer(GPUBufferObject* buffer)
{
    if (!m_context || !buffer || !buffer->mapped)
        return;
    glBindBuffer(buffer->target, buffer->id);
    glUnmapBuffer(buffer->target);
    glBindBuffer(buffer->target, 0);
    buffer->mapped = false;
}

void GLDevice::SetConstantBuffer(int32_t binding, GPUBufferObject* buffer)
{
    if (!m_context || binding < 0)
        return;
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer ? buffer->id : 0);
}

GPUShaderObject* GLDevice::CreateShader(const char* vertexSource, const char* fragmentSource, char* log,
                                        size_t logSize)
{
    std::string text;
    if (!m_context) {
        CopyLog("no device", log, logSize);
        return nullptr;
    }
    const GLuint vertex = Compile(GL_VERTEX_SHADER, WithEpilogue(vertexSource), &text);
    const GLuint fragment = vertex ? Compile(GL_FRAGMENT_SHADER, fragmentSource ? fragmentSource : "", &text) : 0;
    if (!vertex || !fragment) {
        if (vertex)
            glDeleteShader(vertex);
        CopyLog(text, log, logSize);
        return nullptr;
    }
    const GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        std::string linkLog(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, linkLog.data());
        CopyLog(std::string("link: ") + linkLog.c_str(), log, logSize);
        glDeleteProgram(program);
        return nullptr;
    }
    CopyLog("", log, logSize);
    auto* shader = new GPUShaderObject;
    shader->program = program;
    shader->flipLocation = glGetUniformLocation(program, "kz_FlipY");
    return shader;
}

void GLDevice::DestroyShader(GPUShaderObject* shader)
{
    if (!shader)
        return;
    if (m_context)
        glDeleteProgram(shader->program);
    delete shader;
}

void GLDevice::BindUniformBlock(GPUShaderObject* shader, const char* block, int32_t binding)
{
    if (!m_context || !shader || !block || binding < 0)
        return;
    const GLuint index = glGetUniformBlockIndex(shader->program, block);
    if (index != GL_INVALID_INDEX)
        glUniformBlockBinding(shader->program, index, static_cast<GLuint>(binding));
}

void GLDevice::BindSamplerStage(GPUShaderObject* shader, const char* sampler, int32_t stage)
{
    if (!m_context || !shader || !sampler || stage < 0)
        return;
    const GLint location = glGetUniformLocation(shader->program, sampler);
    if (location < 0)
        return;
    glUseProgram(shader->program);
    glUniform1i(location, stage);
    glUseProgram(0);
}

GPUInputLayoutObject* GLDevice::CreateInputLayout(const GPUInputElement* elements, int32_t count,
                                                  GPUShaderObject* shader)
{
    if (!m_context || !shader || count < 0 || (count > 0 && !elements))
        return nullptr;
    auto* layout = new GPUInputLayoutObject;
    for (int32_t i = 0; i < count; ++i) {
        const GPUInputElement& e = elements[i];
        const GLint location = e.attribute ? glGetAttribLocation(shader->program, e.attribute) : -1;
        if (location < 0 || static_cast<uint32_t>(location) >= kMaxAttributes)
            continue;
        GPUInputLayoutObject::Attribute a{static_cast<GLuint>(location), 4, GL_FLOAT, GL_FALSE, e.offset};
        switch (e.format) {
        case GPUElementFormat::Float1: a.size = 1; break;
        case GPUElementFormat::Float2: a.size = 2; break;
        case GPUElementFormat::Float3: a.size = 3; break;
        case GPUElementFormat::Float4: a.size = 4; break;
        case GPUElementFormat::UByte4Norm:
            a.type = GL_UNSIGNED_BYTE;
            a.normalised = GL_TRUE;
            break;
        case GPUElementFormat::UByte4:
            a.type = GL_UNSIGNED_BYTE;
            break;
        }
        layout->attributes.push_back(a);
        layout->mask |= 1u << location;
    }
    return layout;
}

void GLDevice::DestroyInputLayout(GPUInputLayoutObject* layout)
{
    delete layout;
}

void GLDevice::Draw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                    uint32_t stride, uint32_t offset, int32_t primitive, int32_t count)
{
    if (!m_context || !shader || !layout || !buffer || count <= 0 || buffer->mapped)
        return;
    if (!m_drawVao) {
        glGenVertexArrays(1, &m_drawVao);
        m_enabledAttributes = 0;
    }
    glBindVertexArray(m_drawVao);
    glUseProgram(shader->program);
    const float flip = m_targetIsWindow ? 1.0f : -1.0f;
    if (shader->flipLocation >= 0 && shader->flip != flip) {
        glUniform1f(shader->flipLocation, flip);
        shader->flip = flip;
    }
    glBindBuffer(GL_ARRAY_BUFFER, buffer->id);
    for (const GPUInputLayoutObject::Attribute& a : layout->attributes)
        glVertexAttribPointer(a.location, a.size, a.type, a.normalised, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + a.offset)));
    const uint32_t changed = m_enabledAttributes ^ layout->mask;
    for (uint32_t location = 0; location < kMaxAttributes; ++location) {
        if (!(changed & (1u << location)))
            continue;
        if (layout->mask & (1u << location))
            glEnableVertexAttribArray(location);
        else
            glDisableVertexAttribArray(location);
    }
    m_enabledAttributes = layout->mask;
    glDrawArrays(Topology(primitive), 0, count);
    ++m_drawCalls;
    m_lastDrawPrimitive = primitive;
    m_lastDrawCount = count;
}
