// Models: the command list, the per-texture recordings and the text format. The text
// is written and read with the C conventions ("." decimals) whatever the process
// locale, and reads the same with LF or CR LF line ends.
#include "Model3D.h"

#include "Buffer.h"
#include "BufferTable.h"
#include "FileAreas.h"
#include "GPUTexture.h"
#include "GraphicsRecorder.h"
#include "Legacy3D.h"
#include "MemoryManager.h"
#include "TexturePage.h"

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Keeps 3D models as ordered lists of drawing commands, replays them into recordings and converts
// them to and from text. The Model3D_* functions find a model by its index in g_models; the shape
// and vertex ones pack their values into ten fields and append a command. Drawing looks for a
// recording made with the same texture and otherwise replays the list into a new one, so later
// draws skip the replay. The adders, Replay and Model3D_IsIntegerField must agree on which field
// holds what, for the text stores only a kind and ten numbers.
constexpr int32_t kHeader = 100;

// The table owns its models. A null entry below g_slots is a free index; entries from g_slots up
// to g_capacity are not initialised and must not be read.
C3DModel** g_models = nullptr;
int32_t g_slots = 0;
int32_t g_capacity = 0;

// Without a hook the colour is opaque white. Bit 0 is cleared, so 0xFFFFFFFF becomes 0xFFFFFFFE
// and two colours that differ only in that bit count as the same.
uint32_t DrawColourWord()
{
    const uint32_t word = Legacy3DHooks.drawColour ? Legacy3DHooks.drawColour() : 0xFFFFFFFFu;
    return word & ~1u;
}

// A zero byte ends a line as well, so text with string terminators between its lines can be read.
bool IsLineEnd(uint8_t c)
{
    return c == '\n' || c == '\r' || c == '\0';
}

// The blanks of the C locale, listed here so that the process locale has no say.
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal integer after blanks and a sign, up to the first other character:
// false when no digit follows. Values beyond 32 bits saturate.
bool ParseInt(const char*& p, const char* end, int32_t* out)
{
    // Works on a copy, so p stays where it was when no number is found.
    const char* q = p;
    while (q < end && IsBlank(*q))
        ++q;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    if (q >= end || *q < '0' || *q > '9')
        return false;
    int64_t value = 0;
    // Capping at 2^32 after each digit keeps the 64-bit product from overflowing however long the
    // number is. "99999999999" stops at 4294967296 and the clamp below makes it 2147483647.
    for (; q < end && *q >= '0' && *q <= '9'; ++q)
        value = std::min<int64_t>(value * 10 + (*q - '0'), int64_t{1} << 32);
    value = negative ? -value : value;
    *out = static_cast<int32_t>(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
    p = q;
    return true;
}

// A number as "%f" reads one: blanks, a sign, then decimals, an exponent, inf or nan.
bool ParseFloat(const char*& p, const char* end, float* out)
{
    const char* q = p;
    while (q < end && IsBlank(*q))
        ++q;
    // The sign is taken by hand because std::from_chars refuses a leading plus.
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    // std::from_chars accepts a minus of its own, so without this test "+-5" would pass as a
    // number.
    if (q < end && (*q == '+' || *q == '-'))
        return false;
    double value = 0.0;
    const std::from_chars_result r = std::from_chars(q, end, value, std::chars_format::general);
    if (r.ptr == q)
        return false;
    // std::from_chars leaves value unchanged when out of range, so the sign of the exponent
    // decides: "1e400" becomes infinity and "1e-400" zero.
    if (r.ec == std::errc::result_out_of_range) {
        // Too large becomes infinite, too small zero, as the C reader gives them.
        const char* e = std::find_if(q, r.ptr, [](char c) { return c == 'e' || c == 'E'; });
        value = e + 1 < r.ptr && e[1] == '-' ? 0.0 : std::numeric_limits<double>::infinity();
    }
    *out = static_cast<float>(negative ? -value : value);
    p = r.ptr;
    return true;
}

// Drops the fraction towards zero: 1.9 gives 1 and -1.9 gives -1. The guards matter because
// converting NaN or an out-of-range float to an integer is undefined in C++.
int32_t TruncateToInt(float value)
{
    if (std::isnan(value))
        return 0;
    // As a float this constant is 2147483648, the first value that no longer fits.
    if (value >= 2147483647.0f)
        return std::numeric_limits<int32_t>::max();
    if (value <= -2147483648.0f)
        return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(value);
}

// The fields are shared storage for an integer or a float, so the kind must say which one to read.
double FieldValue(const C3DModelCommand& c, int32_t n)
{
    return Model3D_IsIntegerField(c.kind, n) ? static_cast<double>(c.fields[n].i)
                                               : static_cast<double>(c.fields[n].f);
}

// value as "%.4f" would print it, right-aligned in width characters.
void AppendFixed(std::string* out, double value, int32_t width)
{
    // Ample for the fields: the largest float has 39 digits before the point, plus a sign and four
    // decimals.
    char text[400];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 4);
    const size_t length = r.ec == std::errc() ? static_cast<size_t>(r.ptr - text) : 0;
    // Pads but never cuts: with width 10, 1.5 becomes four blanks and "1.5000", while a longer
    // number simply takes more room.
    if (static_cast<int32_t>(length) < width)
        out->append(static_cast<size_t>(width) - length, ' ');
    out->append(text, length);
}

