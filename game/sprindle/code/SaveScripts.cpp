// The save file: savegame_file_write, savegame_file_load, savegame_file_load_special.
// [0][room][seeds][win][JSON of the room times][0][placeanywhere]
#include "GameEvents.h"
#include "Kzl.h"
#include "MiscBuiltins.h"
#include "ValueOperators.h"

using namespace kzl;

namespace {

constexpr double kBufferU8 = 1;
constexpr double kBufferString = 11;
constexpr double kBufferFixed = 0;
constexpr double kDsTypeList = 2;
constexpr double kBufferSeekStart = 0;

// Set once a read of the save failed in this run: what the run plays is not what
// the file holds, so no save of this run goes over it (a save deleted since, by
// "New game", no longer counts).
bool g_saveUnread = false;

void DebugText(const char* text)
{
    Temp message(text);
    ShowDebugMessage(message.get());
}

double Peek(CInstance* self, CInstance* other, double buffer, double offset, double type)
{
    return DirectReal(self, other, d_buffer_peek, {Num(buffer), Num(offset), Num(type)});
}

// A damaged save must not stop the game from starting: the file is used only when
// it has at least 6 bytes, a zero byte ending the JSON text before the last byte,
// and JSON that decodes to a map with a list under "ROOT". The buffer checked is
// the one the load reads (at its start), or -1: a second read of the file could
// fail where the first did not.
double UsableSave(CInstance* self, CInstance* other, ScriptValue* file)
{
    Temp buffer;
    Call(self, other, buffer.get(), f_buffer_load, {file});
    const double handle = Whole(buffer.get());
    if (handle < 0) {
        g_saveUnread = true;
        DebugText("SprinSave.sav could not be read: playing without it");
        return -1;
    }
    const double size = DirectReal(self, other, d_buffer_get_size, {Num(handle)});
    bool usable = false;
    if (size >= 6) {
        bool ended = false;
        for (double i = 4; i <= size - 2 && !ended; ++i)
            ended = Peek(self, other, handle, i, kBufferU8) == 0;
        if (ended) {
            Temp text;
            Do(self, other, f_buffer_seek, {Num(handle), Num(kBufferSeekStart), Num(4)});
            Call(self, other, text.get(), f_buffer_read, {Num(handle), Num(kBufferString)});
            Temp map;
            Call(self, other, map.get(), f_json_decode, {text.get()});
            if (Real(map.get()) >= 0) {
                Temp root;
                Temp key("ROOT");
                Call(self, other, root.get(), f_ds_map_find_value, {map.get(), key.get()});
                const uint32_t kind = ValueKindOf(root.get());
                const bool number = kind == VALUE_NUMBER || kind == VALUE_INT32 || kind == VALUE_INT64;
                const bool listed = number && DirectReal(self, other, d_ds_exists, {root.get(), Num(kDsTypeList)}) > 0.5;
                DoDirect(self, other, d_ds_map_destroy, {map.get()});
                // A list the decode made goes with its map; a plain number that names
                // some other list does not.
                usable = listed && DirectReal(self, other, d_ds_exists, {root.get(), Num(kDsTypeList)}) < 0.5;
            }
        }
    }
    if (usable) {
        Do(self, other, f_buffer_seek, {Num(handle), Num(kBufferSeekStart), Num(0)});
        return handle;
    }
    Do(self, other, f_buffer_delete, {Num(handle)});
    DebugText("SprinSave.sav is damaged: playing without it");
    return -1;
}

// file_exists.
bool SaveFileExists(CInstance* self, CInstance* other, ScriptValue* file)
{
    return CallTruth(self, other, f_file_exists, {file});
}

void ReadInto(CInstance* self, CInstance* other, ScriptValue* out, double buffer, double type)
{
    Call(self, other, out, f_buffer_read, {Num(buffer), Num(type)});
}

// The seed count has one byte in the file: a larger count (the win sets 999) is
// kept as the largest the byte holds, not as its low byte.
double SeedsByte(const ScriptValue* seeds)
{
    const double count = Real(seeds);
    return count > 255 ? 255 : count < 0 ? 0 : count;
}

} // namespace

ScriptValue* kzl_Script_savegame_file_write(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                            ScriptValue** arguments)
{
    Frame frame("kzl_Script_savegame_file_write");
    AssignReal(result, 0.0);
    frame.Line(5);
    Temp file;
    AddValues(file.get(), arguments[0], arguments[1]);
    // The new save is written over the old one, never after deleting it: a write
    // that cannot land (a full disk, a file-size limit) leaves the old save.
    if (g_saveUnread) {
        if (SaveFileExists(self, other, file.get())) {
            DebugText("SprinSave.sav could not be read: this run does not save over it");
            return result;
        }
        // The save it could not read is gone: the files from here are this run's.
        g_saveUnread = false;
    }
    frame.Line(8);
    Temp map;
    Call(self, other, map.get(), f_ds_map_create, {});
    frame.Line(9);
    {
        Temp key("ROOT");
        Do(self, other, f_ds_map_add_list, {map.get(), key.get(), Global(v_time)});
    }
    frame.Line(10);
    Temp text;
    Call(self, other, text.get(), f_json_encode, {map.get()});
    frame.Line(12);
    Temp buffer;
    {
        Temp length;
        Call(self, other, length.get(), f_string_byte_length, {text.get()});
        Temp size;
        AddValueInt(size.get(), length.get(), 6);
        Call(self, other, buffer.get(), f_buffer_create, {size.get(), Num(kBufferFixed), Num(1)});
    }
    frame.Line(13);
    DebugText("Buffer created!");
    Temp roomIndex;
    Get(self, b_room, roomIndex.get());
    Num zero(0);
    Num seeds(SeedsByte(Global(v_seeds)));
    const struct {
        int32_t line;
        double type;
        ScriptValue* value;
    } writes[] = {
        {15, kBufferU8, zero.get()},
        {16, kBufferU8, roomIndex.get()},
        {17, kBufferU8, seeds.get()},
        {18, kBufferU8, Global(v_win)},
        {19, kBufferString, text.get()},
        {20, kBufferU8, Global(v_placeanywhere)},
    };
    for (const auto& write : writes) {
        frame.Line(write.line);
        DoDirect(self, other, d_buffer_write, {Num(Whole(buffer.get())), Num(write.type), write.value});
    }
    frame.Line(23);
    DebugText("Buffer Written!");
    frame.Line(24);
    Do(self, other, f_buffer_save, {buffer.get(), file.get()});
    frame.Line(26);
    Do(self, other, f_buffer_delete, {buffer.get()});
    frame.Line(27);
    DebugText("Buffer Saved and Deleted!");
    return result;
}

