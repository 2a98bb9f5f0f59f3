// Helpers of the game-data tests: a console that keeps what it is given, a small
// data-file builder of the tests' own (independent of gamepack), exact-size images
// so that the sanitizer sees any read past the end, and a fixture that resets the
// loader's state and the script interface's tables around each test.
#pragma once

#include "BuiltinGroups.h"
#include "BuiltinVariables.h"
#include "ChunkLoop.h"
#include "CodeFunction.h"
#include "CodeTable.h"
#include "CodeVariable.h"
#include "CompiledCode.h"
#include "Console.h"
#include "GameData.h"
#include "GameDataHooks.h"
#include "GameDataLayout.h"
#include "GameHeader.h"
#include "GameLoad.h"
#include "GameOptions.h"
#include "InterfaceHooks.h"
#include "RefString.h"
#include "ResourceRegistries.h"
#include "RunnerHooks.h"
#include "RunnerState.h"
#include "RuntimeError.h"
#include "Timing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

class CaptureConsole final : public tagIConsole {
public:
    void Output(const char* format, ...) override __attribute__((format(printf, 2, 3)))
    {
        char line[1024];
        va_list args;
        va_start(args, format);
        std::vsnprintf(line, sizeof line, format, args);
        va_end(args);
        text += line;
    }
    std::string text;
};