void AppendInt(std::string* out, int32_t value)
{
    char text[16];
    const std::to_chars_result r = std::to_chars(text, text + sizeof text, value);
    out->append(text, static_cast<size_t>(r.ptr - text));
}

// The command line in its file form (fieldWidth 10, blank before each field) or
// buffer form (fieldWidth 0, a blank between the fields).
std::string CommandLine(const C3DModelCommand& c, int32_t fieldWidth)
{
    // All ten fields are written, used or not, and integer fields get four decimals too, so colour
    // 255 is written as 255.0000.
    std::string line;
    AppendInt(&line, c.kind);
    for (int32_t n = 0; n < 10; ++n) {
        line += ' ';
        AppendFixed(&line, FieldValue(c, n), fieldWidth);
    }
    line += '\n';
    return line;
}

std::string NumberLine(int32_t value)
{
    std::string line;
    AppendInt(&line, value);
    line += '\n';
    return line;
}

// An unknown index is ignored. The list must hold at most ten numbers, since nothing here checks
// it; fields not given stay zero.
void Add(int32_t index, int32_t kind, std::initializer_list<float> floats)
{
    C3DModel* model = Model3D_Get(index);
    if (!model)
        return;
    C3DModelCommand::Field fields[10] = {};
    int32_t n = 0;
    for (float f : floats)
        fields[n++].f = f;
    model->AddCommand(kind, fields);
}

// The shape commands with their integer tail.
void AddShape(int32_t index, int32_t kind, const float corners[8], int32_t integers, int32_t a, int32_t b)
{
    C3DModel* model = Model3D_Get(index);
    if (!model)
        return;
    C3DModelCommand::Field fields[10] = {};
    for (int32_t n = 0; n < 8; ++n)
        fields[n].f = corners[n];
    // Block, wall and floor pass 0 integers, the ellipsoid 1 (its steps), the cylinder and cone 2
    // (closed, then steps). The integer fields always start at 8, after the two corners and the
    // repeats.
    if (integers > 0)
        fields[8].i = a;
    if (integers > 1)
        fields[9].i = b;
    model->AddCommand(kind, fields);
}

