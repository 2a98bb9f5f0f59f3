// Scripts describe vertex formats element by element between vertex_format_begin
// and vertex_format_end; each misuse is a non-fatal report and adds nothing.
#include "VertexFormatBuiltins.h"

#include "ArgGetters.h"
#include "CodeFunction.h"
#include "RuntimeError.h"
#include "ScriptValue.h"
#include "VertexFormat.h"

#include <cstdio>
#include <memory>

namespace {

// Gives each handler the same signature, so all of them fit the BuiltinFunction column of the
// table below. Self and other stay unnamed because no handler uses them.
#define FORMAT_BUILTIN(name) \
    void name(ScriptValue* result, CInstance* /*self*/, CInstance* /*other*/, int32_t argc, ScriptValue* args)

// Non-null from a successful begin until end or a reset, and its presence is the only test for a
// format being under construction. It is owned here until vertex_format_end hands it over.
std::unique_ptr<VertexFormat> g_building;
// The bit for the next element: 1, 2, 4 and so on. It is also the element limit, since shifting
// after the 32nd element (bit 31) pushes the bit out and leaves 0.
uint32_t g_nextBit = 0;

void Report(const char* message)
{
    ShowRuntimeError(message, false);
}

// Adds an element of the type and usage with the next bit, or reports why not.
void Add(const char* name, int32_t type, int32_t usage)
{
    char message[128];
    // Must come before the bit test: with no format started g_nextBit is 0 as well, and the script
    // would be told of too many elements instead.
    if (!g_building) {
        std::snprintf(message, sizeof message, "%s(): haven't started a new format.", name);
        Report(message);
        return;
    }
    if (g_nextBit == 0) {
        std::snprintf(message, sizeof message, "%s(): Too many elements", name);
        Report(message);
        return;
    }
    g_building->AddElement(type, usage, g_nextBit);
    g_nextBit <<= 1;
}

FORMAT_BUILTIN(F_VertexFormatBegin)
{
    (void)args;
    // Set before the checks and not changed later, so begin returns -1 on success as well as on
    // misuse. The id only comes from vertex_format_end.
    SetReal(result, -1.0);
    if (argc != 0) {
        Report("vertex_format_begin(): Illegal argument count");
        return;
    }
    if (g_building) {
        Report("vertex_format_begin(): Can't start a new format, still creating another one.");
        return;
    }
    g_building = std::make_unique<VertexFormat>();
    g_nextBit = 1;
}

FORMAT_BUILTIN(F_VertexFormatEnd)
{
    (void)argc;
    (void)args;
    if (!g_building) {
        Report("vertex_format_end(): Can't end format, you haven't started one yet.");
        return;
    }
    // Releasing the pointer empties g_building, so a new begin is accepted straight away. The
    // number of elements is not checked here.
    const uint32_t id = VertexFormat_Register(g_building.release());
    g_nextBit = 0;
    // A double holds every 32-bit id exactly, so the script can pass it back without loss.
    SetReal(result, static_cast<double>(id));
}

FORMAT_BUILTIN(F_VertexFormatDelete)
{
    (void)argc;
    (void)result;
    // A format still being built has no id yet, so it can't be reached from here; only registered
    // ones can.
    VertexFormat_Delete(ArgAsUInt32(args, 0));
}

FORMAT_BUILTIN(F_VertexFormatAddPosition)
{
    (void)argc, (void)args, (void)result;
    Add("vertex_format_add_position", kVertexTypeFloat2, kUsagePosition);
}

FORMAT_BUILTIN(F_VertexFormatAddPosition3D)
{
    (void)argc, (void)args, (void)result;
    Add("vertex_format_add_position_3d", kVertexTypeFloat3, kUsagePosition);
}

FORMAT_BUILTIN(F_VertexFormatAddColour)
{
    (void)argc, (void)args, (void)result;
    Add("vertex_format_add_colour", kVertexTypeColour, kUsageColour);
}

FORMAT_BUILTIN(F_VertexFormatAddNormal)
{
    (void)argc, (void)args, (void)result;
    Add("vertex_format_add_normal", kVertexTypeFloat3, kUsageNormal);
}

FORMAT_BUILTIN(F_VertexFormatAddTexcoord)
{
    (void)argc, (void)args, (void)result;
    Add("vertex_format_add_textcoord", kVertexTypeFloat2, kUsageTexCoord);
}

// Blend weights and indices reach the GPU as texture coordinates.
FORMAT_BUILTIN(F_VertexFormatAddCustom)
{
    (void)argc;
    (void)result;
    const int32_t type = ArgAsInt32(args, 0);
    int32_t usage = ArgAsInt32(args, 1);
    // Type and usage are checked before Add looks for a started format, so an illegal type is what
    // gets reported even when no format was begun.
    if (type < 1 || type > 6) {
        Report("vertex_format_add_custom(): illegal types");
        return;
    }
    if (usage < 1 || usage > 14) {
        Report("vertex_format_add_custom(): illegal usage");
        return;
    }
    // Rewritten before Add so that these elements are numbered together with the real texture
    // coordinates. With one texcoord already in the format, a usage 5 element is stored as usage 4
    // with semantic index 1, which feeds in_TextureCoord1.
    if (usage == 5 || usage == 6)
        usage = kUsageTexCoord;
    Add("vertex_format_add_custom", type, usage);
}

struct FormatBuiltinRow {
    const char* name;
    BuiltinFunction function;
    int32_t argumentCount;
};

// Some handlers appear under two spellings. Their reports use one fixed name, so
// vertex_format_add_texcoord reports as vertex_format_add_textcoord.
constexpr FormatBuiltinRow kFormatBuiltins[] = {
    {"vertex_format_begin", F_VertexFormatBegin, 0},
    {"vertex_format_end", F_VertexFormatEnd, 0},
    {"vertex_format_delete", F_VertexFormatDelete, 1},
    {"vertex_format_add_position", F_VertexFormatAddPosition, 0},
    {"vertex_format_add_position_3d", F_VertexFormatAddPosition3D, 0},
    {"vertex_format_add_colour", F_VertexFormatAddColour, 0},
    {"vertex_format_add_color", F_VertexFormatAddColour, 0},
    {"vertex_format_add_normal", F_VertexFormatAddNormal, 0},
    {"vertex_format_add_textcoord", F_VertexFormatAddTexcoord, 0},
    {"vertex_format_add_texcoord", F_VertexFormatAddTexcoord, 0},
    {"vertex_format_add_custom", F_VertexFormatAddCustom, 2},
};

} // namespace

void RegisterVertexFormatBuiltins()
{
    for (const FormatBuiltinRow& row : kFormatBuiltins)
        Code_Function_Add(row.name, row.function, row.argumentCount);
}

void VertexFormatBuiltins_Reset()
{
    // Destroys an unfinished format without registering it; formats that already have an id are
    // not affected.
    g_building.reset();
    g_nextBit = 0;
}
