/*
 * Writes two packets into a reply buffer and sends them: one describing the game's code, object
 * types, scripts, names, rooms and time lines, the other carrying the debug-information image.
 * Both start with an eight-byte header whose size word stays 0 until SendPacket patches it, so the
 * body has to be complete by then. The structure packet is a fixed run of tagged sections without
 * section lengths, which ties the reader to the exact order and conditions of the writes here.
 * Sections refer to code by index plus address id, so they can be matched with the bytecode sent
 * in the first section.
 */
#include "DebugStructure.h"

#include "Buffer.h"
#include "BuiltinFunction.h"
#include "BuiltinVariables.h"
#include "CCode.h"
#include "CObjectType.h"
#include "CRoom.h"
#include "CScript.h"
#include "CTimeLine.h"
#include "CodeFunction.h"
#include "CodeTable.h"
#include "CodeVariable.h"
#include "Console.h"
#include "DebugDumps.h"
#include "DebugInfo.h"
#include "DebugRecords.h"
#include "GlobalTables.h"
#include "RoomRegistry.h"
#include "RunnerHooks.h"
#include "ScriptRegistry.h"
#include "StringTable.h"
#include "TimeLineRegistry.h"
#include "VMBuffer.h"
#include "qzSocket.h"

#include <cstring>