// The colour follows directly after the floats and the alpha after it, so the colour's place
// depends on the vertex kind: field 3 after x, y, z and field 8 after position, normal and texture
// coordinates. Eight floats are the most that fit.
void AddColoured(int32_t index, int32_t kind, std::initializer_list<float> floats, int32_t colour, float alpha)
{
    C3DModel* model = Model3D_Get(index);
    if (!model)
        return;
    C3DModelCommand::Field fields[10] = {};
    int32_t n = 0;
    for (float f : floats)
        fields[n++].f = f;
    fields[n++].i = colour;
    fields[n].f = alpha;
    model->AddCommand(kind, fields);
}

// Takes the recording out of the list without deleting it. A missing neighbour means r was the
// head or tail, so that end of the list is moved instead.
void Unlink(C3DModel* model, GraphicsRecorder* r)
{
    (r->previous ? r->previous->next : model->head) = r->next;
    (r->next ? r->next->previous : model->tail) = r->previous;
    r->next = r->previous = nullptr;
    --model->recordingCount;
}

// Decides whether a recording may be reused. The value -1 stands for no texture and cannot go
// stale. A plain page must still exist and hold the same texture object as when it was recorded,
// since its number alone would also match a page that has since been given another texture.
bool StillValid(const GraphicsRecorder& r, double texture)
{
    if (texture == -1.0)
        return true;
    ScriptTexture named;
    if (!GR_Texture_FromScript(texture, &named) || named.page < 0)
        return false;
    if (named.isEntry)
        return true;
    return GR_Texture_Exists(named.page) && GR_Texture_GetTexture(named.page) == r.textureObject;
}

// Issues one command as the matching 3D call. Cases that end in break use the current draw colour
// and set the flag; those that return carry their own colour or draw no vertex. The texture comes
// from the draw call, not the command, so one list serves any texture.
void Replay(const C3DModelCommand& c, double texture, bool* tookDrawColour)
{
    const C3DModelCommand::Field* f = c.fields;
    switch (c.kind) {
    case kModelPrimitiveBegin:
        // The primitive kind is kept as a float, so it is rounded to the nearest integer rather
        // than cut.
        GR_3D_PrimitiveBegin(static_cast<int32_t>(std::nearbyint(f[0].f)), texture);
        return;
    case kModelPrimitiveEnd:
        GR_3D_PrimitiveEnd();
        return;
    case kModelVertex:
        GR_3D_Vertex(f[0].f, f[1].f, f[2].f);
        break;
    case kModelVertexColour:
        GR_3D_VertexColour(f[0].f, f[1].f, f[2].f, f[3].i, f[4].f);
        return;
    case kModelVertexTexture:
        GR_3D_VertexTexture(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f);
        break;
    case kModelVertexTextureColour:
        GR_3D_VertexTextureColour(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].i, f[6].f);
        return;
    case kModelVertexNormal:
        GR_3D_VertexNormal(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f);
        break;
    case kModelVertexNormalColour:
        GR_3D_VertexNormalColour(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, f[6].i, f[7].f);
        return;
    case kModelVertexNormalTexture:
        GR_3D_VertexNormalTexture(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, f[6].f, f[7].f);
        break;
    case kModelVertexNormalTextureColour:
        GR_3D_VertexNormalTextureColour(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, f[6].f, f[7].f, f[8].i,
                                        f[9].f);
        return;
    case kModelBlock:
        GR_3D_DrawBlock(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f);
        break;
    case kModelCylinder:
        GR_3D_DrawCylinder(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f, f[8].i != 0,
                           f[9].i);
        break;
    case kModelCone:
        GR_3D_DrawCone(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f, f[8].i != 0,
                       f[9].i);
        break;
    case kModelEllipsoid:
        GR_3D_DrawEllipsoid(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f, f[8].i);
        break;
    case kModelWall:
        GR_3D_DrawWall(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f);
        break;
    case kModelFloor:
        GR_3D_DrawFloor(f[0].f, f[1].f, f[2].f, f[3].f, f[4].f, f[5].f, texture, f[6].f, f[7].f);
        break;
    // A loaded file can name an unknown kind; it stays in the list and is saved again, but draws
    // nothing.
    default:
        return;
    }
    *tookDrawColour = true;
}

} // namespace

