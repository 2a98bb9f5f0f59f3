// Skeleton JSON of generation 3.8: "skeleton" names the generation in its
// "spine" text (exported files) or "version"; bones, slots, the ik, transform
// and path constraints, skins (an object of skins or an array of named skins),
// events and animations follow. Texts come from data files and from files a game
// adds, so every index and count is checked before it is used.
#include "SkelJson.h"

#include "SkelAnimation.h"

#include <json-c/json.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace {

// The one generation this reader reads: "3.8" or "3.8.<anything>".
constexpr char kGeneration[] = "3.8";
// Deeper texts are refused by the tokenizer before they are walked.
constexpr int kMaxDepth = 32;
// Mesh triangles index vertices in 16 bits.
constexpr int32_t kMaxMeshVertices = 65536;

// The catch in SkelJson_ReadSkeletonData names this type, so a refusal from any depth of the walk
// ends there as the error text of the SkelJson.
struct ReadError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Being noreturn, it lets a caller go straight on after a failed check: code below a null test may
// use the pointer, and Mode may end without a return value.
[[noreturn]] void Fail(const std::string& message)
{
    throw ReadError(message);
}

// A null object, a missing key and a JSON null all come back as nullptr, so the callers have one
// case for "not given". That is why "bones": null reads the same as no bones at all, and why a
// lookup on a missing parent object needs no check of its own.
json_object* Member(json_object* object, const char* key)
{
    json_object* value = nullptr;
    if (!object || !json_object_object_get_ex(object, key, &value) || json_object_is_type(value, json_type_null))
        return nullptr;
    return value;
}

// The type is tested first because json_object_get_double would also convert texts and booleans:
// "12" in quotes is refused here rather than read as 12. A null value, such as a null array
// element, fails the same test.
double ToNumber(json_object* value, const char* what)
{
    if (!json_object_is_type(value, json_type_double) && !json_object_is_type(value, json_type_int))
        Fail(std::string("Expected a number for ") + what);
    const double number = json_object_get_double(value);
    // A numeral too large for a double, such as 1e999, can come out as infinity. Stopping it here
    // keeps infinities and NaN out of the range comparisons that follow, which a NaN would slip
    // through.
    if (!std::isfinite(number))
        Fail(std::string("Invalid number for ") + what);
    return number;
}

// For array elements, which have no key of their own; Float does the same for object members.
float ToFloat(json_object* value, const char* what)
{
    const double number = ToNumber(value, what);
    // The largest float is about 3.4e38, and converting a double beyond it is undefined in C++.
    // The limit sits a little below, so 1e39 is refused before the cast.
    if (std::fabs(number) > 3.0e38)
        Fail(std::string("Number out of range for ") + what);
    return static_cast<float>(number);
}

// The fallback is returned as it stands, without a range check. A member that is present but of
// the wrong type is an error and does not fall back.
float Float(json_object* object, const char* key, float fallback)
{
    json_object* value = Member(object, key);
    if (!value)
        return fallback;
    const double number = ToNumber(value, key);
    if (std::fabs(number) > 3.0e38)
        Fail(std::string("Number out of range for ") + key);
    return static_cast<float>(number);
}

// Works through a double, which holds every 32-bit integer exactly. 3.0 is accepted as 3, while
// 3.5 is refused, and so is 3000000000, since high can be at most INT32_MAX. With low above high,
// as in 0 to -1 for an index into an empty list, no number passes.
int32_t ToInt(json_object* value, const char* what, int32_t low, int32_t high)
{
    const double number = ToNumber(value, what);
    if (number != std::floor(number) || number < low || number > high)
        Fail(std::string("Invalid integer for ") + what);
    return static_cast<int32_t>(number);
}

// The bounds apply to a value in the text, not to the fallback, so a caller has to pass a fallback
// that already lies in its own range.
int32_t Int(json_object* object, const char* key, int32_t fallback, int32_t low = INT32_MIN, int32_t high = INT32_MAX)
{
    json_object* value = Member(object, key);
    return value ? ToInt(value, key, low, high) : fallback;
}

// The returned pointer belongs to the JSON tree and is good only while the tree lives, so whatever
// is kept must be copied. Callers pass nullptr as the fallback where they have to tell a missing
// text from an empty one.
const char* String(json_object* object, const char* key, const char* fallback)
{
    json_object* value = Member(object, key);
    if (!value)
        return fallback;
    if (!json_object_is_type(value, json_type_string))
        Fail(std::string("Expected a text for ") + key);
    return json_object_get_string(value);
}

// Only true and false pass; 0 and 1 are refused, unlike with json-c's own conversion.
bool Bool(json_object* object, const char* key, bool fallback)
{
    json_object* value = Member(object, key);
    if (!value)
        return fallback;
    if (!json_object_is_type(value, json_type_boolean))
        Fail(std::string("Expected true or false for ") + key);
    return json_object_get_boolean(value) != 0;
}

// The position of text in names, as a mode; unknown names are refused.
template <size_t N>
int32_t Mode(json_object* object, const char* key, const char* const (&names)[N], const char* fallback)
{
    // The fallback goes through the same search as a given text, so it must itself be one of the
    // names. The result is a position: with the bone modes, "noScale" gives 3. Reordering a table
    // therefore changes the numbers that are stored.
    const char* text = String(object, key, fallback);
    for (size_t i = 0; i < N; i++)
        if (strcmp(names[i], text) == 0)
            return static_cast<int32_t>(i);
    Fail(std::string("Unknown ") + key + ": " + text);
}

// A missing array stays nullptr, which Length counts as 0, so the usual loop over the elements
// simply does not run.
json_object* Array(json_object* object, const char* key)
{
    json_object* value = Member(object, key);
    if (value && !json_object_is_type(value, json_type_array))
        Fail(std::string("Expected an array for ") + key);
    return value;
}

// Missing is allowed and gives nullptr; the caller decides whether that is an error. A value of
// another type is refused.
json_object* Object(json_object* object, const char* key)
{
    json_object* value = Member(object, key);
    if (value && !json_object_is_type(value, json_type_object))
        Fail(std::string("Expected an object for ") + key);
    return value;
}

// For arrays of objects, with i below Length(array). A null element is refused here, so the
// readers can take members from the result without a further test.
json_object* Element(json_object* array, size_t i, const char* what)
{
    json_object* value = json_object_array_get_idx(array, i);
    if (!value || !json_object_is_type(value, json_type_object))
        Fail(std::string("Expected an object in ") + what);
    return value;
}

// json_object_array_length needs a real array, so the null that Array gives for a missing key is
// answered here.
size_t Length(json_object* array)
{
    return array ? json_object_array_length(array) : 0;
}

// "rrggbbaa" (or "rrggbb" for a dark colour) into channels 0..1.
SkelColor Color(const char* text, bool alpha, const char* what)
{
    // The exact length is settled before any character is read, which keeps text[i * 2 + k] inside
    // the text. "fff" or a leading "#" is refused.
    const size_t digits = alpha ? 8 : 6;
    if (strlen(text) != digits)
        Fail(std::string("Invalid colour for ") + what + ": " + text);
    // The fourth channel starts at 1, so a six-digit colour, which fills three channels, comes out
    // opaque.
    float channels[4] = {0, 0, 0, 1};
    for (size_t i = 0; i < digits / 2; i++) {
        int value = 0;
        for (size_t k = 0; k < 2; k++) {
            const char c = text[i * 2 + k];
            // Two digits make one byte, the high one first: "80" gives 8 * 16 + 0 = 128, and 128 /
            // 255 is about 0.502; "ff" gives 255 and so exactly 1. The -1 marks a character that
            // is no hex digit.
            const int digit = c >= '0' && c <= '9'   ? c - '0'
                              : c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                     : -1;
            if (digit < 0)
                Fail(std::string("Invalid colour for ") + what + ": " + text);
            value = value * 16 + digit;
        }
        channels[i] = static_cast<float>(value) / 255.0f;
    }
    return {channels[0], channels[1], channels[2], channels[3]};
}