namespace {

constexpr uint32_t kMagic = 0xBE11C0DE;
constexpr uint32_t kFormatVersion = 9;
// Each object type sends this many event lists, empty ones included, because the reader gets no
// event-type number.
constexpr int32_t kEventTypeCount = 15;

// The second word is the size placeholder at byte 4 that SendPacket overwrites, so nothing may be
// written ahead of this call.
void BeginPacket(Buffer_Standard* reply)
{
    reply->Seek(buffer_seek_start, 0);
    DebugWrite_U32(reply, kMagic);
    DebugWrite_U32(reply, 0);
}

// Patches the size and sends; the size for the console line.
int32_t SendPacket(qzSocket* client, Buffer_Standard* reply)
{
    // The position is the end of the written data, so the size counts the eight header bytes too:
    // a body of 4 bytes gives 12.
    const int32_t size = reply->position;
    const uint32_t word = static_cast<uint32_t>(size);
    std::memcpy(reply->data + 4, &word, 4);
    // Without a client the packet is still finished and its size returned.
    if (client)
        client->Send(reply->data, size);
    return size;
}

// The count sent is the unpadded one; zeros then fill the data to a multiple of four. A count of 5
// adds (4 - 1) & 3 = 3 zeros, a count of 8 adds (4 - 0) & 3 = 0.
void WriteByteBlock(Buffer_Standard* reply, const uint8_t* bytes, int32_t count)
{
    DebugWrite_U32(reply, static_cast<uint32_t>(count));
    DebugWrite_Bytes(reply, bytes, count);
    static const uint8_t kZeros[3] = {};
    DebugWrite_Bytes(reply, kZeros, (4 - (count & 3)) & 3);
}

void WriteCodeBuffers(Buffer_Standard* reply)
{
    // Taken before the list writes its count word, so the byte figure on the console includes it.
    const int32_t start = reply->position;
    DebugCountedList list(reply);
    for (const CCode* unit = CodeList_Head(); unit; unit = unit->next) {
        DebugWrite_U32(reply, static_cast<uint32_t>(unit->index));
        DebugWrite_Text(reply, unit->name);
        // Only a unit that starts at offset 0 carries bytecode. One that starts further inside a
        // block sends a zero length, and its index and name still reach the debugger.
        if (unit->startOffset == 0 && unit->bytecode && unit->bytecode->code && unit->bytecode->size > 0)
            WriteByteBlock(reply, unit->bytecode->code, unit->bytecode->size);
        else
            DebugWrite_U32(reply, 0);
        list.Add();
    }
    // Patches the count ahead of the console line; the destructor's own Finish then does nothing.
    list.Finish();
    DebugConsole->Output("%d code buffers added (%d)\n", static_cast<int>(list.Count()), reply->position - start);
}

// Null code still writes both fields, with index -1, so a reference has a constant length.
void WriteCodeReference(Buffer_Standard* reply, const CCode* code)
{
    DebugWrite_U32(reply, static_cast<uint32_t>(code ? code->index : -1));
    DebugWrite_U64(reply, Debug_CodeAddress(code));
}

void WriteObjects(Buffer_Standard* reply)
{
    DebugCountedList list(reply);
    HashTableBase::Cursor cursor;
    while (CObjectType* type = ObjectTypeTable.IteratorNext(cursor)) {
        DebugWrite_U32(reply, static_cast<uint32_t>(type->objectIndex));
        DebugWrite_U32(reply, type->flags);
        DebugWrite_U32(reply, static_cast<uint32_t>(type->spriteIndex));
        DebugWrite_U32(reply, static_cast<uint32_t>(type->maskIndex));
        DebugWrite_U32(reply, static_cast<uint32_t>(type->depth));
        DebugWrite_U32(reply, static_cast<uint32_t>(type->parentIndex));
        DebugWrite_Text(reply, type->name);
        const int32_t count = type->events.Count();
        // The event map is scanned again for each type, which groups events by type without
        // sorting them.
        for (int32_t eventType = 0; eventType < kEventTypeCount; ++eventType) {
            // Its destructor patches the count at the end of each pass, before the next type's
            // list begins.
            DebugCountedList events(reply);
            for (int32_t n = 0; n < count; ++n) {
                int64_t key = 0;
                const ObjectEvent* event = type->events.GetNth(n, &key);
                if (!event || EventKey_Type(key) != eventType)
                    continue;
                DebugWrite_U32(reply, static_cast<uint32_t>(EventKey_Subtype(key)));
                WriteCodeReference(reply, event->code);
                DebugWrite_Text(reply, event->code ? event->code->name : nullptr);
                events.Add();
            }
        }
        list.Add();
    }
}

void WriteScripts(Buffer_Standard* reply)
{
    DebugCountedList list(reply);
    const int32_t count = Script_Number();
    for (int32_t i = 0; i < count; ++i) {
        // Gaps in the script table are skipped, so the count can't be written up front as
        // Script_Number().
        const CScript* script = Script_Data(i);
        if (!script)
            continue;
        const CCode* code = script->GetCode();
        // A script whose code doesn't resolve falls back to its stored code index, and its second
        // address is then 0.
        const int32_t index = code ? code->index : script->CodeIndex();
        DebugWrite_U32(reply, static_cast<uint32_t>(index));
        // A negative index is followed directly by the name, so the reader must test the index
        // before expecting two addresses.
        if (index >= 0) {
            DebugWrite_U64(reply, Debug_CodeAddress(code));
            // The first address names the start of the block, this one the script's entry point
            // inside it.
            DebugWrite_U64(reply, code ? Debug_CodeAddress(code, code->startOffset) : 0);
        }
        DebugWrite_Text(reply, script->Name());
        list.Add();
    }
}

void WriteNames(Buffer_Standard* reply)
{
    const int32_t functions = Code_Function_Count();
    DebugWrite_U32(reply, static_cast<uint32_t>(functions));
    for (int32_t i = 0; i < functions; ++i) {
        DebugWrite_Text(reply, Code_Function_Entry(i).name);
    }
    // For Format2Game the whole section is left out, without even a zero count; the string table
    // below is treated the same way.
    if (!Format2Game) {
        int32_t named = 0;
        // Counting stops at the first entry without a name, so the names sent have consecutive
        // indices from 0.
        while (named < BuiltinVariable_Count() && BuiltinVariable_Entry(named)->name)
            ++named;
        DebugWrite_U32(reply, static_cast<uint32_t>(named));
        for (int32_t i = 0; i < named; ++i)
            DebugWrite_Text(reply, BuiltinVariable_Entry(i)->name);
    }
    const int32_t globals = Code_Variable_GlobalCount();
    // Clears the marks before the loop sets them again for the slots sent in this packet.
    Debug_ResetGlobalNameMarks(globals);
    {
        DebugCountedList list(reply);
        for (int32_t slot = 0; slot < globals; ++slot) {
            const char* name = Code_Variable_GlobalName(slot);
            if (!name)
                continue;
            // Unnamed slots are skipped, so each name has to carry its slot number.
            DebugWrite_S32(reply, slot);
            DebugWrite_Text(reply, name);
            Debug_MarkGlobalNameSent(slot);
            list.Add();
        }
    }
    {
        DebugCountedList list(reply);
        const int32_t instances = Code_Variable_InstanceCount();
        for (int32_t slot = 0; slot < instances; ++slot) {
            const char* name = Code_Variable_InstanceName(slot);
            if (!name)
                continue;
            // Offsets keep the kinds of variable apart: instance slot 7 travels as 100007, while
            // local 7 below travels as 200007.
            DebugWrite_S32(reply, slot + 100000);
            DebugWrite_Text(reply, name);
            list.Add();
        }
    }
    const int32_t tables = Code_Variable_LocalTableCount();
    DebugWrite_U32(reply, static_cast<uint32_t>(tables));
    for (int32_t i = 0; i < tables; ++i) {
        const CodeLocalsRecord table = Code_Variable_LocalTable(i);
        DebugWrite_Text(reply, table.codeName);
        DebugWrite_U32(reply, static_cast<uint32_t>(table.localCount));
        for (int32_t j = 0; j < table.localCount; ++j) {
            DebugWrite_S32(reply, j + 200000);
            DebugWrite_Text(reply, table.localNames ? table.localNames[j] : nullptr);
        }
    }
    if (!Format2Game) {
        // The table's identity is an id like every other reference, never its address.
        static const char kStringTableKey = 0;
        // The address of a static serves as the key for the id, and an empty table sends id 0.
        const uint32_t strings = StringTable_Count();
        DebugWrite_U64(reply, strings ? DebugRef_Pointer(&kStringTableKey) : 0);
        DebugWrite_U32(reply, strings);
        for (uint32_t i = 0; i < strings; ++i)
            DebugWrite_Text(reply, StringTable_Get(i));
    }
}

void WriteRoomCode(Buffer_Standard* reply)
{
    const int32_t rooms = Room_Number();
    DebugWrite_U32(reply, static_cast<uint32_t>(rooms));
    // Counts across rooms and advances only for records that are sent, so source texts are matched
    // by that running order and not by record position.
    uint32_t running = 0;
    for (int32_t r = 0; r < rooms; ++r) {
        const CRoom* room = Room_Data(r);
        DebugWrite_Text(reply, room ? room->name : nullptr);
        if (room && room->creationCode) {
            WriteCodeReference(reply, room->creationCode);
        } else {
            // The absent marker stands here without an address after it, unlike a null passed to
            // WriteCodeReference.
            DebugWrite_Absent(reply);
        }
        // Created before the null check so that a missing room still sends a list, whose count
        // stays 0.
        DebugCountedList list(reply);
        if (!room)
            continue;
        for (int32_t i = 0; i < room->instanceRecords.count; ++i) {
            const RoomInstanceRecord& record = room->instanceRecords.items[i];
            const CCode* code = record.id >= 0 ? Code_GetEntry(record.creationCode) : nullptr;
            if (!code || code->index == -1)
                continue;
            WriteCodeReference(reply, code);
            DebugWrite_Text(reply, DebugInfo_InstanceSource(running++));
            DebugWrite_U32(reply, static_cast<uint32_t>(record.id));
            list.Add();
        }
    }
}

void WriteTimeLines(Buffer_Standard* reply)
{
    const int32_t count = TimeLine_Number();
    DebugWrite_U32(reply, static_cast<uint32_t>(count));
    for (int32_t t = 0; t < count; ++t) {
        DebugWrite_Text(reply, TimeLine_Name(t));
        const CTimeLine* line = TimeLine_Data(t);
        // A missing time line keeps its place in the packet with a name and zero moments.
        const int32_t moments = line ? line->GetMomentCount() : 0;
        DebugWrite_U32(reply, static_cast<uint32_t>(moments));
        for (int32_t m = 0; m < moments; ++m) {
            DebugWrite_U32(reply, static_cast<uint32_t>(line->GetTime(m)));
            const TimeLineEntry entry = line->GetEvent(m);
            const CCode* code = nullptr;
            // An entry that yields neither a script's code nor an event's leaves code null and
            // goes out as index -1.
            if (TimeLineEntry_IsScript(entry)) {
                const CScript* script = Script_Data(TimeLineEntry_Script(entry));
                code = script ? script->GetCode() : nullptr;
            } else if (const ObjectEvent* event = TimeLineEntry_Event(entry)) {
                code = event->code;
            }
            WriteCodeReference(reply, code);
        }
    }
}

// Puts the first character in the top byte: "CODE" becomes 0x434F4445, which the little-endian
// writer stores as the bytes E, D, O, C. The array type admits only literals of four characters.
constexpr uint32_t Tag(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8 | static_cast<uint8_t>(text[3]);
}

} // namespace

