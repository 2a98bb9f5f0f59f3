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

// Turns the device's buffer, shader, input layout and draw calls into OpenGL. CreateShader wraps
// the vertex source with the epilogue, links it and records its uniforms and attributes;
// CreateInputLayout then resolves attribute names to locations in that program. Draw and
// DrawIndexed both go through BindDraw, which binds program, vertex array and attribute pointers
// before the draw is issued. The device remembers which attributes are enabled and which index
// buffer is bound, so only changes reach the driver; those records must stay in step with the one
// shared vertex array. A mapped buffer has to be unmapped before a draw will use it.
struct GPUBufferObject {
    GLuint id = 0;
    // Index data uses this target too. The element binding is part of the bound vertex array, so
    // uploading through GL_ELEMENT_ARRAY_BUFFER could change it behind m_drawIndices.
    GLenum target = GL_ARRAY_BUFFER;
    GLenum usage = GL_STATIC_DRAW;
    // Bytes allocated, against which updates, mappings and index ranges are checked.
    uint32_t size = 0;
    // Set from a successful MapBuffer until UnmapBuffer; draws refuse the buffer while it is set.
    bool mapped = false;
};

// A linked program with what was reflected from it once, at creation. Positions in the two vectors
// are the indices that ShaderUniform and ShaderAttribute take.
struct GPUShaderObject {
    GLuint program = 0;
    // Stays -1 when the program has no such active uniform, and BindDraw then skips the flip.
    GLint flipLocation = -1;
    float flip = 0.0f; // last value sent; 0 = none yet
    std::vector<GPUUniformInfo> uniforms;
    std::vector<std::string> attributes;
};

// Vertex attributes already resolved to locations of the shader given at creation. Drawing with
// another program is only meaningful if its attributes have the same locations.
struct GPUInputLayoutObject {
    struct Attribute {
        GLuint location;
        GLint size;
        GLenum type;
        GLboolean normalised;
        // Bytes from the start of a vertex; BindDraw adds the draw's own offset to it.
        uint32_t offset;
    };
    std::vector<Attribute> attributes;
    // Bit n is set when location n is fed by this layout.
    uint32_t mask = 0;
};

namespace {

// OpenGL 3.3 guarantees at least this many attribute locations, and they fit in the 32-bit masks.
constexpr uint32_t kMaxAttributes = 16;

// The #undef lets this text define the real main, which runs the renamed one first and then
// adjusts its result. For depth with w = 2, z = 0 becomes -2 and z = 2 becomes 2, the two ends of
// OpenGL's clip range.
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
    // A null source is treated as empty text.
    std::string text(source ? source : "");
    size_t bodyStart = 0;
    std::string head = "#version 330 core\n";
    const size_t first = text.find_first_not_of(" \t\r\n");
    // GLSL wants #version ahead of everything but white space and comments, so the line is split
    // off and the #define goes after it. Without one, the default head is used and the whole text
    // is the body.
    if (first != std::string::npos && text.compare(first, 8, "#version") == 0) {
        const size_t end = text.find('\n', first);
        head = text.substr(0, end == std::string::npos ? text.size() : end + 1);
        if (end == std::string::npos)
            head += '\n';
        // When the #version line had no newline, head is one character longer than text. The min
        // below then clamps the start to the end of text, so substr yields an empty body instead
        // of throwing.
        bodyStart = head.size();
    }
    return head + "#define main kz_user_main\n" + text.substr(std::min(bodyStart, text.size())) + kEpilogue;
}

// Returns the shader name, which the caller must delete, or 0 after appending the driver's message
// to log.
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
    // At least one character is kept, so a reported length of 0 still leaves a terminated string.
    // Appending through c_str() stops at the terminator and keeps padding zeros out of the log.
    std::string text2(static_cast<size_t>(std::max(length, 1)), '\0');
    glGetShaderInfoLog(shader, length, nullptr, text2.data());
    *log += kind == GL_VERTEX_SHADER ? "vertex shader: " : "fragment shader: ";
    *log += text2.c_str();
    glDeleteShader(shader);
    return 0;
}