// Reads one text and is then used up: Read moves the finished data out, while the name tables keep
// pointing into it. If a step throws, the half-built data goes away with the reader.
class Reader {
public:
    explicit Reader(SkelAttachmentLoader* loader) : m_loader(loader) {}
    std::unique_ptr<SkelSkeletonData> Read(json_object* root);

private:
    void ReadBones(json_object* root);
    void ReadSlots(json_object* root);
    // By name in a table, so that a text of many bones reads in linear time; the
    // first of two bones (or slots) of one name is the one found.
    SkelBoneData* FindBone(const char* name) const;
    SkelSlotData* FindSlot(const char* name) const;
    SkelBoneData* TargetBone(json_object* map, const char* what);
    void ReadConstraintData(json_object* map, SkelConstraintData* constraint, size_t index, const char* what);
    void ReadIkConstraints(json_object* root);
    void ReadTransformConstraints(json_object* root);
    void ReadPathConstraints(json_object* root);
    void ReadSkinConstraints(json_object* map, SkelSkin* skin);
    void ReadEvents(json_object* root);
    void ReadSkins(json_object* root);
    void ReadSkin(const char* name, json_object* attachments);
    std::unique_ptr<SkelAttachment> ReadAttachment(SkelSkin* skin, int32_t slotIndex, const char* key,
                                                   json_object* map);
    void ReadVertices(json_object* map, SkelVertexAttachment* attachment, int32_t vertexCount);
    void ReadMesh(json_object* map, SkelMeshAttachment* mesh);
    void ReadPath(json_object* map, SkelPathAttachment* path);
    void ReadAnimation(const char* name, json_object* map);
    void ReadBoneTimelines(json_object* bones, SkelAnimation* animation);
    void ReadSlotTimelines(json_object* slots, SkelAnimation* animation);
    void ReadEventTimeline(json_object* keys, SkelAnimation* animation);
    void ReadDrawOrderTimeline(json_object* keys, SkelAnimation* animation);
    void ReadIkTimelines(json_object* map, SkelAnimation* animation);
    void ReadTransformTimelines(json_object* map, SkelAnimation* animation);
    void ReadPathTimelines(json_object* map, SkelAnimation* animation);
    void ReadDeformTimelines(json_object* map, SkelAnimation* animation);
    std::vector<int32_t> ReadDrawOrder(json_object* offsets);

    void LinkMeshes();

    // A linked mesh met while the skins are read, kept until LinkMeshes runs. The mesh is owned by
    // its skin entry; handing that ownership over moves a unique_ptr and not the mesh, so this
    // pointer stays good.
    struct PendingLink {
        SkelMeshAttachment* mesh;
        int32_t slotIndex;
        std::string skin; // empty: the default skin
        std::string parent;
    };

    // Borrowed: the SkelJson that starts the read owns the loader and disposes of it.
    SkelAttachmentLoader* m_loader;
    std::unique_ptr<SkelSkeletonData> m_data;
    std::vector<PendingLink> m_links;
    // The keys are views into the names held by the bones themselves, so a name must not change
    // once it is entered. Bones are allocated one by one, so growth of the vector in m_data moves
    // neither them nor their names. The slot table works the same way.
    std::unordered_map<std::string_view, SkelBoneData*> m_bones;
    std::unordered_map<std::string_view, SkelSlotData*> m_slots;
};

template <typename T>
T* FindIn(const std::unordered_map<std::string_view, T*>& table, const char* name)
{
    // A string_view must not be built from a null pointer, so a null name is answered as "not
    // found" before the lookup.
    if (!name)
        return nullptr;
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second;
}

// While ReadBones runs, the table holds just the bones already finished, and the check on parents
// rests on that. After it, all names are present.
SkelBoneData* Reader::FindBone(const char* name) const
{
    return FindIn(m_bones, name);
}

SkelSlotData* Reader::FindSlot(const char* name) const
{
    return FindIn(m_slots, name);
}

// Key times: numbers from 0 up, never falling.
float KeyTime(json_object* key, const std::vector<float>& times)
{
    // A key without "time" is at 0, so it passes as the first key or after other keys at 0, and
    // fails once a later time has been read.
    const float time = Float(key, "time", 0.0f);
    // Equal times pass: 0, 0.5, 0.5 is accepted, but 0.4 after 0.5 is not. The caller appends the
    // result to times before it reads the next key, which is what makes times.back() the previous
    // key.
    if (time < 0 || (!times.empty() && time < times.back()))
        Fail("Key times must not fall");
    return time;
}

// "curve" has three forms: missing or "linear" leaves the curve as constructed, "stepped" changes
// the kind, and a number is the first of four Bezier values whose others are in c2, c3 and c4.
SkelCurve ReadCurve(json_object* key)
{
    SkelCurve curve;
    json_object* value = Member(key, "curve");
    if (!value)
        return curve;
    if (json_object_is_type(value, json_type_string)) {
        const char* kind = json_object_get_string(value);
        if (strcmp(kind, "stepped") == 0)
            curve.kind = SkelCurve::kStepped;
        else if (strcmp(kind, "linear") != 0)
            Fail(std::string("Unknown curve: ") + kind);
        return curve;
    }
    curve.kind = SkelCurve::kBezier;
    // The x of both control points is held to 0..1. Within that range the curve's x does not turn
    // back, so one time has one value. The y values are not clamped and may overshoot: c4 = 1.3 is
    // kept.
    curve.cx1 = std::clamp(static_cast<float>(ToNumber(value, "curve")), 0.0f, 1.0f);
    // With c2, c3 and c4 missing, the values are 0, 1 and 1, so "curve": 0.25 alone gives the
    // control points (0.25, 0) and (1, 1).
    curve.cy1 = Float(key, "c2", 0.0f);
    curve.cx2 = std::clamp(Float(key, "c3", 1.0f), 0.0f, 1.0f);
    curve.cy2 = Float(key, "c4", 1.0f);
    return curve;
}

// Hands over the finished data or throws ReadError; there is no partial result. The section
// readers below depend on one another's results, so their order is fixed.
std::unique_ptr<SkelSkeletonData> Reader::Read(json_object* root)
{
    if (!json_object_is_type(root, json_type_object))
        Fail("Skeleton text is not a JSON object");
    // A missing "skeleton" gives nullptr here. The lookups below then find no version, and the
    // text is refused with that message.
    json_object* skeleton = Object(root, "skeleton");
    // Exported files name the generation "spine"; older hand-made ones "version".
    const char* version = String(skeleton, "spine", nullptr);
    if (!version)
        version = String(skeleton, "version", nullptr);
    if (!version)
        Fail(std::string("Skeleton has no version; this reader reads generation ") + kGeneration);
    // After the prefix must come the end or a dot, so "3.8" and "3.8.99" pass while "3.80" and
    // "3.7.94" do not. version[n] is read only when the first n characters matched, so it is at
    // worst the closing zero.
    const size_t n = strlen(kGeneration);
    if (strncmp(version, kGeneration, n) != 0 || (version[n] != '\0' && version[n] != '.'))
        Fail(std::string("Skeleton version ") + version + " is not supported; this reader reads generation " +
             kGeneration);
    m_data = std::make_unique<SkelSkeletonData>();
    m_data->width = Float(skeleton, "width", 0.0f);
    m_data->height = Float(skeleton, "height", 0.0f);
    // Bones come first, because slots, constraints and weighted vertices refer to them by name or
    // index.
    ReadBones(root);
    // Every pose starts from the first bone, the root.
    if (m_data->bones.empty())
        Fail("Skeleton has no root bone");
    // Slots must be in the table before the path constraints, whose targets are slots, and before
    // the skins, which are keyed by slot name.
    ReadSlots(root);
    // The three constraint lists are read before the skins, since a skin of the array form names
    // constraints that must already exist.
    ReadIkConstraints(root);
    ReadTransformConstraints(root);
    ReadPathConstraints(root);
    ReadEvents(root);
    ReadSkins(root);
    // Has to come after all skins, because a parent mesh may be in a later one, and before the
    // animations, because ReadDeformTimelines measures each key against the vertices that are
    // filled in here.
    LinkMeshes();
    if (json_object* animations = Object(root, "animations")) {
        // The macro itself declares name and map. A JSON null arrives as a null map, which the
        // check below refuses.
        json_object_object_foreach(animations, name, map)
        {
            if (!map || !json_object_is_type(map, json_type_object))
                Fail(std::string("Expected an object for animation ") + name);
            ReadAnimation(name, map);
        }
    }
    // The move is written out because m_data is a member, and a return statement moves on its own
    // only from local variables.
    return std::move(m_data);
}