// Loading uses this to choose the member to store and saving to choose the member to read. A new
// kind with integer fields must be listed here, or its integers would be written out as float bit
// patterns.
bool Model3D_IsIntegerField(int32_t kind, int32_t n)
{
    switch (kind) {
    case kModelVertexColour:
        return n == 3;
    case kModelVertexTextureColour:
        return n == 5;
    case kModelVertexNormalColour:
        return n == 6;
    case kModelVertexNormalTextureColour:
        return n == 8;
    case kModelCylinder:
    case kModelCone:
        return n == 8 || n == 9;
    case kModelEllipsoid:
        return n == 8;
    default:
        return false;
    }
}

C3DModel::~C3DModel()
{
    Clear();
}

void C3DModel::AddCommand(int32_t kind, const C3DModelCommand::Field fields[10])
{
    if (count >= capacity) {
        // Room doubles, starting from 32 entries: 0 grows to 32, and a loaded model that is full
        // at 40 grows to 80.
        const int32_t grown = 2 * std::max(count, 16);
        auto* array = static_cast<C3DModelCommand**>(
            MemoryManager::ReAlloc(commands, static_cast<size_t>(grown) * sizeof(C3DModelCommand*), __FILE__,
                                   __LINE__));
        // Without memory the command is dropped, and the old array and its contents remain in use.
        if (!array)
            return;
        commands = array;
        capacity = grown;
    }
    auto* command = new C3DModelCommand;
    command->kind = kind;
    // Copies the raw storage, so it does not matter which fields hold integers.
    std::memcpy(command->fields, fields, sizeof command->fields);
    commands[count++] = command;
}

// Frees the commands, their array and the recordings, and leaves an empty model that can be filled
// again.
void C3DModel::Clear()
{
    for (int32_t i = 0; i < count; ++i)
        delete commands[i];
    if (commands)
        MemoryManager::Free(commands);
    commands = nullptr;
    count = capacity = 0;
    while (head) {
        // Unlinking moves head to the next recording, which ends the loop and keeps recordingCount
        // right.
        GraphicsRecorder* r = head;
        Unlink(this, r);
        delete r;
    }
}

void C3DModel::Draw(float x, float y, float z, double texture)
{
    GraphicsRecorder* r = head;
    // The texture value is compared exactly, so each distinct value has a recording of its own.
    while (r && r->texture != texture)
        r = r->next;
    // A stale recording is discarded and falls into the branch below, which makes a new one.
    if (r && !StillValid(*r, texture)) {
        Unlink(this, r);
        delete r;
        r = nullptr;
    }
    if (r) {
        const uint32_t colour = DrawColourWord();
        // The recording was made with one draw colour; if the current one differs, it is
        // recoloured instead of replayed.
        if (r->colourKey != colour)
            r->ReplaceColour(colour);
    } else {
        r = new GraphicsRecorder;
        r->colourKey = DrawColourWord();
        r->texture = texture;
        ScriptTexture named;
        // The page and its object are noted so that StillValid can later tell whether the texture
        // has changed.
        if (texture != -1.0 && GR_Texture_FromScript(texture, &named) && named.page >= 0 &&
            GR_Texture_Exists(named.page)) {
            r->texturePage = named.page;
            r->textureObject = GR_Texture_GetTexture(named.page);
        }
        r->previous = tail;
        (tail ? tail->next : head) = r;
        tail = r;
        ++recordingCount;
        // While r is the recorder, the GR_3D calls made by Replay are captured in it. The recorder
        // must be reset to null afterwards, or later 3D drawing would land in this model.
        GR_3D_SetRecorder(r);
        bool tookDrawColour = false;
        for (int32_t i = 0; i < count; ++i)
            Replay(*commands[i], texture, &tookDrawColour);
        // No command used the draw colour, so the recording is not filed under it.
        if (!tookDrawColour)
            r->colourKey = 0;
        GR_3D_SetRecorder(nullptr);
    }
    // The position is applied here and is not part of the recording, so one recording serves every
    // place the model is drawn.
    r->Draw(x, y, z);
}

