// A checked view over one JSON object of a manifest: every value is range-checked,
// every problem names the file and the field, and every key the reader did not
// ask for is refused.
#pragma once

#include "PackManifest.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <set>
#include <string>
#include <vector>

using nlohmann::json;

// A value as messages show it, cut short when long. Only the first characters are
// written, without recursion: a value may be nested thousands deep.
inline std::string Shown(const json& value)
{
    constexpr size_t kShown = 60;
    std::string text;
    struct Level {
        json::const_iterator at;
        json::const_iterator end;
        bool object;
        bool first;
    };
    std::vector<Level> stack;
    const auto write = [&](const json& item) {
        if (item.is_array() || item.is_object()) {
            text += item.is_array() ? '[' : '{';
            stack.push_back({item.cbegin(), item.cend(), item.is_object(), true});
        } else if (item.is_string() && item.get_ref<const std::string&>().size() > kShown) {
            text += json(item.get_ref<const std::string&>().substr(0, kShown)).dump(-1, ' ', false, json::error_handler_t::replace);
        } else {
            text += item.dump(-1, ' ', false, json::error_handler_t::replace);
        }
    };
    write(value);
    while (!stack.empty() && text.size() <= kShown) {
        Level& level = stack.back();
        if (level.at == level.end) {
            text += level.object ? '}' : ']';
            stack.pop_back();
            continue;
        }
        if (!level.first)
            text += ',';
        level.first = false;
        if (level.object)
            text += json(level.at.key()).dump(-1, ' ', false, json::error_handler_t::replace) + ":";
        const json& item = *level.at;
        ++level.at;
        write(item);
    }
    return text.size() > kShown ? text.substr(0, kShown - 3) + "..." : text;
}

// Texts land in the data file NUL-terminated: one holding a NUL byte would be cut
// there. Every text of the manifest is checked, without recursion.
inline void RejectNulTexts(const json& document, const std::string& file)
{
    // Each level keeps its position; the path is spelled out only for a message.
    struct Level {
        const json* node;
        json::const_iterator at;
        size_t index;
    };
    std::vector<Level> stack;
    const auto pathTo = [&]() {
        std::string path;
        for (const Level& level : stack) {
            if (level.node->is_object()) {
                auto key = level.at;
                --key;
                path += (path.empty() ? "" : ".") + key.key();
            } else {
                path += "[" + std::to_string(level.index - 1) + "]";
            }
        }
        return path.empty() ? std::string("(top level)") : path;
    };
    const auto visit = [&](const json& item) {
        if (item.is_string() && item.get_ref<const std::string&>().find('\0') != std::string::npos)
            throw ManifestError(file + ": " + pathTo() + ": a text may not hold a NUL byte");
        if (item.is_array() || item.is_object())
            stack.push_back({&item, item.cbegin(), 0});
    };
    visit(document);
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.at == level.node->cend()) {
            stack.pop_back();
            continue;
        }
        const json& item = *level.at;
        ++level.at;
        ++level.index;
        visit(item);
    }
}

// One JSON object of the manifest with the path that leads to it.
class ObjectView {
public:
    ObjectView(const json& object, std::string path, const std::string& file)
        : m_object(object), m_path(std::move(path)), m_file(file)
    {
        if (!object.is_object())
            Fail(m_path, "expected an object, got " + Shown(object));
    }

    [[noreturn]] void Fail(const std::string& field, const std::string& problem) const
    {
        throw ManifestError(m_file + ": " + (field.empty() ? "(top level)" : field) + ": " + problem);
    }

    std::string FieldPath(const std::string& key) const { return m_path.empty() ? key : m_path + "." + key; }

    const json* Find(const std::string& key)
    {
        m_asked.insert(key);
        auto it = m_object.find(key);
        return it == m_object.end() ? nullptr : &*it;
    }

    const json& Required(const std::string& key)
    {
        const json* value = Find(key);
        if (!value)
            Fail(FieldPath(key), "missing (it is required)");
        return *value;
    }

    int64_t IntegerOf(const std::string& key, const json& value, int64_t min, int64_t max) const
    {
        const bool whole = value.is_number_integer() ||
                           (value.is_number_float() && std::trunc(value.get<double>()) == value.get<double>());
        if (whole && value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t(max) &&
            (min <= 0 || value.get<uint64_t>() >= uint64_t(min)))
            return int64_t(value.get<uint64_t>());
        if (whole && !value.is_number_unsigned() && value.get<double>() >= double(min) &&
            value.get<double>() <= double(max))
            return value.get<int64_t>();
        Fail(FieldPath(key), "expected an integer from " + std::to_string(min) + " to " + std::to_string(max) +
                                 ", got " + Shown(value));
    }

    template <class T>
    void Integer(const std::string& key, T& out, int64_t min = std::numeric_limits<T>::min(),
                 int64_t max = std::numeric_limits<T>::max())
    {
        if (const json* value = Find(key))
            out = static_cast<T>(IntegerOf(key, *value, min, max));
    }

    void Text(const std::string& key, std::optional<std::string>& out)
    {
        const json* value = Find(key);
        if (!value || value->is_null())
            return;
        if (!value->is_string())
            Fail(FieldPath(key), "expected a text (or null), got " + Shown(*value));
        out = value->get<std::string>();
    }

    // Every key the reader did not ask for is a mistake (a typo, or a field of
    // another section).
    void RejectUnknown() const
    {
        for (auto it = m_object.begin(); it != m_object.end(); ++it) {
            if (!m_asked.count(it.key())) {
                std::string known;
                for (const std::string& name : m_asked)
                    known += (known.empty() ? "" : ", ") + name;
                Fail(FieldPath(it.key()), "unknown field (known here: " + known + ")");
            }
        }
    }

    const std::string& File() const { return m_file; }

private:
    const json& m_object;
    std::string m_path;
    const std::string& m_file;
    std::set<std::string> m_asked;
};

// A text or null at position index of a list.
inline std::optional<std::string> TextOrNull(ObjectView& view, const std::string& field, const json& value)
{
    if (value.is_null())
        return std::nullopt;
    if (!value.is_string())
        view.Fail(field, "expected a text (or null), got " + Shown(value));
    return value.get<std::string>();
}

// A list value; what, when given, names its items in the message.
inline const json& ListOf(ObjectView& view, const std::string& key, const json& value, const char* what = nullptr)
{
    if (!value.is_array())
        view.Fail(view.FieldPath(key), std::string("expected a list") + (what ? std::string(" of ") + what : "") +
                                           ", got " + Shown(value));
    return value;
}