void Reader::ReadBones(json_object* root)
{
    json_object* bones = Array(root, "bones");
    for (size_t i = 0; i < Length(bones); i++) {
        json_object* map = Element(bones, i, "bones");
        auto bone = std::make_unique<SkelBoneData>();
        // The index is the bone's position in m_data->bones. Weighted vertices and bone timelines
        // refer to bones by this number, so the vector must keep the order of the text.
        bone->index = static_cast<int32_t>(i);
        bone->name = String(map, "name", "");
        // A bone without "parent" keeps the parent it was constructed with. A parent that stands
        // later in the text, or the bone's own name, is not in the table yet and is refused.
        if (const char* parent = String(map, "parent", nullptr)) {
            // Parents come first, so a bone can never be its own ancestor.
            bone->parent = FindBone(parent);
            if (!bone->parent)
                Fail(std::string("Parent bone not found: ") + parent);
        }
        // The position in this table is what gets stored as transformMode, so entries may not be
        // reordered on their own.
        static const char* const kModes[] = {"normal", "onlyTranslation", "noRotationOrReflection", "noScale",
                                             "noScaleOrReflection"};
        bone->transformMode = Mode(map, "transform", kModes, "normal");
        bone->length = Float(map, "length", 0.0f);
        bone->x = Float(map, "x", 0.0f);
        bone->y = Float(map, "y", 0.0f);
        bone->rotation = Float(map, "rotation", 0.0f);
        // Scale defaults to 1 and the other numbers to 0, so a bone given by name alone neither
        // moves, turns nor resizes anything.
        bone->scaleX = Float(map, "scaleX", 1.0f);
        bone->scaleY = Float(map, "scaleY", 1.0f);
        bone->shearX = Float(map, "shearX", 0.0f);
        bone->shearY = Float(map, "shearY", 0.0f);
        // Entered after the bone is filled in and before it is moved away, since bone is empty
        // after the move. emplace leaves an existing entry alone, which is how the first of two
        // equal names wins.
        m_bones.emplace(bone->name, bone.get());
        m_data->bones.push_back(std::move(bone));
    }
}

void Reader::ReadSlots(json_object* root)
{
    static const char* const kBlends[] = {"normal", "additive", "multiply", "screen"};
    json_object* slots = Array(root, "slots");
    for (size_t i = 0; i < Length(slots); i++) {
        json_object* map = Element(slots, i, "slots");
        auto slot = std::make_unique<SkelSlotData>();
        // Position in m_data->slots; skin entries, slot timelines and draw orders all carry this
        // number.
        slot->index = static_cast<int32_t>(i);
        slot->name = String(map, "name", "");
        const char* bone = String(map, "bone", "");
        slot->bone = FindBone(bone);
        if (!slot->bone)
            Fail(std::string("Slot bone not found: ") + bone);
        if (const char* color = String(map, "color", nullptr))
            slot->color = Color(color, true, "slot color");
        // A dark colour has six digits and no alpha. The flag records that one was given, because
        // a given "000000" could not be told from none by its value.
        if (const char* dark = String(map, "dark", nullptr)) {
            slot->darkColor = Color(dark, false, "slot dark color");
            slot->hasDarkColor = true;
        }
        // The flag separates a slot with no setup attachment from one whose attachment name is an
        // empty text.
        if (const char* attachment = String(map, "attachment", nullptr)) {
            slot->attachmentName = attachment;
            slot->hasAttachmentName = true;
        }
        const char* blend = String(map, "blend", "normal");
        // The same search as in Mode: the position found is the stored number, so "multiply"
        // becomes 2.
        const auto found = std::find_if(std::begin(kBlends), std::end(kBlends),
                                        [&](const char* name) { return strcmp(name, blend) == 0; });
        if (found == std::end(kBlends))
            Fail(std::string("Unknown blend mode: ") + blend);
        slot->blendMode = static_cast<int32_t>(found - std::begin(kBlends));
        m_slots.emplace(slot->name, slot.get());
        m_data->slots.push_back(std::move(slot));
    }
}

// Name, order, skin and the bones moved, each named bone found.
void Reader::ReadConstraintData(json_object* map, SkelConstraintData* constraint, size_t index, const char* what)
{
    // The index counts within the constraint's own list: the first IK and the first path
    // constraint both have 0. The constraint timelines store this number.
    constraint->index = static_cast<int32_t>(index);
    constraint->name = String(map, "name", "");
    constraint->order = Int(map, "order", 0);
    constraint->skinRequired = Bool(map, "skin", false);
    json_object* bones = Array(map, "bones");
    for (size_t i = 0; i < Length(bones); i++) {
        // The elements are plain texts, so Element, which demands objects, cannot be used here.
        json_object* name = json_object_array_get_idx(bones, i);
        if (!name || !json_object_is_type(name, json_type_string))
            Fail(std::string("Expected a bone name in ") + what + " constraint " + constraint->name);
        SkelBoneData* bone = FindBone(json_object_get_string(name));
        if (!bone)
            Fail(std::string(what) + " constraint bone not found: " + json_object_get_string(name));
        // The bones are kept in the order of the text. ReadIkConstraints relies on that when it
        // takes the first as the parent and the second as the child.
        constraint->bones.push_back(bone);
    }
}

// Shared by the IK and transform constraints. Path constraints look up a slot instead and do not
// come through here.
SkelBoneData* Reader::TargetBone(json_object* map, const char* what)
{
    const char* name = String(map, "target", "");
    SkelBoneData* bone = FindBone(name);
    if (!bone)
        Fail(std::string(what) + " constraint target bone not found: " + name);
    return bone;
}

void Reader::ReadIkConstraints(json_object* root)
{
    json_object* list = Array(root, "ik");
    for (size_t i = 0; i < Length(list); i++) {
        json_object* map = Element(list, i, "ik");
        auto constraint = std::make_unique<SkelIkConstraintData>();
        ReadConstraintData(map, constraint.get(), i, "IK");
        // One bone, or a parent and its own child.
        const size_t count = constraint->bones.size();
        if (count < 1 || count > 2)
            Fail("IK constraint " + constraint->name + " needs one or two bones");
        if (count == 2 && constraint->bones[1]->parent != constraint->bones[0])
            Fail("IK constraint " + constraint->name + ": the second bone is not a child of the first");
        constraint->target = TargetBone(map, "IK");
        constraint->mix = Float(map, "mix", 1.0f);
        // The flag is stored as a sign: true or missing gives 1, false gives -1. ReadIkTimelines
        // uses the same form for its keys.
        constraint->bendDirection = Bool(map, "bendPositive", true) ? 1 : -1;
        constraint->compress = Bool(map, "compress", false);
        constraint->stretch = Bool(map, "stretch", false);
        constraint->uniform = Bool(map, "uniform", false);
        m_data->ikConstraints.push_back(std::move(constraint));
    }
}

void Reader::ReadTransformConstraints(json_object* root)
{
    json_object* list = Array(root, "transform");
    for (size_t i = 0; i < Length(list); i++) {
        json_object* map = Element(list, i, "transform");
        auto constraint = std::make_unique<SkelTransformConstraintData>();
        ReadConstraintData(map, constraint.get(), i, "Transform");
        constraint->target = TargetBone(map, "Transform");
        constraint->local = Bool(map, "local", false);
        constraint->relative = Bool(map, "relative", false);
        // The offsets default to 0, for scale as well, unlike the setup scale of a bone, which
        // defaults to 1. The four mixes default to 1.
        constraint->offsetRotation = Float(map, "rotation", 0.0f);
        constraint->offsetX = Float(map, "x", 0.0f);
        constraint->offsetY = Float(map, "y", 0.0f);
        constraint->offsetScaleX = Float(map, "scaleX", 0.0f);
        constraint->offsetScaleY = Float(map, "scaleY", 0.0f);
        constraint->offsetShearY = Float(map, "shearY", 0.0f);
        constraint->rotateMix = Float(map, "rotateMix", 1.0f);
        constraint->translateMix = Float(map, "translateMix", 1.0f);
        constraint->scaleMix = Float(map, "scaleMix", 1.0f);
        constraint->shearMix = Float(map, "shearMix", 1.0f);
        m_data->transformConstraints.push_back(std::move(constraint));
    }
}