// Copies as much as fits and always terminates: "abcdef" into a size of 4 gives "abc".
// ShaderAttribute uses it for names as well.
void CopyLog(const std::string& text, char* log, size_t logSize)
{
    if (!log || logSize == 0)
        return;
    const size_t n = std::min(text.size(), logSize - 1);
    std::memcpy(log, text.data(), n);
    log[n] = '\0';
}

// Values outside 2 to 5 are drawn as points.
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

// The shape of a uniform type; false for types the engine does not feed.
bool UniformShape(GLenum type, GPUUniformInfo* u)
{
    // Vectors count as several columns of one row, so rows above 1 marks a matrix;
    // SetShaderUniform relies on that. GL_FLOAT_MAT2x3 is 2 columns of 3 rows, in GLSL's order.
    struct Row {
        GLenum type;
        GPUUniformKind kind;
        int32_t columns, rows;
    };
    static const Row kRows[] = {
        {GL_FLOAT, GPUUniformKind::Float, 1, 1},        {GL_FLOAT_VEC2, GPUUniformKind::Float, 2, 1},
        {GL_FLOAT_VEC3, GPUUniformKind::Float, 3, 1},   {GL_FLOAT_VEC4, GPUUniformKind::Float, 4, 1},
        {GL_INT, GPUUniformKind::Int, 1, 1},            {GL_INT_VEC2, GPUUniformKind::Int, 2, 1},
        {GL_INT_VEC3, GPUUniformKind::Int, 3, 1},       {GL_INT_VEC4, GPUUniformKind::Int, 4, 1},
        {GL_BOOL, GPUUniformKind::Bool, 1, 1},          {GL_BOOL_VEC2, GPUUniformKind::Bool, 2, 1},
        {GL_BOOL_VEC3, GPUUniformKind::Bool, 3, 1},     {GL_BOOL_VEC4, GPUUniformKind::Bool, 4, 1},
        {GL_FLOAT_MAT2, GPUUniformKind::Float, 2, 2},   {GL_FLOAT_MAT3, GPUUniformKind::Float, 3, 3},
        {GL_FLOAT_MAT4, GPUUniformKind::Float, 4, 4},   {GL_FLOAT_MAT2x3, GPUUniformKind::Float, 2, 3},
        {GL_FLOAT_MAT2x4, GPUUniformKind::Float, 2, 4}, {GL_FLOAT_MAT3x2, GPUUniformKind::Float, 3, 2},
        {GL_FLOAT_MAT3x4, GPUUniformKind::Float, 3, 4}, {GL_FLOAT_MAT4x2, GPUUniformKind::Float, 4, 2},
        {GL_FLOAT_MAT4x3, GPUUniformKind::Float, 4, 3}, {GL_SAMPLER_2D, GPUUniformKind::Sampler, 1, 1},
        {GL_SAMPLER_3D, GPUUniformKind::Sampler, 1, 1}, {GL_SAMPLER_CUBE, GPUUniformKind::Sampler, 1, 1},
        {GL_SAMPLER_2D_SHADOW, GPUUniformKind::Sampler, 1, 1},
    };
    for (const Row& row : kRows)
        if (row.type == type) {
            u->kind = row.kind;
            u->columns = row.columns;
            u->rows = row.rows;
            return true;
        }
    return false;
}

