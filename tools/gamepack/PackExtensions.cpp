// The extension packages of a manifest, their records and their dump.
#include "PackExtensions.h"

#include "Dumper.h"
#include "GameDataLayout.h"
#include "ObjectView.h"
#include "PackWriter.h"

#include <unordered_set>

namespace {

namespace EL = ExtensionLayout;

// These are the kind words as stored in the records. KindOf turns manifest names into them and
// KindName turns them back, so the three must change together.
constexpr int32_t kNumberKind = 2;
constexpr int32_t kStringKind = 1;

// At("extensions", 0) gives "extensions[0]". The dump passes an empty path for packages and gets
// "[0]".
std::string At(const std::string& path, size_t i)
{
    return path + "[" + std::to_string(i) + "]";
}

// "number", "string" or the raw kind word.
int32_t KindOf(ObjectView& view, const std::string& field, const json& value)
{
    // Comparing a json value with a text is false for every other type, so numbers fall through to
    // the integer case.
    if (value == "number")
        return kNumberKind;
    if (value == "string")
        return kStringKind;
    // Any 32-bit kind number is accepted, not just 1 and 2, so kinds without a name can still be
    // packed.
    if (value.is_number_integer())
        return static_cast<int32_t>(view.IntegerOf(field, value, INT32_MIN, INT32_MAX));
    // No return follows, so this relies on Fail never returning.
    view.Fail(field, "expected \"number\", \"string\" or a kind number, got " + Shown(value));
}

ExtensionFunctionDescription ReadFunction(ObjectView& view)
{
    ExtensionFunctionDescription f;
    // The key must be present. The text is then read into an optional, where a name without text
    // stays empty.
    view.Required("name");
    view.Text("name", f.name);
    f.id = static_cast<int32_t>(view.IntegerOf("id", view.Required("id"), INT32_MIN, INT32_MAX));
    view.Integer("kind", f.kind);
    // Without a "result" the description keeps its default kind, 2, which is a number.
    if (const json* result = view.Find("result"))
        f.resultKind = KindOf(view, view.FieldPath("result"), *result);
    view.Text("external", f.external);
    if (const json* arguments = view.Find("arguments")) {
        const json& list = ListOf(view, "arguments", *arguments);
        for (size_t i = 0; i < list.size(); ++i)
            f.argumentKinds.push_back(KindOf(view, At(view.FieldPath("arguments"), i), list[i]));
    }
    // This takes no list of keys and goes by the lookups already made, so a newly supported key
    // has to be read above it.
    view.RejectUnknown();
    return f;
}

ExtensionFileDescription ReadFile(ObjectView& view)
{
    ExtensionFileDescription f;
    view.Text("file", f.file);
    view.Text("init", f.initName);
    view.Text("final", f.finalName);
    view.Integer("kind", f.kind);
    if (const json* functions = view.Find("functions")) {
        const json& list = ListOf(view, "functions", *functions);
        for (size_t i = 0; i < list.size(); ++i) {
            // The child view gets the full path of its element, so that a message names the exact
            // function in the nested lists. The same is done for files and packages.
            ObjectView function(list[i], At(view.FieldPath("functions"), i), view.File());
            f.functions.push_back(ReadFunction(function));
        }
    }
    view.RejectUnknown();
    return f;
}

ExtensionPackageDescription ReadPackage(ObjectView& view)
{
    ExtensionPackageDescription p;
    view.Text("name", p.name);
    view.Text("second", p.second);
    view.Text("third", p.third);
    if (const json* files = view.Find("files")) {
        const json& list = ListOf(view, "files", *files);
        for (size_t i = 0; i < list.size(); ++i) {
            // A null keeps its place as an empty slot, so the files after it keep their indices:
            // [null, {...}] gives two slots and the file is at index 1.
            if (list[i].is_null()) {
                p.files.emplace_back();
                continue;
            }
            ObjectView file(list[i], At(view.FieldPath("files"), i), view.File());
            p.files.emplace_back(ReadFile(file));
        }
    }
    view.RejectUnknown();
    return p;
}

// Builds the name that joins a reference to its record: Label(0) is "extn.0", Label(0, 2) is
// "extn.0.2" and Label(0, 2, 1) is "extn.0.2.1". SIZE_MAX marks a level that is not used. The
// reference and the label must be made from the same indices.
std::string Label(size_t p, size_t f = SIZE_MAX, size_t g = SIZE_MAX)
{
    std::string label = "extn." + std::to_string(p);
    if (f != SIZE_MAX)
        label += "." + std::to_string(f);
    if (g != SIZE_MAX)
        label += "." + std::to_string(g);
    return label;
}

void WriteFile(const ExtensionFileDescription& file, size_t p, size_t f, PackWriter& out)
{
    // The order of these words is part of the file format, with the final name before the init
    // name. DumpFile looks them up through ExtensionLayout, so the two have to agree.
    out.TextRef(file.file);
    out.TextRef(file.finalName);
    out.TextRef(file.initName);
    out.U32(static_cast<uint32_t>(file.kind));
    out.U32(static_cast<uint32_t>(file.functions.size()));
    // All references are written before the first function record, because a reader expects them
    // in consecutive words right after the count.
    for (size_t g = 0; g < file.functions.size(); ++g)
        out.Ref(Label(p, f, g));
    for (size_t g = 0; g < file.functions.size(); ++g) {
        const ExtensionFunctionDescription& function = file.functions[g];
        out.Label(Label(p, f, g));
        out.TextRef(function.name);
        out.U32(static_cast<uint32_t>(function.id));
        out.U32(static_cast<uint32_t>(function.kind));
        out.U32(static_cast<uint32_t>(function.resultKind));
        out.TextRef(function.external);
        // Argument kinds follow their count as plain words in the record itself; they are not
        // references and need no labels.
        out.U32(static_cast<uint32_t>(function.argumentKinds.size()));
        for (int32_t kind : function.argumentKinds)
            out.U32(static_cast<uint32_t>(kind));
    }
}

void WritePackage(const ExtensionPackageDescription& package, size_t p, PackWriter& out)
{
    out.TextRef(package.name);
    out.TextRef(package.second);
    out.TextRef(package.third);
    out.U32(static_cast<uint32_t>(package.files.size()));
    // An empty slot still writes an entry, so the list has as many entries as the count says and
    // later files keep their position.
    for (size_t f = 0; f < package.files.size(); ++f)
        out.Ref(package.files[f] ? Label(p, f) : "");
    // Records follow the complete list. Empty slots are skipped, since no reference names a label
    // for them.
    for (size_t f = 0; f < package.files.size(); ++f) {
        if (!package.files[f])
            continue;
        out.Label(Label(p, f));
        WriteFile(*package.files[f], p, f, out);
    }
}

// Gives the spelling that KindOf reads: 1 becomes "string" with its quotes, 2 becomes "number",
// and another kind such as 5 stays a bare number.
std::string KindName(int32_t kind)
{
    return kind == kStringKind ? "\"string\"" : kind == kNumberKind ? "\"number\"" : std::to_string(kind);
}

// A signed count and its words after it; damage when they leave the file.
bool CountedList(RecordReader& r, uint32_t word, int32_t* count, Dumper& d, const char* what)
{
    *count = r.Word(word);
    // A negative count is taken as an empty list, which also keeps the conversion to unsigned
    // below from producing a huge size.
    if (*count < 0)
        *count = 0;
    // The entries start one word after the count and take four bytes each. Callers read them only
    // when this returns true.
    if (!r.Holds(word + 1, static_cast<uint64_t>(*count), 4)) {
        d.Damage(Format("the %s list of the record @%llu runs past the end of the file", what,
                        static_cast<unsigned long long>(r.Record())));
        return false;
    }
    return true;
}

// Records named again are shown once: a list may name one record many times.
using SeenRecords = std::unordered_set<uint32_t>;

// Returns true when the record was already met, after printing a line that refers back to it. This
// keeps a small file whose lists repeat one offset from growing into a huge dump. One set serves
// packages, files and functions, so offsets are compared across all three kinds.
bool ShownBefore(const std::string& key, uint32_t offset, SeenRecords& seen, Dumper& d)
{
    // insert reports whether the offset was new, so looking it up and recording it are one step.
    if (seen.insert(offset).second)
        return false;
    d.Field(key.c_str(), Format("record @%u, shown above", offset));
    return true;
}

void DumpFunction(const std::string& key, uint32_t offset, Dumper& d, SeenRecords& seen)
{
    if (ShownBefore(key, offset, seen, d))
        return;
    RecordReader r(d.Image(), offset);
    const std::string name = d.Text(r.Word<uint32_t>(EL::kFunctionNameWord));
    const int32_t id = r.Word(EL::kFunctionIdWord);
    const int32_t kind = r.Word(EL::kFunctionKindWord);
    const int32_t result = r.Word(EL::kFunctionResultWord);
    const std::string external = d.Text(r.Word<uint32_t>(EL::kFunctionExternalWord));
    int32_t count = 0;
    // The fixed words are read into locals first, and Ok() is asked once for all of them. The
    // function's own line is printed only when the record and its argument list are inside the
    // file.
    if (!r.Ok() || !CountedList(r, EL::kFunctionArgumentCountWord, &count, d, "argument kind")) {
        d.Damage("function " + key + " leaves the file");
        return;
    }
    std::string kinds = "[";
    // The kinds are stored in the words right after the argument count, so argument 0 is at count
    // word + 1.
    for (int32_t i = 0; i < count; ++i)
        kinds += (i ? ", " : "") + KindName(r.Word(EL::kFunctionArgumentCountWord + 1 + static_cast<uint32_t>(i)));
    // The whole function goes on one line with the keys that ReadFunction expects, so it can be
    // compared directly with the manifest.
    d.Field(key.c_str(), "{\"name\": " + name + ", \"id\": " + std::to_string(id) + ", \"kind\": " +
                             std::to_string(kind) + ", \"result\": " + KindName(result) + ", \"external\": " +
                             external + ", \"arguments\": " + kinds + "]}");
}

void DumpFile(const std::string& key, uint32_t offset, Dumper& d, SeenRecords& seen)
{
    if (ShownBefore(key, offset, seen, d))
        return;
    RecordReader r(d.Image(), offset);
    d.Field((key + ".file").c_str(), d.Text(r.Word<uint32_t>(EL::kFileNameWord)));
    d.Field((key + ".final").c_str(), d.Text(r.Word<uint32_t>(EL::kFileFinalWord)));
    d.Field((key + ".init").c_str(), d.Text(r.Word<uint32_t>(EL::kFileInitWord)));
    d.Field((key + ".kind").c_str(), std::to_string(r.Word(EL::kFileKindWord)));
    int32_t count = 0;
    // CountedList runs only if the fixed words were readable, so a count from a failed read is not
    // used.
    if (!r.Ok() || !CountedList(r, EL::kFileFunctionCountWord, &count, d, "function"))
        return;
    for (int32_t g = 0; g < count; ++g) {
        const auto at = r.Word<uint32_t>(EL::kFileFunctionCountWord + 1 + static_cast<uint32_t>(g));
        const std::string function = At(key + ".functions", static_cast<size_t>(g));
        // A zero offset is damage here, whereas for packages and files it means an empty slot: the
        // manifest has no null form for a function.
        if (at == 0)
            d.Damage("function " + function + " has no record");
        else
            DumpFunction(function, at, d, seen);
    }
}

} // namespace