// A float as the 32-bit word a data file holds.
inline uint32_t FloatWord(float value)
{
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

inline void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline uint32_t GetU32(const std::vector<uint8_t>& bytes, size_t at)
{
    uint32_t value = 0;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline std::vector<uint8_t> WordBytes(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> bytes(words.size() * 4);
    for (size_t i = 0; i < words.size(); ++i)
        PutU32(bytes, i * 4, words[i]);
    return bytes;
}

// A data file assembled chunk by chunk; Bytes() sets the length word.
class DataFile {
public:
    DataFile() : m_bytes{'F', 'O', 'R', 'M', 0, 0, 0, 0} {}

    // File offset at which the next chunk's body will start.
    uint32_t NextBody() const { return static_cast<uint32_t>(m_bytes.size() + 8); }

    DataFile& Chunk(const char* tag, const std::vector<uint8_t>& body)
    {
        m_bytes.insert(m_bytes.end(), tag, tag + 4);
        const size_t at = m_bytes.size();
        m_bytes.resize(at + 4);
        PutU32(m_bytes, at, static_cast<uint32_t>(body.size()));
        m_bytes.insert(m_bytes.end(), body.begin(), body.end());
        return *this;
    }

    DataFile& Chunk(const char* tag, const std::vector<uint32_t>& words) { return Chunk(tag, WordBytes(words)); }

    // Texts in an ignored chunk; Texts() answers the offset of each.
    DataFile& TextChunk(const std::vector<std::string>& texts)
    {
        std::vector<uint8_t> body;
        for (const std::string& text : texts) {
            m_textAt.push_back(NextBody() + static_cast<uint32_t>(body.size()));
            body.insert(body.end(), text.begin(), text.end());
            body.push_back(0);
        }
        return Chunk("DAFL", body);
    }

    uint32_t TextAt(size_t index) const { return m_textAt.at(index); }

    // A string table whose records sit inside its own body.
    DataFile& StringTable(const std::vector<std::string>& texts)
    {
        const uint32_t body = NextBody();
        std::vector<uint8_t> bytes(4 + 4 * texts.size());
        PutU32(bytes, 0, static_cast<uint32_t>(texts.size()));
        for (size_t i = 0; i < texts.size(); ++i) {
            PutU32(bytes, 4 + 4 * i, body + static_cast<uint32_t>(bytes.size()));
            const size_t at = bytes.size();
            bytes.resize(at + 4);
            PutU32(bytes, at, static_cast<uint32_t>(texts[i].size()));
            bytes.insert(bytes.end(), texts[i].begin(), texts[i].end());
            bytes.push_back(0);
        }
        return Chunk("STRG", bytes);
    }

    std::vector<uint8_t> Bytes() const
    {
        std::vector<uint8_t> bytes = m_bytes;
        PutU32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
        return bytes;
    }

private:
    std::vector<uint8_t> m_bytes;
    std::vector<uint32_t> m_textAt;
};

// The bytes in a heap block of exactly their size (a loader that reads one byte
// too far is caught), kept writable for the whole test.
class Image {
public:
    explicit Image(const std::vector<uint8_t>& bytes) : m_size(bytes.size())
    {
        if (m_size) {
            m_bytes = std::make_unique<uint8_t[]>(m_size);
            std::memcpy(m_bytes.get(), bytes.data(), m_size);
        }
    }
    uint8_t* Base() const { return m_bytes.get(); }
    uint64_t Size() const { return m_size; }

private:
    std::unique_ptr<uint8_t[]> m_bytes;
    size_t m_size;
};

inline std::vector<uint8_t> ReadBuiltFixture(const std::string& name)
{
    std::ifstream in(std::string(ENGINE_BUILT_FIXTURES) + "/" + name, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The error dialog's texts while a test runs (nothing is shown).
inline std::vector<std::string> g_errorDialogs;

inline int CaptureErrorDialog()
{
    g_errorDialogs.emplace_back(ErrorDialog.text ? ErrorDialog.text : "");
    return 0;
}

// Resets the loader, points its logs at capture consoles, and clears the hooks,
// the interface's tables, the error state and the command-line flags around each
// test.
class GameDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        GameData_SetConsoles({&progress, &debug, &release});
        GameLoadHooks = GameDataHooks();
        InAWindow = false;
        GameChangeRun = false;
        NativeCallsDisabled = false;
        GameHeader_Reset();
        GameOptions = GameOptionsValues{};
        Options_SetDefaults();
        SleepMargin = 10;
        ResetInterface();
        g_errorDialogs.clear();
        ErrorHooks.showErrorDialog = CaptureErrorDialog;
    }

    void TearDown() override
    {
        GameLoadHooks = GameDataHooks();
        GameData_SetConsoles({});
        Resources_FreeAll();
        RunnerFreeGameData();
        GameHeader_Reset();
        GameHeader_Free();
        InAWindow = false;
        GameChangeRun = false;
        NativeCallsDisabled = false;
        SleepMargin = 10;
        ResetInterface();
        ErrorHooks = RuntimeErrorHooks();
        RuntimeError_ResetState();
        ErrorState.everyErrorAborts = false;
        PendingRoomChange = kRoomChangeNone;
    }

    static void ResetInterface()
    {
        Code_FreeTable();
        Code_Function_Free();
        Code_Variable_Free();
        ClearBuiltinVariables();
        CompiledCode_Install(nullptr);
        InterfaceHooks = InterfaceHookTable{};
        for (int32_t g = 0; g < kBuiltinGroupCount; ++g)
            BuiltinGroup_Install(static_cast<BuiltinGroup>(g), nullptr);
        BuiltinGroups_SetLog(nullptr);
    }

    // The last error's text, as the error report recorded it.
    static std::string LastError()
    {
        return ErrorState.lastError && ErrorState.lastError->text ? ErrorState.lastError->text : "";
    }

    // Both walks, as the start-up runs them.
    bool Load(const std::vector<uint8_t>& bytes)
    {
        m_image = std::make_unique<Image>(bytes);
        ReadHeaderChunks(m_image->Base(), m_image->Size());
        return ProcessChunks(m_image->Base(), m_image->Size());
    }

    // The image of the last Load as the walks left it (the chains patch it).
    std::vector<uint8_t> LoadedBytes() const
    {
        return m_image ? std::vector<uint8_t>(m_image->Base(), m_image->Base() + m_image->Size())
                       : std::vector<uint8_t>();
    }

    CaptureConsole progress;
    CaptureConsole debug;
    CaptureConsole release;

private:
    std::unique_ptr<Image> m_image;
};

// The tests' own container walk: the body offset of the first chunk of a tag, 0
// when there is none.
inline size_t ChunkBodyOf(const std::vector<uint8_t>& file, const char* tag)
{
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + size_t{GetU32(file, at + 4)}) {
        if (std::memcmp(file.data() + at, tag, 4) == 0)
            return at + 8;
    }
    return 0;
}

// Marks the bodies of the chunks of one tag that lie whole inside the file.
inline void MarkChunkBodies(const std::vector<uint8_t>& file, const char* tag, std::vector<bool>& marked)
{
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + size_t{GetU32(file, at + 4)}) {
        const size_t length = GetU32(file, at + 4);
        if (std::memcmp(file.data() + at, tag, 4) == 0 && at + 8 + length <= file.size())
            std::fill(marked.begin() + static_cast<std::ptrdiff_t>(at + 8),
                      marked.begin() + static_cast<std::ptrdiff_t>(at + 8 + length), true);
    }
}