// Lists the uniforms that can be set one by one and the attributes a buffer can feed, in the
// driver's order.
void ReflectUniforms(GPUShaderObject* shader)
{
    GLint count = 0;
    glGetProgramiv(shader->program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        const GLuint index = static_cast<GLuint>(i);
        // Members of a uniform block have no location of their own; their values come from the
        // buffer bound with SetConstantBuffer. An index of -1 means the uniform is outside any
        // block.
        GLint block = -1;
        glGetActiveUniformsiv(shader->program, 1, &index, GL_UNIFORM_BLOCK_INDEX, &block);
        if (block != -1)
            continue;
        GPUUniformInfo u;
        GLint size = 0;
        GLenum type = 0;
        GLsizei length = 0;
        glGetActiveUniform(shader->program, index, sizeof u.name, &length, &size, &type, u.name);
        // The flip belongs to BindDraw, so callers are not shown it.
        if (!UniformShape(type, &u) || std::strcmp(u.name, "kz_FlipY") == 0)
            continue;
        // Arrays are reported by their first element: "name[0]".
        bool array = false;
        // Only a trailing "[0]" is cut. "weights[0]" with size 8 becomes "weights" with 8
        // elements, while "lights[0].pos" keeps its name.
        if (char* bracket = std::strstr(u.name, "[0]"); bracket && bracket[3] == '\0') {
            *bracket = '\0';
            array = true;
        }
        // 0 means not an array, which keeps a plain uniform apart from an array of one element.
        u.elements = array ? size : 0;
        // OpenGL accepts an array's bare name as that of its first element, so the shortened name
        // still finds the location.
        u.location = glGetUniformLocation(shader->program, u.name);
        if (u.location < 0)
            continue;
        shader->uniforms.push_back(u);
    }
    GLint attributes = 0;
    glGetProgramiv(shader->program, GL_ACTIVE_ATTRIBUTES, &attributes);
    for (GLint i = 0; i < attributes; ++i) {
        char name[128] = {};
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(shader->program, static_cast<GLuint>(i), sizeof name, nullptr, &size, &type, name);
        // Built-in inputs such as gl_VertexID can be reported as active, but no vertex buffer
        // supplies them.
        if (std::strncmp(name, "gl_", 3) != 0)
            shader->attributes.emplace_back(name);
    }
}

} // namespace

// log and failedStage must not be null. failedStage is set before each step, so an early return
// already names the stage that failed. The caller owns the returned program.
GLuint GL_LinkProgram(const std::string& vertexSource, const std::string& fragmentSource, std::string* log,
                      int32_t* failedStage)
{
    *failedStage = 0;
    const GLuint vertex = Compile(GL_VERTEX_SHADER, vertexSource, log);
    if (!vertex)
        return 0;
    *failedStage = 1;
    const GLuint fragment = Compile(GL_FRAGMENT_SHADER, fragmentSource, log);
    if (!fragment) {
        // The vertex stage has already compiled and would leak here.
        glDeleteShader(vertex);
        return 0;
    }
    GLuint program = glCreateProgram();
    glAttachShader(program, vertex);
    glAttachShader(program, fragment);
    glLinkProgram(program);
    // A shader deleted while attached is only marked for deletion. Detaching first lets both go
    // now, since the linked program no longer needs them.
    glDetachShader(program, vertex);
    glDetachShader(program, fragment);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok) {
        GLint length = 0;
        glGetProgramiv(program, GL_INFO_LOG_LENGTH, &length);
        // As in Compile, one character at least; the link message replaces the log's text instead
        // of being appended.
        std::string linkLog(static_cast<size_t>(std::max(length, 1)), '\0');
        glGetProgramInfoLog(program, length, nullptr, linkLog.data());
        *log = std::string("link: ") + linkLog.c_str();
        glDeleteProgram(program);
        return 0;
    }
    *failedStage = -1;
    return program;
}

int32_t GLDevice::ShaderUniformCount(GPUShaderObject* shader)
{
    return shader ? static_cast<int32_t>(shader->uniforms.size()) : 0;
}

// index follows the order of reflection, from 0 to ShaderUniformCount - 1. On false, out is left
// as it was.
bool GLDevice::ShaderUniform(GPUShaderObject* shader, int32_t index, GPUUniformInfo* out)
{
    if (!shader || !out || index < 0 || static_cast<size_t>(index) >= shader->uniforms.size())
        return false;
    *out = shader->uniforms[static_cast<size_t>(index)];
    return true;
}

int32_t GLDevice::ShaderAttributeCount(GPUShaderObject* shader)
{
    return shader ? static_cast<int32_t>(shader->attributes.size()) : 0;
}

// A name longer than size - 1 characters is cut and the call still returns true.
bool GLDevice::ShaderAttribute(GPUShaderObject* shader, int32_t index, char* name, size_t size)
{
    if (!shader || !name || size == 0 || index < 0 || static_cast<size_t>(index) >= shader->attributes.size())
        return false;
    CopyLog(shader->attributes[static_cast<size_t>(index)], name, size);
    return true;
}