void Reader::ReadPathConstraints(json_object* root)
{
    // Each mode is stored as its position, so the same word can have different numbers: "percent"
    // is 1 as a position mode and 2 as a spacing mode.
    static const char* const kPositionModes[] = {"fixed", "percent"};
    static const char* const kSpacingModes[] = {"length", "fixed", "percent"};
    static const char* const kRotateModes[] = {"tangent", "chain", "chainScale"};
    json_object* list = Array(root, "path");
    for (size_t i = 0; i < Length(list); i++) {
        json_object* map = Element(list, i, "path");
        auto constraint = std::make_unique<SkelPathConstraintData>();
        ReadConstraintData(map, constraint.get(), i, "Path");
        const char* target = String(map, "target", "");
        // The target is a slot, not a bone, which is why the slots must have been read by now.
        constraint->target = FindSlot(target);
        if (!constraint->target)
            Fail(std::string("Path constraint target slot not found: ") + target);
        constraint->positionMode = Mode(map, "positionMode", kPositionModes, "percent");
        constraint->spacingMode = Mode(map, "spacingMode", kSpacingModes, "length");
        constraint->rotateMode = Mode(map, "rotateMode", kRotateModes, "tangent");
        constraint->offsetRotation = Float(map, "rotation", 0.0f);
        constraint->position = Float(map, "position", 0.0f);
        constraint->spacing = Float(map, "spacing", 0.0f);
        constraint->rotateMix = Float(map, "rotateMix", 1.0f);
        constraint->translateMix = Float(map, "translateMix", 1.0f);
        m_data->pathConstraints.push_back(std::move(constraint));
    }
}

// The constraints a skin of the array form brings, by name.
void Reader::ReadSkinConstraints(json_object* map, SkelSkin* skin)
{
    // One body for the three lists. find is the lookup for the kind of constraint and out the
    // skin's list for it; the found pointers refer to constraints owned by m_data, so the skin
    // does not own them.
    const auto names = [&](const char* key, auto find, auto* out) {
        json_object* list = Array(map, key);
        for (size_t i = 0; i < Length(list); i++) {
            json_object* name = json_object_array_get_idx(list, i);
            if (!name || !json_object_is_type(name, json_type_string))
                Fail(std::string("Expected a name in skin ") + key);
            const auto* found = find(m_data.get(), json_object_get_string(name));
            if (!found)
                Fail(std::string("Skin ") + key + " constraint not found: " + json_object_get_string(name));
            out->push_back(found);
        }
    };
    // These keys hold arrays of names here, though the same keys at the top of the text hold
    // arrays of constraint objects.
    names("ik", SkelData_FindIkConstraint, &skin->ikConstraints);
    names("transform", SkelData_FindTransformConstraint, &skin->transformConstraints);
    names("path", SkelData_FindPathConstraint, &skin->pathConstraints);
}

void Reader::ReadEvents(json_object* root)
{
    json_object* events = Object(root, "events");
    // Without events the list stays empty, and any event key in an animation then fails in
    // ReadEventTimeline.
    if (!events)
        return;
    json_object_object_foreach(events, name, map)
    {
        if (!map || !json_object_is_type(map, json_type_object))
            Fail(std::string("Expected an object for event ") + name);
        auto event = std::make_unique<SkelEventData>();
        event->name = name;
        // These three are the event's defaults. A key in an animation that leaves out "int" or
        // "float" takes the number from here.
        event->intValue = Int(map, "int", 0);
        event->floatValue = Float(map, "float", 0.0f);
        event->stringValue = String(map, "string", "");
        m_data->events.push_back(std::move(event));
    }
}

void Reader::ReadSkins(json_object* root)
{
    json_object* skins = Member(root, "skins");
    if (!skins)
        return;
    // The array form carries name, attachments and constraint names per skin. In the object form
    // the key is the name and the value is the attachments, so there is no place for constraints.
    if (json_object_is_type(skins, json_type_array)) {
        for (size_t i = 0; i < Length(skins); i++) {
            json_object* skin = Element(skins, i, "skins");
            ReadSkin(String(skin, "name", ""), Object(skin, "attachments"));
            // ReadSkin appends its skin even when there are no attachments, so back() is the skin
            // just read.
            ReadSkinConstraints(skin, m_data->skins.back().get());
        }
    } else if (json_object_is_type(skins, json_type_object)) {
        json_object_object_foreach(skins, name, attachments)
        {
            // A null value is let through and gives a skin without entries; any other value that
            // is not an object is refused.
            if (attachments && !json_object_is_type(attachments, json_type_object))
                Fail(std::string("Expected an object for skin ") + name);
            ReadSkin(name, attachments);
        }
    } else {
        Fail("Expected an array or object for skins");
    }
}

void Reader::ReadSkin(const char* name, json_object* attachments)
{
    // The skin joins the list before its attachments are read, so m_data owns it if one of them
    // fails, and ReadAttachment can pass its lasting address to the loader.
    m_data->skins.push_back(std::make_unique<SkelSkin>());
    SkelSkin* skin = m_data->skins.back().get();
    skin->name = name;
    // The first skin named "default" is taken; a second one of that name stays an ordinary skin in
    // the list. Linked meshes that name no skin look in this one.
    if (!m_data->defaultSkin && skin->name == "default")
        m_data->defaultSkin = skin;
    if (!attachments)
        return;
    json_object_object_foreach(attachments, slotName, slotMap)
    {
        // A slot name that is not in the table is an error, even when its attachment map is empty.
        const SkelSlotData* slot = FindSlot(slotName);
        if (!slot)
            Fail(std::string("Skin slot not found: ") + slotName);
        if (!slotMap || !json_object_is_type(slotMap, json_type_object))
            Fail(std::string("Expected an object for skin slot ") + slotName);
        json_object_object_foreach(slotMap, key, map)
        {
            if (!map || !json_object_is_type(map, json_type_object))
                Fail(std::string("Expected an object for attachment ") + key);
            // The entry keeps the key from the skin. The attachment's own name may differ, as
            // "name" in the map replaces the key.
            skin->entries.push_back({slot->index, key, ReadAttachment(skin, slot->index, key, map)});
        }
    }
}

std::unique_ptr<SkelAttachment> Reader::ReadAttachment(SkelSkin* skin, int32_t slotIndex, const char* key,
                                                       json_object* map)
{
    static const char* const kTypes[] = {"region", "boundingbox", "mesh", "linkedmesh", "path", "point", "clipping"};
    // The names fall back in a chain: without "name" the key is used, and without "path" that
    // name. A map of key "head" with neither asks the loader for path "head".
    const char* name = String(map, "name", key);
    const char* typeName = String(map, "type", "region");
    const auto found = std::find_if(std::begin(kTypes), std::end(kTypes),
                                    [&](const char* type) { return strcmp(type, typeName) == 0; });
    if (found == std::end(kTypes))
        Fail(std::string("Unknown attachment type: ") + typeName);
    // The position in kTypes is used directly as the attachment type, for the loader and for the
    // switch below, so the table must stay in step with the kSkelAttachment constants.
    const auto type = static_cast<int32_t>(found - std::begin(kTypes));
    const char* path = String(map, "path", name);
    std::unique_ptr<SkelAttachment> attachment(
        SkelAttachmentLoader_CreateAttachment(m_loader, skin, type, name, path));
    // On failure the loader gives no attachment and its own error text becomes the message of this
    // read. The casts below rest on the loader having made the class that belongs to the type
    // asked for.
    if (!attachment)
        Fail(m_loader->error);
    switch (type) {
    case kSkelAttachmentRegion: {
        auto* region = static_cast<SkelRegionAttachment*>(attachment.get());
        region->x = Float(map, "x", 0.0f);
        region->y = Float(map, "y", 0.0f);
        region->scaleX = Float(map, "scaleX", 1.0f);
        region->scaleY = Float(map, "scaleY", 1.0f);
        region->rotation = Float(map, "rotation", 0.0f);
        // Width and height fall back to 32 here, and likewise for meshes and linked meshes.
        region->width = Float(map, "width", 32.0f);
        region->height = Float(map, "height", 32.0f);
        if (const char* color = String(map, "color", nullptr))
            region->color = Color(color, true, "attachment color");
        // Called last, once position, scale, rotation and size are all in place; a field set after
        // this call would not be taken into account by it.
        SkelRegionAttachment_UpdateOffset(region);
        break;
    }
    case kSkelAttachmentMesh:
        ReadMesh(map, static_cast<SkelMeshAttachment*>(attachment.get()));
        break;
    // Reads what a linked mesh has of its own: colour, size and the deform flag. The vertices, uvs
    // and triangles are copied from the parent by LinkMeshes, since the parent may not have been
    // read yet.
    case kSkelAttachmentLinkedMesh: {
        auto* mesh = static_cast<SkelMeshAttachment*>(attachment.get());
        if (const char* color = String(map, "color", nullptr))
            mesh->color = Color(color, true, "mesh color");
        mesh->width = Float(map, "width", 32.0f);
        mesh->height = Float(map, "height", 32.0f);
        mesh->inheritDeform = Bool(map, "deform", true);
        const char* parent = String(map, "parent", nullptr);
        if (!parent)
            Fail(std::string("Linked mesh without a parent: ") + name);
        // An empty skin text, given or by default, stands for the default skin. The parent's name
        // is copied; the slot is the linked mesh's own, so the parent must be under the same slot
        // index.
        m_links.push_back({mesh, slotIndex, String(map, "skin", ""), parent});
        break;
    }
    case kSkelAttachmentBoundingBox:
        // The cap of 65536 vertices keeps the doubled count in ReadVertices far inside 32 bits.
        ReadVertices(map, static_cast<SkelVertexAttachment*>(attachment.get()),
                     Int(map, "vertexCount", 0, 0, kMaxMeshVertices));
        break;
    case kSkelAttachmentPath:
        ReadPath(map, static_cast<SkelPathAttachment*>(attachment.get()));
        break;
    case kSkelAttachmentClipping: {
        auto* clipping = static_cast<SkelClippingAttachment*>(attachment.get());
        // The end slot is optional, but when one is named it must exist.
        if (const char* end = String(map, "end", nullptr)) {
            clipping->endSlot = FindSlot(end);
            if (!clipping->endSlot)
                Fail(std::string("Clipping end slot not found: ") + end);
        }
        ReadVertices(map, clipping, Int(map, "vertexCount", 0, 0, kMaxMeshVertices));
        break;
    }
    // A point reaches this branch: its x, y and other members are not read from the map here.
    default:
        break;
    }
    return attachment;
}