// Marks the page-index field of every entry that a "TPAG" list of the file names.
inline void MarkPageIndexFields(const std::vector<uint8_t>& file, std::vector<bool>& marked)
{
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + size_t{GetU32(file, at + 4)}) {
        const size_t length = GetU32(file, at + 4);
        if (std::memcmp(file.data() + at, "TPAG", 4) != 0 || length < 4 || at + 8 + length > file.size())
            continue;
        const size_t count = GetU32(file, at + 8);
        for (size_t i = 0; i < count && 4 * (i + 2) <= length; ++i) {
            const size_t field = size_t{GetU32(file, at + 12 + 4 * i)} + TexturePageEntryLayout::kPageByte;
            for (size_t b = field; b < field + 2 && b < marked.size(); ++b)
                marked[b] = true;
        }
    }
}

// Marks the two code words of every room-instance record that a "ROOM" list of the
// file reaches: the room loader turns them into code-table positions in place.
inline void MarkRoomInstanceCodeWords(const std::vector<uint8_t>& file, std::vector<bool>& marked)
{
    const auto word = [&](size_t at, size_t& out) {
        if (at + 4 > file.size())
            return false;
        out = GetU32(file, at);
        return true;
    };
    const auto markWord = [&](size_t at) {
        for (size_t b = at; b < at + 4 && b < marked.size(); ++b)
            marked[b] = true;
    };
    for (size_t at = 8; at + 8 <= file.size(); at += 8 + size_t{GetU32(file, at + 4)}) {
        const size_t length = GetU32(file, at + 4);
        if (std::memcmp(file.data() + at, "ROOM", 4) != 0 || length < 4 || at + 8 + length > file.size())
            continue;
        const size_t rooms = GetU32(file, at + 8);
        for (size_t r = 0; r < rooms && 4 * (r + 2) <= length; ++r) {
            size_t room = 0, list = 0, count = 0;
            if (!word(at + 12 + 4 * r, room) || room == 0 || !word(room + RoomLayout::kInstancesWord * 4, list) ||
                list == 0 || !word(list, count))
                continue;
            for (size_t i = 0; i < count; ++i) {
                size_t record = 0;
                if (!word(list + 4 + 4 * i, record))
                    break;
                markWord(record + RoomLayout::kInstanceCreationCodeWord * 4);
                markWord(record + RoomLayout::kInstancePreCreateCodeWord * 4);
            }
        }
    }
}

inline std::vector<size_t> Unmarked(const std::vector<bool>& marked)
{
    std::vector<size_t> unmarked;
    for (size_t i = 0; i < marked.size(); ++i) {
        if (!marked[i])
            unmarked.push_back(i);
    }
    return unmarked;
}

// The byte offsets that lie inside no "CODE" body: all the chains may write to
// is the code.
inline std::vector<size_t> OutsideCode(const std::vector<uint8_t>& file)
{
    std::vector<bool> code(file.size(), false);
    MarkChunkBodies(file, "CODE", code);
    return Unmarked(code);
}

// The byte offsets that no walk may write: all but the code, the page indices of
// the texture-page entries, which the texture pages' binding rewrites, and the
// code words of the room-instance records, which the room loader rewrites. The
// entries are taken from the file before and after the load, since a rewritten
// field may itself be a later entry of a list.
inline std::vector<size_t> NeverWritten(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after)
{
    std::vector<bool> writable(before.size(), false);
    MarkChunkBodies(before, "CODE", writable);
    MarkPageIndexFields(before, writable);
    MarkPageIndexFields(after, writable);
    MarkRoomInstanceCodeWords(before, writable);
    MarkRoomInstanceCodeWords(after, writable);
    return Unmarked(writable);
}