// count is the number of array elements, 1 for a plain uniform, and data must hold that many whole
// values. The shader's program stays current afterwards; BindDraw selects its own, so draws do not
// depend on this.
void GLDevice::SetShaderUniform(GPUShaderObject* shader, const GPUUniformInfo& u, int32_t count, const void* data)
{
    if (!m_context || !shader || !data || count <= 0 || u.location < 0)
        return;
    glUseProgram(shader->program);
    // Two views of the same memory; the uniform's kind decides which one is read.
    const auto* f = static_cast<const GLfloat*>(data);
    const auto* n = static_cast<const GLint*>(data);
    if (u.kind == GPUUniformKind::Float && u.rows > 1) {
        using MatrixSetter = void (*)(GLint, GLsizei, GLboolean, const GLfloat*);
        MatrixSetter set = nullptr;
        // Columns and rows make a two-digit key: 3 columns of 4 rows give 34, hence
        // glUniformMatrix3x4fv. With GL_FALSE below, data is read column by column.
        switch (u.columns * 10 + u.rows) {
        case 22: set = glUniformMatrix2fv; break;
        case 33: set = glUniformMatrix3fv; break;
        case 44: set = glUniformMatrix4fv; break;
        case 23: set = glUniformMatrix2x3fv; break;
        case 24: set = glUniformMatrix2x4fv; break;
        case 32: set = glUniformMatrix3x2fv; break;
        case 34: set = glUniformMatrix3x4fv; break;
        case 42: set = glUniformMatrix4x2fv; break;
        case 43: set = glUniformMatrix4x3fv; break;
        default: return;
        }
        set(u.location, count, GL_FALSE, f);
        return;
    }
    if (u.kind == GPUUniformKind::Float) {
        switch (u.columns) {
        case 1: glUniform1fv(u.location, count, f); break;
        case 2: glUniform2fv(u.location, count, f); break;
        case 3: glUniform3fv(u.location, count, f); break;
        case 4: glUniform4fv(u.location, count, f); break;
        default: break;
        }
        return;
    }
    // Int, Bool and Sampler all arrive as 32-bit integers. For a bool any non-zero value is true;
    // for a sampler the value is the texture unit.
    switch (u.columns) {
    case 1: glUniform1iv(u.location, count, n); break;
    case 2: glUniform2iv(u.location, count, n); break;
    case 3: glUniform3iv(u.location, count, n); break;
    case 4: glUniform4iv(u.location, count, n); break;
    default: break;
    }
}

// With null data the storage is allocated but its contents are undefined until written. Returns
// null without a context, for zero bytes, or when OpenGL reports an error.
GPUBufferObject* GLDevice::CreateBuffer(GPUBufferKind kind, GPUBufferUsage usage, uint32_t bytes, const void* data)
{
    if (!m_context || bytes == 0)
        return nullptr;
    auto* buffer = new GPUBufferObject;
    buffer->target = kind == GPUBufferKind::Constant ? GL_UNIFORM_BUFFER : GL_ARRAY_BUFFER;
    // Dynamic usage wins over the kind; a constant buffer without it is still hinted as changing
    // often.
    buffer->usage = usage == GPUBufferUsage::Dynamic ? GL_STREAM_DRAW
                    : kind == GPUBufferKind::Constant ? GL_DYNAMIC_DRAW
                                                      : GL_STATIC_DRAW;
    buffer->size = bytes;
    // Clears errors left by earlier calls, so that the check below sees only those of this
    // allocation.
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &buffer->id);
    glBindBuffer(buffer->target, buffer->id);
    glBufferData(buffer->target, bytes, data, buffer->usage);
    glBindBuffer(buffer->target, 0);
    // Running out of memory shows up here, as glBufferData itself returns nothing.
    if (glGetError() != GL_NO_ERROR) {
        glDeleteBuffers(1, &buffer->id);
        delete buffer;
        return nullptr;
    }
    return buffer;
}

// The object is freed even when the context is already gone; only the OpenGL delete is skipped.
void GLDevice::DestroyBuffer(GPUBufferObject* buffer)
{
    if (!buffer)
        return;
    if (m_context)
        glDeleteBuffers(1, &buffer->id);
    // A later buffer may get the same name.
    if (buffer->id == m_drawIndices)
        m_drawIndices = 0;
    delete buffer;
}