// Unweighted: exactly vertexCount x, y pairs. Weighted: per vertex a bone count,
// then per bone its index, x, y and weight, using the whole array.
void Reader::ReadVertices(json_object* map, SkelVertexAttachment* attachment, int32_t vertexCount)
{
    json_object* vertices = Array(map, "vertices");
    const size_t length = Length(vertices);
    // Two coordinates per vertex after posing, however many bones move it, so a weighted vertex
    // counts as 2 here too.
    attachment->worldVerticesLength = vertexCount * 2;
    auto number = [&](size_t i) { return static_cast<float>(ToNumber(json_object_array_get_idx(vertices, i), "vertices")); };
    // The length alone tells the two forms apart. Four vertices with 8 numbers are unweighted;
    // four with one bone each need 4 * 5 = 20 and go on below. Returning here leaves bones empty,
    // and ReadDeformTimelines takes that as the sign of an unweighted attachment.
    if (length == static_cast<size_t>(vertexCount) * 2) {
        for (size_t i = 0; i < length; i++)
            attachment->vertices.push_back(number(i));
        return;
    }
    const auto boneCount = static_cast<int32_t>(m_data->bones.size());
    size_t i = 0;
    for (int32_t v = 0; v < vertexCount; v++) {
        if (i >= length)
            Fail("Too few weighted vertices");
        // A count above the number of bones in the skeleton is refused. The index steps past the
        // count at once, so i stands on the first group of four.
        const int32_t count = ToInt(json_object_array_get_idx(vertices, i++), "vertex bone count", 0, boneCount);
        // i is at most length here, so the subtraction cannot wrap. It is checked once for the
        // whole vertex: with a count of 2, eight more numbers must remain.
        if (length - i < static_cast<size_t>(count) * 4)
            Fail("Too few weighted vertices");
        // bones holds, per vertex, the count and then that many indices, while vertices holds x, y
        // and weight per bone. A vertex with two bones takes 9 numbers of the text and adds 3 to
        // bones and 6 to vertices.
        attachment->bones.push_back(count);
        for (int32_t b = 0; b < count; b++, i += 4) {
            attachment->bones.push_back(
                ToInt(json_object_array_get_idx(vertices, i), "vertex bone index", 0, boneCount - 1));
            attachment->vertices.push_back(number(i + 1));
            attachment->vertices.push_back(number(i + 2));
            attachment->vertices.push_back(number(i + 3));
        }
    }
    // Numbers left over mean the array belongs to another vertex count, so they are refused rather
    // than dropped. This also stops a non-empty array given for zero vertices.
    if (i != length)
        Fail("Weighted vertices do not match the vertex count");
}

void Reader::ReadMesh(json_object* map, SkelMeshAttachment* mesh)
{
    if (const char* color = String(map, "color", nullptr))
        mesh->color = Color(color, true, "mesh color");
    mesh->width = Float(map, "width", 32.0f);
    mesh->height = Float(map, "height", 32.0f);
    json_object* uvs = Array(map, "uvs");
    const size_t uvCount = Length(uvs);
    // The uvs come in pairs and settle the number of vertices. At the cap the highest index is
    // 65535, the largest that the 16-bit triangle indices can hold.
    if (uvCount % 2 != 0 || uvCount / 2 > static_cast<size_t>(kMaxMeshVertices))
        Fail("Invalid mesh uvs");
    for (size_t i = 0; i < uvCount; i++)
        mesh->regionUVs.push_back(static_cast<float>(ToNumber(json_object_array_get_idx(uvs, i), "uvs")));
    // A mesh takes its vertex count from the uvs; a "vertexCount" member is not read. The vertices
    // must fit this count in one of the two forms.
    const auto vertexCount = static_cast<int32_t>(uvCount / 2);
    ReadVertices(map, mesh, vertexCount);
    json_object* triangles = Array(map, "triangles");
    if (Length(triangles) % 3 != 0)
        Fail("Mesh triangle indices are not a multiple of 3");
    // Each index must be below vertexCount, so the narrowing cast loses nothing. For a mesh
    // without uvs the upper bound is -1 and any triangle is refused.
    for (size_t i = 0; i < Length(triangles); i++)
        mesh->triangles.push_back(static_cast<uint16_t>(
            ToInt(json_object_array_get_idx(triangles, i), "triangles", 0, vertexCount - 1)));
    // The text counts the hull in vertices and the mesh stores it in coordinates: a hull of 4
    // becomes 8.
    mesh->hullLength = Int(map, "hull", 0, 0, vertexCount) * 2;
    // Needs regionUVs filled, so it comes after the uvs have been read. Linked meshes get the same
    // call in LinkMeshes.
    SkelMeshAttachment_UpdateUVs(mesh);
}

// Anchors with their two controls: three vertices each, two anchors at least
// when open, and the distance to the end of each curve. An empty path guides
// nothing.
void Reader::ReadPath(json_object* map, SkelPathAttachment* path)
{
    path->closed = Bool(map, "closed", false);
    path->constantSpeed = Bool(map, "constantSpeed", true);
    const int32_t vertexCount = Int(map, "vertexCount", 0, 0, kMaxMeshVertices);
    // A closed path may have a single anchor, so 3 vertices are enough; an open one needs 6. Zero
    // vertices pass in both cases, while 3 on an open path or 7 on any path are refused.
    if (vertexCount % 3 != 0 || (vertexCount > 0 && vertexCount < (path->closed ? 3 : 6)))
        Fail("Invalid path vertex count: " + std::to_string(vertexCount));
    ReadVertices(map, path, vertexCount);
    json_object* lengths = Array(map, "lengths");
    // One length per anchor, for open and closed paths alike: 12 vertices make 4 anchors and need
    // 4 lengths. An empty path needs none.
    if (Length(lengths) != static_cast<size_t>(vertexCount / 3))
        Fail("Path lengths do not match the vertex count");
    for (size_t i = 0; i < Length(lengths); i++) {
        const double length = ToNumber(json_object_array_get_idx(lengths, i), "lengths");
        // The upper limit plays the same part as in Float: the value must fit a float before the
        // cast.
        if (length < 0 || length > 3.0e38)
            Fail("Invalid path length");
        path->lengths.push_back(static_cast<float>(length));
    }
}