ScriptValue* kzl_Script_savegame_file_load(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                           ScriptValue** arguments)
{
    Frame frame("kzl_Script_savegame_file_load");
    AssignReal(result, 0.0);
    frame.Line(5);
    Temp file;
    AddValues(file.get(), arguments[0], arguments[1]);
    frame.Line(7);
    const double handle = SaveFileExists(self, other, file.get()) ? UsableSave(self, other, file.get()) : -1;
    if (handle >= 0) {
        frame.Line(11);
        Temp format;
        ReadInto(self, other, format.get(), handle, kBufferU8);
        frame.Line(12);
        Temp saved;
        ReadInto(self, other, saved.get(), handle, kBufferU8);
        frame.Line(13);
        {
            Temp value;
            ReadInto(self, other, value.get(), handle, kBufferU8);
            Assign(Global(v_seeds), value.get());
        }
        frame.Line(14);
        {
            Temp value;
            ReadInto(self, other, value.get(), handle, kBufferU8);
            Assign(Global(v_win), value.get());
        }
        frame.Line(15);
        {
            Temp unused;
            ReadInto(self, other, unused.get(), handle, kBufferString);
        }
        frame.Line(16);
        {
            Temp value;
            ReadInto(self, other, value.get(), handle, kBufferU8);
            Assign(Global(v_placeanywhere), value.get());
        }
        frame.Line(22);
        Temp last;
        Get(self, b_room_last, last.get());
        Temp first;
        Get(self, b_room_first, first.get());
        bool toTarget = false;
        if (!Greater(saved.get(), last.get()) && !Less(saved.get(), first.get())) {
            Num zero(0);
            if (Equal(format.get(), zero.get())) {
                frame.Line(24);
                Temp target;
                AddValues(target.get(), saved.get(), format.get());
                Do(self, other, f_room_goto, {target.get()});
                toTarget = true;
            }
        }
        if (!toTarget) {
            frame.Line(28);
            Temp ignored;
            I64 mode(2);
    Num room(2);
            ScriptValue* pair[] = {mode.get(), room.get()};
            kzl_Script_slide_transitions(self, other, ignored.get(), 2, pair);
        }
        frame.Line(31);
        Do(self, other, f_buffer_delete, {Num(handle)});
        return result;
    }
    frame.Line(35);
    Temp ignored;
    I64 mode(2);
    Num room(2);
    ScriptValue* pair[] = {mode.get(), room.get()};
    kzl_Script_slide_transitions(self, other, ignored.get(), 2, pair);
    return result;
}

ScriptValue* kzl_Script_savegame_file_load_special(CInstance* self, CInstance* other, ScriptValue* result, int32_t,
                                                   ScriptValue** arguments)
{
    Frame frame("kzl_Script_savegame_file_load_special");
    AssignReal(result, 0.0);
    frame.Line(5);
    Temp file;
    AddValues(file.get(), arguments[0], arguments[1]);
    frame.Line(7);
    const double handle = SaveFileExists(self, other, file.get()) ? UsableSave(self, other, file.get()) : -1;
    if (handle < 0)
        return result;
    frame.Line(11);
    Temp format;
    ReadInto(self, other, format.get(), handle, kBufferU8);
    frame.Line(12);
    Temp saved;
    ReadInto(self, other, saved.get(), handle, kBufferU8);
    frame.Line(13);
    {
        Temp value;
        ReadInto(self, other, value.get(), handle, kBufferU8);
        Assign(Global(v_seeds), value.get());
    }
    frame.Line(14);
    Temp won;
    ReadInto(self, other, won.get(), handle, kBufferU8);
    frame.Line(15);
    Temp text;
    ReadInto(self, other, text.get(), handle, kBufferString);
    frame.Line(20);
    Temp map;
    Call(self, other, map.get(), f_json_decode, {text.get()});
    frame.Line(21);
    {
        Temp key("ROOT");
        Temp list;
        Call(self, other, list.get(), f_ds_map_find_value, {map.get(), key.get()});
        Assign(Global(v_time), list.get());
    }
    frame.Line(23);
    Do(self, other, f_buffer_delete, {Num(handle)});
    return result;
}