void GLDevice::UpdateBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, const void* data)
{
    // offset is tested first so that the subtraction cannot wrap. With size 100 and offset 90, 20
    // bytes are refused because only 10 remain; adding offset and bytes instead could overflow.
    if (!m_context || !buffer || !data || offset > buffer->size || bytes > buffer->size - offset || bytes == 0)
        return;
    glBindBuffer(buffer->target, buffer->id);
    glBufferSubData(buffer->target, offset, bytes, data);
    glBindBuffer(buffer->target, 0);
}

// Gives write-only memory for one range, with one mapping at a time per buffer. Pair it with
// UnmapBuffer before drawing from the buffer.
void* GLDevice::MapBuffer(GPUBufferObject* buffer, uint32_t offset, uint32_t bytes, bool discard)
{
    if (!m_context || !buffer || buffer->mapped || bytes == 0 || offset > buffer->size ||
        bytes > buffer->size - offset)
        return nullptr;
    glBindBuffer(buffer->target, buffer->id);
    // Unsynchronized means the driver does not wait for pending draws. Without discard, the caller
    // must write only ranges that no unfinished draw reads. The old contents of the range are
    // lost, so all of it that will be read has to be written.
    GLbitfield access = GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
    if (discard) {
        // Orphaning: draws still reading the old storage keep it.
        glBufferData(buffer->target, buffer->size, nullptr, buffer->usage);
    }
    void* memory = glMapBufferRange(buffer->target, offset, bytes, access);
    glBindBuffer(buffer->target, 0);
    // A failed mapping leaves the buffer usable and needs no unmap.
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

// binding is the number given to BindUniformBlock; a null buffer clears that binding.
void GLDevice::SetConstantBuffer(int32_t binding, GPUBufferObject* buffer)
{
    if (!m_context || binding < 0)
        return;
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(binding), buffer ? buffer->id : 0);
}

GPUShaderObject* GLDevice::CreateShader(const char* vertexSource, const char* fragmentSource, char* log,
                                        size_t logSize, int32_t* failedStage)
{
    std::string text;
    if (failedStage)
        *failedStage = 0;
    if (!m_context) {
        CopyLog("no device", log, logSize);
        return nullptr;
    }
    // GL_LinkProgram writes through its pointer without a check, while failedStage may be null
    // here, so a local takes the result.
    int32_t stage = -1;
    const GLuint program =
        GL_LinkProgram(WithEpilogue(vertexSource), fragmentSource ? fragmentSource : "", &text, &stage);
    if (!program) {
        CopyLog(text, log, logSize);
        if (failedStage)
            *failedStage = stage;
        return nullptr;
    }
    CopyLog("", log, logSize);
    if (failedStage)
        *failedStage = -1;
    auto* shader = new GPUShaderObject;
    shader->program = program;
    shader->flipLocation = glGetUniformLocation(program, "kz_FlipY");
    ReflectUniforms(shader);
    return shader;
}

// Must not be called twice for one shader, since the object itself is deleted.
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
    // A block the program does not have, or one the linker removed, is quietly ignored.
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
    // glUniform1i acts on the current program, so this one has to be made current first.
    // Afterwards no program is current.
    glUseProgram(shader->program);
    glUniform1i(location, stage);
    glUseProgram(0);
}