// Linked meshes take their parent mesh's vertices once every skin is read. A
// parent that is itself linked must come earlier in the file.
void Reader::LinkMeshes()
{
    for (size_t i = 0; i < m_links.size(); i++) {
        const PendingLink& link = m_links[i];
        // defaultSkin stays null when no skin is called "default", so that case is caught by the
        // null test just as an unknown name is.
        const SkelSkin* skin =
            link.skin.empty() ? m_data->defaultSkin : SkelData_FindSkin(m_data.get(), link.skin.c_str());
        if (!skin)
            Fail("Linked mesh skin not found: " + link.skin);
        const SkelAttachment* found = SkelSkin_GetAttachment(skin, link.slotIndex, link.parent.c_str());
        // The type must be settled before the cast to a mesh. Comparing with link.mesh stops a
        // mesh from being its own parent.
        if (!found || found->type != kSkelAttachmentMesh || found == link.mesh)
            Fail("Linked mesh parent not found: " + link.parent);
        const auto* parent = static_cast<const SkelMeshAttachment*>(found);
        // Links are worked off in the order they were read, so a parent found among the later ones
        // has no vertices to copy yet. This also refuses circles: if A links to B and B to A,
        // whichever comes first finds its parent still waiting.
        const bool waiting = std::any_of(m_links.begin() + static_cast<ptrdiff_t>(i) + 1, m_links.end(),
                                         [&](const PendingLink& later) { return later.mesh == parent; });
        if (waiting)
            Fail("Linked mesh parent is linked later: " + link.parent);
        SkelMeshAttachment* mesh = link.mesh;
        // Chains are flattened: if C links to B and B to A, B is done first and has A as its
        // parentMesh, so C gets A as well and not B.
        mesh->parentMesh = parent->parentMesh ? parent->parentMesh : parent;
        // The arrays are copied, so the linked mesh owns its geometry and keeps only parentMesh as
        // a pointer into another attachment.
        mesh->bones = parent->bones;
        mesh->vertices = parent->vertices;
        mesh->worldVerticesLength = parent->worldVerticesLength;
        mesh->regionUVs = parent->regionUVs;
        mesh->triangles = parent->triangles;
        mesh->hullLength = parent->hullLength;
        // The uvs are worked out for each linked mesh itself rather than copied, after its
        // regionUVs are in place.
        SkelMeshAttachment_UpdateUVs(mesh);
    }
    m_links.clear();
}

void Reader::ReadAnimation(const char* name, json_object* map)
{
    auto animation = std::make_unique<SkelAnimation>();
    animation->name = name;
    // Each of these readers takes a null object or array as "no such timelines", so an animation
    // may leave out any of the sections.
    ReadBoneTimelines(Object(map, "bones"), animation.get());
    ReadSlotTimelines(Object(map, "slots"), animation.get());
    ReadIkTimelines(Object(map, "ik"), animation.get());
    ReadTransformTimelines(Object(map, "transform"), animation.get());
    ReadPathTimelines(Object(map, "paths"), animation.get());
    ReadDeformTimelines(Object(map, "deform"), animation.get());
    ReadEventTimeline(Array(map, "events"), animation.get());
    // Both spellings of the key are accepted; "draworder" is looked at only when "drawOrder" is
    // missing or null.
    json_object* drawOrder = Array(map, "drawOrder");
    ReadDrawOrderTimeline(drawOrder ? drawOrder : Array(map, "draworder"), animation.get());
    // The duration is the latest key over all timelines. The readers above add a timeline only
    // when it has at least one key, so LastTime has a key to answer with.
    for (auto& timeline : animation->timelines)
        animation->duration = std::max(animation->duration, timeline->LastTime());
    m_data->animations.push_back(std::move(animation));
}

void Reader::ReadBoneTimelines(json_object* bones, SkelAnimation* animation)
{
    static const char* const kKinds[] = {"rotate", "translate", "scale", "shear"};
    if (!bones)
        return;
    json_object_object_foreach(bones, boneName, timelines)
    {
        const SkelBoneData* bone = FindBone(boneName);
        if (!bone)
            Fail(std::string("Timeline bone not found: ") + boneName);
        if (!timelines || !json_object_is_type(timelines, json_type_object))
            Fail(std::string("Expected an object for bone timelines of ") + boneName);
        json_object_object_foreach(timelines, kindName, keys)
        {
            const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                            [&](const char* kind) { return strcmp(kind, kindName) == 0; });
            if (found == std::end(kKinds))
                Fail(std::string("Unknown bone timeline: ") + kindName);
            if (!keys || !json_object_is_type(keys, json_type_array))
                Fail(std::string("Expected an array for timeline ") + kindName);
            auto timeline = std::make_unique<SkelBoneTimeline>();
            // The position in kKinds is the stored kind, so the table must agree with kRotate,
            // kScale and the other kinds of SkelBoneTimeline.
            timeline->kind = static_cast<int32_t>(found - std::begin(kKinds));
            timeline->boneIndex = bone->index;
            // A missing x or y of a scale key means 1, unscaled; for translate and shear it means
            // 0.
            const float fallback = timeline->kind == SkelBoneTimeline::kScale ? 1.0f : 0.0f;
            for (size_t i = 0; i < Length(keys); i++) {
                json_object* key = Element(keys, i, kindName);
                // times, curves and values grow together, and readers of the timeline count on it:
                // key i has one value at i for rotate, or two at 2i and 2i + 1 for the other
                // kinds.
                timeline->times.push_back(KeyTime(key, timeline->times));
                timeline->curves.push_back(ReadCurve(key));
                if (timeline->kind == SkelBoneTimeline::kRotate) {
                    timeline->values.push_back(Float(key, "angle", 0.0f));
                } else {
                    timeline->values.push_back(Float(key, "x", fallback));
                    timeline->values.push_back(Float(key, "y", fallback));
                }
            }
            // An empty key array is accepted in the text but leaves no timeline behind.
            if (!timeline->times.empty())
                animation->timelines.push_back(std::move(timeline));
        }
    }
}

void Reader::ReadSlotTimelines(json_object* slots, SkelAnimation* animation)
{
    if (!slots)
        return;
    json_object_object_foreach(slots, slotName, timelines)
    {
        const SkelSlotData* slot = FindSlot(slotName);
        if (!slot)
            Fail(std::string("Timeline slot not found: ") + slotName);
        if (!timelines || !json_object_is_type(timelines, json_type_object))
            Fail(std::string("Expected an object for slot timelines of ") + slotName);
        json_object_object_foreach(timelines, kindName, keys)
        {
            if (!keys || !json_object_is_type(keys, json_type_array))
                Fail(std::string("Expected an array for timeline ") + kindName);
            // Held by the base type so that both kinds of timeline share the check for keys at the
            // end. It is set by then, because an unknown kind has already thrown.
            std::unique_ptr<SkelTimeline> made;
            if (strcmp(kindName, "attachment") == 0) {
                auto timeline = std::make_unique<SkelAttachmentTimeline>();
                timeline->slotIndex = slot->index;
                for (size_t i = 0; i < Length(keys); i++) {
                    json_object* key = Element(keys, i, kindName);
                    timeline->times.push_back(KeyTime(key, timeline->times));
                    const char* name = String(key, "name", nullptr);
                    // A key without a name is kept apart from one with an empty name; names gets
                    // an entry in both cases so that the three lists stay in step.
                    timeline->hasName.push_back(name != nullptr);
                    timeline->names.emplace_back(name ? name : "");
                }
                made = std::move(timeline);
            } else if (strcmp(kindName, "color") == 0 || strcmp(kindName, "twoColor") == 0) {
                auto timeline = std::make_unique<SkelColorTimeline>();
                timeline->slotIndex = slot->index;
                // Only "color" and "twoColor" get into this branch, so the first letter is enough
                // to tell them apart.
                timeline->twoColor = kindName[0] == 't';
                for (size_t i = 0; i < Length(keys); i++) {
                    json_object* key = Element(keys, i, kindName);
                    timeline->times.push_back(KeyTime(key, timeline->times));
                    timeline->curves.push_back(ReadCurve(key));
                    const SkelColor light =
                        Color(String(key, timeline->twoColor ? "light" : "color", "ffffffff"), true, kindName);
                    // A key adds 4 values, or 7 with the dark colour, whose alpha is left out. In
                    // a twoColor timeline key 2 therefore starts at 2 * 7 = 14. Missing colours
                    // read as opaque white and, for dark, as black.
                    timeline->values.insert(timeline->values.end(), {light.r, light.g, light.b, light.a});
                    if (timeline->twoColor) {
                        const SkelColor dark = Color(String(key, "dark", "000000"), false, kindName);
                        timeline->values.insert(timeline->values.end(), {dark.r, dark.g, dark.b});
                    }
                }
                made = std::move(timeline);
            } else {
                Fail(std::string("Unknown slot timeline: ") + kindName);
            }
            if (!made->times.empty())
                animation->timelines.push_back(std::move(made));
        }
    }
}

