// The record file. The typed text is written up to its terminator and zeros behind
// it, so that two identical runs give identical files.
#include "InputRecord.h"

#include "CommandLine.h"
#include "InputState.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Saves the game copy of the input state to a file step by step and loads it back for playback.
// Opening settles the mode and the file, and from then on each write or read moves one fixed-size
// record through a stack buffer. The encoder and decoder must visit the same fields in the same
// order and widths, since the record carries no tags. The mode flags are separate from the file:
// they can be set while no file is open, and then writing and reading do nothing.
FILE* g_file = nullptr;
bool g_playing = false;
bool g_recording = false;

// Lays fields one after another into the caller's buffer, which must have room for all of them.
class RecordWriter {
public:
    explicit RecordWriter(uint8_t* out) : m_out(out) {}
    void Int(int32_t v)
    {
        // Shifting the unsigned value gives the same byte order on any machine: 300 is stored as
        // 44, 1, 0, 0.
        const uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i)
            m_out[m_at++] = static_cast<uint8_t>(u >> (8 * i));
    }
    void Bytes(const uint8_t* bytes, int32_t n)
    {
        std::memcpy(m_out + m_at, bytes, static_cast<size_t>(n));
        m_at += n;
    }
    int32_t At() const { return m_at; }

private:
    uint8_t* m_out;
    int32_t m_at = 0;
};

// Fields past the bytes given keep their values.
class RecordReader {
public:
    RecordReader(const uint8_t* in, int32_t size) : m_in(in), m_size(size) {}
    void Int(int32_t* v)
    {
        if (m_at + 4 <= m_size) {
            uint32_t u = 0;
            for (int i = 0; i < 4; ++i)
                u |= static_cast<uint32_t>(m_in[m_at + i]) << (8 * i);
            *v = static_cast<int32_t>(u);
        }
        // The position moves on even when the field was not there, so all later fields count as
        // missing too. With 6 bytes, the first Int is read, the second needs 8 and is skipped, and
        // nothing after it can fit.
        m_at += 4;
    }
    void Bytes(uint8_t* bytes, int32_t n)
    {
        if (m_at + n <= m_size)
            std::memcpy(bytes, m_in + m_at, static_cast<size_t>(n));
        m_at += n;
    }

private:
    const uint8_t* m_in;
    int32_t m_size;
    int32_t m_at = 0;
};

} // namespace

void IO_Record_Encode(uint8_t* record)
{
    RecordWriter w(record);
    const GameInputState& s = GameInput;
    w.Int(s.lastChar);
    bool ended = false;
    for (int32_t i = 0; i < kTypedTextSize; ++i) {
        // The terminator itself is written from the text, and from then on zeros replace what an
        // earlier, longer text left behind it. The entries 97, 0, 98 are stored as 97, 0, 0.
        w.Int(ended ? 0 : s.text[i]);
        ended = ended || s.text[i] == 0;
    }
    w.Int(s.lastKey);
    w.Int(s.currentKey);
    w.Bytes(s.keyDown, kKeyCount);
    w.Bytes(s.keyReleased, kKeyCount);
    w.Bytes(s.keyPressed, kKeyCount);
    for (int32_t v : s.lastButton)
        w.Int(v);
    for (int32_t v : s.currentButton)
        w.Int(v);
    w.Bytes(s.buttonDown, kMouseDevices * 3);
    w.Bytes(s.buttonReleased, kMouseDevices * 3);
    w.Bytes(s.buttonPressed, kMouseDevices * 3);
    w.Bytes(s.wheelUp, kMouseDevices);
    w.Bytes(s.wheelDown, kMouseDevices);
    w.Int(s.desktopX);
    w.Int(s.desktopY);
    w.Int(s.mouseX);
    w.Int(s.mouseY);
}

void IO_Record_Decode(const uint8_t* record, int32_t size)
{
    RecordReader r(record, size);
    GameInputState& s = GameInput;
    r.Int(&s.lastChar);
    for (int32_t& c : s.text)
        r.Int(&c);
    // The last entry is forced to zero so that the text ends inside the array whatever the record
    // held.
    s.text[kTypedTextSize - 1] = 0;
    r.Int(&s.lastKey);
    r.Int(&s.currentKey);
    r.Bytes(s.keyDown, kKeyCount);
    r.Bytes(s.keyReleased, kKeyCount);
    r.Bytes(s.keyPressed, kKeyCount);
    for (int32_t& v : s.lastButton)
        r.Int(&v);
    for (int32_t& v : s.currentButton)
        r.Int(&v);
    r.Bytes(s.buttonDown, kMouseDevices * 3);
    r.Bytes(s.buttonReleased, kMouseDevices * 3);
    r.Bytes(s.buttonPressed, kMouseDevices * 3);
    r.Bytes(s.wheelUp, kMouseDevices);
    r.Bytes(s.wheelDown, kMouseDevices);
    r.Int(&s.desktopX);
    r.Int(&s.desktopY);
    r.Int(&s.mouseX);
    r.Int(&s.mouseY);
}

void IO_Record_Open()
{
    // Closing first releases the file of an earlier run and clears both flags before the new mode
    // is set.
    IO_Record_Close();
    g_playing = Shell.playback;
    g_recording = Shell.record && !Shell.playback;
    // The flags stay set when no file name was given, so a playback run still takes no live input
    // in IO_Update.
    if ((!g_playing && !g_recording) || Shell.recordFile.empty())
        return;
    g_file = std::fopen(Shell.recordFile.c_str(), g_playing ? "rb" : "w+b");
    if (g_file) {
        // Without a stream buffer, each record goes to the system when it is written.
        std::setvbuf(g_file, nullptr, _IONBF, 0);
        return;
    }
    // The run goes on without the file (no input played, nothing kept): say so, or a
    // mistyped name looks like a run that ignores its keys.
    const int failure = errno;
    std::fprintf(stderr, "%s: %s: %s; the game runs without it\n",
                 g_playing ? "Cannot read the playback file" : "Cannot write the record file",
                 Shell.recordFile.c_str(), std::strerror(failure));
    std::fflush(stderr);
}

void IO_Record_Close()
{
    if (g_file)
        std::fclose(g_file);
    g_file = nullptr;
    // Both flags fall with the file, so IO_Update returns to live input after a close.
    g_playing = g_recording = false;
}

bool IO_Record_Playing()
{
    return g_playing;
}

bool IO_Record_Recording()
{
    return g_recording;
}

void IO_Record_Write()
{
    if (!g_file)
        return;
    uint8_t record[kInputRecordSize];
    IO_Record_Encode(record);
    std::fwrite(record, 1, sizeof record, g_file);
    std::fflush(g_file);
}

void IO_Record_Read()
{
    if (!g_file)
        return;
    uint8_t record[kInputRecordSize];
    // A record cut short at the end of the file is still decoded: the fields that are there are
    // taken and the others keep their values. With no bytes left the game copy stays as it is, so
    // held keys remain held while IO_Update has already cleared the presses and releases.
    const size_t got = std::fread(record, 1, sizeof record, g_file);
    if (got > 0)
        IO_Record_Decode(record, static_cast<int32_t>(got));
}
