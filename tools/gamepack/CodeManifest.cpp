// Reading the code sections of a manifest. Names, words and offsets are checked
// here; whether an occurrence fits its code entry is checked by the writer, which
// knows the entries.
#include "CodeManifest.h"

#include "GameDataLayout.h"

#include <cerrno>
#include <cstdlib>

namespace {

namespace V = VariableLayout;

// One table serves both directions, ReadScope from name to number and Manifest_ScopeName back, so
// the manifest and the dump cannot drift apart in their names.
struct ScopeName {
    int32_t scope;
    const char* name;
};
// A scope added here also has to be added to the list of known names in ReadScope's message, which
// is written out by hand.
constexpr ScopeName kScopeNames[] = {
    {V::kScopeInstance, "instance"},
    {V::kScopeGlobal, "global"},
    {V::kScopeLookUp, "lookup"},
    {V::kScopeLocal, "local"},
};

std::string Indexed(const std::string& key, size_t index)
{
    return key + "[" + std::to_string(index) + "]";
}

// The layout switches at the same version in CodeDump and CodeWriter; the three tests must agree,
// or a manifest would be checked for one layout and written in the other.
bool NewLayout(uint8_t version)
{
    return version >= GeneralHeaderLayout::kNewCodeLayoutSince;
}

// A field that only the newer code layout holds.
void RefuseInOldLayout(ObjectView& view, const std::string& key, uint8_t version)
{
    // The key's presence alone is refused, whatever its value: a "flags" of 0 fails in an older
    // file too, where it could not be stored.
    if (!NewLayout(version) && view.Find(key)) {
        view.Fail(view.FieldPath(key), "needs header version " +
                                           std::to_string(GeneralHeaderLayout::kNewCodeLayoutSince) +
                                           " or later (this header is version " + std::to_string(version) + ")");
    }
}

std::string RequiredText(ObjectView& view, const std::string& key)
{
    const json& value = view.Required(key);
    // An empty text is refused like a missing name, because occurrences find their code entry by
    // name. The return below relies on Fail not coming back: a value that is no text must not
    // reach it.
    if (!value.is_string() || value.get<std::string>().empty())
        view.Fail(view.FieldPath(key), "expected a name, got " + Shown(value));
    return value.get<std::string>();
}

// A 32-bit word: an integer, or a text such as "0x41000000".
uint32_t Word(ObjectView& view, const std::string& key, const json& value)
{
    if (value.is_string()) {
        const std::string text = value.get<std::string>();
        char* end = nullptr;
        // strtoull sets errno on overflow but does not clear it on success, so an earlier error
        // would otherwise be taken for this one.
        errno = 0;
        // Base 0 lets the prefix choose: "0x10" is 16, "16" is 16 and "010" is octal, so 8.
        const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
        // The empty text needs its own test, since it parses as 0 with nothing left over. A
        // leading minus is refused because strtoull negates in unsigned arithmetic:
        // "-18446744073709551615" would come out as 1. The test of end refuses trailing
        // characters, as in "12x".
        if (!text.empty() && text[0] != '-' && *end == 0 && errno == 0 && parsed <= UINT32_MAX)
            return static_cast<uint32_t>(parsed);
        view.Fail(view.FieldPath(key), "expected a 32-bit word (a number or a text such as \"0x41000000\"), got " +
                                           Shown(value));
    }
    return static_cast<uint32_t>(view.IntegerOf(key, value, 0, UINT32_MAX));
}

// The order of the list is kept and matters: WriteChain links the occurrences in just this order,
// and the first one becomes the start of the chain. A missing key gives a name without
// occurrences.
std::vector<OccurrenceDescription> ReadOccurrences(ObjectView& owner)
{
    std::vector<OccurrenceDescription> occurrences;
    const json* value = owner.Find("occurrences");
    if (!value)
        return occurrences;
    const json& list = ListOf(owner, "occurrences", *value, "occurrences");
    for (size_t i = 0; i < list.size(); ++i) {
        ObjectView view(list[i], owner.FieldPath(Indexed("occurrences", i)), owner.File());
        OccurrenceDescription occurrence;
        // The path is stored because misplaced occurrences are found only while writing, when this
        // view is gone. CodePlacement appends ".code" or ".at" to it for its messages.
        occurrence.field = owner.FieldPath(Indexed("occurrences", i));
        occurrence.code = RequiredText(view, "code");
        occurrence.at = static_cast<uint32_t>(view.IntegerOf("at", view.Required("at"), 0, UINT32_MAX));
        view.RejectUnknown();
        occurrences.push_back(std::move(occurrence));
    }
    return occurrences;
}

CodeEntryDescription ReadCodeEntry(ObjectView& view, uint8_t version)
{
    CodeEntryDescription entry;
    entry.name = RequiredText(view, "name");
    // The bytecode may be left out. The entry then has a length of 0, and no occurrence can fit in
    // it.
    if (const json* words = view.Find("bytecode")) {
        const json& list = ListOf(view, "bytecode", *words, "32-bit words");
        for (size_t i = 0; i < list.size(); ++i)
            entry.bytecode.push_back(Word(view, Indexed("bytecode", i), list[i]));
    }
    for (const char* key : {"arguments", "flags", "locals"})
        RefuseInOldLayout(view, key, version);
    // The limits are the masks of the packed word. WriteRecord joins the two values without
    // masking them, so a larger argument count would spill into the flags.
    view.Integer("arguments", entry.argumentCount, 0, CodeLayout::kArgumentCountMask);
    view.Integer("flags", entry.flags, 0, CodeLayout::kArgumentFlagsMask);
    if (const json* locals = view.Find("locals")) {
        const json& list = ListOf(view, "locals", *locals, "local-variable names");
        for (size_t i = 0; i < list.size(); ++i) {
            if (!list[i].is_string() || list[i].get<std::string>().empty())
                view.Fail(view.FieldPath(Indexed("locals", i)), "expected a name, got " + Shown(list[i]));
            entry.locals.push_back(list[i].get<std::string>());
        }
    }
    view.RejectUnknown();
    return entry;
}

void ReadCode(ObjectView& top, uint8_t version, GameDescription& game)
{
    const json* value = top.Find("code");
    if (!value)
        return;
    const json& list = ListOf(top, "code", *value, "code entries");
    // Set before the loop, so that an empty list still counts as a present section;
    // CodeWriter_HasFunctions tells the two apart.
    game.code.emplace();
    for (size_t i = 0; i < list.size(); ++i) {
        ObjectView view(list[i], Indexed("code", i), top.File());
        game.code->push_back(ReadCodeEntry(view, version));
    }
}

int32_t ReadScope(ObjectView& view)
{
    const json& value = view.Required("scope");
    for (const ScopeName& scope : kScopeNames) {
        if (value.is_string() && value.get<std::string>() == scope.name)
            return scope.scope;
    }
    // A text that matched no name stops here, so only other values go on to the number check.
    // Numbers without a name are accepted over the whole signed range.
    if (value.is_string())
        view.Fail(view.FieldPath("scope"),
                  "unknown scope " + Shown(value) + " (known: instance, global, lookup, local, or a number)");
    return static_cast<int32_t>(view.IntegerOf("scope", value, INT32_MIN, INT32_MAX));
}

VariableDescription ReadVariable(ObjectView& view, uint8_t version)
{
    VariableDescription variable;
    variable.name = RequiredText(view, "name");
    RefuseInOldLayout(view, "scope", version);
    RefuseInOldLayout(view, "id", version);
    // In the older layout both fields keep their 0 and the writer leaves them out. In the newer
    // one the scope must be read first, since it decides whether an id is required; an id given
    // for a look-up is still used.
    if (NewLayout(version)) {
        variable.scope = ReadScope(view);
        // A look-up names no slot: its id is the look-up scope itself.
        if (variable.scope == V::kScopeLookUp && !view.Find("id"))
            variable.id = V::kScopeLookUp;
        else
            variable.id = static_cast<int32_t>(view.IntegerOf("id", view.Required("id"), INT32_MIN, INT32_MAX));
    }
    variable.occurrences = ReadOccurrences(view);
    view.RejectUnknown();
    return variable;
}

void ReadVariables(ObjectView& top, uint8_t version, GameDescription& game)
{
    const json* value = top.Find("variables");
    if (!value)
        return;
    ObjectView view(*value, "variables", top.File());
    VariablesDescription variables;
    // The pointers lead into the local variables object, so the counts have to be filled in before
    // it is moved into the game description.
    const std::pair<const char*, std::optional<uint32_t>*> counts[] = {{"globalCount", &variables.globalCount},
                                                                       {"instanceCount", &variables.instanceCount},
                                                                       {"localCount", &variables.localCount}};
    for (const auto& [key, count] : counts) {
        RefuseInOldLayout(view, key, version);
        // A missing count stays unset and is derived later by CountsOf, whereas an explicit 0 is
        // kept as a real count of no slots.
        if (const json* number = view.Find(key))
            *count = static_cast<uint32_t>(view.IntegerOf(key, *number, 0, V::kCountLimit));
    }
    if (const json* names = view.Find("names")) {
        const json& list = ListOf(view, "names", *names, "variables");
        for (size_t i = 0; i < list.size(); ++i) {
            ObjectView entry(list[i], view.FieldPath(Indexed("names", i)), top.File());
            variables.names.push_back(ReadVariable(entry, version));
        }
    }
    view.RejectUnknown();
    game.variables = std::move(variables);
}

// Takes no version, unlike its neighbours, because a function has the same manifest fields in both
// layouts.
void ReadFunctions(ObjectView& top, GameDescription& game)
{
    const json* value = top.Find("functions");
    if (!value)
        return;
    const json& list = ListOf(top, "functions", *value, "functions");
    game.functions.emplace();
    for (size_t i = 0; i < list.size(); ++i) {
        ObjectView view(list[i], Indexed("functions", i), top.File());
        FunctionDescription function;
        function.name = RequiredText(view, "name");
        function.occurrences = ReadOccurrences(view);
        view.RejectUnknown();
        game.functions->push_back(std::move(function));
    }
}

} // namespace

// The sections do not look at each other here. An occurrence may name a code entry that does not
// exist, and that comes out only when CodePlacement looks it up.
void Manifest_ReadCodeSections(ObjectView& top, uint8_t version, GameDescription& game)
{
    ReadCode(top, version, game);
    ReadVariables(top, version, game);
    ReadFunctions(top, game);
}

// A linear search of the table. The null for an unnamed number has to be handled by the caller, as
// Scope does in the dump by printing the bare number.
const char* Manifest_ScopeName(int32_t scope)
{
    for (const ScopeName& name : kScopeNames) {
        if (name.scope == scope)
            return name.name;
    }
    return nullptr;
}