namespace {

// Unlike Array, this refuses a missing value: a timeline that is named must have its array, though
// the array may be empty.
json_object* Keys(json_object* keys, const char* what)
{
    if (!keys || !json_object_is_type(keys, json_type_array))
        Fail(std::string("Expected an array for timeline ") + what);
    return keys;
}

// The counterpart of Element for members met while walking an object, where a JSON null arrives as
// a null pointer. The name goes into the message to show which entry was wrong.
void CheckObject(json_object* value, const char* what, const char* name)
{
    if (!value || !json_object_is_type(value, json_type_object))
        Fail(std::string("Expected an object for ") + what + " " + name);
}

} // namespace

void Reader::ReadIkTimelines(json_object* map, SkelAnimation* animation)
{
    if (!map)
        return;
    json_object_object_foreach(map, name, keys)
    {
        // Found by name, but the timeline stores the index within the IK list. That works because
        // the constraints were read before any animation.
        const SkelIkConstraintData* constraint = SkelData_FindIkConstraint(m_data.get(), name);
        if (!constraint)
            Fail(std::string("Timeline IK constraint not found: ") + name);
        Keys(keys, "ik");
        auto timeline = std::make_unique<SkelIkTimeline>();
        timeline->constraintIndex = constraint->index;
        for (size_t i = 0; i < Length(keys); i++) {
            json_object* key = Element(keys, i, "ik");
            // Each key adds one entry to each of the six lists, with missing members filled by
            // defaults, so position i means the same key in all of them.
            timeline->times.push_back(KeyTime(key, timeline->times));
            timeline->curves.push_back(ReadCurve(key));
            timeline->mixes.push_back(Float(key, "mix", 1.0f));
            timeline->bendDirections.push_back(Bool(key, "bendPositive", true) ? 1 : -1);
            timeline->compresses.push_back(Bool(key, "compress", false));
            timeline->stretches.push_back(Bool(key, "stretch", false));
        }
        if (!timeline->times.empty())
            animation->timelines.push_back(std::move(timeline));
    }
}

void Reader::ReadTransformTimelines(json_object* map, SkelAnimation* animation)
{
    if (!map)
        return;
    json_object_object_foreach(map, name, keys)
    {
        const SkelTransformConstraintData* constraint = SkelData_FindTransformConstraint(m_data.get(), name);
        if (!constraint)
            Fail(std::string("Timeline transform constraint not found: ") + name);
        Keys(keys, "transform");
        auto timeline = std::make_unique<SkelTransformConstraintTimeline>();
        timeline->constraintIndex = constraint->index;
        for (size_t i = 0; i < Length(keys); i++) {
            json_object* key = Element(keys, i, "transform");
            timeline->times.push_back(KeyTime(key, timeline->times));
            timeline->curves.push_back(ReadCurve(key));
            // The order of this list is the layout of the values: key i has its rotate, translate,
            // scale and shear mix at 4i to 4i + 3. A missing mix is 1.
            for (const char* mix : {"rotateMix", "translateMix", "scaleMix", "shearMix"})
                timeline->values.push_back(Float(key, mix, 1.0f));
        }
        if (!timeline->times.empty())
            animation->timelines.push_back(std::move(timeline));
    }
}

void Reader::ReadPathTimelines(json_object* map, SkelAnimation* animation)
{
    static const char* const kKinds[] = {"position", "spacing", "mix"};
    if (!map)
        return;
    json_object_object_foreach(map, name, timelines)
    {
        const SkelPathConstraintData* constraint = SkelData_FindPathConstraint(m_data.get(), name);
        if (!constraint)
            Fail(std::string("Timeline path constraint not found: ") + name);
        CheckObject(timelines, "path timelines of", name);
        json_object_object_foreach(timelines, kindName, keys)
        {
            const auto found = std::find_if(std::begin(kKinds), std::end(kKinds),
                                            [&](const char* kind) { return strcmp(kind, kindName) == 0; });
            if (found == std::end(kKinds))
                Fail(std::string("Unknown path timeline: ") + kindName);
            Keys(keys, kindName);
            auto timeline = std::make_unique<SkelPathConstraintTimeline>();
            // The position in kKinds is the stored kind and must agree with kMix and the other
            // kinds of SkelPathConstraintTimeline.
            timeline->kind = static_cast<int32_t>(found - std::begin(kKinds));
            timeline->constraintIndex = constraint->index;
            for (size_t i = 0; i < Length(keys); i++) {
                json_object* key = Element(keys, i, kindName);
                timeline->times.push_back(KeyTime(key, timeline->times));
                timeline->curves.push_back(ReadCurve(key));
                // A mix key adds two values and the other kinds one, so the place of a key's
                // values depends on the kind.
                if (timeline->kind == SkelPathConstraintTimeline::kMix) {
                    timeline->values.push_back(Float(key, "rotateMix", 1.0f));
                    timeline->values.push_back(Float(key, "translateMix", 1.0f));
                } else {
                    // The member is called like its timeline: a "spacing" timeline reads "spacing"
                    // from each key, with 0 when it is missing.
                    timeline->values.push_back(Float(key, kindName, 0.0f));
                }
            }
            if (!timeline->times.empty())
                animation->timelines.push_back(std::move(timeline));
        }
    }
}

// Skin, slot and attachment by name; each key's values land from its offset on,
// inside the attachment's vertices, over the setup vertices (unweighted) or as
// offsets (weighted).
void Reader::ReadDeformTimelines(json_object* map, SkelAnimation* animation)
{
    if (!map)
        return;
    json_object_object_foreach(map, skinName, slots)
    {
        const SkelSkin* skin = SkelData_FindSkin(m_data.get(), skinName);
        if (!skin)
            Fail(std::string("Deform skin not found: ") + skinName);
        CheckObject(slots, "deform skin", skinName);
        json_object_object_foreach(slots, slotName, attachments)
        {
            const SkelSlotData* slot = FindSlot(slotName);
            if (!slot)
                Fail(std::string("Deform slot not found: ") + slotName);
            CheckObject(attachments, "deform slot", slotName);
            json_object_object_foreach(attachments, attachmentName, keys)
            {
                SkelAttachment* found = SkelSkin_GetAttachment(skin, slot->index, attachmentName);
                if (!found)
                    Fail(std::string("Deform attachment not found: ") + attachmentName);
                // These four types have vertices; the check must come before the cast, as a
                // region, for one, has none.
                if (found->type != kSkelAttachmentMesh && found->type != kSkelAttachmentBoundingBox &&
                    found->type != kSkelAttachmentClipping && found->type != kSkelAttachmentPath)
                    Fail(std::string("Deform attachment has no vertices: ") + attachmentName);
                const auto* attachment = static_cast<const SkelVertexAttachment*>(found);
                const bool weighted = !attachment->bones.empty();
                // Weighted vertices hold x, y and weight per bone, and a deform moves only x and
                // y: 12 stored numbers are 4 groups and take 8 offsets. Unweighted ones take one
                // offset per coordinate.
                const size_t length = weighted ? attachment->vertices.size() / 3 * 2 : attachment->vertices.size();
                Keys(keys, "deform");
                auto timeline = std::make_unique<SkelDeformTimeline>();
                timeline->slotIndex = slot->index;
                // A pointer into the skin's attachment, not a copy, so the timeline is of use only
                // while the skeleton data lives.
                timeline->attachment = attachment;
                for (size_t i = 0; i < Length(keys); i++) {
                    json_object* key = Element(keys, i, "deform");
                    timeline->times.push_back(KeyTime(key, timeline->times));
                    timeline->curves.push_back(ReadCurve(key));
                    // Each frame has the full length and starts at zero, so values left out before
                    // the offset or after the last one mean "not moved". A key without vertices
                    // gives the setup shape.
                    std::vector<float> frame(length, 0.0f);
                    json_object* vertices = Array(key, "vertices");
                    const size_t count = Length(vertices);
                    const auto offset = static_cast<size_t>(Int(key, "offset", 0, 0, INT32_MAX));
                    // The first test keeps length - offset from wrapping below zero. With a length
                    // of 8 and an offset of 6, two values fit and three are refused.
                    if (offset > length || count > length - offset)
                        Fail(std::string("Deform vertices outside the attachment: ") + attachmentName);
                    for (size_t v = 0; v < count; v++)
                        frame[offset + v] = ToFloat(json_object_array_get_idx(vertices, v), "deform vertices");
                    // For an unweighted attachment the frame ends up holding whole positions: a
                    // setup x of 10 with an offset of 2.5 is stored as 12.5. Weighted frames stay
                    // plain offsets.
                    if (!weighted)
                        for (size_t v = 0; v < length; v++)
                            frame[v] += attachment->vertices[v];
                    timeline->frames.push_back(std::move(frame));
                }
                if (!timeline->times.empty())
                    animation->timelines.push_back(std::move(timeline));
            }
        }
    }
}