// The first line must be exactly "100", the second is the number of commands, and each further
// line is one command. The old contents are gone even when this fails. After a good first line the
// answer is true, with an empty model when the count is missing or not positive.
bool C3DModel::LoadFromText(const uint8_t* data, int64_t size)
{
    Clear();
    int64_t offset = 0;
    std::string line;
    if (!Model3D_ReadLine(data, size, &offset, &line) || line != "100")
        return false;
    if (!Model3D_ReadLine(data, size, &offset, &line))
        return true;
    const char* p = line.c_str();
    int32_t stated = 0;
    if (!ParseInt(p, p + line.size(), &stated) || stated <= 0)
        return true;
    // A stated count is only a claim: room is made for the lines that are there.
    int32_t present = 0;
    // Counts on a copy of the offset, so the second pass starts at the same line. A stated 1000000
    // with three lines present reserves three entries; lines beyond the stated count are ignored.
    for (int64_t scan = offset; present < stated && Model3D_ReadLine(data, size, &scan, &line);)
        ++present;
    if (present == 0)
        return true;
    commands = static_cast<C3DModelCommand**>(
        MemoryManager::Alloc(static_cast<size_t>(present) * sizeof(C3DModelCommand*), __FILE__, __LINE__, true));
    if (!commands)
        return true;
    capacity = present;
    for (int32_t i = 0; i < present && Model3D_ReadLine(data, size, &offset, &line); ++i) {
        const char* q = line.c_str();
        const char* end = q + line.size();
        auto* command = new C3DModelCommand;
        float values[10] = {};
        // Reading stops at the first field that is missing or not a number, and that field and
        // those after it stay zero: "1.0 x 2.0" gives 1, 0, 0.
        if (ParseInt(q, end, &command->kind))
            for (float& value : values)
                if (!ParseFloat(q, end, &value))
                    break;
        for (int32_t n = 0; n < 10; ++n) {
            // Integer fields are read as floats first, which is exact for whole numbers up to
            // 16777216, enough for a 24-bit colour.
            if (Model3D_IsIntegerField(command->kind, n))
                command->fields[n].i = TruncateToInt(values[n]);
            else
                command->fields[n].f = values[n];
        }
        commands[count++] = command;
    }
    return true;
}

// A file that cannot be read or is empty fails before LoadFromText, so the model keeps its
// contents. The file's bytes belong to this method and are freed in either case.
bool C3DModel::LoadFromFile(const char* path)
{
    int64_t size = 0;
    uint8_t* data = LoadSave_ReadWholeFile(path, &size);
    if (!data)
        return false;
    const bool ok = size > 0 && LoadFromText(data, size);
    MemoryManager::Free(data);
    return ok;
}

bool C3DModel::LoadFromBuffer(int32_t bufferIndex)
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    if (!buffer || !buffer->data || buffer->usedSize <= 0)
        return false;
    // Reads from the start of the buffer and never beyond the smaller of its used and allocated
    // sizes.
    return LoadFromText(buffer->data, std::min(buffer->usedSize, buffer->size));
}

// The header line, the number of commands and one padded line for each, which LoadFromText reads
// back. Four decimals are kept, so 0.00001 comes back as 0.
std::string C3DModel::FileText() const
{
    std::string text = NumberLine(kHeader) + NumberLine(count);
    for (int32_t i = 0; i < count; ++i)
        text += CommandLine(*commands[i], 10);
    return text;
}

bool C3DModel::SaveToFile(const char* path) const
{
    const std::string text = FileText();
    return FileAreas_WriteWholeFile(path, text.data(), static_cast<int64_t>(text.size()));
}