// A count of 0 gives a valid layout without attributes. The caller frees the result with
// DestroyInputLayout.
GPUInputLayoutObject* GLDevice::CreateInputLayout(const GPUInputElement* elements, int32_t count,
                                                  GPUShaderObject* shader)
{
    if (!m_context || !shader || count < 0 || (count > 0 && !elements))
        return nullptr;
    auto* layout = new GPUInputLayoutObject;
    for (int32_t i = 0; i < count; ++i) {
        const GPUInputElement& e = elements[i];
        // Elements the shader does not use have no location and are skipped, so one vertex format
        // can serve shaders that read only part of it.
        const GLint location = e.attribute ? glGetAttribLocation(shader->program, e.attribute) : -1;
        if (location < 0 || static_cast<uint32_t>(location) >= kMaxAttributes)
            continue;
        // Starts as four floats, and the switch changes what differs. Both byte formats keep four
        // components and reach the shader as floats: a byte of 255 reads as 1.0 when normalised
        // and as 255.0 when not.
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

// Binds what a draw reads: the program, its flip and the layout's attributes over
// buffer from offset. False when there is nothing to draw with.
bool GLDevice::BindDraw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                        uint32_t stride, uint32_t offset)
{
    // OpenGL does not allow drawing from a buffer mapped this way, so the draw is dropped.
    if (!m_context || !shader || !layout || !buffer || buffer->mapped)
        return false;
    // This draw tests depth or stencil, so the postponed storage has to exist before it runs.
    if (m_depthStencilTest && m_targets[4] && m_targets[4]->depthPending)
        MakeDepth(m_targets[4]);
    // Made on first use. A new vertex array has no attributes enabled and no index buffer, so both
    // records start from zero with it.
    if (!m_drawVao) {
        glGenVertexArrays(1, &m_drawVao);
        m_enabledAttributes = 0;
        m_drawIndices = 0;
    }
    // Bound before the attribute calls, which act on the current vertex array. It stays bound on
    // return, and DrawIndexed relies on that for its element binding.
    glBindVertexArray(m_drawVao);
    glUseProgram(shader->program);
    const float flip = m_targetIsWindow ? 1.0f : -1.0f;
    // A uniform's value stays with its program, so it is sent only when the kind of target
    // changes. The initial 0 equals neither 1 nor -1, which makes the first draw send it.
    if (shader->flipLocation >= 0 && shader->flip != flip) {
        glUniform1f(shader->flipLocation, flip);
        shader->flip = flip;
    }
    // glVertexAttribPointer records whichever buffer is bound here, so this must come before the
    // loop.
    glBindBuffer(GL_ARRAY_BUFFER, buffer->id);
    for (const GPUInputLayoutObject::Attribute& a : layout->attributes)
        glVertexAttribPointer(a.location, a.size, a.type, a.normalised, static_cast<GLsizei>(stride),
                              reinterpret_cast<const void*>(static_cast<uintptr_t>(offset + a.offset)));
    // The exclusive or leaves the locations whose state differs. With 0, 1 and 2 enabled and a
    // layout using 0 and 2, the masks 7 and 5 give 2, so only location 1 is touched and gets
    // disabled.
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
    return true;
}

// count is a number of vertices, not of primitives. The first vertex is 0 because offset is
// already in the attribute pointers.
void GLDevice::Draw(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                    uint32_t stride, uint32_t offset, int32_t primitive, int32_t count)
{
    if (count <= 0 || !BindDraw(shader, layout, buffer, stride, offset))
        return;
    glDrawArrays(Topology(primitive), 0, count);
    ++m_drawCalls;
    m_lastDrawPrimitive = primitive;
    m_lastDrawCount = count;
    m_lastDrawIndexed = false;
}

void GLDevice::DrawIndexed(GPUShaderObject* shader, GPUInputLayoutObject* layout, GPUBufferObject* buffer,
                           uint32_t stride, uint32_t offset, int32_t primitive, GPUBufferObject* indices,
                           uint32_t indexOffset, int32_t count)
{
    // Indices are 16 bits wide. A 100-byte buffer read from offset 40 has 60 bytes left, so 30
    // indices pass and 31 are refused. The 64-bit product keeps a large count from overflowing,
    // and BindDraw comes last so that a refused call changes no state.
    if (count <= 0 || !indices || indices->mapped || indexOffset > indices->size ||
        static_cast<uint64_t>(count) * 2 > indices->size - indexOffset ||
        !BindDraw(shader, layout, buffer, stride, offset))
        return;
    // The element binding belongs to the vertex array: sent only when it changes.
    if (m_drawIndices != indices->id) {
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices->id);
        m_drawIndices = indices->id;
    }
    // With an element buffer bound, the last argument is a byte offset into it, not an address.
    glDrawElements(Topology(primitive), count, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(static_cast<uintptr_t>(indexOffset)));
    // Reached only when a draw was issued, so refused calls leave the counters alone.
    ++m_drawCalls;
    m_lastDrawPrimitive = primitive;
    m_lastDrawCount = count;
    m_lastDrawIndexed = true;
}
