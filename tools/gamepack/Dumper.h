// The dump's printer: fields print as "  name: value" with the manifest's names, so
// that a dump reads against the description it was packed from; texts are shown
// with their offsets, and damage is shown in place and remembered.
#pragma once

#include "GameImage.h"

#include <nlohmann/json.hpp>

#include <cstdarg>
#include <cstdint>
#include <cstdio>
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

inline std::string Quoted(const char* text)
{
    return nlohmann::json(std::string(text)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A text reference as "value @offset"; damage is shown in place and remembered.
class Dumper {
public:
    Dumper(const GameImage& image, std::ostream& out) : m_image(image), m_out(out) {}

    void Field(const char* name, const std::string& value) { m_out << "  " << name << ": " << value << "\n"; }
    void Damage(const std::string& what)
    {
        m_out << "  damaged: " << what << "\n";
        m_sound = false;
    }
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

    std::ostream& Out() { return m_out; }
    const GameImage& Image() const { return m_image; }

    // The general header's version and format, once it was dumped: the resource
    // records' layouts follow them.
    uint8_t version = 0;
    bool format2 = true;

private:
    GameImage m_image;
    std::ostream& m_out;
    bool m_sound = true;
};