void Reader::ReadEventTimeline(json_object* keys, SkelAnimation* animation)
{
    // Covers a missing array as well as an empty one, so the timeline added at the end has at
    // least one key.
    if (Length(keys) == 0)
        return;
    auto timeline = std::make_unique<SkelEventTimeline>();
    for (size_t i = 0; i < Length(keys); i++) {
        json_object* key = Element(keys, i, "events");
        const char* name = String(key, "name", "");
        const SkelEventData* data = SkelData_FindEvent(m_data.get(), name);
        if (!data)
            Fail(std::string("Event not found: ") + name);
        SkelEvent event;
        event.data = data;
        // Several events may share one time, as KeyTime accepts equal times; they stay in the
        // order of the text.
        event.time = KeyTime(key, timeline->times);
        // Numbers that the key leaves out are copied from the event's own data, so the finished
        // event can be read without going back to it. A missing string is not copied: hasString
        // then keeps its constructed value.
        event.intValue = Int(key, "int", data->intValue);
        event.floatValue = Float(key, "float", data->floatValue);
        if (const char* text = String(key, "string", nullptr)) {
            event.hasString = true;
            event.stringValue = text;
        }
        timeline->times.push_back(event.time);
        timeline->events.push_back(std::move(event));
    }
    animation->timelines.push_back(std::move(timeline));
}

void Reader::ReadDrawOrderTimeline(json_object* keys, SkelAnimation* animation)
{
    if (Length(keys) == 0)
        return;
    auto timeline = std::make_unique<SkelDrawOrderTimeline>();
    for (size_t i = 0; i < Length(keys); i++) {
        json_object* key = Element(keys, i, "drawOrder");
        timeline->times.push_back(KeyTime(key, timeline->times));
        // A key without "offsets" gets an empty order and not a list of slots, so whoever applies
        // the timeline has to treat an empty order as a case of its own.
        timeline->orders.push_back(ReadDrawOrder(Array(key, "offsets")));
    }
    animation->timelines.push_back(std::move(timeline));
}

// Each offset moves one slot (named in ascending slot order) by that many places;
// the slots not named keep their order in the places left.
std::vector<int32_t> Reader::ReadDrawOrder(json_object* offsets)
{
    // Only a missing array gives the empty result. An array that is present but empty runs through
    // the code below and gives the setup order written out: 0, 1, 2 and so on.
    if (!offsets)
        return {};
    const auto slotCount = static_cast<int32_t>(m_data->slots.size());
    // -1 marks a place that has not been given to a slot yet.
    std::vector<int32_t> order(static_cast<size_t>(slotCount), -1);
    std::vector<int32_t> unchanged;
    // The next slot that has not been dealt with. It only rises, and each slot passes it once,
    // either into unchanged or to a place in order.
    int32_t original = 0;
    for (size_t i = 0; i < Length(offsets); i++) {
        json_object* entry = Element(offsets, i, "offsets");
        const char* name = String(entry, "slot", "");
        const SkelSlotData* slot = FindSlot(name);
        if (!slot)
            Fail(std::string("Draw order slot not found: ") + name);
        // After a slot is placed, original stands one past it, so this refuses a slot named twice
        // as well as one named too late.
        if (slot->index < original)
            Fail("Draw order offsets out of slot order");
        while (original < slot->index)
            unchanged.push_back(original++);
        // Holding the offset to plus or minus slotCount keeps the sum from overflowing; whether
        // the place exists and is still free is checked next.
        const int32_t target = slot->index + Int(entry, "offset", 0, -slotCount, slotCount);
        if (target < 0 || target >= slotCount || order[static_cast<size_t>(target)] != -1)
            Fail("Invalid draw order offset");
        // original equals slot->index here, because the loop above has just caught up with it.
        order[static_cast<size_t>(target)] = original++;
    }
    while (original < slotCount)
        unchanged.push_back(original++);
    // Each named slot took one place, so the free places are exactly as many as the entries of
    // unchanged. Filling from the back keeps their order. With 4 slots and slot 0 moved by 2,
    // order[2] is 0 and unchanged is 1, 2, 3; 3 goes to place 3, 2 to place 1 and 1 to place 0,
    // giving 1, 2, 0, 3.
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        if (*it == -1) {
            *it = unchanged.back();
            unchanged.pop_back();
        }
    return order;
}

} // namespace

// The caller owns the result and gives it back through SkelJson_Dispose, which also disposes of
// the loader made here.
SkelJson* SkelJson_Create(SkelAtlas* atlas)
{
    auto* json = new SkelJson;
    json->loader = SkelAttachmentLoader_Create(atlas);
    return json;
}

// A null pointer is accepted and does nothing. The loader is a plain pointer, so it has to be
// disposed of before the struct that holds it is deleted.
void SkelJson_Dispose(SkelJson* json)
{
    if (!json)
        return;
    SkelAttachmentLoader_Dispose(json->loader);
    delete json;
}

// Returns data that the caller releases with SkelSkeletonData_Dispose, or nullptr with the reason
// in json->error. One SkelJson can read several texts in turn.
SkelSkeletonData* SkelJson_ReadSkeletonData(SkelJson* json, const char* text, size_t length)
{
    // Cleared first, so that after a successful read no message from an earlier one is left.
    json->error.clear();
    // The tokenizer takes the length as an int, so a longer text is refused before the cast can
    // cut it down.
    if (!text || length > static_cast<size_t>(INT_MAX)) {
        json->error = "Invalid skeleton JSON";
        return nullptr;
    }
    json_tokener* tokener = json_tokener_new_ex(kMaxDepth);
    json_object* root = json_tokener_parse_ex(tokener, text, static_cast<int>(length));
    // The status and the end position belong to the tokener and must be fetched before it is
    // freed; root is an object of its own and outlives it.
    const json_tokener_error status = json_tokener_get_error(tokener);
    const size_t used = json_tokener_get_parse_end(tokener);
    json_tokener_free(tokener);
    // Parsing stops at the end of the first value, so the rest must be checked here: blanks and
    // line ends after the closing brace are fine, a second value is not.
    size_t end = used;
    // strchr also finds the closing zero of its list, so a zero byte in the text would count as a
    // blank without the last test.
    while (end < length && strchr(" \t\r\n", text[end]) && text[end] != '\0')
        end++;
    if (!root || status != json_tokener_success || end != length) {
        // Text after a complete value comes here with a root that must still be released;
        // json_object_put accepts a null root as well. An unfinished text also ends here, as its
        // status is not success.
        json_object_put(root);
        json->error = std::string("Invalid skeleton JSON: ") +
                      (status == json_tokener_success ? "text after the end" : json_tokener_error_desc(status));
        return nullptr;
    }
    std::unique_ptr<SkelSkeletonData> data;
    // The error is caught here so that root is released on the failing path too, and data then
    // stays empty.
    try {
        data = Reader(json->loader).Read(root);
    } catch (const ReadError& error) {
        json->error = error.what();
    }
    // Released only after the reader is done, since String hands out pointers into this tree. The
    // names kept in the data are copies and survive it.
    json_object_put(root);
    // Passes ownership to the caller; after a caught error this is nullptr.
    return data.release();
}

// The bones, slots, skins and animations are held by unique_ptr inside the data and go with it, so
// pointers to any of them end here. A null pointer is accepted.
void SkelSkeletonData_Dispose(SkelSkeletonData* data)
{
    delete data;
}