// Writes the same lines as FileText but without padding, one string per line.
bool C3DModel::SaveToBuffer(int32_t bufferIndex) const
{
    Buffer_Standard* buffer = Buffer_GetByIndex(bufferIndex);
    if (!buffer)
        return false;
    buffer->WriteString(NumberLine(kHeader).c_str());
    buffer->WriteString(NumberLine(count).c_str());
    for (int32_t i = 0; i < count; ++i)
        buffer->WriteString(CommandLine(*commands[i], 0).c_str());
    // Back to the start, so that the next read begins at the header.
    buffer->Seek(buffer_seek_start, 0);
    return true;
}

// Skips any run of line ends first, so empty lines are never returned and CR LF counts as one
// break. In "100\r\n2\r\n" the first call gives "100" and offset 3, the second "2" and offset 6.
// At the end it returns false and leaves line alone.
bool Model3D_ReadLine(const uint8_t* data, int64_t size, int64_t* offset, std::string* line)
{
    int64_t at = *offset;
    while (at < size && IsLineEnd(data[at]))
        ++at;
    if (at >= size) {
        *offset = at;
        return false;
    }
    const int64_t start = at;
    while (at < size && !IsLineEnd(data[at]))
        ++at;
    line->assign(reinterpret_cast<const char*>(data + start), static_cast<size_t>(at - start));
    *offset = at;
    return true;
}

// Null for an index out of range and for a destroyed model; the functions below rely on this for
// their checks.
C3DModel* Model3D_Get(int32_t index)
{
    return index >= 0 && index < g_slots ? g_models[index] : nullptr;
}

// Takes the lowest free index, so the index of a destroyed model is used again. The answer is -1
// when the table cannot grow.
int32_t Model3D_Create()
{
    int32_t index = 0;
    while (index < g_slots && g_models[index])
        ++index;
    if (index == g_slots) {
        // Sixteen entries at a time; the old table stays in use if this fails.
        if (g_slots == g_capacity) {
            const int32_t grown = g_capacity + 16;
            auto* array = static_cast<C3DModel**>(MemoryManager::ReAlloc(
                g_models, static_cast<size_t>(grown) * sizeof(C3DModel*), __FILE__, __LINE__));
            if (!array)
                return -1;
            g_models = array;
            g_capacity = grown;
        }
        // The new last entry is still uninitialised here and gets its model just below.
        ++g_slots;
    }
    g_models[index] = new C3DModel;
    return index;
}

void Model3D_Destroy(int32_t index)
{
    C3DModel* model = Model3D_Get(index);
    if (!model)
        return;
    delete model;
    // The entry becomes free but g_slots does not shrink, so the other models keep their indices.
    g_models[index] = nullptr;
}

// Deleting the null entries of destroyed models does nothing. With the table and counts reset,
// Model3D_Create can start again from index 0.
void Model3D_FreeAll()
{
    for (int32_t i = 0; i < g_slots; ++i)
        delete g_models[i];
    if (g_models)
        MemoryManager::Free(g_models);
    g_models = nullptr;
    g_slots = g_capacity = 0;
}

void Model3D_Clear(int32_t index)
{
    if (C3DModel* model = Model3D_Get(index))
        model->Clear();
}

void Model3D_Draw(int32_t index, float x, float y, float z, double texture)
{
    if (C3DModel* model = Model3D_Get(index))
        model->Draw(x, y, z, texture);
}

// False for an unknown index as well as for a failed load.
bool Model3D_Load(int32_t index, const char* path)
{
    C3DModel* model = Model3D_Get(index);
    return model && model->LoadFromFile(path);
}

bool Model3D_Save(int32_t index, const char* path)
{
    C3DModel* model = Model3D_Get(index);
    return model && model->SaveToFile(path);
}

bool Model3D_LoadBuffer(int32_t index, int32_t buffer)
{
    C3DModel* model = Model3D_Get(index);
    return model && model->LoadFromBuffer(buffer);
}

