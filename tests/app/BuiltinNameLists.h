// The checked-in lists of built-in names, one per group in registration order,
// and the comparison of a group's registered range with its list. A line is a
// name, optionally followed by marks: [format1] first-format games only,
// [format2] second-format games only, [nosteam] only while the Steam flag is off,
// [later] a family not built yet, which must not be registered. '#' starts a comment.
#pragma once

#include "BuiltinGroups.h"
#include "CodeFunction.h"

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct ListedBuiltin {
    std::string name;
    std::string condition; // "", "format1", "format2" or "nosteam"
    bool later = false;
};

inline std::string BuiltinNameListPath(BuiltinGroup group)
{
    return std::string(BUILTIN_NAME_LISTS) + "/" + BuiltinGroup_Name(group) + ".txt";
}

// False with a reason when the file is missing or a line is malformed.
inline bool ReadBuiltinNameList(BuiltinGroup group, std::vector<ListedBuiltin>* list, std::string* error)
{
    std::ifstream file(BuiltinNameListPath(group));
    if (!file) {
        *error = "no list " + BuiltinNameListPath(group);
        return false;
    }
    std::string line;
    for (int number = 1; std::getline(file, line); ++number) {
        line = line.substr(0, line.find('#'));
        std::istringstream words(line);
        ListedBuiltin entry;
        std::string mark;
        if (!(words >> entry.name))
            continue;
        while (words >> mark) {
            const std::string where = BuiltinNameListPath(group) + ":" + std::to_string(number) + ": ";
            if (mark == "[later]" && !entry.later) {
                entry.later = true;
            } else if ((mark == "[format1]" || mark == "[format2]" || mark == "[nosteam]") &&
                       entry.condition.empty()) {
                entry.condition = mark.substr(1, mark.size() - 2);
            } else {
                *error = where + "unknown or repeated mark " + mark;
                return false;
            }
        }
        list->push_back(entry);
    }
    return true;
}

// The names a group registers in one configuration: the unmarked ones.
inline std::vector<std::string> ExpectedBuiltinNames(const std::vector<ListedBuiltin>& list, bool format2, bool steam)
{
    std::vector<std::string> names;
    for (const ListedBuiltin& entry : list) {
        if (entry.later || (entry.condition == "format1" && format2) || (entry.condition == "format2" && !format2) ||
            (entry.condition == "nosteam" && steam))
            continue;
        names.push_back(entry.name);
    }
    return names;
}

inline std::vector<std::string> RegisteredBuiltinNames(BuiltinGroup group)
{
    const BuiltinGroupRange range = BuiltinGroup_Range(group);
    std::vector<std::string> names;
    for (int32_t i = range.first; i < range.end; ++i)
        names.emplace_back(Code_Function_Entry(i).name);
    return names;
}

// "" when the registered names equal the expected ones in order; otherwise where
// they part and which registered names the list does not hold.
inline std::string CompareBuiltinNames(const std::vector<std::string>& registered,
                                       const std::vector<std::string>& expected)
{
    if (registered == expected)
        return "";
    std::ostringstream out;
    const auto parted = std::mismatch(registered.begin(), registered.end(), expected.begin(), expected.end());
    const auto at = parted.first - registered.begin();
    out << registered.size() << " registered, " << expected.size() << " listed; first difference at " << at
        << ": registered '" << (parted.first != registered.end() ? *parted.first : "<end>") << "', listed '"
        << (parted.second != expected.end() ? *parted.second : "<end>") << "'";
    for (const std::string& name : registered) {
        if (std::find(expected.begin(), expected.end(), name) == expected.end())
            out << "\n  not in the list: " << name;
    }
    return out.str();
}