// The section order is part of the format; a new or moved section changes what the reader must
// expect.
void Debug_SendGameStructure(qzSocket* client, Buffer_Standard* reply)
{
    BeginPacket(reply);
    DebugWrite_U32(reply, 2);
    DebugWrite_U32(reply, Tag("VER_"));
    DebugWrite_U32(reply, kFormatVersion);
    DebugWrite_U32(reply, kDebugOSType);
    DebugWrite_U32(reply, Tag("CODE"));
    WriteCodeBuffers(reply);
    DebugWrite_U32(reply, Tag("OBJ_"));
    WriteObjects(reply);
    DebugWrite_U32(reply, Tag("SCRT"));
    WriteScripts(reply);
    DebugWrite_U32(reply, Tag("FUNC"));
    WriteNames(reply);
    DebugWrite_U32(reply, Tag("CCOD"));
    WriteRoomCode(reply);
    DebugWrite_U32(reply, Tag("TMLN"));
    WriteTimeLines(reply);
    const int32_t size = reply->position;
    DebugConsole->Output("Debug_SendGameStructure: packet size %d\n", size);
    SendPacket(client, reply);
}

void Debug_SendQZDebug(qzSocket* client, Buffer_Standard* reply)
{
    BeginPacket(reply);
    const uint64_t size = DebugInfo.image.Size();
    // The upper bound leaves room for the header within a signed 32-bit position. An absent, empty
    // or too large image is replaced by one zero word, making a packet of 12 bytes.
    if (DebugInfo.image.Base() && size > 0 && size < INT32_MAX - 1024)
        DebugWrite_Bytes(reply, DebugInfo.image.Base(), static_cast<int64_t>(size));
    else
        DebugWrite_U32(reply, 0);
    DebugConsole->Output("Debug_SendQZDebug: packet size %d\n", reply->position);
    SendPacket(client, reply);
}