bool Model3D_SaveBuffer(int32_t index, int32_t buffer)
{
    C3DModel* model = Model3D_Get(index);
    return model && model->SaveToBuffer(buffer);
}

void Model3D_PrimitiveBegin(int32_t index, int32_t kind)
{
    // Stored as a float like other non-integer fields, which is exact for small kinds; Replay
    // turns it back.
    Add(index, kModelPrimitiveBegin, {static_cast<float>(kind)});
}

void Model3D_PrimitiveEnd(int32_t index)
{
    // Has no values of its own, so all ten fields are zero.
    Add(index, kModelPrimitiveEnd, {});
}

void Model3D_Vertex(int32_t index, float x, float y, float z)
{
    Add(index, kModelVertex, {x, y, z});
}

void Model3D_VertexColour(int32_t index, float x, float y, float z, int32_t colour, float alpha)
{
    // The colour lands in field 3 and the alpha in field 4.
    AddColoured(index, kModelVertexColour, {x, y, z}, colour, alpha);
}

void Model3D_VertexTexture(int32_t index, float x, float y, float z, float u, float v)
{
    Add(index, kModelVertexTexture, {x, y, z, u, v});
}

void Model3D_VertexTextureColour(int32_t index, float x, float y, float z, float u, float v, int32_t colour,
                                 float alpha)
{
    // With u and v in front, the colour moves to field 5.
    AddColoured(index, kModelVertexTextureColour, {x, y, z, u, v}, colour, alpha);
}

void Model3D_VertexNormal(int32_t index, float x, float y, float z, float nx, float ny, float nz)
{
    Add(index, kModelVertexNormal, {x, y, z, nx, ny, nz});
}

void Model3D_VertexNormalColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                int32_t colour, float alpha)
{
    // The normal takes fields 3 to 5, so the colour is field 6.
    AddColoured(index, kModelVertexNormalColour, {x, y, z, nx, ny, nz}, colour, alpha);
}

void Model3D_VertexNormalTexture(int32_t index, float x, float y, float z, float nx, float ny, float nz, float u,
                                 float v)
{
    Add(index, kModelVertexNormalTexture, {x, y, z, nx, ny, nz, u, v});
}

void Model3D_VertexNormalTextureColour(int32_t index, float x, float y, float z, float nx, float ny, float nz,
                                       float u, float v, int32_t colour, float alpha)
{
    // The only vertex kind that fills all ten fields, with the colour in 8 and the alpha in 9.
    AddColoured(index, kModelVertexNormalTextureColour, {x, y, z, nx, ny, nz, u, v}, colour, alpha);
}

void Model3D_Block(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    AddShape(index, kModelBlock, c, 0, 0, 0);
}

void Model3D_Cylinder(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                      float vrepeat, bool closed, int32_t steps)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    // The flag is stored as 1 or 0 in field 8 and the steps in field 9; Replay takes any nonzero
    // flag as closed.
    AddShape(index, kModelCylinder, c, 2, closed ? 1 : 0, steps);
}

void Model3D_Cone(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                  float vrepeat, bool closed, int32_t steps)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    AddShape(index, kModelCone, c, 2, closed ? 1 : 0, steps);
}

void Model3D_Ellipsoid(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                       float vrepeat, int32_t steps)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    // There is no closed flag, so the steps sit in field 8 here, not in 9 as for the cylinder and
    // cone.
    AddShape(index, kModelEllipsoid, c, 1, steps, 0);
}

void Model3D_Wall(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                  float vrepeat)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    AddShape(index, kModelWall, c, 0, 0, 0);
}

void Model3D_Floor(int32_t index, float x1, float y1, float z1, float x2, float y2, float z2, float hrepeat,
                   float vrepeat)
{
    const float c[8] = {x1, y1, z1, x2, y2, z2, hrepeat, vrepeat};
    AddShape(index, kModelFloor, c, 0, 0, 0);
}