void Manifest_ReadExtensions(ObjectView& top, ExtensionsDescription& out)
{
    // A manifest without the key leaves the output as it was, so the section is optional.
    const json* value = top.Find("extensions");
    if (!value)
        return;
    const json& list = ListOf(top, "extensions", *value);
    for (size_t i = 0; i < list.size(); ++i) {
        // As with files, a null package stays as an empty slot so that the packages after it keep
        // their indices.
        if (list[i].is_null()) {
            out.emplace_back();
            continue;
        }
        ObjectView package(list[i], At("extensions", i), top.File());
        out.emplace_back(ReadPackage(package));
    }
}

// Writes the chunk from the outside in: the count, one reference per package, then each package
// record with its files and their functions behind it. References are made by label name, which
// lets the list precede the records it points to.
void Pack_WriteExtensions(const ExtensionsDescription& packages, PackWriter& out)
{
    out.U32(static_cast<uint32_t>(packages.size()));
    for (size_t p = 0; p < packages.size(); ++p)
        out.Ref(packages[p] ? Label(p) : "");
    for (size_t p = 0; p < packages.size(); ++p) {
        // The same test chose an empty label name in the list above; the two must agree, or a
        // reference would name a label that is not written.
        if (!packages[p])
            continue;
        out.Label(Label(p));
        WritePackage(*packages[p], p, out);
    }
}

