// The dump's printer: fields print as "  name: value" with the manifest's names, so
// that a dump reads against the description it was packed from; texts are shown
// with their offsets, and damage is shown in place and remembered.
#pragma once

#include "GameImage.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>

inline std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline std::string Format(const char* format, ...)
{
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A long text is cut, with its length in bytes.
inline std::string Quoted(const char* text)
{
    constexpr size_t kShown = 200;
    const size_t length = std::strlen(text);
    const std::string shown(text, length > kShown ? kShown : length);
    std::string quoted = nlohmann::json(shown).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return length > kShown ? quoted + "... (" + std::to_string(length) + " bytes)" : quoted;
}

// A text reference as "value @offset"; damage is shown in place and remembered.
class Dumper {
public:
    Dumper(const GameImage& image, std::ostream& out) : m_image(image), m_out(out) {}

    // The output stays bounded: a long value is cut with its length, and past the
    // first entries of a list the records are only checked (Quiet).
    static constexpr size_t kValueShown = 2000;
    static constexpr uint32_t kEntriesShown = 1000;

    void Field(const char* name, const std::string& value)
    {
        if (m_quiet)
            return;
        m_out << "  " << name << ": ";
        if (value.size() > kValueShown)
            m_out << value.substr(0, kValueShown) << "... (" << value.size() << " characters in all)\n";
        else
            m_out << value << "\n";
    }
    void Damage(const std::string& what)
    {
        m_out << "  damaged: " << what << "\n";
        m_sound = false;
    }
    // While quiet, fields print nothing; damage still does.
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    bool Sound() const { return m_sound; }

    std::string Text(uint32_t reference)
    {
        const char* text = nullptr;
        if (!m_image.Text(reference, text)) {
            m_sound = false;
            return Format("<not a text inside the file: @%u>", reference);
        }
        return text ? Quoted(text) + Format(" @%u", reference) : "null";
    }

    void Hex(const ChunkBody& body, uint32_t limit)
    {
        const uint8_t* data = body.Data();
        const uint32_t shown = body.Length() < limit ? body.Length() : limit;
        std::string line;
        for (uint32_t i = 0; i < shown; ++i)
            line += Format(i ? " %02x" : "%02x", data[i]);
        if (shown < body.Length())
            line += " ...";
        Field("bytes", line);
    }

    std::ostream& Out() { return m_quiet ? m_discard : m_out; }
    const GameImage& Image() const { return m_image; }

    // The general header's version and format, once it was dumped: the resource
    // records' layouts follow them.
    uint8_t version = 0;
    bool format2 = true;

private:
    GameImage m_image;
    std::ostream& m_out;
    std::ostream m_discard{nullptr};
    bool m_sound = true;
    bool m_quiet = false;
};