void Dump_Extensions(const ChunkBody& body, Dumper& d)
{
    uint32_t count = 0;
    if (!body.ListCount(count)) {
        d.Damage("the list's count runs past the end of the chunk");
        return;
    }
    d.Field("count", std::to_string(count));
    // The set lives for the whole chunk, so a file shared by two packages is written out under the
    // first and only referred to under the second.
    SeenRecords seen;
    for (uint32_t p = 0; p < count; ++p) {
        uint32_t offset = 0;
        body.ListEntry(p, offset);
        const std::string key = At("", p);
        // Zero is tested before ShownBefore; otherwise the second empty slot would be called a
        // record shown above.
        if (offset == 0) {
            d.Field(key.c_str(), "empty");
            continue;
        }
        if (ShownBefore(key, offset, seen, d))
            continue;
        RecordReader r(d.Image(), offset);
        d.Field((key + ".name").c_str(), d.Text(r.Word<uint32_t>(EL::kPackageNameWord)));
        d.Field((key + ".second").c_str(), d.Text(r.Word<uint32_t>(EL::kPackageSecondWord)));
        d.Field((key + ".third").c_str(), d.Text(r.Word<uint32_t>(EL::kPackageThirdWord)));
        int32_t files = 0;
        // A damaged package ends only its own section; continue moves on to the next entry of the
        // list, whose offset does not depend on this record.
        if (!r.Ok() || !CountedList(r, EL::kPackageFileCountWord, &files, d, "file")) {
            d.Damage("package " + key + " leaves the file");
            continue;
        }
        for (int32_t f = 0; f < files; ++f) {
            const auto at = r.Word<uint32_t>(EL::kPackageFileCountWord + 1 + static_cast<uint32_t>(f));
            const std::string file = At(key + ".files", static_cast<size_t>(f));
            if (at == 0)
                d.Field(file.c_str(), "empty");
            else
                DumpFile(file, at, d, seen);
        }
    }
}
